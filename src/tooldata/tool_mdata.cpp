/*
 * Describes the byte layouts of a tool's blocks and records as field tables, one function-local
 * static per table, built on first call. The shared codec accessors wrap each table in a MemData
 * and compare its computed size with the matching BLK_ constant. Slot offsets inside the job block
 * and the job list are derived from those same constants. The job packers and chunkers build on
 * those offsets, and the curve reader uses the same 15-byte point layout by hand. Decoded tool
 * records then pass through check_tool_indexes, which flags values that would index station tables
 * out of range.
 */
#include "tooldata/tool_mdata.h"

#include "core/numfmt.h"
#include "tooldata/datautils.h"
#include "tooldata/jobchunks.h"
#include "tooldata/specs.h"
#include "tooldata/units.h"

#include <array>

namespace {

using T = MdType;

// Shorthands for one scalar field: the label (empty unless given), the MdType, a count of 0 and
// the default value. Only zstr below and the MAC field of the authentication answer give the count
// a non-zero value.
FieldEntry u8(qint64 def, const char *label = "")
{
    return {QString::fromLatin1(label), T::u8, 0, def};
}
FieldEntry i8(qint64 def, const char *label = "")
{
    return {QString::fromLatin1(label), T::i8, 0, def};
}
FieldEntry u16(qint64 def, const char *label = "")
{
    return {QString::fromLatin1(label), T::u16, 0, def};
}
FieldEntry i16(qint64 def, const char *label = "")
{
    return {QString::fromLatin1(label), T::i16, 0, def};
}
FieldEntry u32(qint64 def, const char *label = "")
{
    return {QString::fromLatin1(label), T::u32, 0, def};
}
FieldEntry i32(qint64 def, const char *label = "")
{
    return {QString::fromLatin1(label), T::i32, 0, def};
}
// The count is the field's byte length (20 for a tool name). The default text is taken as UTF-8
// and the label as Latin-1.
FieldEntry zstr(int len, const char *def, const char *label = "")
{
    return {QString::fromLatin1(label), T::zstr, len, QString::fromUtf8(def)};
}

// A codec over `fldd` whose size must be `expect`: a table edit that moves a
// block's size is caught at start-up, not on the wire.
MemData sized(const Fldd &fldd, int expect, const char *what)
{
    MemData md(fldd);
    // Each caller keeps the result in a function-local static, so the check runs once per
    // accessor. If it throws, the static stays uninitialised and the next call builds and checks
    // the codec again.
    if (md.calc_size() != expect)
        throw MemDataError(MemDataError::BadTable, QStringLiteral("%1 is %2 bytes, expected %3")
                                                       .arg(QLatin1String(what))
                                                       .arg(md.calc_size())
                                                       .arg(expect));
    return md;
}

// Valid slots are 0..count-1. With count 4, a value of 3 passes, while 4 throws "sequence slot 4
// out of range (0..3)".
void check_slot(int v, int count, const char *what)
{
    if (v < 0 || v >= count)
        throw MemDataError(MemDataError::BadValue, QStringLiteral("%1 %2 out of range (0..%3)")
                                                       .arg(QLatin1String(what))
                                                       .arg(v)
                                                       .arg(count - 1));
}

} // namespace

// ---- Field tables -------------------------------------------------------------

const Fldd &ID1_Tool_fldd()
{
    // Entries are in byte order. The sum of their sizes must be BLK_TOOL_SIZE (48), or id1_tool_md
    // throws on first use.
    static const Fldd t = {
        {"Call_Job_ID", u8(1)},
        {"Call_Sequence_ID", u8(1)},
        {"Rec_Now_Count", u8(1)},
        {"User_Tool_Name", zstr(TOOL_SPEC_TOOL_NAME_LEN, "")},
        {"Trigger_Source", u8(1)},
        {"Trigger_Sensitivity_Percent", u8(TOOL_SPEC_LEVER_SENS_LO)},
        {"Trigger_Interval", u8(0)},
        {"Tool_LED", u8(2)},
        {"Tool_LED_Mode3_Time", u8(3)},
        {"Buzzer_En", u8(1)},
        {"Language", u8(0)},
        {"Tool_Connect_Mode", u8(0)},
        {"Batch_Mode", u8(0)},
        {"Torque_Unit", u8(TOR_UNIT_NM)},
        {"Torque_Disp_Filter", u16(0)},
        {"Global_DS_Trq_Percent", u8(0)},
        {"Global_DS_RPM_Percent", u8(0)},
        {"Disconnect_Dis_Mode", u8(1)},
        {"Data_Retention_Cycle", u8(1)},
        {"Fastening_Data_Type", u8(0)},
        {"Data_Sample_Rate", u8(1)},
        {"Curve_Lie_Mode", u8(0)},
        {"Auto_PWR_Off", u16(0)},
        {"Auto_LCD_Off", u16(0)},
        {"UI_Jump_Job_En", u8(1)},
        {"Graph_Ang_Mode", u8(0)},
    };
    return t;
}

