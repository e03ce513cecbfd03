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
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnLogin, &QPushButton::clicked, this, &LoginBox::verify_account);
    leName->setValidator(acc_validator());
    leName->setMaxLength(int(RNG_USER_ACC.end().toLongLong()));
    lePwd->setValidator(pwd_validator());
    lePwd->setMaxLength(int(RNG_USER_PWD.end().toLongLong()));
    lePwd->setEchoMode(QLineEdit::Password);
    connect(leName, &QLineEdit::textChanged, this, &LoginBox::on_input_changed);
    connect(lePwd, &QLineEdit::textChanged, this, &LoginBox::on_input_changed);
    m_release = new QTimer(this);
    m_release->setSingleShot(true);
    connect(m_release, &QTimer::timeout, this, &LoginBox::on_input_changed);
}

void LoginBox::expose_self()
{
    lePwd->clear();
    leName->clear();
    on_input_changed();
    leName->setFocus();
}

void LoginBox::on_input_changed()
{
    const int wait = m_retry.wait_ms();
    if (wait > 0) m_release->start(wait);
    btnLogin->setEnabled(wait == 0 && in_range(RNG_USER_ACC, leName->text().size()) &&
                         in_range(RNG_USER_PWD, lePwd->text().size()));
}

void LoginBox::verify_account()
{
    if (!btnLogin->isEnabled()) return;
    const QString name = leName->text();
    const QString pwd = lePwd->text();
    lePwd->clear();
    const auto [done, acc] = store().login(name, pwd);
    if (done)
        m_retry.passed();
    else
        m_retry.failed();
    accept();
    appwin()->login(done, acc);
}
