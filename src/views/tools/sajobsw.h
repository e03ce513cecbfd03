#pragma once
// The standalone job switch tab: what a connected tool holds in its 28 job
// blocks (from its job list info) as a tree of jobs and their sequences,
// and the switch of the tool to a chosen block, or block and sequence. A
// block that is uninitialised or without sequences is shown greyed and
// cannot be chosen. GUI thread only.

#include "core/record.h"
#include "store/livefwd.h"
#include "ui_sajobsw.h"
#include "views/frame/basepage.h"
#include "views/tools/salijobs.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class QTreeWidgetItem;

class SaJobSw : public BasePage, public Ui_SaJobSw
{
    Q_OBJECT

public:
    static constexpr int INV_TOOL = 16;
    // (job block 1..28, sequence position 1..4 or none)
    using JobSeq = std::pair<int, std::optional<int>>;

    explicit SaJobSw(AppWin *appwin, QWidget *parent = nullptr);

    // The widths of the four columns for a tree `w` pixels wide.
    static std::array<int, 4> col_widths(int w);

    const std::optional<QString> &curr_tool_sn() const { return m_curr_tool_sn; }
    const QStringList &tool_sns() const { return m_tool_sns; }
    SaLiJobs &lijobs() { return m_lijobs; }
    const std::optional<JobSeq> &sel_jobseq() const { return m_sel_jobseq; }
    bool tree_collapsed() const { return m_tree_collapsed; }
    int invalidity() const { return m_invalidity; }
    bool writing_data() const { return m_writing_data; }
    const QString &st_ent() const { return m_st_ent; }

    void on_tool_select_changed(int index);
    void on_tree_select_changed(QTreeWidgetItem *curr);
    void on_collapse_clicked();
    void on_write_clicked();
    void on_synmsg(const QString &sn, const std::optional<QString> &bc, const SynInfoPtr &syn);
    void on_tool_conn_changed(bool connected, const Record &auth);
    void on_sa_lijobs_read(const QString &sn, const QByteArray &data);
    void on_sa_job_switched(const QString &sn);

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void update_data() override;
    void connect_signals() override;
    void on_hidden() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update_job_tree();
    void update_job_tree_ents();
    void reset_selected_relatives();
    void update_sel_labels();
    void update_tree_collapsed(const std::optional<JobSeq> &sel);
    void update_collapse_button();
    void update_tool_relatives();
    void update_write_button();
    void show_write_done(bool okay);

    std::optional<QString> m_curr_tool_sn;
    QStringList m_tool_sns;
    SaLiJobs m_lijobs;
    std::optional<JobSeq> m_sel_jobseq;
    bool m_tree_collapsed = true;
    int m_invalidity = 0;
    bool m_writing_data = false;
    QString m_st_ent;
    bool m_tool_conn_changing = false;
};