const Fldd &ID2_Sys_fldd()
{
    // Built in a lambda because the array fields are added by loops after the listed ones.
    static const Fldd t = [] {
        Fldd f = {
            {"Tool_SN", zstr(TOOL_SPEC_TOOL_SN_LEN, "")},
            {"Type_Name", zstr(TOOL_SPEC_TOOL_MODEL_LEN, "")},
            {"Type_Num", u8(0)},
            {"Max_Batt_Temp", i8(60)},
            {"Min_Batt_Temp", i8(0)},
            {"Max_Motor_Temp", i8(80)},
            {"Min_Motor_Temp", i8(0)},
            {"Max_Mos_Temp", i8(80)},
            {"Min_Mos_Temp", i8(0)},
            {"Max_Vin", u16(350)},
            {"Min_Vin", u16(280)},
            {"Max_Vin2", u16(175)},
            {"Min_Vin2", u16(145)},
            {"Max_Current", u16(2000)},
            {"Max_Rev_Current", u16(2000)},
            {"Max_Motor_RPM", u8(25)},
            {"Motor_Gearbox", u16(2652)},
            {"Max_RPM_Slope", u16(2000)},
            {"Max_HQ_Torque", u16(1320)},
            {"Max_Torque", u16(TOOL_SPEC_MAX_TOR_CNM)},
            {"Max_RPM", u16(TOOL_SPEC_MAX_RPM)},
            {"Min_Torque", u16(TOOL_SPEC_MIN_TOR_CNM)},
            {"Min_RPM", u16(TOOL_SPEC_MIN_RPM)},
            {"Pgain", u16(2000)},
            {"Igain", u16(200)},
            {"Pgain2", u16(2000)},
            {"Igain2", u16(200)},
            {"Pgain3", u16(2000)},
            {"Igain3", u16(200)},
            {"AD_TrqADC_Zero", u16(0)},
            {"AD_Trigger_Press", u16(1770)},
            {"AD_Trigger_Release", u16(1520)},
            {"AD_Trigger_PushDw", u16(1770)},
            {"AD_Trigger_PushUp", u16(1520)},
        };
        const qint64 trq[] = {-13200, -10327, 0, 10327, 13200};
        const qint64 adc[] = {558, 839, 1850, 2861, 3142};
        // Each array gets indexes 0..10 (11 entries). Only indexes 0..4 take the listed pairs as
        // defaults, and indexes 5..10 default to 0. The four loops add 88 + 88 + 24 + 12 = 124
        // bytes to the 96 bytes of the listed fields, giving BLK_SYS_SIZE's 220.
        for (int i = 0; i <= 10; ++i)
            f.insert(QStringLiteral("s32TrqAry%1").arg(i), i32(i < 5 ? trq[i] : 0));
        for (int i = 0; i <= 10; ++i)
            f.insert(QStringLiteral("s32TrqADCAry%1").arg(i), i32(i < 5 ? adc[i] : 0));
        for (int i = 0; i <= 5; ++i)
            f.insert(QStringLiteral("s32M120MotRPM%1").arg(i), i32(0));
        for (int i = 0; i <= 5; ++i)
            f.insert(QStringLiteral("u16M120PwmCnt%1").arg(i), u16(0));
        return f;
    }();
    return t;
}

