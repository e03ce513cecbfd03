/*
 * Loads the device row into the system-settings form and writes the form back as one whole record.
 * update_data copies the row under the store mutex, fills the widgets through setup_fields, then
 * revalidates the five text fields and takes the FormWatcher baseline; update_save_button reads
 * that baseline and the InputValidator. on_save_clicked compares the port with the stored one and,
 * if it differs, waits for the question's answer before save_rec hands form_rec to the facade. A
 * successful save re-baselines the watcher, so Save disables until the next edit.
 */
#include "views/system/syssettings.h"

#include "core/debug.h"
#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/wxutils.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "tooldata/units.h"
#include "views/frame/appwin.h"
#include "views/frame/formwatcher.h"

#include <QPointer>
#include <QRegularExpressionValidator>

#include <array>

namespace {

// Items of the sample-rate list; the stored value is the item's index + 1.
constexpr std::array<const char *, 4> SYSSET_SR_ENTS = {"DATA_SR_1MS", "DATA_SR_2MS", "DATA_SR_5MS",
                                                        "DATA_SR_10MS"};

// The device name: ASCII letters and digits, "_", "." and "-" (the name
// travels to tools and into file names, so no other script).
const QValidator *sysset_name_validator()
{
    // Built once and never freed, and shared by every call. The anchors make the pattern cover the
    // whole text, so a single character outside the set makes the name invalid.
    static const QValidator *const v =
        new QRegularExpressionValidator(QRegularExpression(S("^[A-Za-z0-9_.\\-]+$")));
    return v;
}

qint64 sysset_int(const Record &r, const char *col)
{
    // A missing or non-numeric column reads as 0.
    return r.value(S(col)).toLongLong();
}

// A stored list index outside the list: logged, and the default shown.
int sysset_index(const Record &r, const char *col, int count, int def)
{
    const qint64 v = sysset_int(r, col);
    // With count 4, stored values 0 to 3 are shown as they are; a value of 4 or -1 is logged and
    // def is shown instead.
    if (v >= 0 && v < count) return int(v);
    peekwarn("system settings:", col, "out of range:", v);
    return def;
}

// Turns any range of C-string keys into a QStringList for fent_wx_items.
QStringList sysset_ents(const auto &keys)
{
    QStringList out;
    for (const char *k : keys)
        out.append(QString::fromLatin1(k));
    return out;
}

} // namespace

SysSettings::SysSettings(AppWin *appwin, QWidget *parent) : BasePage(appwin, parent)
{
    setObjectName(S("SysSettings"));
    // The form's dark background covers the whole page.
    setAttribute(Qt::WA_StyledBackground);
}

void SysSettings::setup_ui()
{
    setupUi(this);
    // The vorp and home-style rows are hidden, but setup_fields still sets their buttons and
    // form_rec still writes them, so their stored values survive a save.
    for (QWidget *w : QList<QWidget *>{lbVorp, wxVorp, lbHomeStyle, wxHomeStyle})
        w->hide();
    lbDiskWarnUnit->setText(S("%"));
    // One empty item is created for each language, unit and rate, so that retranslate_self can set
    // each item's text by index.
    for (int i = 0; i < TOTAL_LANGS; ++i)
        cbxLang->addItem(QString());
    for (int i = 0; i < MAX_TOR_UNITS; ++i)
        cbxTorUnit->addItem(QString());
    for (std::size_t i = 0; i < SYSSET_SR_ENTS.size(); ++i)
        cbxSr->addItem(QString());
}

void SysSettings::retranslate_self()
{
    lbId->setText(fent(S("ID")));
    lbCurvDays->setText(fent(S("CURVE_KEEP_DAYS")));
    lbName->setText(fent(S("NAME")));
    lbLang->setText(fent(S("LANG")));
    lbDiskWarn->setText(fent(S("DISK_WARN")));
    lbPort->setText(fent(S("PORT")));
    lbTorUnit->setText(fent(S("SYS_TOR_UNIT")));
    lbSr->setText(fent(S("SYS_SR")));
    lbOkJobColor->setText(fent(S("OK_JOB_COLOR")));
    lbOkSeqColor->setText(fent(S("OK_SEQ_COLOR")));
    lbHomeStyle->setText(fent(S("HOME_STYLE")));
    for (QRadioButton *rb : {rbOkJobY, rbOkSeqY})
        rb->setText(fent(S("YELLOW")));
    for (QRadioButton *rb : {rbOkJobG, rbOkSeqG})
        rb->setText(fent(S("GREEN")));
    rbVorpOff->setText(fent(S("SW_OFF")));
    rbVorpOn->setText(fent(S("SW_ON")));
    rbHomeSingle->setText(fent(S("SINGLE_VIEW")));
    rbHomeMulti->setText(fent(S("MULTI_VIEW")));
    // Each language is named in its own script, whatever the current one.
    for (int i = 0; i < TOTAL_LANGS; ++i)
        cbxLang->setItemText(i, QString::fromUtf8(LANGS[std::size_t(i)].name));
    fent_wx_items([](const QString &k) { return fent(k); }, cbxTorUnit, sysset_ents(TOR_UNITS));
    fent_wx_items([](const QString &k) { return fent(k); }, cbxSr, sysset_ents(SYSSET_SR_ENTS));
    btnSave->setText(fent(S("SAVE")));
}

