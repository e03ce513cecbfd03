#pragma once
// The sequence and step list: the sequences of the current configuration
// job above, the steps of the current sequence below. Rows are the records
// in ordinal order (row r holds ordinal r + 1). From here sequences and
// steps are made current, enabled (saved at once), moved, deleted after a
// question and copied, and their editors open. The page follows the
// facade's signals for its whole life, also while hidden; a job change
// while hidden reloads at the next show. A change the facade refuses or
// fails leaves the rows as they were. GUI thread only.

#include "core/record.h"
#include "ui_seqlist.h"
#include "views/frame/basepage.h"

#include <QList>
#include <QString>

#include <optional>

class XTable;
class XTableItem;
struct MsgBoxResult;
enum class EditMode;

class SeqList : public BasePage, public Ui_SeqList
{
    Q_OBJECT

public:
    enum SeqCol { SCOL_NAME, SCOL_TYPE, SCOL_TR, SCOL_ENABLE, SCOL_MOVE, SCOL_VIEW };
    enum StepCol { TCOL_NAME, TCOL_TARGET, TCOL_VALUE, TCOL_DIR, TCOL_RPM, TCOL_MOVE, TCOL_VIEW };

    explicit SeqList(AppWin *appwin, QWidget *parent = nullptr);

    XTable *seq_table() const { return m_tbSeq; }
    XTable *step_table() const { return m_tbStep; }
    bool reload_pending() const { return m_req_reload_seqs; }

    // What a row's widgets do when used.
    void move_seq_row(int row, bool down);
    void move_step_row(int row, bool down);
    void toggle_seq_enable(int row, bool on);
    void on_delete_seqs();
    void on_delete_steps();
    // The question of a delete of these rows ("seq" or "step").
    static QString delete_question(const QString &kind, const QList<int> &rows);
    // The value cell of a step: its target angle, or its target torque in
    // the device unit.
    static QString step_value_text(const Record &step, qint64 device_unit);

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void update_data() override;

private:
    void reload_seqs();
    void reload_steps();
    void update_seq_btns();
    void update_step_btns();
    void update_seq_add_btn();
    void update_step_add_btn();
    void update_move_ends(XTable *tb, int col);
    void update_counts();
    void update_sa_set_btn();

    void add_seq_row(const Record &seq);
    void fill_seq_row(int row, const Record &seq);
    void color_seq_row(int row, bool enabled);
    void add_step_row(const Record &step);
    void fill_step_row(int row, const Record &step);
    // Two buttons in the row's move cell; they act on the row of `item`.
    void add_move_cell(XTable *tb, int row, int col, bool seq);
    void add_view_cell(XTable *tb, int row, int col, bool seq);

    void on_seq_currow_changed(int row, int col, int prow, int pcol);
    void on_step_currow_changed(int row, int col, int prow, int pcol);
    void open_seq_row(int row);
    void confirm_delete(bool seq);
    void on_delete_seqs_confirmed(const MsgBoxResult &res);
    void on_delete_steps_confirmed(const MsgBoxResult &res);

    void on_conf_job_changed();
    void on_conf_seq_added(const Record &seq);
    void on_conf_seq_modified(const Record &seq, EditMode editmode, std::optional<int> srctype);
    void on_conf_step_added(const Record &step);
    void on_conf_step_modified(const Record &step);

    XTable *m_tbSeq = nullptr;
    XTable *m_tbStep = nullptr;
    bool m_req_reload_seqs = false;
    bool m_seq_row_on_moving = false;
    bool m_step_row_on_moving = false;
    QList<int> m_del_seq_rows;
    QList<int> m_del_step_rows;
};