const Fldd &ID3_Step_fldd()
{
    // Each default name is the first one of its pattern, so a freshly reset step record is
    // "STEP-1".
    static const Fldd t = {
        {"Step_Name", zstr(TOOL_SPEC_STEP_NAME_LEN, "STEP-1")},
        {"Target_Type", u8(2)},
        {"Target_Angle", u16(1800)},
        {"Target_Torque", u32(1200)},
        {"Tool_Direction", u8(0)},
        {"Step_Rpm", u16(100)},
        {"Delay_Time", u16(0)},
        {"Torque_Offset", i32(0)},
        {"Step_Be_Broken_En", u8(1)},
        {"Angle_Acc_Mode", u8(1)},
        {"Monitoring_Mode", u8(1)},
        {"Torque_Win_High", u8(10)},
        {"Torque_Win_Low", u8(10)},
        {"Torque_High", u32(1210)},
        {"Torque_Low", u32(0)},
        {"Monitoring_Angle_En", u8(0)},
        {"Angle_Win_High", u8(10)},
        {"Angle_Win_Low", u8(10)},
        {"Angle_High", u16(30600)},
        {"Angle_Low", u16(0)},
        {"Threshold_Mode", u8(0)},
        {"Threshold_Torque", u32(0)},
        {"Threshold_Angle", u16(0)},
        {"Downshift_Mode", u8(0)},
        {"Downshift_Torque", u32(0)},
        {"Downshift_Angle", u16(0)},
        {"Downshift_Speed", u16(40)},
        {"Advanced_Mode", u8(0)},
        {"Tapping_Target_Torque", u32(1600)},
        {"Tapping_Speed", u16(40)},
        {"Tapping_Torque_High", u32(2000)},
        {"Tapping_Torque_Low", u32(1700)},
        {"Engaging_Torque", u8(20)},
        {"Engaging_Speed", u16(40)},
        {"Engaging_Angle_High", u16(1800)},
        {"Engaging_Time_High", u16(0)},
        {"PGain_K", u8(100)},
        {"IGain_K", u8(100)},
    };
    return t;
}

const Fldd &ID4_Seq_fldd()
{
    static const Fldd t = {
        {"Step_En", u8(1)},
        {"Sequence_Name", zstr(TOOL_SPEC_SEQ_NAME_LEN, "SEQ-1")},
        {"Sequence_Id", u8(1)},
        {"Sequence_Type", u8(1)},
        {"Tightening_Repeat", u8(1)},
        {"Ng_Stop", u8(0)},
        {"Ok_Sequence", u8(1)},
        {"Ok_Sequence_Stop", u8(0)},
        {"Keep_Pre_Step", u8(0)},
        {"Sequence_Delay", u16(0)},
        {"Sequence_Timeout", u16(6000)},
        {"dt_tt_Mode", u8(0)},
        {"dt_Time", u8(0)},
        {"tt_Time", u16(0)},
        {"Rev_Force", u8(50)},
        {"Rev_Rpm", u16(200)},
        {"Rev_Direction", u8(1)},
        {"Rev_Cnt_Mode", u8(0)},
        {"Rev_Threshold_Angle", u16(1800)},
        {"Rev_Threshold_Torque", u32(1000)},
        {"SEQ_Ang_H", u16(30600)},
        {"SEQ_Ang_L", u16(0)},
    };
    return t;
}

const Fldd &ID5_Job_fldd()
{
    // The key is Seq_En and the label is Job_En. The fields total 2 + 1 + 12 + 1 + 1 + 1 + 1 + 1 +
    // 1 + 1 + 1 + 100 = 123 bytes, which is BLK_JOB_SIZE.
    static const Fldd t = {
        {"Seq_En", u16(1, "Job_En")},
        {"Seq_Count", u8(1)},
        {"Job_Name", zstr(TOOL_SPEC_JOB_NAME_LEN, "JOB-1")},
        {"Job_Id", u8(1)},
        {"Ok_Job", u8(1)},
        {"Ok_Job_Stop", u8(0)},
        {"Barcode_Enable", u8(0)},
        {"Mask_From", u8(1)},
        {"Mask_Count", u8(1)},
        {"BC_Selected_Job", u8(1)},
        {"BC_Selected_Seq", u8(1)},
        {"Barcode", zstr(TOOL_SPEC_JOB_BC_LEN, "")},
    };
    return t;
}

const Fldd &LiJob_fldd()
{
    // lijob_md checks this copy against 16 bytes: Seq_En 2 + Seq_Count 1 + Job_Name 12 + Job_Id 1.
    // The copy therefore ends with Job_Id itself.
    static const Fldd t = copy_until_key(ID5_Job_fldd(), QStringLiteral("Job_Id"));
    return t;
}

const Fldd &LiSeq_fldd()
{
    // Likewise, 16 bytes is Step_En 1 + Sequence_Name 12 + Sequence_Id 1 + Sequence_Type 1 +
    // Tightening_Repeat 1, so the copy keeps the named key.
    static const Fldd t = copy_until_key(ID4_Seq_fldd(), QStringLiteral("Tightening_Repeat"));
    return t;
}

