/*
 * Drives the step editor page: it builds the form, fills it from one step record, derives the
 * ranges of dependent fields from the tool and the chosen modes, gates the Save button and writes
 * the edited step back through the application window. The tables at the top tie form members to
 * text keys and record columns through pointers to members, so translating, filling and collecting
 * all walk the same lists. init_self creates the validator and the form watcher, registers each
 * field's check and then connects the mode and value handlers. update_data then loads the record
 * named by the page argument, sets the tool ranges, fills the fields and starts the watcher. The
 * data-ready flag is off while fields are filled and after the page hides, which keeps the Save
 * rule from running on a half-loaded form; saving and closing both return to the sequence list.
 */
#include "views/jobs/stepconf.h"

#include "core/debug.h"
#include "core/lang.h"
#include "core/numfmt.h"
#include "core/textlit.h"
#include "qtx/tooltip.h"
#include "qtx/wxutils.h"
#include "store/editmode.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "tooldata/units.h"
#include "views/frame/appwin.h"
#include "views/frame/confqss.h"
#include "views/frame/formwatcher.h"
#include "views/frame/steprules.h"
#include "views/frame/validators.h"
#include "views/jobs/recvals.h"
#include "views/jobs/seqtoolsel.h"
#include "views/jobs/stepconf_p.h"

#include <QTimer>

#include <cmath>

