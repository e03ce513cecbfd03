/*
 * Checks tool, sequence and step records against one tool's limits and collects each violation as
 * a ChkErr instead of throwing. set_specs has to run first: it stores the speed and torque limits,
 * converted into the unit of the check, and every verify_* call fetches them through limits().
 * verify_seq records the current sequence id and verify_step the current step id, and put_err tags
 * each entry with them, so a sequence must be verified before its steps. Field readers throw
 * ToolChkError for a missing or non-numeric field. dump_errs later turns the stored glossary keys
 * into (place, message) text.
 */
#include "toolimg/tool_chk.h"

#include "core/textlit.h"

#include "core/keyplaces.h"
#include "core/lang.h"
#include "core/numfmt.h"
#include "tooldata/datautils.h"
#include "tooldata/units.h"

#include <algorithm>
#include <cmath>

namespace {

// Glossary keys of the messages, the value names and the places.
const char *const ERR_TARGET = "ERR_TARGET";
const char *const ERR_VAL_RNG = "ERR_VAL_RNG";
const char *const ERR_VAL_RNG_U = "ERR_VAL_RNG_U";
const char *const ERR_VAL_HI_U = "ERR_VAL_HI_U";
const char *const ERR_VAL_LO_VAL = "ERR_VAL_LO_VAL";
const char *const ERR_VAL_HI_VAL_U = "ERR_VAL_HI_VAL_U";
// Value names are glossary keys too; dump_errs translates them only when it renders an entry.
const char *const V_RPM = "RPM";
const char *const V_FINAL_STEP_SP = "FINAL_STEP_SP";
const char *const V_MDS_SP = "MDS_SP";
const char *const V_TAR_TOR = "TAR_TOR";
const char *const V_HI_TOR = "HI_TOR";
const char *const V_TOR_WIN_TAR = "TOR_WIN_TAR";
const char *const V_TOR_JOINT_OFS = "TOR_JOINT_OFS";
const char *const V_REV_RPM = "REV_RPM";
const char *const V_REV_THRES_TOR = "REV_THRES_TOR";
const char *const V_TOOL_TOR_FILTER = "TOOL_TOR_FILTER";
const char *const V_TOOL_MAX_TOR = "TOOL_MAX_TOR";
const char *const P_SEQ = "SEQs";
const char *const P_STEP = "STEP";

// Values of the step and sequence records the rules test: target types,
// window monitoring, the plus offset direction, and the reverse count modes
// that have no threshold torque.
constexpr qint64 TAR_TYPE_ANG = 1;
constexpr qint64 TAR_TYPE_TOR = 2;
constexpr qint64 TAR_MON_WIN = 0;
constexpr qint64 SIGN_PLUS = 0;
constexpr qint64 REV_CNTMODE_OFF = 0;
constexpr qint64 REV_CNTMODE_ANG = 2;

// Upper torque limit: 110 % of the tool's highest torque. The joint offset
// may reach 108 % of it under a torque target, 110 % under an angle target.
constexpr double HI_TOR_FACTOR = 1.1;
constexpr double JOINT_OFS_TOR_TARGET_FACTOR = 1.08;
constexpr double JOINT_OFS_ANG_TARGET_FACTOR = 1.1;
// The offset may be at most 30 % of the target torque under a torque target, or 30 % of the tool's
// highest torque under an angle target, in either direction.
constexpr double JOINT_OFS_SHARE = 0.3;
// Target (or upper torque) plus a negative offset must stay at or above 70 % of the tool's lowest
// torque.
constexpr double JOINT_OFS_MIN_FACTOR = 0.7;

// A field's value: `p`, or NULL when the record lacks the field (nullptr).
// The *_at readers take it so found; the others look `key` up in `r`.
QVariant field_at(const QVariant *p, const QString &key)
{
    // A null pointer becomes an invalid QVariant, which fails the number test, so a missing field
    // and a non-number throw the same ToolChkError.
    const QVariant v = p ? *p : QVariant();
    if (!is_integer_variant(v) && !is_real_variant(v))
        throw ToolChkError(
            QStringLiteral("field '%1' is missing or not a number: %2").arg(key, value_repr(v)));
    return v;
}

// The value of `key` when it is present, else nullptr (field_at() then
// names what is wrong).
const QVariant *field_in(const Record &r, const QString &key)
{
    const qsizetype i = r.indexOf(key);
    return i < 0 ? nullptr : &r.at(i).second;
}

double num_at(const QVariant *p, const QString &key)
{
    // The types the records hold, read without a copy or a conversion.
    if (p) {
        if (const double *d = double_in(*p)) return *d;
        if (const qint64 *n = int64_in(*p)) return static_cast<double>(*n);
    }
    // Any other numeric variant goes through field_at(), and so does a missing field, which then
    // throws.
    return field_at(p, key).toDouble();
}

double num(const Record &r, const QString &key)
{
    return num_at(field_in(r, key), key);
}

qint64 whole_at(const QVariant *p, const QString &key)
{
    if (p)
        if (const qint64 *n = int64_in(*p)) return *n;
    const QVariant v = field_at(p, key);
    if (is_integer_variant(v)) return v.toLongLong();
    const double d = v.toDouble();
    // A real is accepted only without a fraction and with magnitude at most 9.0e15: 3.0 gives 3,
    // while 3.5 or 1e16 throws.
    if (std::trunc(d) != d || std::abs(d) > 9.0e15)
        throw ToolChkError(
            QStringLiteral("field '%1' is not a whole number: %2").arg(key, value_repr(v)));
    return static_cast<qint64>(d);
}

qint64 whole(const Record &r, const QString &key)
{
    return whole_at(field_in(r, key), key);
}

// A speed or a type as shown: whole when it is whole.
QVariant shown_whole_at(const QVariant *p, const QString &key)
{
    const QVariant v = field_at(p, key);
    if (is_integer_variant(v)) return v.toLongLong();
    const double d = v.toDouble();
    // Whole reals are shown as integers, so 1200.0 appears as 1200 and 1200.5 stays a real.
    if (std::trunc(d) == d && std::abs(d) <= 9.0e15) return static_cast<qint64>(d);
    return d;
}

QVariant shown_whole(const Record &r, const QString &key)
{
    return shown_whole_at(field_in(r, key), key);
}

// Torque `v` in the record's unit `unit` as a torque in `to`.
double torque_in(double v, qint64 unit, int to)
{
    // The record's unit is checked even when it equals the target unit, so an invalid torque_unit
    // always throws.
    check_tor_unit(unit);
    return unit == to ? v : conv_tor(v, static_cast<int>(unit), to);
}

// The fields a step check reads. The check records of one job block's
// steps share their layout, so they are read by place.
enum StepField {
    SF_STEP_ID,
    SF_RPM,
    SF_TYPE,
    SF_MON,
    SF_WIN_TAR,
    SF_TAR_TOR,
    SF_HI_TOR,
    SF_WIN,
    SF_OFS,
    SF_OFS_DIR,
    SF_UNIT
};

const KeyPlaces &step_fields()
{
    // Built once on first use.
    static const KeyPlaces k({QStringLiteral("step_id"), QStringLiteral("step_rpm"),
                              QStringLiteral("target_type"), QStringLiteral("monitoring_mode"),
                              QStringLiteral("torque_win_target"), QStringLiteral("target_torque"),
                              QStringLiteral("high_torque"), QStringLiteral("torque_win"),
                              QStringLiteral("torque_jointoffset"),
                              QStringLiteral("offset_direction"), QStringLiteral("torque_unit")});
    return k;
}

} // namespace