const Fldd &Fasn_Data_fldd()
{
    static const Fldd t = [] {
        // Keys are lower-case and labels carry the tool's own names. The listed fields come to 205
        // bytes, and the loop below adds the remaining 45 of BLK_FASN_DATA_SIZE's 250.
        Fldd f = {
            {"miss", u8(0, "Miss_F")},
            {"data_sn", u32(0, "SN_Cnt")},
            {"total_count", u32(0, "Total_Cnt")},
            {"year", u16(2025)},
            {"month", u8(1)},
            {"day", u8(1)},
            {"hour", u8(0)},
            {"minute", u8(0)},
            {"second", u8(0)},
            {"device_type", u8(DEF_DEVICE_TYPE, "Device_Type")},
            {"job_id", u8(1, "Job_ID")},
            {"job_name", zstr(12, "JOB-1", "Job_Name")},
            {"sequence_id", u8(1, "Seq_ID")},
            {"sequence_name", zstr(12, "SEQ-1", "Seq_Name")},
            {"step_id", u8(1, "Step_ID")},
            {"fasten_torque", u32(0, "Fasten_Trq")},
            {"torque_unit", u8(TOR_UNIT_NM, "Trq_Unit")},
            {"fasten_time", u16(0, "Fasten_Time")},
            {"fasten_angle", i16(1, "Fasten_Ang")},
            {"total_angle", i32(1, "Total_Ang")},
            {"batch_mode", u8(1, "Batch_IncDec")},
            {"disp_screw_count", u8(1, "u8Tighten_DisCnt")},
            {"last_screw_count", u8(0, "Last_Screw_Cnt")},
            {"max_screw_count", u8(0, "Max_Screw_Cnt")},
            {"fasten_status", u8(0, "PcStatusCode")},
            {"error_message", u8(0, "PcErrorCode")},
            {"barcode", zstr(100, "", "BC_ASCII")},
            {"target_type", u8(0, "Target_Type")},
            {"tool_direction", u8(0, "Step_Dir")},
            {"rpm", u16(0, "Step_RPM")},
            {"target_torque", u32(0, "Target_Trq")},
            {"high_torque", u32(0, "Trq_High")},
            {"low_torque", u32(0, "Trq_Low")},
            {"target_angle", u16(1, "Target_Ang")},
            {"high_angle", u16(0, "Angle_High")},
            {"low_angle", u16(0, "Angle_Low")},
            {"delay_time", u16(0, "Delay_Time")},
            {"threshold_torque", u32(0, "ThrSh_Trq")},
            {"threshold_angle", u16(0, "ThrSh_Ang")},
            {"downshift_torque", u32(0, "DS_Trq")},
            {"downshift_angle", u16(0, "DS_Ang")},
            {"downshift_speed", u16(0, "DS_RPM")},
            {"seq_high_angle", u16(30600, "SEQ_Ang_H")},
            {"seq_low_angle", u16(0, "SEQ_Ang_L")},
        };
        // Five step summaries of 9 bytes each (u8 id, u32 torque, i32 angle). Step k's id defaults
        // to k and its angle to 1.
        for (int k = 1; k <= 5; ++k) {
            f.insert(QStringLiteral("step%1_id").arg(k),
                     {QStringLiteral("Step%1_ID").arg(k), T::u8, 0, qint64(k)});
            f.insert(QStringLiteral("step%1_torque").arg(k),
                     {QStringLiteral("Step%1_Trq").arg(k), T::u32, 0, qint64(0)});
            f.insert(QStringLiteral("step%1_angle").arg(k),
                     {QStringLiteral("Step%1_Ang").arg(k), T::i32, 0, qint64(1)});
        }
        return f;
    }();
    return t;
}

const Fldd &Fasn_Curve_fldd()
{
    // 1 + 2 + 4 + 4 + 2 + 2 = 15 bytes, at offsets 0, 1, 3, 7, 11 and 13. parse_curve_chunk reads
    // these same offsets directly, so a change here must be made there too.
    static const Fldd t = {
        {"step_id", u8(0, "u8CurveStepID")},
        {"curve_sn", u16(0, "u16CurveSN")},
        {"torque", u32(0, "u32CurveTrq")},
        // Both angles are two's-complement signed whatever the firmware labels say.
        {"angle", i32(0, "u32CurveAng")},
        {"rpm", u16(0, "u16CurveRPM")},
        {"step_angle", i16(0, "u16CurveVI")},
    };
    return t;
}

