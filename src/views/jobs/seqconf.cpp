/*
 * Drives the sequence form from four static tables that tie record columns to widgets: numeric
 * line edits, on/off radio pairs, index-valued combos, and label texts. Retranslation, validator
 * setup, filling and saving all walk the same tables, so each row is handled the same way in every
 * pass. update_data clears data_ready, runs load_record (which chooses the record and edit mode)
 * and fill_fields, and sets up the form watcher on the filled form. Only then does it replay the
 * two combo signals so the enabling rules see the loaded values. The Save button's state comes
 * from the validator and, when updating, also from the watcher's change mask.
 */
#include "views/jobs/seqconf.h"

#include "core/lang.h"
#include "core/numfmt.h"
#include "core/textlit.h"
#include "db/database.h"
#include "qtx/msgbox.h"
#include "store/editmode.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "tooldata/units.h"
#include "views/frame/appwin.h"
#include "views/frame/formwatcher.h"
#include "views/frame/validators.h"
#include "views/jobs/recvals.h"
#include "views/jobs/seqsaved.h"
#include "views/jobs/seqtoolsel.h"

namespace {

// One numeric column. real decides both how the stored value is shown (fmt_real or a plain
// integer) and which QVariant type save writes back.
struct NumField
{
    const char *col;
    // A pointer to a member of the generated form, applied to the page with this->*.
    QLineEdit *Ui_SeqConf::*le;
    const ValueRange *rng; // null: the tool selector's
    bool real;
};

// loaded_text looks columns up in this list by name, so a numeric column must appear here to get
// its loaded text back when its group is disabled.
const QList<NumField> &num_fields()
{
    // Built once on first use and shared by every call; initialisation of a function-local static
    // is thread-safe in C++.
    static const QList<NumField> f{
        {"tightening_repeat", &Ui_SeqConf::leTr, &RNG_TR, false},
        {"seq_high_angle", &Ui_SeqConf::leHiAng, &RNG_SEQ_HI_ANG, false},
        {"seq_low_angle", &Ui_SeqConf::leLoAng, &RNG_SEQ_LO_ANG, false},
        {"sequence_timeout", &Ui_SeqConf::leTmout, &RNG_SEQ_TMOUT, true},
        {"dt_time", &Ui_SeqConf::leDt, &RNG_SEQ_DT, false},
        {"tt_time", &Ui_SeqConf::leTt, &RNG_SEQ_TT, false},
        {"rev_force", &Ui_SeqConf::leRevForce, &RNG_REV_FORCE, false},
        {"rev_threshold_angle", &Ui_SeqConf::leRevThresAng, &RNG_THRES_ANG, false},
        {"rev_rpm", &Ui_SeqConf::leRevSp, nullptr, false},
        {"rev_threshold_torque", &Ui_SeqConf::leRevThresTor, nullptr, true},
    };
    return f;
}

// A column stored as an Sw value and shown as two radio buttons. fill_fields checks the on button
// only for SW_ON; any other value, including a missing one read as 0, checks the off button.
struct SwField
{
    const char *col;
    QRadioButton *Ui_SeqConf::*off;
    QRadioButton *Ui_SeqConf::*on;
};

const QList<SwField> &sw_fields()
{
    // keep_pre_step is listed so its radios are filled and translated, but init_self hides both of
    // them and save always writes SW_OFF for it.
    static const QList<SwField> f{
        {"ok_sequence", &Ui_SeqConf::rbSeqOkOff, &Ui_SeqConf::rbSeqOkOn},
        {"ok_sequence_stop", &Ui_SeqConf::rbSeqOkStopOff, &Ui_SeqConf::rbSeqOkStopOn},
        {"ok_rev_disable", &Ui_SeqConf::rbOkRevDisOff, &Ui_SeqConf::rbOkRevDisOn},
        {"ng_rev_disable", &Ui_SeqConf::rbNgRevDisOff, &Ui_SeqConf::rbNgRevDisOn},
        {"keep_pre_step", &Ui_SeqConf::rbPreStepOff, &Ui_SeqConf::rbPreStepOn},
    };
    return f;
}

struct EnumField
{
    const char *col;
    XComboBox *Ui_SeqConf::*cbx;
    QStringList keys; // the box index is the value; none: "NO" and the digits
};

const QList<EnumField> &enum_fields()
{
    // ng_stop has no keys, so it gets eleven items: the "NO" text at index 0, then "1" to "9".
    // Choosing "3" stores 3.
    static const QList<EnumField> f{
        {"ng_stop", &Ui_SeqConf::cbxNgStop, {}},
        {"dt_tt", &Ui_SeqConf::cbxTmNotif, SEQ_TMCNTS.labels()},
        {"rev_direction", &Ui_SeqConf::cbxRevBtn, REV_DIRS.labels()},
        {"rev_cnt_mode", &Ui_SeqConf::cbxRevCnt, REV_CNTMODES.labels()},
    };
    return f;
}

// Pairs each label with its text key. The three time-unit labels share the TM_SEC key.
const QList<std::pair<QLabel * Ui_SeqConf::*, const char *>> &label_keys()
{
    static const QList<std::pair<QLabel * Ui_SeqConf::*, const char *>> l{
        {&Ui_SeqConf::lbJobName, "JOB_NAME"},
        {&Ui_SeqConf::lbSeqId, "SEQ_ID"},
        {&Ui_SeqConf::lbSeqName, "SEQ_NAME"},
        {&Ui_SeqConf::lbTool, "TOOL_SEL"},
        {&Ui_SeqConf::lbTr, "TRX"},
        {&Ui_SeqConf::lbHiAng, "SEQ_HI_ANG"},
        {&Ui_SeqConf::lbLoAng, "SEQ_LO_ANG"},
        {&Ui_SeqConf::lbNgStop, "NG_STOP"},
        {&Ui_SeqConf::lbSeqOk, "SEQ_OK"},
        {&Ui_SeqConf::lbSeqOkStop, "SEQ_OK_STOP"},
        {&Ui_SeqConf::lbTmout, "FASN_TMOUT"},
        {&Ui_SeqConf::lbTmNotif, "TM_NOTIF"},
        {&Ui_SeqConf::lbDt, "DT"},
        {&Ui_SeqConf::lbTt, "TT"},
        {&Ui_SeqConf::lbRevBtn, "REV_BTN"},
        {&Ui_SeqConf::lbRevForce, "REV_FORCE"},
        {&Ui_SeqConf::lbOkRevDis, "REV_DIS_ON_OK"},
        {&Ui_SeqConf::lbNgRevDis, "REV_DIS_ON_NG"},
        {&Ui_SeqConf::lbRevSp, "REV_RPM"},
        {&Ui_SeqConf::lbRevCnt, "REV_CNT"},
        {&Ui_SeqConf::lbRevThresTor, "REV_THRES_TOR"},
        {&Ui_SeqConf::lbRevThresAng, "REV_THRES_ANG"},
        {&Ui_SeqConf::lbTmoutUnit, "TM_SEC"},
        {&Ui_SeqConf::lbDtUnit, "TM_SEC"},
        {&Ui_SeqConf::lbTtUnit, "TM_SEC"},
    };
    return l;
}

// Sets a combo's item texts, keeping its choice.
void set_items(QComboBox *cbx, const QStringList &texts)
{
    // Blocks signals so that rebuilding the items does not emit currentIndexChanged and run the
    // enabling rules in the middle of retranslation.
    const QSignalBlocker block(cbx);
    const int idx = cbx->currentIndex();
    // Rebuilds only when the item count differs; with an equal count the items are renamed in
    // place, so the index stays on the same entry.
    if (cbx->count() != texts.size()) {
        cbx->clear();
        cbx->addItems(texts);
    } else {
        for (int i = 0; i < texts.size(); ++i)
            cbx->setItemText(i, texts[i]);
    }
    cbx->setCurrentIndex(idx);
}

// Parses the text as a double or a long long depending on real. Empty or unparsable text fails
// before the range is consulted; for example, "12.5" checked as an integer fails.
bool in_range(const QString &text, const ValueRange &rng, bool real)
{
    bool ok = false;
    const QVariant v = real ? QVariant(text.toDouble(&ok)) : QVariant(text.toLongLong(&ok));
    return ok && rng.contains(v);
}

} // namespace

