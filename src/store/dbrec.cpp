#include "store/dbrec.h"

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
#include <span>

namespace {

constexpr qint64 MAX_ANGLE = 30600;
constexpr qint64 TOOL_LED_MODE3_TIME = 3;
constexpr qint64 STEP_GAIN_K = 100;
// The tool's sequence types: everything that is not fastening runs as a delay.
constexpr qint64 FW_SEQ_TYPE_FASN = 1;
constexpr qint64 FW_SEQ_TYPE_DELAY = 3;

QVariant need(const Record &r, const QString &key)
{
    if (!r.contains(key)) throw DbRecError(QStringLiteral("missing field '%1'").arg(key));
    return r.value(key);
}

[[noreturn]] void not_a_number(const QString &key, const QVariant &v)
{
    throw DbRecError(QStringLiteral("field '%1' is not a number: %2").arg(key, value_repr(v)));
}

qint64 geti(const Record &r, const QString &key)
{
    const QVariant v = need(r, key);
    if (is_real_variant(v)) return static_cast<qint64>(fround(v.toDouble()));
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!ok) not_a_number(key, v);
    return n;
}

double getd(const Record &r, const QString &key)
{
    const QVariant v = need(r, key);
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok) not_a_number(key, v);
    return d;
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

struct Pair
{
    const char *col;
    const char *fld;
    ToolConv conv = ToolConv::Int;
    unsigned way = Both;
    int len = 0;
};

using Pairs = std::span<const Pair>;

// One value of pair `p` carried the way `way` names, read from `src` under `key`.
QVariant carry(const Record &src, const QString &key, const Pair &p, Way way, int unit)
{
    const bool to_tool = way == ToTool;
    switch (p.conv) {
    case ToolConv::Int:
        return geti(src, key);
    case ToolConv::Time:
        return to_tool ? QVariant(time_fw(getd(src, key))) : QVariant(time_back(geti(src, key)));
    case ToolConv::Torque:
        return to_tool ? QVariant(tor_fw(getd(src, key), unit))
                       : QVariant(tor_back(geti(src, key), unit));
    case ToolConv::Name:
        return to_tool ? left_chars(gets(src, key), p.len) : gets(src, key);
    }
    Q_UNREACHABLE();
    return {};
}

// The pairs that go `way`, walked from `src`: to the tool from a record, whose
// torques are in `unit`, or from the tool's fields into a record in `unit`.
Record walk(const Record &src, Pairs pairs, Way way, int unit)
{
    Record out;
    out.reserve(qsizetype(pairs.size()) + 12);
    for (const Pair &p : pairs) {
        if (!(p.way & way)) continue;
        const bool to_tool = way == ToTool;
        const QVariant value = carry(src, S(to_tool ? p.col : p.fld), p, way, unit);
        out.insert(S(to_tool ? p.fld : p.col), value);
    }
    return out;
}