namespace {

using StepLabelKey = std::pair<QLabel * Ui_StepConf::*, const char *>;

// Pairs each label member with the key of its text, and retranslate_self sets every label from
// this list. The function-local static is built once, on first call, and the pointers to members
// let one list serve any StepConf.
const QList<StepLabelKey> &step_label_keys()
{
    static const QList<StepLabelKey> l{
        {&Ui_StepConf::lbJobSeqId, "JOB_SEQX_ID"},   {&Ui_StepConf::lbMaxTor, "TOOL_MAX_TOR"},
        {&Ui_StepConf::lbSeqName, "SEQX_NAME"},      {&Ui_StepConf::lbStepId, "STEP_NO"},
        {&Ui_StepConf::lbStepName, "STEP_NAME"},     {&Ui_StepConf::lbTar, "TAR_TYPE"},
        {&Ui_StepConf::lbTarTor, "TAR_TOR"},         {&Ui_StepConf::lbTarAng, "TAR_ANG_U"},
        {&Ui_StepConf::lbDir, "SCREW_DIR"},          {&Ui_StepConf::lbRdSp, "RD_SP_U"},
        {&Ui_StepConf::lbJointOfs, "TOR_JOINT_OFS"}, {&Ui_StepConf::lbDelayTime, "DELAY_TIME"},
        {&Ui_StepConf::lbDelayTimeUnit, "TM_SEC"},   {&Ui_StepConf::lbEngTimeUnit, "TM_SEC"},
        {&Ui_StepConf::lbMonMode, "MONITOR_MODE"},   {&Ui_StepConf::lbOaStop, "OVER_ANG_STOP"},
        {&Ui_StepConf::lbTorWin, "TOR_DIF_WIN"},     {&Ui_StepConf::lbAngWin, "ANG_DIF_WIN"},
        {&Ui_StepConf::lbHiTor, "HI_TOR"},           {&Ui_StepConf::lbLoTor, "LO_TOR"},
        {&Ui_StepConf::lbHiAng, "HI_ANG_U"},         {&Ui_StepConf::lbLoAng, "LO_ANG_U"},
        {&Ui_StepConf::lbAngAcc, "ANG_ACC_MODE"},    {&Ui_StepConf::lbIntAlarm, "INT_ALARM"},
        {&Ui_StepConf::lbKVal, "K_VALUE"},           {&Ui_StepConf::lbThresMode, "THRES_MODE"},
        {&Ui_StepConf::lbThresTor, "THRES_TOR"},     {&Ui_StepConf::lbThresAng, "THRES_ANG_U"},
        {&Ui_StepConf::lbDsMode, "DS_MODE"},         {&Ui_StepConf::lbDsTor, "DS_TOR"},
        {&Ui_StepConf::lbDsAng, "DS_ANG_U"},         {&Ui_StepConf::lbDsSp, "DS_SP"},
        {&Ui_StepConf::lbAdvMode, "ADV_MODE"},       {&Ui_StepConf::lbTapTarTor, "TAP_TAR_TOR"},
        {&Ui_StepConf::lbTapSp, "TAP_SP"},           {&Ui_StepConf::lbTapHiTor, "TAP_HI_TOR"},
        {&Ui_StepConf::lbTapLoTor, "TAP_LO_TOR"},    {&Ui_StepConf::lbEngTor, "ENG_TOR"},
        {&Ui_StepConf::lbEngSp, "ENG_SP"},           {&Ui_StepConf::lbEngAng, "ENG_ANG_U"},
        {&Ui_StepConf::lbEngTime, "ENG_TIME"},
    };
    return l;
}

using RadioKey = std::pair<QRadioButton * Ui_StepConf::*, const char *>;

// Radio buttons and their text keys, read only by retranslate_self; which button a record value
// checks is set in radio_pairs.
const QList<RadioKey> &radio_keys()
{
    static const QList<RadioKey> l{
        {&Ui_StepConf::rbDirCcw, "DIR_CCW"},     {&Ui_StepConf::rbDirCw, "DIR_CW"},
        {&Ui_StepConf::rbMonWin, "TAR_MON_WIN"}, {&Ui_StepConf::rbMonHilo, "TAR_MON_HILO"},
        {&Ui_StepConf::rbIntAlarmOff, "SW_OFF"}, {&Ui_StepConf::rbIntAlarmOn, "SW_ON"},
    };
    return l;
}

// A combo box, the record column it shows and the keys of its item texts in item order: item i of
// the box shows keys[i].
struct ComboKeys
{
    XComboBox *Ui_StepConf::*cbx;
    const char *col;
    // Its size fixes how many items setup_ui adds, so a record value read as an index must stay
    // below it.
    QStringList keys;
};

// setup_fields reads each column as an item index and collect_rec writes the index back;
// target_type alone is stored one higher than its index, and both of them adjust for it.
const QList<ComboKeys> &combo_keys()
{
    static const QList<ComboKeys> l{
        {&Ui_StepConf::cbxTar, "target_type", TAR_TYPES.labels()},
        {&Ui_StepConf::cbxOaStop, "monitoring_angle", ANG_MONS.labels()},
        {&Ui_StepConf::cbxAngAcc, "angle_mode", ANG_ACCS.labels()},
        {&Ui_StepConf::cbxThresMode, "threshold_mode", THRES_MODES.labels()},
        {&Ui_StepConf::cbxDsMode, "downshift_mode", DS_MODES.labels()},
        {&Ui_StepConf::cbxAdvMode, "advanced_mode", ADV_MODES.labels()},
    };
    return l;
}

// A record column held by two radio buttons; setup_fields checks on for any non-zero value, so a
// stored 2 also shows the on button.
struct RadioPair
{
    const char *col;
    QRadioButton *Ui_StepConf::*off; // value 0
    QRadioButton *Ui_StepConf::*on;  // any other value
};

const QList<RadioPair> &radio_pairs()
{
    static const QList<RadioPair> l{
        {"tool_direction", &Ui_StepConf::rbDirCw, &Ui_StepConf::rbDirCcw},
        {"monitoring_mode", &Ui_StepConf::rbMonWin, &Ui_StepConf::rbMonHilo},
        {"interrupt_alarm", &Ui_StepConf::rbIntAlarmOff, &Ui_StepConf::rbIntAlarmOn},
    };
    return l;
}

// The check of a derived range: a range whose ends crossed (the source
// leaves no room) holds no value, whatever the either-way rule of ranges.
QString crossed_range_err(const InpField &f, bool invalid)
{
    // An invalid text already has its own error, and a field without a valid range has no ends to
    // compare, so both pass here.
    if (invalid || !f.rng || !f.rng->is_valid()) return {};
    // Ends are compared as numbers: a range of 5 to 3 gives the out-of-range message with 5 and 3,
    // while 3 to 3 still holds one value and passes.
    if (f.rng->start().toDouble() <= f.rng->end().toDouble()) return {};
    return fent(S("FIELD_VAL_OUT_OF_RANGE"),
                {{S("val1"), f.rng->start()}, {S("val2"), f.rng->end()}});
}

} // namespace

// Each numeric column, its line edit and whether it is real (double) or whole (64-bit integer).
// setup_fields fills the edits from this list and collect_rec converts their text back with the
// same flag, so a field added here is covered by both.
const QList<StepNumField> &step_num_fields()
{
    static const QList<StepNumField> f{
        {"target_torque", &Ui_StepConf::leTarTor, true},
        {"target_angle", &Ui_StepConf::leTarAng, false},
        {"torque_jointoffset", &Ui_StepConf::leJointOfs, true},
        {"step_rpm", &Ui_StepConf::leRdSp, false},
        {"delay_time", &Ui_StepConf::leDelayTime, true},
        {"torque_win_target", &Ui_StepConf::leTorWin, true},
        {"torque_win", &Ui_StepConf::leTorWinPct, false},
        {"angle_win_target", &Ui_StepConf::leAngWin, false},
        {"angle_win", &Ui_StepConf::leAngWinPct, false},
        {"high_torque", &Ui_StepConf::leHiTor, true},
        {"low_torque", &Ui_StepConf::leLoTor, true},
        {"high_angle", &Ui_StepConf::leHiAng, false},
        {"low_angle", &Ui_StepConf::leLoAng, false},
        {"step_k_value", &Ui_StepConf::leKVal, true},
        {"threshold_torque", &Ui_StepConf::leThresTor, true},
        {"threshold_angle", &Ui_StepConf::leThresAng, false},
        {"downshift_torque", &Ui_StepConf::leDsTor, true},
        {"downshift_angle", &Ui_StepConf::leDsAng, false},
        {"downshift_speed", &Ui_StepConf::leDsSp, false},
        {"tapping_target_torque", &Ui_StepConf::leTapTarTor, true},
        {"tapping_speed", &Ui_StepConf::leTapSp, false},
        {"tapping_high_torque", &Ui_StepConf::leTapHiTor, true},
        {"tapping_low_torque", &Ui_StepConf::leTapLoTor, true},
        {"engaging_torque", &Ui_StepConf::leEngTor, false},
        {"engaging_speed", &Ui_StepConf::leEngSp, false},
        {"engaging_angle", &Ui_StepConf::leEngAng, false},
        {"engaging_time", &Ui_StepConf::leEngTime, true},
    };
    return f;
}

