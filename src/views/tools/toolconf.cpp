/*
 * Edits the chosen connected tool's settings. reset_tool_rec loads a record from the tool's
 * registration, its connection's auth or the table's defaults into the widgets, and form_rec
 * builds a record back from them. The InputValidator and m_no_tool together enable saving; the
 * torque filter's range follows the tool's maximum torque in the chosen unit. Save and the two
 * resets set m_pending and m_pending_sn until the matching acknowledgement from that tool, or the
 * chosen tool's disconnection, ends them. m_rec_setting keeps the handlers from reacting while
 * reset_tool_rec fills the widgets.
 */
#include "views/tools/toolconf.h"

#include "core/debug.h"
#include "core/lang.h"
#include "core/numfmt.h"
#include "core/textlit.h"
#include "db/database.h"
#include "qtx/base/baseloading.h"
#include "qtx/msgbox.h"
#include "store/dbrec.h"
#include "store/fasnstat.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "store/store_utils.h"
#include "tooldata/specs.h"
#include "tooldata/units.h"
#include "views/frame/appwin.h"
#include "views/frame/inputvalidator.h"
#include "views/tools/pwroffvalidator.h"

#include <QTimer>

namespace {

const QString kColorUsable = S("#000");
const QString kColorGone = S("#888");
const QString kColorBusy = S("#f33");

// The nested record under key, or an empty record when the value is not one.
Record toolconf_sub_record(const Record &auth, const char *key)
{
    const QVariant v = auth.value(QLatin1String(key));
    return v.canConvert<Record>() ? v.value<Record>() : Record();
}

void toolconf_set_radio(QRadioButton *off, QRadioButton *on, bool is_on)
{
    (is_on ? on : off)->setChecked(true);
}

} // namespace

ToolConf::ToolConf(AppWin *appwin, QWidget *parent) : BasePage(appwin, parent), Ui_ToolConf() {}

ToolConf::~ToolConf() = default;

QString ToolConf::fent_pwr_err_tip()
{
    // The tip names both ends of the power-off range, since zero is accepted besides it.
    return fent(S("FIELD_ZERO_OR_RNG"), {{S("val1"), RNG_TOOL_PWR_OFF_TIME_SP.start()},
                                         {S("val2"), RNG_TOOL_PWR_OFF_TIME_SP.end()}});
}

void ToolConf::setup_ui()
{
    // Created before setupUi, so its callback may run while btnSave is still null;
    // update_save_buttons checks for that.
    m_validator = new InputValidator([this] { update_save_buttons(); }, nullptr, this);
    add_validator(m_validator);
    setupUi(this);
    btnSaveToAll->setup_disabled_icon_opacity();
    // Each combo gets one blank item per label; retranslate_self fills in the texts.
    fill_enum_boxes();
    lbDsTorUnit->setText(S("%"));
    lbDsSpUnit->setText(S("%"));
}

void ToolConf::fill_enum_boxes()
{
    const auto fill = [](QComboBox *cbx, int n) {
        cbx->clear();
        for (int i = 0; i < n; ++i)
            cbx->addItem(QString());
    };
    fill(cbxStartMode, int(TOOL_TRIGS.labels().size()));
    fill(cbxLed, int(LED_MODES.labels().size()));
    fill(cbxLeverSens, int(LEVER_SENS_LVLS.labels().size()));
    fill(cbxTorUnit, MAX_TOR_UNITS);
    fill(cbxLang, int(LANG_ENTS.labels().size()));
    fill(cbxFasnData, int(FASNDATA_TYPES.labels().size()));
}

