// Job staging: the images a client writes are checked against the connected
// tool's limits, become job, sequence and step records, and are packed into
// the chunks of a job block write. Validated sequences remember the tool they
// were checked for, so a job is only ever written into that tool.
#include "modbus/mbus_data.h"

#include "core/textlit.h"

#include "store/dbrec.h"
#include "store/recdefs.h"
#include "tooldata/datautils.h"
#include "tooldata/mdata.h"
#include "tooldata/tool_mdata.h"
#include "tooldata/units.h"

#include <algorithm>
#include <cmath>

namespace {

// The register verify_jss221 reports when building the reference spec or a record throws, so a
// failure that belongs to no single field still names a register.
constexpr int ADR_JSS_OTHER = 40000;
// Upper bound for every angle field in the rules and cross checks; the low angles stop one below
// it, so a high angle can still lie above any low angle.
constexpr int MAX_ANGLE = 30600;
// Names read from word images keep at most this many characters after conversion to ASCII.
constexpr int NAME_CHARS = 12;

// A plain rule: the value at `off` (one or two words) must lie in lo..hi.
struct FieldRule
{
    int off;
    // Words the value spans: 1 reads w[off] alone, 2 joins w[off] and w[off + 1] through
    // w2_to_int.
    int nw;
    // Inclusive bounds; a rule with lo equal to hi accepts exactly one value, as step_acc_slope's
    // 0 ~ 0 does.
    qint64 lo, hi;
    const char *field;
};

// Offsets count from the start of one step image; the torque and rpm limits depend on the tool, so
// verify_jss221 builds those rules on each call instead.
constexpr FieldRule STEP_RULES[] = {
    {9, 1, 1, 2, "target_type"},         {10, 2, 1, MAX_ANGLE, "target_angle"},
    {20, 1, 0, 100, "delay_time"},       {21, 1, 0, 1, "tool_direction"},
    {23, 1, 0, 1, "offset_direction"},   {30, 1, 0, 2, "monitoring_angle"},
    {31, 2, 1, MAX_ANGLE, "high_angle"}, {33, 2, 0, MAX_ANGLE - 1, "low_angle"},
    {35, 1, 0, 2, "angle_mode"},         {36, 1, 0, 0, "step_acc_slope"},
    {37, 1, 0, 1, "interrupt_alarm"},    {38, 1, 0, 2, "threshold_mode"},
    {45, 1, 0, 2, "downshift_mode"},     {48, 2, 0, MAX_ANGLE, "downshift_angle"},
};

// Offsets within seq221; rev_rpm and rev_threshold_torque depend on the tool and are checked
// separately in verify_jss221.
constexpr FieldRule SEQ_RULES[] = {
    {0, 1, 1, 4, "sequence_id"},
    {7, 1, 1, 99, "tightening_repeat"},
    {8, 1, 0, 9, "ng_stop"},
    {9, 1, 0, 1, "ok_sequence"},
    {10, 1, 0, 1, "ok_sequence_stop"},
    {12, 1, 0, 600, "sequence_timeout"},
    {13, 1, 10, 110, "rev_force"},
    {15, 1, 0, 2, "rev_direction"},
    {17, 1, 0, 4, "rev_cnt_mode"},
    {20, 2, 0, MAX_ANGLE, "rev_threshold_angle"},
    {22, 1, 0, 1, "ok_rev_disable"},
    {23, 1, 0, 1, "ng_rev_disable"},
    {24, 2, 1, MAX_ANGLE, "seq_high_angle"},
    {26, 2, 0, MAX_ANGLE - 1, "seq_low_angle"},
};

// job_id must equal ID_JOB221; these rules run only when a job block is being verified (j != 0).
constexpr FieldRule JOB_RULES[] = {
    {0, 1, ID_JOB221, ID_JOB221, "job_id"},
    {7, 1, 0, 1, "ok_job"},
    {8, 1, 0, 1, "ok_job_stop"},
};

// No bounds check: the caller must keep off, and off + 1 for two words, inside w.
qint64 val(const Words &w, int off, int nw = 1)
{
    return nw == 1 ? qint64(w[off]) : w2_to_int(w[off], w[off + 1]);
}

// Converts through fround rather than a plain integer cast, which would cut the fraction toward
// zero.
qint64 rnd(double v)
{
    return qint64(fround(v));
}

// Renders the words as a bracketed decimal list, such as [1, 300], for log lines.
QString words_repr(const Words &w)
{
    QStringList l;
    for (quint16 x : w)
        l << QString::number(x);
    return S("[") + l.join(S(", ")) + S("]");
}

// Converts nw words from off to ASCII, then keeps at most NAME_CHARS characters.
QString text_of(const Words &w, int off, int nw)
{
    return words_to_ascii(w.mid(off, nw)).left(NAME_CHARS);
}

// A refusal: the register and what the log says of it.
struct Refusal
{
    // Offset within the block; the caller adds the block's base address to report an absolute
    // register.
    int reg;
    QString ent;
};

} // namespace