SeqConf::SeqConf(AppWin *appwin, QWidget *parent) : BasePage(appwin, parent) {}

void SeqConf::setup_ui()
{
    setupUi(this);
    // Without this attribute a plain QWidget does not paint a stylesheet background.
    wxFooter->setAttribute(Qt::WA_StyledBackground);
    lnBands->setAutoFillBackground(true);
    // The percent sign is a literal and is not translated.
    lbRevForceUnit->setText(S("%"));
}

void SeqConf::retranslate_self()
{
    for (const auto &[lb, key] : label_keys())
        (this->*lb)->setText(fent(S(key)));
    for (const SwField &f : sw_fields()) {
        (this->*f.off)->setText(fent(S("SW_OFF")));
        (this->*f.on)->setText(fent(S("SW_ON")));
    }
    // The prestep label is emptied to match its radios, which init_self hides.
    lbPreStep->clear();
    btnClose->setText(fent(S("CLOSE")));
    for (const EnumField &f : enum_fields()) {
        QStringList texts;
        if (!f.keys.isEmpty()) {
            for (const QString &k : f.keys)
                texts << fent(k);
        } else {
            texts << fent(S("OP_NO"));
            for (int i = 1; i <= 9; ++i)
                texts << QString::number(i);
        }
        set_items(this->*f.cbx, texts);
    }
    // m_toolsel is created in init_self. A retranslation that runs before init_self stops here
    // after setting the static texts.
    if (!m_toolsel) return;
    apply_mode();
    m_toolsel->retranslate();
    // The unit label is set only when the tool's unit is a valid TOR_UNITS index, which keeps the
    // array access in range.
    if (is_tor_unit(m_toolsel->curr_tor_unit()))
        lbRevThresTorUnit->setText(fent(S(TOR_UNITS[std::size_t(m_toolsel->curr_tor_unit())])));
}

