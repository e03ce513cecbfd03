#include "store/dbrec.h"

#include "core/numfmt.h"
#include "core/specs.h"
#include "core/units.h"
#include "store/recdefs.h"
#include "store/store_utils.h"
#include "store/storelog.h"

#include <algorithm>
#include <cmath>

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

qint64 geti(const Record &r, const QString &key)
{
    const QVariant v = need(r, key);
    if (is_real_variant(v)) return static_cast<qint64>(fround(v.toDouble()));
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!ok)
        throw DbRecError(QStringLiteral("field '%1' is not a number: %2").arg(key, value_repr(v)));
    return n;
}

double getd(const Record &r, const QString &key)
{
    const QVariant v = need(r, key);
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        throw DbRecError(QStringLiteral("field '%1' is not a number: %2").arg(key, value_repr(v)));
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

// A tool torque (N.m x 1000) back in N.m.
double tor_back(qint64 v)
{
    return fround(static_cast<double>(v) / 1000, 3);
}

qint64 time_fw(double secs)
{
    return static_cast<qint64>(fround(secs * 100));
}

double time_back(qint64 v)
{
    return fround(static_cast<double>(v) / 100, 2);
}

QString S(const char *s)
{
    return QString::fromLatin1(s);
}

} // namespace

// ---- Tool record and ID1 -----------------------------------------------------

Record make_tool_dbrec(const Record &auth, int pos)
{
    const Record tool = getrec(auth, S("tool"));
    const Record sys = getrec(auth, S("sys"));

    qint64 lever = geti(tool, S("Trigger_Sensitivity_Percent"));
    int level;
    if (lever == LEVER_SENS_LVL_VALS[LEVER_SENS_LVL_LO]) {
        level = LEVER_SENS_LVL_LO;
    } else if (lever == LEVER_SENS_LVL_VALS[LEVER_SENS_LVL_HI]) {
        level = LEVER_SENS_LVL_HI;
    } else {
        store_peekwarn(QStringLiteral("unknown Trigger_Sensitivity_Percent %1").arg(lever));
        level =
            lever >= LEVER_SENS_LVL_VALS[LEVER_SENS_LVL_LO] ? LEVER_SENS_LVL_LO : LEVER_SENS_LVL_HI;
    }
    const int unit = tor_unit(tool, S("Torque_Unit"));
    const qint64 rate = geti(tool, S("Data_Sample_Rate"));

    Record rec;
    rec.insert(S("tool_sn"), gets(sys, S("Tool_SN")));
    rec.insert(S("tool_type"), gets(sys, S("Type_Name")));
    rec.insert(S("tool_id"), qint64(pos) + 1);
    rec.insert(S("tool_name"), gets(auth, S("repr_name")));
    rec.insert(S("tool_leverthreshold"), qint64(level));
    rec.insert(S("tool_trigger"), geti(tool, S("Trigger_Source")));
    rec.insert(S("tool_led"), geti(tool, S("Tool_LED")));
    rec.insert(S("start_delay"), time_back(geti(tool, S("Trigger_Interval"))));
    rec.insert(S("job_id"), qint64(1));
    rec.insert(S("sequence_id"), qint64(1));
    rec.insert(S("torque_unit"), qint64(unit));
    rec.insert(S("language"), geti(tool, S("Language")));
    rec.insert(S("batch_mode"), geti(tool, S("Batch_Mode")));
    rec.insert(S("tool_buzzer_mode"), geti(tool, S("Buzzer_En")));
    rec.insert(S("memory"), geti(tool, S("Rec_Now_Count")));
    rec.insert(S("torque_filter"),
               conv_tor(static_cast<double>(geti(tool, S("Torque_Disp_Filter"))) / 1000,
                        TOR_UNIT_NM, unit));
    rec.insert(S("master_down_torque"), geti(tool, S("Global_DS_Trq_Percent")));
    rec.insert(S("master_down_speed"), geti(tool, S("Global_DS_RPM_Percent")));
    rec.insert(S("tool_connect_mode"), geti(tool, S("Tool_Connect_Mode")));
    rec.insert(S("offline_immediately_disable"), geti(tool, S("Disconnect_Dis_Mode")));
    rec.insert(S("fastening_data_type"), geti(tool, S("Fastening_Data_Type")));
    rec.insert(S("lcd_outage_time"), geti(tool, S("Auto_LCD_Off")));
    rec.insert(S("power_outage_time"), geti(tool, S("Auto_PWR_Off")));
    rec.insert(S("datalog_frequency"), rate == 0 ? 0.5 : static_cast<double>(rate));
    rec.insert(S("curve_lie_mode"), geti(tool, S("Curve_Lie_Mode")));
    rec.insert(S("data_retention_cycle"),
               qint64(geti(tool, S("Data_Retention_Cycle")) != 0 ? 1 : 0));
    rec.insert(S("lcd_switch_job"), geti(tool, S("UI_Jump_Job_En")));
    rec.insert(S("graph_ang_mode"), geti(tool, S("Graph_Ang_Mode")));
    return rec;
}