const Fldd &Seq_Onset_fldd()
{
    static const Fldd t = {
        {"data_sn", u32(0, "u32SN_Count")},
        {"total_count", u32(0, "Total_Cnt")},
        {"job_adr", u8(0, "Job_ID_Addr")},
        {"job_id", u8(0, "Job_ID")},
        {"job_name", zstr(12, "JOB-1", "Job_Name")},
        {"sequence_adr", u8(0, "Seq_ID")},
        {"sequence_id", u8(0, "Seq_ID")},
        {"sequence_name", zstr(12, "SEQ-1", "Seq_Name")},
        {"sequence_count", u8(0, "Seq_Count")},
        {"step_id", u8(0, "Step_ID")},
        {"step_count", u8(0, "Step_Count")},
        {"torque_unit", u8(0, "Trq_Unit")},
        {"batch_mode", u8(0, "Batch_IncDec")},
        {"disp_screw_count", u8(1, "u8Tighten_DisCnt")},
        {"last_screw_count", u8(0, "Last_Screw_Cnt")},
        {"max_screw_count", u8(0, "Max_Screw_Cnt")},
        {"target_type", u8(0, "Target_Type")},
        {"rpm", u16(0, "Step_RPM")},
        {"target_torque", u32(0, "Target_Trq")},
        {"high_torque", u32(0, "Trq_High")},
        {"low_torque", u32(0, "Trq_Low")},
        {"target_angle", u16(0, "Target_Ang")},
        {"high_angle", u16(0, "Angle_High")},
        {"low_angle", u16(0, "Angle_Low")},
        {"threshold_torque", u32(0, "ThrSh_Trq")},
        {"threshold_angle", u16(0, "ThrSh_Ang")},
        {"downshift_torque", u32(0, "DS_Trq")},
        {"downshift_angle", u16(0, "DS_Ang")},
        {"downshift_speed", u16(0, "DS_RPM")},
        {"master_ds_trq", u32(0, "EachJob_DS_Trq_Pcent")},
        {"master_ds_rpm", u16(0, "EachJob_DS_RPM_Pcent")},
        {"job_reset", u8(0, "u8InitJOB_F")},
    };
    return t;
}

const Fldd &rt_inf_fldd()
{
    // 3 × i8 + u8 + 2 × u16 + 2 × u32 = 16 bytes, which is BLK_RT_INF_SIZE.
    static const Fldd t = {
        {"pcb_temp", i8(0)},      {"mot_temp", i8(0)},      {"bat_temp", i8(0)},
        {"bat_lvl", u8(0)},       {"volt", u16(0)},         {"cur", u16(0)},
        {"cum_fasn_cnt", u32(0)}, {"cur_fasn_cnt", u32(0)},
    };
    return t;
}

const Fldd &authen_rsp_fldd()
{
    // Five u16 versions (10), a 6-byte MAC (16), three 20-byte texts (76) and ctrl_mode give the
    // 77 bytes of BLK_AUTHEN_RSP_SIZE.
    static const Fldd t = {
        {"cver", u16(0)},
        {"fwv", u16(0)},
        {"fwv_sa", u16(0)},
        {"lcdv", u16(0)},
        {"lcdv_sa", u16(0)},
        {"mac", {"", T::u8, 6, QVariantList{0, 0, 0, 0, 0, 0}}},
        {"sn", zstr(TOOL_SPEC_TOOL_SN_LEN, "")},
        {"model", zstr(TOOL_SPEC_TOOL_MODEL_LEN, "")},
        {"name", zstr(TOOL_SPEC_TOOL_NAME_LEN, "")},
        {"ctrl_mode", u8(0)},
    };
    return t;
}

// ---- Shared codec instances ---------------------------------------------------