void SeqConf::init_self()
{
    // The validator calls update_save_button with an empty mask whenever validity changes. The
    // watcher below passes the mask of fields that differ.
    m_validator = new InputValidator([this] { update_save_button(); }, nullptr, this);
    add_validator(m_validator);
    m_watcher = new FormWatcher(wxMainForm, m_validator,
                                [this](const FieldMask &mask) { update_save_button(mask); });
    m_watcher->setParent(this);
    rbPreStepOff->hide();
    rbPreStepOn->hide();
    // The name field's length limit is the end of its range.
    leSeqName->setMaxLength(int(RNG_SEQ_NAME.end().toLongLong()));

    FieldOpts name;
    name.validator = common_obj_name_validator();
    name.ent_val_err = S("FIELD_USE_ALPHANUM_TAIL");
    m_validator->setup_field(leSeqName, lbSeqName, FieldType::Text, name);
    for (const NumField &f : num_fields()) {
        // Fields without a range (reverse speed and threshold torque) are set up by the tool
        // selector in setup_fields against the tool's limits.
        if (!f.rng) continue;
        // Finds the label by naming convention: "leHiAng" minus its first two letters is "HiAng",
        // which gives "lbHiAng".
        QLabel *lb = qobject_cast<QLabel *>(
            findChild<QLabel *>(S("lb") + (this->*f.le)->objectName().mid(2)));
        FieldOpts o;
        // The two angle fields also get a cross check, so each is re-judged against the other's
        // current text.
        if (f.le == &Ui_SeqConf::leHiAng)
            o.check = [this](const InpField &, const QString &t, bool inv) {
                return check_angles(true, t, inv);
            };
        if (f.le == &Ui_SeqConf::leLoAng)
            o.check = [this](const InpField &, const QString &t, bool inv) {
                return check_angles(false, t, inv);
            };
        m_validator->setup_field(this->*f.le, lb, *f.rng, o);
    }
    SeqToolSel::Widgets w;
    w.cbxTool = cbxTool;
    w.lbConnSt = lbConnSt;
    w.leRevSp = leRevSp;
    w.lbRevSpUnit = lbRevSpUnit;
    w.leRevThresTor = leRevThresTor;
    w.lbRevThresTor = lbRevThresTor;
    w.lbRevSp = lbRevSp;
    // The selector reads readiness through this callback, so it also ignores events while the page
    // is loading.
    m_toolsel = new SeqToolSel(
        w, m_validator, [this] { return data_ready(); }, this);
    m_toolsel->setup_fields();

    connect(cbxTmNotif, &QComboBox::currentIndexChanged, this, &SeqConf::on_tmnotif_select_changed);
    connect(cbxRevCnt, &QComboBox::currentIndexChanged, this, &SeqConf::on_revcnt_select_changed);
    connect(btnSave, &QPushButton::clicked, this, &SeqConf::on_save_clicked);
    connect(btnClose, &QPushButton::clicked, this, [this] { appwin()->goto_seq_list_page(); });
    connect(rbSeqOkOff, &QRadioButton::toggled, this, &SeqConf::on_seqok_off_toggled);
    appwin()->add_debug_vars({{S("seqconf"), QVariant::fromValue<QObject *>(this)}});
    // Until the first load, the combo handlers and the save-button update return early.
    set_data_ready(false);
}