Record make_tool_fwdat(const Record &rec)
{
    const double rate = getd(rec, S("datalog_frequency"));
    Record d;
    d.insert(S("Rec_Now_Count"), geti(rec, S("memory")));
    d.insert(S("User_Tool_Name"), left_chars(gets(rec, S("tool_name")), TOOL_SPEC_TOOL_NAME_LEN));
    d.insert(S("Trigger_Source"), geti(rec, S("tool_trigger")));
    d.insert(S("Trigger_Sensitivity_Percent"),
             qint64(geti(rec, S("tool_leverthreshold")) == LEVER_SENS_LVL_LO
                        ? LEVER_SENS_LVL_VALS[LEVER_SENS_LVL_LO]
                        : LEVER_SENS_LVL_VALS[LEVER_SENS_LVL_HI]));
    d.insert(S("Trigger_Interval"), time_fw(getd(rec, S("start_delay"))));
    d.insert(S("Tool_LED"), geti(rec, S("tool_led")));
    d.insert(S("Tool_LED_Mode3_Time"), TOOL_LED_MODE3_TIME);
    d.insert(S("Buzzer_En"), geti(rec, S("tool_buzzer_mode")));
    d.insert(S("Language"), geti(rec, S("language")));
    d.insert(S("Tool_Connect_Mode"), geti(rec, S("tool_connect_mode")));
    d.insert(S("Batch_Mode"), geti(rec, S("batch_mode")));
    d.insert(S("Torque_Unit"), qint64(tor_unit(rec)));
    d.insert(S("Torque_Disp_Filter"), tor_fw(getd(rec, S("torque_filter")), tor_unit(rec)));
    d.insert(S("Global_DS_Trq_Percent"), geti(rec, S("master_down_torque")));
    d.insert(S("Global_DS_RPM_Percent"), geti(rec, S("master_down_speed")));
    d.insert(S("Disconnect_Dis_Mode"), geti(rec, S("offline_immediately_disable")));
    d.insert(S("Data_Retention_Cycle"), geti(rec, S("data_retention_cycle")));
    d.insert(S("Fastening_Data_Type"), geti(rec, S("fastening_data_type")));
    d.insert(S("Data_Sample_Rate"),
             rate <= 0.5 ? qint64(0) : static_cast<qint64>(std::trunc(rate)));
    d.insert(S("Curve_Lie_Mode"), geti(rec, S("curve_lie_mode")));
    d.insert(S("Auto_PWR_Off"), geti(rec, S("power_outage_time")));
    d.insert(S("Auto_LCD_Off"), geti(rec, S("lcd_outage_time")));
    d.insert(S("UI_Jump_Job_En"), geti(rec, S("lcd_switch_job")));
    d.insert(S("Graph_Ang_Mode"), geti(rec, S("graph_ang_mode")));
    return d;
}

// ---- Steps -------------------------------------------------------------------