StepConf::StepConf(AppWin *appwin, QWidget *parent) : BasePage(appwin, parent)
{
    // The page stays hidden until it is shown for a step.
    hide();
}

// ---- Build
// ---------------------------------------------------------------------------------

void StepConf::setup_ui()
{
    // The sheet reaches every child the form makes after it.
    setStyleSheet(QssSheet::conf_base().text());
    // setupUi creates the form's members, so nothing in the page may touch them before this.
    setupUi(this);
    // Plain container widgets need this attribute to paint the background the sheet gives them.
    wxHeader->setAttribute(Qt::WA_StyledBackground);
    wxFooter->setAttribute(Qt::WA_StyledBackground);
    // Empty items, as many as each box has keys, so retranslate_self only sets their texts by
    // index and the indexes setup_fields selects already exist.
    for (const ComboKeys &c : combo_keys())
        for (qsizetype i = 0; i < c.keys.size(); ++i)
            (this->*c.cbx)->addItem(QString());
    // Signs and percent units are the same in every language, so they are set once here and not in
    // retranslate_self.
    lbTorWinSign->setText(S("+/-"));
    lbAngWinSign->setText(S("+/-"));
    for (QLabel *lb : {lbTorWinUnit, lbAngWinUnit, lbEngTorUnit})
        lb->setText(S("%"));
}

void StepConf::retranslate_self()
{
    for (const auto &[lb, key] : step_label_keys())
        (this->*lb)->setText(fent(S(key)));
    for (const auto &[rb, key] : radio_keys())
        (this->*rb)->setText(fent(S(key)));
    for (const ComboKeys &c : combo_keys())
        fent_wx_items([](const QString &k) { return fent(k); }, this->*c.cbx, c.keys);
    btnClose->setText(fent(S("CLOSE")));
    lbSkip->clear();
    // Without a validator, init_self has not run and the mode, unit and range texts below have no
    // data yet.
    if (!m_validator) return;
    update_edit_mode();
    // load_record sets m_curr_tor_unit; until a valid unit is known the unit labels keep their
    // text.
    if (is_tor_unit(m_curr_tor_unit)) {
        const QString unit = fent(S(TOR_UNITS[std::size_t(m_curr_tor_unit)]));
        lbMaxTorUnit->setText(unit);
        lbTarTorUnit->setText(unit);
    }
    // The speed label names the tool's top speed, so it is rebuilt only when that range has an
    // upper end.
    if (m_ranges.rng_sp().has_end())
        lbRdSpUnit->setText(fent(S("FIELD_MAX_RPM"), {{S("val"), m_ranges.rng_sp().end()}}));
    // Tips of invalid fields follow the language without showing.
    m_quiet = true;
    m_validator->retranslate();
    // Reset at once so later checks show their tips again.
    m_quiet = false;
}

