/*
 * Tests the fixed-layout codecs that turn the tool's byte blocks into keyed records and back. Each
 * MemData codec is checked against layout strings of "key offset width", against field
 * descriptions read from fields.txt and against block-size constants. Hand-built buffers, written
 * least significant byte first with le() and put(), are then decoded with loads, load_dict or
 * decode_checked and compared field by field. Job blocks are packed whole with pack_job_block and
 * split for writing with make_job_chunks, curve chunks are parsed point by point, and
 * decode_checked and check_tool_indexes report index fields out of range. Some tests use the
 * shared codecs such as fasn_data_md(); others build a fresh MemData from a field table.
 */
#include "tooldata/specs.h"
#include "tooldata/tool_mdata.h"
#include "tooldata/units.h"

#include <QFile>
#include <QtEndian>
#include <QtTest>

namespace {

// Layouts written down from the block tables: "key offset width" per field.
const char *kId1 =
    "Call_Job_ID 0 1,Call_Sequence_ID 1 1,Rec_Now_Count 2 1,User_Tool_Name 3 20,Trigger_Source 23 "
    "1,"
    "Trigger_Sensitivity_Percent 24 1,Trigger_Interval 25 1,Tool_LED 26 1,Tool_LED_Mode3_Time 27 1,"
    "Buzzer_En 28 1,Language 29 1,Tool_Connect_Mode 30 1,Batch_Mode 31 1,Torque_Unit 32 1,"
    "Torque_Disp_Filter 33 2,Global_DS_Trq_Percent 35 1,Global_DS_RPM_Percent 36 1,"
    "Disconnect_Dis_Mode 37 1,Data_Retention_Cycle 38 1,Fastening_Data_Type 39 1,Data_Sample_Rate "
    "40 1,"
    "Curve_Lie_Mode 41 1,Auto_PWR_Off 42 2,Auto_LCD_Off 44 2,UI_Jump_Job_En 46 1,Graph_Ang_Mode 47 "
    "1";
// After these fields, the ID2 block ends in four arrays that layouts_data adds; they run from byte
// 96 to byte 220.
const char *kId2 =
    "Tool_SN 0 20,Type_Name 20 20,Type_Num 40 1,Max_Batt_Temp 41 1,Min_Batt_Temp 42 1,"
    "Max_Motor_Temp 43 1,Min_Motor_Temp 44 1,Max_Mos_Temp 45 1,Min_Mos_Temp 46 1,Max_Vin 47 2,"
    "Min_Vin 49 2,Max_Vin2 51 2,Min_Vin2 53 2,Max_Current 55 2,Max_Rev_Current 57 2,Max_Motor_RPM "
    "59 1,"
    "Motor_Gearbox 60 2,Max_RPM_Slope 62 2,Max_HQ_Torque 64 2,Max_Torque 66 2,Max_RPM 68 2,"
    "Min_Torque 70 2,Min_RPM 72 2,Pgain 74 2,Igain 76 2,Pgain2 78 2,Igain2 80 2,Pgain3 82 2,Igain3 "
    "84 2,"
    "AD_TrqADC_Zero 86 2,AD_Trigger_Press 88 2,AD_Trigger_Release 90 2,AD_Trigger_PushDw 92 2,"
    "AD_Trigger_PushUp 94 2";
// The last field ends at byte 88, which is the step size in "L = 43 + 88 x steps" in
// jobChunks_data.
const char *kId3 =
    "Step_Name 0 12,Target_Type 12 1,Target_Angle 13 2,Target_Torque 15 4,Tool_Direction 19 1,"
    "Step_Rpm 20 2,Delay_Time 22 2,Torque_Offset 24 4,Step_Be_Broken_En 28 1,Angle_Acc_Mode 29 1,"
    "Monitoring_Mode 30 1,Torque_Win_High 31 1,Torque_Win_Low 32 1,Torque_High 33 4,Torque_Low 37 "
    "4,"
    "Monitoring_Angle_En 41 1,Angle_Win_High 42 1,Angle_Win_Low 43 1,Angle_High 44 2,Angle_Low 46 "
    "2,"
    "Threshold_Mode 48 1,Threshold_Torque 49 4,Threshold_Angle 53 2,Downshift_Mode 55 1,"
    "Downshift_Torque 56 4,Downshift_Angle 60 2,Downshift_Speed 62 2,Advanced_Mode 64 1,"
    "Tapping_Target_Torque 65 4,Tapping_Speed 69 2,Tapping_Torque_High 71 4,Tapping_Torque_Low 75 "
    "4,"
    "Engaging_Torque 79 1,Engaging_Speed 80 2,Engaging_Angle_High 82 2,Engaging_Time_High 84 2,"
    "PGain_K 86 1,IGain_K 87 1";
// Ends at byte 43, the sequence header that five 88-byte steps follow; Rev_Direction at byte 31 is
// the byte that jobBlock checks.
const char *kId4 =
    "Step_En 0 1,Sequence_Name 1 12,Sequence_Id 13 1,Sequence_Type 14 1,Tightening_Repeat 15 1,"
    "Ng_Stop 16 1,Ok_Sequence 17 1,Ok_Sequence_Stop 18 1,Keep_Pre_Step 19 1,Sequence_Delay 20 2,"
    "Sequence_Timeout 22 2,dt_tt_Mode 24 1,dt_Time 25 1,tt_Time 26 2,Rev_Force 28 1,Rev_Rpm 29 2,"
    "Rev_Direction 31 1,Rev_Cnt_Mode 32 1,Rev_Threshold_Angle 33 2,Rev_Threshold_Torque 35 4,"
    "SEQ_Ang_H 39 2,SEQ_Ang_L 41 2";
// Ends at byte 123, the job header size that make_job_chunks names in its error message.
const char *kId5 =
    "Seq_En 0 2,Seq_Count 2 1,Job_Name 3 12,Job_Id 15 1,Ok_Job 16 1,Ok_Job_Stop 17 1,"
    "Barcode_Enable 18 1,Mask_From 19 1,Mask_Count 20 1,BC_Selected_Job 21 1,BC_Selected_Seq 22 1,"
    "Barcode 23 100";
// These two heads match the first 16 bytes of the job and sequence layouts above, which jobList
// checks byte for byte.
const char *kLiJob = "Seq_En 0 2,Seq_Count 2 1,Job_Name 3 12,Job_Id 15 1";
const char *kLiSeq =
    "Step_En 0 1,Sequence_Name 1 12,Sequence_Id 13 1,Sequence_Type 14 1,Tightening_Repeat 15 1";
// Five 9-byte step groups follow from byte 205; layouts_data adds them, and the record then ends
// at byte 250.
const char *kFasn =
    "miss 0 1,data_sn 1 4,total_count 5 4,year 9 2,month 11 1,day 12 1,hour 13 1,minute 14 1,"
    "second 15 1,device_type 16 1,job_id 17 1,job_name 18 12,sequence_id 30 1,sequence_name 31 12,"
    "step_id 43 1,fasten_torque 44 4,torque_unit 48 1,fasten_time 49 2,fasten_angle 51 2,"
    "total_angle 53 4,batch_mode 57 1,disp_screw_count 58 1,last_screw_count 59 1,max_screw_count "
    "60 1,"
    "fasten_status 61 1,error_message 62 1,barcode 63 100,target_type 163 1,tool_direction 164 1,"
    "rpm 165 2,target_torque 167 4,high_torque 171 4,low_torque 175 4,target_angle 179 2,"
    "high_angle 181 2,low_angle 183 2,delay_time 185 2,threshold_torque 187 4,threshold_angle 191 "
    "2,"
    "downshift_torque 193 4,downshift_angle 197 2,downshift_speed 199 2,seq_high_angle 201 2,"
    "seq_low_angle 203 2";
const char *kCurve = "step_id 0 1,curve_sn 1 2,torque 3 4,angle 7 4,rpm 11 2,step_angle 13 2";
// Ends at byte 86; job_adr and sequence_adr are the index fields that indexChecks range-checks.
const char *kOnset =
    "data_sn 0 4,total_count 4 4,job_adr 8 1,job_id 9 1,job_name 10 12,sequence_adr 22 1,"
    "sequence_id 23 1,sequence_name 24 12,sequence_count 36 1,step_id 37 1,step_count 38 1,"
    "torque_unit 39 1,batch_mode 40 1,disp_screw_count 41 1,last_screw_count 42 1,max_screw_count "
    "43 1,"
    "target_type 44 1,rpm 45 2,target_torque 47 4,high_torque 51 4,low_torque 55 4,target_angle 59 "
    "2,"
    "high_angle 61 2,low_angle 63 2,threshold_torque 65 4,threshold_angle 69 2,downshift_torque 71 "
    "4,"
    "downshift_angle 75 2,downshift_speed 77 2,master_ds_trq 79 4,master_ds_rpm 83 2,job_reset 85 "
    "1";
const char *kRtInf = "pcb_temp 0 1,mot_temp 1 1,bat_temp 2 1,bat_lvl 3 1,volt 4 2,cur 6 2,"
                     "cum_fasn_cnt 8 4,cur_fasn_cnt 12 4";
// mac is six raw bytes that mac_text formats; the record ends at byte 77.
const char *kAuthen =
    "cver 0 2,fwv 2 2,fwv_sa 4 2,lcdv 6 2,lcdv_sa 8 2,mac 10 6,sn 16 20,model 36 20,"
    "name 56 20,ctrl_mode 76 1";

// A field's place in a record: its key, its first byte and its width in bytes.
struct Layout
{
    QString key;
    int offset;
    int width;
};

// Splits the text on commas, then splits each item on single spaces into exactly key, offset and
// width, so items must not carry extra spaces.
QList<Layout> parse(const char *text)
{
    QList<Layout> out;
    for (const QString &item : QString::fromLatin1(text).split(u',')) {
        const QStringList p = item.split(u' ');
        out.append({p[0], p[1].toInt(), p[2].toInt()});
    }
    return out;
}

// Writes the low width bytes of v, least significant first; casting through quint64 gives negative
// values their two's-complement bytes, so le(-90, 2) is A6 FF and le(2026, 2) is EA 07.
QByteArray le(qint64 v, int width)
{
    QByteArray b(width, '\0');
    for (int i = 0; i < width; ++i)
        b[i] = char((quint64(v) >> (8 * i)) & 0xFF);
    return b;
}

// Overwrites bytes.size() bytes at offset, so the buffer keeps its length as long as the span fits
// inside it.
void put(QByteArray &b, int offset, const QByteArray &bytes)
{
    b.replace(offset, bytes.size(), bytes);
}

} // namespace

