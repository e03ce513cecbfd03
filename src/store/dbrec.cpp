#include "store/dbrec.h"

#include "core/keyplaces.h"
#include "core/numfmt.h"
#include "core/textlit.h"
#include "store/recdefs.h"
#include "store/schemas.h"
#include "store/store_utils.h"
#include "store/storelog.h"
#include "tooldata/specs.h"
#include "tooldata/tool_mdata.h"
#include "tooldata/units.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace {

constexpr qint64 MAX_ANGLE = 30600;
constexpr qint64 TOOL_LED_MODE3_TIME = 3;
constexpr qint64 STEP_GAIN_K = 100;
// The tool's sequence types: everything that is not fastening runs as a delay.
constexpr qint64 FW_SEQ_TYPE_FASN = 1;
constexpr qint64 FW_SEQ_TYPE_DELAY = 3;

const QVariant &need(const Record &r, const QString &key)
{
    const qsizetype i = r.indexOf(key);
    if (i < 0) throw DbRecError(QStringLiteral("missing field '%1'").arg(key));
    return r.at(i).second;
}

[[noreturn]] void not_a_number(const QString &key, const QVariant &v)
{
    throw DbRecError(QStringLiteral("field '%1' is not a number: %2").arg(key, value_repr(v)));
}

// A field's value `v` as a whole number (a real one rounded).
qint64 int_of(const QVariant &v, const QString &key)
{
    if (const qint64 *n = int64_in(v)) return *n;
    if (is_real_variant(v)) return static_cast<qint64>(fround(v.toDouble()));
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!ok) not_a_number(key, v);
    return n;
}

qint64 geti(const Record &r, const QString &key)
{
    return int_of(need(r, key), key);
}

double real_of(const QVariant &v, const QString &key)
{
    if (const double *d = double_in(v)) return *d;
    if (const qint64 *n = int64_in(v)) return static_cast<double>(*n);
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok) not_a_number(key, v);
    return d;
}

double getd(const Record &r, const QString &key)
{
    return real_of(need(r, key), key);
}

QString gets(const Record &r, const QString &key)
{
    return need(r, key).toString();
}

Record getrec(const Record &r, const QString &key)
{
    const QVariant v = need(r, key);
    if (!v.canConvert<Record>())
        throw DbRecError(QStringLiteral("field '%1' is not a record").arg(key));
    return v.value<Record>();
}

// A table index read from a record or a tool block, checked before use.
template <std::size_t N> int pick(const std::array<int, N> &table, qint64 idx, const QString &key)
{
    if (idx < 0 || idx >= static_cast<qint64>(N))
        throw DbRecError(QStringLiteral("field '%1' out of range: %2").arg(key).arg(idx));
    return table[static_cast<std::size_t>(idx)];
}

int tor_unit(const Record &r, const QString &key = QStringLiteral("torque_unit"))
{
    const qint64 u = geti(r, key);
    if (u < 0 || u >= MAX_TOR_UNITS)
        throw DbRecError(QStringLiteral("field '%1' out of range: %2").arg(key).arg(u));
    return static_cast<int>(u);
}

// A torque in `unit` as the tool takes it: N.m x 1000, whole.
qint64 tor_fw(double v, int unit)
{
    return static_cast<qint64>(fround(conv_tor(v, unit, TOR_UNIT_NM) * 1000));
}

// A tool torque (N.m x 1000) back in `unit`, rounded to the unit's decimals.
double tor_back(qint64 v, int unit = TOR_UNIT_NM)
{
    return conv_tor(static_cast<double>(v) / 1000, TOR_UNIT_NM, unit);
}

qint64 time_fw(double secs)
{
    return static_cast<qint64>(fround(secs * 100));
}

double time_back(qint64 v)
{
    return fround(static_cast<double>(v) / 100, 2);
}

// ---- Column and field pairs ----------------------------------------------------
//
// Each block's plain pairs stand once in a table and are walked both ways; the
// fields whose value depends on more than their own column (bits, swapped
// codes, modes that silence other fields, window limits) are written by hand
// beside the walk.

enum class ToolConv {
    Int,    // whole number as it is
    Time,   // seconds in the record, hundredths in the tool
    Torque, // the record's torque unit, N.m x 1000 in the tool
    Name,   // text, cut to `len` characters for the tool
};

// The ways a pair is walked. A pair walked one way only is the tool's second
// copy of a value, or one whose other way is written by hand.
enum Way : unsigned { ToTool = 1, FromTool = 2, Both = ToTool | FromTool };

// The names are texts of static storage: a walk makes no text of its own.
struct Pair
{
    QString col;
    QString fld;
    ToolConv conv = ToolConv::Int;
    unsigned way = Both;
    int len = 0;
};

using Pairs = std::span<const Pair>;

// One value of pair `p` carried the way `way` names, read from `src` under `key`.
QVariant carry(const QVariant &v, const QString &key, const Pair &p, Way way, int unit)
{
    const bool to_tool = way == ToTool;
    switch (p.conv) {
    case ToolConv::Int:
        return int_of(v, key);
    case ToolConv::Time:
        return to_tool ? QVariant(time_fw(real_of(v, key))) : QVariant(time_back(int_of(v, key)));
    case ToolConv::Torque:
        return to_tool ? QVariant(tor_fw(real_of(v, key), unit))
                       : QVariant(tor_back(int_of(v, key), unit));
    case ToolConv::Name:
        return to_tool ? left_chars(v.toString(), p.len) : v.toString();
    }
    Q_UNREACHABLE();
    return {};
}

