#pragma once
// The station's main window and the only implementation of the application
// facade. It builds the window, the consoles, the journal and the three
// workers and starts them; it completes the start-up when the main worker
// reports `ready`; it turns every worker message into store updates,
// journal lines and facade signals (on_worker_post); it carries out every
// facade operation with its journal line, routes between pages and binds the
// keyboard shortcuts; it shuts the station down in order and can start it
// again. GUI thread only; the workers reach it through their queued
// signal_post.

#include "core/noter.h"
#include "core/strfmt.h"
#include "store/resjournal.h"
#include "views/frame/appwin.h"
#include "workers/workermsg.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class BaseTabs;
class ConsoleLogs;
class CopyBox;
class DataResyncWorker;
class DimIconBtn;
class LoginBox;
class MainTabs;
class MainWorker;
class ModbusWorker;
class PeekCon;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QShortcut;
class QTimer;
class RoadAlarm;
class QVBoxLayout;
class SingletonAppLock;
class Spinner;
class StopDeadline;
class ToolLampBar;
class WindowModalManager;

// What the program and the tests choose of the main window's set-up.
struct MainWinOptions
{
    // Outside the developer tree the process's standard output and error go
    // to the output console (the program); tests keep theirs.
    bool redirect_stdio = true;
    // Full-screen on Linux (the program); tests keep a normal window.
    bool fullscreen = true;
    // The main worker's database, server options and address; the
    // environment's when unset.
    std::optional<QString> db_path;
    std::optional<QString> host_ip;
    std::optional<int> tool_port;
    // The result journal's options; the main worker's own when unset.
    std::optional<ResultJournal::Options> journal;
    // How the years' logs are flushed by the replay of earlier runs' results
    // and by the row writer (fdatasync when unset).
    FasnDataSync log_datasync;
    // The Modbus gateway's port (502 when unset; 0 picks a free one).
    std::optional<int> mbus_port;
    // Opens the output console once the window shows, in debug mode only:
    // the option widens nothing that F12 does not already allow.
    bool open_console = false;
    // The command line a restart starts again: the program under the name it
    // was started by, then its arguments; the process's own when empty.
    QStringList command;
    // Starts the program again; the default starts `command` as an
    // independent process.
    std::function<void()> relaunch;
};

class MainWin : public AppWin
{
    Q_OBJECT

public:
    // The longest the stop waits for the pool's tasks, which it has told to
    // finish (AppWin::finish_event): an export or a look-up ends at its next
    // check of it.
    static constexpr int STOP_POOL_MSECS = 300;

    // Throws TavoError("ERR_NO_NETWORK") when a worker cannot be made for
    // want of a network.
    MainWin(QApplication *app, SingletonAppLock *applock, LoggerPtr noter,
            MainWinOptions opts = {});
    ~MainWin() override;

    // ---- Journal and language -----------------------------------------------------

    // A journal line at a level ("debug", "info", "warn", "error") and, unless
    // show is none, the status bar for show ms.
    void post_event(const QString &msg, const QString &level = QStringLiteral("info"),
                    std::optional<int> show = 10000);
    void post_event(const QString &key, const GlosValues &values, const QString &level,
                    std::optional<int> show = 10000);
    void log_event(const QString &msg, const QString &level = QStringLiteral("info"));
    void change_lang(int langid, bool signal_only = false);

    // ---- State the tests and the debug console read --------------------------------

    bool is_ready() const { return m_ready; }
    bool tcp_serv_closed() const { return m_tcp_serv_closed; }
    MainWorker *main_worker() const { return m_worker; }
    DataResyncWorker *resync_worker() const { return m_dr_worker; }
    WorkerMsgSink *mbus_sink() const { return m_mb_sink.get(); }
    ModbusWorker *mbus_worker() const { return m_mb_worker; }
    PeekCon *peekcon() const { return m_peekcon; }
    PeekCon *mbuscon() const { return m_mbuscon; }
    ToolLampBar *lampbar() const { return m_lampbar; }
    CopyBox *copybox() const { return m_copybox; }
    MainTabs *maintabs() const { return m_maintabs; }
    QWidget *curr_mainpage() const { return m_curr_mainpage; }
    QWidget *curr_pagewx() const { return m_curr_pagewx; }
    QWidget *step_conf_page() const { return m_step_conf_page; }
    QWidget *sajob_setup_page() const { return m_sajob_setup_page; }
    QWidget *curve_page() const { return m_curve_page; }
    QPushButton *login_button() const;
    const QVariantMap &debug_vars() const { return m_debug_vars; }
    const LoggerPtr &journal() const { return m_journal; }
    const LoggerPtr &app_logger() const { return m_logr; }
    WindowModalManager *msgbox_mngr() const { return m_msgbox_mngr; }
    // The key sequences bound at `ready`, in the key map's order.
    QStringList shortcut_keys() const;

