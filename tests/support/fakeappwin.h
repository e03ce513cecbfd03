/*
 * A test double for AppWin whose overrides do no real work: each appends its own name to calls,
 * and a few also keep what a test inspects. The boolean operations report true, except the four
 * settings updates, which return settings_ok. The pointer- and value-returning ones give nullptr
 * or a default-constructed value. goto_page stores its argument in page_args, and take_page_args
 * hands it back once. set_spinner passes a loading indicator on to set_loading.
 */
#pragma once
// A facade for the view tests (header only; they link tavo_frame): every
// operation only records its name (and what the tests look at); routes hand
// their argument to the next take_page_args.

#include "views/frame/appwin.h"

#include <QStringList>
#include <QWidget>

class FakeAppWin : public AppWin
{
public:
    // Names in call order, one entry per call, so an operation called twice appears twice; count
    // reads this list.
    QStringList calls;
    // Every page passed to set_curr_pagewx, in order, a null one included.
    QList<QWidget *> curr_pages;
    // The union of every add_debug_vars map; QVariantMap::insert replaces a key given again, so
    // the latest value for it wins.
    QVariantMap debug_vars;
    // Set by goto_page and emptied by take_page_args; being public, a test may also fill it before
    // a page asks for it.
    QVariant page_args;
    QList<bool> logins; // each login's outcome, in order

    // Counts exact whole-string matches among the recorded names; an operation never called gives
    // 0.
    int count(const QString &op) const { return int(calls.count(op)); }
    // Lets a test hand a loading indicator to set_loading from outside the class.
    void set_spinner(BaseLoading *l) { set_loading(l); }

