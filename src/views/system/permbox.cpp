/*
 * Edits one login account, either the administrator or a numbered user slot chosen by m_acc_no.
 * expose_self loads the store's operator record into the form; the validator and the form watcher
 * then enable Save only while the fields are valid and something has changed; on_save turns the
 * form back into a record keyed by column names and emits it. For the administrator, the account,
 * privilege and permission widgets are disabled.
 */
#include "views/system/permbox.h"

#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/wxutils.h"
#include "store/permit.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "views/frame/formwatcher.h"
#include "views/frame/inputvalidator.h"
#include "views/frame/validators.h"

#include <QCheckBox>

namespace {

// A text column of the operator row; NULL and non-text read as empty.
QString permbox_text(const Record &rec, const QString &col)
{
    const QVariant v = rec.value(col);
    // Only a string-typed value counts, so a number stored in the column reads as empty, not as
    // its digits.
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QVariant permbox_or_none(const QString &text)
{
    // An empty field is stored as NULL, which permbox_text reads back as empty.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

} // namespace

PermBox::PermBox(AppWin *appwin) : BaseDialog(appwin)
{
    setObjectName(S("PermBox"));
}

void PermBox::setup_ui()
{
    setupUi(this);
    // Checkbox i is found by the name cbPerm followed by i, so m_perms follows the numbers in the
    // names, which expose_self and form_rec pair with permission positions.
    for (int i = 0; i < Perm::COUNT; ++i)
        m_perms.append(findChild<QCheckBox *>(S("cbPerm%1").arg(i)));
    // Empty entries only reserve one row per privilege; retranslate_self fills in their texts.
    for (int i = 0; i < int(OP_PRIVS.items.size()); ++i)
        cbxPriv->addItem(QString());
}

void PermBox::retranslate_self()
{
    setWindowTitle(fent(S("PERM_CONF")));
    lbAccRole->setText(fent(ACCS.value(m_acc_no)));
    lbAcc->setText(fent(S("ACC")));
    lbPwd->setText(fent(S("PWD")));
    lbPriv->setText(fent(S("OP_PRIV")));
    fent_wx_items([](const QString &k) { return fent(k); }, cbxPriv, OP_PRIVS.labels());
    for (int i = 0; i < m_perms.size(); ++i)
        m_perms.at(i)->setText(fent(PERMS.value(i)));
    btnSave->setText(fent(S("CONFIG")));
    btnCancel->setText(fent(S("CANCEL")));
}

void PermBox::init_self()
{
    // The validator and the watcher both call update_save_button, so Save follows both validity
    // and alteration.
    m_validator = new InputValidator([this] { update_save_button(); }, nullptr, this);
    m_watcher = new FormWatcher(
        wxMain, m_validator, [this](const FieldMask &) { update_save_button(); },
        std_watching_classes());
    // Parented to the dialog, so it is deleted with it.
    m_watcher->setParent(this);
    connect(btnSave, &QPushButton::clicked, this, &PermBox::on_save);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The field's maximum length is the end of the account range.
    leAcc->setMaxLength(int(RNG_USER_ACC.end().toLongLong()));
    FieldOpts acc;
    acc.validator = acc_validator();
    acc.ent_val_err = S("INCOMPLETE_ACC");
    m_validator->setup_field(leAcc, lbAcc, FieldType::Text, acc);

    lePwd->setMaxLength(int(RNG_USER_PWD.end().toLongLong()));
    lePwd->setEchoMode(QLineEdit::Password);
    FieldOpts pwd;
    pwd.validator = pwd_validator();
    pwd.ent_val_err = S("INCOMPLETE_PWD");
    m_validator->setup_field(lePwd, lbPwd, FieldType::Text, pwd);
}

void PermBox::expose_self()
{
    const Record rec = store().operator_;
    const bool admin = m_acc_no == LoginAcc::NO_ADMIN;
    // The administrator must keep a password; a user slot may have none.
    m_validator->wx_inp(lePwd).ignore_empty = !admin;

    QString name;
    QString pwd;
    qint64 priv = enum_value(OpPriv::OP_PRIV_ADMIN);
    if (admin) {
        name = permbox_text(rec, S("admin_account"));
        if (name.isEmpty()) name = DEF_ADMIN_ACC;
        pwd = permbox_text(rec, S("adminpwd"));
    } else {
        name = permbox_text(rec, user_acc_col(m_acc_no));
        // User slot 3 with no stored name shows user3.
        if (name.isEmpty()) name = S("user%1").arg(m_acc_no);
        pwd = permbox_text(rec, user_pwd_col(m_acc_no));
        priv = rec.value(user_priv_col(m_acc_no)).toLongLong();
    }
    leAcc->setText(name);
    leAcc->setEnabled(!admin);
    lePwd->setText(pwd);
    // Privileges count from 1 and combo rows from 0, so privilege 2 selects row 1; a value out of
    // range falls back to row 0.
    const int idx = int(priv) - 1;
    cbxPriv->setCurrentIndex(idx >= 0 && idx < cbxPriv->count() ? idx : 0);
    // The administrator's permissions are not read from the record.
    const Perm perm = admin ? Perm(true) : Perm(rec.value(user_perm_col(m_acc_no)));
    for (int i = 0; i < m_perms.size(); ++i)
        m_perms.at(i)->setChecked(perm.at(i));
    cbxPriv->setEnabled(!admin);
    wxPerm->setEnabled(!admin);

    lbAccRole->setText(fent(ACCS.value(m_acc_no)));
    // Marks of an earlier opening do not carry over.
    m_validator->clear_invalidity();
    // Revalidated after the texts are set, so the marks match the loaded values.
    m_validator->revalidate_wxs({leAcc, lePwd});
    // Reset after loading, so the loaded values become the baseline and only later edits count as
    // alterations.
    m_watcher->resetup();
    btnSave->setEnabled(false);
    btnCancel->setFocus();
}

void PermBox::hideEvent(QHideEvent *event)
{
    BaseDialog::hideEvent(event);
    // A hide can come before init_self has made the validator and watcher.
    if (!inited()) return;
    m_watcher->reset();
    m_validator->hide_tips();
}

void PermBox::update_save_button()
{
    // The visibility check keeps changes made while the dialog is hidden, such as loading in
    // expose_self, from enabling Save.
    btnSave->setEnabled(isVisible() && m_validator->is_valid() && m_watcher->alteration().any());
}

Record PermBox::form_rec() const
{
    // Row 0 is privilege 1, the reverse of expose_self.
    const int priv = cbxPriv->currentIndex() + 1;
    Record rec;
    if (m_acc_no == LoginAcc::NO_ADMIN) {
        // The administrator account is stored as typed, even when empty, unlike the user columns
        // below.
        rec.insert(S("admin_account"), leAcc->text());
        rec.insert(S("adminpwd"), permbox_or_none(lePwd->text()));
        rec.insert(S("privilege"), qint64(priv));
        return rec;
    }
    Perm perm;
    // Box i is stored under PERM_KEYS at i; the administrator record above carries no permission
    // column.
    for (int i = 0; i < m_perms.size(); ++i)
        perm.set(PERM_KEYS.at(i), m_perms.at(i)->isChecked());
    rec.insert(user_acc_col(m_acc_no), permbox_or_none(leAcc->text()));
    rec.insert(user_pwd_col(m_acc_no), permbox_or_none(lePwd->text()));
    rec.insert(user_priv_col(m_acc_no), qint64(priv));
    rec.insert(user_perm_col(m_acc_no), perm.str());
    return rec;
}

void PermBox::on_save()
{
    if (!btnSave->isEnabled()) return;
    m_validator->hide_tips();
    // Cleared before the emit, so only a keep requested during this save holds the dialog open;
    // with a direct connection the handlers run before the check below.
    m_kept = false;
    emit changed(leAcc->text(), cbxPriv->currentIndex() + 1, form_rec());
    // A change the page could not store keeps the dialog open as typed.
    if (!m_kept) accept();
}