// Each private slot is one test; a slot ending in _data feeds rows to the slot of the same name.
class TstToolMemData : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layouts_data();
    void layouts();
    void fields_data();
    void fields();
    void sizes();
    void jobHeaderDefaults();
    void fasnRecord();
    void jobBlock();
    void jobChunks_data();
    void jobChunks();
    void jobChunkErrors();
    void curveChunk();
    void jobList();
    void seqOnset();
    void authen();
    void indexChecks();
};

void TstToolMemData::layouts_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("width");
    // One row per field, named "table.key", so a failing row names its field.
    auto add = [](const char *table, const QList<Layout> &rows) {
        for (const Layout &l : rows)
            QTest::addRow("%s.%s", table, qPrintable(l.key))
                << QString(table) << l.key << l.offset << l.width;
    };
    add("ID1", parse(kId1));
    QList<Layout> id2 = parse(kId2);
    // ID2 arrays: 11 four-byte values at bytes 96 to 139, 11 more at 140 to 183, six four-byte
    // values at 184 to 207 and six two-byte counts at 208 to 219, ending at BLK_SYS_SIZE 220.
    for (int i = 0; i <= 10; ++i)
        id2.append({QStringLiteral("s32TrqAry%1").arg(i), 96 + 4 * i, 4});
    for (int i = 0; i <= 10; ++i)
        id2.append({QStringLiteral("s32TrqADCAry%1").arg(i), 140 + 4 * i, 4});
    for (int i = 0; i <= 5; ++i)
        id2.append({QStringLiteral("s32M120MotRPM%1").arg(i), 184 + 4 * i, 4});
    for (int i = 0; i <= 5; ++i)
        id2.append({QStringLiteral("u16M120PwmCnt%1").arg(i), 208 + 2 * i, 2});
    add("ID2", id2);
    add("ID3", parse(kId3));
    add("ID4", parse(kId4));
    add("ID5", parse(kId5));
    add("LiJob", parse(kLiJob));
    add("LiSeq", parse(kLiSeq));
    QList<Layout> fasn = parse(kFasn);
    // Step k's group starts at 205 + 9(k - 1), with one id byte and then a four-byte torque and a
    // four-byte angle, so step 5 starts at 241 and its angle ends at 250.
    for (int k = 1; k <= 5; ++k) {
        fasn.append({QStringLiteral("step%1_id").arg(k), 205 + 9 * (k - 1), 1});
        fasn.append({QStringLiteral("step%1_torque").arg(k), 206 + 9 * (k - 1), 4});
        fasn.append({QStringLiteral("step%1_angle").arg(k), 210 + 9 * (k - 1), 4});
    }
    add("Fasn", fasn);
    add("Curve", parse(kCurve));
    add("Onset", parse(kOnset));
    add("RtInf", parse(kRtInf));
    add("Authen", parse(kAuthen));
}

