#pragma once
// The job list page: every configuration job in a table, and below it a
// one-record form that adds a job or edits the name and the two OK switches
// of a stored one. Selecting a row makes its job the current configuration
// job; the page deletes the picked jobs (or the current one) after a
// question, copies the current job through the copy dialog and opens the
// sequence list and the standalone-job set-up. Rows are loaded once, when
// the page is built; the page's own saves and deletes and three facade
// signals, connected for its whole life, keep them in step. A change the
// facade refuses or fails leaves the table and the form as they were.
// GUI thread only.

#include "core/record.h"
#include "ui_joblist.h"
#include "views/frame/basepage.h"
#include "views/frame/inputvalidator.h"

#include <QList>
#include <QString>

#include <optional>

class FormWatcher;
class XTable;
struct MsgBoxResult;

class JobList : public BasePage, public Ui_JobList
{
    Q_OBJECT

public:
    enum Col { COL_ID, COL_NAME, COL_OK, COL_OK_STOP, COL_SEQ_CNT, COL_SEQ_BTN };

    explicit JobList(AppWin *appwin, QWidget *parent = nullptr);

    XTable *table() const { return m_tbJob; }
    std::optional<int> curr_edit_jobid() const { return m_curr_edit_jobid; }
    InputValidator *validator() const { return m_validator; }

    // The buttons' handlers, as a click runs them.
    void on_job_save();
    void on_delete_jobs();

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void update_data() override;

private:
    void reset_data();
    void change_edit_jobid(std::optional<int> jid);
    void on_curr_edit_jid_changed(int index);
    void update_edit_mode();
    void update_save_button(const FieldMask &alteration);
    void on_delete_confirmed(const MsgBoxResult &res);
    void on_currow_changed(int row, int col, int prow, int pcol);
    void on_row_dblclicked(int row, int col);
    void on_row_view_btn_clicked(int jid);
    void on_conf_seq_cnt_changed(int jid, int count);
    void on_conf_job_added(const Record &rec);
    void on_conf_job_assigned(int jid);
    void update_job(int jid);
    void update_func_btns();
    void update_sa_set_btn();
    void update_job_cnt();
    void add_row(const Record &rec);
    void update_row(const Record &rec);
    void set_switch_cells(int row, const Record &rec);
    bool is_stored(std::optional<int> jid) const;

    XTable *m_tbJob = nullptr;
    InputValidator *m_validator = nullptr;
    FormWatcher *m_watcher = nullptr;
    std::optional<int> m_curr_edit_jobid;
    bool m_update_func_btns_disabled = false;
    // The page's own save is under way: its addition signal is its own.
    bool m_saving = false;
    QList<int> m_del_jids;
};