ToolChecker::ToolChecker()
{
    clear();
}

void ToolChecker::clear()
{
    m_seqid.reset();
    m_stepid.reset();
    m_errs = ChkErrs();
}

qint64 master_ds_speed(double max_sp, double pct)
{
    // Example: 2,000 rpm at 25 % gives 500.
    return fround_int(max_sp * pct / 100);
}

void ToolChecker::set_test(bool test)
{
    m_test = test;
}

void ToolChecker::set_specs(int tor_unit, const ToolSpecs &specs)
{
    // m_tor_unit and m_limits are assigned only at the end, so a throw here or in a conversion
    // leaves the earlier unit and limits in place.
    check_tor_unit(tor_unit);
    // The QVariant fields keep the values as messages show them (the tool's whole numbers in
    // cN.m); the doubles are what the rules compare.
    Limits l;
    l.min_sp = specs.min_sp;
    l.max_sp = specs.max_sp;
    l.ds = specs.ds_sp_pct;
    l.sp0 = static_cast<double>(specs.min_sp);
    l.sp1 = static_cast<double>(specs.max_sp);
    l.ds_pct = static_cast<double>(specs.ds_sp_pct);
    if (tor_unit == TOR_UNIT_CNM) {
        l.min_tor = specs.min_tor;
        l.max_tor = specs.max_tor;
        l.q0 = static_cast<double>(specs.min_tor);
        l.q1 = static_cast<double>(specs.max_tor);
    } else {
        // Converted torques serve both as the compared and as the shown values.
        l.q0 = conv_tor(static_cast<double>(specs.min_tor), TOR_UNIT_CNM, tor_unit);
        l.q1 = conv_tor(static_cast<double>(specs.max_tor), TOR_UNIT_CNM, tor_unit);
        l.min_tor = l.q0;
        l.max_tor = l.q1;
    }
    m_tor_unit = tor_unit;
    m_limits = l;
}