void ToolConf::retranslate_self()
{
    lbTool->setText(fent(S("TOOL_SEL")));
    const std::pair<QLabel *, const char *> captions[] = {{lbStartMode, "TOOL_START_MODE"},
                                                          {lbStartDelay, "TOOL_START_DELAY"},
                                                          {lbLed, "TOOL_LED"},
                                                          {lbLeverSens, "TOOL_LEVER_SENS"},
                                                          {lbTorUnit, "TOOL_TOR_UNIT"},
                                                          {lbLang, "TOOL_LANG"},
                                                          {lbCntMode, "TOOL_CNT_MODE"},
                                                          {lbBuzzer, "TOOL_BUZZER"},
                                                          {lbRecovery, "TOOL_RECOVERY"},
                                                          {lbTorFilter, "TOOL_TOR_FILTER"},
                                                          {lbDsTor, "TOOL_DS_TOR"},
                                                          {lbDsSp, "TOOL_DS_SP"},
                                                          {lbConnMode, "TOOL_CONN_MODE"},
                                                          {lbLcdSwJob, "TOOL_LCD_SW_JOB"},
                                                          {lbOfflineDisa, "TOOL_OFFLINE_DISA"},
                                                          {lbDataOverwrite, "TOOL_DATA_OVERWRITE"},
                                                          {lbFasnData, "TOOL_DATA_TYPE"},
                                                          {lbLcdOffTime, "TOOL_LCD_OFF_TYPE"},
                                                          {lbPwrOffTime, "TOOL_PWR_OFF_TYPE"}};
    for (const auto &[lb, key] : captions)
        lb->setText(fent(QLatin1String(key)));
    const auto items = [](QComboBox *cbx, const QStringList &keys) {
        // Bounded by both lists, so a short label list leaves the remaining items as they are.
        for (int i = 0; i < keys.size() && i < cbx->count(); ++i)
            cbx->setItemText(i, fent(keys[i]));
    };
    items(cbxStartMode, TOOL_TRIGS.labels());
    items(cbxLed, LED_MODES.labels());
    items(cbxLeverSens, LEVER_SENS_LVLS.labels());
    QStringList units;
    // The raw unit names from TOR_UNITS are used as glossary keys.
    for (const char *u : TOR_UNITS)
        units << QLatin1String(u);
    items(cbxTorUnit, units);
    items(cbxLang, LANG_ENTS.labels());
    items(cbxFasnData, FASNDATA_TYPES.labels());
    rbCntDec->setText(fent(S("BATCH_CNT_DEC")));
    rbCntInc->setText(fent(S("BATCH_CNT_INC")));
    rbConnSa->setText(fent(S("TOOL_CMODE_SA")));
    rbConnCtrl->setText(fent(S("TOOL_CMODE_CTRL")));
    rbDataOverwriteOn->setText(fent(S("OVERWRITE")));
    rbDataOverwriteOff->setText(fent(S("KEEP")));
    for (QRadioButton *rb : {rbBuzOff, rbRcvOff, rbLcdSwJobOff, rbOfflineDisaOff, rbCurveLieOff})
        rb->setText(fent(S("SW_OFF")));
    for (QRadioButton *rb : {rbBuzOn, rbRcvOn, rbLcdSwJobOn, rbOfflineDisaOn, rbCurveLieOn})
        rb->setText(fent(S("SW_ON")));
    btnSave->setText(fent(S("SAVE")));
    btnFactoryReset->setText(fent(S("RESTORE_DEFAULT_SETTINGS")));
    btnWifiReset->setText(fent(S("RESET_WIFI_SETTINGS")));
    for (QPushButton *b : {btnFactoryReset, btnWifiReset})
        b->setMinimumWidth(b->sizeHint().width());
    if (!m_curr_sn) cbxTool->setPlaceholderText(fent(S("TOOL_SEL_EMPTY")));
    lbConnSt->setText(m_st_ent.isEmpty() ? QString() : fent(m_st_ent));
    set_curve_lie_row();
    for (QLabel *lb : {lbStartDelayUnit, lbLcdOffTimeUnit, lbPwrOffTimeUnit})
        lb->setText(fent(S("TM_SEC")));
    const int u = cbxTorUnit->currentIndex();
    // The filter's unit label follows the unit chosen in the combo.
    lbTorFilterUnit->setText(is_tor_unit(u) ? fent(QLatin1String(TOR_UNITS[std::size_t(u)]))
                                            : QString());
}

void ToolConf::set_curve_lie_row()
{
    const bool shown = store().curve_lie_mode_disp;
    // With the store's flag off the caption is emptied and both radios hidden.
    lbCurveLieMode->setText(shown ? fent(S("CURVE_LIE_MODE")) : QString());
    rbCurveLieOff->setVisible(shown);
    rbCurveLieOn->setVisible(shown);
}