void StepConf::init_self()
{
    // Any change in a field's validity rechecks the Save rule.
    m_validator = new InputValidator([this] { update_save_button(); }, wxMainForm, this);
    // The watcher reports what the user changed in the form, and any change also rechecks the Save
    // rule.
    m_watcher = new FormWatcher(wxMainForm, m_validator,
                                [this](const FieldMask &) { update_save_button(); });
    // Owned by the page, so Qt deletes it with the page.
    m_watcher->setParent(this);

    // Disabled so these take no input whatever their visibility; the K value pair is also hidden
    // below.
    for (QWidget *w : {static_cast<QWidget *>(lbKVal), static_cast<QWidget *>(leKVal),
                       static_cast<QWidget *>(lbAdvMode), static_cast<QWidget *>(cbxAdvMode)})
        w->setEnabled(false);
    // The joint offset has no sign box of its own: its field holds a signed number, which
    // collect_rec splits again into direction and size.
    for (QWidget *w : {static_cast<QWidget *>(cbxJointOfsSign), static_cast<QWidget *>(lbKVal),
                       static_cast<QWidget *>(leKVal), static_cast<QWidget *>(lbSkip),
                       static_cast<QWidget *>(lineAdv), static_cast<QWidget *>(wxAdvSect)})
        w->hide();
    // The step name can be no longer than the end of its range, read as an integer.
    leStepName->setMaxLength(int(RNG_STEP_NAME.end().toLongLong()));

    // Ties each field to the labels that belong to it; leTarTor and leEngTime also carry their
    // unit labels.
    m_field_labels = {
        {leTarTor, {lbTarTor, lbTarTorUnit}},
        {leTarAng, {lbTarAng}},
        {cbxOaStop, {lbOaStop}},
        {leTorWin, {lbTorWin}},
        {leTorWinPct, {lbTorWinSign}},
        {leAngWin, {lbAngWin}},
        {leAngWinPct, {lbAngWinSign}},
        {leHiTor, {lbHiTor}},
        {leLoTor, {lbLoTor}},
        {leHiAng, {lbHiAng}},
        {leLoAng, {lbLoAng}},
        {leThresTor, {lbThresTor}},
        {leThresAng, {lbThresAng}},
        {leDsTor, {lbDsTor}},
        {leDsAng, {lbDsAng}},
        {leDsSp, {lbDsSp}},
        {leTapTarTor, {lbTapTarTor}},
        {leTapSp, {lbTapSp}},
        {leTapHiTor, {lbTapHiTor}},
        {leTapLoTor, {lbTapLoTor}},
        {leEngTor, {lbEngTor}},
        {leEngSp, {lbEngSp}},
        {leEngAng, {lbEngAng}},
        {leEngTime, {lbEngTime, lbEngTimeUnit}},
    };
    register_fields();

    // Each field's own check was connected first: a field is checked before
    // the ranges that follow it are derived again.
    connect(cbxTar, &QComboBox::currentIndexChanged, this, &StepConf::on_target_changed);
    connect(rbMonWin, &QRadioButton::toggled, this, &StepConf::on_mon_win_toggled);
    connect(cbxOaStop, &QComboBox::currentIndexChanged, this,
            &StepConf::on_over_angle_stop_changed);
    connect(cbxThresMode, &QComboBox::currentIndexChanged, this, &StepConf::on_thres_mode_changed);
    connect(cbxDsMode, &QComboBox::currentIndexChanged, this, &StepConf::on_ds_mode_changed);
    connect(cbxAdvMode, &QComboBox::currentIndexChanged, this, &StepConf::on_adv_mode_changed);
    connect(leTarTor, &QLineEdit::textChanged, this, &StepConf::on_tar_tor_changed);
    connect(leTarAng, &QLineEdit::textChanged, this, &StepConf::on_tar_ang_changed);
    connect(leTorWin, &QLineEdit::textChanged, this, &StepConf::on_win_tor_changed);
    connect(leTorWinPct, &QLineEdit::textChanged, this, &StepConf::on_win_tor_pct_changed);
    connect(leAngWin, &QLineEdit::textChanged, this, &StepConf::on_win_ang_changed);
    connect(leAngWinPct, &QLineEdit::textChanged, this, &StepConf::on_win_ang_pct_changed);
    connect(leHiTor, &QLineEdit::textChanged, this, &StepConf::on_hi_tor_changed);
    connect(leHiAng, &QLineEdit::textChanged, this, &StepConf::on_hi_ang_changed);
    connect(btnClose, &QPushButton::clicked, this, &StepConf::on_close_clicked);
    connect(btnSave, &QPushButton::clicked, this, &StepConf::on_save_clicked);
    // Makes the page reachable as stepconf in the debug console.
    appwin()->add_debug_vars({{S("stepconf"), QVariant::fromValue<QObject *>(this)}});
    // Nothing is loaded yet, so the Save rule stays off until update_data fills the form.
    set_data_ready(false);
}