// `r` with its keys in the order of `keys`: records come out in column order
// and field maps in block order, however the walk and the hand-written fields
// filled them.
Record in_order(const Record &r, const QStringList &keys)
{
    Record out;
    out.reserve(r.size());
    for (const QString &k : keys)
        if (const qsizetype i = r.indexOf(k); i >= 0) out.insert(k, r.at(i).second);
    Q_ASSERT_X(out.size() == r.size(), "in_order", qPrintable(r.toString()));
    return out;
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
constexpr Pair kToolPairs[] = {
    {"memory", "Rec_Now_Count"},
    {"tool_name", "User_Tool_Name", ToolConv::Name, ToTool, TOOL_SPEC_TOOL_NAME_LEN},
    {"tool_trigger", "Trigger_Source"},
    {"start_delay", "Trigger_Interval", ToolConv::Time},
    {"tool_led", "Tool_LED"},
    {"tool_buzzer_mode", "Buzzer_En"},
    {"language", "Language"},
    {"tool_connect_mode", "Tool_Connect_Mode"},
    {"batch_mode", "Batch_Mode"},
    {"torque_unit", "Torque_Unit"},
    {"torque_filter", "Torque_Disp_Filter", ToolConv::Torque},
    {"master_down_torque", "Global_DS_Trq_Percent"},
    {"master_down_speed", "Global_DS_RPM_Percent"},
    {"offline_immediately_disable", "Disconnect_Dis_Mode"},
    {"data_retention_cycle", "Data_Retention_Cycle", ToolConv::Int, ToTool},
    {"fastening_data_type", "Fastening_Data_Type"},
    {"curve_lie_mode", "Curve_Lie_Mode"},
    {"power_outage_time", "Auto_PWR_Off"},
    {"lcd_outage_time", "Auto_LCD_Off"},
    {"lcd_switch_job", "UI_Jump_Job_En"},
    {"graph_ang_mode", "Graph_Ang_Mode"},
};

// ID3 and the step record. The targets and limits, the joint offset and the
// threshold and downshift values go to the tool by hand (they depend on the
// modes); what comes back is plain.
constexpr Pair kStepPairs[] = {
    {"step_name", "Step_Name", ToolConv::Name, Both, TOOL_SPEC_STEP_NAME_LEN},
    {"target_type", "Target_Type"},
    {"angle_win_target", "Target_Angle", ToolConv::Int, FromTool},
    {"torque_win_target", "Target_Torque", ToolConv::Torque, FromTool},
    {"tool_direction", "Tool_Direction"},
    {"step_rpm", "Step_Rpm"},
    {"delay_time", "Delay_Time", ToolConv::Time},
    {"interrupt_alarm", "Step_Be_Broken_En"},
    {"angle_mode", "Angle_Acc_Mode"},
    {"monitoring_mode", "Monitoring_Mode"},
    {"torque_win", "Torque_Win_High"},
    {"torque_win", "Torque_Win_Low", ToolConv::Int, ToTool},
    {"monitoring_angle", "Monitoring_Angle_En"},
    {"angle_win", "Angle_Win_High"},
    {"angle_win", "Angle_Win_Low", ToolConv::Int, ToTool},
    {"threshold_mode", "Threshold_Mode"},
    {"threshold_torque", "Threshold_Torque", ToolConv::Torque, FromTool},
    {"threshold_angle", "Threshold_Angle", ToolConv::Int, FromTool},
    {"downshift_mode", "Downshift_Mode"},
    {"downshift_torque", "Downshift_Torque", ToolConv::Torque, FromTool},
    {"downshift_angle", "Downshift_Angle", ToolConv::Int, FromTool},
    {"downshift_speed", "Downshift_Speed", ToolConv::Int, FromTool},
    {"advanced_mode", "Advanced_Mode"},
    {"tapping_target_torque", "Tapping_Target_Torque", ToolConv::Torque},
    {"tapping_speed", "Tapping_Speed"},
    {"tapping_high_torque", "Tapping_Torque_High", ToolConv::Torque},
    {"tapping_low_torque", "Tapping_Torque_Low", ToolConv::Torque},
    {"engaging_torque", "Engaging_Torque"},
    {"engaging_speed", "Engaging_Speed"},
    {"engaging_angle", "Engaging_Angle_High"},
    {"engaging_time", "Engaging_Time_High", ToolConv::Time},
};

// ID4 and the sequence record. The type, the OK stop, the step mask and the
// reverse direction and count codes go to the tool by hand.
constexpr Pair kSeqPairs[] = {
    {"sequence_name", "Sequence_Name", ToolConv::Name, Both, TOOL_SPEC_SEQ_NAME_LEN},
    {"sequence_id", "Sequence_Id"},
    {"sequence_type", "Sequence_Type", ToolConv::Int, FromTool},
    {"tightening_repeat", "Tightening_Repeat"},
    {"ng_stop", "Ng_Stop"},
    {"ok_sequence", "Ok_Sequence"},
    {"ok_sequence_stop", "Ok_Sequence_Stop", ToolConv::Int, FromTool},
    {"keep_pre_step", "Keep_Pre_Step"},
    {"sequence_delay", "Sequence_Delay", ToolConv::Time},
    {"sequence_timeout", "Sequence_Timeout", ToolConv::Time},
    {"dt_tt", "dt_tt_Mode"},
    {"dt_time", "dt_Time"},
    {"tt_time", "tt_Time"},
    {"rev_force", "Rev_Force"},
    {"rev_rpm", "Rev_Rpm"},
    {"rev_threshold_angle", "Rev_Threshold_Angle"},
    {"rev_threshold_torque", "Rev_Threshold_Torque", ToolConv::Torque},
    {"seq_high_angle", "SEQ_Ang_H"},
    {"seq_low_angle", "SEQ_Ang_L"},
};

// ID5 from the job record (jobs only go to the tool).
constexpr Pair kJobPairs[] = {
    {"job_name", "Job_Name", ToolConv::Name, Both, TOOL_SPEC_JOB_NAME_LEN},
    {"job_id", "Job_Id"},
    {"ok_job", "Ok_Job"},
};

// ID5's barcode fields from a barcode record; its mode goes by hand.
constexpr Pair kJobBarcodePairs[] = {
    {"mask_from", "Mask_From"},
    {"mask_count", "Mask_Count"},
    {"selected_job", "BC_Selected_Job"},
    {"selected_seq", "BC_Selected_Seq"},
    {"barcode", "Barcode", ToolConv::Name, Both, TOOL_SPEC_JOB_BC_LEN},
};

} // namespace