// The walk of a table's pairs one way: to the tool from a record, whose
// torques are in `unit`, or from the tool's fields into a record in `unit`.
// It makes a record of a template made once (the walked keys, the keys its
// caller writes by hand, `extra`, and in `order`, the order the caller puts
// the record in at the end) place by place: no key is inserted or looked up,
// and the record shares the template's key index. The values of the `extra`
// keys the caller may hand in, in their order; the others start NULL.
// Any thread.
class Walk
{
public:
    Walk(Pairs pairs, Way way, const QStringList &extra = {}, const QStringList &order = {})
        : m_pairs(pairs), m_way(way), m_reads(read_keys(pairs, way))
    {
        QStringList keys;
        for (const Pair &p : pairs)
            if (p.way & way) keys.append(way == ToTool ? p.fld : p.col);
        keys += extra;
        if (!order.isEmpty()) {
            // Keys outside the order stay after it, as they came.
            std::stable_sort(keys.begin(), keys.end(), [&](const QString &x, const QString &y) {
                const auto at = [&](const QString &k) {
                    const qsizetype i = order.indexOf(k);
                    return i < 0 ? order.size() : i;
                };
                return at(x) < at(y);
            });
        }
        for (const QString &k : keys)
            m_tmpl.insert(k, Record::null());
        // What fills each place: a walked pair or a value the caller hands in.
        m_slots.resize(m_tmpl.size());
        qsizetype n = 0;
        for (const Pair &p : pairs) {
            if (!(p.way & way)) continue;
            Slot &s = m_slots[m_tmpl.indexOf(way == ToTool ? p.fld : p.col)];
            Q_ASSERT_X(!s.pair, "Walk", "two pairs walk to one key");
            s.pair = &p;
            s.walked = n++;
        }
        for (qsizetype e = 0; e < extra.size(); ++e) {
            Slot &s = m_slots[m_tmpl.indexOf(extra.at(e))];
            s.pair = nullptr;
            s.extra = e;
        }
    }

    Record operator()(const Record &src, int unit, std::initializer_list<QVariant> extra = {}) const
    {
        // Records decoded from one block, or copied from one record, hold
        // their keys in the same places: none is looked up.
        const KeyPlaces::Places from = m_reads.of(src);
        try {
            return Record::shaped(m_tmpl, [&](qsizetype i, auto put) {
                const Slot &s = m_slots[size_t(i)];
                if (s.pair && s.pair->conv == ToolConv::Int)
                    put(int_of(read(src, from, *s.pair, s.walked), key_of(*s.pair)));
                else if (s.pair)
                    put(carried(src, from, *s.pair, s.walked, unit));
                else if (s.extra >= 0 && s.extra < qsizetype(extra.size()))
                    put(extra.begin()[s.extra]);
                else
                    put(Record::null());
            });
        } catch (const DbRecError &) {
            // The places need not follow the pairs: name the first faulty
            // field in the pairs' order, as the table reads.
            qsizetype n = 0;
            for (const Pair &p : m_pairs)
                if (p.way & m_way) carried(src, from, p, n++, unit);
            throw;
        }
    }

private:
    // The keys the walk reads, in the pairs' order.
    static QStringList read_keys(Pairs pairs, Way way)
    {
        QStringList keys;
        for (const Pair &p : pairs)
            if (p.way & way) keys.append(way == ToTool ? p.col : p.fld);
        return keys;
    }

    // The value of pair `p`, the `walked`-th pair walked, carried from `src`.
    QVariant carried(const Record &src, const KeyPlaces::Places &from, const Pair &p,
                     qsizetype walked, int unit) const
    {
        return carry(read(src, from, p, walked), key_of(p), p, m_way, unit);
    }

    // The key the walk reads pair `p` from, and its value in `src`.
    const QString &key_of(const Pair &p) const { return m_way == ToTool ? p.col : p.fld; }
    const QVariant &read(const Record &src, const KeyPlaces::Places &from, const Pair &p,
                         qsizetype walked) const
    {
        return from.isNull() ? need(src, key_of(p)) : KeyPlaces::value(src, from, walked);
    }

    // What fills one place of the template.
    struct Slot
    {
        const Pair *pair = nullptr; // the walked pair,
        qsizetype walked = 0;       // the how-manieth walked
        qsizetype extra = -1;       // or the caller's value of this index
    };

    Pairs m_pairs;
    Way m_way;
    KeyPlaces m_reads;
    Record m_tmpl;
    std::vector<Slot> m_slots; // by place in the template
};

// An order of keys (a table's columns, a block's fields) that records are put
// in. The records one function builds hold the same keys in the same order
// every time, so the first record teaches the order where each of its keys
// goes and leaves a template; a later record of those same keys is copied into
// the template by place, sharing its key index, and any other record goes key
// by key. Any thread.
class KeyOrder
{
public:
    explicit KeyOrder(QStringList keys) : m_keys(std::move(keys)) {}
    const QStringList &keys() const { return m_keys; }