void StepConf::register_fields()
{
    InputValidator *v = m_validator;
    FieldOpts name;
    // The step name follows the common object name rule, and a failing text shows the
    // alphanumeric-tail message.
    name.validator = common_obj_name_validator();
    name.ent_val_err = S("FIELD_USE_ALPHANUM_TAIL");
    v->setup_field(leStepName, lbStepName, FieldType::Text, name);
    // Fields with a fixed range get it here; the fields registered by type alone get their range
    // later, from the tool or from other fields.
    v->setup_field(leTarAng, lbTarAng, RNG_TAR_ANG);
    v->setup_field(leDelayTime, lbDelayTime, RNG_STEP_DELAY);
    v->setup_field(leAngWin, lbAngWin, RNG_TAR_ANG);
    v->setup_field(leKVal, lbKVal, RNG_STEP_K);
    v->setup_field(leEngTor, lbEngTor, RNG_ENG_TOR_PCT);
    v->setup_field(leEngAng, lbEngAng, RNG_ENG_ANG);
    v->setup_field(leEngTime, lbEngTime, RNG_ENG_TIME);

    FieldOpts derived;
    // For fields whose range is worked out from other fields: they show an error when that range
    // has crossed ends.
    derived.check = [](const InpField &f, const QString &, bool invalid) {
        return crossed_range_err(f, invalid);
    };
    FieldOpts below = derived;
    // The percentage windows place their tips below the field.
    below.tooltip_pl = TOOLTIP_PL_BOTTOM;
    // Wraps a high or low rule: a crossed range reports first, and only an uncrossed range lets
    // the rule compare the text with its partner field.
    auto cross = [](auto rule) {
        FieldOpts o;
        o.check = [rule](const InpField &f, const QString &text, bool invalid) {
            const QString err = crossed_range_err(f, invalid);
            return err.isEmpty() ? rule(text, invalid) : err;
        };
        return o;
    };
    // Target torque, speeds and the torque window take their ranges from the tool in
    // setup_tool_spec.
    v->setup_field(leTarTor, lbTarTor, FieldType::Real);
    v->setup_field(leRdSp, lbRdSp, FieldType::Int);
    v->setup_field(leJointOfs, lbJointOfs, FieldType::Real, derived);
    v->setup_field(leTorWin, lbTorWin, FieldType::Real);
    v->setup_field(leTorWinPct, lbTorWinSign, FieldType::Int, below);
    v->setup_field(leAngWinPct, lbAngWinSign, FieldType::Int, below);
    v->setup_field(leHiTor, lbHiTor, FieldType::Real, cross([this](const QString &t, bool inv) {
                       return on_hilo_torque_check(true, t, inv);
                   }));
    v->setup_field(leLoTor, lbLoTor, FieldType::Real, cross([this](const QString &t, bool inv) {
                       return on_hilo_torque_check(false, t, inv);
                   }));
    v->setup_field(leHiAng, lbHiAng, FieldType::Int, cross([this](const QString &t, bool inv) {
                       return on_hilo_angle_check(true, t, inv);
                   }));
    v->setup_field(leLoAng, lbLoAng, FieldType::Int, cross([this](const QString &t, bool inv) {
                       return on_hilo_angle_check(false, t, inv);
                   }));
    v->setup_field(leThresTor, lbThresTor, FieldType::Real, derived);
    v->setup_field(leThresAng, lbThresAng, FieldType::Int, derived);
    v->setup_field(leDsTor, lbDsTor, FieldType::Real, derived);
    v->setup_field(leDsAng, lbDsAng, RNG_DS_ANG);
    v->setup_field(leDsSp, lbDsSp, FieldType::Int);
}

// ---- Load
// ----------------------------------------------------------------------------------

void StepConf::update_data()
{
    // Off while the form is filled, so update_save_button ignores the changes the filling itself
    // causes.
    set_data_ready(false);
    // A refused load has already disabled the form and arranged the way back to the list.
    if (!load_record()) return;
    wxMainForm->setEnabled(true);
    // Marks left from the previous step are dropped before the new values are checked.
    m_validator->clear_invalidity();
    update_edit_mode();
    // Sets the tool ranges that fit_new and the checks below depend on, so it must come before
    // them.
    setup_tool_spec();
    // A new step opens valid: a default outside the ranges of this tool
    // takes the nearest value inside them.
    if (!m_editmode) m_rec = StepRules(m_ranges).fit_new(m_rec);
    setup_fields();
    set_data_ready(true);
    // Shows or hides the widgets of each mode once the fields hold their loaded values.
    update_target_rel_wxs();
    update_thres_mode_wxs();
    update_ds_mode_wxs();
    update_adv_mode_wxs();
    // Ranges that depend on other fields are derived only after those fields and the mode widgets
    // are set.
    derive_loaded_ranges();
    // Only the last step of a sequence carries a downshift.
    const bool ds = !m_editmode || rec_ival(m_rec, "step_id") == store().rec_steps().size();
    lbDsMode->setEnabled(ds);
    cbxDsMode->setEnabled(ds);
    setup_joint_offset();
    m_setup_joint_offset_wx = nullptr;
    // Checks against the derived ranges, so it follows derive_loaded_ranges.
    recheck_loaded_fields();
    // Started only once every field holds its loaded value.
    m_watcher->setup();
    // A fresh load leaves nothing altered, so Update starts disabled while a valid new step can be
    // added at once.
    update_save_button();
}