// ---- Loading
// ---------------------------------------------------------------------------------

void SeqConf::update_data()
{
    // Cleared while loading so that the combo handlers and the Save button ignore the half-filled
    // form.
    set_data_ready(false);
    load_record();
    fill_fields();
    // Set up after fill_fields, so it works on the texts just loaded.
    m_watcher->setup();
    set_data_ready(true);
    // The enabling rules run for the loaded values.
    emit cbxTmNotif->currentIndexChanged(cbxTmNotif->currentIndex());
    emit cbxRevCnt->currentIndexChanged(cbxRevCnt->currentIndex());
    // With an empty mask, an Update page keeps Save disabled until the watcher reports a change.
    update_save_button();
    btnClose->setFocus();
}

void SeqConf::connect_signals()
{
    // Tool connection changes are sent straight to the tool selector.
    connect_shown(appwin(), &AppWin::signal_tool_conn_changed, m_toolsel,
                  &SeqToolSel::on_tool_conn_changed);
}

void SeqConf::load_record()
{
    const Store &s = store();
    // The page argument is taken here. An invalid or null argument means the store's current
    // sequence; an integer means an index into rec_seqs. An index out of range, or no current
    // sequence, leads to a new record.
    const QVariant arg = appwin()->take_page_args();
    std::optional<Record> src;
    if (!arg.isValid() || arg.isNull()) {
        if (!s.curr_conf_seq().isEmpty()) src = s.curr_conf_seq();
    } else if (const int idx = arg.toInt(); idx >= 0 && idx < s.rec_seqs().size()) {
        src = s.rec_seqs()[idx];
    }
    if (!src) {
        // A new record from the store, or an empty Record if the store gives none. No edit mode
        // means adding.
        m_rec = s.get_new_seq(enum_value(SeqType::SEQ_TYPE_FASN)).value_or(Record());
        m_editmode.reset();
        m_srctype.reset();
    } else if (const qint64 type = rec_ival(*src, "sequence_type");
               SEQ_TYPES.from_int(type) != SeqType::SEQ_TYPE_FASN) {
        // For a sequence of another type, only its identity and enable columns are kept, and the
        // type is set to fastening. The remaining columns come from the table defaults, or are
        // absent when there is no database.
        Record keep;
        for (const char *k :
             {"job_id", "seq_rec_id", "sequence_id", "sequence_name", "sequence_enable"})
            keep.insert(S(k), src->value(S(k)));
        keep.insert(S("sequence_type"), enum_value(SeqType::SEQ_TYPE_FASN));
        keep.insert(S("sequence_delay"), DEF_SEQ_DELAY);
        m_rec = s.db ? s.db->get_table_default_rec(S("sequence"), keep) : keep;
        m_editmode = EditMode::Change;
        // The original type is kept so that save can pass it to the facade with the Change mode.
        m_srctype = int(type);
    } else {
        m_rec = *src;
        m_editmode = EditMode::Update;
        m_srctype = int(enum_value(SeqType::SEQ_TYPE_FASN));
    }
    const int unit = int(s.device.value(S("unit")).toLongLong());
    // The second argument tells the selector whether this is an update of an existing fastening
    // sequence.
    m_toolsel->load_inventory(m_rec, m_editmode == EditMode::Update, unit);
    if (is_tor_unit(unit)) {
        lbRevThresTorUnit->setText(fent(S(TOR_UNITS[std::size_t(unit)])));
        // When the record's stored torque unit is valid and differs from the device's unit, the
        // threshold torque is converted into the device's unit. The record's unit is then set to
        // the device's unit, so save stores the value and its unit together.
        const qint64 rec_unit = rec_ival(m_rec, "torque_unit");
        if (rec_unit != unit && is_tor_unit(rec_unit))
            m_rec.insert(
                S("rev_threshold_torque"),
                conv_tor(m_rec.value(S("rev_threshold_torque")).toDouble(), int(rec_unit), unit));
        m_rec.insert(S("torque_unit"), qint64(unit));
    }
    apply_mode();
}