// Maps a table name used by the rows to its shared codec; the map is built on the first call, and
// table must be one of its twelve keys.
static const MemData &codec_of(const QString &table)
{
    static const QHash<QString, const MemData *> map = {
        {"ID1", &id1_tool_md()},    {"ID2", &id2_sys_md()},    {"ID3", &id3_step_md()},
        {"ID4", &id4_seq_md()},     {"ID5", &id5_job_md()},    {"LiJob", &lijob_md()},
        {"LiSeq", &liseq_md()},     {"Fasn", &fasn_data_md()}, {"Curve", &fasn_curve_md()},
        {"Onset", &seq_onset_md()}, {"RtInf", &rt_inf_md()},   {"Authen", &authen_md()},
    };
    return *map.value(table);
}

void TstToolMemData::layouts()
{
    QFETCH(QString, table);
    QFETCH(QString, key);
    QFETCH(int, offset);
    QFETCH(int, width);
    // field(key) gives the codec's own offset and size, which must match the layout string
    // exactly.
    const MemField &f = codec_of(table).field(key);
    QCOMPARE(f.offset, offset);
    QCOMPARE(f.size, width);
}

// The same lookup for the field-description tables, which has ten names.
static const Fldd &fldd_of(const QString &table)
{
    static const QHash<QString, const Fldd *> map = {
        {"ID1", &ID1_Tool_fldd()},      {"ID2", &ID2_Sys_fldd()},     {"ID3", &ID3_Step_fldd()},
        {"ID4", &ID4_Seq_fldd()},       {"ID5", &ID5_Job_fldd()},     {"Fasn", &Fasn_Data_fldd()},
        {"Curve", &Fasn_Curve_fldd()},  {"Onset", &Seq_Onset_fldd()}, {"RtInf", &rt_inf_fldd()},
        {"Authen", &authen_rsp_fldd()},
    };
    return *map.value(table);
}

void TstToolMemData::fields_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("def");
    QTest::addColumn<QString>("label");
    // Blank lines and lines starting with # are skipped, a "[Name]" line starts a table and resets
    // the field index, and every other line is "key type count default [label]".
    QFile f(QStringLiteral(TAVO_TEST_DATA "/tool_mdata/fields.txt"));
    QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QString table;
    int index = 0;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            table = line.mid(1, line.size() - 2);
            index = 0;
            continue;
        }
        const QStringList p = line.split(u' ');
        // The label is optional; p.value(4) gives an empty string when it is absent.
        QVERIFY2(p.size() == 4 || p.size() == 5, qPrintable(line));
        // index counts fields within the current table, so fields() can check the key order with
        // keys().value(index).
        QTest::addRow("%s.%s", qPrintable(table), qPrintable(p[0]))
            << table << index++ << p[0] << p[1] << p[2].toInt() << p[3] << p.value(4);
    }
}

// Key, order, type, count, label and default of every field, from a fresh codec
// so that what other tests loaded into the shared ones does not matter.
void TstToolMemData::fields()
{
    QFETCH(QString, table);
    QFETCH(int, index);
    QFETCH(QString, key);
    QFETCH(QString, type);
    QFETCH(int, count);
    QFETCH(QString, def);
    QFETCH(QString, label);
    const Fldd &t = fldd_of(table);
    QCOMPARE(t.keys().value(index), key);
    QCOMPARE(t[key][FLD_DTYPE].toString(), type);
    QCOMPARE(t[key][FLD_LEN].toInt(), count);
    QCOMPARE(t[key][FLD_NAME].toString(), label);
    const MemData md(t);
    const MemField &f = md.field(key);
    // A field without a label takes its key as its name.
    QCOMPARE(f.name, label.isEmpty() ? key : label);
    const QVariant v = md.value(key);
    // zstr defaults are written in the file with their quotes, which are stripped here; a bare
    // pair of quotes expects no text.
    if (type == "zstr") {
        QCOMPARE(v.typeId(), int(QMetaType::QString));
        QCOMPARE(v.toString(), def == "\"\"" ? QString() : def.mid(1, def.size() - 2));
    } else if (count > 0) {
        QCOMPARE(v.toList().size(), count);
        for (const QVariant &e : v.toList())
            QCOMPARE(e.toLongLong(), def.toLongLong());
    } else {
        QCOMPARE(v.typeId(), int(QMetaType::LongLong));
        QCOMPARE(v.toLongLong(), def.toLongLong());
    }
}