#define TAVO_SHARED_MD(fn, table, size)                                                            \
    MemData &fn()                                                                                  \
    {                                                                                              \
        static MemData md = sized(table(), size, #table);                                          \
        return md;                                                                                 \
    }

// Each line defines one accessor that holds a single process-wide MemData for its table. The table
// function's name is stringised into the size-error text.
TAVO_SHARED_MD(id1_tool_md, ID1_Tool_fldd, BLK_TOOL_SIZE)
TAVO_SHARED_MD(id2_sys_md, ID2_Sys_fldd, BLK_SYS_SIZE)
TAVO_SHARED_MD(id3_step_md, ID3_Step_fldd, BLK_STEP_SIZE)
TAVO_SHARED_MD(id4_seq_md, ID4_Seq_fldd, BLK_SEQ_SIZE)
TAVO_SHARED_MD(id5_job_md, ID5_Job_fldd, BLK_JOB_SIZE)
TAVO_SHARED_MD(lijob_md, LiJob_fldd, BLK_LIJOB_SIZE)
TAVO_SHARED_MD(liseq_md, LiSeq_fldd, BLK_LISEQ_SIZE)
TAVO_SHARED_MD(seq_onset_md, Seq_Onset_fldd, BLK_SEQ_ONSET_SIZE)
TAVO_SHARED_MD(fasn_curve_md, Fasn_Curve_fldd, BLK_FASN_CURVE_SIZE)
TAVO_SHARED_MD(authen_md, authen_rsp_fldd, BLK_AUTHEN_RSP_SIZE)
TAVO_SHARED_MD(rt_inf_md, rt_inf_fldd, BLK_RT_INF_SIZE)

#undef TAVO_SHARED_MD

// Every result is decoded with it: its records' keys are copied and freed
// without reference counts.
MemData &fasn_data_md()
{
    static MemData md = [] {
        MemData m = sized(Fasn_Data_fldd(), BLK_FASN_DATA_SIZE, "Fasn_Data_fldd");
        // Set while the instance is still being built, before any caller can reach it.
        m.keep_keys_forever();
        return m;
    }();
    return md;
}

// ---- Job block layout ---------------------------------------------------------

int job_seq_offset(int seq)
{
    check_slot(seq, SA_JOB_SEQS, "sequence slot");
    // Each slot is a 43-byte sequence record followed by five 88-byte steps (483 bytes) after the
    // 123-byte header. For example, seq 2 gives 123 + 483 × 2 = 1089, which is
    // JOB_BLOCK_PART1_SIZE: the second read part starts there.
    return BLK_JOB_SIZE + BLK_SEQ_FULL_SIZE * seq;
}

int job_step_offset(int seq, int step)
{
    check_slot(step, SA_SEQ_STEPS, "step slot");
    // The step is checked here and the sequence inside job_seq_offset. For example, (1, 2) gives
    // 606 + 43 + 176 = 825. The last step, (3, 4), starts at 1967 and ends exactly at 2055.
    return job_seq_offset(seq) + BLK_SEQ_SIZE + BLK_STEP_SIZE * step;
}

int lijob_offset(int job)
{
    check_slot(job, SA_JOBS, "job block");
    // Entries are 80 bytes each, so job 27 starts at 2160 and ends at the list's 2240 bytes.
    return BLK_LIJOB_FULL_SIZE * job;
}

int liseq_offset(int job, int seq)
{
    check_slot(seq, SA_JOB_SEQS, "sequence slot");
    // The sequence is checked before the job. For example, (3, 3) gives 240 + 16 + 16 × 3 = 304.
    return lijob_offset(job) + BLK_LIJOB_SIZE + BLK_LISEQ_SIZE * seq;
}

QList<JobChunk> make_job_chunks(const QByteArray &job_rec, const QList<QByteArray> &lumps)
{
    // Validation comes first, so nothing is built from a bad input.
    if (job_rec.size() != BLK_JOB_SIZE)
        throw MemDataError(MemDataError::BadValue,
                           QStringLiteral("job record of %1 bytes, expected %2")
                               .arg(job_rec.size())
                               .arg(BLK_JOB_SIZE));
    const int n = int(lumps.size());
    if (n < 1 || n > SA_JOB_SEQS)
        throw MemDataError(
            MemDataError::BadValue,
            QStringLiteral("%1 sequences to write, expected 1..%2").arg(n).arg(SA_JOB_SEQS));
    for (const QByteArray &l : lumps) {
        // A lump is a 43-byte record plus whole 88-byte steps, at most five. For example, 219
        // bytes is 2 steps and passes, 220 fails the remainder test, and 42 fails the length test
        // before the negative step count matters.
        const qsizetype steps = (l.size() - BLK_SEQ_SIZE) / BLK_STEP_SIZE;
        if (l.size() < BLK_SEQ_SIZE || (l.size() - BLK_SEQ_SIZE) % BLK_STEP_SIZE != 0 ||
            steps > SA_SEQ_STEPS)
            throw MemDataError(
                MemDataError::BadValue,
                QStringLiteral("sequence lump of %1 bytes is not a sequence with 0..%2 steps")
                    .arg(l.size())
                    .arg(SA_SEQ_STEPS));
    }
    // The lumps laid into an empty block at slots 0..n-1, then cut as any block.
    QByteArray block(BLK_JOB_FULL_SIZE, '\0');
    // Replacing a span with bytes of equal length keeps the block at 2,055 bytes.
    block.replace(0, BLK_JOB_SIZE, job_rec);
    // Value-initialised, so slots n..3 keep a length of 0, marking them empty for
    // job_block_chunks.
    SlotLens lens{};
    for (int i = 0; i < n; ++i) {
        // A lump is at most 483 bytes, so it stays inside its own slot.
        block.replace(job_seq_offset(i), lumps[i].size(), lumps[i]);
        lens[size_t(i)] = int(lumps[i].size());
    }
    return job_block_chunks(block, lens);
}

QByteArray pack_job_block(const Record &job, const QList<Record> &seqs,
                          const QList<QList<Record>> &steps)
{
    // Codecs of this thread's own, so that no shared instance is touched.
    thread_local MemData jmd(ID5_Job_fldd());
    thread_local MemData smd(ID4_Seq_fldd());
    thread_local MemData tmd(ID3_Step_fldd());
    // More sequences or step lists than slots would be silently dropped by the fixed-slot loop
    // below, so they are refused here. seqs and steps may differ in length from each other.
    if (seqs.size() > SA_JOB_SEQS || steps.size() > SA_JOB_SEQS)
        throw MemDataError(
            MemDataError::BadValue,
            QStringLiteral("more than %1 sequences in a job block").arg(SA_JOB_SEQS));
    for (const auto &st : steps)
        if (st.size() > SA_SEQ_STEPS)
            throw MemDataError(
                MemDataError::BadValue,
                QStringLiteral("more than %1 steps in a sequence").arg(SA_SEQ_STEPS));
    // Every byte gets written: the header plus all 4 sequence slots and all 20 step slots.
    QByteArray out(BLK_JOB_FULL_SIZE, '\0');
    // reset before update, so values from this thread's previous call never carry into this block.
    jmd.reset().update(job).dumps_into(out.data());
    for (int q = 0; q < SA_JOB_SEQS; ++q) {
        // A slot with no record is dumped from the table defaults after the reset.
        smd.reset();
        if (q < seqs.size()) smd.update(seqs[q]);
        smd.dumps_into(out.data() + job_seq_offset(q));
        for (int p = 0; p < SA_SEQ_STEPS; ++p) {
            tmd.reset();
            if (q < steps.size() && p < steps[q].size()) tmd.update(steps[q][p]);
            tmd.dumps_into(out.data() + job_step_offset(q, p));
        }
    }
    return out;
}

// ---- Curve points -----------------------------------------------------------------

QList<CurvePoint> parse_curve_chunk(QByteArrayView chunk)
{
    QList<CurvePoint> out;
    // Whole points only. For example, a 40-byte chunk gives 2 points, and the last 10 bytes are
    // ignored.
    const qsizetype n = chunk.size() / BLK_FASN_CURVE_SIZE;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QByteArrayView p = chunk.sliced(i * BLK_FASN_CURVE_SIZE, BLK_FASN_CURVE_SIZE);
        CurvePoint c;
        c.step_id = int(bytes_int(p.sliced(0, 1)));
        // A zero step id drops this point and every later one in the chunk.
        if (c.step_id == 0) break;
        c.curve_sn = int(bytes_int(p.sliced(1, 2)));
        c.torque = bytes_int(p.sliced(3, 4));
        // The two angles are read as signed little-endian. The other fields use bytes_int's
        // default arguments.
        c.angle = qint32(bytes_int(p.sliced(7, 4), ByteOrder::Little, true));
        c.rpm = int(bytes_int(p.sliced(11, 2)));
        c.step_angle = qint16(bytes_int(p.sliced(13, 2), ByteOrder::Little, true));
        out.append(c);
    }
    return out;
}

