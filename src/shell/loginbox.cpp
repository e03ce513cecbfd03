/*
 * The login dialog. Each tried name has a PwdRetry that counts failures and reports a wait.
 * on_input_changed recomputes that wait whenever the input changes and, through a one-second
 * timer, while a wait lasts. It then enables Login only when there is no wait and both lengths are
 * in range. verify_account passes the store's login result to the main window. Entries are created
 * with the policy and clock given by set_retry.
 */
#include "shell/loginbox.h"

#include "core/lang.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "views/frame/appwin.h"
#include "views/frame/validators.h"

#include <QTimer>

namespace {

bool in_range(const ValueRange &r, qsizetype n)
{
    // Both ends of the range are inclusive, and the comparison is on lengths.
    return n >= r.start().toLongLong() && n <= r.end().toLongLong();
}

} // namespace

LoginBox::LoginBox(AppWin *appwin) : BaseDialog(appwin) {}

void LoginBox::setup_ui()
{
    setupUi(this);
}

void LoginBox::retranslate_self()
{
    setWindowTitle(fent(QStringLiteral("LOGIN")));
    lbName->setText(fent(QStringLiteral("USERNAME")));
    lbPwd->setText(fent(QStringLiteral("PASSWORD")));
    btnLogin->setText(fent(QStringLiteral("LOGIN")));
    btnCancel->setText(fent(QStringLiteral("CANCEL")));
}

void LoginBox::init_self()
{
    btnLogin->setEnabled(false);
    lbWait->hide();
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnLogin, &QPushButton::clicked, this, &LoginBox::verify_account);
    leName->setValidator(acc_validator());
    // The maximum length comes from the end of the range, matching the check in in_range.
    leName->setMaxLength(int(RNG_USER_ACC.end().toLongLong()));
    lePwd->setValidator(pwd_validator());
    lePwd->setMaxLength(int(RNG_USER_PWD.end().toLongLong()));
    lePwd->setEchoMode(QLineEdit::Password);
    connect(leName, &QLineEdit::textChanged, this, &LoginBox::on_input_changed);
    connect(lePwd, &QLineEdit::textChanged, this, &LoginBox::on_input_changed);
    // The timer reruns on_input_changed every second, so the countdown and the Login button update
    // without any typing.
    m_tick = new QTimer(this);
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, &LoginBox::on_input_changed);
}

void LoginBox::expose_self()
{
    lePwd->clear();
    leName->clear();
    // Clearing both fields does not reset the retry table. Running the check here shows the wait
    // for an empty name and disables Login.
    on_input_changed();
    leName->setFocus();
}

void LoginBox::set_retry(PwdRetryPolicy policy, PwdRetry::Clock now_ms)
{
    m_policy = policy;
    m_now = std::move(now_ms);
    // Failure counts taken under the previous policy are dropped.
    m_retries.clear();
}

int LoginBox::wait_ms(const QString &name) const
{
    const auto it = m_retries.constFind(name);
    return it == m_retries.cend() ? 0 : it->wait_ms();
}

int LoginBox::failures(const QString &name) const
{
    const auto it = m_retries.constFind(name);
    return it == m_retries.cend() ? 0 : it->failures();
}

PwdRetry &LoginBox::retry_of(const QString &name)
{
    // When a new name would fill the table, only entries whose wait has ended are removed. If
    // every entry is still waiting, none is removed and the name is added anyway.
    if (!m_retries.contains(name) && m_retries.size() >= MAX_COUNTED_NAMES)
        m_retries.removeIf([](const auto &it) { return it.value().wait_ms() == 0; });
    auto it = m_retries.find(name);
    if (it == m_retries.end()) it = m_retries.insert(name, PwdRetry(m_policy, m_now));
    return *it;
}

void LoginBox::on_input_changed()
{
    const int wait = wait_ms(leName->text());
    if (wait > 0) {
        // Whole seconds, rounded up: "0 s" never shows while Login is held.
        lbWait->setText(
            fent(QStringLiteral("PWD_WAIT"), {{QStringLiteral("val"), (wait + 999) / 1000}}));
        if (!m_tick->isActive()) m_tick->start();
    } else {
        m_tick->stop();
    }
    lbWait->setVisible(wait > 0);
    // Login is enabled only when there is no wait and both lengths fall within their ranges.
    btnLogin->setEnabled(wait == 0 && in_range(RNG_USER_ACC, leName->text().size()) &&
                         in_range(RNG_USER_PWD, lePwd->text().size()));
}

void LoginBox::verify_account()
{
    // Returns without acting whenever the latest check left Login disabled.
    if (!btnLogin->isEnabled()) return;
    const QString name = leName->text();
    const QString pwd = lePwd->text();
    // The password field is cleared before the login attempt, so it is cleared whatever the
    // outcome.
    lePwd->clear();
    auto [done, acc] = store().login(name, pwd);
    if (done) {
        // A successful login removes that name's failure count.
        m_retries.remove(name);
    } else {
        retry_of(name).failed();
        // Nobody is logged in: the account carries the name tried, which the
        // journal records (never the password).
        acc.name = name;
    }
    // The dialog is accepted before the main window handles the result.
    accept();
    appwin()->login(done, acc);
}
