#include "views/live/procbtns.h"

#include "core/lang.h"
#include "qtx/wxutils.h"
#include "store/fasnstat.h"
#include "store/store.h"
#include "tooldata/proccodes.h"
#include "views/frame/appwin.h"
#include "views/live/funcgate.h"

#include <QPushButton>

ProcBtns::ProcBtns(AppWin *appwin, FuncGate *gate, QPushButton *enable, QPushButton *disable,
                   QPushButton *confirm, QPushButton *clear, QPushButton *clrseq, QPushButton *skip,
                   QObject *parent)
    : QObject(parent), m_appwin(appwin), m_gate(gate)
{
    m_sets = {
        {PROC_TOOL_EN, enable, {}, QStringLiteral("enable_pwd")},
        {PROC_TOOL_DIS, disable, {}, QStringLiteral("disable_pwd")},
        {PROC_CONFIRM, confirm, {}, QStringLiteral("confirm_pwd")},
        {PROC_TR_CLR, clear, {clrseq, skip}, QStringLiteral("clear_pwd")},
        {PROC_SEQ_CLR, clrseq, {clear, skip}, QStringLiteral("seq_clear_pwd")},
        {PROC_SEQ_SKIP, skip, {clear, clrseq}, QStringLiteral("skip_pwd")},
    };
    for (const ProcBtnSet &s : std::as_const(m_sets)) {
        const int action = s.action;
        connect(s.btn, &QPushButton::clicked, this, [this, action] { on_procbtn_clicked(action); });
    }
    connect(m_gate, &FuncGate::confirmed, this, &ProcBtns::on_pwd_input);
    connect(m_gate, &FuncGate::canceled, this, &ProcBtns::on_pwd_cancel);
}

const ProcBtnSet *ProcBtns::btnset(int action) const
{
    for (const ProcBtnSet &s : m_sets)
        if (s.action == action) return &s;
    return nullptr;
}

QList<QPushButton *> ProcBtns::buttons() const
{
    QList<QPushButton *> out;
    for (const ProcBtnSet &s : m_sets)
        out << s.btn;
    return out;
}

void ProcBtns::set_tool(const std::optional<QString> &sn)
{
    if (sn != m_sn) shut_gate(fent(QStringLiteral("GATE_TOOL_LEFT")));
    m_sn = sn;
}

void ProcBtns::disable_ctrlbtn(QPushButton *btn, bool disabled, QLatin1StringView stat)
{
    btn->setEnabled(!disabled);
    refresh_style_prop(btn, PROP_STAT, stat.isEmpty() ? QVariant() : QVariant(QString(stat)));
}

ProcBtnState ProcBtns::btn_state(int action, const SynInfo *syn)
{
    if (!syn || syn->setting) return {};
    if (syn->cfm_req) return {action == PROC_CONFIRM, {}};
    switch (action) {
    case PROC_CONFIRM:
        return {};
    case PROC_TOOL_DIS:
        if (syn->bs || syn->tool_dis) return {false, STAT_VIVID};
        return {true, {}};
    case PROC_TOOL_EN:
        return {syn->tool_dis && !syn->bs, {}};
    default:
        return {!syn->bs, {}};
    }
}

void ProcBtns::state_ctrlbtns(const SynInfo *syn)
{
    // While its password is being typed, the pending command stays as long
    // as the new flags still allow it; the other buttons follow the flags.
    const bool keep = gate_open() && m_ctrl_btn && btn_state(m_ctrl_proc, syn).enabled;
    if (gate_open() && !keep) shut_gate(lapsed_text());
    if (!keep) {
        m_ctrl_proc = 0;
        m_ctrl_btn = nullptr;
        m_ctrl_disbtns.clear();
    }
    for (const ProcBtnSet &s : std::as_const(m_sets)) {
        if (keep && (s.btn == m_ctrl_btn || m_ctrl_disbtns.contains(s.btn))) continue;
        const ProcBtnState st = btn_state(s.action, syn);
        disable_ctrlbtn(s.btn, !st.enabled, st.stat);
    }
}

void ProcBtns::activate_ctrlbtns(int action)
{
    const ProcBtnSet *s = btnset(action);
    if (!s) return;
    m_ctrl_proc = action;
    m_ctrl_btn = s->btn;
    m_ctrl_disbtns = s->partners;
    disable_ctrlbtn(s->btn, true, STAT_SETTING);
    for (QPushButton *b : s->partners)
        disable_ctrlbtn(b, true, STAT_NOEXHIBIT);
}

void ProcBtns::deactivate_ctrlbtns()
{
    // Forgotten once released, so that a late or repeated notice cannot
    // enable buttons the tool's status flags have since disabled.
    if (m_ctrl_btn) disable_ctrlbtn(m_ctrl_btn, false);
    for (QPushButton *b : std::as_const(m_ctrl_disbtns))
        disable_ctrlbtn(b, false);
    m_ctrl_proc = 0;
    m_ctrl_btn = nullptr;
    m_ctrl_disbtns.clear();
}