// ---- Index checks -------------------------------------------------------------

namespace {

// Inclusive bounds for one record key.
struct IndexRange
{
    const char *key;
    qint64 min;
    qint64 max;
};

// Fields whose values index station tables or tool slots.
const IndexRange kIndexRanges[] = {
    {"torque_unit", 0, MAX_TOR_UNITS - 1},
    {"Torque_Unit", 0, MAX_TOR_UNITS - 1},
    {"Language", 0, 2},
    {"Tool_Connect_Mode", 0, 1},
    {"ctrl_mode", 0, 1},
    {"job_adr", 0, SA_JOBS},
    {"sequence_adr", 0, SA_JOB_SEQS},
};

} // namespace

// Only keys the record actually holds are checked. A value is reported when it is not an integer
// variant or lies outside its bounds. For example, Language 3 yields "Language 3 out of range
// (0..2)", with the value as value_text renders it.
QStringList check_tool_indexes(const Record &rec)
{
    // The keys are made once: every result record is checked here.
    static const QStringList keys = [] {
        QStringList k;
        for (const IndexRange &r : kIndexRanges)
            k.append(QString::fromLatin1(r.key));
        return k;
    }();
    // Where the keys lie in records of the last layout seen: a record made
    // from a layout shares its key index, so the same layout is told by a
    // pointer test and its keys are not looked up again. The layout is kept
    // as a record of its keys alone, which holds none of the values.
    constexpr size_t N = std::size(kIndexRanges);
    struct Places
    {
        Record shape;
        std::array<qsizetype, N> at;
    };
    // Per thread, so the cache is never shared between threads. -1 marks each place unknown until
    // the first record is seen.
    thread_local Places places = [] {
        Places p;
        p.at.fill(-1);
        return p;
    }();
    // On a new layout, the shape and all N places are refreshed together, so the places always
    // match the shape they were taken from.
    if (!rec.sameKeys(places.shape)) {
        places.shape = Record::shaped(rec, [](qsizetype, auto put) { put(QVariant()); });
        for (size_t i = 0; i < N; ++i)
            places.at[i] = rec.indexOf(keys.at(qsizetype(i)));
    }
    QStringList bad;
    for (size_t i = 0; i < N; ++i) {
        const IndexRange &r = kIndexRanges[i];
        const QString &key = keys.at(qsizetype(i));
        const qsizetype at = places.at[i];
        // A key missing from this layout is skipped, not reported.
        if (at < 0) continue;
        const QVariant &v = rec.at(at).second;
        const qint64 x = v.toLongLong();
        // A non-integer value is reported even when toLongLong happens to land inside the range.
        if (!is_integer_variant(v) || x < r.min || x > r.max)
            bad.append(QStringLiteral("%1 %2 out of range (%3..%4)")
                           .arg(key, value_text(v))
                           .arg(r.min)
                           .arg(r.max));
    }
    return bad;
}