QVariantList ToolChecker::specs() const
{
    if (!m_limits) return {};
    return {m_limits->min_sp, m_limits->max_sp, m_limits->min_tor, m_limits->max_tor, m_limits->ds};
}

const ToolChecker::Limits &ToolChecker::limits() const
{
    // Each verify_* call starts here, so a check before set_specs throws instead of comparing
    // against zero limits.
    if (!m_limits) throw ToolChkError(QStringLiteral("the tool's limits are not set"));
    return *m_limits;
}

double ToolChecker::torque(const Record &r, const QString &key) const
{
    // The value is read before torque_unit, so when both are missing the torque field is the one
    // reported.
    const double v = num(r, key);
    return torque_in(v, whole(r, QStringLiteral("torque_unit")), m_tor_unit);
}

double ToolChecker::round_tor(double v) const
{
    // Adding 0.0 turns a rounded -0.0 into 0.0, so no message shows "-0.0".
    return fround(v, TOR_UNIT_DPS[static_cast<std::size_t>(m_tor_unit)]) + 0.0;
}

void ToolChecker::verify_tool(const Record &r)
{
    const Limits &l = limits();
    const double f = torque(r, QStringLiteral("torque_filter"));
    // A zero filter is not checked outside test mode.
    if (f == 0 && !m_test) return;
    // The filter may not exceed the tool's highest torque; the entry is a tool entry keyed by the
    // setting, with no sequence or step.
    if (f > l.q1 || m_test)
        put_ent_err(S(V_TOOL_TOR_FILTER), S(ERR_VAL_HI_VAL_U),
                    {{QStringLiteral("vname"), S(V_TOOL_TOR_FILTER)},
                     {QStringLiteral("val"), f},
                     {QStringLiteral("vname2"), S(V_TOOL_MAX_TOR)},
                     {QStringLiteral("val2"), l.max_tor},
                     {QStringLiteral("unit"), qint64(m_tor_unit)}});
}

void ToolChecker::verify_seq(const Record &r)
{
    const Limits &l = limits();
    // The sequence id is stored before any rule so its entries carry it; the step id is cleared so
    // they do not carry a step of the previous sequence.
    m_seqid = whole(r, QStringLiteral("sequence_id"));
    m_stepid.reset();

    const double rpm = num(r, QStringLiteral("rev_rpm"));
    // The reverse speed must lie in the tool's speed range, both ends included.
    if (rpm < l.sp0 || rpm > l.sp1 || m_test)
        put_err(S(ERR_VAL_RNG), {{QStringLiteral("vname"), S(V_REV_RPM)},
                                 {QStringLiteral("val"), shown_whole(r, QStringLiteral("rev_rpm"))},
                                 {QStringLiteral("rng0"), l.min_sp},
                                 {QStringLiteral("rng1"), l.max_sp}});

    const qint64 mode = whole(r, QStringLiteral("rev_cnt_mode"));
    // With reverse counting off or by angle there is no threshold torque, so the check ends here.
    if (mode == REV_CNTMODE_OFF || mode == REV_CNTMODE_ANG) return;

    const double thr = torque(r, QStringLiteral("rev_threshold_torque"));
    if (thr > l.q1 || m_test)
        put_err(S(ERR_VAL_HI_U), {{QStringLiteral("vname"), S(V_REV_THRES_TOR)},
                                  {QStringLiteral("val"), thr},
                                  {QStringLiteral("lim"), l.max_tor},
                                  {QStringLiteral("unit"), qint64(m_tor_unit)}});
}