void ToolConf::init_self()
{
    btnSaveToAll->hide();
    // Start mode is shown but cannot be edited.
    lbStartMode->setEnabled(false);
    cbxStartMode->setEnabled(false);
    // The standalone-job features are always on: the tool's mode is shown
    // and saved back as it is.
    for (QWidget *w : std::initializer_list<QWidget *>{lbConnMode, rbConnSa, rbConnCtrl})
        w->setEnabled(false);

    InputValidator &v = *m_validator;
    v.setup_field(leStartDelay, lbStartDelay, RNG_TOOL_START_DELAY);
    FieldOpts ds_tor;
    // Speed and torque of the down-shift are checked as a pair by ds_pair_check.
    ds_tor.check = [this](const InpField &f, const QString &t, bool failed) {
        return on_ds_tor_check(f, t, failed);
    };
    v.setup_field(leDsTor, lbDsTor, RNG_MASTER_DS_TOR_PCT, ds_tor);
    FieldOpts ds_sp;
    ds_sp.check = [this](const InpField &f, const QString &t, bool failed) {
        return on_ds_sp_check(f, t, failed);
    };
    v.setup_field(leDsSp, lbDsSp, RNG_MASTER_DS_SP_PCT, ds_sp);
    v.setup_field(leLcdOffTime, lbLcdOffTime, RNG_TOOL_LCD_OFF_TIME);
    FieldOpts pwr;
    // Power-off time uses a shared validator and shows fent_pwr_err_tip on error.
    pwr.validator = &PwrOffValidator::shared();
    pwr.ent_val_err =
        std::function<QString(const QString &)>([](const QString &) { return fent_pwr_err_tip(); });
    v.setup_field(lePwrOffTime, lbPwrOffTime, FieldType::Int, pwr);
    // The filter's range comes with each tool loaded.
    v.setup_field(leTorFilter, lbTorFilter, ValueRange::from_bounds({}, {}, TOR_UNIT_DP_NM));

    // Every edit is revalidated on each change of its text.
    for (QLineEdit *le : {leStartDelay, leDsTor, leDsSp, leLcdOffTime, lePwrOffTime, leTorFilter})
        connect(le, &QLineEdit::textChanged, this,
                [this, le](const QString &t) { m_validator->validate_field(le, t); });
    connect(cbxTool, &QComboBox::currentIndexChanged, this, &ToolConf::on_tool_select_changed);
    connect(cbxTorUnit, &QComboBox::currentIndexChanged, this, &ToolConf::on_tor_unit_changed);
    connect(rbConnSa, &QRadioButton::toggled, this, &ToolConf::on_sa_mode_changed);
    connect(rbOfflineDisaOn, &QRadioButton::toggled, this, &ToolConf::on_offline_disa_changed);
    connect(btnSave, &QPushButton::clicked, this, &ToolConf::on_save_clicked);
    connect(btnFactoryReset, &QPushButton::clicked, this,
            [this] { on_reset_clicked(Pending::FactoryReset); });
    connect(btnWifiReset, &QPushButton::clicked, this,
            [this] { on_reset_clicked(Pending::WifiReset); });
    appwin()->add_debug_vars({{S("toolconf"), QVariant::fromValue<QObject *>(this)}});
    // The page stays not ready until update_data ends.
    set_data_ready(false);
}

void ToolConf::update_data()
{
    set_data_ready(false);
    set_curve_lie_row();
    // A serial passed as a page argument picks the tool to show.
    const QVariant arg = appwin()->take_page_args();
    if (arg.isValid() && !arg.toString().isEmpty()) m_curr_sn = arg.toString();

    QStringList sns, texts;
    {
        Store &s = store();
        const auto lock = s.mutex.scope();
        for (const ToolConnPtr &c : std::as_const(s.tool_conns)) {
            sns << c->mid();
            texts << make_tool_selitem_text(c->auth());
        }
    }
    {
        const QSignalBlocker block(cbxTool);
        cbxTool->clear();
        cbxTool->addItems(texts);
        if (sns.isEmpty()) {
            cbxTool->setCurrentIndex(-1);
            m_curr_sn.reset();
            cbxTool->setPlaceholderText(fent(S("TOOL_SEL_EMPTY")));
        } else {
            // With serials A and B, a chosen B gives index 1; a chosen C that left gives index 0
            // and A.
            const qsizetype i = m_curr_sn ? sns.indexOf(*m_curr_sn) : -1;
            cbxTool->setCurrentIndex(i >= 0 ? int(i) : 0);
            m_curr_sn = sns[i >= 0 ? i : 0];
        }
    }
    // State first, then the record, and data_ready last, so the handlers that check it ignore the
    // loading.
    m_tool_sns = sns;
    update_tool_relatives();
    reset_tool_rec();
    set_data_ready(true);
}