// ---- Tool record and ID1 -----------------------------------------------------

Record make_tool_dbrec(const Record &auth, int pos)
{
    static const QStringList cols = table_cols("tool");
    const Record tool = getrec(auth, S("tool"));
    const Record sys = getrec(auth, S("sys"));

    qint64 lever = geti(tool, S("Trigger_Sensitivity_Percent"));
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
    const qint64 rate = geti(tool, S("Data_Sample_Rate"));

    // The display filter comes back in the tool's own unit.
    Record rec = walk(tool, kToolPairs, FromTool, tor_unit(tool, S("Torque_Unit")));
    rec.insert(S("tool_sn"), gets(sys, S("Tool_SN")));
    rec.insert(S("tool_type"), gets(sys, S("Type_Name")));
    rec.insert(S("tool_id"), qint64(pos) + 1);
    rec.insert(S("tool_name"), gets(auth, S("repr_name")));
    rec.insert(S("tool_leverthreshold"), enum_value(level));
    rec.insert(S("job_id"), qint64(1));
    rec.insert(S("sequence_id"), qint64(1));
    rec.insert(S("datalog_frequency"), rate == 0 ? 0.5 : static_cast<double>(rate));
    rec.insert(S("data_retention_cycle"),
               qint64(geti(tool, S("Data_Retention_Cycle")) != 0 ? 1 : 0));
    return in_order(rec, cols);
}

Record make_tool_fwdat(const Record &rec)
{
    static const QStringList flds = ID1_Tool_fldd().keys();
    const double rate = getd(rec, S("datalog_frequency"));
    Record d = walk(rec, kToolPairs, ToTool, tor_unit(rec));
    d.insert(S("Trigger_Sensitivity_Percent"),
             qint64(lever_sens_val(LEVER_SENS_LVLS.from_int(geti(rec, S("tool_leverthreshold"))) ==
                                           LeverSensLvl::LEVER_SENS_LVL_LO
                                       ? LeverSensLvl::LEVER_SENS_LVL_LO
                                       : LeverSensLvl::LEVER_SENS_LVL_HI)));
    d.insert(S("Tool_LED_Mode3_Time"), TOOL_LED_MODE3_TIME);
    d.insert(S("Data_Sample_Rate"),
             rate <= 0.5 ? qint64(0) : static_cast<qint64>(std::trunc(rate)));
    return in_order(d, flds);
}

// ---- Steps -------------------------------------------------------------------