    // The routes, with the tab path of each; for the route table's tests.
    static QStringList route_names();

    // ---- Facade operations (AppWin) ----------------------------------------------------

    MsgBox *open_msgbox(const QString &msg, const QString &heading, const QList<MsgBtn> &buttons,
                        const MsgBoxOpts &opts) override;
    MsgBox *open_infobox(const QString &msg, const QString &heading, int timeout,
                         MsgResultCb resultcb, const MsgBoxOpts &opts) override;
    MsgBox *open_errbox(const QString &msg, const QString &heading, int timeout,
                        MsgResultCb resultcb, const MsgBoxOpts &opts) override;
    MsgBox *open_warnbox(const QString &msg, const QString &heading, int timeout,
                         MsgResultCb resultcb, const MsgBoxOpts &opts) override;
    MsgBox *open_quesbox(const QString &msg, const QString &heading, MsgResultCb resultcb,
                         const MsgBoxOpts &opts) override;
    void open_copybox(const QString &work) override;
    void status_msg(const QString &msg, int timeout) override;
    void add_debug_vars(const QVariantMap &vars) override;
    void login(bool done, const LoginAcc &acc) override;
    void open_peekcon() override;

    RegToolPtr register_tool(const ToolConnPtr &conn, int pos) override;
    void deregister_tool(const RegToolPtr &reg) override;
    void swap_tool_reg_pos(int p1, int p2) override;
    bool save_tool_config(const QString &sn, const Record &rec) override;
    void update_tool_config_by_fwdat(const QString &sn, const Record &rec,
                                     const Record &fwdat) override;
    ToolNameSaved save_tool_name(const QString &sn, const QString &name) override;
    void reset_tool_settings(const QString &sn) override;
    void reset_wifi_settings(const QString &sn) override;
    void read_tool_rt_info(const QString &sn) override;
    void close_tool_conn(const QString &sn, const QString &reason) override;
    void set_procctrl(const QString &sn, int action) override;

    void expose_mainpage(QWidget *page, QWidget *caller) override;
    void set_curr_pagewx(QWidget *page) override;
    QVariant take_page_args() override;
    void goto_page(const QString &route, const QVariant &args) override;
    void goto_tool_conf_page(const std::optional<QString> &sn) override;
    void goto_job_list_page() override;
    void goto_seq_list_page() override;
    void goto_seq_conf_page(int seqtype, std::optional<int> ordidx) override;
    void goto_step_conf_page(std::optional<int> ordidx) override;
    void goto_sa_jobset_page(const QString &ret_route) override;
    void goto_sa_jobsw_page() override;
    void goto_curve_page(const FasnStatPtr &fasnstat) override;

    void change_conf_job(std::optional<int> jid) override;
    bool save_job_rec(const Record &rec, EditMode editmode) override;
    bool delete_conf_jobs(const QList<int> &jids) override;
    bool copy_job(int jid, const QString &jobname) override;
    void reset_curr_conf_seq_tab() override;
    void change_conf_seq_ordidx(std::optional<int> idx) override;
    bool enable_conf_seq_ordidx(int idx, bool ena) override;
    std::pair<Record, Record> swap_conf_seq_ordidx(int idx0, int idx1) override;
    bool save_seq_rec(const Record &rec, EditMode editmode, std::optional<int> srctype) override;
    bool delete_conf_seq_ordidxs(const QList<int> &idxs) override;
    bool copy_seq(int seqid, int qid, const QString &seqname) override;
    void change_conf_step_ordidx(std::optional<int> idx) override;
    std::pair<Record, Record> swap_conf_step_ordidx(int idx0, int idx1) override;
    bool save_step_rec(const Record &rec, EditMode editmode) override;
    bool delete_conf_step_ordidxs(const QList<int> &idxs) override;
    bool copy_step(int stepid, int pid, const QString &stepname) override;

