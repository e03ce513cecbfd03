#include "views/live/procbtns.h"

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
    m_sn = sn;
}

void ProcBtns::disable_ctrlbtn(QPushButton *btn, bool disabled, QLatin1StringView stat)
{
    btn->setEnabled(!disabled);
    refresh_style_prop(btn, PROP_STAT, stat.isEmpty() ? QVariant() : QVariant(QString(stat)));
}

void ProcBtns::state_ctrlbtns(const SynInfo *syn)
{
    m_ctrl_proc = 0;
    m_ctrl_btn = nullptr;
    m_ctrl_disbtns.clear();
    const ProcBtnSet &en = m_sets[0], &dis = m_sets[1], &cfm = m_sets[2];
    const QList<QPushButton *> clears{m_sets[3].btn, m_sets[4].btn, m_sets[5].btn};
    if (!syn || syn->setting) {
        for (const ProcBtnSet &s : std::as_const(m_sets))
            disable_ctrlbtn(s.btn);
        return;
    }
    if (syn->cfm_req) {
        disable_ctrlbtn(cfm.btn, false);
        disable_ctrlbtn(dis.btn);
        disable_ctrlbtn(en.btn);
        for (QPushButton *b : clears)
            disable_ctrlbtn(b);
        return;
    }
    disable_ctrlbtn(cfm.btn);
    if (syn->bs || syn->tool_dis)
        disable_ctrlbtn(dis.btn, true, STAT_VIVID);
    else
        disable_ctrlbtn(dis.btn, false);
    disable_ctrlbtn(en.btn, !(syn->tool_dis && !syn->bs));
    for (QPushButton *b : clears)
        disable_ctrlbtn(b, syn->bs);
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

void ProcBtns::close_gate()
{
    if (m_gate && m_gate->isVisible()) m_gate->close();
}

void ProcBtns::on_procbtn_clicked(int action)
{
    if (!m_sn) return;
    const ProcBtnSet *s = btnset(action);
    if (!s) return;
    activate_ctrlbtns(action);
    const QString pwd = store().operator_.value(s->pwd_key).toString();
    if (!pwd.isEmpty()) {
        // Never sent without its password, even with the gate gone.
        if (!m_gate) {
            deactivate_ctrlbtns();
            return;
        }
        m_ctrl_pwd = s->pwd_key;
        m_gate->set_pwd(pwd);
        m_gate->set_title_ent(QStringLiteral("PLS_ENTER_PWD"));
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
    // The operator record may have changed while the gate was open.
    const QString pwd = store().operator_.value(m_ctrl_pwd).toString();
    if (!m_ctrl_pwd.isEmpty() && text == pwd)
        do_ctrl_proc();
    else
        deactivate_ctrlbtns();
}

void ProcBtns::on_pwd_cancel(int mode)
{
    Q_UNUSED(mode);
    deactivate_ctrlbtns();
}

void ProcBtns::on_procctrl_set_done(const QString &sn, int action, int answer)
{
    Q_UNUSED(action);
    if (!is_shown_tool(sn)) return;
    if (m_gate && m_gate->isVisible()) {
        close_gate();
        return;
    }
    const bool done = answer == PROC_TR_CLR || answer == PROC_SEQ_CLR || answer == PROC_SEQ_SKIP;
    const bool refused = answer >= PROC_CONFIRM_ERR && answer <= PROC_CONFIRM_ERR + 3;
    if (done || refused) deactivate_ctrlbtns();
}

void ProcBtns::on_mbus_procctrl_set_done(const QString &sn, int action, int answer)
{
    Q_UNUSED(action);
    Q_UNUSED(answer);
    if (!is_shown_tool(sn)) return;
    if (m_gate && m_gate->isVisible())
        close_gate();
    else
        deactivate_ctrlbtns();
}

void ProcBtns::on_mbus_set_procctrl(const QString &sn, int action)
{
    if (!is_shown_tool(sn)) return;
    close_gate();
    activate_ctrlbtns(action);
}

void ProcBtns::on_mbus_switch_sa_job(const QString &sn, int jblk, int qblk)
{
    Q_UNUSED(jblk);
    Q_UNUSED(qblk);
    if (is_shown_tool(sn)) close_gate();
}