Record get_adapted_fw_step_tar_vals(const Record &step)
{
    const bool tor_target =
        TAR_TYPES.from_int(geti(step, S("target_type"))) == TarType::TAR_TYPE_TOR;
    const bool window = TAR_MONS.from_int(geti(step, S("monitoring_mode"))) == TarMon::TAR_MON_WIN;
    const bool ang_mon =
        ANG_MONS.from_int(geti(step, S("monitoring_angle"))) != AngMon::ANG_MON_OFF;

    double tar_tor = 0, hi_tor = 0, lo_tor = 0;
    qint64 tar_ang = 0, hi_ang = 0, lo_ang = 0;

    if (window) {
        tar_tor = getd(step, S("torque_win_target"));
        const double dt = tar_tor * static_cast<double>(geti(step, S("torque_win"))) / 100;
        hi_tor = tar_tor + dt;
        lo_tor = tar_tor - dt;
        // Whole-number division keeps the angles in whole degrees.
        const qint64 awin = geti(step, S("angle_win"));
        if (tor_target) {
            if (ang_mon) {
                tar_ang = geti(step, S("angle_win_target"));
                const qint64 da = floordiv(tar_ang * awin, 100);
                hi_ang = tar_ang + da;
                lo_ang = tar_ang - da;
            }
        } else {
            tar_ang = geti(step, S("target_angle"));
            const qint64 da = floordiv(tar_ang * awin, 100);
            hi_ang = tar_ang + da;
            lo_ang = tar_ang - da;
        }
    } else {
        hi_tor = getd(step, S("high_torque"));
        lo_tor = getd(step, S("low_torque"));
        if (tor_target) {
            tar_tor = getd(step, S("target_torque"));
            if (ang_mon) {
                hi_ang = geti(step, S("high_angle"));
                lo_ang = geti(step, S("low_angle"));
            }
        } else {
            tar_ang = geti(step, S("target_angle"));
            hi_ang = geti(step, S("high_angle"));
            lo_ang = geti(step, S("low_angle"));
        }
    }

    Record t;
    t.insert(S("tar_tor"), tar_tor);
    t.insert(S("hi_tor"), hi_tor);
    t.insert(S("lo_tor"), lo_tor);
    t.insert(S("tar_ang"), tar_ang);
    t.insert(S("hi_ang"), hi_ang);
    t.insert(S("lo_ang"), lo_ang);
    return t;
}

Record make_step_fwdat(const Record &r)
{
    static const QStringList flds = ID3_Step_fldd().keys();
    const int unit = tor_unit(r);
    const Record t = get_adapted_fw_step_tar_vals(r);
    auto tor = [&](const char *key) { return tor_fw(getd(r, S(key)), unit); };

    qint64 offset = tor("torque_jointoffset");
    if (SIGNS.from_int(geti(r, S("offset_direction"))) != Sign::SIGN_PLUS) offset = -offset;

    const std::optional<ThresMode> thres_mode = THRES_MODES.from_int(geti(r, S("threshold_mode")));
    qint64 thres_ang = 0, thres_tor = 0;
    if (thres_mode == ThresMode::THRES_MODE_ANG)
        thres_ang = geti(r, S("threshold_angle"));
    else if (thres_mode == ThresMode::THRES_MODE_TOR)
        thres_tor = tor("threshold_torque");

    const std::optional<DsMode> ds_mode = DS_MODES.from_int(geti(r, S("downshift_mode")));
    qint64 ds_speed = 0, ds_ang = 0, ds_tor = 0;
    if (ds_mode == DsMode::DS_MODE_ANG) {
        ds_speed = geti(r, S("downshift_speed"));
        ds_ang = geti(r, S("downshift_angle"));
    } else if (ds_mode == DsMode::DS_MODE_TOR) {
        ds_speed = geti(r, S("downshift_speed"));
        ds_tor = tor("downshift_torque");
    }

    Record d = walk(r, kStepPairs, ToTool, unit);
    d.insert(S("Target_Angle"), t.value(S("tar_ang")).toLongLong());
    d.insert(S("Target_Torque"), tor_fw(t.value(S("tar_tor")).toDouble(), unit));
    d.insert(S("Torque_Offset"), offset);
    d.insert(S("Torque_High"), tor_fw(t.value(S("hi_tor")).toDouble(), unit));
    d.insert(S("Torque_Low"), tor_fw(t.value(S("lo_tor")).toDouble(), unit));
    d.insert(S("Angle_High"), t.value(S("hi_ang")).toLongLong());
    d.insert(S("Angle_Low"), t.value(S("lo_ang")).toLongLong());
    d.insert(S("Threshold_Torque"), thres_tor);
    d.insert(S("Threshold_Angle"), thres_ang);
    d.insert(S("Downshift_Torque"), ds_tor);
    d.insert(S("Downshift_Angle"), ds_ang);
    d.insert(S("Downshift_Speed"), ds_speed);
    d.insert(S("PGain_K"), STEP_GAIN_K);
    d.insert(S("IGain_K"), STEP_GAIN_K);
    return in_order(d, flds);
}