    bool save_bc_rec(const Record &rec, bool editmode) override;
    bool delete_bc_recs(const QStringList &bcs) override;

    void write_sa_job(const QString &sn, int job_blk, const QList<JobChunk> &chunks,
                      bool seq_onset) override;
    void write_sa_all(const QString &sn, const Record &tool_fwd,
                      const QList<QList<JobChunk>> &job_chunks) override;
    void read_sa_jobs(const QString &sn) override;
    void read_sa_lijobs(const QString &sn) override;
    void switch_sa_job(const QString &sn, int jblk, int qblk) override;

    bool update_sys_settings(const Record &rec) override;
    bool update_acs_pwds(const Record &rec) override;
    bool update_user_pwd(int no, const Record &rec) override;
    bool update_user_perm(int no, const Record &rec) override;
    bool update_datafields(const Record &fields) override;

    void export_fasn_recs(TaskReply<QString> reply, const QDate &sd, const QDate &ed,
                          const QString &fmt,
                          std::function<void(qint64, qint64)> progress) override;
    void report_fasn_recs_export(const QDate &sd, const QDate &ed, const QString &fmt,
                                 qint64 cnt) override;
    void report_app_conf_export(const QString &path, const std::optional<QString> &err) override;
    void report_app_conf_imoprt(const QString &path, const std::optional<QString> &err) override;
    void report_app_conf_reset(const std::optional<QString> &err) override;
    void request_restart(std::function<void()> action) override;

    bool delete_mbus_tool_mappings(const QList<int> &cids) override;
    bool save_mbus_tool_mapping(const Record &rec, EditMode editmode) override;

public slots:
    // Every worker message, one at a time, in the order received.
    void on_worker_post(const WorkerMsg &m);
    void on_click_login();
    void on_click_shutdown();
    // Closes every console and the window as a console interrupt does: the
    // close needs no question.
    void close_by_interrupt();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // construction (mainwin.cpp)
    void setup_loggers(const LoggerPtr &noter);
    void create_workers();
    void setup_form();
    void retranslate_win();
    void fill_debug_vars();
    void create_standing_pages();
    // start-up, shutdown, restart
    void on_ready();
    void check_disk_space();
    void routine_1s();
    void on_quit();
    // At the stop: the rows the window still holds get one commit within the
    // stop's time; what the year's file does not take stays in the journal.
    void store_last_results();
    void shutdown_steps();
    void run_restart();
    // dispatcher (mainwin_post.cpp)
    void dispatch(const WorkerMsg &m);
    void on_tool_conn(const WorkerMsg &m);
    void on_tcpserv(const WorkerMsg &m);
    // The data-resync worker's run ended with `text`: told, and re-sent
    // results stay on this thread from now on.
    void on_resync_failed(const QString &text);
    // Rows and re-sent results that no worker stores: stored by the window.
    void store_here(const WorkerMsg &m);
    void store_resent_here(const WorkerMsg &m);
    // Rows the window stores itself (no worker stores them) wait until the
    // messages queued before them are handled; then every waiting row is
    // committed in one group (a refused group is tried again a second later).
    void schedule_commit();
    void commit_results();
    // One commit of the rows the window holds, each stored row announced
    // (the rows are not given back): why the year's file refused the rest,
    // and why a year's log is refused, if they are.
    FasnCommit commit_waiting_rows();
    // A stretch of the result's road refuses results (failure set) or takes
    // them again.
    void on_road_state(const WorkerMsg &m);
    // What tells the user while a stretch refuses results; made at first use.
    RoadAlarm &road_alarm();
    void post_main(const WorkerMsg &m);
    // routing and keys (mainwin_route.cpp)
    void install_shortcuts();
    void open_keyhelp();
    void open_debugcon();
    void open_logviewer();
    void quick_login(int no);
    bool route_entry_ok(const QString &route, const QVariant &args) const;
    void walk_tab_path(QWidget *mainpage, const QString &path);
    QWidget *route_mainpage(const QString &route) const;
    bool debug_mode() const;
    // Debug mode belongs to the account that switched it on: it ends at the
    // log-out, and the log viewer and the debug console close with it.
    void end_debug_mode();
    // facade helpers (mainwin_ops.cpp)
    bool check_op_right(QStringView op);
    MsgBox *open_modebox(const QString &mode, const QString &msg, const QString &heading,
                         const QList<MsgBtn> &buttons, int timeout, MsgResultCb resultcb,
                         const MsgBoxOpts &opts);
    void emit_conf_job_changed();
    void emit_conf_seq_changed();
    qint64 curr_jid() const;
    qint64 curr_seqid() const;