    // No message box is ever built: every open_*box returns nullptr and drops its result callback,
    // so that callback is never invoked.
    MsgBox *open_msgbox(const QString &, const QString &, const QList<MsgBtn> &,
                        const MsgBoxOpts &) override
    {
        calls << QStringLiteral("open_msgbox");
        return nullptr;
    }
    MsgBox *open_infobox(const QString &, const QString &, int, MsgResultCb,
                         const MsgBoxOpts &) override
    {
        calls << QStringLiteral("open_infobox");
        return nullptr;
    }
    MsgBox *open_errbox(const QString &, const QString &, int, MsgResultCb,
                        const MsgBoxOpts &) override
    {
        calls << QStringLiteral("open_errbox");
        return nullptr;
    }
    MsgBox *open_warnbox(const QString &, const QString &, int, MsgResultCb,
                         const MsgBoxOpts &) override
    {
        calls << QStringLiteral("open_warnbox");
        return nullptr;
    }
    MsgBox *open_quesbox(const QString &, const QString &, MsgResultCb, const MsgBoxOpts &) override
    {
        calls << QStringLiteral("open_quesbox");
        return nullptr;
    }
    void open_copybox(const QString &) override { calls << QStringLiteral("open_copybox"); }
    // The message and its duration are dropped; only the call is recorded.
    void status_msg(const QString &, int) override { calls << QStringLiteral("status_msg"); }
    void add_debug_vars(const QVariantMap &vars) override
    {
        calls << QStringLiteral("add_debug_vars");
        debug_vars.insert(vars);
    }
    // The account is ignored; only the done flag is kept, appended to logins.
    void login(bool done, const LoginAcc &) override
    {
        calls << QStringLiteral("login");
        logins << done;
    }
    void open_peekcon() override { calls << QStringLiteral("open_peekcon"); }
    // Nothing is registered: the connection and position are dropped and a default-constructed
    // RegToolPtr comes back.
    RegToolPtr register_tool(const ToolConnPtr &, int) override
    {
        calls << QStringLiteral("register_tool");
        return {};
    }
    void deregister_tool(const RegToolPtr &) override
    {
        calls << QStringLiteral("deregister_tool");
    }
    void swap_tool_reg_pos(int, int) override { calls << QStringLiteral("swap_tool_reg_pos"); }
    // Reports a successful save so the caller takes its success path, though no record is kept.
    bool save_tool_config(const QString &, const Record &) override
    {
        calls << QStringLiteral("save_tool_config");
        return true;
    }
    void update_tool_config_by_fwdat(const QString &, const Record &, const Record &) override
    {
        calls << QStringLiteral("update_tool_config_by_fwdat");
    }
    ToolNameSaved save_tool_name(const QString &, const QString &) override
    {
        calls << QStringLiteral("save_tool_name");
        return {};
    }
    void reset_tool_settings(const QString &) override
    {
        calls << QStringLiteral("reset_tool_settings");
    }
    void reset_wifi_settings(const QString &) override
    {
        calls << QStringLiteral("reset_wifi_settings");
    }
    void read_tool_rt_info(const QString &) override
    {
        calls << QStringLiteral("read_tool_rt_info");
    }
    void close_tool_conn(const QString &, const QString &) override
    {
        calls << QStringLiteral("close_tool_conn");
    }
    void set_procctrl(const QString &, int) override { calls << QStringLiteral("set_procctrl"); }
    void expose_mainpage(QWidget *, QWidget *) override
    {
        calls << QStringLiteral("expose_mainpage");
    }
    void set_curr_pagewx(QWidget *page) override
    {
        calls << QStringLiteral("set_curr_pagewx");
        curr_pages << page;
    }
    QVariant take_page_args() override
    {
        calls << QStringLiteral("take_page_args");
        // std::exchange returns the stored argument and leaves an empty QVariant, so a second take
        // with no goto_page in between gets an invalid QVariant.
        return std::exchange(page_args, QVariant());
    }
    void goto_page(const QString &, const QVariant &args) override
    {
        calls << QStringLiteral("goto_page");
        // The page name is dropped; an argument not yet taken is overwritten by the next
        // goto_page.
        page_args = args;
    }
    void goto_tool_conf_page(const std::optional<QString> &) override
    {
        calls << QStringLiteral("goto_tool_conf_page");
    }
    void goto_job_list_page() override { calls << QStringLiteral("goto_job_list_page"); }
    void goto_seq_list_page() override { calls << QStringLiteral("goto_seq_list_page"); }
    void goto_seq_conf_page(int, std::optional<int>) override
    {
        calls << QStringLiteral("goto_seq_conf_page");
    }
    void goto_step_conf_page(std::optional<int>) override
    {
        calls << QStringLiteral("goto_step_conf_page");
    }
    void goto_sa_jobset_page(const QString &) override
    {
        calls << QStringLiteral("goto_sa_jobset_page");
    }
    void goto_sa_jobsw_page() override { calls << QStringLiteral("goto_sa_jobsw_page"); }
    void goto_curve_page(const FasnStatPtr &) override
    {
        calls << QStringLiteral("goto_curve_page");
    }
    void change_conf_job(std::optional<int>) override
    {
        calls << QStringLiteral("change_conf_job");
    }
    // The job, sequence, step, bc and mbus mapping saves, deletes, copies and enables here all
    // report success without storing anything.
    bool save_job_rec(const Record &, EditMode) override
    {
        calls << QStringLiteral("save_job_rec");
        return true;
    }
    bool delete_conf_jobs(const QList<int> &) override
    {
        calls << QStringLiteral("delete_conf_jobs");
        return true;
    }
    bool copy_job(int, const QString &) override
    {
        calls << QStringLiteral("copy_job");
        return true;
    }
    void reset_curr_conf_seq_tab() override { calls << QStringLiteral("reset_curr_conf_seq_tab"); }
    void change_conf_seq_ordidx(std::optional<int>) override
    {
        calls << QStringLiteral("change_conf_seq_ordidx");
    }
    bool enable_conf_seq_ordidx(int, bool) override
    {
        calls << QStringLiteral("enable_conf_seq_ordidx");
        return true;
    }
    // Returns a pair of default-constructed Records, not the two rows that were swapped.
    std::pair<Record, Record> swap_conf_seq_ordidx(int, int) override
    {
        calls << QStringLiteral("swap_conf_seq_ordidx");
        return {};
    }
    bool save_seq_rec(const Record &, EditMode, std::optional<int>) override
    {
        calls << QStringLiteral("save_seq_rec");
        return true;
    }
    bool delete_conf_seq_ordidxs(const QList<int> &) override
    {
        calls << QStringLiteral("delete_conf_seq_ordidxs");
        return true;
    }
    bool copy_seq(int, int, const QString &) override
    {
        calls << QStringLiteral("copy_seq");
        return true;
    }
    void change_conf_step_ordidx(std::optional<int>) override
    {
        calls << QStringLiteral("change_conf_step_ordidx");
    }
    std::pair<Record, Record> swap_conf_step_ordidx(int, int) override
    {
        calls << QStringLiteral("swap_conf_step_ordidx");
        return {};
    }
    bool save_step_rec(const Record &, EditMode) override
    {
        calls << QStringLiteral("save_step_rec");
        return true;
    }
    bool delete_conf_step_ordidxs(const QList<int> &) override
    {
        calls << QStringLiteral("delete_conf_step_ordidxs");
        return true;
    }
    bool copy_step(int, int, const QString &) override
    {
        calls << QStringLiteral("copy_step");
        return true;
    }
    bool save_bc_rec(const Record &, bool) override
    {
        calls << QStringLiteral("save_bc_rec");
        return true;
    }
    bool delete_bc_recs(const QStringList &) override
    {
        calls << QStringLiteral("delete_bc_recs");
        return true;
    }
    // The job chunks are discarded; a test sees only that a write was asked for.
    void write_sa_job(const QString &, int, const QList<JobChunk> &, bool) override
    {
        calls << QStringLiteral("write_sa_job");
    }
    void write_sa_all(const QString &, const Record &, const QList<QList<JobChunk>> &) override
    {
        calls << QStringLiteral("write_sa_all");
    }
    void read_sa_jobs(const QString &) override { calls << QStringLiteral("read_sa_jobs"); }
    void read_sa_lijobs(const QString &) override { calls << QStringLiteral("read_sa_lijobs"); }
    void switch_sa_job(const QString &, int, int) override
    {
        calls << QStringLiteral("switch_sa_job");
    }
    // What the settings operations answer (false: a failed write).
    bool settings_ok = true;
    // Returns settings_ok, as do the password and permission updates below, so a test reaches the
    // failed-write path by setting it to false first.
    bool update_sys_settings(const Record &) override
    {
        calls << QStringLiteral("update_sys_settings");
        return settings_ok;
    }
    bool update_acs_pwds(const Record &) override
    {
        calls << QStringLiteral("update_acs_pwds");
        return settings_ok;
    }
    bool update_user_pwd(int, const Record &) override
    {
        calls << QStringLiteral("update_user_pwd");
        return settings_ok;
    }
    bool update_user_perm(int, const Record &) override
    {
        calls << QStringLiteral("update_user_perm");
        return settings_ok;
    }
    // Unlike the four settings updates above, this one ignores settings_ok and always succeeds.
    bool update_datafields(const Record &) override
    {
        calls << QStringLiteral("update_datafields");
        return true;
    }
    // Neither the reply nor the progress callback is used, so the caller gets no result or
    // progress from this fake.
    void export_fasn_recs(TaskReply<QString>, const QDate &, const QDate &, const QString &,
                          std::function<void(qint64, qint64)>) override
    {
        calls << QStringLiteral("export_fasn_recs");
    }
    void report_fasn_recs_export(const QDate &, const QDate &, const QString &, qint64) override
    {
        calls << QStringLiteral("report_fasn_recs_export");
    }
    void report_app_conf_export(const QString &, const std::optional<QString> &) override
    {
        calls << QStringLiteral("report_app_conf_export");
    }
    void report_app_conf_imoprt(const QString &, const std::optional<QString> &) override
    {
        calls << QStringLiteral("report_app_conf_imoprt");
    }
    void report_app_conf_reset(const std::optional<QString> &) override
    {
        calls << QStringLiteral("report_app_conf_reset");
    }
    // The callback is not run, so nothing the caller ties to the restart happens.
    void request_restart(std::function<void()>) override
    {
        calls << QStringLiteral("request_restart");
    }
    bool delete_mbus_tool_mappings(const QList<int> &) override
    {
        calls << QStringLiteral("delete_mbus_tool_mappings");
        return true;
    }
    bool save_mbus_tool_mapping(const Record &, EditMode) override
    {
        calls << QStringLiteral("save_mbus_tool_mapping");
        return true;
    }
};