bool StepConf::load_record()
{
    const Store &s = store();
    const QVariant arg = appwin()->take_page_args();
    std::optional<Record> rec;
    bool edit = true;
    // No argument means the current step, a negative one a new step, and an index that step of the
    // current sequence; any other case leaves rec empty.
    if (!arg.isValid() || arg.isNull()) {
        if (!s.curr_conf_step().isEmpty()) rec = s.curr_conf_step();
    } else if (const int idx = arg.toInt(); idx < 0) {
        edit = false;
        const Record &seq = s.curr_conf_seq();
        // Only a fastening sequence has a step limit: a new step for it is refused once it holds
        // MAX_SEQ_STEPS steps, with a message naming the range 1 to MAX_SEQ_STEPS.
        if (!seq.isEmpty() &&
            SEQ_TYPES.from_int(rec_ival(seq, "sequence_type")) == SeqType::SEQ_TYPE_FASN &&
            s.rec_steps().size() >= MAX_SEQ_STEPS) {
            refuse_load(fent(S("ERR_VN_RNG"), {{S("vname"), fent(S("STEP_NO"))},
                                               {S("rng0"), qint64(1)},
                                               {S("rng1"), qint64(MAX_SEQ_STEPS)}}));
            return false;
        }
        rec = s.get_new_step();
    } else if (idx < s.rec_steps().size()) {
        rec = s.rec_steps()[idx];
    }
    // An index past the last step or an empty current step ends here, and the page goes back to
    // the list without a message.
    if (!rec) {
        peekerr("step editor: no step to edit for the argument", arg.toString());
        refuse_load({});
        return false;
    }

    // Torques are shown in the device unit; an unknown device unit is logged and replaced by N.m.
    int unit = int(rec_ival(s.device, "unit"));
    if (!is_tor_unit(unit)) {
        peekerr("step editor: device torque unit", unit, "out of range, N.m shown");
        unit = TOR_UNIT_NM;
    }
    m_curr_tor_unit = unit;
    const QVariant stored_unit = rec->value(S("torque_unit"));
    // A step with no stored unit is read as N.m; an unknown unit is only logged and passed on to
    // shown_values.
    const qint64 rec_unit = stored_unit.isNull() ? TOR_UNIT_NM : stored_unit.toLongLong();
    if (!is_tor_unit(rec_unit))
        peekerr("step editor: step torque unit", rec_unit, "out of range, read as N.m");
    // Torques in the device unit, the joint offset signed: as the rules
    // that check a job before it goes to a tool read the step.
    *rec = StepRules::shown_values(*rec, unit);
    m_curr_tar_type = int(rec_ival(*rec, "target_type"));
    // true for an existing step and false for a new one; the rest of the page reads it as update
    // or add.
    m_editmode = edit;
    m_rec = *rec;
    return true;
}

void StepConf::refuse_load(const QString &msg)
{
    // The form and Save stay disabled until a later load succeeds.
    wxMainForm->setEnabled(false);
    btnSave->setEnabled(false);
    AppWin *w = appwin();
    if (msg.isEmpty()) {
        // Deferred to the event loop so the page switch does not happen inside the current load.
        QTimer::singleShot(0, this, [w] { w->goto_seq_list_page(); });
        return;
    }
    // With a message, the list opens only when the error box is closed.
    w->open_errbox(msg, {}, 0, [w](const MsgBoxResult &) { w->goto_seq_list_page(); });
}

void StepConf::update_edit_mode()
{
    // White for an existing step, yellow for a new one.
    const QString color = m_editmode ? S("color:#fff") : S("color:#ff0");
    lbEditMode->setText(lang().glosvars().step(m_editmode ? S("EDIT_ITEM") : S("NEW_ITEM")));
    for (QLabel *lb : {lbEditMode, lbStepId, lbStepIdVal})
        lb->setStyleSheet(color);
    // The button text matches the EditMode that on_save_clicked passes.
    btnSave->setText(fent(m_editmode ? S("UPDATE") : S("ADD")));
}

void StepConf::setup_tool_spec()
{
    // An empty tool serial passes no tool, so tool_limits works from the default rpm and N.m
    // torque ranges given here.
    const QString sn = store().curr_conf_seq().value(S("tool_sn")).toString();
    const ToolLimits l =
        SeqToolSel::tool_limits(sn.isEmpty() ? std::nullopt : std::optional<QString>(sn),
                                m_curr_tor_unit, RNG_TOOL_RPM_DEF, RNG_TOOL_TOR_NM_DEF);
    // Stores the tool's speed and torque limits in the unit that tool_limits returns, and the
    // torque unit labels use that unit too.
    m_ranges.set_tool(l.sp, l.min_tor, l.max_tor, l.unit);
    const QString unit = fent(S(TOR_UNITS[std::size_t(l.unit)]));
    lbMaxTorUnit->setText(unit);
    lbTarTorUnit->setText(unit);
    lbMaxTorVal->setText(fmt_real(m_ranges.max_tor()));
    lbRdSpUnit->setText(fent(S("FIELD_MAX_RPM"), {{S("val"), l.sp.end()}}));
    // The filling of the fields that follows checks these four.
    const DerivedRange sp{l.sp, l.sp, {}};
    const DerivedRange tor{m_ranges.rng_tor(), m_ranges.rng_tor(), {}};
    apply_range(leRdSp, sp, false);
    apply_range(leDsSp, sp, false);
    apply_range(leTarTor, tor, false);
    apply_range(leTorWin, tor, false);
}