void TstToolMemData::sizes()
{
    // Each case is a codec, its block-size constant and its field count; calc_size must agree with
    // the constant.
    const QList<std::tuple<const MemData *, int, int>> cases = {
        {&id1_tool_md(), BLK_TOOL_SIZE, 26},        {&id2_sys_md(), BLK_SYS_SIZE, 68},
        {&id3_step_md(), BLK_STEP_SIZE, 38},        {&id4_seq_md(), BLK_SEQ_SIZE, 22},
        {&id5_job_md(), BLK_JOB_SIZE, 12},          {&lijob_md(), BLK_LIJOB_SIZE, 4},
        {&liseq_md(), BLK_LISEQ_SIZE, 5},           {&fasn_data_md(), BLK_FASN_DATA_SIZE, 59},
        {&fasn_curve_md(), BLK_FASN_CURVE_SIZE, 6}, {&seq_onset_md(), BLK_SEQ_ONSET_SIZE, 32},
        {&rt_inf_md(), BLK_RT_INF_SIZE, 8},         {&authen_md(), BLK_AUTHEN_RSP_SIZE, 10},
    };
    for (const auto &[md, size, nfields] : cases) {
        QCOMPARE(md->calc_size(), size);
        QCOMPARE(int(md->fields().size()), nfields);
    }
    // Block arithmetic: a sequence slot is 43 + 5 x 88 = 483 bytes, a full job is 123 + 4 x 483 =
    // 2055, a job-list entry is 16 + 4 x 16 = 80, and the 28 entries take 2240.
    QCOMPARE(BLK_TOOL_SIZE, 48);
    QCOMPARE(BLK_SYS_SIZE, 220);
    QCOMPARE(BLK_SEQ_FULL_SIZE, 483);
    QCOMPARE(BLK_JOB_FULL_SIZE, 2055);
    QCOMPARE(BLK_LIJOB_FULL_SIZE, 80);
    QCOMPARE(BLK_SA_LIJOBS_SIZE, 2240);
    // The two read parts split the job after two sequence slots: 123 + 2 x 483 = 1089 bytes,
    // leaving 966.
    QCOMPARE(JOB_BLOCK_PART1_SIZE, 1089);
    QCOMPARE(JOB_BLOCK_PART2_SIZE, 966);
    // Writing the tool block starts at byte 2, which leaves out the first two bytes;
    // User_Tool_Name at byte 3 lies inside the written part.
    QCOMPARE(BLK_TOOL_SIZE - ID1_TOOL_WRITE_FROM, 46);
    QCOMPARE(id1_tool_md().field("User_Tool_Name").offset, 3);
    // job_step_offset(3, 4) = 123 + 3 x 483 + 43 + 4 x 88 = 1967, and that last step ends exactly
    // at byte 2055.
    QCOMPARE(job_step_offset(3, 4), 1967);
    QCOMPARE(job_step_offset(3, 4) + BLK_STEP_SIZE, BLK_JOB_FULL_SIZE);
    // Sequence indexes run 0 to 3, step indexes 0 to 4 and job-list indexes 0 to 27; one past each
    // throws MemDataError.
    QVERIFY_THROWS_EXCEPTION(MemDataError, job_seq_offset(4));
    QVERIFY_THROWS_EXCEPTION(MemDataError, job_step_offset(0, 5));
    QVERIFY_THROWS_EXCEPTION(MemDataError, lijob_offset(28));
    // Labels and the defaults other modules read straight from the tables.
    QCOMPARE(ID5_Job_fldd()["Seq_En"][FLD_NAME].toString(), QString("Job_En"));
    QCOMPARE(ID5_Job_fldd()["Mask_From"][FLD_DEFAULT].toLongLong(), 1);
    QCOMPARE(LiJob_fldd()["Seq_En"][FLD_NAME].toString(), QString("Job_En"));
    // sequence_adr and sequence_id both carry the label Seq_ID, so labels need not be unique
    // across fields.
    QCOMPARE(seq_onset_md().field("sequence_adr").name, QString("Seq_ID"));
    QCOMPARE(seq_onset_md().field("sequence_id").name, QString("Seq_ID"));
    QCOMPARE(fasn_data_md().field("step5_angle").name, QString("Step5_Ang"));
    QCOMPARE(fasn_curve_md().field("angle").name, QString("u32CurveAng"));
    QCOMPARE(ID2_Sys_fldd()["s32TrqAry1"][FLD_DEFAULT].toLongLong(), -10327);
    QCOMPARE(ID2_Sys_fldd()["s32TrqADCAry4"][FLD_DEFAULT].toLongLong(), 3142);
    QCOMPARE(ID2_Sys_fldd()["Max_Torque"][FLD_DEFAULT].toLongLong(), TOOL_SPEC_MAX_TOR_CNM);
}

void TstToolMemData::jobHeaderDefaults()
{
    // A fresh codec with nothing loaded dumps the table defaults.
    const QByteArray b = MemData(ID5_Job_fldd()).dumps();
    QByteArray expect(BLK_JOB_SIZE, '\0');
    // Expected defaults: Seq_En 1 over two bytes, Seq_Count 1, Job_Name "JOB-1", and 1 at Job_Id,
    // Ok_Job, Mask_From, Mask_Count, BC_Selected_Job and BC_Selected_Seq; every other byte is
    // zero.
    put(expect, 0, le(1, 2));
    expect[2] = 1;
    put(expect, 3, "JOB-1");
    for (int off : {15, 16, 19, 20, 21, 22})
        expect[off] = 1;
    // The bytes are compared as spaced hex, so a failure shows which byte differs.
    QCOMPARE(b.toHex(' '), expect.toHex(' '));
}

