#pragma once
// The application facade: the one interface through which every page,
// dialog and tab container reaches the rest of the station. Views get it at
// construction and call it for every change of stored configuration, every
// tool command, every navigation, every message box and every export
// report; they listen to its typed signals for news from the tools and from
// other pages. The main window is its only implementation: the operations
// here are pure and have no behaviour of their own.
//
// Every operation is called, and every signal emitted, on the GUI thread.
// finish_event() is the one member read from other threads.
//
// Conventions of the signatures:
// - a record is a Record keyed by column names, in column order; an empty
//   Record stands for "none" where a signal may carry no record;
// - tool signals carry the tool's serial first;
// - data read from a tool (real-time info, job list, job block parts) is the
//   raw bytes of the answer; a null QByteArray stands for "none";
// - edit modes follow EditMode (store/editmode.h).
// Default arguments belong to this interface; implementations do not repeat
// them.

#include "core/record.h"
#include "qtx/base/basetask.h"
#include "qtx/baseappwin.h"
#include "qtx/msgbox.h"
#include "store/editmode.h"
#include "store/livefwd.h"
#include "store/permit.h"
#include "store/store.h"
#include "store/storefacade.h"
#include "tooldata/tool_mdata.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

class BaseLoading;
class QWidget;

class AppWin : public BaseAppWin, public StoreFacade
{
    Q_OBJECT

public:
    using MsgResultCb = std::function<void(const MsgBoxResult &)>;

    explicit AppWin(QApplication *app = nullptr, QWidget *parent = nullptr);
    ~AppWin() override;

    // One flag for the whole process, shared by every instance, created
    // clear and never cleared: the main window sets it when it starts to
    // close; long pool tasks test it between steps and stop once it is set.
    // Any thread. It is the store's flag (StoreFacade::finish_event).
    static std::atomic_bool &finish_event();

    // The busy indicator over the main window. Until the implementation
    // installs its spinner this is an indicator that does nothing (and never
    // runs), so a call is always safe.
    BaseLoading &loading() const { return *m_loading; }

    // ---- Boxes, consoles, login -------------------------------------------

    // A message box on the window's modal stack ("norm" unless opts say
    // otherwise); the box is returned.
    virtual MsgBox *open_msgbox(const QString &msg, const QString &heading = {},
                                const QList<MsgBtn> &buttons = {}, const MsgBoxOpts &opts = {}) = 0;
    // Mode "info" / "alert" / "warn" with the OK button; timeout in ms, 0 for
    // none; the callback gets the box's result. Further options in opts.
    virtual MsgBox *open_infobox(const QString &msg, const QString &heading = {}, int timeout = 0,
                                 MsgResultCb resultcb = {}, const MsgBoxOpts &opts = {}) = 0;
    virtual MsgBox *open_errbox(const QString &msg, const QString &heading = {}, int timeout = 0,
                                MsgResultCb resultcb = {}, const MsgBoxOpts &opts = {}) = 0;
    virtual MsgBox *open_warnbox(const QString &msg, const QString &heading = {}, int timeout = 0,
                                 MsgResultCb resultcb = {}, const MsgBoxOpts &opts = {}) = 0;
    // Mode "ques" with Confirm and Cancel, no time-out.
    virtual MsgBox *open_quesbox(const QString &msg, const QString &heading = {},
                                 MsgResultCb resultcb = {}, const MsgBoxOpts &opts = {}) = 0;
    // The copy dialog for "job", "seq" or "step".
    virtual void open_copybox(const QString &work) = 0;
    // A status-bar text for timeout ms; 0: until the next text.
    virtual void status_msg(const QString &msg, int timeout = 0) = 0;
    // Named objects for the debug console; a name given again replaces the
    // earlier object. Pages add themselves as QVariant::fromValue<QObject *>.
    virtual void add_debug_vars(const QVariantMap &vars) = 0;
    // The login dialog's answer: the store's login result and its account.
    virtual void login(bool done, const LoginAcc &acc) = 0;
    virtual void open_peekcon() = 0;

    // ---- Tools ------------------------------------------------------------------

    // Registers an online tool at position pos (0 to 9).
    virtual RegToolPtr register_tool(const ToolConnPtr &conn, int pos) = 0;
    virtual void deregister_tool(const RegToolPtr &reg) = 0;
    // Exchanges two positions (0-based); either may be empty.
    virtual void swap_tool_reg_pos(int p1, int p2) = 0;
    // Stores a tool's settings row and writes its settings into the tool;
    // false when refused or not stored (after the error box): nothing sent.
    virtual bool save_tool_config(const QString &sn, const Record &rec) = 0;
    // Stores a tool's settings row with the given ID1 values, writing nothing
    // into the tool.
    virtual void update_tool_config_by_fwdat(const QString &sn, const Record &rec,
                                             const Record &fwdat) = 0;
    virtual ToolNameSaved save_tool_name(const QString &sn, const QString &name) = 0;
    virtual void reset_tool_settings(const QString &sn) = 0;
    virtual void reset_wifi_settings(const QString &sn) = 0;
    virtual void read_tool_rt_info(const QString &sn) = 0;
    virtual void close_tool_conn(const QString &sn, const QString &reason) = 0;
    // A process-control action (PROC_*).
    virtual void set_procctrl(const QString &sn, int action) = 0;