ToolRecord decode_checked(const MemData &md, QByteArrayView raw, qsizetype offset)
{
    ToolRecord out;
    // The record is kept as loaded, with out-of-range values included. Only `bad` tells whether
    // they may be used.
    out.rec = md.load_dict(raw, offset);
    out.bad = check_tool_indexes(out.rec);
    return out;
}

int tor_unit_or(const Record &rec, const QString &key, int fallback)
{
    // A missing key yields an invalid QVariant, which fails the integer test and returns the
    // fallback.
    const QVariant v = rec.value(key);
    if (is_integer_variant(v) && is_tor_unit(v.toLongLong())) return int(v.toLongLong());
    return fallback;
}

// ---- Texts ----------------------------------------------------------------------------

QString version_text(qint64 v, qint64 sa)
{
    // The remainder is zero-padded to three digits, so 1013 gives "1.013" and 5 gives "0.005".
    QString out = QStringLiteral("%1.%2")
                      .arg(floordiv(v, 1000))
                      .arg(floormod(v, 1000), 3, 10, QLatin1Char('0'));
    // With sa 2, 1013 gives "1.013_SA2". A zero sa adds nothing.
    if (sa != 0) out += QStringLiteral("_SA%1").arg(sa);
    return out;
}

QString mac_text(const QVariant &mac)
{
    QStringList parts;
    // Each element is masked to its low byte and padded to two lower-case hex digits, so {10, 255}
    // gives "0a:ff". An empty list gives an empty text.
    for (const QVariant &b : mac.toList())
        parts.append(QStringLiteral("%1").arg(b.toLongLong() & 0xFF, 2, 16, QLatin1Char('0')));
    return parts.join(u':');
}
