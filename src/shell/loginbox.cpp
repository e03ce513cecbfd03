#include "shell/loginbox.h"

#include "core/lang.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "views/frame/appwin.h"
#include "views/frame/validators.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

bool in_range(const ValueRange &r, qsizetype n)
{
    return n >= r.start().toLongLong() && n <= r.end().toLongLong();
}

} // namespace

LoginBox::LoginBox(AppWin *appwin)
    : QDialog(appwin), m_appwin(appwin), m_lbAcc(new QLabel(this)), m_lbPwd(new QLabel(this)),
      m_acc(new QLineEdit(this)), m_pwd(new QLineEdit(this)), m_btnLogin(new QPushButton(this)),
      m_btnCancel(new QPushButton(this))
{
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(360);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setSpacing(12);
    grid->addWidget(m_lbAcc, 0, 0);
    grid->addWidget(m_acc, 0, 1);
    grid->addWidget(m_lbPwd, 1, 0);
    grid->addWidget(m_pwd, 1, 1);
    auto *btns = new QHBoxLayout;
    btns->addStretch();
    btns->addWidget(m_btnLogin);
    btns->addWidget(m_btnCancel);
    grid->addLayout(btns, 2, 0, 1, 2);
    for (QPushButton *b : {m_btnLogin, m_btnCancel})
        b->setMinimumSize(100, 36);

    m_acc->setValidator(acc_validator());
    m_acc->setMaxLength(int(RNG_USER_ACC.end().toLongLong()));
    m_pwd->setValidator(pwd_validator());
    m_pwd->setMaxLength(int(RNG_USER_PWD.end().toLongLong()));
    m_pwd->setEchoMode(QLineEdit::Password);
    connect(m_acc, &QLineEdit::textChanged, this, &LoginBox::update_state);
    connect(m_pwd, &QLineEdit::textChanged, this, &LoginBox::update_state);
    connect(m_pwd, &QLineEdit::returnPressed, this, [this] {
        if (m_btnLogin->isEnabled()) do_login();
    });
    connect(m_btnLogin, &QPushButton::clicked, this, &LoginBox::do_login);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    retranslate();
    update_state();
}

void LoginBox::retranslate()
{
    setWindowTitle(fent(QStringLiteral("LOGIN")));
    m_lbAcc->setText(fent(QStringLiteral("ACC")));
    m_lbPwd->setText(fent(QStringLiteral("PASSWORD")));
    m_btnLogin->setText(fent(QStringLiteral("LOGIN")));
    m_btnCancel->setText(fent(QStringLiteral("CANCEL")));
}

void LoginBox::open_box()
{
    m_acc->clear();
    m_pwd->clear();
    retranslate();
    update_state();
    show();
    raise();
    activateWindow();
    m_acc->setFocus();
}

void LoginBox::update_state()
{
    m_btnLogin->setEnabled(in_range(RNG_USER_ACC, m_acc->text().size()) &&
                           in_range(RNG_USER_PWD, m_pwd->text().size()));
}

void LoginBox::do_login()
{
    const QString name = m_acc->text();
    const QString pwd = m_pwd->text();
    m_pwd->clear();
    const auto [done, acc] = store().login(name, pwd);
    accept();
    m_appwin->login(done, acc);
}