    // `r` with its keys in this order: records come out in column order and
    // field maps in block order, however the walk and the hand-written fields
    // filled them.
    Record apply(const Record &r) const
    {
        std::shared_ptr<const Learned> l;
        {
            const std::lock_guard lock(m_mx);
            l = m_learned;
        }
        if (!l || !r.sameKeys(l->src)) l = learn(r);
        if (!l) return by_key(r);
        if (l->same) return r;
        Record out = l->tmpl;
        auto it = out.begin();
        for (const qsizetype i : l->from) {
            it->second = r.at(i).second;
            ++it;
        }
        return out;
    }

private:
    struct Learned
    {
        Record src;            // a record of the keys of the records it fits
        QList<qsizetype> from; // for each key of the result, its place in such a record
        Record tmpl;           // the result's keys, each NULL
        bool same = false;     // such a record is in order already
    };

    Record by_key(const Record &r) const
    {
        Record out;
        out.reserve(r.size());
        for (const QString &k : m_keys)
            if (const qsizetype i = r.indexOf(k); i >= 0) out.insert(k, r.at(i).second);
        Q_ASSERT_X(out.size() == r.size(), "in_order", qPrintable(r.toString()));
        return out;
    }

    // What `r` teaches, kept for the records after it; none when `r` holds a
    // key outside the order.
    std::shared_ptr<const Learned> learn(const Record &r) const
    {
        auto l = std::make_shared<Learned>();
        l->src = r;
        l->from.reserve(r.size());
        for (const QString &k : m_keys)
            if (const qsizetype i = r.indexOf(k); i >= 0) {
                l->from.append(i);
                l->tmpl.insert(k, Record::null());
            }
        if (l->from.size() != r.size()) return nullptr;
        l->same = true;
        for (qsizetype i = 0; i < l->from.size(); ++i)
            l->same = l->same && l->from[i] == i;
        const std::lock_guard lock(m_mx);
        m_learned = l;
        return l;
    }

    const QStringList m_keys;
    mutable std::mutex m_mx;
    mutable std::shared_ptr<const Learned> m_learned;
};

Record in_order(const Record &r, const KeyOrder &keys)
{
    return keys.apply(r);
}

QStringList table_cols(const char *table)
{
    return schemas().at(S(table)).keys();
}

// A stop flag goes to the tool only with the switch that makes it mean anything.
qint64 stop_flag(const Record &r, const char *on, const char *stop)
{
    return SWS.from_int(geti(r, S(on))) != Sw::SW_OFF ? geti(r, S(stop)) : qint64(0);
}

// ID1 and the tool record. tool_name comes back as the connection's shown name,
// not the tool's copy.
const Pair kToolPairs[] = {
    {QStringLiteral("memory"), QStringLiteral("Rec_Now_Count")},
    {QStringLiteral("tool_name"), QStringLiteral("User_Tool_Name"), ToolConv::Name, ToTool,
     TOOL_SPEC_TOOL_NAME_LEN},
    {QStringLiteral("tool_trigger"), QStringLiteral("Trigger_Source")},
    {QStringLiteral("start_delay"), QStringLiteral("Trigger_Interval"), ToolConv::Time},
    {QStringLiteral("tool_led"), QStringLiteral("Tool_LED")},
    {QStringLiteral("tool_buzzer_mode"), QStringLiteral("Buzzer_En")},
    {QStringLiteral("language"), QStringLiteral("Language")},
    {QStringLiteral("tool_connect_mode"), QStringLiteral("Tool_Connect_Mode")},
    {QStringLiteral("batch_mode"), QStringLiteral("Batch_Mode")},
    {QStringLiteral("torque_unit"), QStringLiteral("Torque_Unit")},
    {QStringLiteral("torque_filter"), QStringLiteral("Torque_Disp_Filter"), ToolConv::Torque},
    {QStringLiteral("master_down_torque"), QStringLiteral("Global_DS_Trq_Percent")},
    {QStringLiteral("master_down_speed"), QStringLiteral("Global_DS_RPM_Percent")},
    {QStringLiteral("offline_immediately_disable"), QStringLiteral("Disconnect_Dis_Mode")},
    {QStringLiteral("data_retention_cycle"), QStringLiteral("Data_Retention_Cycle"), ToolConv::Int,
     ToTool},
    {QStringLiteral("fastening_data_type"), QStringLiteral("Fastening_Data_Type")},
    {QStringLiteral("curve_lie_mode"), QStringLiteral("Curve_Lie_Mode")},
    {QStringLiteral("power_outage_time"), QStringLiteral("Auto_PWR_Off")},
    {QStringLiteral("lcd_outage_time"), QStringLiteral("Auto_LCD_Off")},
    {QStringLiteral("lcd_switch_job"), QStringLiteral("UI_Jump_Job_En")},
    {QStringLiteral("graph_ang_mode"), QStringLiteral("Graph_Ang_Mode")},
};