    MainWinOptions m_opts;
    SingletonAppLock *m_applock;
    QVariantMap m_debug_vars;
    std::unique_ptr<ConsoleLogs> m_logs;
    PeekCon *m_peekcon = nullptr; // the two consoles of m_logs
    PeekCon *m_mbuscon = nullptr;
    LoggerPtr m_logr;
    LoggerPtr m_journal;
    MainWorker *m_worker = nullptr;
    DataResyncWorker *m_dr_worker = nullptr;
    // The data-resync worker's run failed: re-sent results are stored here.
    bool m_dr_failed = false;
    bool m_commit_queued = false;
    QTimer *m_commit_retry = nullptr;
    // Why the window's own commits fail; empty while they succeed.
    QString m_commit_failure;
    // The time the window's own commits still have once the station stops:
    // armed by the stop (a prompt stop as soon as a wait for the year's file
    // sees it); the waits of the window's yearly connection end when it has
    // passed. Shared with that connection's cancel, which the store keeps.
    std::shared_ptr<StopDeadline> m_stop;
    RoadAlarm *m_road_alarm = nullptr;
    // The Modbus worker's queue: the main worker puts the tools' answers to
    // Modbus requests and every disconnection there.
    std::shared_ptr<WorkerMsgSink> m_mb_sink;
    ModbusWorker *m_mb_worker = nullptr;
    ToolLampBar *m_lampbar = nullptr;
    CopyBox *m_copybox = nullptr;
    QLabel *m_lbCurrTime = nullptr;
    LoginBox *m_loginbox = nullptr;
    QStringList m_debug_cmds;
    QWidget *m_debugcon = nullptr;
    QWidget *m_logviewer = nullptr;
    QVariant m_page_args;
    QWidget *m_curr_pagewx = nullptr;
    QWidget *m_curr_mainpage = nullptr;
    QWidget *m_prev_mainpage = nullptr;
    QWidget *m_step_conf_page = nullptr;
    QWidget *m_sajob_setup_page = nullptr;
    QWidget *m_curve_page = nullptr;
    Spinner *m_loading = nullptr;
    QTimer *m_s1timer = nullptr;
    // none: no restart; else run before the restart (an empty function
    // stands for "true": nothing to run).
    std::optional<std::function<void()>> m_restart_req;
    bool m_close_confirmed = false;
    bool m_closing = false;
    bool m_quit_done = false;
    WindowModalManager *m_msgbox_mngr = nullptr;
    MainTabs *m_maintabs = nullptr;
    bool m_tcp_serv_closed = true;
    bool m_ready = false;
    QList<QShortcut *> m_shortcuts;

    // The form.
    QWidget *wxNavbar = nullptr;
    QWidget *wxMain = nullptr;
    QWidget *wxTools = nullptr;
    QWidget *wxMainBase = nullptr;
    QVBoxLayout *layMain = nullptr;
    QHBoxLayout *layToolLamps = nullptr;
    QPushButton *btnLang = nullptr;
    DimIconBtn *btnLogin = nullptr;
    QPushButton *btnShutdown = nullptr;
    QPushButton *btnDebugCon = nullptr;
    QLabel *lbToolName = nullptr;
};

// True in a build made with the developer option: only then do the quick
// log-in keys and the debug console exist.
bool developer_build();