Record get_adapted_fw_step_tar_vals(const Record &step)
{
    const bool tor_target = geti(step, S("target_type")) == TAR_TYPE_TOR;
    const bool window = geti(step, S("monitoring_mode")) == TAR_MON_WIN;
    const bool ang_mon = geti(step, S("monitoring_angle")) != ANG_MON_OFF;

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
    const int unit = tor_unit(r);
    const Record t = get_adapted_fw_step_tar_vals(r);
    auto tor = [&](const char *key) { return tor_fw(getd(r, S(key)), unit); };

    qint64 offset = tor("torque_jointoffset");
    if (geti(r, S("offset_direction")) != SIGN_PLUS) offset = -offset;

    const qint64 thres_mode = geti(r, S("threshold_mode"));
    qint64 thres_ang = 0, thres_tor = 0;
    if (thres_mode == THRES_MODE_ANG)
        thres_ang = geti(r, S("threshold_angle"));
    else if (thres_mode == THRES_MODE_TOR)
        thres_tor = tor("threshold_torque");

    const qint64 ds_mode = geti(r, S("downshift_mode"));
    qint64 ds_speed = 0, ds_ang = 0, ds_tor = 0;
    if (ds_mode == DS_MODE_ANG) {
        ds_speed = geti(r, S("downshift_speed"));
        ds_ang = geti(r, S("downshift_angle"));
    } else if (ds_mode == DS_MODE_TOR) {
        ds_speed = geti(r, S("downshift_speed"));
        ds_tor = tor("downshift_torque");
    }

    const qint64 twin = geti(r, S("torque_win"));
    const qint64 awin = geti(r, S("angle_win"));

    Record d;
    d.insert(S("Step_Name"), left_chars(gets(r, S("step_name")), TOOL_SPEC_STEP_NAME_LEN));
    d.insert(S("Target_Type"), geti(r, S("target_type")));
    d.insert(S("Target_Angle"), t.value(S("tar_ang")).toLongLong());
    d.insert(S("Target_Torque"), tor_fw(t.value(S("tar_tor")).toDouble(), unit));
    d.insert(S("Tool_Direction"), geti(r, S("tool_direction")));
    d.insert(S("Step_Rpm"), geti(r, S("step_rpm")));
    d.insert(S("Delay_Time"), time_fw(getd(r, S("delay_time"))));
    d.insert(S("Torque_Offset"), offset);
    d.insert(S("Step_Be_Broken_En"), geti(r, S("interrupt_alarm")));
    d.insert(S("Angle_Acc_Mode"), geti(r, S("angle_mode")));
    d.insert(S("Monitoring_Mode"), geti(r, S("monitoring_mode")));
    d.insert(S("Torque_Win_High"), twin);
    d.insert(S("Torque_Win_Low"), twin);
    d.insert(S("Torque_High"), tor_fw(t.value(S("hi_tor")).toDouble(), unit));
    d.insert(S("Torque_Low"), tor_fw(t.value(S("lo_tor")).toDouble(), unit));
    d.insert(S("Monitoring_Angle_En"), geti(r, S("monitoring_angle")));
    d.insert(S("Angle_Win_High"), awin);
    d.insert(S("Angle_Win_Low"), awin);
    d.insert(S("Angle_High"), t.value(S("hi_ang")).toLongLong());
    d.insert(S("Angle_Low"), t.value(S("lo_ang")).toLongLong());
    d.insert(S("Threshold_Mode"), thres_mode);
    d.insert(S("Threshold_Torque"), thres_tor);
    d.insert(S("Threshold_Angle"), thres_ang);
    d.insert(S("Downshift_Mode"), ds_mode);
    d.insert(S("Downshift_Torque"), ds_tor);
    d.insert(S("Downshift_Angle"), ds_ang);
    d.insert(S("Downshift_Speed"), ds_speed);
    d.insert(S("Advanced_Mode"), geti(r, S("advanced_mode")));
    d.insert(S("Tapping_Target_Torque"), tor("tapping_target_torque"));
    d.insert(S("Tapping_Speed"), geti(r, S("tapping_speed")));
    d.insert(S("Tapping_Torque_High"), tor("tapping_high_torque"));
    d.insert(S("Tapping_Torque_Low"), tor("tapping_low_torque"));
    d.insert(S("Engaging_Torque"), geti(r, S("engaging_torque")));
    d.insert(S("Engaging_Speed"), geti(r, S("engaging_speed")));
    d.insert(S("Engaging_Angle_High"), geti(r, S("engaging_angle")));
    d.insert(S("Engaging_Time_High"), time_fw(getd(r, S("engaging_time"))));
    d.insert(S("PGain_K"), STEP_GAIN_K);
    d.insert(S("IGain_K"), STEP_GAIN_K);
    return d;
}