void SeqConf::apply_mode()
{
    // Adding shows yellow (#ff0), changing shows orange (#ffa500) and updating shows white (#fff),
    // on both the sequence-id label and its value.
    const char *key = !m_editmode ? "ADD" : m_editmode == EditMode::Change ? "CHANGE" : "UPDATE";
    const char *color = !m_editmode ? "#ff0" : m_editmode == EditMode::Change ? "#ffa500" : "#fff";
    btnSave->setText(fent(S(key)));
    const QString css = S("color:%1;").arg(QLatin1String(color));
    lbSeqId->setStyleSheet(css);
    lbSeqIdVal->setStyleSheet(css);
}

// Returns the stored value of a numeric column as field text. A column that is not in num_fields
// gives an empty string.
QString SeqConf::loaded_text(const char *col) const
{
    for (const NumField &f : num_fields())
        if (qstrcmp(f.col, col) == 0) return rec_num_text(m_rec.value(S(col)), f.real);
    return QString();
}

void SeqConf::fill_fields()
{
    const Store &s = store();
    const QString tool = m_rec.value(S("tool_sn")).toString();
    // An empty serial number means no tool is selected.
    m_toolsel->select_tool(tool.isEmpty() ? std::nullopt : std::optional<QString>(tool));
    // The job name comes from the store's current job, not from the sequence record.
    lbJobNameVal->setText(s.curr_conf_job().value(S("job_name")).toString());
    lbSeqIdVal->setText(m_rec.value(S("sequence_id")).toString());
    leSeqName->setText(m_rec.value(S("sequence_name")).toString());
    for (const NumField &f : num_fields())
        (this->*f.le)->setText(rec_num_text(m_rec.value(S(f.col)), f.real));
    for (const SwField &f : sw_fields())
        (SWS.from_int(rec_ival(m_rec, f.col)) == Sw::SW_ON ? this->*f.on : this->*f.off)
            ->setChecked(true);
    // Called directly because setChecked on a button that is already checked emits no toggled
    // signal, so the stop-on-OK group would otherwise keep a stale state.
    on_seqok_off_toggled(rbSeqOkOff->isChecked());
    for (const EnumField &f : enum_fields()) {
        QComboBox *cbx = this->*f.cbx;
        const qint64 v = rec_ival(m_rec, f.col);
        // A stored value outside the combo's items falls back to index 0. For example, 12 in
        // ng_stop, which has 10 items, selects "NO".
        cbx->setCurrentIndex(v >= 0 && v < cbx->count() ? int(v) : 0);
    }
    // A text equal to the one shown before emits nothing: every field is
    // checked again against this record's ranges and limits.
    QList<QWidget *> les{leSeqName};
    for (const NumField &f : num_fields())
        les << this->*f.le;
    m_validator->revalidate_wxs(les, true);
}