Record make_step_chk_rec(const Record &d, int step_id)
{
    static const QStringList cols = table_cols("step");
    const bool tor_target = TAR_TYPES.from_int(geti(d, S("Target_Type"))) == TarType::TAR_TYPE_TOR;
    const bool window = TAR_MONS.from_int(geti(d, S("Monitoring_Mode"))) == TarMon::TAR_MON_WIN;
    const bool ang_mon =
        ANG_MONS.from_int(geti(d, S("Monitoring_Angle_En"))) != AngMon::ANG_MON_OFF;
    const qint64 offset = geti(d, S("Torque_Offset"));
    auto tor = [&](const char *key) { return tor_back(geti(d, S(key))); };

    // Targets and limits by target type and monitoring mode; what the mode
    // does not use stays 0.
    double target_torque = 0, high_torque = 0, low_torque = 0;
    qint64 target_angle = 0, high_angle = 0, low_angle = 0;
    if (!window) {
        target_torque = tor("Target_Torque");
        high_torque = tor("Torque_High");
        low_torque = tor("Torque_Low");
        if (!tor_target || ang_mon) {
            high_angle = geti(d, S("Angle_High"));
            low_angle = geti(d, S("Angle_Low"));
        }
    }
    if (!tor_target) target_angle = geti(d, S("Target_Angle"));

    Record r = walk(d, kStepPairs, FromTool, TOR_UNIT_NM);
    r.insert(S("step_id"), qint64(step_id));
    r.insert(S("target_angle"), target_angle);
    r.insert(S("target_torque"), target_torque);
    r.insert(S("offset_direction"), enum_value(offset < 0 ? Sign::SIGN_MINUS : Sign::SIGN_PLUS));
    r.insert(S("torque_jointoffset"), tor_back(offset < 0 ? -offset : offset));
    r.insert(S("high_torque"), high_torque);
    r.insert(S("low_torque"), low_torque);
    r.insert(S("high_angle"), high_angle);
    r.insert(S("low_angle"), low_angle);
    r.insert(S("torque_unit"), qint64(TOR_UNIT_NM));
    return in_order(r, cols);
}

// ---- Sequences -----------------------------------------------------------------

Record make_seq_fwdat(const Record &r, int nstep)
{
    static const QStringList flds = ID4_Seq_fldd().keys();
    // One field at a time: with several faulty fields, the error names the
    // first whatever order the compiler evaluates operands in.
    qint64 rev_dir = pick(REV_DIR_FW_VALS, geti(r, S("rev_direction")), S("rev_direction"));
    rev_dir |= pick(OK_REV_DIS_FW_VALS, geti(r, S("ok_rev_disable")), S("ok_rev_disable"));
    rev_dir |= pick(NG_REV_DIS_FW_VALS, geti(r, S("ng_rev_disable")), S("ng_rev_disable"));

    Record d = walk(r, kSeqPairs, ToTool, tor_unit(r));
    d.insert(S("Step_En"), (qint64(1) << std::clamp(nstep, 0, 62)) - 1);
    d.insert(S("Sequence_Type"),
             SEQ_TYPES.from_int(geti(r, S("sequence_type"))) == SeqType::SEQ_TYPE_FASN
                 ? FW_SEQ_TYPE_FASN
                 : FW_SEQ_TYPE_DELAY);
    d.insert(S("Ok_Sequence_Stop"), stop_flag(r, "ok_sequence", "ok_sequence_stop"));
    d.insert(S("Rev_Direction"), rev_dir);
    d.insert(S("Rev_Cnt_Mode"),
             qint64(pick(REV_CNTMODE_FW_VALS, geti(r, S("rev_cnt_mode")), S("rev_cnt_mode"))));
    return in_order(d, flds);
}