Record make_step_chk_rec(const Record &d, int step_id)
{
    const bool tor_target = geti(d, S("Target_Type")) == TAR_TYPE_TOR;
    const bool window = geti(d, S("Monitoring_Mode")) == TAR_MON_WIN;
    const bool ang_mon = geti(d, S("Monitoring_Angle_En")) != ANG_MON_OFF;
    const qint64 offset = geti(d, S("Torque_Offset"));
    auto tor = [&](const char *key) { return tor_back(geti(d, S(key))); };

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

    Record r;
    r.insert(S("step_id"), qint64(step_id));
    r.insert(S("step_name"), gets(d, S("Step_Name")));
    r.insert(S("target_type"), geti(d, S("Target_Type")));
    r.insert(S("target_angle"), target_angle);
    r.insert(S("target_torque"), target_torque);
    r.insert(S("delay_time"), time_back(geti(d, S("Delay_Time"))));
    r.insert(S("tool_direction"), geti(d, S("Tool_Direction")));
    r.insert(S("step_rpm"), geti(d, S("Step_Rpm")));
    r.insert(S("offset_direction"), qint64(offset < 0 ? SIGN_MINUS : SIGN_PLUS));
    r.insert(S("torque_jointoffset"), tor_back(offset < 0 ? -offset : offset));
    r.insert(S("monitoring_mode"), geti(d, S("Monitoring_Mode")));
    r.insert(S("torque_win_target"), tor("Target_Torque"));
    r.insert(S("torque_win"), geti(d, S("Torque_Win_High")));
    r.insert(S("angle_win_target"), geti(d, S("Target_Angle")));
    r.insert(S("angle_win"), geti(d, S("Angle_Win_High")));
    r.insert(S("high_torque"), high_torque);
    r.insert(S("low_torque"), low_torque);
    r.insert(S("monitoring_angle"), geti(d, S("Monitoring_Angle_En")));
    r.insert(S("high_angle"), high_angle);
    r.insert(S("low_angle"), low_angle);
    r.insert(S("torque_unit"), qint64(TOR_UNIT_NM));
    r.insert(S("angle_mode"), geti(d, S("Angle_Acc_Mode")));
    r.insert(S("interrupt_alarm"), geti(d, S("Step_Be_Broken_En")));
    r.insert(S("threshold_mode"), geti(d, S("Threshold_Mode")));
    r.insert(S("threshold_torque"), tor("Threshold_Torque"));
    r.insert(S("threshold_angle"), geti(d, S("Threshold_Angle")));
    r.insert(S("downshift_mode"), geti(d, S("Downshift_Mode")));
    r.insert(S("downshift_torque"), tor("Downshift_Torque"));
    r.insert(S("downshift_angle"), geti(d, S("Downshift_Angle")));
    r.insert(S("downshift_speed"), geti(d, S("Downshift_Speed")));
    r.insert(S("advanced_mode"), geti(d, S("Advanced_Mode")));
    r.insert(S("tapping_target_torque"), tor("Tapping_Target_Torque"));
    r.insert(S("tapping_speed"), geti(d, S("Tapping_Speed")));
    r.insert(S("tapping_high_torque"), tor("Tapping_Torque_High"));
    r.insert(S("tapping_low_torque"), tor("Tapping_Torque_Low"));
    r.insert(S("engaging_torque"), geti(d, S("Engaging_Torque")));
    r.insert(S("engaging_speed"), geti(d, S("Engaging_Speed")));
    r.insert(S("engaging_angle"), geti(d, S("Engaging_Angle_High")));
    r.insert(S("engaging_time"), time_back(geti(d, S("Engaging_Time_High"))));
    return r;
}

