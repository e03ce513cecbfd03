#pragma once
// The standalone job setup page: writes one station job into one of the 28
// job blocks of a connected tool, for work away from the station. It picks
// the sequences that can go (at most four enabled fastening sequences with
// steps) and the barcode that selects the job, tests them against the tool's
// own limits and every step against the step editor's rules before anything
// is sent (the console shows the limits and every finding, naming its
// sequence and step), shows what the chosen block holds now (the tool's job list
// info) and writes the block in acknowledged chunks under the busy overlay.
// The Autorun button opens the autorun test for the chosen tool and block.
// A standing page over the main tabs; GUI thread only.

#include "core/record.h"
#include "store/livefwd.h"
#include "tooldata/tool_mdata.h"
#include "toolimg/tool_chk.h"
#include "ui_sajobsetup.h"
#include "views/frame/basepage.h"
#include "views/tools/salijobs.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class AutoRun;
class StepRules;

class SaJobSetup : public BasePage, public Ui_SaJobSetup
{
    Q_OBJECT

public:
    // Bits of invalidity; Write is enabled only while none is set.
    static constexpr int INV_CHECK = 1;    // the pre-check found errors
    static constexpr int INV_TOOL = 16;    // no usable tool chosen
    static constexpr int INV_NO_SEQ = 256; // no sequence of the job can go
    static constexpr int MAX_OUTPUT_LINES = 1024;
    static constexpr const char *COLOR_SN = "#ff0";
    static constexpr const char *COLOR_SPEC = "#ccc";
    static constexpr const char *COLOR_ERR_PLACE = "#89C4F4";
    static constexpr const char *COLOR_ERR_MSG = "#f32";

    explicit SaJobSetup(AppWin *appwin, QWidget *parent = nullptr);
    ~SaJobSetup() override;

    // ---- Views for tests and the debug console ----
    const std::optional<QString> &curr_tool_sn() const { return m_curr_tool_sn; }
    const QStringList &tool_sns() const { return m_tool_sns; }
    SaLiJobs &lijobs() { return m_lijobs; }
    const QList<qint64> &jids() const { return m_jids; }
    const QList<qint64> &ass_seqs() const { return m_ass_seqs; }
    const QList<std::optional<QList<Record>>> &seq_steps() const { return m_seq_steps; }
    const QList<Record> &sel_bcs() const { return m_sel_bcs; }
    int invalidity() const { return m_invalidity; }
    const ToolChecker &checker() const { return m_checker; }
    // What the step editor's rules refuse beyond the checker's findings.
    const ChkErrs &rule_errs() const { return m_rule_errs; }
    // Both, by sequence and step, as the console lists them.
    ChkErrs check_errs() const;
    const QString &st_ent() const { return m_st_ent; }
    const QString &tool_job_st() const { return m_tool_job_st; }
    const std::optional<QList<JobChunk>> &writing_data() const { return m_writing_data; }
    const QString &return_page() const { return m_return_page; }
    AutoRun *autorun() const { return m_autorun; }
    // The block number 1..28 chosen.
    int jblk() const;

    // The writes of the chosen job as they would go now, and the list info
    // entry the block then holds (decoded from the very bytes written).
    struct JobWrite
    {
        QList<JobChunk> chunks;
        LiJobEnt head;
        Record job_fwd;
    };
    JobWrite make_chunks() const;
    // Whether the last chunk goes to the running-job block: the tool last
    // reported the chosen block as its running job.
    bool onset_flag() const;

    // ---- Handlers ----
    void on_tool_select_changed(int index);
    void update_job_info();
    void on_job_select_changed(int index);
    void on_write_clicked();
    void on_close_clicked();
    void on_autorun_clicked();
    void on_synmsg(const QString &sn, const std::optional<QString> &bc, const SynInfoPtr &syn);
    void on_tool_conn_changed(bool connected, const Record &auth);
    void on_sa_job_writing(const QString &sn, int idx);
    void on_sa_lijobs_read(const QString &sn, const QByteArray &data);

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void update_data() override;
    void connect_signals() override;
    void on_hidden() override;

private:
    void reset_job_relatives();
    void update_seq_cnt();
    void update_bc_items();
    void update_tool_relatives();
    void reset_tool_rec();
    // The editor's findings on one step that the checker did not make.
    void add_rule_errs(const StepRules &rules, int unit, const Record &seq, const Record &step);
    void dump_console();
    void show_write_done(bool okay);
    // The chosen tool's connection record, copied under the store's mutex.
    std::optional<Record> tool_auth() const;
    bool tool_held_back(const QString &sn) const;

    AutoRun *m_autorun = nullptr;
    std::optional<QString> m_curr_tool_sn;
    QStringList m_tool_sns;
    SaLiJobs m_lijobs;
    QList<qint64> m_jids;
    Record m_curr_job;
    QList<Record> m_seqs;
    QList<std::optional<QList<Record>>> m_seq_steps;
    QList<qint64> m_ass_seqs;
    QList<Record> m_sel_bcs;
    int m_invalidity = 0;
    ToolChecker m_checker;
    ChkErrs m_rule_errs;
    bool m_checked = false; // a tool was there to check against
    QString m_chk_fail;     // why the check could not run (a limit or record unreadable)
    QString m_st_ent;
    QString m_tool_job_st;
    std::optional<QList<JobChunk>> m_writing_data;
    LiJobEnt m_writing_head;
    QString m_writing_sn;
    int m_writing_jblk = 0;
    bool m_tool_conn_changing = false;
    QString m_return_page;
};