void ToolConf::connect_signals()
{
    AppWin *aw = appwin();
    connect_shown(aw, &AppWin::signal_synmsg, this,
                  [this](const QString &sn, const std::optional<QString> &, const SynInfoPtr &) {
                      on_synmsg(sn);
                  });
    connect_shown(aw, &AppWin::signal_tool_conn_changed, this, &ToolConf::on_tool_conn_changed);
    // Each acknowledgement maps to its Pending kind for on_tool_done.
    connect_shown(aw, &AppWin::signal_tool_conf_written, this,
                  [this](const QString &sn) { on_tool_done(Pending::Save, sn); });
    connect_shown(aw, &AppWin::signal_tool_factory_reset, this,
                  [this](const QString &sn) { on_tool_done(Pending::FactoryReset, sn); });
    connect_shown(aw, &AppWin::signal_tool_wifi_reset, this,
                  [this](const QString &sn) { on_tool_done(Pending::WifiReset, sn); });
}

void ToolConf::on_hidden()
{
    // Only data_ready is cleared on hide; an operation under way stays pending.
    set_data_ready(false);
}

void ToolConf::update_tool_relatives()
{
    // Defaults: grey combo text, no label colour, not usable.
    QString list_color = kColorGone;
    QString st_color;
    bool usable = false;
    m_st_ent.clear();
    if (!m_curr_sn) {
        cbxTool->setPlaceholderText(fent(S("TOOL_SEL_EMPTY")));
    } else {
        SynInfo syn;
        bool has_syn = false;
        {
            const auto lock = store().mutex.scope();
            const auto it = store().syn_info.constFind(*m_curr_sn);
            if (it != store().syn_info.cend()) {
                syn = *it;
                has_syn = true;
            }
        }
        // Settings wins over confirmation, which wins over connection state; a tool no longer
        // listed is offline.
        if (has_syn && syn.setting) {
            m_st_ent = S("IN_SETTINGS");
            list_color = st_color = kColorBusy;
        } else if (has_syn && syn.cfm_req) {
            m_st_ent = S("PEDDING_CFM");
            list_color = st_color = kColorBusy;
        } else if (m_tool_sns.contains(*m_curr_sn)) {
            m_st_ent = TOOLCONN_STS.label(store().check_tool_conn_state(*m_curr_sn));
            list_color = kColorUsable;
            st_color = S("#fff");
            usable = true;
        } else {
            m_st_ent = S("TOOLCONN_ST_OFFLINE");
            list_color = st_color = kColorGone;
        }
    }
    cbxTool->setStyleSheet(S("QComboBox{color:%1;}").arg(list_color));
    // With no tool the label's last style is kept, while its text is cleared below.
    if (!st_color.isEmpty()) lbConnSt->setStyleSheet(S("color:%1").arg(st_color));
    lbConnSt->setText(m_st_ent.isEmpty() ? QString() : fent(m_st_ent));
    // m_no_tool drives both the save and the reset buttons.
    m_no_tool = !usable;
    update_save_buttons();
    update_reset_buttons();
}

void ToolConf::update_save_buttons()
{
    // btnSave is null until setupUi runs, since the Ui base is value-initialised.
    if (!btnSave) return;
    const bool ena = m_validator->is_valid() && !m_no_tool;
    btnSave->setEnabled(ena);
    btnSaveToAll->setEnabled(ena);
}

void ToolConf::update_reset_buttons()
{
    btnFactoryReset->setEnabled(!m_no_tool);
    btnWifiReset->setEnabled(!m_no_tool);
}