// Throws TavoError when the tool's torque unit is missing or is not a torque unit, or when any
// system limit is absent; verify_jss221 turns that into ADR_JSS_OTHER.
MbusRefSpec MbusData::get_ref_spec(const Record &auth)
{
    const Record tool = auth.value(S("tool")).value<Record>();
    const Record sys = auth.value(S("sys")).value<Record>();
    const QVariant u = tool.value(S("Torque_Unit"));
    if (!u.isValid() || !is_tor_unit(u.toLongLong()))
        throw TavoError(S("tool torque unit unknown"));
    for (const char *k : {"Min_Torque", "Max_Torque", "Min_RPM", "Max_RPM"})
        if (!sys.contains(S(k))) throw TavoError(S("tool limit %1 unknown").arg(S(k)));
    MbusRefSpec r;
    r.unit = u.toInt();
    // Indexing by the unit relies on the is_tor_unit check above.
    r.mul = TOR_UNIT_MULS[std::size_t(r.unit)];
    // Limits are held in cNm, converted into the tool's unit, then scaled by mul into register
    // integers; with mul 100, a limit of 2.5 in that unit becomes 250.
    r.tor_lo = rnd(conv_tor(sys.value(S("Min_Torque")).toDouble(), TOR_UNIT_CNM, r.unit) * r.mul);
    r.tor_hi = rnd(conv_tor(sys.value(S("Max_Torque")).toDouble(), TOR_UNIT_CNM, r.unit) * r.mul);
    // One percent of the top torque in register units, for example tor_hi 5000 gives d = 50; it is
    // the least gap kept between the target, high and low torques.
    r.d = rnd(r.tor_hi * 0.01);
    r.rpm_lo = sys.value(S("Min_RPM")).toLongLong();
    r.rpm_hi = sys.value(S("Max_RPM")).toLongLong();
    return r;
}

