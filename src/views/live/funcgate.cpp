/*
 * A password dialog. init_self wires the buttons, the masked input and two single-shot timers, and
 * expose_self resets each opening to an empty input in MODE_CLOSED. on_input_changed, hold_input
 * and on_confirm all read m_retry's wait: while it is above zero the input is disabled, and
 * hold_input re-arms m_release to check again. Whoever closes the dialog first records a mode in
 * m_mode, and done turns every closing other than a confirmation into `canceled` with that mode.
 */
#include "views/live/funcgate.h"

#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/xdefs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

FuncGate::FuncGate(AppWin *appwin) : BaseDialog(appwin), m_title_ent(S("FUNC_SWITCH"))
{
    setObjectName(S("FuncGate"));
    setWindowModality(Qt::WindowModal);
}

void FuncGate::set_title_ent(const QString &ent)
{
    m_title_ent = ent;
    // Before the gate is built, retranslate_self reads the same key, so the new title still
    // appears then.
    if (inited()) setWindowTitle(fent(m_title_ent));
}

void FuncGate::open()
{
    setWindowModality(Qt::WindowModal);
    BaseDialog::open();
    m_ui.lePwd->setFocus();
}

void FuncGate::setup_ui()
{
    m_ui.setupUi(this);
}

void FuncGate::init_self()
{
    m_ui.btnConfirm->setEnabled(false);
    m_ui.lbWait->hide();
    connect(m_ui.btnCancel, &QPushButton::clicked, this, [this] {
        // Recorded before reject so that done reports 1 instead of 0.
        m_mode = MODE_CANCEL;
        reject();
    });
    connect(m_ui.btnConfirm, &QPushButton::clicked, this, &FuncGate::on_confirm);
    m_ui.lePwd->setMaxLength(MAX_PWD_LEN);
    m_ui.lePwd->setValidator(printable_validator());
    m_ui.lePwd->setEchoMode(QLineEdit::Password);
    connect(m_ui.lePwd, &QLineEdit::textChanged, this, &FuncGate::on_input_changed);
    connect(m_ui.lePwd, &QLineEdit::returnPressed, this, [this] {
        // Enter does nothing while Confirm is disabled, so an empty input or a pending wait cannot
        // confirm.
        if (m_ui.btnConfirm->isEnabled()) on_confirm();
    });
    m_release = new QTimer(this);
    m_release->setSingleShot(true);
    connect(m_release, &QTimer::timeout, this, &FuncGate::hold_input);
    m_idle = new QTimer(this);
    m_idle->setSingleShot(true);
    connect(m_idle, &QTimer::timeout, this, [this] {
        if (!isVisible()) return;
        m_mode = MODE_TIMEOUT;
        reject();
    });
}

void FuncGate::restart_idle()
{
    if (!m_idle) return;
    // A time-out of zero or less stops the timer, so the gate stays open however long it is idle.
    if (m_idle_ms > 0)
        m_idle->start(m_idle_ms);
    else
        m_idle->stop();
}

void FuncGate::expose_self()
{
    m_mode = MODE_CLOSED;
    m_ui.lePwd->clear();
    // Called directly because clearing an input that is already empty emits no textChanged, yet
    // Confirm's state and the idle timer must still be reset.
    on_input_changed();
    hold_input();
    m_ui.lePwd->setFocus();
}

void FuncGate::retranslate_self()
{
    setWindowTitle(fent(m_title_ent));
    m_ui.lbPwd->setText(fent(S("PASSWORD")));
    m_ui.btnConfirm->setText(fent(S("CONFIRM")));
    m_ui.btnCancel->setText(fent(S("CANCEL")));
    // A countdown on show is rebuilt so its line takes the new language.
    if (m_ui.lbWait->isVisible()) hold_input();
}

void FuncGate::on_input_changed()
{
    m_ui.btnConfirm->setEnabled(!m_ui.lePwd->text().isEmpty() && m_retry.wait_ms() == 0);
    // Every keystroke keeps the gate open.
    restart_idle();
}

void FuncGate::hold_input()
{
    const int wait = m_retry.wait_ms();
    m_ui.lePwd->setEnabled(wait == 0);
    m_ui.lbWait->setVisible(wait > 0);
    if (wait > 0) {
        // Counted down in whole seconds, rounded up.
        m_ui.lbWait->setText(fent(S("PWD_WAIT"), {{S("val"), (wait + 999) / 1000}}));
        // Checked again within a second as the wait shrinks: with 2500 ms left the line reads 3,
        // then 2 after 1000 ms, then 1 with 500 ms left, and the input opens at 0.
        m_release->start(qMin(wait, 1000));
        return;
    }
    on_input_changed();
    if (isVisible()) m_ui.lePwd->setFocus();
}

void FuncGate::on_confirm()
{
    const QString text = m_ui.lePwd->text();
    if (text.isEmpty() || m_retry.wait_ms() > 0) return;
    // Read only now, so the password in force at confirmation is used; with no source, or an empty
    // password, any non-empty entry is accepted.
    const QString pwd = m_pwd_source ? m_pwd_source() : QString();
    if (!pwd.isEmpty() && !secret_equal(text, pwd)) {
        m_retry.failed();
        m_ui.lePwd->clear();
        hold_input();
        m_ui.lePwd->setFocus();
        return;
    }
    // Retry state is reported only when a password was actually checked.
    if (!pwd.isEmpty()) m_retry.passed();
    m_mode = MODE_CONFIRMED;
    emit confirmed(text);
    accept();
}

void FuncGate::done(int r)
{
    if (m_idle) m_idle->stop();
    // Taken before BaseDialog::done hides the dialog, so closing a gate that was never shown emits
    // nothing.
    const bool was_visible = isVisible();
    BaseDialog::done(r);
    if (was_visible && m_mode != MODE_CONFIRMED) {
        const int mode = m_mode;
        // Reset before emitting, so the next closing starts from MODE_CLOSED.
        m_mode = MODE_CLOSED;
        emit canceled(mode);
    }
}