void SysSettings::init_self()
{
    m_validator = new InputValidator([this] { update_save_button(); }, nullptr, this);
    add_validator(m_validator);
    m_watcher = new FormWatcher(wxMainForm, m_validator,
                                [this](const FieldMask &) { update_save_button(); });
    m_watcher->setParent(this);

    // Maximum lengths only limit typing; whether a value is in range is decided by each field's
    // range in the validator.
    leId->setMaxLength(5);
    leCurvDays->setMaxLength(1);
    leName->setMaxLength(int(RNG_DEV_NAME.end().toLongLong()));
    leDiskWarn->setMaxLength(5);
    lePort->setMaxLength(5);

    m_validator->setup_field(leId, lbId, RNG_DEV_ID);
    m_validator->setup_field(leCurvDays, lbCurvDays, RNG_CURV_KEEP_DAYS);
    FieldOpts name;
    name.validator = sysset_name_validator();
    name.ent_val_err = S("FIELD_USE_ALPHANUM_TAIL");
    m_validator->setup_field(leName, lbName, FieldType::Text, name);
    m_validator->setup_field(leDiskWarn, lbDiskWarn, RNG_STO_WARN_PCT);
    m_validator->setup_field(lePort, lbPort, RNG_IP_PORT);

    connect(btnSave, &QPushButton::clicked, this, &SysSettings::on_save_clicked);
    appwin()->add_debug_vars({{S("sysset"), QVariant::fromValue<QObject *>(this)}});
}

void SysSettings::setup_fields(const Record &dev)
{
    leId->setText(QString::number(sysset_int(dev, "device_id")));
    leCurvDays->setText(QString::number(sysset_int(dev, "curve_record")));
    leName->setText(dev.value(S("device_name")).toString());
    // A stored index outside the list falls back to LANG_EN, and likewise to TOR_UNIT_NM for the
    // unit, with a warning.
    cbxLang->setCurrentIndex(sysset_index(dev, "language", TOTAL_LANGS, LANG_EN));
    leDiskWarn->setText(QString::number(sysset_int(dev, "diskfull_warning")));
    lePort->setText(QString::number(sysset_int(dev, "server_port")));
    cbxTorUnit->setCurrentIndex(sysset_index(dev, "unit", MAX_TOR_UNITS, TOR_UNIT_NM));
    // A stored 0 (0.5 ms) shows the first item, 1 ms.
    const qint64 sr = sysset_int(dev, "datalog_frequency");
    const int nsr = int(SYSSET_SR_ENTS.size());
    // Stored values 1 to 4 map to items 0 to 3, so a stored 3 selects item 2. Zero and
    // out-of-range values select item 0, and only the out-of-range ones are logged.
    cbxSr->setCurrentIndex(sr > 0 && sr <= nsr ? int(sr - 1) : 0);
    if (sr < 0 || sr > nsr) peekwarn("system settings: datalog_frequency out of range:", sr);
    // Any colour value other than yellow shows green.
    const bool okjob_y = sysset_int(dev, "color_okJob") == enum_value(OkColor::OK_COLOR_YELLOW);
    (okjob_y ? rbOkJobY : rbOkJobG)->setChecked(true);
    const bool okseq_y = sysset_int(dev, "color_okSeq") == enum_value(OkColor::OK_COLOR_YELLOW);
    (okseq_y ? rbOkSeqY : rbOkSeqG)->setChecked(true);
    // Any value other than SW_ON checks Off, and any value other than HOME_STYLE_SINGLE below
    // checks the multi view.
    const bool vorp_on = sysset_int(dev, "vorp_server") == enum_value(Sw::SW_ON);
    (vorp_on ? rbVorpOn : rbVorpOff)->setChecked(true);
    const bool single =
        sysset_int(dev, "home_page_style") == enum_value(HomeStyle::HOME_STYLE_SINGLE);
    (single ? rbHomeSingle : rbHomeMulti)->setChecked(true);
}