// ID3 and the step record. The targets and limits, the joint offset and the
// threshold and downshift values go to the tool by hand (they depend on the
// modes); what comes back is plain.
const Pair kStepPairs[] = {
    {QStringLiteral("step_name"), QStringLiteral("Step_Name"), ToolConv::Name, Both,
     TOOL_SPEC_STEP_NAME_LEN},
    {QStringLiteral("target_type"), QStringLiteral("Target_Type")},
    {QStringLiteral("angle_win_target"), QStringLiteral("Target_Angle"), ToolConv::Int, FromTool},
    {QStringLiteral("torque_win_target"), QStringLiteral("Target_Torque"), ToolConv::Torque,
     FromTool},
    {QStringLiteral("tool_direction"), QStringLiteral("Tool_Direction")},
    {QStringLiteral("step_rpm"), QStringLiteral("Step_Rpm")},
    {QStringLiteral("delay_time"), QStringLiteral("Delay_Time"), ToolConv::Time},
    {QStringLiteral("interrupt_alarm"), QStringLiteral("Step_Be_Broken_En")},
    {QStringLiteral("angle_mode"), QStringLiteral("Angle_Acc_Mode")},
    {QStringLiteral("monitoring_mode"), QStringLiteral("Monitoring_Mode")},
    {QStringLiteral("torque_win"), QStringLiteral("Torque_Win_High")},
    {QStringLiteral("torque_win"), QStringLiteral("Torque_Win_Low"), ToolConv::Int, ToTool},
    {QStringLiteral("monitoring_angle"), QStringLiteral("Monitoring_Angle_En")},
    {QStringLiteral("angle_win"), QStringLiteral("Angle_Win_High")},
    {QStringLiteral("angle_win"), QStringLiteral("Angle_Win_Low"), ToolConv::Int, ToTool},
    {QStringLiteral("threshold_mode"), QStringLiteral("Threshold_Mode")},
    {QStringLiteral("threshold_torque"), QStringLiteral("Threshold_Torque"), ToolConv::Torque,
     FromTool},
    {QStringLiteral("threshold_angle"), QStringLiteral("Threshold_Angle"), ToolConv::Int, FromTool},
    {QStringLiteral("downshift_mode"), QStringLiteral("Downshift_Mode")},
    {QStringLiteral("downshift_torque"), QStringLiteral("Downshift_Torque"), ToolConv::Torque,
     FromTool},
    {QStringLiteral("downshift_angle"), QStringLiteral("Downshift_Angle"), ToolConv::Int, FromTool},
    {QStringLiteral("downshift_speed"), QStringLiteral("Downshift_Speed"), ToolConv::Int, FromTool},
    {QStringLiteral("advanced_mode"), QStringLiteral("Advanced_Mode")},
    {QStringLiteral("tapping_target_torque"), QStringLiteral("Tapping_Target_Torque"),
     ToolConv::Torque},
    {QStringLiteral("tapping_speed"), QStringLiteral("Tapping_Speed")},
    {QStringLiteral("tapping_high_torque"), QStringLiteral("Tapping_Torque_High"),
     ToolConv::Torque},
    {QStringLiteral("tapping_low_torque"), QStringLiteral("Tapping_Torque_Low"), ToolConv::Torque},
    {QStringLiteral("engaging_torque"), QStringLiteral("Engaging_Torque")},
    {QStringLiteral("engaging_speed"), QStringLiteral("Engaging_Speed")},
    {QStringLiteral("engaging_angle"), QStringLiteral("Engaging_Angle_High")},
    {QStringLiteral("engaging_time"), QStringLiteral("Engaging_Time_High"), ToolConv::Time},
};

// ID4 and the sequence record. The type, the OK stop, the step mask and the
// reverse direction and count codes go to the tool by hand.
const Pair kSeqPairs[] = {
    {QStringLiteral("sequence_name"), QStringLiteral("Sequence_Name"), ToolConv::Name, Both,
     TOOL_SPEC_SEQ_NAME_LEN},
    {QStringLiteral("sequence_id"), QStringLiteral("Sequence_Id")},
    {QStringLiteral("sequence_type"), QStringLiteral("Sequence_Type"), ToolConv::Int, FromTool},
    {QStringLiteral("tightening_repeat"), QStringLiteral("Tightening_Repeat")},
    {QStringLiteral("ng_stop"), QStringLiteral("Ng_Stop")},
    {QStringLiteral("ok_sequence"), QStringLiteral("Ok_Sequence")},
    {QStringLiteral("ok_sequence_stop"), QStringLiteral("Ok_Sequence_Stop"), ToolConv::Int,
     FromTool},
    {QStringLiteral("keep_pre_step"), QStringLiteral("Keep_Pre_Step")},
    {QStringLiteral("sequence_delay"), QStringLiteral("Sequence_Delay"), ToolConv::Time},
    {QStringLiteral("sequence_timeout"), QStringLiteral("Sequence_Timeout"), ToolConv::Time},
    {QStringLiteral("dt_tt"), QStringLiteral("dt_tt_Mode")},
    {QStringLiteral("dt_time"), QStringLiteral("dt_Time")},
    {QStringLiteral("tt_time"), QStringLiteral("tt_Time")},
    {QStringLiteral("rev_force"), QStringLiteral("Rev_Force")},
    {QStringLiteral("rev_rpm"), QStringLiteral("Rev_Rpm")},
    {QStringLiteral("rev_threshold_angle"), QStringLiteral("Rev_Threshold_Angle")},
    {QStringLiteral("rev_threshold_torque"), QStringLiteral("Rev_Threshold_Torque"),
     ToolConv::Torque},
    {QStringLiteral("seq_high_angle"), QStringLiteral("SEQ_Ang_H")},
    {QStringLiteral("seq_low_angle"), QStringLiteral("SEQ_Ang_L")},
};