void TstToolMemData::fasnRecord()
{
    // A result built byte by byte: 12.3456 kgf.cm at 2026-03-04 05:06:07.
    QByteArray b(BLK_FASN_DATA_SIZE, '\0');
    b[0] = 0;
    put(b, 1, le(123456, 4));
    put(b, 5, le(987654, 4));
    put(b, 9, le(2026, 2));
    b[11] = 3;
    b[12] = 4;
    b[13] = 5;
    b[14] = 6;
    b[15] = 7;
    b[16] = 10;
    b[17] = 7;
    put(b, 18, "JOB-SEVEN");
    b[30] = 2;
    put(b, 31, QString::fromUtf8("工序二").toUtf8());
    b[43] = 3;
    put(b, 44, le(123456, 4));
    b[48] = char(TOR_UNIT_KGFCM);
    put(b, 49, le(153, 2));
    put(b, 51, le(-90, 2));
    put(b, 53, le(-720, 4));
    b[57] = 1;
    b[58] = 4;
    b[59] = 3;
    b[60] = 8;
    b[61] = 104;
    b[62] = 0;
    put(b, 63, "BC-0001");
    b[163] = 2;
    b[164] = 1;
    put(b, 165, le(300, 2));
    put(b, 167, le(120000, 4));
    put(b, 171, le(130000, 4));
    put(b, 175, le(110000, 4));
    put(b, 179, le(1800, 2));
    put(b, 201, le(30600, 2));
    for (int k = 1; k <= 5; ++k) {
        b[205 + 9 * (k - 1)] = char(k);
        put(b, 206 + 9 * (k - 1), le(10000 * k, 4));
        put(b, 210 + 9 * (k - 1), le(-k, 4));
    }
    // The decoder gets a frame with FASN_DATA_FRAME_OFFSET filler bytes in front and is told to
    // start reading after them.
    const QByteArray frame = QByteArray(FASN_DATA_FRAME_OFFSET, 'F') + b;

    const Record d = fasn_data_md().loads(frame, FASN_DATA_FRAME_OFFSET).dict();
    // The record keeps the layout order of all 59 fields, from miss to step5_angle.
    QCOMPARE(d.size(), 59);
    QCOMPARE(d.keys().first(), QString("miss"));
    QCOMPARE(d.keys().last(), QString("step5_angle"));
    const Record expect = {
        {"miss", 0},
        {"data_sn", 123456},
        {"total_count", 987654},
        {"year", 2026},
        {"month", 3},
        {"day", 4},
        {"hour", 5},
        {"minute", 6},
        {"second", 7},
        {"device_type", 10},
        {"job_id", 7},
        {"job_name", "JOB-SEVEN"},
        {"sequence_id", 2},
        {"sequence_name", QString::fromUtf8("工序二")},
        {"step_id", 3},
        {"fasten_torque", 123456},
        {"torque_unit", TOR_UNIT_KGFCM},
        {"fasten_time", 153},
        {"fasten_angle", -90},
        {"total_angle", -720},
        {"batch_mode", 1},
        {"disp_screw_count", 4},
        {"last_screw_count", 3},
        {"max_screw_count", 8},
        {"fasten_status", 104},
        {"error_message", 0},
        {"barcode", "BC-0001"},
        {"target_type", 2},
        {"tool_direction", 1},
        {"rpm", 300},
        {"target_torque", 120000},
        {"high_torque", 130000},
        {"low_torque", 110000},
        {"target_angle", 1800},
        {"seq_high_angle", 30600},
    };
    // Strings are compared as text and everything else as qint64, so the integer type the decoder
    // returns does not matter.
    for (const auto &[k, v] : expect) {
        if (v.typeId() == QMetaType::QString)
            QCOMPARE(d.value(k).toString(), v.toString());
        else
            QCOMPARE(d.value(k).toLongLong(), v.toLongLong());
    }
    for (int k = 1; k <= 5; ++k) {
        QCOMPARE(d.value(QStringLiteral("step%1_id").arg(k)).toLongLong(), k);
        QCOMPARE(d.value(QStringLiteral("step%1_torque").arg(k)).toLongLong(), 10000 * k);
        QCOMPARE(d.value(QStringLiteral("step%1_angle").arg(k)).toLongLong(), -k);
    }
    // Torque x10000 in its own unit.
    const auto conv = get_tor_conv(int(d.value("torque_unit").toLongLong()), TOR_UNIT_NM, 10000);
    QCOMPARE(conv(d.value("fasten_torque").toDouble()), 1.21); // 12.3456 x 0.0980392156 = 1.2104
    // load_dict (the data-resync worker) gives the same record and changes nothing.
    QCOMPARE(fasn_data_md().load_dict(b), d);
    // An empty list means every index field, torque_unit here, is in range.
    QVERIFY(check_tool_indexes(d).isEmpty());
    // Re-packing gives the same bytes.
    QCOMPARE(MemData(Fasn_Data_fldd()).update(d).dumps(), b);

    // 0x10 0x27 0x00 0x00 at 44 with unit 1 is 10000, that is 1 N.m.
    QByteArray one(BLK_FASN_DATA_SIZE, '\0');
    put(one, 44, QByteArray("\x10\x27\x00\x00", 4));
    one[48] = 1;
    QCOMPARE(
        get_tor_conv(1, 1, 10000)(fasn_data_md().load_dict(one).value("fasten_torque").toDouble()),
        1.0);
    // A frame cut short is refused with the record size named.
    try {
        // Taking 200 bytes leaves 192 after the 8-byte frame offset, fewer than the 250 bytes the
        // record needs.
        fasn_data_md().load_dict(frame.left(200), FASN_DATA_FRAME_OFFSET);
        // Reached only if load_dict did not throw.
        QFAIL("no error");
    } catch (const MemDataError &e) {
        QCOMPARE(e.message(),
                 QString("short data: the record needs 250 bytes from offset 8, 192 available"));
    }
}