void ToolConf::reset_tool_rec()
{
    // Suppresses the unit and mode handlers while the widgets are filled.
    m_rec_setting = true;
    Store &s = store();
    Record rec;
    double max_cnm = TOOL_SPEC_MAX_TOR_CNM;
    bool registered = false;
    bool found = false;
    if (m_curr_sn) {
        const auto lock = s.mutex.scope();
        // A registered tool's stored record wins over its connection's auth.
        const RegToolPtr reg = s.reg_tool_locked(*m_curr_sn);
        const ToolConnPtr conn = s.tool_conn_locked(*m_curr_sn);
        if (reg) {
            rec = reg->rec;
            // A connection that ended a moment ago leaves the registration's
            // own system block.
            const Record sys = conn ? toolconf_sub_record(conn->auth(), "sys") : reg->sys;
            // Max_Torque is read in cNm; 500 cNm becomes 5.0 Nm below.
            if (sys.contains(S("Max_Torque"))) max_cnm = sys.value(S("Max_Torque")).toDouble();
            registered = found = true;
        } else if (conn) {
            // A connected tool that is not registered gets a record built from its auth.
            rec = make_tool_dbrec(conn->auth());
            const Record sys = toolconf_sub_record(conn->auth(), "sys");
            if (sys.contains(S("Max_Torque"))) max_cnm = sys.value(S("Max_Torque")).toDouble();
            found = true;
        }
    }
    // With neither, the table's defaults are used, or an empty record when there is no database.
    if (!found) rec = s.db ? s.db->get_table_default_rec(S("tool")) : Record();
    const qint64 dev_unit = s.device.value(S("unit"), qint64(TOR_UNIT_NM)).toLongLong();
    qint64 unit = rec.value(S("torque_unit"), qint64(TOR_UNIT_NM)).toLongLong();
    // An unknown unit falls back to Nm.
    if (!is_tor_unit(unit)) unit = TOR_UNIT_NM;
    // A registered tool's filter is converted into the device's unit, and that unit is shown.
    if (registered && unit != dev_unit && is_tor_unit(dev_unit)) {
        rec.insert(S("torque_filter"),
                   conv_tor(rec.value(S("torque_filter")).toDouble(), int(unit), int(dev_unit)));
        unit = dev_unit;
        rec.insert(S("torque_unit"), unit);
    }
    m_rec = rec;
    m_curr_tor_unit = int(unit);
    m_max_tor_nm = max_cnm * 0.01;
    // The filter's range is set before its text is loaded below, so the text is checked against
    // the right range.
    reset_tor_filter_validation();

    const auto ival = [&rec](const char *k) { return rec.value(QLatin1String(k)).toLongLong(); };
    cbxStartMode->setCurrentIndex(int(ival("tool_trigger")));
    cbxLed->setCurrentIndex(int(ival("tool_led")));
    // Any non-zero lever threshold selects item 1.
    cbxLeverSens->setCurrentIndex(ival("tool_leverthreshold") != 0 ? 1 : 0);
    // The unit code is used directly as the combo index.
    cbxTorUnit->setCurrentIndex(int(unit));
    cbxLang->setCurrentIndex(int(ival("language")));
    cbxFasnData->setCurrentIndex(int(ival("fastening_data_type")));
    toolconf_set_radio(rbCntDec, rbCntInc, ival("batch_mode") != 0);
    toolconf_set_radio(rbBuzOff, rbBuzOn, ival("tool_buzzer_mode") != 0);
    toolconf_set_radio(rbRcvOff, rbRcvOn, ival("memory") != 0);
    toolconf_set_radio(rbConnSa, rbConnCtrl, ival("tool_connect_mode") != 0);
    toolconf_set_radio(rbLcdSwJobOff, rbLcdSwJobOn, ival("lcd_switch_job") != 0);
    toolconf_set_radio(rbOfflineDisaOff, rbOfflineDisaOn, ival("offline_immediately_disable") != 0);
    // The pair is inverted: a non-zero data_retention_cycle checks "keep" (rbDataOverwriteOff), as
    // form_rec writes it back.
    toolconf_set_radio(rbDataOverwriteOn, rbDataOverwriteOff, ival("data_retention_cycle") != 0);
    toolconf_set_radio(rbCurveLieOff, rbCurveLieOn, ival("curve_lie_mode") != 0);
    const std::pair<QLineEdit *, const char *> edits[] = {
        {leStartDelay, "start_delay"},       {leDsTor, "master_down_torque"},
        {leDsSp, "master_down_speed"},       {leLcdOffTime, "lcd_outage_time"},
        {lePwrOffTime, "power_outage_time"}, {leTorFilter, "torque_filter"}};
    for (const auto &[le, key] : edits) {
        const QString t = value_text(rec.value(QLatin1String(key)));
        // setText emits nothing for an unchanged text: check it here too.
        if (le->text() == t)
            m_validator->validate_field(le, t, true);
        else
            le->setText(t);
    }
    // The dependent rows follow the radios just set.
    update_dependent_rows();
    m_rec_setting = false;
}