    // ---- Pages -------------------------------------------------------------------

    // Makes page the main page of the central area (caller: the page asking).
    virtual void expose_mainpage(QWidget *page, QWidget *caller = nullptr) = 0;
    // Every page calls it with itself in its show handler.
    virtual void set_curr_pagewx(QWidget *page) = 0;
    // The pending one-shot page argument, which is cleared; null when none.
    virtual QVariant take_page_args() = 0;
    // Navigates to a route; a refusal is silent and clears the argument.
    virtual void goto_page(const QString &route, const QVariant &args = {}) = 0;
    virtual void goto_tool_conf_page(const std::optional<QString> &sn = std::nullopt) = 0;
    virtual void goto_job_list_page() = 0;
    virtual void goto_seq_list_page() = 0;
    // seqtype 1 fastening, 2 message, 3 delay; ordidx -1 for a new sequence.
    virtual void goto_seq_conf_page(int seqtype, std::optional<int> ordidx = std::nullopt) = 0;
    // ordidx -1 for a new step; none for the current step.
    virtual void goto_step_conf_page(std::optional<int> ordidx = std::nullopt) = 0;
    // ret_route: the route to return to; empty for the job list.
    virtual void goto_sa_jobset_page(const QString &ret_route = {}) = 0;
    virtual void goto_sa_jobsw_page() = 0;
    virtual void goto_curve_page(const FasnStatPtr &fasnstat) = 0;

    // ---- Jobs, sequences, steps --------------------------------------------------
    // A change answers whether it was made: false when the account lacks the
    // right or the store refused or failed, after the error box; then no
    // signal was emitted and the store's caches are as they were. A swap
    // answers an empty pair instead.

    virtual void change_conf_job(std::optional<int> jid) = 0;
    bool save_job_rec(const Record &rec, EditMode editmode) override = 0;
    virtual bool delete_conf_jobs(const QList<int> &jids) = 0;
    virtual bool copy_job(int jid, const QString &jobname) = 0;
    virtual void reset_curr_conf_seq_tab() = 0;
    virtual void change_conf_seq_ordidx(std::optional<int> idx) = 0;
    virtual bool enable_conf_seq_ordidx(int idx, bool ena) = 0;
    // (record now at idx1, record now at idx0).
    virtual std::pair<Record, Record> swap_conf_seq_ordidx(int idx0, int idx1) = 0;
    virtual bool save_seq_rec(const Record &rec, EditMode editmode,
                              std::optional<int> srctype = std::nullopt) = 0;
    virtual bool delete_conf_seq_ordidxs(const QList<int> &idxs) = 0;
    virtual bool copy_seq(int seqid, int qid, const QString &seqname) = 0;
    virtual void change_conf_step_ordidx(std::optional<int> idx) = 0;
    // (step now at idx1, step now at idx0).
    virtual std::pair<Record, Record> swap_conf_step_ordidx(int idx0, int idx1) = 0;
    virtual bool save_step_rec(const Record &rec, EditMode editmode) = 0;
    virtual bool delete_conf_step_ordidxs(const QList<int> &idxs) = 0;
    virtual bool copy_step(int stepid, int pid, const QString &stepname) = 0;

    // ---- Barcodes ------------------------------------------------------------------

    // editmode: true for an update, false for an addition. False when the
    // login lacks barcode_set or the store failed (the box is shown).
    virtual bool save_bc_rec(const Record &rec, bool editmode) = 0;
    virtual bool delete_bc_recs(const QStringList &bcs) = 0;

    // ---- Standalone jobs -------------------------------------------------------------

    // job_blk: the job block index 0 to 27 (wire block 11 + index); seq_onset:
    // the block is the tool's current job, so its last chunk goes to the
    // block's second number.
    virtual void write_sa_job(const QString &sn, int job_blk, const QList<JobChunk> &chunks,
                              bool seq_onset) = 0;
    // tool_fwd: every ID1 field; job_chunks: one chunk list per job block.
    virtual void write_sa_all(const QString &sn, const Record &tool_fwd,
                              const QList<QList<JobChunk>> &job_chunks) = 0;
    virtual void read_sa_jobs(const QString &sn) = 0;
    virtual void read_sa_lijobs(const QString &sn) = 0;
    // jblk: job block 1 to 28; qblk: sequence block 1 to 4.
    virtual void switch_sa_job(const QString &sn, int jblk, int qblk) = 0;