void ToolChecker::verify_step(const Record &r, qint64 tot_steps)
{
    const Limits &l = limits();
    const KeyPlaces &fields = step_fields();
    const KeyPlaces::Places at = fields.of(r);
    // When the record's places are known (not null), fields are fetched by their place in the
    // shared layout; otherwise each is looked up by key.
    const auto in = [&](StepField f) {
        return at.isNull() ? field_in(r, fields.keys().at(f)) : &KeyPlaces::value(r, at, f);
    };
    const auto key = [&](StepField f) -> const QString & { return fields.keys().at(f); };
    const auto whole_f = [&](StepField f) { return whole_at(in(f), key(f)); };
    // Each torque is converted from the step's own torque_unit into the unit of the check.
    const auto torque_f = [&](StepField f) {
        const double v = num_at(in(f), key(f));
        return torque_in(v, whole_f(SF_UNIT), m_tor_unit);
    };
    const qint64 step_id = whole_f(SF_STEP_ID);
    // Stored before the first rule so every entry of this step carries it.
    m_stepid = step_id;
    const qint64 unit = m_tor_unit;

    // Speed.
    const double rpm = num_at(in(SF_RPM), key(SF_RPM));
    const QVariant rpm_shown = shown_whole_at(in(SF_RPM), key(SF_RPM));
    if (rpm < l.sp0 || rpm > l.sp1 || m_test)
        put_err(S(ERR_VAL_RNG), {{QStringLiteral("vname"), S(V_RPM)},
                                 {QStringLiteral("val"), rpm_shown},
                                 {QStringLiteral("rng0"), l.min_sp},
                                 {QStringLiteral("rng1"), l.max_sp}});

    // The last step must not run slower than the master downshift speed.
    if (step_id == tot_steps && (l.ds_pct != 0 || m_test)) {
        const qint64 d = master_ds_speed(l.sp1, l.ds_pct);
        if (static_cast<double>(d) > rpm || m_test)
            put_err(S(ERR_VAL_LO_VAL),
                    {{QStringLiteral("vname"), S(V_FINAL_STEP_SP)},
                     {QStringLiteral("val"), rpm_shown},
                     {QStringLiteral("vname2"), S(V_MDS_SP)},
                     {QStringLiteral("val2"),
                      QStringLiteral("%1 (%2 x %3%)")
                          .arg(QString::number(d), value_text(l.max_sp), value_text(l.ds))}});
    }

    const qint64 tar_type = whole_f(SF_TYPE);
    // An unknown target type is reported once and ends the step's check, since the torque and
    // offset rules depend on it.
    if (tar_type != TAR_TYPE_ANG && tar_type != TAR_TYPE_TOR) {
        put_err(S(ERR_TARGET), {{QStringLiteral("val"), tar_type}});
        return;
    }
    const bool tor_target = tar_type == TAR_TYPE_TOR;
    const bool window = whole_f(SF_MON) == TAR_MON_WIN;

    // Under window monitoring the window target is the target torque.
    double t = 0;
    // Only a torque target has a target torque to range-check; under an angle target t stays 0 and
    // is not used.
    if (tor_target) {
        t = torque_f(window ? SF_WIN_TAR : SF_TAR_TOR);
        if (t < l.q0 || t > l.q1 || m_test)
            put_err(S(ERR_VAL_RNG_U), {{QStringLiteral("vname"), S(V_TAR_TOR)},
                                       {QStringLiteral("val"), t},
                                       {QStringLiteral("rng0"), l.min_tor},
                                       {QStringLiteral("rng1"), l.max_tor},
                                       {QStringLiteral("unit"), unit}});
    }

    // Upper torque: the high limit, or the top of the window.
    const double lim = round_tor(l.q1 * HI_TOR_FACTOR);
    double u = 0;
    if (!window) {
        u = torque_f(SF_HI_TOR);
        if (u > lim || m_test)
            put_err(S(ERR_VAL_HI_U), {{QStringLiteral("vname"), S(V_HI_TOR)},
                                      {QStringLiteral("val"), u},
                                      {QStringLiteral("lim"), lim},
                                      {QStringLiteral("unit"), unit}});
    } else {
        const double w = torque_f(SF_WIN_TAR);
        // The window percentage is read as it is, not converted: w = 200 with torque_win 10 gives
        // an upper torque of 220.
        const double p = num_at(in(SF_WIN), key(SF_WIN));
        u = round_tor(w + w * p / 100);
        if (u > lim || m_test)
            put_err(S(ERR_VAL_HI_U), {{QStringLiteral("vname"), S(V_TOR_WIN_TAR)},
                                      {QStringLiteral("val"), u},
                                      {QStringLiteral("lim"), lim},
                                      {QStringLiteral("unit"), unit}});
    }

    // Joint offset.
    double o = torque_f(SF_OFS);
    // A minus direction negates the offset; adding 0.0 keeps a zero offset from becoming -0.0.
    if (whole_f(SF_OFS_DIR) != SIGN_PLUS) o = -o + 0.0;
    double a, hi, lo;
    // The range is ±a, narrowed so that target plus offset stays within 108 % of the highest
    // torque and at least 70 % of the lowest. With q0 = 50, q1 = 500 and t = 480: a = 144, hi =
    // min(144, 540 - 480) = 60, lo = max(-144, 35 - 480) = -144.
    if (tor_target) {
        a = JOINT_OFS_SHARE * t;
        hi = std::min(a, JOINT_OFS_TOR_TARGET_FACTOR * l.q1 - t);
        lo = std::max(-a, JOINT_OFS_MIN_FACTOR * l.q0 - t);
    } else {
        a = JOINT_OFS_SHARE * l.q1;
        hi = std::min(a, JOINT_OFS_ANG_TARGET_FACTOR * l.q1 - u);
        lo = std::max(-a, JOINT_OFS_MIN_FACTOR * l.q0 - u);
    }
    // The comparison and the message use the same rounded bounds.
    hi = round_tor(hi);
    lo = round_tor(lo);
    if (o > hi || o < lo || m_test)
        put_err(S(ERR_VAL_RNG_U), {{QStringLiteral("vname"), S(V_TOR_JOINT_OFS)},
                                   {QStringLiteral("val"), o},
                                   {QStringLiteral("rng0"), lo},
                                   {QStringLiteral("rng1"), hi},
                                   {QStringLiteral("unit"), unit}});
}