void ToolConf::update_dependent_rows()
{
    // The LCD job switch row is editable unless controller mode is set; the overwrite row, unless
    // offline disable is on.
    const bool sw_ena = !rbConnCtrl->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{lbLcdSwJob, rbLcdSwJobOff, rbLcdSwJobOn})
        w->setEnabled(sw_ena);
    const bool ow_ena = !rbOfflineDisaOn->isChecked();
    for (QWidget *w :
         std::initializer_list<QWidget *>{lbDataOverwrite, rbDataOverwriteOn, rbDataOverwriteOff})
        w->setEnabled(ow_ena);
}

void ToolConf::reset_tor_filter_validation()
{
    // An unknown unit falls back to Nm.
    const int u = is_tor_unit(m_curr_tor_unit) ? m_curr_tor_unit : TOR_UNIT_NM;
    m_max_tor = conv_tor(m_max_tor_nm, TOR_UNIT_NM, u);
    // Range 0 up to the maximum in the unit, with that unit's decimals: a 5.0 Nm tool in Nm
    // accepts 0 to 5.
    m_validator->set_field_range(leTorFilter, ValueRange(0.0, m_max_tor, tor_unit_dp(u)));
}

QString ToolConf::on_ds_tor_check(const InpField &, const QString &text, bool failed)
{
    return ds_pair_check(leDsTor, leDsSp, text, failed, true);
}

QString ToolConf::on_ds_sp_check(const InpField &, const QString &text, bool failed)
{
    return ds_pair_check(leDsSp, leDsTor, text, failed, false);
}

QString ToolConf::ds_pair_check(QLineEdit *self, QLineEdit *other, const QString &text, bool failed,
                                bool editing_tor)
{
    Q_UNUSED(self);
    bool other_ok = false;
    // The partner counts only when it parses as an integer within RNG_MASTER_DS_TOR_PCT.
    const qint64 other_v = other->text().toLongLong(&other_ok);
    other_ok = other_ok && RNG_MASTER_DS_TOR_PCT.contains(QVariant(other_v));
    // The pair is judged only when this field passed its own range check and the partner is valid.
    if (!failed && other_ok) {
        const qint64 v = text.toLongLong();
        const GlosVars &gv = lang().glosvars();
        const auto render = [&](const char *key) {
            return editing_tor ? gv.mds_sp_tor(QLatin1String(key))
                               : gv.mds_tor_sp(QLatin1String(key));
        };
        // Exactly one of the two set to zero is a conflict: torque 30 with speed 0 gives the first
        // message, with the names ordered after the field being edited.
        if (v != 0 && other_v == 0) return render("FIELD_NO_VN1_BUT_SET_VN2");
        if (v == 0 && other_v != 0) return render("FIELD_SET_VN1_BUT_NO_VN2");
    }
    // No conflict: a conflict marked on the partner is cleared by its own
    // range alone.
    m_validator->revalidate_wx(other, false, true);
    // An empty text means no error.
    return {};
}

void ToolConf::on_tool_select_changed(int idx)
{
    if (!data_ready() || m_tool_conn_changing) return;
    if (idx < 0 || idx >= m_tool_sns.size()) return;
    // The record is loaded before the state, so update_tool_relatives sees the new tool's buttons.
    m_curr_sn = m_tool_sns[idx];
    reset_tool_rec();
    update_tool_relatives();
}

void ToolConf::on_tor_unit_changed(int idx)
{
    // The unit label is updated even while reset_tool_rec is loading.
    lbTorFilterUnit->setText(is_tor_unit(idx) ? fent(QLatin1String(TOR_UNITS[std::size_t(idx)]))
                                              : QString());
    // Conversion happens only for a change the user made.
    if (m_rec_setting || !is_tor_unit(idx)) return;
    const int old_unit = m_curr_tor_unit;
    m_curr_tor_unit = idx;
    const QString text = leTorFilter->text();
    // Only a valid, non-empty filter is converted; otherwise it is just revalidated against the
    // new unit's range.
    const bool acceptable = !m_validator->wx_invalidity(leTorFilter).any() && !text.isEmpty();
    std::optional<double> conv;
    if (acceptable && is_tor_unit(old_unit)) conv = conv_tor(text.toDouble(), old_unit, idx);
    // The range switches to the new unit before the converted text is set, so that text is checked
    // against it.
    reset_tor_filter_validation();
    if (conv) {
        // Rounded to the new unit's decimals.
        const QString t = frounds(*conv, tor_unit_dp(idx));
        // Trailing zeros of the unit's decimals carry nothing.
        QString shown = value_text(QVariant(t.toDouble()));
        if (leTorFilter->text() == shown)
            m_validator->validate_field(leTorFilter, shown);
        else
            leTorFilter->setText(shown);
    } else {
        m_validator->revalidate_wx(leTorFilter);
    }
}