void TstToolMemData::jobBlock()
{
    // The arguments are the job record, one record per sequence, and for each sequence a list of
    // step records; fields not given keep the table defaults, so Mask_From stays 1.
    const QByteArray blk =
        pack_job_block(Record{{"Job_Name", "PACK"}, {"Seq_En", 3}, {"Seq_Count", 2}},
                       {Record{{"Sequence_Name", "S1"}}, Record{{"Sequence_Id", 2}}},
                       {{Record{}, Record{{"Step_Name", "TWO"}, {"Torque_Offset", -5}}}});
    QCOMPARE(blk.size(), BLK_JOB_FULL_SIZE);
    const Record job = id5_job_md().load_dict(blk);
    QCOMPARE(job.value("Job_Name").toString(), QString("PACK"));
    QCOMPARE(job.value("Seq_En").toLongLong(), 3);
    QCOMPARE(job.value("Mask_From").toLongLong(), 1);
    QCOMPARE(id4_seq_md().load_dict(blk, job_seq_offset(0)).value("Sequence_Name").toString(),
             QString("S1"));
    QCOMPARE(id4_seq_md().load_dict(blk, job_seq_offset(1)).value("Sequence_Id").toLongLong(), 2);
    // This is sequence 0, step 1; Torque_Offset decodes back to -5, so the four-byte field is read
    // as signed.
    const Record st = id3_step_md().load_dict(blk, job_step_offset(0, 1));
    QCOMPARE(st.value("Step_Name").toString(), QString("TWO"));
    QCOMPARE(st.value("Torque_Offset").toLongLong(), -5);
    // Everything else is the table defaults, slot by slot.
    const QByteArray step_def = MemData(ID3_Step_fldd()).dumps();
    const QByteArray seq_def = MemData(ID4_Seq_fldd()).dumps();
    for (int q = 0; q < SA_JOB_SEQS; ++q) {
        // Sequences 0 and 1 were given values, so only slots 2 and 3 must equal the default
        // sequence bytes; every step slot except sequence 0, step 1 must equal the default step.
        if (q >= 2) QCOMPARE(blk.mid(job_seq_offset(q), BLK_SEQ_SIZE), seq_def);
        for (int p = 0; p < SA_SEQ_STEPS; ++p)
            if (!(q == 0 && p == 1))
                QCOMPARE(blk.mid(job_step_offset(q, p), BLK_STEP_SIZE), step_def);
    }
    // A default block, and packing does not leave state behind on this thread.
    const QByteArray def = pack_job_block(Record{});
    // With no sequences or steps given, the header and the step slots are still the defaults.
    QCOMPARE(def.left(BLK_JOB_SIZE), MemData(ID5_Job_fldd()).dumps());
    QCOMPARE(def.mid(job_step_offset(0, 1), BLK_STEP_SIZE), step_def);
    // A bad value refuses the whole block.
    QVERIFY_THROWS_EXCEPTION(MemDataError, pack_job_block(Record{{"Job_Id", 300}}));
    QVERIFY_THROWS_EXCEPTION(MemDataError, pack_job_block(Record{}, QList<Record>(5)));
    // 50 = 32 + 16 + 2: reverse counter-clockwise, reverse after OK and after NG disabled.
    const QByteArray rev = pack_job_block(Record{}, {Record{{"Rev_Direction", 50}}});
    // Rev_Direction sits at byte 31 of its sequence header and is stored unchanged as one byte.
    QCOMPARE(rev.at(job_seq_offset(0) + 31), char(50));
    const qint64 dir =
        id4_seq_md().load_dict(rev, job_seq_offset(0)).value("Rev_Direction").toLongLong();
    // 50 is 110010 in binary: the low three bits give 2, and bits 16 and 32 are both set.
    QCOMPARE(dir & 7, 2);
    QVERIFY((dir & 16) && (dir & 32));
    // The two read parts cover the block.
    QCOMPARE(blk.mid(0, JOB_BLOCK_PART1_SIZE) + blk.mid(JOB_BLOCK_PART1_SIZE, JOB_BLOCK_PART2_SIZE),
             blk);
}

void TstToolMemData::jobChunks_data()
{
    QTest::addColumn<QList<int>>("steps"); // steps per sequence that goes
    QTest::addColumn<QList<int>>("offsets");
    QTest::addColumn<QList<int>>("lengths");
    // L = 43 + 88 x steps
    QTest::newRow("1 seq") << QList<int>{2} << QList<int>{0} << QList<int>{123 + 219};
    // Earlier sequences take their full 483-byte slot and only the last lump is cut to its own
    // length: 123 + 483 = 606, plus 43 + 88 = 131.
    QTest::newRow("2 seqs") << QList<int>{5, 1} << QList<int>{0} << QList<int>{606 + 131};
    // A chunk stops at byte 1089, the end of slot 1; sequence 2, with three steps, starts a second
    // chunk there of 43 + 3 x 88 = 307 bytes.
    QTest::newRow("3 seqs") << QList<int>{1, 1, 3} << QList<int>{0, 1089}
                            << QList<int>{606 + 131, 307};
    // Four full sequences fill both read parts exactly, with 1089 and 966 bytes.
    QTest::newRow("4 seqs") << QList<int>{5, 5, 5, 5} << QList<int>{0, 1089}
                            << QList<int>{1089, 966};
    // A sequence with no steps is just its 43-byte header.
    QTest::newRow("4 short") << QList<int>{1, 0, 2, 1} << QList<int>{0, 1089}
                             << QList<int>{606 + 43, 483 + 131};
}

void TstToolMemData::jobChunks()
{
    QFETCH(QList<int>, steps);
    QFETCH(QList<int>, offsets);
    QFETCH(QList<int>, lengths);
    const QByteArray hdr = MemData(ID5_Job_fldd()).dumps();
    QList<QByteArray> lumps;
    for (int i = 0; i < steps.size(); ++i)
        lumps.append(QByteArray(BLK_SEQ_SIZE + BLK_STEP_SIZE * steps[i], char('a' + i)));
    const QList<JobChunk> chunks = make_job_chunks(hdr, lumps);
    QCOMPARE(chunks.size(), offsets.size());
    QByteArray block(BLK_JOB_FULL_SIZE, '\0');
    for (int i = 0; i < chunks.size(); ++i) {
        QCOMPARE(chunks[i].offset, offsets[i]);
        QCOMPARE(int(chunks[i].data.size()), lengths[i]);
        // No chunk may be larger than MAX_JOB_CHUNK_SIZE or run past the 2055-byte block.
        QVERIFY(chunks[i].data.size() <= MAX_JOB_CHUNK_SIZE);
        QVERIFY(chunks[i].offset + chunks[i].data.size() <= BLK_JOB_FULL_SIZE);
        put(block, chunks[i].offset, chunks[i].data);
    }
    // Written into a block, every lump lands in its own slot.
    QCOMPARE(block.left(BLK_JOB_SIZE), hdr);
    for (int i = 0; i < lumps.size(); ++i)
        QCOMPARE(block.mid(job_seq_offset(i), lumps[i].size()), lumps[i]);
}

void TstToolMemData::jobChunkErrors()
{
    const QByteArray hdr(BLK_JOB_SIZE, '\0');
    const QByteArray lump(BLK_SEQ_SIZE, '\0');
    try {
        // Each call must throw; QFAIL runs only if it does not, and the message is then compared
        // exactly.
        make_job_chunks(hdr, {});
        QFAIL("no error");
    } catch (const MemDataError &e) {
        QCOMPARE(e.message(), QString("0 sequences to write, expected 1..4"));
    }
    try {
        make_job_chunks(hdr.left(100), {lump});
        QFAIL("no error");
    } catch (const MemDataError &e) {
        QCOMPARE(e.message(), QString("job record of 100 bytes, expected 123"));
    }
    try {
        // 43 + 6 x 88 = 571 bytes, one step more than a sequence holds.
        make_job_chunks(hdr, {QByteArray(BLK_SEQ_SIZE + 6 * BLK_STEP_SIZE, '\0')});
        QFAIL("no error");
    } catch (const MemDataError &e) {
        QCOMPARE(e.message(),
                 QString("sequence lump of 571 bytes is not a sequence with 0..5 steps"));
    }
    // Five lumps are more than the four sequences of a job.
    QVERIFY_THROWS_EXCEPTION(MemDataError, make_job_chunks(hdr, QList<QByteArray>(5, lump)));
}

