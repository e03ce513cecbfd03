/*
 * Asks for a new password twice and hands it to whoever listens on `changed`. init_self wires both
 * fields to on_input_changed and expose_self clears them on each opening. on_save emits the
 * password and then accepts, unless a receiver called keep_open during the emit.
 */
#include "views/system/pwdbox.h"

#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/xdefs.h"
#include "store/recdefs.h"

PwdBox::PwdBox(AppWin *appwin) : BaseDialog(appwin)
{
    setObjectName(S("PwdBox"));
}

void PwdBox::setup_ui()
{
    setupUi(this);
}

void PwdBox::retranslate_self()
{
    setWindowTitle(fent(S("CHANGE_PWD")));
    lbNew->setText(fent(S("NEW_PWD")));
    lbCnfrm->setText(fent(S("CONFIRM_PWD")));
    btnSave->setText(fent(S("CHANGE")));
    btnCancel->setText(fent(S("CANCEL")));
}

void PwdBox::init_self()
{
    btnSave->setEnabled(false);
    connect(btnSave, &QPushButton::clicked, this, &PwdBox::on_save);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QLineEdit *le : {static_cast<QLineEdit *>(leNew), static_cast<QLineEdit *>(leCnfrm)}) {
        le->setMaxLength(int(RNG_USER_PWD.end().toLongLong()));
        // The digit validator and the maximum length only restrict what can be typed. The minimum
        // length is checked by on_input_changed alone.
        le->setValidator(digits_validator());
        le->setEchoMode(QLineEdit::Password);
        connect(le, &QLineEdit::textChanged, this, &PwdBox::on_input_changed);
    }
}

void PwdBox::expose_self()
{
    leCnfrm->clear();
    leNew->clear();
    leNew->setFocus();
    btnSave->setEnabled(false);
}

void PwdBox::on_input_changed()
{
    const QString a = leNew->text();
    const qsizetype n = a.size();
    btnSave->setEnabled(!a.isEmpty() && a == leCnfrm->text() &&
                        n >= RNG_USER_PWD.start().toLongLong() &&
                        n <= RNG_USER_PWD.end().toLongLong());
}

void PwdBox::on_save()
{
    if (!btnSave->isEnabled()) return;
    // Cleared before the emit, so only a keep_open from this save, made by a directly connected
    // receiver, keeps the dialog open.
    m_kept = false;
    emit changed(leCnfrm->text());
    if (!m_kept) accept();
}