void ToolConf::on_sa_mode_changed(bool on)
{
    if (m_rec_setting) return;
    Q_UNUSED(on);
    // Both mode handlers only re-evaluate which rows stay editable.
    update_dependent_rows();
}

void ToolConf::on_offline_disa_changed(bool on)
{
    if (m_rec_setting) return;
    Q_UNUSED(on);
    update_dependent_rows();
}

Record ToolConf::form_rec() const
{
    // Starts from the loaded record, so keys not on the form keep their values.
    Record r = m_rec;
    r.insert(S("tool_trigger"), qint64(cbxStartMode->currentIndex()));
    r.insert(S("start_delay"), leStartDelay->text().toDouble());
    r.insert(S("tool_led"), qint64(cbxLed->currentIndex()));
    // Lever sensitivity is saved as its index, 0 or 1.
    r.insert(S("tool_leverthreshold"), qint64(cbxLeverSens->currentIndex()));
    r.insert(S("torque_unit"), qint64(cbxTorUnit->currentIndex()));
    r.insert(S("language"), qint64(cbxLang->currentIndex()));
    r.insert(S("batch_mode"), qint64(rbCntInc->isChecked() ? 1 : 0));
    r.insert(S("tool_buzzer_mode"), qint64(rbBuzOn->isChecked() ? 1 : 0));
    r.insert(S("memory"), qint64(rbRcvOn->isChecked() ? 1 : 0));
    r.insert(S("torque_filter"), leTorFilter->text().toDouble());
    r.insert(S("master_down_torque"), leDsTor->text().toLongLong());
    r.insert(S("master_down_speed"), leDsSp->text().toLongLong());
    r.insert(S("tool_connect_mode"), qint64(rbConnCtrl->isChecked() ? 1 : 0));
    r.insert(S("lcd_switch_job"), qint64(rbLcdSwJobOn->isChecked() ? 1 : 0));
    r.insert(S("offline_immediately_disable"), qint64(rbOfflineDisaOn->isChecked() ? 1 : 0));
    // The inverse of reset_tool_rec's loading: "keep" writes 1.
    r.insert(S("data_retention_cycle"), qint64(rbDataOverwriteOff->isChecked() ? 1 : 0));
    r.insert(S("fastening_data_type"), qint64(cbxFasnData->currentIndex()));
    r.insert(S("lcd_outage_time"), leLcdOffTime->text().toLongLong());
    r.insert(S("power_outage_time"), lePwrOffTime->text().toLongLong());
    r.insert(S("curve_lie_mode"), qint64(rbCurveLieOn->isChecked() ? 1 : 0));
    return r;
}

void ToolConf::on_save_clicked()
{
    if (!m_curr_sn || m_no_tool || !m_validator->is_valid()) return;
    appwin()->loading().start(QString(), fent(S("CONFIGURING")));
    const Record rec = form_rec();
    // Marked before the call; a refusal below undoes the mark.
    m_pending = Pending::Save;
    m_pending_sn = *m_curr_sn;
    if (!appwin()->save_tool_config(*m_curr_sn, rec)) {
        // Refused or not stored: the facade showed why; nothing was sent.
        m_pending = Pending::None;
        m_pending_sn.clear();
        appwin()->loading().stop();
        return;
    }
    // The stored record is replaced only when the save was accepted.
    m_rec = rec;
}

QString ToolConf::question_mark() const
{
    // Chinese languages get the full-width question mark.
    return lang().key().startsWith(S("zh")) ? S("？") : S("?");
}