// ID5 from the job record (jobs only go to the tool).
const Pair kJobPairs[] = {
    {QStringLiteral("job_name"), QStringLiteral("Job_Name"), ToolConv::Name, Both,
     TOOL_SPEC_JOB_NAME_LEN},
    {QStringLiteral("job_id"), QStringLiteral("Job_Id")},
    {QStringLiteral("ok_job"), QStringLiteral("Ok_Job")},
};

// ID5's barcode fields from a barcode record; its mode goes by hand.
const Pair kJobBarcodePairs[] = {
    {QStringLiteral("mask_from"), QStringLiteral("Mask_From")},
    {QStringLiteral("mask_count"), QStringLiteral("Mask_Count")},
    {QStringLiteral("selected_job"), QStringLiteral("BC_Selected_Job")},
    {QStringLiteral("selected_seq"), QStringLiteral("BC_Selected_Seq")},
    {QStringLiteral("barcode"), QStringLiteral("Barcode"), ToolConv::Name, Both,
     TOOL_SPEC_JOB_BC_LEN},
};

} // namespace

// ---- Tool record and ID1 -----------------------------------------------------

Record make_tool_dbrec(const Record &auth, int pos)
{
    static const KeyOrder cols(table_cols("tool"));
    const Record tool = getrec(auth, QStringLiteral("tool"));
    const Record sys = getrec(auth, QStringLiteral("sys"));

    qint64 lever = geti(tool, QStringLiteral("Trigger_Sensitivity_Percent"));
    using Lvl = LeverSensLvl;
    Lvl level;
    if (lever == lever_sens_val(Lvl::LEVER_SENS_LVL_LO)) {
        level = Lvl::LEVER_SENS_LVL_LO;
    } else if (lever == lever_sens_val(Lvl::LEVER_SENS_LVL_HI)) {
        level = Lvl::LEVER_SENS_LVL_HI;
    } else {
        store_peekwarn(QStringLiteral("unknown Trigger_Sensitivity_Percent %1").arg(lever));
        level = lever >= lever_sens_val(Lvl::LEVER_SENS_LVL_LO) ? Lvl::LEVER_SENS_LVL_LO
                                                                : Lvl::LEVER_SENS_LVL_HI;
    }
    const qint64 rate = geti(tool, QStringLiteral("Data_Sample_Rate"));

    // The display filter comes back in the tool's own unit.
    static const Walk walk_tool(kToolPairs, FromTool);
    Record rec = walk_tool(tool, tor_unit(tool, QStringLiteral("Torque_Unit")));
    rec.insert(QStringLiteral("tool_sn"), gets(sys, QStringLiteral("Tool_SN")));
    rec.insert(QStringLiteral("tool_type"), gets(sys, QStringLiteral("Type_Name")));
    rec.insert(QStringLiteral("tool_id"), qint64(pos) + 1);
    rec.insert(QStringLiteral("tool_name"), gets(auth, QStringLiteral("repr_name")));
    rec.insert(QStringLiteral("tool_leverthreshold"), enum_value(level));
    rec.insert(QStringLiteral("job_id"), qint64(1));
    rec.insert(QStringLiteral("sequence_id"), qint64(1));
    rec.insert(QStringLiteral("datalog_frequency"), rate == 0 ? 0.5 : static_cast<double>(rate));
    rec.insert(QStringLiteral("data_retention_cycle"),
               qint64(geti(tool, QStringLiteral("Data_Retention_Cycle")) != 0 ? 1 : 0));
    return in_order(rec, cols);
}

Record make_tool_fwdat(const Record &rec)
{
    static const KeyOrder flds(ID1_Tool_fldd().keys());
    const double rate = getd(rec, QStringLiteral("datalog_frequency"));
    static const Walk walk_tool(kToolPairs, ToTool);
    Record d = walk_tool(rec, tor_unit(rec));
    d.insert(QStringLiteral("Trigger_Sensitivity_Percent"),
             qint64(lever_sens_val(
                 LEVER_SENS_LVLS.from_int(geti(rec, QStringLiteral("tool_leverthreshold"))) ==
                         LeverSensLvl::LEVER_SENS_LVL_LO
                     ? LeverSensLvl::LEVER_SENS_LVL_LO
                     : LeverSensLvl::LEVER_SENS_LVL_HI)));
    d.insert(QStringLiteral("Tool_LED_Mode3_Time"), TOOL_LED_MODE3_TIME);
    d.insert(QStringLiteral("Data_Sample_Rate"),
             rate <= 0.5 ? qint64(0) : static_cast<qint64>(std::trunc(rate)));
    return in_order(d, flds);
}