void TstToolMemData::curveChunk()
{
    // Builds one 15-byte curve point in kCurve order: step id, two-byte serial, four-byte torque,
    // four-byte angle, two-byte rpm and two-byte step angle.
    auto point = [](int step, int sn, qint64 trq, qint32 ang, int rpm, qint16 sang) {
        return le(step, 1) + le(sn, 2) + le(trq, 4) + le(ang, 4) + le(rpm, 2) + le(sang, 2);
    };
    QByteArray chunk = point(1, 0, 5000, -1, 120, -2) + point(1, 1, 6000, -360, 120, 0) +
                       point(2, 2, 70000, 2147483647, 60, 32767) + point(0, 0, 0, 0, 0, 0) +
                       point(3, 3, 1, 1, 1, 1);
    // -1 in four bytes is FF FF FF FF and -2 in two bytes is FE FF, which confirms that le writes
    // two's complement.
    QCOMPARE(point(1, 0, 0, -1, 0, -2).mid(7, 4), QByteArray("\xff\xff\xff\xff"));
    QCOMPARE(point(1, 0, 0, -1, 0, -2).mid(13, 2), QByteArray("\xfe\xff"));
    // The fifth point and the two trailing bytes come after the step-0 point, so nothing from them
    // is returned.
    const QList<CurvePoint> pts = parse_curve_chunk(chunk + QByteArray("\x05\x01", 2));
    QCOMPARE(pts.size(), 3); // the step-0 point ends the chunk
    QCOMPARE(pts[0].angle, -1);
    QCOMPARE(pts[0].step_angle, qint16(-2));
    QCOMPARE(pts[0].torque, 5000);
    QCOMPARE(pts[1].angle, -360);
    QCOMPARE(pts[1].curve_sn, 1);
    QCOMPARE(pts[2].step_id, 2);
    // The largest qint32 angle and the largest qint16 step angle come through decoding unchanged.
    QCOMPARE(pts[2].angle, 2147483647);
    QCOMPARE(pts[2].step_angle, qint16(32767));
    QCOMPARE(pts[2].rpm, 60);
    // The codec reads the same point the same way.
    const Record r = fasn_curve_md().load_dict(chunk);
    QCOMPARE(r.value("angle").toLongLong(), -1);
    QCOMPARE(r.value("step_angle").toLongLong(), -2);
    // A partial point alone is nothing.
    QVERIFY(parse_curve_chunk(chunk.left(14)).isEmpty());
}

void TstToolMemData::jobList()
{
    QByteArray raw(BLK_SA_LIJOBS_SIZE, '\0');
    // Job k gets k % 5 sequences, so Seq_En is a mask of that many low bits: three sequences give
    // 7 and none gives 0.
    for (int k = 0; k < SA_JOBS; ++k) {
        const int nseq = k % 5; // 0..4 sequences
        put(raw, lijob_offset(k),
            MemData(LiJob_fldd())
                .update(Record{{"Seq_En", (1 << nseq) - 1},
                               {"Seq_Count", nseq},
                               {"Job_Name", QStringLiteral("JOB-%1").arg(k + 1)},
                               {"Job_Id", k + 1}})
                .dumps());
        // Step_En 31 sets all five step bits; all four sequence heads are filled even when the job
        // mask enables fewer.
        for (int q = 0; q < SA_JOB_SEQS; ++q)
            put(raw, liseq_offset(k, q),
                MemData(LiSeq_fldd())
                    .update(
                        Record{{"Step_En", 31},
                               {"Sequence_Id", q + 1},
                               {"Sequence_Name", QStringLiteral("S%1.%2").arg(k + 1).arg(q + 1)}})
                    .dumps());
    }
    // Block 28 marked as not initialised by a mask over 15.
    put(raw, lijob_offset(27), le(0xFFFF, 2));
    // Job-list entries are 80 bytes, so job 27 starts at 27 x 80 = 2160 and its sequence 3 head at
    // 2160 + 16 + 3 x 16 = 2224.
    QCOMPARE(lijob_offset(27), 2160);
    QCOMPARE(liseq_offset(27, 3), 2224);
    for (int k = 0; k < SA_JOBS; ++k) {
        const Record j = lijob_md().loads(raw, lijob_offset(k)).dict();
        QCOMPARE(j.value("Job_Id").toLongLong(), k + 1);
        QCOMPARE(j.value("Job_Name").toString(), QStringLiteral("JOB-%1").arg(k + 1));
        // The masks used here (0, 1, 3, 7 and 15) all count as valid, 0 included; only job 27's
        // 0xFFFF does not.
        QCOMPARE(sa_job_seqen_valid(j.value("Seq_En").toLongLong()), k != 27);
        for (int q = 0; q < SA_JOB_SEQS; ++q) {
            const Record s = liseq_md().loads(raw, liseq_offset(k, q)).dict();
            QCOMPARE(s.value("Sequence_Name").toString(),
                     QStringLiteral("S%1.%2").arg(k + 1).arg(q + 1));
            QCOMPARE(s.value("Sequence_Id").toLongLong(), q + 1);
        }
    }
    // The job-list heads are the first 16 bytes of full records.
    QCOMPARE(MemData(ID5_Job_fldd()).dumps().left(BLK_LIJOB_SIZE), MemData(LiJob_fldd()).dumps());
    QCOMPARE(MemData(ID4_Seq_fldd()).dumps().left(BLK_LISEQ_SIZE), MemData(LiSeq_fldd()).dumps());
}