// ---- Sequences -----------------------------------------------------------------

Record make_seq_fwdat(const Record &r, int nstep)
{
    const qint64 ok_seq = geti(r, S("ok_sequence"));
    const qint64 rev_dir =
        pick(REV_DIR_FW_VALS, geti(r, S("rev_direction")), S("rev_direction")) |
        pick(OK_REV_DIS_FW_VALS, geti(r, S("ok_rev_disable")), S("ok_rev_disable")) |
        pick(NG_REV_DIS_FW_VALS, geti(r, S("ng_rev_disable")), S("ng_rev_disable"));

    Record d;
    d.insert(S("Step_En"), (qint64(1) << std::clamp(nstep, 0, 62)) - 1);
    d.insert(S("Sequence_Name"), left_chars(gets(r, S("sequence_name")), TOOL_SPEC_SEQ_NAME_LEN));
    d.insert(S("Sequence_Id"), geti(r, S("sequence_id")));
    d.insert(S("Sequence_Type"),
             geti(r, S("sequence_type")) == SEQ_TYPE_FASN ? FW_SEQ_TYPE_FASN : FW_SEQ_TYPE_DELAY);
    d.insert(S("Tightening_Repeat"), geti(r, S("tightening_repeat")));
    d.insert(S("Ng_Stop"), geti(r, S("ng_stop")));
    d.insert(S("Ok_Sequence"), ok_seq);
    d.insert(S("Ok_Sequence_Stop"), ok_seq != SW_OFF ? geti(r, S("ok_sequence_stop")) : qint64(0));
    d.insert(S("Keep_Pre_Step"), geti(r, S("keep_pre_step")));
    d.insert(S("Sequence_Delay"), time_fw(getd(r, S("sequence_delay"))));
    d.insert(S("Sequence_Timeout"), time_fw(getd(r, S("sequence_timeout"))));
    d.insert(S("dt_tt_Mode"), geti(r, S("dt_tt")));
    d.insert(S("dt_Time"), geti(r, S("dt_time")));
    d.insert(S("tt_Time"), geti(r, S("tt_time")));
    d.insert(S("Rev_Force"), geti(r, S("rev_force")));
    d.insert(S("Rev_Rpm"), geti(r, S("rev_rpm")));
    d.insert(S("Rev_Direction"), rev_dir);
    d.insert(S("Rev_Cnt_Mode"),
             qint64(pick(REV_CNTMODE_FW_VALS, geti(r, S("rev_cnt_mode")), S("rev_cnt_mode"))));
    d.insert(S("Rev_Threshold_Angle"), geti(r, S("rev_threshold_angle")));
    d.insert(S("Rev_Threshold_Torque"), tor_fw(getd(r, S("rev_threshold_torque")), tor_unit(r)));
    d.insert(S("SEQ_Ang_H"), geti(r, S("seq_high_angle")));
    d.insert(S("SEQ_Ang_L"), geti(r, S("seq_low_angle")));
    return d;
}