namespace {

// The first plain rule that a block breaks, logged.
std::optional<int> check_rules(const Words &w, int base, const FieldRule *rules, std::size_t n,
                               const LoggerPtr &logr)
{
    // Stops at the first broken rule in table order, logs its bounds and register, and returns
    // base + off.
    for (std::size_t i = 0; i < n; ++i) {
        const FieldRule &r = rules[i];
        const qint64 v = val(w, r.off, r.nw);
        if (v < r.lo || v > r.hi) {
            logr->error(S("build_validated_rec error(out of range): %1 adr=%2 reg=%3 set=%4 ~ %5")
                            .arg(S(r.field))
                            .arg(base + r.off)
                            .arg(words_repr(w.mid(r.off, r.nw)))
                            .arg(r.lo)
                            .arg(r.hi));
            return base + r.off;
        }
    }
    return std::nullopt;
}

// The cross checks of one enabled step; `earlier_threshold` whether an
// earlier enabled step sets a threshold, `last` whether it is the last one.
std::optional<Refusal> check_step_relatives(const Words &w, const MbusRefSpec &rs,
                                            bool earlier_threshold, bool last)
{
    // A torque target brackets the torques around the target; otherwise the angles must bracket
    // the target angle.
    const bool tor = TAR_TYPES.from_int(w[9]) == TarType::TAR_TYPE_TOR;
    const qint64 t = val(w, 12, 2), h = val(w, 26, 2), l = val(w, 28, 2);
    const qint64 ta = val(w, 10, 2), ha = val(w, 31, 2), la = val(w, 33, 2);
    const qint64 d = rs.d, r0 = rs.tor_lo, r1 = rs.tor_hi;
    // 110% of the top torque; tor_hi 5000 gives 5500.
    const qint64 big_h = rnd(r1 * 1.1);
    const auto n = [](qint64 v) { return QString::number(v); };
    // With t = 3000 and d = 50, high torque must be at least 3050 and low torque at most 2950.
    if (tor) {
        if (ha < la) return Refusal{31, S("high_angle < low_angle")};
        if (h < t + d) return Refusal{26, S("high_torque < ") + n(t + d)};
        if (h > big_h)
            return Refusal{26, S("high_torque > ") + n(big_h) +
                                   QString::fromUtf8(" (上限值不可超過最大扭力的 110%)")};
        if (l > t - d) return Refusal{28, S("low_torque > ") + n(t - d)};
    } else {
        // For an angle target, high torque ranges from the tool's minimum to big_h, and low torque
        // must be at least d below high.
        if (ha < ta) return Refusal{31, S("high_angle < target_angle")};
        if (la > ta) return Refusal{33, S("low_angle > target_angle")};
        if (h < r0) return Refusal{26, S("high_torque < ") + n(r0)};
        if (h > big_h) return Refusal{26, S("high_torque > ") + n(big_h)};
        if (l > h - d)
            return Refusal{28, S("low_torque > ") + n(h - d) +
                                   QString::fromUtf8(" (hi lo torque 差距必須大於等於 "
                                                     "min_delta_tor ") +
                                   n(d) + S(")")};
    }
    // Direction word 1 makes the offset's magnitude negative.
    const qint64 mag = val(w, 24, 2);
    const qint64 offset = w[23] == 1 ? -mag : mag;
    // Worked case for a torque target with t = 3000, r1 = 5000, r0 = 500: hi = min(900, 2400) =
    // 900, and lo = max(-900, 350 - 3000) = -900.
    const qint64 hi =
        tor ? rnd(std::min(0.3 * t, 1.08 * r1 - t)) : rnd(std::min(0.3 * r1, 1.1 * r1 - h));
    const qint64 lo =
        tor ? rnd(std::max(-0.3 * t, 0.7 * r0 - t)) : rnd(std::max(-0.3 * r1, 0.7 * r0 - h));
    if (offset < lo || offset > hi)
        return Refusal{
            24, QString::fromUtf8("joint offset %1 超出範圍 %2 ~ %3").arg(offset).arg(lo).arg(hi)};
    // Only one enabled step may set a threshold; earlier_threshold carries that fact over from
    // earlier steps.
    const std::optional<ThresMode> thres = THRES_MODES.from_int(w[38]);
    if (thres != ThresMode::THRES_MODE_OFF && earlier_threshold)
        return Refusal{38, QString::fromUtf8("門檻點只能有一個")};
    const qint64 thres_tor = val(w, 39, 2), thres_ang = val(w, 41, 2);
    // The threshold torque must stay below the target torque for a torque step, and below the high
    // torque for an angle step.
    if (thres == ThresMode::THRES_MODE_TOR && thres_tor >= (tor ? t : h))
        return Refusal{39, QString::fromUtf8(tor ? "門檻點扭力 %1 大於等於目標紐力 %2"
                                                 : "門檻點扭力 %1 大於等於紐力上限 %2")
                               .arg(thres_tor)
                               .arg(tor ? t : h)};
    if (thres == ThresMode::THRES_MODE_ANG && tor && thres_ang > MAX_ANGLE)
        return Refusal{
            41, QString::fromUtf8("門檻點角度 %1 超出範圍 0 ~ %2").arg(thres_ang).arg(MAX_ANGLE)};
    if (thres == ThresMode::THRES_MODE_ANG && !tor && thres_ang >= ta)
        return Refusal{
            41, QString::fromUtf8("門檻點角度 %1 大於等於目標角度 %2").arg(thres_ang).arg(ta)};
    const std::optional<DsMode> ds = DS_MODES.from_int(w[45]);
    // A downshift is accepted only on the last enabled step.
    if (ds != DsMode::DS_MODE_OFF && !last)
        return Refusal{45, QString::fromUtf8("降轉點只能有一個")};
    // The downshift speed in w[50] must lie within the tool's rpm limits.
    if (ds != DsMode::DS_MODE_OFF && (w[50] < rs.rpm_lo || w[50] > rs.rpm_hi))
        return Refusal{50, QString::fromUtf8("降轉點轉速 %1 超出範圍 %2 ~ %3")
                               .arg(w[50])
                               .arg(rs.rpm_lo)
                               .arg(rs.rpm_hi)};
    const qint64 ds_tor = val(w, 46, 2);
    if (ds == DsMode::DS_MODE_TOR && ds_tor >= (tor ? t : h))
        return Refusal{46, QString::fromUtf8(tor ? "降轉點扭力 %1 大於等於目標紐力 %2"
                                                 : "降轉點扭力 %1 大於等於紐力上限 %2")
                               .arg(ds_tor)
                               .arg(tor ? t : h)};
    return std::nullopt;
}

// Torque words are divided by mul back into the tool's unit, and the tapping torques are converted
// from Nm into that unit; fields a client never writes get fixed values.
Record complete_step_rec(const Words &w, const MbusRefSpec &rs, int step_id)
{
    // Held as a double so divisions keep fractions: word 250 with mul 100 gives 2.5.
    const double m = double(rs.mul);
    const qint64 thres = w[38], ds = w[45];
    const std::optional<ThresMode> thres_mode = THRES_MODES.from_int(thres);
    const std::optional<DsMode> ds_mode = DS_MODES.from_int(ds);
    const auto tor_nm = [&](double v) { return conv_tor(v, TOR_UNIT_NM, rs.unit); };
    Record r;
    r.insert(S("step_id"), qint64(step_id));
    r.insert(S("step_name"), text_of(w, 1, 8));
    r.insert(S("target_type"), qint64(w[9]));
    r.insert(S("target_angle"), val(w, 10, 2));
    r.insert(S("target_torque"), val(w, 12, 2) / m);
    // Tenths of a second: a word of 15 gives 1.5.
    r.insert(S("delay_time"), w[20] / 10.0);
    r.insert(S("tool_direction"), qint64(w[21]));
    r.insert(S("step_rpm"), qint64(w[22]));
    r.insert(S("offset_direction"), qint64(w[23]));
    r.insert(S("torque_jointoffset"), val(w, 24, 2) / m);
    r.insert(S("high_torque"), val(w, 26, 2) / m);
    r.insert(S("low_torque"), val(w, 28, 2) / m);
    r.insert(S("monitoring_angle"), qint64(w[30]));
    r.insert(S("high_angle"), val(w, 31, 2));
    r.insert(S("low_angle"), val(w, 33, 2));
    r.insert(S("angle_mode"), qint64(w[35]));
    r.insert(S("step_acc_slope"), qint64(w[36]));
    r.insert(S("interrupt_alarm"), qint64(w[37]));
    r.insert(S("threshold_mode"), thres);
    // The threshold torque and angle are recorded only when the mode selects them, and are 0
    // otherwise.
    r.insert(S("threshold_torque"),
             thres_mode == ThresMode::THRES_MODE_TOR ? val(w, 39, 2) / m : 0.0);
    r.insert(S("threshold_angle"),
             thres_mode == ThresMode::THRES_MODE_ANG ? val(w, 41, 2) : qint64(0));
    r.insert(S("downshift_mode"), ds);
    r.insert(S("downshift_torque"), ds_mode == DsMode::DS_MODE_TOR ? val(w, 46, 2) / m : 0.0);
    r.insert(S("downshift_angle"), val(w, 48, 2));
    // When downshift is off, the tool's minimum rpm stands in for the speed.
    r.insert(S("downshift_speed"), ds_mode != DsMode::DS_MODE_OFF ? qint64(w[50]) : rs.rpm_lo);
    r.insert(S("torque_unit"), qint64(rs.unit));
    r.insert(S("monitoring_mode"), qint64(1));
    r.insert(S("torque_win_target"), val(w, 12, 2) / m);
    r.insert(S("torque_win"), qint64(10));
    r.insert(S("angle_win_target"), val(w, 10, 2));
    r.insert(S("angle_win"), qint64(10));
    r.insert(S("advanced_mode"), qint64(0));
    r.insert(S("tapping_target_torque"), tor_nm(1.6));
    r.insert(S("tapping_high_torque"), tor_nm(2.0));
    r.insert(S("tapping_low_torque"), tor_nm(1.7));
    r.insert(S("tapping_speed"), qint64(40));
    r.insert(S("engaging_torque"), qint64(20));
    r.insert(S("engaging_speed"), qint64(40));
    r.insert(S("engaging_angle"), qint64(1800));
    r.insert(S("engaging_time"), 0.0);
    r.insert(S("step_k_value"), 1.0);
    return r;
}

// The timeout word is in tenths, and rev_threshold_torque is scaled by mul like the step torques;
// the trailing fields are fixed values.
Record complete_seq_rec(const Words &w, const MbusRefSpec &rs)
{
    Record r;
    r.insert(S("sequence_id"), qint64(w[0]));
    r.insert(S("sequence_name"), text_of(w, 1, 6));
    r.insert(S("tightening_repeat"), qint64(w[7]));
    r.insert(S("ng_stop"), qint64(w[8]));
    r.insert(S("ok_sequence"), qint64(w[9]));
    r.insert(S("ok_sequence_stop"), qint64(w[10]));
    r.insert(S("sequence_timeout"), w[12] / 10.0);
    r.insert(S("rev_force"), qint64(w[13]));
    r.insert(S("rev_rpm"), qint64(w[14]));
    r.insert(S("rev_direction"), qint64(w[15]));
    r.insert(S("rev_cnt_mode"), qint64(w[17]));
    r.insert(S("rev_threshold_torque"), val(w, 18, 2) / double(rs.mul));
    r.insert(S("rev_threshold_angle"), val(w, 20, 2));
    r.insert(S("ok_rev_disable"), qint64(w[22]));
    r.insert(S("ng_rev_disable"), qint64(w[23]));
    r.insert(S("seq_high_angle"), val(w, 24, 2));
    r.insert(S("seq_low_angle"), val(w, 26, 2));
    r.insert(S("sequence_type"), qint64(1));
    r.insert(S("keep_pre_step"), qint64(0));
    r.insert(S("sequence_delay"), 0.01);
    r.insert(S("dt_tt"), qint64(0));
    r.insert(S("dt_time"), qint64(1));
    r.insert(S("tt_time"), qint64(60));
    r.insert(S("torque_unit"), qint64(rs.unit));
    return r;
}

// job_id is always ID_JOB221, whatever word 0 holds.
Record complete_job_rec(const Words &w)
{
    Record r;
    r.insert(S("job_id"), qint64(ID_JOB221));
    r.insert(S("job_name"), text_of(w, 1, 6));
    r.insert(S("ok_job"), qint64(w[7]));
    r.insert(S("ok_job_stop"), qint64(w[8]));
    return r;
}

} // namespace