void TstToolMemData::seqOnset()
{
    QByteArray b(BLK_SEQ_ONSET_SIZE, '\0');
    // job_adr 28 goes at byte 8, sequence_adr 3 at 22, sequence_id 7 at 23 and torque_unit 4 at
    // 39; 28 is the top of the allowed job_adr range.
    b[8] = 28;
    b[22] = 3;
    b[23] = 7;
    b[39] = 4;
    put(b, 79, le(55, 4));
    b[85] = 1;
    // As with fasnRecord, the codec starts reading after SEQ_ONSET_FRAME_OFFSET filler bytes.
    const ToolRecord r = decode_checked(seq_onset_md(), QByteArray(SEQ_ONSET_FRAME_OFFSET, 'x') + b,
                                        SEQ_ONSET_FRAME_OFFSET);
    QVERIFY(r.ok());
    QCOMPARE(r.rec.value("job_adr").toLongLong(), 28);
    QCOMPARE(r.rec.value("sequence_adr").toLongLong(), 3);
    QCOMPARE(r.rec.value("sequence_id").toLongLong(), 7);
    QCOMPARE(r.rec.value("master_ds_trq").toLongLong(), 55);
    QCOMPARE(r.rec.value("job_reset").toLongLong(), 1);
    // torque_unit 4 is in range, so tor_unit_or returns the unit it names instead of the
    // TOR_UNIT_NM fallback.
    QCOMPARE(tor_unit_or(r.rec, "torque_unit", TOR_UNIT_NM), TOR_UNIT_CNM);
}

void TstToolMemData::authen()
{
    QByteArray b(BLK_AUTHEN_RSP_SIZE, '\0');
    put(b, 0, le(3, 2));
    put(b, 2, le(1013, 2));
    put(b, 4, le(2, 2));
    put(b, 6, le(20005, 2));
    put(b, 10, QByteArray("\x00\x1a\x2b\x3c\x4d\xfe", 6));
    put(b, 16, "ABCDEFGHIJ0123456789");
    put(b, 36, "TV-12");
    put(b, 56, QString::fromUtf8("一號機").toUtf8());
    b[76] = 1;
    const Record d =
        authen_md().loads(QByteArray(AUTHEN_FRAME_OFFSET, '\0') + b, AUTHEN_FRAME_OFFSET).dict();
    QCOMPARE(d.value("sn").toString(), QString("ABCDEFGHIJ0123456789"));
    QCOMPARE(d.value("model").toString(), QString("TV-12"));
    QCOMPARE(d.value("name").toString(), QString::fromUtf8("一號機"));
    // mac_text writes the six raw bytes as lower-case hex pairs joined by colons.
    QCOMPARE(mac_text(d.value("mac")), QString("00:1a:2b:3c:4d:fe"));
    // version_text shows value / 1000 and a three-digit remainder, so 1013 becomes 1.013, and it
    // appends _SA and the second number when that number is not zero.
    QCOMPARE(version_text(d.value("fwv").toLongLong(), d.value("fwv_sa").toLongLong()),
             QString("1.013_SA2"));
    QCOMPARE(version_text(d.value("lcdv").toLongLong(), d.value("lcdv_sa").toLongLong()),
             QString("20.005"));
    QCOMPARE(version_text(7), QString("0.007"));
    QCOMPARE(d.value("ctrl_mode").toLongLong(), 1);
}

void TstToolMemData::indexChecks()
{
    QByteArray b(BLK_FASN_DATA_SIZE, '\0');
    // 200 is outside the 0..4 torque unit range; decode_checked still returns the record and lists
    // the problem in bad.
    b[48] = char(200);
    const ToolRecord r = decode_checked(fasn_data_md(), b);
    QVERIFY(!r.ok());
    QCOMPARE(r.bad, QStringList({"torque_unit 200 out of range (0..4)"}));
    QCOMPARE(r.rec.value("torque_unit").toLongLong(), 200); // raw value kept
    // Because the value is out of range, tor_unit_or falls back to the given TOR_UNIT_NM.
    QCOMPARE(tor_unit_or(r.rec, "torque_unit", TOR_UNIT_NM), TOR_UNIT_NM);

    QByteArray id1 = MemData(ID1_Tool_fldd()).dumps();
    id1[29] = 9; // Language
    id1[32] = 5; // Torque_Unit
    const ToolRecord t = decode_checked(id1_tool_md(), id1);
    // Torque_Unit is reported before Language even though Language lies earlier in the record, so
    // the list does not follow byte order.
    QCOMPARE(t.bad,
             QStringList({"Torque_Unit 5 out of range (0..4)", "Language 9 out of range (0..2)"}));

    QByteArray onset(BLK_SEQ_ONSET_SIZE, '\0');
    // 29 is one past the last job address and 5 is one past the last sequence address.
    onset[8] = 29;
    onset[22] = 5;
    QCOMPARE(
        decode_checked(seq_onset_md(), onset).bad,
        QStringList({"job_adr 29 out of range (0..28)", "sequence_adr 5 out of range (0..4)"}));
    // A value that is not a number is reported too, shown as written.
    QCOMPARE(check_tool_indexes(Record{{"torque_unit", "x"}}),
             QStringList({"torque_unit x out of range (0..4)"}));
    // Where the keys lie is kept from one record to the next of a layout:
    // records of one size with the keys elsewhere, then a layout seen before.
    const QStringList bad9{"torque_unit 9 out of range (0..4)"};
    // torque_unit is found whether it is the first or the second key of a two-key record.
    QCOMPARE(check_tool_indexes(Record{{"a", 1}, {"torque_unit", 9}}), bad9);
    QCOMPARE(check_tool_indexes(Record{{"torque_unit", 9}, {"a", 1}}), bad9);
    // A 9 under a key that is not checked is not reported, and a record without torque_unit yields
    // nothing.
    QCOMPARE(check_tool_indexes(Record{{"torque_unit", 1}, {"a", 9}}), QStringList());
    QCOMPARE(check_tool_indexes(Record{{"a", 1}, {"b", 9}}), QStringList());
    // Decoding the ID1 block again after those other record shapes gives the same list as before.
    QCOMPARE(decode_checked(id1_tool_md(), id1).bad, t.bad);
    // An empty record yields an empty list.
    QCOMPARE(check_tool_indexes(Record()), QStringList());
}

QTEST_GUILESS_MAIN(TstToolMemData)
#include "tst_tool_mdata.moc"