bool ProcBtns::gate_open() const
{
    return m_gate && m_gate->isVisible();
}

QString ProcBtns::lapsed_text() const
{
    return fent(QStringLiteral("GATE_ACT_LAPSED"),
                {{QStringLiteral("name"), m_ctrl_btn ? m_ctrl_btn->text() : QString()}});
}

void ProcBtns::shut_gate(const QString &why)
{
    if (!gate_open()) return;
    // The close cancels, which releases the pending command.
    m_gate->close();
    m_appwin->status_msg(why, GATE_NOTICE_MS);
}

void ProcBtns::close_gate()
{
    if (!gate_open()) return;
    if (!m_sn || store().check_tool_conn_state(*m_sn) == ToolconnSt::TOOLCONN_ST_OFFLINE) {
        shut_gate(fent(QStringLiteral("GATE_TOOL_LEFT")));
        return;
    }
    std::optional<SynInfo> syn;
    {
        const auto lock = store().mutex.scope();
        const auto it = store().syn_info.constFind(*m_sn);
        if (it != store().syn_info.cend()) syn = *it;
    }
    if (!btn_state(m_ctrl_proc, syn ? &*syn : nullptr).enabled) shut_gate(lapsed_text());
}

void ProcBtns::on_procbtn_clicked(int action)
{
    if (!m_sn) return;
    const ProcBtnSet *s = btnset(action);
    if (!s) return;
    activate_ctrlbtns(action);
    const QString key = s->pwd_key;
    if (!store().operator_.value(key).toString().isEmpty()) {
        // Never sent without its password, even with the gate gone.
        if (!m_gate) {
            deactivate_ctrlbtns();
            return;
        }
        m_ctrl_pwd = key;
        // The gate makes the one comparison, with the password in force
        // when the entry is confirmed.
        m_gate->set_pwd_source([key] { return store().operator_.value(key).toString(); });
        m_gate->set_title_ent(QStringLiteral("PLS_ENTER_PWD"));
        m_gate->set_idle_timeout(GATE_IDLE_MS);
        m_gate->open();
    } else {
        m_ctrl_pwd.clear();
        do_ctrl_proc();
    }
}

void ProcBtns::do_ctrl_proc()
{
    if (m_sn && m_ctrl_proc) m_appwin->set_procctrl(*m_sn, m_ctrl_proc);
}

void ProcBtns::on_pwd_input(const QString &text)
{
    // The gate emits `confirmed` only for the entry it compared equal (or
    // for any entry when the password was removed meanwhile): nothing is
    // compared again here.
    Q_UNUSED(text);
    if (m_ctrl_pwd.isEmpty()) {
        deactivate_ctrlbtns();
        return;
    }
    m_ctrl_pwd.clear();
    do_ctrl_proc();
}

void ProcBtns::on_pwd_cancel(int mode)
{
    m_ctrl_pwd.clear();
    deactivate_ctrlbtns();
    if (mode == FuncGate::MODE_TIMEOUT)
        m_appwin->status_msg(fent(QStringLiteral("GATE_TIMED_OUT")), GATE_NOTICE_MS);
}

void ProcBtns::on_procctrl_set_done(const QString &sn, int action, int answer)
{
    Q_UNUSED(action);
    if (!is_shown_tool(sn)) return;
    // An answer to an earlier command: the one being typed is still to come.
    if (gate_open()) return;
    const bool done = answer == PROC_TR_CLR || answer == PROC_SEQ_CLR || answer == PROC_SEQ_SKIP;
    const bool refused = answer >= PROC_CONFIRM_ERR && answer <= PROC_CONFIRM_ERR + 3;
    if (done || refused) deactivate_ctrlbtns();
}

void ProcBtns::on_mbus_procctrl_set_done(const QString &sn, int action, int answer)
{
    Q_UNUSED(action);
    Q_UNUSED(answer);
    if (!is_shown_tool(sn) || gate_open()) return;
    deactivate_ctrlbtns();
}

void ProcBtns::on_mbus_set_procctrl(const QString &sn, int action)
{
    if (!is_shown_tool(sn)) return;
    // A Modbus client's command takes the tool over from the one typed for.
    shut_gate(lapsed_text());
    activate_ctrlbtns(action);
}

void ProcBtns::on_mbus_switch_sa_job(const QString &sn, int jblk, int qblk)
{
    Q_UNUSED(jblk);
    Q_UNUSED(qblk);
    // Another job: the command typed for no longer means what it meant.
    if (is_shown_tool(sn)) shut_gate(lapsed_text());
}