void ToolChecker::put_err(const QString &err, const GlosValues &kw)
{
    // Tagged with the sequence and step current at the time, and no entity key.
    m_errs.append(ChkErr{m_seqid, m_stepid, QString(), err, kw});
}

void ToolChecker::put_ent_err(const QString &ent, const QString &err, const GlosValues &kw)
{
    // Tool entries carry no ids; dump_errs uses the missing seq_id to name the entity instead.
    m_errs.append(ChkErr{std::nullopt, std::nullopt, ent, err, kw});
}

QList<std::pair<QString, QString>> ToolChecker::dump_errs(const ChkErrs &errs) const
{
    // An empty argument selects the checker's own entries, so an empty list cannot be rendered on
    // its own.
    const ChkErrs &list = errs.isEmpty() ? m_errs : errs;
    QList<std::pair<QString, QString>> out;
    out.reserve(list.size());
    for (const ChkErr &e : list) {
        QString place;
        if (!e.seq_id) {
            place = fent(e.ent);
        } else {
            // The place is the glossary text of P_SEQ, a hyphen and the id, with the step appended
            // the same way when it is set.
            place = fent(S(P_SEQ)) + u'-' + QString::number(*e.seq_id);
            if (e.step_id) place += u' ' + fent(S(P_STEP)) + u'-' + QString::number(*e.step_id);
        }
        // A copy is filled in, so the stored entry keeps its keys and unit index and can be
        // rendered again later in another language.
        GlosValues values = e.kw;
        const QVariant unit = values.value(QStringLiteral("unit"));
        // Only an integer that is a valid torque-unit index is replaced by its glossary name; any
        // other value is left as it is.
        if (is_integer_variant(unit) && is_tor_unit(unit.toLongLong())) {
            const QString name = fent(S(TOR_UNITS[static_cast<std::size_t>(unit.toLongLong())]));
            values.insert(QStringLiteral("unit"), name);
        }
        for (const char *k : {"vname", "vname2"}) {
            if (!values.contains(S(k))) continue;
            const QString name = fent(values.value(S(k)).toString());
            values.insert(S(k), name);
        }
        // The message is formatted from its glossary key with the filled values, then capitalized.
        out.append({place, smart_capitalize(fent(e.err, values))});
    }
    return out;
}
