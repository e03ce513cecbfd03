/*
 * Builds the permission page and routes every edit of the operator row through the main window's
 * facade. update_data reloads the account combo and the seven access-password fields on each show;
 * a FormWatcher baseline and the shared InputValidator then decide when Update is enabled, and
 * on_hidden drops that baseline and marks the data not ready. The account button opens PermBox for
 * an administrator-level login and PwdBox for any other. Their `changed` signals land in
 * on_userperm_changed and on_userpwd_changed, which call keep_open on the dialog when the facade
 * refuses. The function-switch button opens the password gate, and its confirmed code runs in
 * on_func_switched.
 */
#include "views/system/permconf.h"

#include "core/lang.h"
#include "core/textlit.h"
#include "store/permit.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "views/frame/appwin.h"
#include "views/frame/formwatcher.h"
#include "views/frame/validators.h"
#include "views/live/funcgate.h"
#include "views/system/funccodes.h"
#include "views/system/permbox.h"
#include "views/system/pwdbox.h"

#include <QSignalBlocker>

namespace {

// The name a slot shows: the stored one, else "admin" or "user<n>".
QString permconf_slot_name(const Record &op, int no)
{
    // Slot 0 reads the administrator's account column and any other slot reads its user column; a
    // missing or non-string value falls through to the default name below.
    const QVariant v = op.value(no == LoginAcc::NO_ADMIN ? S("admin_account") : user_acc_col(no));
    const QString name = v.typeId() == QMetaType::QString ? v.toString() : QString();
    if (!name.isEmpty()) return name;
    return no == LoginAcc::NO_ADMIN ? DEF_ADMIN_ACC : S("user%1").arg(no);
}

QVariant permconf_or_none(const QString &text)
{
    // An empty text goes to the facade as a null QVariant, so a cleared field is sent as no value
    // instead of an empty string.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

} // namespace

PermConf::PermConf(AppWin *appwin, QWidget *parent)
    : BasePage(appwin, parent), m_funcgate(new FuncGate(appwin)), m_pwdbox(new PwdBox(appwin)),
      m_permbox(new PermBox(appwin))
{
    setObjectName(S("PermConf"));
    // The form's dark background covers the whole page.
    setAttribute(Qt::WA_StyledBackground);
}

PermConf::~PermConf()
{
    // The dialogs' parent is the main window; they go with this page.
    delete m_funcgate.data();
    // data() is null once a dialog is already gone, and deleting null does nothing, so a dialog
    // destroyed elsewhere is not deleted twice here.
    delete m_pwdbox.data();
    delete m_permbox.data();
}

const QStringList &PermConf::acs_cols()
{
    // Operator columns in the same order as acs_fields. The last one, data retention, is never
    // taken from its field on Update.
    static const QStringList cols = {S("enable_pwd"),
                                     S("disable_pwd"),
                                     S("confirm_pwd"),
                                     S("clear_pwd"),
                                     S("seq_clear_pwd"),
                                     S("skip_pwd"),
                                     S("data_retention_cycle_pwd")};
    return cols;
}

QList<QLineEdit *> PermConf::acs_fields() const
{
    return {leEna, leDisa, leCnfrm, leClr, leSeqClr, leSkip, leDataReten};
}

void PermConf::setup_ui()
{
    // The logged-in slot labels the account controls from the first texts.
    m_acc_super = false;
    m_acc_no = store().acc.no;
    setupUi(this);
}

void PermConf::retranslate_self()
{
    // The data-retention label and field are disabled again on every translation, so that password
    // is shown but never edited.
    lbDataReten->setEnabled(false);
    leDataReten->setEnabled(false);
    gbFunc->setTitle(fent(S("FUNC_SWITCH")));
    gbAcc->setTitle(fent(S("ACC")));
    gbAcs->setTitle(fent(S("BUTTON_ACCESS")));
    btnFuncSwitch->setText(fent(S("SWITCH")));
    lbEna->setText(fent(S("FUNC_ENABLE")));
    lbDisa->setText(fent(S("FUNC_DISABLE")));
    lbCnfrm->setText(fent(S("CONFIRM")));
    lbClr->setText(fent(S("CLRTR")));
    lbSeqClr->setText(fent(S("CLRSEQ")));
    lbSkip->setText(fent(S("SKIP")));
    lbDataReten->setText(fent(S("DATA_RETEN")));
    btnAcsPwdShow->setText(fent(S("SHOW_PWD")));
    btnAcsPwdSave->setText(fent(S("UPDATE")));
    relabel_acc();
}

void PermConf::relabel_acc()
{
    // -1, the value before the first load, leaves the label empty; otherwise the slot index picks
    // the text key from ACCS.
    lbAcc->setText(m_acc_no >= 0 ? fent(ACCS.value(m_acc_no)) : QString());
    btnAccSet->setText(fent(m_acc_super ? S("CONFIG") : S("CHANGE_PWD")));
}

void PermConf::init_self()
{
    // One validator and one watcher cover the access-password widget, and any change in validity
    // or edits re-evaluates Update.
    m_validator = new InputValidator([this] { update_save_button(); }, nullptr, this);
    add_validator(m_validator);
    m_watcher = new FormWatcher(wxAcsPwds, m_validator,
                                [this](const FieldMask &) { update_save_button(); });
    m_watcher->setParent(this);

    connect(m_funcgate, &FuncGate::confirmed, this, &PermConf::on_func_switched);
    connect(m_pwdbox, &PwdBox::changed, this, &PermConf::on_userpwd_changed);
    connect(m_permbox, &PermBox::changed, this, &PermConf::on_userperm_changed);
    connect(btnFuncSwitch, &QPushButton::clicked, this, [this] {
        m_funcgate->set_title_ent(S("FUNC_SWITCH"));
        m_funcgate->set_pwd({});
        m_funcgate->open();
    });
    connect(cbxAcc, &QComboBox::currentIndexChanged, this, &PermConf::on_acc_changed);
    connect(btnAccSet, &QPushButton::clicked, this, &PermConf::on_acc_config);

    const QList<QLineEdit *> les = acs_fields();
    for (QLineEdit *le : les) {
        // Typing is capped at the end of RNG_FUNC_PWD. The validator set up below then decides
        // validity and marks the label found by name.
        le->setMaxLength(int(RNG_FUNC_PWD.end().toLongLong()));
        le->setEchoMode(QLineEdit::Password);
        // Each field's label is found by name: "leEna" drops its first two letters and gains "lb",
        // which gives "lbEna".
        auto *lb = findChild<QLabel *>(S("lb") + le->objectName().mid(2));
        FieldOpts o;
        o.validator = pwd_validator();
        o.ignore_empty = true;
        o.ent_val_err = S("INCOMPLETE_PWD");
        m_validator->setup_field(le, lb, FieldType::Text, o);
    }
    connect(btnAcsPwdShow, &QPushButton::pressed, this,
            [this] { on_change_acs_pwd_mode(QLineEdit::Normal); });
    connect(btnAcsPwdShow, &QPushButton::released, this,
            [this] { on_change_acs_pwd_mode(QLineEdit::Password); });
    connect(btnAcsPwdSave, &QPushButton::clicked, this, &PermConf::on_save_acs_pwds);
    appwin()->add_debug_vars({{S("permconf"), QVariant::fromValue<QObject *>(this)}});
}

void PermConf::reset_acc_cbx()
{
    // Blocked so that clearing, refilling and reselecting items does not run on_acc_changed.
    const QSignalBlocker block(cbxAcc);
    const Store &s = store();
    cbxAcc->clear();
    // Slots 0 to MAX_LOGIN_USERS get one item each, so an item's index equals its slot number.
    for (int no = 0; no <= MAX_LOGIN_USERS; ++no)
        cbxAcc->addItem(permconf_slot_name(s.operator_, no));
    m_acc_no = s.acc.no;
    m_acc_super = s.acc.priv == enum_value(OpPriv::OP_PRIV_ADMIN);
    cbxAcc->setCurrentIndex(m_acc_no);
    // Only an administrator-level login may pick another slot; any other login stays on its own
    // slot.
    cbxAcc->setEnabled(m_acc_super);
    relabel_acc();
}

void PermConf::update_data()
{
    set_data_ready(false);
    reset_acc_cbx();
    const Record &op = store().operator_;
    const QStringList &cols = acs_cols();
    const QList<QLineEdit *> les = acs_fields();
    for (int i = 0; i < les.size(); ++i) {
        const QVariant v = op.value(cols.at(i));
        // A non-string value, null included, shows an empty field.
        les.at(i)->setText(v.typeId() == QMetaType::QString ? v.toString() : QString());
    }
    // Kept as the raw QVariant, whatever its type, for on_save_acs_pwds.
    m_reten_loaded = op.value(cols.last());
    // A stored value that breaks the rule shows marked.
    m_validator->revalidate_wxs({les.begin(), les.end()});
    // The baseline is taken after the texts are set, so loading does not count as an edit.
    // data_ready stays false until then, so Update cannot enable partway through the load.
    m_watcher->setup();
    set_data_ready(true);
    update_save_button();
}

void PermConf::on_hidden()
{
    // Dropping the baseline and restoring masking means the next show starts from a fresh load
    // with the passwords hidden, even if Show was still held while the page was hiding.
    m_watcher->reset();
    on_change_acs_pwd_mode(QLineEdit::Password);
    set_data_ready(false);
}

void PermConf::update_save_button()
{
    btnAcsPwdSave->setEnabled(data_ready() && m_validator->is_valid() &&
                              m_watcher->alteration().any());
}

void PermConf::on_acc_changed(int index)
{
    // A combo with no current item reports -1, and the last chosen slot is kept.
    if (index < 0) return;
    m_acc_no = index;
    relabel_acc();
}

void PermConf::on_acc_config()
{
    if (m_acc_no < 0) return;
    // Administrator logins edit whichever slot is chosen. Other logins get the password dialog,
    // which applies to m_acc_no, their own slot, because the combo is disabled for them.
    if (m_acc_super) {
        m_permbox->set_acc_role(m_acc_no);
        m_permbox->open();
    } else {
        m_pwdbox->open();
    }
}

void PermConf::on_change_acs_pwd_mode(QLineEdit::EchoMode mode)
{
    for (QLineEdit *le : acs_fields())
        le->setEchoMode(mode);
}

void PermConf::on_save_acs_pwds()
{
    // Also guards direct calls: nothing is sent while the page is loading or while the button's
    // rules are not met.
    if (!data_ready() || !btnAcsPwdSave->isEnabled()) return;
    m_validator->hide_tips();
    Record rec;
    const QStringList &cols = acs_cols();
    const QList<QLineEdit *> les = acs_fields();
    // i + 1 < size stops one short. With seven fields, i runs from 0 to 5, so only the first six
    // passwords come from the form.
    for (int i = 0; i + 1 < les.size(); ++i)
        rec.insert(cols.at(i), permconf_or_none(les.at(i)->text()));
    // The disabled field goes back as it was loaded.
    rec.insert(cols.last(), m_reten_loaded);
    // A change that could not be stored was shown by the facade; the fields
    // keep what was typed and Update stays enabled.
    if (!appwin()->update_acs_pwds(rec)) return;
    // The page may be destroyed before the info box is answered; the guarded pointer then turns
    // the callback into a no-op.
    QPointer<PermConf> self(this);
    appwin()->open_infobox(fent(S("UPDATE_DONE")), {}, 0, [self](const MsgBoxResult &r) {
        if (self) self->on_save_acs_pwd_done(r);
    });
}

void PermConf::on_save_acs_pwd_done(const MsgBoxResult &)
{
    // Skipped if the page was hidden while the box was open, since the next show reloads
    // everything.
    if (!data_ready()) return;
    // The saved texts become the new baseline, so Update disables until the next edit.
    m_watcher->resetup();
    update_save_button();
}

void PermConf::on_userperm_changed(const QString &name, int priv, const Record &rec)
{
    // The slot is the one chosen in the combo when the dialog was opened, read here from m_acc_no.
    const int no = m_acc_no;
    if (no < 0) return;
    if (!appwin()->update_user_perm(no, rec)) {
        // keep_open tells the dialog that the store failed, so it stays open with the values that
        // were typed.
        m_permbox->keep_open();
        return;
    }
    QString shown = name;
    // An empty name shows the same default as permconf_slot_name gives.
    if (shown.isEmpty()) shown = no == LoginAcc::NO_ADMIN ? DEF_ADMIN_ACC : S("user%1").arg(no);
    cbxAcc->setItemText(no, shown);
    // Demoting one's own account takes its rights away at once.
    if (no == store().acc.no && priv != enum_value(OpPriv::OP_PRIV_ADMIN)) {
        m_acc_super = false;
        const QSignalBlocker block(cbxAcc);
        // The combo is reselected under a signal block, so it shows the user's own slot without
        // running on_acc_changed, and is then locked.
        cbxAcc->setCurrentIndex(no);
        cbxAcc->setEnabled(false);
        relabel_acc();
    }
    appwin()->open_infobox(fent(S("CHANGE_PERM_DONE")));
}

void PermConf::on_userpwd_changed(const QString &pwd)
{
    const int no = m_acc_no;
    if (no < 0) return;
    const bool admin = no == LoginAcc::NO_ADMIN;
    Record rec;
    // The account name sent is the combo's current text, which may be the default name the slot
    // displays.
    rec.insert(admin ? S("admin_account") : user_acc_col(no),
               permconf_or_none(cbxAcc->currentText()));
    rec.insert(admin ? S("adminpwd") : user_pwd_col(no), permconf_or_none(pwd));
    if (!appwin()->update_user_pwd(no, rec)) {
        m_pwdbox->keep_open();
        return;
    }
    appwin()->open_infobox(fent(S("CHANGE_PWD_DONE")));
}

void PermConf::on_func_switched(const QString &entry)
{
    // An entry that matches no function code is ignored and no message is shown.
    const std::optional<FuncCode> code = match_func_code(entry);
    if (!code) return;
    Store &s = store();
    QString done;
    switch (*code) {
    case FuncCode::CurveLieMode:
        s.set_curve_lie_mode_disp();
        done = fent(S("CURVE_LIE_MODE_SHOW"));
        break;
    case FuncCode::Autorun:
        s.enable_autorun();
        done = S("AUTORUN ON");
        break;
    case FuncCode::PeekCon:
        appwin()->open_peekcon();
        // The console opens on its own, so no confirmation box follows.
        return;
    case FuncCode::DebugOn:
        s.set_debug_mode(true);
        done = S("DEBUG ON");
        break;
    case FuncCode::DebugOff:
        s.set_debug_mode(false);
        done = S("DEBUG OFF");
        break;
    }
    appwin()->open_infobox(S("<h4> ") + done + S(" </h4>"));
}