void ToolConf::on_reset_clicked(Pending kind)
{
    if (!m_curr_sn || m_no_tool) return;
    // Open field tips are hidden before the question box.
    m_validator->hide_tips();
    const QString key =
        kind == Pending::FactoryReset ? S("RESTORE_DEFAULT_SETTINGS") : S("RESET_WIFI_SETTINGS");
    // The answer comes back to on_reset_asked with the kind.
    appwin()->open_quesbox(fent(key) + question_mark(), {},
                           [this, kind](const MsgBoxResult &r) { on_reset_asked(kind, r); });
}

void ToolConf::on_reset_asked(Pending kind, const MsgBoxResult &r)
{
    // Any answer but confirm does nothing; the tool is checked again because it may have left
    // while the box was open.
    if (r.name != MBB_CONFIRM.name || !m_curr_sn || m_no_tool) return;
    appwin()->loading().start(QString(), fent(S("CONFIGURING")));
    m_pending = kind;
    m_pending_sn = *m_curr_sn;
    if (kind == Pending::FactoryReset)
        appwin()->reset_tool_settings(*m_curr_sn);
    else
        appwin()->reset_wifi_settings(*m_curr_sn);
}

void ToolConf::on_tool_done(Pending kind, const QString &sn)
{
    // Only the acknowledgement of what was sent, by the tool it went to,
    // ends the operation.
    if (m_pending != kind || sn != m_pending_sn) return;
    m_pending = Pending::None;
    m_pending_sn.clear();
    // The overlay stops and the done box opens after MSEC_DONE_DELAY.
    QTimer::singleShot(MSEC_DONE_DELAY, this, [this] {
        appwin()->loading().stop();
        appwin()->open_infobox(fent(S("CONFIG_DONE")));
    });
}

// Clears the mark first, then stops the overlay and opens the failure box.
void ToolConf::fail_pending()
{
    m_pending = Pending::None;
    m_pending_sn.clear();
    appwin()->loading().stop();
    appwin()->open_errbox(fent(S("CONFIG_FAIL")) + u'\n' + fent(S("TOOL_CONN_ERROR")),
                          fent(S("ERROR")));
}

void ToolConf::on_synmsg(const QString &sn)
{
    // Only the chosen tool's sync messages refresh its state.
    if (data_ready() && m_curr_sn == sn) update_tool_relatives();
}

void ToolConf::on_tool_conn_changed(bool connected, const Record &auth)
{
    if (!data_ready()) return;
    const QString sn = auth.value(S("sn")).toString();
    // Keeps combo index changes from reaching on_tool_select_changed.
    m_tool_conn_changing = true;
    if (connected) {
        if (m_tool_sns.contains(sn)) {
            peekerr("toolconf: tool", sn, "is listed already");
        } else {
            m_tool_sns << sn;
            QString text;
            {
                const auto lock = store().mutex.scope();
                // The store's current auth is preferred for the combo text; the signal's auth is
                // the fallback.
                if (const ToolConnPtr c = store().tool_conn_locked(sn))
                    text = make_tool_selitem_text(c->auth());
            }
            if (text.isEmpty()) text = make_tool_selitem_text(auth);
            cbxTool->addItem(text);
            // The first tool to appear becomes the chosen one and its record is loaded.
            if (!m_curr_sn) {
                m_curr_sn = sn;
                cbxTool->setCurrentIndex(int(m_tool_sns.size() - 1));
                reset_tool_rec();
                update_tool_relatives();
            } else if (*m_curr_sn == sn) {
                cbxTool->setCurrentIndex(int(m_tool_sns.size() - 1));
                update_tool_relatives();
            }
        }
    } else {
        const qsizetype i = m_tool_sns.indexOf(sn);
        if (i < 0) {
            peekerr("toolconf: tool", sn, "is not listed");
        } else {
            const QString text = cbxTool->itemText(int(i));
            const bool chosen = m_curr_sn == sn;
            m_tool_sns.removeAt(i);
            cbxTool->removeItem(int(i));
            if (chosen) {
                // An operation under way fails when the chosen tool leaves.
                if (m_pending != Pending::None) fail_pending();
                cbxTool->setCurrentIndex(-1);
                // m_curr_sn is kept and its text shown as a placeholder; update_tool_relatives
                // then finds it unlisted, shows it offline and disables every button.
                cbxTool->setPlaceholderText(text);
                update_tool_relatives();
            }
        }
    }
    m_tool_conn_changing = false;
}
