#include "views/live/funcgate.h"

#include "core/lang.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

FuncGate::FuncGate(AppWin *appwin) : BaseDialog(appwin)
{
    setObjectName(QStringLiteral("FuncGate"));
    setWindowModality(Qt::WindowModal);
}

void FuncGate::set_title_ent(const QString &ent)
{
    m_title_ent = ent;
    if (inited()) retranslate_self();
}

void FuncGate::open()
{
    m_confirmed = false;
    m_mode = MODE_CLOSED;
    setWindowModality(Qt::WindowModal);
    BaseDialog::open();
    m_ui.edPwd->setFocus();
}

void FuncGate::setup_ui()
{
    m_ui.setupUi(this);
    m_ui.edPwd->setMaxLength(MAX_PWD_LEN);
    m_ui.edPwd->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[\\x20-\\x7e]{0,%1}").arg(MAX_PWD_LEN)), m_ui.edPwd));
}

void FuncGate::init_self()
{
    connect(m_ui.edPwd, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_ui.btnConfirm->setEnabled(!text.isEmpty()); });
    connect(m_ui.edPwd, &QLineEdit::returnPressed, this, [this] {
        if (m_ui.btnConfirm->isEnabled()) on_confirm();
    });
    connect(m_ui.btnConfirm, &QPushButton::clicked, this, &FuncGate::on_confirm);
    connect(m_ui.btnCancel, &QPushButton::clicked, this, [this] {
        m_mode = MODE_CANCEL;
        reject();
    });
}

void FuncGate::expose_self()
{
    m_ui.edPwd->clear();
    m_ui.btnConfirm->setEnabled(false);
    m_ui.edPwd->setFocus();
}

void FuncGate::retranslate_self()
{
    const QString title = m_title_ent.isEmpty() ? QString() : fent(m_title_ent);
    setWindowTitle(title);
    m_ui.lbTitle->setText(title);
    m_ui.lbPwd->setText(fent(QStringLiteral("PASSWORD")));
    m_ui.btnConfirm->setText(fent(QStringLiteral("CONFIRM")));
    m_ui.btnCancel->setText(fent(QStringLiteral("CANCEL")));
}

void FuncGate::on_confirm()
{
    const QString text = m_ui.edPwd->text();
    if (!m_pwd.isEmpty() && text != m_pwd) {
        m_ui.edPwd->clear();
        m_ui.edPwd->setFocus();
        return;
    }
    m_confirmed = true;
    emit confirmed(text);
    accept();
}

void FuncGate::done(int r)
{
    const bool was_visible = isVisible();
    BaseDialog::done(r);
    if (was_visible && !m_confirmed) {
        const int mode = m_mode;
        m_mode = MODE_CLOSED;
        emit canceled(mode);
    }
    m_confirmed = false;
}