Record make_seq_chk_rec(const Record &d)
{
    static const QStringList cols = table_cols("sequence");
    const qint64 rev = geti(d, S("Rev_Direction"));
    qint64 rev_dir = enum_value(RevDir::REV_DIR_CW);
    const auto *hit = std::find(REV_DIR_FW_VALS.begin(), REV_DIR_FW_VALS.end(),
                                static_cast<int>(rev & REV_DIR_FW_FLAGS));
    if (hit != REV_DIR_FW_VALS.end())
        rev_dir = hit - REV_DIR_FW_VALS.begin();
    else
        store_peekerr(QStringLiteral("unknown Rev_Direction %1").arg(rev));

    const qint64 cnt = geti(d, S("Rev_Cnt_Mode"));
    qint64 cnt_mode = enum_value(RevCntmode::REV_CNTMODE_OFF);
    if (cnt >= 0 && cnt < static_cast<qint64>(REV_CNTMODE_REC_VALS.size()))
        cnt_mode = REV_CNTMODE_REC_VALS[static_cast<std::size_t>(cnt)];
    else
        store_peekerr(QStringLiteral("unknown Rev_Cnt_Mode %1").arg(cnt));

    Record r = walk(d, kSeqPairs, FromTool, TOR_UNIT_NM);
    r.insert(S("rev_direction"), rev_dir);
    r.insert(S("ok_rev_disable"), enum_value((rev & OK_REV_DIS_FW_FLAG) ? Sw::SW_ON : Sw::SW_OFF));
    r.insert(S("ng_rev_disable"), enum_value((rev & NG_REV_DIS_FW_FLAG) ? Sw::SW_ON : Sw::SW_OFF));
    r.insert(S("rev_cnt_mode"), cnt_mode);
    r.insert(S("torque_unit"), qint64(TOR_UNIT_NM));
    return in_order(r, cols);
}

// ---- Jobs ------------------------------------------------------------------------

const Record &empty_job_bc_fwdat()
{
    static const Record d{{S("Barcode_Enable"), qint64(0)},  {S("Mask_From"), qint64(1)},
                          {S("Mask_Count"), qint64(1)},      {S("BC_Selected_Job"), qint64(1)},
                          {S("BC_Selected_Seq"), qint64(1)}, {S("Barcode"), QString()}};
    return d;
}

Record make_job_fwdat(const Record &r, int seq_en_flag, int seq_cnt, const Record &bc_rec)
{
    static const QStringList flds = ID5_Job_fldd().keys();
    // A job has no torque to convert.
    Record d = walk(r, kJobPairs, ToTool, TOR_UNIT_NM);
    d.insert(S("Seq_En"), qint64(seq_en_flag));
    d.insert(S("Seq_Count"), qint64(seq_cnt));
    d.insert(S("Ok_Job_Stop"), stop_flag(r, "ok_job", "ok_job_stop"));
    if (bc_rec.isEmpty()) {
        d.update(empty_job_bc_fwdat());
    } else {
        // The record's modes 0..2 are the tool's 1..3; the tool's 0 is "no rule".
        d.insert(S("Barcode_Enable"), geti(bc_rec, S("barcode_enable")) + 1);
        d.update(walk(bc_rec, kJobBarcodePairs, ToTool, TOR_UNIT_NM));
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