    // ---- Settings and accounts ------------------------------------------------------

    // Each answers whether the change was made: false when the account
    // lacks the right, a new tool port cannot be opened or the store failed,
    // after the error box; then nothing changed, neither stored nor in
    // memory (the language included), and the page keeps its input.
    virtual bool update_sys_settings(const Record &rec) = 0;
    virtual bool update_acs_pwds(const Record &rec) = 0;
    // no: 0 for the administrator, 1 to 5 for the user slots.
    virtual bool update_user_pwd(int no, const Record &rec) = 0;
    virtual bool update_user_perm(int no, const Record &rec) = 0;
    // True once stored; a failed write was shown and changed nothing.
    virtual bool update_datafields(const Record &fields) = 0;

    // ---- Exports and restart ------------------------------------------------------------

    // Starts the record export task, which answers the file's path or its
    // failure; progress gets the rows written so far and the rows the file
    // will hold (at most that many) from the pool thread after each batch.
    virtual void export_fasn_recs(TaskReply<QString> reply, const QDate &sd, const QDate &ed,
                                  const QString &fmt,
                                  std::function<void(qint64 rows, qint64 total)> progress) = 0;
    // The journal's line of a finished export; cnt: the rows its file holds.
    virtual void report_fasn_recs_export(const QDate &sd, const QDate &ed, const QString &fmt,
                                         qint64 cnt) = 0;
    virtual void report_app_conf_export(const QString &path,
                                        const std::optional<QString> &err = std::nullopt) = 0;
    virtual void report_app_conf_imoprt(const QString &path,
                                        const std::optional<QString> &err = std::nullopt) = 0;
    // A reset is journalled as such, whatever the import field holds.
    virtual void report_app_conf_reset(const std::optional<QString> &err = std::nullopt) = 0;
    // Closes the station and starts it again; action runs after the workers
    // have stopped and cancels the restart by throwing.
    virtual void request_restart(std::function<void()> action = {}) = 0;

    // ---- Modbus tool maps -----------------------------------------------------------------

    // False when refused or not stored (after the error box): the maps are
    // as they were.
    virtual bool delete_mbus_tool_mappings(const QList<int> &cids) = 0;
    virtual bool save_mbus_tool_mapping(const Record &rec, EditMode editmode) = 0;

signals:
    void signal_lang_changed();
    // After the device settings were stored.
    void signal_sys_settings_changed();
    // The account after a login or a change of its rights; null at logout.
    void signal_login_changed(const LoginAcc *acc);
    void signal_tool_conn_changed(bool connected, const Record &auth);
    void signal_conf_job_assigned(int jid);
    void signal_conf_job_changed(const Record &job);
    void signal_conf_job_added(const Record &job);
    void signal_conf_seq_changed(const Record &seq);
    void signal_conf_seq_cnt_changed(int jid, int count);
    // -1 for none.
    void signal_set_curr_conf_seq_tab(int seqtype);
    void signal_conf_seq_added(const Record &seq);
    void signal_conf_seq_modified(const Record &seq, EditMode editmode, std::optional<int> srctype);
    void signal_conf_step_added(const Record &step);
    void signal_conf_step_modified(const Record &step);
    void signal_tool_conf_written(const QString &sn);
    void signal_tool_factory_reset(const QString &sn);
    void signal_tool_wifi_reset(const QString &sn);
    void signal_tool_name_written(const QString &sn);
    void signal_tool_rt_info_read(const QString &sn, const QByteArray &data);
    void signal_sa_lijobs_read(const QString &sn, const QByteArray &data);
    void signal_sa_job_writing(const QString &sn, int idx);
    // idx -1 (the tool's disabling) comes with null data.
    void signal_sa_jobs_reading(const QString &sn, int idx, const QByteArray &data);
    void signal_sa_all_writing(const QString &sn, int idx);
    void signal_sa_job_switched(const QString &sn);
    void signal_seq_onset_update(const QString &sn, const Record &onset);
    void signal_fasn_data_update(const QString &sn, const Record &fasn);
    // The stored row, system_sn first.
    void signal_fasn_data_stored(const Record &row);
    void signal_fasn_curve_update(const QString &sn, const QByteArray &chunk,
                                  const QList<QByteArray> &chunks);
    void signal_synmsg(const QString &sn, const std::optional<QString> &bc, const SynInfoPtr &syn);
    void signal_procctrl_set_done(const QString &sn, int action, int answer);
    void signal_mbus_procctrl_set_done(const QString &sn, int action, int answer);
    void signal_mbus_set_procctrl(const QString &sn, int action);
    void signal_mbus_switch_sa_job(const QString &sn, int jblk, int qblk);

protected:
    // Installs the window's busy indicator (kept, not owned); null puts the
    // idle one back.
    void set_loading(BaseLoading *loading);

private:
    BaseLoading *m_loading;
};
