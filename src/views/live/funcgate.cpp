#include "views/live/funcgate.h"

#include "core/lang.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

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
    m_edit->setFocus();
}

void FuncGate::setup_ui()
{
    setStyleSheet(QStringLiteral(
        "QWidget{font-family:'Microsoft JhengHei';font-size:14pt;color:#fff;background:#222;}"
        "QLineEdit{color:#000;background:#fff;border:1px solid #888;border-radius:5px;"
        "min-height:36px;}"
        "QPushButton{font-weight:bold;color:#000;background:#fff;border:2px solid #000;"
        "border-radius:18px;padding:0 8px;min-width:100px;min-height:36px;}"
        "QPushButton:pressed{border:4px solid #f4cc46;}"
        "QPushButton:disabled{color:#aaa;background:#ddd;border:2px solid #888;}"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 16, 20, 16);
    lay->setSpacing(12);
    m_lb_title = new QLabel(this);
    m_lb_title->setObjectName(QStringLiteral("lbTitle"));
    m_lb_title->setAlignment(Qt::AlignCenter);
    lay->addWidget(m_lb_title);

    auto *row = new QHBoxLayout;
    m_lb_pwd = new QLabel(this);
    m_lb_pwd->setObjectName(QStringLiteral("lbPwd"));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("edPwd"));
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setMaxLength(MAX_PWD_LEN);
    m_edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[\\x20-\\x7e]{0,%1}").arg(MAX_PWD_LEN)), m_edit));
    row->addWidget(m_lb_pwd);
    row->addWidget(m_edit, 1);
    lay->addLayout(row);

    auto *btns = new QHBoxLayout;
    m_btn_confirm = new QPushButton(this);
    m_btn_confirm->setObjectName(QStringLiteral("btnConfirm"));
    m_btn_cancel = new QPushButton(this);
    m_btn_cancel->setObjectName(QStringLiteral("btnCancel"));
    btns->addStretch(1);
    btns->addWidget(m_btn_confirm);
    btns->addWidget(m_btn_cancel);
    btns->addStretch(1);
    lay->addLayout(btns);
    setMinimumWidth(420);
}

void FuncGate::init_self()
{
    connect(m_edit, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_btn_confirm->setEnabled(!text.isEmpty()); });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] {
        if (m_btn_confirm->isEnabled()) on_confirm();
    });
    connect(m_btn_confirm, &QPushButton::clicked, this, &FuncGate::on_confirm);
    connect(m_btn_cancel, &QPushButton::clicked, this, [this] {
        m_mode = MODE_CANCEL;
        reject();
    });
    m_btn_confirm->setAutoDefault(false);
    m_btn_cancel->setAutoDefault(false);
}

void FuncGate::expose_self()
{
    m_edit->clear();
    m_btn_confirm->setEnabled(false);
    m_edit->setFocus();
}

void FuncGate::retranslate_self()
{
    const QString title = m_title_ent.isEmpty() ? QString() : fent(m_title_ent);
    setWindowTitle(title);
    m_lb_title->setText(title);
    m_lb_pwd->setText(fent(QStringLiteral("PASSWORD")));
    m_btn_confirm->setText(fent(QStringLiteral("CONFIRM")));
    m_btn_cancel->setText(fent(QStringLiteral("CANCEL")));
}

void FuncGate::on_confirm()
{
    const QString text = m_edit->text();
    if (!m_pwd.isEmpty() && text != m_pwd) {
        m_edit->clear();
        m_edit->setFocus();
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
