#include "views/frame/oprights.h"

#include "core/debug.h"
#include "store/permit.h"

namespace {

const QString JOBSEQ_CALL = QStringLiteral("jobseq_call");
const QString DATA_EXPIMP = QStringLiteral("data_expimp");
const QString BARCODE_SET = QStringLiteral("barcode_set");
const QString JOB_SET = QStringLiteral("job_set");
const QString TOOL_CONN = QStringLiteral("tool_conn");
const QString TOOL_SET = QStringLiteral("tool_set");
const QString SYSTEM_SET = QStringLiteral("system_set");

QList<OpRight> make_table()
{
    auto open = [](const char *op) { return OpRight{QString::fromLatin1(op), {}}; };
    auto need = [](const char *op, QStringList rights) {
        return OpRight{QString::fromLatin1(op), std::move(rights)};
    };
    auto need_or_out = [](const char *op, QStringList rights) {
        return OpRight{QString::fromLatin1(op), std::move(rights), true};
    };
    return {
        open("open_msgbox"),
        open("open_infobox"),
        open("open_errbox"),
        open("open_warnbox"),
        open("open_quesbox"),
        open("open_copybox"),
        open("status_msg"),
        open("add_debug_vars"),
        open("login"),
        open("open_peekcon"),
        // The tool register tab (tool_conn) and the tool settings tab (tool_set).
        need("register_tool", {TOOL_CONN}),
        need("deregister_tool", {TOOL_CONN}),
        need("swap_tool_reg_pos", {TOOL_CONN}),
        need("save_tool_config", {TOOL_SET}),
        need("update_tool_config_by_fwdat", {TOOL_CONN}),
        need("save_tool_name", {TOOL_CONN}),
        need("reset_tool_settings", {TOOL_SET}),
        need("reset_wifi_settings", {TOOL_SET}),
        open("expose_mainpage"),
        open("set_curr_pagewx"),
        open("take_page_args"),
        // Selecting the current job, sequence or step changes nothing stored.
        open("change_conf_job"),
        need("save_job_rec", {JOB_SET}),
        need("delete_conf_jobs", {JOB_SET}),
        need("copy_job", {JOB_SET}),
        open("reset_curr_conf_seq_tab"),
        open("change_conf_seq_ordidx"),
        need("enable_conf_seq_ordidx", {JOB_SET}),
        need("swap_conf_seq_ordidx", {JOB_SET}),
        need("save_seq_rec", {JOB_SET}),
        need("delete_conf_seq_ordidxs", {JOB_SET}),
        need("copy_seq", {JOB_SET}),
        open("change_conf_step_ordidx"),
        need("swap_conf_step_ordidx", {JOB_SET}),
        need("save_step_rec", {JOB_SET}),
        need("delete_conf_step_ordidxs", {JOB_SET}),
        need("copy_step", {JOB_SET}),
        // Routes check their own conditions.
        open("goto_page"),
        open("goto_tool_conf_page"),
        open("goto_job_list_page"),
        open("goto_seq_list_page"),
        open("goto_seq_conf_page"),
        open("goto_step_conf_page"),
        open("goto_sa_jobset_page"),
        open("goto_sa_jobsw_page"),
        need("save_bc_rec", {BARCODE_SET}),
        need("delete_bc_recs", {BARCODE_SET}),
        // The standalone job setup page (job_set); a whole tool restored or
        // read by the tool register tab (tool_conn): reading all jobs
        // disables the tool first.
        need("write_sa_job", {JOB_SET}),
        need("write_sa_all", {TOOL_CONN}),
        need("read_sa_jobs", {TOOL_CONN}),
        open("read_sa_lijobs"),
        // The job switch tab, and the autorun test of the job setup page.
        need("switch_sa_job", {JOBSEQ_CALL, JOB_SET}),
        open("read_tool_rt_info"),
        need("update_sys_settings", {SYSTEM_SET}),
        need("update_acs_pwds", {SYSTEM_SET}),
        need("update_user_pwd", {SYSTEM_SET}),
        need("update_user_perm", {SYSTEM_SET}),
        // The history field selection is open to everybody.
        open("update_datafields"),
        // The record export tab is usable before any login, and afterwards
        // by an account with data_expimp. The configuration tab (its copy
        // holds passwords, its import and reset replace the database at
        // restart) needs data_expimp always.
        need_or_out("export_fasn_recs", {DATA_EXPIMP}),
        need_or_out("report_fasn_recs_export", {DATA_EXPIMP}),
        need("report_app_conf_export", {DATA_EXPIMP}),
        need("report_app_conf_imoprt", {DATA_EXPIMP}),
        need("report_app_conf_reset", {DATA_EXPIMP}),
        need("request_restart", {DATA_EXPIMP}),
        // The home page's developer button.
        open("close_tool_conn"),
        need("delete_mbus_tool_mappings", {SYSTEM_SET}),
        need("save_mbus_tool_mapping", {SYSTEM_SET}),
        // The home page's process buttons carry passwords of their own.
        open("set_procctrl"),
        open("goto_curve_page"),
    };
}

} // namespace

const QList<OpRight> &op_rights()
{
    static const QList<OpRight> table = make_table();
    return table;
}

const OpRight *find_op_right(QStringView op)
{
    for (const OpRight &row : op_rights())
        if (row.op == op) return &row;
    return nullptr;
}

bool op_permitted(QStringView op, const LoginAcc &acc)
{
    const OpRight *row = find_op_right(op);
    if (!row) {
        peekerr("op_permitted: unknown operation", op.toString());
        return false;
    }
    if (row->rights.isEmpty()) return true;
    if (!acc.logged_in()) return row->logged_out;
    for (const QString &right : row->rights)
        if (acc.perm.get(right)) return true;
    return false;
}

QString op_refusal_line(QStringView op, const LoginAcc &acc)
{
    const OpRight *row = find_op_right(op);
    const QString rights = row ? row->rights.join(QStringLiteral(" or ")) : QStringLiteral("?");
    return QStringLiteral("Refused %1: %2 lacks %3").arg(op.toString(), acc.toString(), rights);
}