// ---- Steps -------------------------------------------------------------------

Record get_adapted_fw_step_tar_vals(const Record &step)
{
    const bool tor_target =
        TAR_TYPES.from_int(geti(step, QStringLiteral("target_type"))) == TarType::TAR_TYPE_TOR;
    const bool window =
        TAR_MONS.from_int(geti(step, QStringLiteral("monitoring_mode"))) == TarMon::TAR_MON_WIN;
    const bool ang_mon =
        ANG_MONS.from_int(geti(step, QStringLiteral("monitoring_angle"))) != AngMon::ANG_MON_OFF;

    double tar_tor = 0, hi_tor = 0, lo_tor = 0;
    qint64 tar_ang = 0, hi_ang = 0, lo_ang = 0;

    if (window) {
        tar_tor = getd(step, QStringLiteral("torque_win_target"));
        const double dt =
            tar_tor * static_cast<double>(geti(step, QStringLiteral("torque_win"))) / 100;
        hi_tor = tar_tor + dt;
        lo_tor = tar_tor - dt;
        // Whole-number division keeps the angles in whole degrees.
        const qint64 awin = geti(step, QStringLiteral("angle_win"));
        if (tor_target) {
            if (ang_mon) {
                tar_ang = geti(step, QStringLiteral("angle_win_target"));
                const qint64 da = floordiv(tar_ang * awin, 100);
                hi_ang = tar_ang + da;
                lo_ang = tar_ang - da;
            }
        } else {
            tar_ang = geti(step, QStringLiteral("target_angle"));
            const qint64 da = floordiv(tar_ang * awin, 100);
            hi_ang = tar_ang + da;
            lo_ang = tar_ang - da;
        }
    } else {
        hi_tor = getd(step, QStringLiteral("high_torque"));
        lo_tor = getd(step, QStringLiteral("low_torque"));
        if (tor_target) {
            tar_tor = getd(step, QStringLiteral("target_torque"));
            if (ang_mon) {
                hi_ang = geti(step, QStringLiteral("high_angle"));
                lo_ang = geti(step, QStringLiteral("low_angle"));
            }
        } else {
            tar_ang = geti(step, QStringLiteral("target_angle"));
            hi_ang = geti(step, QStringLiteral("high_angle"));
            lo_ang = geti(step, QStringLiteral("low_angle"));
        }
    }

    Record t;
    t.insert(QStringLiteral("tar_tor"), tar_tor);
    t.insert(QStringLiteral("hi_tor"), hi_tor);
    t.insert(QStringLiteral("lo_tor"), lo_tor);
    t.insert(QStringLiteral("tar_ang"), tar_ang);
    t.insert(QStringLiteral("hi_ang"), hi_ang);
    t.insert(QStringLiteral("lo_ang"), lo_ang);
    return t;
}

Record make_step_fwdat(const Record &r)
{
    static const KeyOrder flds(ID3_Step_fldd().keys());
    const int unit = tor_unit(r);
    const Record t = get_adapted_fw_step_tar_vals(r);
    auto tor = [&](const char *key) { return tor_fw(getd(r, S(key)), unit); };

    qint64 offset = tor("torque_jointoffset");
    if (SIGNS.from_int(geti(r, QStringLiteral("offset_direction"))) != Sign::SIGN_PLUS)
        offset = -offset;

    const std::optional<ThresMode> thres_mode =
        THRES_MODES.from_int(geti(r, QStringLiteral("threshold_mode")));
    qint64 thres_ang = 0, thres_tor = 0;
    if (thres_mode == ThresMode::THRES_MODE_ANG)
        thres_ang = geti(r, QStringLiteral("threshold_angle"));
    else if (thres_mode == ThresMode::THRES_MODE_TOR)
        thres_tor = tor("threshold_torque");

    const std::optional<DsMode> ds_mode =
        DS_MODES.from_int(geti(r, QStringLiteral("downshift_mode")));
    qint64 ds_speed = 0, ds_ang = 0, ds_tor = 0;
    if (ds_mode == DsMode::DS_MODE_ANG) {
        ds_speed = geti(r, QStringLiteral("downshift_speed"));
        ds_ang = geti(r, QStringLiteral("downshift_angle"));
    } else if (ds_mode == DsMode::DS_MODE_TOR) {
        ds_speed = geti(r, QStringLiteral("downshift_speed"));
        ds_tor = tor("downshift_torque");
    }

    static const Walk walk_step(kStepPairs, ToTool);
    Record d = walk_step(r, unit);
    d.insert(QStringLiteral("Target_Angle"), t.value(QStringLiteral("tar_ang")).toLongLong());
    d.insert(QStringLiteral("Target_Torque"),
             tor_fw(t.value(QStringLiteral("tar_tor")).toDouble(), unit));
    d.insert(QStringLiteral("Torque_Offset"), offset);
    d.insert(QStringLiteral("Torque_High"),
             tor_fw(t.value(QStringLiteral("hi_tor")).toDouble(), unit));
    d.insert(QStringLiteral("Torque_Low"),
             tor_fw(t.value(QStringLiteral("lo_tor")).toDouble(), unit));
    d.insert(QStringLiteral("Angle_High"), t.value(QStringLiteral("hi_ang")).toLongLong());
    d.insert(QStringLiteral("Angle_Low"), t.value(QStringLiteral("lo_ang")).toLongLong());
    d.insert(QStringLiteral("Threshold_Torque"), thres_tor);
    d.insert(QStringLiteral("Threshold_Angle"), thres_ang);
    d.insert(QStringLiteral("Downshift_Torque"), ds_tor);
    d.insert(QStringLiteral("Downshift_Angle"), ds_ang);
    d.insert(QStringLiteral("Downshift_Speed"), ds_speed);
    d.insert(QStringLiteral("PGain_K"), STEP_GAIN_K);
    d.insert(QStringLiteral("IGain_K"), STEP_GAIN_K);
    return in_order(d, flds);
}