// Checks the enabled step images, then seq221, then job221 when j is nonzero, and returns the
// first bad absolute register. On success it stores the sequence records under q, tagged with sn,
// and sets or clears the job record.
std::optional<int> MbusData::verify_jss221(int j, int q, const QString &sn, const Record &auth)
{
    try {
        const MbusRefSpec rs = get_ref_spec(auth);
        // Index of the last enabled step; images after it are ignored, and disabled ones before it
        // are skipped.
        int last = -1;
        for (int i = 0; i < STEP221_COUNT; ++i)
            if (step221[std::size_t(i)][0] != 0) last = i;
        if (last < 0) {
            logr->error(S("verify_jss221 get no step"));
            return ADR_STEP221;
        }
        QList<Record> steps;
        bool threshold = false;
        for (int i = 0; i <= last; ++i) {
            const Words &w = step221[std::size_t(i)];
            if (w[0] == 0) continue;
            const int b = adr_step221(i + 1);
            // Order decides which register is reported when several fields are wrong: enable
            // first, then the fixed step rules, then target torque and rpm.
            const FieldRule rules[] = {
                {0, 1, 1, 1, "enable"},
                {12, 2, rs.tor_lo, rs.tor_hi, "target_torque"},
                {22, 1, rs.rpm_lo, rs.rpm_hi, "step_rpm"},
            };
            if (const auto bad = check_rules(w, b, rules, 1, logr)) return bad;
            if (const auto bad = check_rules(w, b, STEP_RULES, std::size(STEP_RULES), logr))
                return bad;
            if (const auto bad = check_rules(w, b, rules + 1, 2, logr)) return bad;
            if (const auto bad = check_step_relatives(w, rs, threshold, i == last)) {
                logr->error(S("step221[%1] error: ent=%2 adr=%3 reg=%4")
                                .arg(i + 1)
                                .arg(bad->ent)
                                .arg(b + bad->reg)
                                .arg(words_repr(w)));
                return b + bad->reg;
            }
            // Set only after this step's check, so each step is compared only against earlier
            // ones.
            if (THRES_MODES.from_int(w[38]) != ThresMode::THRES_MODE_OFF) threshold = true;
            // Ids count enabled steps only: if steps 1 and 3 are enabled, they become ids 1 and 2.
            steps.append(complete_step_rec(w, rs, int(steps.size()) + 1));
        }
        if (const auto bad = check_rules(seq221, ADR_SEQ221, SEQ_RULES, std::size(SEQ_RULES), logr))
            return bad;
        const FieldRule seq_tool_rules[] = {
            {14, 1, rs.rpm_lo, rs.rpm_hi, "rev_rpm"},
            {18, 2, 0, rs.tor_hi, "rev_threshold_torque"},
        };
        if (const auto bad = check_rules(seq221, ADR_SEQ221, seq_tool_rules, 2, logr)) return bad;
        const qint64 sha = val(seq221, 24, 2), sla = val(seq221, 26, 2);
        // A low angle of 0 imposes no pair check; otherwise the high angle must exceed the low
        // one.
        if (sla != 0 && sha <= sla) {
            logr->error(S("seq221 error: ent=seq_high_angle <= seq_low_angle adr=%1 reg=%2")
                            .arg(ADR_SEQ221 + 24)
                            .arg(words_repr(seq221)));
            return ADR_SEQ221 + 24;
        }
        if (j != 0)
            if (const auto bad =
                    check_rules(job221, ADR_JOB221, JOB_RULES, std::size(JOB_RULES), logr))
                return bad;
        // The sn stored here lets dump_jss221_fwraw refuse a sequence checked against another
        // tool.
        seq221_recs[std::size_t(q)] = MbusSeqRecs{sn, complete_seq_rec(seq221, rs), steps};
        // Verifying without a job block clears any earlier job record, so a later dump fails until
        // a job is checked again.
        job221_rec = j != 0 ? std::optional<Record>(complete_job_rec(job221)) : std::nullopt;
        return std::nullopt;
    } catch (const std::exception &e) {
        logr->error(
            S("verify_jss221 jblk=%1 qid=%2 %3").arg(j).arg(q).arg(QString::fromUtf8(e.what())));
        // Any exception, such as get_ref_spec's, yields this one register.
        return ADR_JSS_OTHER;
    }
}