// ---- Rules
// -----------------------------------------------------------------------------------

void SeqConf::update_save_button(const FieldMask &alteration)
{
    // Ignored while loading.
    if (!data_ready()) return;
    const bool invalid = !m_validator->is_valid();
    // Add and Change enable Save whenever the form is valid. Update also needs at least one field
    // changed.
    btnSave->setEnabled(!invalid && (m_editmode != EditMode::Update || alteration.any()));
}

QString SeqConf::check_angles(bool high, const QString &text, bool invalid)
{
    // A field that is already invalid on its own is not cross-checked, and neither is one whose
    // partner is out of range.
    if (invalid) return {};
    QLineEdit *other = high ? leLoAng : leHiAng;
    const QString otext = other->text();
    if (!in_range(otext, high ? RNG_SEQ_LO_ANG : RNG_SEQ_HI_ANG, false)) return {};
    const qint64 hi = high ? text.toLongLong() : otext.toLongLong();
    const qint64 lo = high ? otext.toLongLong() : text.toLongLong();
    const QString hi_err = fent(S("FIELD_ANG_HI_MUST_GT_LO"));
    const QString lo_err = fent(S("FIELD_ANG_LO_MUST_LT_HI"));
    // A low angle of 0 sets no condition.
    if (lo != 0 && hi <= lo) {
        m_validator->set_wx_invalid(other, true, high ? lo_err : hi_err);
        return high ? hi_err : lo_err;
    }
    // Revalidates the partner on its own terms, clearing a cross error it got earlier.
    m_validator->validate_field(other, otext, false, true);
    return {};
}

void SeqConf::enable_group(const QList<QWidget *> &group, QLineEdit *le, const QString &loaded,
                           bool enable)
{
    // Only when disabling: a field whose text is out of range gets the loaded text back, so a
    // disabled field does not keep a value it cannot save.
    if (!enable && le) {
        const InpField *f = m_validator->get_inp(le);
        const bool real = f && f->vtype == FieldType::Real;
        if (f && f->rng && !in_range(le->text(), *f->rng, real)) le->setText(loaded);
    }
    for (QWidget *w : group)
        w->setEnabled(enable);
}

void SeqConf::on_tmnotif_select_changed(int index)
{
    if (!data_ready()) return;
    // An index with no SeqTmcnt disables both the DT and the TT group.
    const std::optional<SeqTmcnt> tm = SEQ_TMCNTS.from_int(index);
    const bool all = tm == SeqTmcnt::SEQ_TMCNT_ALL;
    enable_group({lbDt, leDt, lbDtUnit}, leDt, loaded_text("dt_time"),
                 tm == SeqTmcnt::SEQ_TMCNT_DT || all);
    enable_group({lbTt, leTt, lbTtUnit}, leTt, loaded_text("tt_time"),
                 tm == SeqTmcnt::SEQ_TMCNT_TT || all);
}