Record make_step_chk_rec(const Record &d, int step_id)
{
    static const KeyOrder cols(table_cols("step"));
    // The fields read by hand, by place in the blocks' records.
    enum Read { TargetType, MonMode, MonAngle, Offset, TarTor, TorHi, TorLo, AngHi, AngLo, TarAng };
    static const KeyPlaces reads({QStringLiteral("Target_Type"), QStringLiteral("Monitoring_Mode"),
                                  QStringLiteral("Monitoring_Angle_En"),
                                  QStringLiteral("Torque_Offset"), QStringLiteral("Target_Torque"),
                                  QStringLiteral("Torque_High"), QStringLiteral("Torque_Low"),
                                  QStringLiteral("Angle_High"), QStringLiteral("Angle_Low"),
                                  QStringLiteral("Target_Angle")});
    const KeyPlaces::Places at = reads.of(d);
    const auto get = [&](Read n) {
        const QString &key = reads.keys().at(n);
        return at.isNull() ? geti(d, key) : int_of(KeyPlaces::value(d, at, n), key);
    };
    const bool tor_target = TAR_TYPES.from_int(get(TargetType)) == TarType::TAR_TYPE_TOR;
    const bool window = TAR_MONS.from_int(get(MonMode)) == TarMon::TAR_MON_WIN;
    const bool ang_mon = ANG_MONS.from_int(get(MonAngle)) != AngMon::ANG_MON_OFF;
    const qint64 offset = get(Offset);
    auto tor = [&](Read n) { return tor_back(get(n)); };

    // Targets and limits by target type and monitoring mode; what the mode
    // does not use stays 0.
    double target_torque = 0, high_torque = 0, low_torque = 0;
    qint64 target_angle = 0, high_angle = 0, low_angle = 0;
    if (!window) {
        target_torque = tor(TarTor);
        high_torque = tor(TorHi);
        low_torque = tor(TorLo);
        if (!tor_target || ang_mon) {
            high_angle = get(AngHi);
            low_angle = get(AngLo);
        }
    }
    if (!tor_target) target_angle = get(TarAng);

    static const Walk walk_step(
        kStepPairs, FromTool,
        {QStringLiteral("step_id"), QStringLiteral("target_angle"), QStringLiteral("target_torque"),
         QStringLiteral("offset_direction"), QStringLiteral("torque_jointoffset"),
         QStringLiteral("high_torque"), QStringLiteral("low_torque"), QStringLiteral("high_angle"),
         QStringLiteral("low_angle"), QStringLiteral("torque_unit")},
        cols.keys());
    const Record r = walk_step(d, TOR_UNIT_NM,
                               {qint64(step_id), target_angle, target_torque,
                                enum_value(offset < 0 ? Sign::SIGN_MINUS : Sign::SIGN_PLUS),
                                tor_back(offset < 0 ? -offset : offset), high_torque, low_torque,
                                high_angle, low_angle, qint64(TOR_UNIT_NM)});
    return in_order(r, cols);
}

// ---- Sequences -----------------------------------------------------------------

Record make_seq_fwdat(const Record &r, int nstep)
{
    static const KeyOrder flds(ID4_Seq_fldd().keys());
    // One field at a time: with several faulty fields, the error names the
    // first whatever order the compiler evaluates operands in.
    qint64 rev_dir = pick(REV_DIR_FW_VALS, geti(r, QStringLiteral("rev_direction")),
                          QStringLiteral("rev_direction"));
    rev_dir |= pick(OK_REV_DIS_FW_VALS, geti(r, QStringLiteral("ok_rev_disable")),
                    QStringLiteral("ok_rev_disable"));
    rev_dir |= pick(NG_REV_DIS_FW_VALS, geti(r, QStringLiteral("ng_rev_disable")),
                    QStringLiteral("ng_rev_disable"));

    static const Walk walk_seq(kSeqPairs, ToTool);
    Record d = walk_seq(r, tor_unit(r));
    d.insert(QStringLiteral("Step_En"), (qint64(1) << std::clamp(nstep, 0, 62)) - 1);
    d.insert(QStringLiteral("Sequence_Type"),
             SEQ_TYPES.from_int(geti(r, QStringLiteral("sequence_type"))) == SeqType::SEQ_TYPE_FASN
                 ? FW_SEQ_TYPE_FASN
                 : FW_SEQ_TYPE_DELAY);
    d.insert(QStringLiteral("Ok_Sequence_Stop"), stop_flag(r, "ok_sequence", "ok_sequence_stop"));
    d.insert(QStringLiteral("Rev_Direction"), rev_dir);
    d.insert(QStringLiteral("Rev_Cnt_Mode"),
             qint64(pick(REV_CNTMODE_FW_VALS, geti(r, QStringLiteral("rev_cnt_mode")),
                         QStringLiteral("rev_cnt_mode"))));
    return in_order(d, flds);
}