void SysSettings::update_data()
{
    set_data_ready(false);
    Record dev;
    {
        // The Modbus and resync threads read the row too.
        const auto lock = store().mutex.scope();
        // Only the copy is made under the lock; the widgets are filled from the copy after the
        // lock is released.
        dev = store().device;
    }
    setup_fields(dev);
    // Only the five line edits are revalidated, because the combos and radio buttons always hold a
    // valid choice.
    m_validator->revalidate_wxs({leId, leCurvDays, leName, leDiskWarn, lePort});
    // The baseline is taken after the fields are filled, so the load itself counts as no change.
    m_watcher->setup();
    set_data_ready(true);
    update_save_button();
}

void SysSettings::on_hidden()
{
    m_watcher->reset();
    // With the data marked not ready, Save is disabled, and the answer to a pending port question
    // does nothing.
    set_data_ready(false);
}

void SysSettings::update_save_button()
{
    if (!data_ready()) {
        btnSave->setEnabled(false);
        return;
    }
    btnSave->setEnabled(m_validator->is_valid() && m_watcher->alteration().any());
}

Record SysSettings::form_rec() const
{
    const auto num = [](const QLineEdit *le) { return le->text().toLongLong(); };
    Record rec;
    rec.insert(S("device_id"), num(leId));
    rec.insert(S("curve_record"), num(leCurvDays));
    rec.insert(S("device_name"), leName->text());
    // Lists are written as their index, except the sample rate, which is written as index + 1 to
    // match the stored numbering.
    rec.insert(S("language"), qint64(cbxLang->currentIndex()));
    rec.insert(S("diskfull_warning"), num(leDiskWarn));
    rec.insert(S("server_port"), num(lePort));
    rec.insert(S("unit"), qint64(cbxTorUnit->currentIndex()));
    rec.insert(S("datalog_frequency"), qint64(cbxSr->currentIndex() + 1));
    rec.insert(S("color_okJob"), enum_value(rbOkJobY->isChecked() ? OkColor::OK_COLOR_YELLOW
                                                                  : OkColor::OK_COLOR_GREEN));
    rec.insert(S("color_okSeq"), enum_value(rbOkSeqY->isChecked() ? OkColor::OK_COLOR_YELLOW
                                                                  : OkColor::OK_COLOR_GREEN));
    rec.insert(S("vorp_server"), enum_value(rbVorpOn->isChecked() ? Sw::SW_ON : Sw::SW_OFF));
    rec.insert(S("home_page_style"),
               enum_value(rbHomeSingle->isChecked() ? HomeStyle::HOME_STYLE_SINGLE
                                                    : HomeStyle::HOME_STYLE_MULTI));
    return rec;
}

void SysSettings::on_save_clicked()
{
    if (!data_ready() || !btnSave->isEnabled()) return;
    m_validator->hide_tips();
    // The stored port is read under the lock at click time rather than remembered from the load.
    qint64 stored_port = 0;
    {
        const auto lock = store().mutex.scope();
        stored_port = sysset_int(store().device, "server_port");
    }
    if (lePort->text().toLongLong() != stored_port) {
        QPointer<SysSettings> self(this);
        // The guarded pointer makes the answer a no-op if the page is gone. save_rec receives the
        // answer and acts only on Confirm.
        appwin()->open_quesbox(fent(S("MSG_CHANGE_PORT_WARNING")), {},
                               [self](const MsgBoxResult &r) {
                                   if (self) self->save_rec(r);
                               });
        return;
    }
    save_rec();
}

void SysSettings::save_rec(const std::optional<MsgBoxResult> &answer)
{
    if (answer && answer->code != MBB_CONFIRM.code) return;
    // Checked again because the question's answer can arrive after the page was hidden or the form
    // was changed.
    if (!data_ready() || !m_validator->is_valid()) return;
    // A change the facade could not make was shown there; the form keeps
    // what was typed and Save stays enabled.
    if (!appwin()->update_sys_settings(form_rec())) return;
    // The saved values become the baseline, so Save disables until the next edit.
    m_watcher->resetup();
    update_save_button();
    QString vname = fent(S("SYS_SETTINGS"));
    // Only the first letter stays upper-case: a text of "SYSTEM SETTINGS" becomes "System
    // settings".
    vname = vname.left(1).toUpper() + vname.mid(1).toLower();
    appwin()->open_infobox(fent(S("MSG_CHANGE_REC_DONE"), {{S("vname"), vname}}));
}