Record make_seq_chk_rec(const Record &d)
{
    const qint64 rev = geti(d, S("Rev_Direction"));
    qint64 rev_dir = REV_DIR_CW;
    const auto *hit = std::find(REV_DIR_FW_VALS.begin(), REV_DIR_FW_VALS.end(),
                                static_cast<int>(rev & REV_DIR_FW_FLAGS));
    if (hit != REV_DIR_FW_VALS.end())
        rev_dir = hit - REV_DIR_FW_VALS.begin();
    else
        store_peekerr(QStringLiteral("unknown Rev_Direction %1").arg(rev));

    const qint64 cnt = geti(d, S("Rev_Cnt_Mode"));
    qint64 cnt_mode = REV_CNTMODE_OFF;
    if (cnt >= 0 && cnt < static_cast<qint64>(REV_CNTMODE_REC_VALS.size()))
        cnt_mode = REV_CNTMODE_REC_VALS[static_cast<std::size_t>(cnt)];
    else
        store_peekerr(QStringLiteral("unknown Rev_Cnt_Mode %1").arg(cnt));

    Record r;
    r.insert(S("sequence_id"), geti(d, S("Sequence_Id")));
    r.insert(S("sequence_name"), gets(d, S("Sequence_Name")));
    r.insert(S("sequence_type"), geti(d, S("Sequence_Type")));
    r.insert(S("tightening_repeat"), geti(d, S("Tightening_Repeat")));
    r.insert(S("ng_stop"), geti(d, S("Ng_Stop")));
    r.insert(S("ok_sequence"), geti(d, S("Ok_Sequence")));
    r.insert(S("ok_sequence_stop"), geti(d, S("Ok_Sequence_Stop")));
    r.insert(S("sequence_timeout"), time_back(geti(d, S("Sequence_Timeout"))));
    r.insert(S("dt_tt"), geti(d, S("dt_tt_Mode")));
    r.insert(S("dt_time"), geti(d, S("dt_Time")));
    r.insert(S("tt_time"), geti(d, S("tt_Time")));
    r.insert(S("keep_pre_step"), geti(d, S("Keep_Pre_Step")));
    r.insert(S("sequence_delay"), time_back(geti(d, S("Sequence_Delay"))));
    r.insert(S("rev_force"), geti(d, S("Rev_Force")));
    r.insert(S("rev_rpm"), geti(d, S("Rev_Rpm")));
    r.insert(S("rev_direction"), rev_dir);
    r.insert(S("ok_rev_disable"), qint64((rev & OK_REV_DIS_FW_FLAG) ? SW_ON : SW_OFF));
    r.insert(S("ng_rev_disable"), qint64((rev & NG_REV_DIS_FW_FLAG) ? SW_ON : SW_OFF));
    r.insert(S("rev_cnt_mode"), cnt_mode);
    r.insert(S("rev_threshold_torque"), tor_back(geti(d, S("Rev_Threshold_Torque"))));
    r.insert(S("torque_unit"), qint64(TOR_UNIT_NM));
    r.insert(S("rev_threshold_angle"), geti(d, S("Rev_Threshold_Angle")));
    r.insert(S("seq_high_angle"), geti(d, S("SEQ_Ang_H")));
    r.insert(S("seq_low_angle"), geti(d, S("SEQ_Ang_L")));
    return r;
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
    const qint64 ok_job = geti(r, S("ok_job"));
    Record d;
    d.insert(S("Seq_En"), qint64(seq_en_flag));
    d.insert(S("Seq_Count"), qint64(seq_cnt));
    d.insert(S("Job_Name"), left_chars(gets(r, S("job_name")), TOOL_SPEC_JOB_NAME_LEN));
    d.insert(S("Job_Id"), geti(r, S("job_id")));
    d.insert(S("Ok_Job"), ok_job);
    d.insert(S("Ok_Job_Stop"), ok_job != SW_OFF ? geti(r, S("ok_job_stop")) : qint64(0));
    if (bc_rec.isEmpty()) {
        d.update(empty_job_bc_fwdat());
    } else {
        d.insert(S("Barcode_Enable"), geti(bc_rec, S("barcode_enable")) + 1);
        d.insert(S("Mask_From"), geti(bc_rec, S("mask_from")));
        d.insert(S("Mask_Count"), geti(bc_rec, S("mask_count")));
        d.insert(S("BC_Selected_Job"), geti(bc_rec, S("selected_job")));
        d.insert(S("BC_Selected_Seq"), geti(bc_rec, S("selected_seq")));
        d.insert(S("Barcode"), left_chars(gets(bc_rec, S("barcode")), TOOL_SPEC_JOB_BC_LEN));
    }
    return d;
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