Record make_seq_chk_rec(const Record &d)
{
    static const KeyOrder cols(table_cols("sequence"));
    const qint64 rev = geti(d, QStringLiteral("Rev_Direction"));
    qint64 rev_dir = enum_value(RevDir::REV_DIR_CW);
    const auto *hit = std::find(REV_DIR_FW_VALS.begin(), REV_DIR_FW_VALS.end(),
                                static_cast<int>(rev & REV_DIR_FW_FLAGS));
    if (hit != REV_DIR_FW_VALS.end())
        rev_dir = hit - REV_DIR_FW_VALS.begin();
    else
        store_peekerr(QStringLiteral("unknown Rev_Direction %1").arg(rev));

    const qint64 cnt = geti(d, QStringLiteral("Rev_Cnt_Mode"));
    qint64 cnt_mode = enum_value(RevCntmode::REV_CNTMODE_OFF);
    if (cnt >= 0 && cnt < static_cast<qint64>(REV_CNTMODE_REC_VALS.size()))
        cnt_mode = REV_CNTMODE_REC_VALS[static_cast<std::size_t>(cnt)];
    else
        store_peekerr(QStringLiteral("unknown Rev_Cnt_Mode %1").arg(cnt));

    static const Walk walk_seq(kSeqPairs, FromTool,
                               {QStringLiteral("rev_direction"), QStringLiteral("ok_rev_disable"),
                                QStringLiteral("ng_rev_disable"), QStringLiteral("rev_cnt_mode"),
                                QStringLiteral("torque_unit")},
                               cols.keys());
    const Record r =
        walk_seq(d, TOR_UNIT_NM,
                 {rev_dir, enum_value((rev & OK_REV_DIS_FW_FLAG) ? Sw::SW_ON : Sw::SW_OFF),
                  enum_value((rev & NG_REV_DIS_FW_FLAG) ? Sw::SW_ON : Sw::SW_OFF), cnt_mode,
                  qint64(TOR_UNIT_NM)});
    return in_order(r, cols);
}

// ---- Jobs ------------------------------------------------------------------------

const Record &empty_job_bc_fwdat()
{
    static const Record d{{QStringLiteral("Barcode_Enable"), qint64(0)},
                          {QStringLiteral("Mask_From"), qint64(1)},
                          {QStringLiteral("Mask_Count"), qint64(1)},
                          {QStringLiteral("BC_Selected_Job"), qint64(1)},
                          {QStringLiteral("BC_Selected_Seq"), qint64(1)},
                          {QStringLiteral("Barcode"), QString()}};
    return d;
}

Record make_job_fwdat(const Record &r, int seq_en_flag, int seq_cnt, const Record &bc_rec)
{
    static const KeyOrder flds(ID5_Job_fldd().keys());
    // A job has no torque to convert.
    static const Walk walk_job(kJobPairs, ToTool);
    static const Walk walk_job_bc(kJobBarcodePairs, ToTool);
    Record d = walk_job(r, TOR_UNIT_NM);
    d.insert(QStringLiteral("Seq_En"), qint64(seq_en_flag));
    d.insert(QStringLiteral("Seq_Count"), qint64(seq_cnt));
    d.insert(QStringLiteral("Ok_Job_Stop"), stop_flag(r, "ok_job", "ok_job_stop"));
    if (bc_rec.isEmpty()) {
        d.update(empty_job_bc_fwdat());
    } else {
        // The record's modes 0..2 are the tool's 1..3; the tool's 0 is "no rule".
        d.insert(QStringLiteral("Barcode_Enable"),
                 geti(bc_rec, QStringLiteral("barcode_enable")) + 1);
        d.update(walk_job_bc(bc_rec, TOR_UNIT_NM));
    }
    return in_order(d, flds);
}

// ---- Window limits -----------------------------------------------------------------

qint64 calc_tor_win_pct(double tar_tor, double max_tor, double min_tor)
{
    if (tar_tor == 0) return 0;
    const double a = (tar_tor - min_tor) * 100 / tar_tor;
    const double b = (max_tor * 1.1 - tar_tor) * 100 / tar_tor;
    const auto pct = static_cast<qint64>(std::min(fround(a), fround(b)));
    return std::clamp<qint64>(pct, 1, 100);
}

qint64 calc_ang_win_pct(qint64 tar_ang, qint64 max_ang, qint64 min_ang)
{
    if (tar_ang == 0) return 0;
    const qint64 a = floordiv((tar_ang - min_ang) * 100, tar_ang);
    const qint64 b = floordiv((std::min(max_ang, MAX_ANGLE) - tar_ang) * 100, tar_ang);
    return std::clamp<qint64>(std::min(a, b), 1, 100);
}