void StepConf::setup_fields()
{
    const Store &s = store();
    const Record &seq = s.curr_conf_seq();
    // Shows the job and sequence numbers as, for example, 4 / 2.
    lbJobSeqIdVal->setText(S("%1 / %2").arg(value_text(seq.value(S("job_id"))),
                                            value_text(seq.value(S("sequence_id")))));
    lbSeqNameVal->setText(seq.value(S("sequence_name")).toString());
    lbStepIdVal->setText(value_text(m_rec.value(S("step_id"))));
    leStepName->setText(m_rec.value(S("step_name")).toString());
    for (const ComboKeys &c : combo_keys()) {
        QComboBox *cbx = this->*c.cbx;
        qint64 v = rec_ival(m_rec, c.col);
        // target_type is stored from 1: a stored 1 selects item 0, and collect_rec adds the 1
        // back.
        if (cbx == cbxTar) v -= 1;
        // A value outside the box's items is logged and shown as the first item, so a save writes
        // that item instead of the stored value.
        if (v < 0 || v >= cbx->count()) {
            peekerr("step editor:", c.col, "holds", v, "- the first choice is shown");
            v = 0;
        }
        cbx->setCurrentIndex(int(v));
    }
    for (const StepNumField &f : step_num_fields())
        (this->*f.le)->setText(rec_num_text(m_rec.value(S(f.col)), f.real));
    for (const RadioPair &p : radio_pairs())
        (rec_ival(m_rec, p.col) != 0 ? this->*p.on : this->*p.off)->setChecked(true);
}

void StepConf::derive_loaded_ranges()
{
    // Angle limits matter when the target is not torque or the over-angle stop is on; otherwise
    // only torque limits are derived.
    const bool angles = !tor_target() || stop_on();
    // Window monitoring derives the percentage windows, and high-low monitoring derives the high
    // and low limits.
    if (window()) {
        setup_tor_win_pct();
        if (angles) setup_ang_win_pct();
    } else {
        setup_hilo_torques();
        if (angles) setup_hilo_angles();
    }
    if (thres_mode() == ThresMode::THRES_MODE_TOR)
        setup_thres_torque();
    else if (thres_mode() == ThresMode::THRES_MODE_ANG)
        setup_thres_angle();
    // Only the torque downshift has a derived range; the downshift angle has a fixed one from
    // register_fields.
    if (ds_mode() == DsMode::DS_MODE_TOR) setup_ds_torque();
    // Remembers the threshold mode the ranges were derived for.
    m_last_thres_mode = cbxThresMode->currentIndex();
}

void StepConf::recheck_loaded_fields()
{
    for (InpField *f : m_validator->fields()) {
        // Only line edits carry ranges to recheck, so other widgets are skipped.
        auto *le = qobject_cast<QLineEdit *>(f->wx);
        if (!le) continue;
        // Hidden or disabled fields cannot be edited, so their marks are cleared instead of
        // checked.
        if (le->isEnabled() && le->isVisibleTo(this))
            revalidate(le);
        else
            clear_mark(le);
    }
}

// ---- Save rule, save, close
// ------------------------------------------------------------------------

void StepConf::update_save_button()
{
    // Ignored while the page is loading or hidden.
    if (!data_ready()) return;
    const bool altered = m_watcher->alteration().any();
    // A valid new step enables Save at once, a valid existing step waits for a change, and any
    // invalid field disables it.
    btnSave->setEnabled(m_validator->is_valid() && (!m_editmode || altered));
}