void SeqConf::on_revcnt_select_changed(int index)
{
    if (!data_ready()) return;
    const std::optional<RevCntmode> mode = REV_CNTMODES.from_int(index);
    // TOR_FIRST enables both thresholds, just like ALL.
    const bool all =
        mode == RevCntmode::REV_CNTMODE_ALL || mode == RevCntmode::REV_CNTMODE_TOR_FIRST;
    enable_group({lbRevThresTor, leRevThresTor, lbRevThresTorUnit}, leRevThresTor,
                 loaded_text("rev_threshold_torque"), mode == RevCntmode::REV_CNTMODE_TOR || all);
    enable_group({lbRevThresAng, leRevThresAng}, leRevThresAng, loaded_text("rev_threshold_angle"),
                 mode == RevCntmode::REV_CNTMODE_ANG || all);
}

void SeqConf::on_seqok_off_toggled(bool off)
{
    // The stop-on-OK choice is enabled only while OK sequence is on.
    for (QWidget *w : {static_cast<QWidget *>(lbSeqOkStop), static_cast<QWidget *>(rbSeqOkStopOff),
                       static_cast<QWidget *>(rbSeqOkStopOn)})
        w->setEnabled(!off);
}

// ---- Saving
// ----------------------------------------------------------------------------------

void SeqConf::on_save_clicked()
{
    if (!data_ready() || !m_validator->is_valid()) return;
    // With a tool chosen, the record is saved at once. Without one, the user confirms saving
    // without a tool first.
    if (m_toolsel->chosen_sn()) {
        save();
        return;
    }
    // Hides the validator's tips before the message box opens.
    m_validator->hide_tips();
    MsgBoxOpts o = MsgBoxOpts::centred();
    o.mode = QString(MB_QUES);
    o.result_cb = [this](const MsgBoxResult &res) {
        // data_ready is checked again because the page may have been hidden, which clears it,
        // while the box was open.
        if (res.name == MBB_CONFIRM.name && data_ready()) save();
    };
    appwin()->open_msgbox(fent(S("SEL_TOOL_FOR_SPEC")), fent(S("NO_TOOL_SEL")),
                          {MBB_CONFIRM, MBB_CANCEL}, o);
}

void SeqConf::save()
{
    // Works on a copy, so m_rec changes only when the facade accepts the save.
    Record rec = m_rec;
    const auto sn = m_toolsel->chosen_sn();
    const auto name = m_toolsel->chosen_name();
    rec.insert(S("tool_sn"), sn ? QVariant(*sn) : QVariant());
    rec.insert(S("select_tool"), name ? QVariant(*name) : QVariant());
    rec.insert(S("sequence_name"), leSeqName->text());
    for (const NumField &f : num_fields()) {
        const QString t = (this->*f.le)->text();
        // Empty text in a disabled field is saved as 0.
        rec.insert(S(f.col), f.real ? QVariant(t.toDouble()) : QVariant(t.toLongLong()));
    }
    for (const SwField &f : sw_fields())
        rec.insert(S(f.col), enum_value((this->*f.on)->isChecked() ? Sw::SW_ON : Sw::SW_OFF));
    rec.insert(S("keep_pre_step"), enum_value(Sw::SW_OFF));
    for (const EnumField &f : enum_fields())
        rec.insert(S(f.col), qint64((this->*f.cbx)->currentIndex()));

    // No edit mode means the record is added.
    const EditMode mode = m_editmode.value_or(EditMode::Add);
    // On refusal or failure the page keeps its input and m_rec stays unchanged.
    if (!appwin()->save_seq_rec(rec, mode, m_srctype)) return;
    m_rec = rec;
    show_seq_saved(appwin(), m_editmode, m_validator);
}

void SeqConf::on_hidden()
{
    // Drops the watcher's state and the tool choice, so the next show starts from a fresh load.
    m_watcher->reset();
    m_toolsel->clear();
    set_data_ready(false);
    appwin()->reset_curr_conf_seq_tab();
}