// Needs a job record, and sequences 1..n all verified for the same sn and each with at least one
// step; otherwise it returns nullopt.
std::optional<QList<JobChunk>> MbusData::dump_jss221_fwraw(int n, const QString &sn) const
{
    if (!job221_rec || n < 1 || n > SA_JOB_SEQS) return std::nullopt;
    for (int k = 1; k <= n; ++k) {
        const auto &s = seq221_recs[std::size_t(k)];
        if (!s || s->steps.isEmpty() || s->sn != sn) return std::nullopt;
    }
    try {
        MemData jmd(ID5_Job_fldd());
        MemData smd(ID4_Seq_fldd());
        MemData tmd(ID3_Step_fldd());
        // (1 << n) - 1 sets the n low bits: n = 3 gives 7.
        const QByteArray head =
            jmd.reset().update(make_job_fwdat(*job221_rec, (1 << n) - 1, n)).dumps();
        QList<QByteArray> lumps;
        for (int k = 1; k <= n; ++k) {
            const MbusSeqRecs &s = *seq221_recs[std::size_t(k)];
            // Each lump is one sequence followed by its steps; reset before each update keeps
            // fields from carrying over between records.
            QByteArray lump =
                smd.reset().update(make_seq_fwdat(s.seq, int(s.steps.size()))).dumps();
            for (const Record &st : s.steps)
                lump += tmd.reset().update(make_step_fwdat(st)).dumps();
            lumps.append(lump);
        }
        return make_job_chunks(head, lumps);
    } catch (const std::exception &e) {
        logr->error(S("dump_jss221_fwraw error: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

// Copies the current word images, not the records, for a later save_jss221.
void MbusData::keep_seq221(int q)
{
    kept_seq221[std::size_t(q)] = MbusSeqImages{seq221, step221};
}

// Sequences never kept are stored as empty images, which load_jss221 refuses.
void MbusData::save_jss221(int id, int n)
{
    MbusSavedJob s{job221, {}};
    for (int k = 1; k <= n; ++k)
        s.seqs.append(kept_seq221[std::size_t(k)].value_or(MbusSeqImages{}));
    saved_jss221[std::size_t(id)] = std::move(s);
}

bool MbusData::load_jss221(int id, int q)
{
    const auto &s = saved_jss221[std::size_t(id)];
    // q counts from 1; a q beyond the saved sequences is refused.
    if (!s || s->seqs.size() < q) return false;
    const MbusSeqImages &img = s->seqs[q - 1];
    // An empty sequence image marks a slot that was never kept.
    if (img.seq.isEmpty()) return false;
    // Only the word images change; the stored records stay as they were until verify_jss221 runs
    // again.
    job221 = s->job;
    seq221 = img.seq;
    step221 = img.steps;
    return true;
}