Record StepConf::collect_rec() const
{
    // Starts from the loaded record, so columns not written below, such as the target angle of a
    // torque target, keep their loaded values.
    Record rec = m_rec;
    // Looks the column up in step_num_fields and stores the field text as a double or an integer
    // by its real flag; a column missing from the table writes nothing.
    const auto put_num = [&rec, this](const char *col) {
        for (const StepNumField &f : step_num_fields()) {
            if (qstrcmp(f.col, col) != 0) continue;
            const QString t = (this->*f.le)->text();
            rec.insert(S(col), f.real ? QVariant(t.toDouble()) : QVariant(t.toLongLong()));
            return;
        }
    };
    // Saved in the device unit the torques were shown in.
    rec.insert(S("torque_unit"), qint64(m_curr_tor_unit));
    // The step number is read back from its label, which setup_fields filled from the record.
    rec.insert(S("step_id"), lbStepIdVal->text().toLongLong());
    rec.insert(S("step_name"), leStepName->text());
    // Turns the item index back into the stored value counted from 1.
    rec.insert(S("target_type"), qint64(cbxTar->currentIndex() + 1));
    put_num(tor_target() ? "target_torque" : "target_angle");
    // -0.0 is saved as plus and 0.0.
    const double j = leJointOfs->text().toDouble();
    rec.insert(S("offset_direction"), enum_value(j < 0 ? Sign::SIGN_MINUS : Sign::SIGN_PLUS));
    rec.insert(S("torque_jointoffset"), std::fabs(j));
    rec.insert(S("tool_direction"), enum_value(rbDirCw->isChecked() ? Dir::DIR_CW : Dir::DIR_CCW));
    put_num("step_rpm");
    put_num("delay_time");
    rec.insert(S("monitoring_mode"),
               enum_value(window() ? TarMon::TAR_MON_WIN : TarMon::TAR_MON_HILO));
    rec.insert(S("monitoring_angle"), qint64(cbxOaStop->currentIndex()));
    // The same angle rule as in derive_loaded_ranges; only the limits of the chosen monitoring
    // mode are written.
    const bool angles = stop_on() || !tor_target();
    if (window()) {
        put_num("torque_win_target");
        put_num("torque_win");
        if (angles) {
            put_num("angle_win_target");
            put_num("angle_win");
        }
    } else {
        put_num("high_torque");
        put_num("low_torque");
        if (angles) {
            put_num("high_angle");
            put_num("low_angle");
        }
    }
    rec.insert(S("angle_mode"), qint64(cbxAngAcc->currentIndex()));
    put_num("step_k_value");
    rec.insert(S("interrupt_alarm"),
               enum_value(rbIntAlarmOn->isChecked() ? Sw::SW_ON : Sw::SW_OFF));
    rec.insert(S("threshold_mode"), qint64(cbxThresMode->currentIndex()));
    // Each mode writes only the fields it uses, and the others keep their loaded values.
    if (thres_mode() == ThresMode::THRES_MODE_TOR) put_num("threshold_torque");
    if (thres_mode() == ThresMode::THRES_MODE_ANG) put_num("threshold_angle");
    rec.insert(S("downshift_mode"), qint64(cbxDsMode->currentIndex()));
    if (ds_mode() == DsMode::DS_MODE_TOR) put_num("downshift_torque");
    if (ds_mode() == DsMode::DS_MODE_ANG) put_num("downshift_angle");
    // Every downshift mode except off has a speed.
    if (ds_mode() != DsMode::DS_MODE_OFF) put_num("downshift_speed");
    return rec;
}

void StepConf::on_save_clicked()
{
    // Guards against clicks that arrive before the form is ready or while a field is invalid.
    if (!data_ready() || !m_validator->is_valid()) return;
    const Record rec = collect_rec();
    // Adding a step to a sequence turns the downshift of its other steps
    // off: the box says so only when one had a downshift.
    bool ds_cleared = false;
    if (!m_editmode) {
        // The new step's own record id is skipped, so it never counts itself.
        const qint64 pid = rec_ival(rec, "step_rec_id");
        for (const Record &step : store().rec_steps())
            if (rec_ival(step, "step_rec_id") != pid &&
                DS_MODES.from_int(rec_ival(step, "downshift_mode")) != DsMode::DS_MODE_OFF)
                ds_cleared = true;
    }
    AppWin *w = appwin();
    // A refused or failed save returns here with m_rec and the form untouched.
    if (!w->save_step_rec(rec, m_editmode ? EditMode::Update : EditMode::Add)) return;
    // The saved record becomes the loaded one.
    m_rec = rec;
    m_validator->hide_tips();
    QString msg;
    // Updates and plain adds use the step wording; an add that turned other downshifts off uses
    // its own message.
    if (m_editmode)
        msg = lang().glosvars().step(S("MSG_UPDATE_REC_DONE"));
    else if (ds_cleared)
        msg = fent(S("MSG_ADD_STEP_DONE"));
    else
        msg = lang().glosvars().step(S("MSG_ADD_REC_DONE"));
    // The list opens once the box is closed.
    w->open_infobox(msg, {}, 0, [w](const MsgBoxResult &) { w->goto_seq_list_page(); });
}

void StepConf::on_close_clicked()
{
    // Returns to the list without saving.
    appwin()->goto_seq_list_page();
}

void StepConf::on_hidden()
{
    // Resetting the watcher and tips lets the next step start with no alteration and no tips
    // shown; clearing the data-ready flag stops late signals from enabling Save.
    m_watcher->reset();
    m_validator->hide_tips();
    set_data_ready(false);
}
