/*
 * Tests the conversions between station database records, with lower-case column names and
 * engineering values, and the scaled integer *_fwdat records with capitalised field names that the
 * ID1, ID3, ID4 and ID5 blocks hold. Step, sequence and job cases start from the schema's table
 * defaults and overlay changes with `with`. They then compare only chosen fields via `pick`, or
 * convert there and back and require the same result. Tool cases start from a connection record
 * holding an ID1 block. Warnings are collected by a LogRecorder routed in at test start so they
 * can be taken and checked, and the byte codec is checked through MemData with the block field
 * tables.
 */
#include "store/dbrec.h"

#include "core/debug.h"
#include "core/numfmt.h"
#include "core/record.h"
#include "core/textlit.h"
#include "db/scheme.h"
#include "store/schemas.h"
#include "tooldata/tool_mdata.h"

#include "support/logrecorder.h"

#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

Record table_default(const char *table)
{
    // Builds a Scheme from schemas() on every call and returns the named table's default record.
    return Scheme(schemas()).get_table_default_rec(S(table));
}

Record default_step()
{
    return table_default("step");
}

Record default_seq()
{
    return table_default("sequence");
}

Record default_job()
{
    return table_default("job");
}

// An ID1 block as a tool reports it.
Record tool_block()
{
    return Record{
        {S("Call_Job_ID"), qint64(1)},
        {S("Call_Sequence_ID"), qint64(1)},
        {S("Rec_Now_Count"), qint64(1)},
        {S("User_Tool_Name"), S("Press-3")},
        {S("Trigger_Source"), qint64(1)},
        {S("Trigger_Sensitivity_Percent"), qint64(55)},
        {S("Trigger_Interval"), qint64(25)},
        {S("Tool_LED"), qint64(2)},
        {S("Tool_LED_Mode3_Time"), qint64(3)},
        {S("Buzzer_En"), qint64(1)},
        {S("Language"), qint64(2)},
        {S("Tool_Connect_Mode"), qint64(1)},
        {S("Batch_Mode"), qint64(0)},
        {S("Torque_Unit"), qint64(2)},
        {S("Torque_Disp_Filter"), qint64(49)},
        {S("Global_DS_Trq_Percent"), qint64(30)},
        {S("Global_DS_RPM_Percent"), qint64(40)},
        {S("Disconnect_Dis_Mode"), qint64(1)},
        {S("Data_Retention_Cycle"), qint64(1)},
        {S("Fastening_Data_Type"), qint64(0)},
        {S("Data_Sample_Rate"), qint64(2)},
        {S("Curve_Lie_Mode"), qint64(0)},
        {S("Auto_PWR_Off"), qint64(600)},
        {S("Auto_LCD_Off"), qint64(120)},
        {S("UI_Jump_Job_En"), qint64(1)},
        {S("Graph_Ang_Mode"), qint64(1)},
    };
}

// The connection record holds the ID1 block under "tool", a sys block whose Type_Name becomes
// tool_type, and repr_name.
Record conn_record(const Record &tool)
{
    const Record sys{{S("Tool_SN"), S("A1")}, {S("Type_Name"), S("M")}};
    return Record{{S("sn"), S("A1")},
                  {S("tool"), QVariant::fromValue(tool)},
                  {S("sys"), QVariant::fromValue(sys)},
                  {S("repr_name"), S("Press-3")}};
}

Record with(Record r, const Record &changes)
{
    // `r` is taken by value, so the caller's record is untouched. Keys in `changes` replace or add
    // values.
    r.update(changes);
    return r;
}

// The fields of `expected` as they stand in `actual`.
Record pick(const Record &actual, const Record &expected)
{
    Record out;
    for (const auto &[k, v] : expected)
        out.insert(k, actual.value(k));
    return out;
}

} // namespace

// Slots are declared here and defined below; the two members route the dbrec log output into a
// recorder that the warning checks drain.
class TstDbRec : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void stepFwdat_data();
    void stepFwdat();
    void seqFwdat_data();
    void seqFwdat();
    void jobFwdat_data();
    void jobFwdat();
    void winPct_data();
    void winPct();
    void toolFwdat_data();
    void toolFwdat();
    void toolRecordRoundTrip();
    void leverOutsideTable();
    void stepRoundTrip_data();
    void stepRoundTrip();
    void seqRoundTrip_data();
    void seqRoundTrip();
    void seqCodesOutsideTable();
    void stepChkRecInNm();
    void missingColumn();
    void codecRoundTrip_data();
    void codecRoundTrip();
    void emptyBarcodeIsJobDefault();
    void multibyteNameCut();
    void recordsInColumnOrder();
    void keysInAnyPlace();

private:
    // Collects the log lines; take_levelled removes what it returns, so each check sees only
    // warnings logged since the last one.
    std::shared_ptr<LogRecorder> m_log = std::make_shared<LogRecorder>();
    LoggerPtr m_logger = std::make_shared<Logger>(QStringLiteral("tst_dbrec"));
};

void TstDbRec::initTestCase()
{
    // The recorder must be attached and handed to PeekFrame before any slot runs so that warnings
    // reach it. It is handed back as null at the end.
    m_logger->add_handler(m_log);
    PeekFrame::use_logr(m_logger);
}

void TstDbRec::cleanupTestCase()
{
    PeekFrame::use_logr(nullptr);
}

void TstDbRec::stepFwdat_data()
{
    QTest::addColumn<Record>("changes");
    QTest::addColumn<Record>("expected");

    // A torque-window step: target 2.0 with a 10% window, and angle target 1000 with a 15% window.
    const Record win{{S("target_type"), qint64(2)},         {S("monitoring_mode"), qint64(0)},
                     {S("torque_win_target"), 2.0},         {S("torque_win"), qint64(10)},
                     {S("angle_win_target"), qint64(1000)}, {S("angle_win"), qint64(15)}};
    // 2.0 becomes 2000, and a 10% window gives 2200 and 1800.
    QTest::newRow("torque window") << win
                                   << Record{{S("Target_Torque"), 2000},
                                             {S("Torque_High"), 2200},
                                             {S("Torque_Low"), 1800},
                                             {S("Torque_Win_High"), 10},
                                             {S("Torque_Win_Low"), 10}};
    // The angle window is sent only when monitoring_angle is set: 1000 plus or minus 15% gives
    // 1150 and 850.
    QTest::newRow("torque window, angle monitoring")
        << with(win, {{S("monitoring_angle"), qint64(1)}})
        << Record{{S("Target_Angle"), 1000},
                  {S("Angle_High"), 1150},
                  {S("Angle_Low"), 850},
                  {S("Angle_Win_High"), 15},
                  {S("Angle_Win_Low"), 15}};
    QTest::newRow("torque window, no angle monitoring")
        << win << Record{{S("Target_Angle"), 0}, {S("Angle_High"), 0}, {S("Angle_Low"), 0}};
    // 7% of 10 degrees is 0.7, so the high and low limits both round back to 10.
    QTest::newRow("angle window 7% of 10 degrees")
        << Record{{S("target_type"), qint64(1)},
                  {S("monitoring_mode"), qint64(0)},
                  {S("target_angle"), qint64(10)},
                  {S("angle_win"), qint64(7)}}
        << Record{{S("Target_Angle"), 10}, {S("Angle_High"), 10}, {S("Angle_Low"), 10}};
    QTest::newRow("angle target high/low")
        << Record{{S("target_type"), qint64(1)},
                  {S("target_angle"), qint64(720)},
                  {S("high_angle"), qint64(800)},
                  {S("low_angle"), qint64(700)}}
        << Record{{S("Target_Torque"), 0},  {S("Torque_High"), 1600}, {S("Torque_Low"), 0},
                  {S("Target_Angle"), 720}, {S("Angle_High"), 800},   {S("Angle_Low"), 700}};
    // 0.5 kgf.cm is about 0.049 N.m; at a scale of 1000 and with the minus direction, that gives
    // -49.
    QTest::newRow("joint offset 0.5 kgf.cm minus") << Record{{S("torque_unit"), qint64(2)},
                                                             {S("torque_jointoffset"), 0.5},
                                                             {S("offset_direction"), qint64(1)}}
                                                   << Record{{S("Torque_Offset"), -49}};
    // Threshold mode 2 sends the torque (0.8 gives 800) and zeroes the angle. Downshift mode 1
    // sends the angle and zeroes the torque.
    QTest::newRow("threshold by torque, downshift by angle")
        << Record{{S("threshold_mode"), qint64(2)},    {S("threshold_torque"), 0.8},
                  {S("threshold_angle"), qint64(90)},  {S("downshift_mode"), qint64(1)},
                  {S("downshift_angle"), qint64(300)}, {S("downshift_torque"), 1.0}}
        << Record{{S("Threshold_Torque"), 800},
                  {S("Threshold_Angle"), 0},
                  {S("Downshift_Speed"), 60},
                  {S("Downshift_Angle"), 300},
                  {S("Downshift_Torque"), 0}};
    // With the default downshift mode, speed, angle and torque all go as 0, whatever
    // downshift_speed holds.
    QTest::newRow("downshift off sends no speed")
        << Record{{S("downshift_speed"), qint64(90)}}
        << Record{{S("Downshift_Speed"), 0}, {S("Downshift_Angle"), 0}, {S("Downshift_Torque"), 0}};
    // Times are sent in hundredths of a second (0.07 gives 7, 1.5 gives 150), the name is cut to
    // 12 characters and both gains are fixed at 100.
    QTest::newRow("times and fixed gains") << Record{{S("delay_time"), 0.07},
                                                     {S("engaging_time"), 1.5},
                                                     {S("step_name"), S("ABCDEFGHIJKLMN")}}
                                           << Record{{S("Delay_Time"), 7},
                                                     {S("Engaging_Time_High"), 150},
                                                     {S("Step_Name"), S("ABCDEFGHIJKL")},
                                                     {S("PGain_K"), 100},
                                                     {S("IGain_K"), 100}};
}

void TstDbRec::stepFwdat()
{
    QFETCH(Record, changes);
    QFETCH(Record, expected);
    const Record d = make_step_fwdat(with(default_step(), changes));
    // Whatever the changes, a step record always has 38 fields.
    QCOMPARE(d.size(), 38);
    QCOMPARE(pick(d, expected).toString(), expected.toString());
}

void TstDbRec::seqFwdat_data()
{
    QTest::addColumn<Record>("changes");
    QTest::addColumn<int>("nstep");
    QTest::addColumn<Record>("expected");

    // rev_direction, together with both reverse-disable flags, is packed into the single
    // Rev_Direction code.
    QTest::newRow("CCW with OK reverse disabled") << Record{{S("rev_direction"), qint64(1)},
                                                            {S("ok_rev_disable"), qint64(1)},
                                                            {S("ng_rev_disable"), qint64(0)}}
                                                  << 1 << Record{{S("Rev_Direction"), 18}};
    QTest::newRow("disabled with both") << Record{{S("rev_direction"), qint64(2)},
                                                  {S("ok_rev_disable"), qint64(1)},
                                                  {S("ng_rev_disable"), qint64(1)}}
                                        << 1 << Record{{S("Rev_Direction"), 52}};
    // The database and block codes for the angle and torque count modes are swapped: 2 goes to 1
    // and 1 goes to 2.
    QTest::newRow("count mode angle becomes 1")
        << Record{{S("rev_cnt_mode"), qint64(2)}} << 1 << Record{{S("Rev_Cnt_Mode"), 1}};
    QTest::newRow("count mode torque becomes 2")
        << Record{{S("rev_cnt_mode"), qint64(1)}} << 1 << Record{{S("Rev_Cnt_Mode"), 2}};
    // Three steps enable the three lowest bits (7), delay type 2 becomes 3, the stop flag is
    // dropped without ok_sequence, 1.25 s gives 125, and 10 kgf.cm gives 980.
    QTest::newRow("three steps, delay type, stop only with OK")
        << Record{{S("sequence_type"), qint64(2)},    {S("ok_sequence"), qint64(0)},
                  {S("ok_sequence_stop"), qint64(1)}, {S("sequence_delay"), 1.25},
                  {S("rev_threshold_torque"), 10.0},  {S("torque_unit"), qint64(2)}}
        << 3 << Record{{S("Step_En"), 7},
                       {S("Sequence_Type"), 3},
                       {S("Ok_Sequence_Stop"), 0},
                       {S("Sequence_Delay"), 125},
                       {S("Sequence_Timeout"), 6000},
                       {S("Rev_Threshold_Torque"), 980}};
}

void TstDbRec::seqFwdat()
{
    QFETCH(Record, changes);
    QFETCH(int, nstep);
    QFETCH(Record, expected);
    const Record d = make_seq_fwdat(with(default_seq(), changes), nstep);
    // Whatever the changes, a sequence record always has 22 fields.
    QCOMPARE(d.size(), 22);
    QCOMPARE(pick(d, expected).toString(), expected.toString());
}

void TstDbRec::jobFwdat_data()
{
    QTest::addColumn<Record>("job");
    QTest::addColumn<Record>("bc");
    QTest::addColumn<Record>("expected");

    // Without a barcode record, the six barcode fields take the job block's defaults and Barcode
    // is empty.
    QTest::newRow("no barcode rule")
        << default_job() << Record()
        << Record{{S("Seq_En"), 3},          {S("Seq_Count"), 2},       {S("Job_Name"), S("JOB-1")},
                  {S("Job_Id"), 1},          {S("Ok_Job"), 1},          {S("Ok_Job_Stop"), 0},
                  {S("Barcode_Enable"), 0},  {S("Mask_From"), 1},       {S("Mask_Count"), 1},
                  {S("BC_Selected_Job"), 1}, {S("BC_Selected_Seq"), 1}, {S("Barcode"), S("")}};
    // barcode_enable 2 becomes 3, the name is cut to 12 characters, and Ok_Job_Stop goes as 0
    // because ok_job is 0.
    QTest::newRow("switch rule, long name, stop without OK")
        << with(default_job(), {{S("job_name"), S("ABCDEFGHIJKLMN")},
                                {S("ok_job"), qint64(0)},
                                {S("ok_job_stop"), qint64(1)}})
        << Record{{S("barcode"), S("BC-77")},     {S("mask_from"), qint64(2)},
                  {S("mask_count"), qint64(3)},   {S("barcode_enable"), qint64(2)},
                  {S("selected_job"), qint64(4)}, {S("selected_seq"), qint64(5)}}
        << Record{{S("Seq_En"), 3},
                  {S("Seq_Count"), 2},
                  {S("Job_Name"), S("ABCDEFGHIJKL")},
                  {S("Job_Id"), 1},
                  {S("Ok_Job"), 0},
                  {S("Ok_Job_Stop"), 0},
                  {S("Barcode_Enable"), 3},
                  {S("Mask_From"), 2},
                  {S("Mask_Count"), 3},
                  {S("BC_Selected_Job"), 4},
                  {S("BC_Selected_Seq"), 5},
                  {S("Barcode"), S("BC-77")}};
    // Each face takes two UTF-16 units; the cut keeps 12 whole characters, not 12 units.
    const QString face = QStringLiteral(u"\U0001F600");
    QTest::newRow("name of characters outside the basic plane")
        << with(default_job(), {{S("job_name"), face.repeated(14)}}) << Record()
        << with(make_job_fwdat(default_job(), 3, 2), {{S("Job_Name"), face.repeated(12)}});
}

void TstDbRec::jobFwdat()
{
    QFETCH(Record, job);
    QFETCH(Record, bc);
    QFETCH(Record, expected);
    // The whole record is compared, so the field order and the absence of other fields are checked
    // too.
    QCOMPARE(make_job_fwdat(job, 3, 2, bc).toString(), expected.toString());
}

void TstDbRec::winPct_data()
{
    QTest::addColumn<bool>("torque");
    QTest::addColumn<double>("tar");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("min");
    QTest::addColumn<qint64>("expected");

    // A target above max gives 1, a zero target gives 0, and 1 of 100 is capped at 100.
    QTest::newRow("torque 10 of 12") << true << 10.0 << 12.0 << 0.0 << qint64(32);
    QTest::newRow("torque above max") << true << 10.0 << 9.0 << 0.0 << qint64(1);
    QTest::newRow("torque zero target") << true << 0.0 << 12.0 << 0.0 << qint64(0);
    // With tar 4 and min 3, the gap of 1 is 25% of the target.
    QTest::newRow("torque bounded by min") << true << 4.0 << 100.0 << 3.0 << qint64(25);
    QTest::newRow("torque capped at 100") << true << 1.0 << 100.0 << 0.0 << qint64(100);
    // (30600 - 20000) / 20000 is 53%; a max above 30600 gives the same result.
    QTest::newRow("angle 20000 of 30600") << false << 20000.0 << 30600.0 << 0.0 << qint64(53);
    QTest::newRow("angle max above 30600") << false << 20000.0 << 40000.0 << 0.0 << qint64(53);
    QTest::newRow("angle bounded by min") << false << 1000.0 << 30600.0 << 990.0 << qint64(1);
    QTest::newRow("angle zero target") << false << 0.0 << 30600.0 << 0.0 << qint64(0);
}

void TstDbRec::winPct()
{
    QFETCH(bool, torque);
    QFETCH(double, tar);
    QFETCH(double, max);
    QFETCH(double, min);
    QFETCH(qint64, expected);
    if (torque)
        QCOMPARE(calc_tor_win_pct(tar, max, min), expected);
    else
        QCOMPARE(calc_ang_win_pct(qint64(tar), qint64(max), qint64(min)), expected);
}

void TstDbRec::toolFwdat_data()
{
    QTest::addColumn<double>("datalog");
    QTest::addColumn<qint64>("rate");
    // datalog_frequency in ms maps to the Data_Sample_Rate code: 0.5 gives 0, 1.5 gives 1 and 10
    // gives 10.
    QTest::newRow("0.5 ms") << 0.5 << qint64(0);
    QTest::newRow("1.5 ms") << 1.5 << qint64(1);
    QTest::newRow("10 ms") << 10.0 << qint64(10);
}

void TstDbRec::toolFwdat()
{
    QFETCH(double, datalog);
    QFETCH(qint64, rate);
    Record rec = make_tool_dbrec(conn_record(tool_block()));
    rec.insert(S("datalog_frequency"), datalog);
    QCOMPARE(make_tool_fwdat(rec).value(S("Data_Sample_Rate")).toLongLong(), rate);
}

void TstDbRec::toolRecordRoundTrip()
{
    const Record block = tool_block();
    // The second argument 4 yields tool_id 5.
    const Record rec = make_tool_dbrec(conn_record(block), 4);
    QCOMPARE(rec.keys().first(), S("tool_sn"));
    QCOMPARE(rec.size(), 28);
    QCOMPARE(rec.value(S("tool_id")).toLongLong(), 5);
    QCOMPARE(rec.value(S("tool_type")).toString(), S("M"));
    // Trigger_Interval 25 becomes 0.25, and Data_Sample_Rate 2 becomes 2.0.
    QCOMPARE(rec.value(S("start_delay")).toDouble(), 0.25);
    QCOMPARE(rec.value(S("torque_filter")).toDouble(), 0.5); // 0.049 N.m in kgf.cm
    QCOMPARE(rec.value(S("datalog_frequency")).toDouble(), 2.0);

    // The database record does not keep the call job and sequence ids, so converting back gives
    // the block without them and leaves every other field as it was.
    Record expected = block;
    expected.remove(S("Call_Job_ID"));
    expected.remove(S("Call_Sequence_ID"));
    QCOMPARE(make_tool_fwdat(rec).toString(), expected.toString());

    // Sample-rate code 0 reads as 0.5 ms, and retention cycle 5 comes back as 1.
    const Record zero = make_tool_dbrec(conn_record(
        with(block, {{S("Data_Sample_Rate"), qint64(0)}, {S("Data_Retention_Cycle"), qint64(5)}})));
    QCOMPARE(zero.value(S("datalog_frequency")).toDouble(), 0.5);
    QCOMPARE(zero.value(S("data_retention_cycle")).toLongLong(), 1);
}

void TstDbRec::leverOutsideTable()
{
    // 30 is not a known sensitivity: a warning is logged, the value stored is 1, and sending it
    // back gives 15, not 30.
    Record rec = make_tool_dbrec(
        conn_record(with(tool_block(), {{S("Trigger_Sensitivity_Percent"), qint64(30)}})));
    QCOMPARE(m_log->take_levelled(LogLevel::Warning),
             QStringList{S("WARNING: unknown Trigger_Sensitivity_Percent 30")});
    QCOMPARE(rec.value(S("tool_leverthreshold")).toLongLong(), 1);
    QCOMPARE(make_tool_fwdat(rec).value(S("Trigger_Sensitivity_Percent")).toLongLong(), 15);

    // 70 is unknown as well, but it is stored as 0.
    rec = make_tool_dbrec(
        conn_record(with(tool_block(), {{S("Trigger_Sensitivity_Percent"), qint64(70)}})));
    QCOMPARE(m_log->take_levelled(LogLevel::Warning),
             QStringList{S("WARNING: unknown Trigger_Sensitivity_Percent 70")});
    QCOMPARE(rec.value(S("tool_leverthreshold")).toLongLong(), 0);
}

void TstDbRec::stepRoundTrip_data()
{
    QTest::addColumn<Record>("changes");
    // All 2 * 2 * 2 * 3 * 3 = 72 combinations of target type, monitoring, angle monitoring,
    // threshold mode and downshift mode, with the same values otherwise.
    for (qint64 tt : {1, 2})
        for (qint64 mon : {0, 1})
            for (qint64 ang : {0, 1})
                for (qint64 thr : {0, 1, 2})
                    for (qint64 ds : {0, 1, 2}) {
                        const QString name = QStringLiteral("tt%1 mon%2 ang%3 thr%4 ds%5")
                                                 .arg(tt)
                                                 .arg(mon)
                                                 .arg(ang)
                                                 .arg(thr)
                                                 .arg(ds);
                        QTest::newRow(qPrintable(name))
                            << Record{{S("target_type"), tt},
                                      {S("monitoring_mode"), mon},
                                      {S("monitoring_angle"), ang},
                                      {S("threshold_mode"), thr},
                                      {S("threshold_angle"), qint64(45)},
                                      {S("threshold_torque"), 0.7},
                                      {S("downshift_mode"), ds},
                                      {S("downshift_angle"), qint64(200)},
                                      {S("downshift_torque"), 0.9},
                                      {S("torque_unit"), qint64(4)},
                                      {S("target_torque"), 150.0},
                                      {S("torque_win_target"), 120.0},
                                      {S("high_torque"), 180.0},
                                      {S("low_torque"), 90.0},
                                      {S("target_angle"), qint64(900)},
                                      {S("high_angle"), qint64(1000)},
                                      {S("low_angle"), qint64(100)},
                                      {S("torque_jointoffset"), 5.0},
                                      {S("offset_direction"), qint64(1)},
                                      {S("delay_time"), 0.33},
                                      {S("advanced_mode"), qint64(2)}};
                    }
}

void TstDbRec::stepRoundTrip()
{
    QFETCH(Record, changes);
    const Record fw = make_step_fwdat(with(default_step(), changes));
    // The chk record takes the step id from the second argument.
    const Record back = make_step_chk_rec(fw, 3);
    QCOMPARE(back.value(S("step_id")).toLongLong(), 3);
    // Reading the block back and sending it again must give the same block, whichever modes hide
    // fields.
    QCOMPARE(make_step_fwdat(back).toString(), fw.toString());
}

void TstDbRec::seqRoundTrip_data()
{
    QTest::addColumn<Record>("changes");
    QTest::addColumn<int>("nstep");
    // The 30 rows pair each ok flag with the opposite ng flag and the step count cnt + 1, from 1
    // to 5.
    for (qint64 dir : {0, 1, 2})
        for (qint64 cnt : {0, 1, 2, 3, 4})
            for (qint64 okd : {0, 1}) {
                const QString name = QStringLiteral("dir%1 cnt%2 ok%3").arg(dir).arg(cnt).arg(okd);
                QTest::newRow(qPrintable(name))
                    << Record{{S("rev_direction"), dir},        {S("rev_cnt_mode"), cnt},
                              {S("ok_rev_disable"), okd},       {S("ng_rev_disable"), 1 - okd},
                              {S("ok_sequence_stop"), okd},     {S("sequence_type"), okd ? 1 : 3},
                              {S("rev_threshold_torque"), 3.3}, {S("sequence_delay"), 2.5}}
                    << int(cnt + 1);
            }
}

void TstDbRec::seqRoundTrip()
{
    QFETCH(Record, changes);
    QFETCH(int, nstep);
    const Record fw = make_seq_fwdat(with(default_seq(), changes), nstep);
    const Record back = make_seq_chk_rec(fw);
    // Columns that only the station keeps are absent, and the torque unit comes back as code 1
    // whatever the input held.
    QVERIFY(!back.contains(S("job_id")));
    QVERIFY(!back.contains(S("seq_rec_id")));
    QVERIFY(!back.contains(S("sequence_enable")));
    QCOMPARE(back.value(S("torque_unit")).toLongLong(), 1);
    QCOMPARE(make_seq_fwdat(back, nstep).toString(), fw.toString());
}

void TstDbRec::seqCodesOutsideTable()
{
    Record fw = make_seq_fwdat(default_seq(), 1);
    // Rev_Direction 48 and Rev_Cnt_Mode 5 are outside the known codes; both are logged, as ERROR
    // lines under the warning level.
    fw.insert(S("Rev_Direction"), qint64(48));
    fw.insert(S("Rev_Cnt_Mode"), qint64(5));
    const Record back = make_seq_chk_rec(fw);
    QCOMPARE(
        m_log->take_levelled(LogLevel::Warning),
        (QStringList{S("ERROR: unknown Rev_Direction 48"), S("ERROR: unknown Rev_Cnt_Mode 5")}));
    // Unknown codes fall back to direction 0 with both reverses disabled, and count mode 0.
    QCOMPARE(back.value(S("rev_direction")).toLongLong(), 0);
    QCOMPARE(back.value(S("ok_rev_disable")).toLongLong(), 1);
    QCOMPARE(back.value(S("ng_rev_disable")).toLongLong(), 1);
    QCOMPARE(back.value(S("rev_cnt_mode")).toLongLong(), 0);

    // Code 4 reads as direction 2, and block count mode 1 reads as database mode 2.
    fw.insert(S("Rev_Direction"), qint64(4));
    fw.insert(S("Rev_Cnt_Mode"), qint64(1));
    const Record ok = make_seq_chk_rec(fw);
    QCOMPARE(ok.value(S("rev_direction")).toLongLong(), 2);
    QCOMPARE(ok.value(S("rev_cnt_mode")).toLongLong(), 2);
}

void TstDbRec::stepChkRecInNm()
{
    // A window step: the tool's target goes to the window centre only.
    const Record fw = make_step_fwdat(with(default_step(), {{S("monitoring_mode"), qint64(0)},
                                                            {S("torque_win_target"), 2.0},
                                                            {S("torque_unit"), qint64(1)},
                                                            {S("torque_jointoffset"), 0.049},
                                                            {S("offset_direction"), qint64(1)}}));
    const Record r = make_step_chk_rec(fw, 1);
    QCOMPARE(r.value(S("torque_win_target")).toDouble(), 2.0);
    // The plain target and the high and low limits come back as 0, while the joint offset stays
    // 0.049 in N.m.
    QCOMPARE(r.value(S("target_torque")).toDouble(), 0.0);
    QCOMPARE(r.value(S("high_torque")).toDouble(), 0.0);
    QCOMPARE(r.value(S("low_torque")).toDouble(), 0.0);
    QCOMPARE(r.value(S("torque_jointoffset")).toDouble(), 0.049);
    QCOMPARE(r.value(S("offset_direction")).toLongLong(), 1);
    // The tapping high torque reads back equal to the window target.
    QCOMPARE(r.value(S("tapping_high_torque")).toDouble(), 2.0);
}

void TstDbRec::missingColumn()
{
    Record step = default_step();
    step.remove(S("torque_unit"));
    // A missing column is an error and not a default; the message names the column.
    try {
        make_step_fwdat(step);
        QFAIL("no error");
    } catch (const DbRecError &e) {
        QCOMPARE(e.message(), S("missing field 'torque_unit'"));
    }

    Record seq = default_seq();
    // Both fields are out of range, but the error names rev_direction, the first one checked.
    seq.insert(S("rev_direction"), qint64(3));
    seq.insert(S("ng_rev_disable"), qint64(5));
    try {
        make_seq_fwdat(seq, 1);
        QFAIL("no error");
    } catch (const DbRecError &e) {
        QCOMPARE(e.message(), S("field 'rev_direction' out of range: 3"));
    }
}

void TstDbRec::codecRoundTrip_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<Record>("fwd");
    // Non-ASCII text in the barcode checks that the codec keeps multibyte characters.
    const Record bc{{S("barcode"), QStringLiteral(u"\u00e9tiquette-\u4e2d\u6587-0123456789")},
                    {S("mask_from"), qint64(1)},
                    {S("mask_count"), qint64(8)},
                    {S("barcode_enable"), qint64(1)},
                    {S("selected_job"), qint64(9)},
                    {S("selected_seq"), qint64(4)}};
    QTest::newRow("ID3 window step")
        << S("ID3")
        << make_step_fwdat(
               with(default_step(), {{S("monitoring_mode"), qint64(0)},
                                     {S("monitoring_angle"), qint64(1)},
                                     {S("torque_jointoffset"), 0.3},
                                     {S("offset_direction"), qint64(1)},
                                     {S("step_name"), QStringLiteral(u"\u6b65\u9a5f-1")}}));
    QTest::newRow("ID3 angle step")
        << S("ID3")
        << make_step_fwdat(with(default_step(), {{S("target_type"), qint64(1)},
                                                 {S("threshold_mode"), qint64(1)},
                                                 {S("threshold_angle"), qint64(30)}}));
    QTest::newRow("ID4") << S("ID4")
                         << make_seq_fwdat(with(default_seq(), {{S("rev_direction"), qint64(2)},
                                                                {S("ng_rev_disable"), qint64(1)},
                                                                {S("rev_cnt_mode"), qint64(4)},
                                                                {S("rev_threshold_torque"), 11.5}}),
                                           5);
    QTest::newRow("ID5 without barcode") << S("ID5") << make_job_fwdat(default_job(), 15, 4);
    QTest::newRow("ID5 with barcode") << S("ID5") << make_job_fwdat(default_job(), 1, 1, bc);
}

void TstDbRec::codecRoundTrip()
{
    QFETCH(QString, block);
    QFETCH(Record, fwd);
    const Fldd &table = block == S("ID3")   ? ID3_Step_fldd()
                        : block == S("ID4") ? ID4_Seq_fldd()
                                            : ID5_Job_fldd();
    const int size = block == S("ID3")   ? BLK_STEP_SIZE
                     : block == S("ID4") ? BLK_SEQ_SIZE
                                         : BLK_JOB_SIZE;
    // The record's keys must follow the block field table in order, since MemData is compared
    // against it.
    QCOMPARE(fwd.keys(), table.keys());
    MemData md(table);
    const QByteArray raw = md.update(fwd).dumps();
    // The dumped bytes fill exactly the block size, and loading them gives back the same record.
    QCOMPARE(raw.size(), size);
    const Record back = MemData(table).load_dict(raw);
    QCOMPARE(back.toString(), fwd.toString());

    // What the station wrote reads back to the same records.
    if (block == S("ID3"))
        QCOMPARE(make_step_fwdat(make_step_chk_rec(back, 1)).toString(), fwd.toString());
    else if (block == S("ID4"))
        QCOMPARE(make_seq_fwdat(make_seq_chk_rec(back), 5).toString(), fwd.toString());
}

void TstDbRec::emptyBarcodeIsJobDefault()
{
    const Record &d = empty_job_bc_fwdat();
    QCOMPARE(d.keys(), (QStringList{S("Barcode_Enable"), S("Mask_From"), S("Mask_Count"),
                                    S("BC_Selected_Job"), S("BC_Selected_Seq"), S("Barcode")}));
    for (const auto &[key, value] : d)
        QCOMPARE(value_text(value), value_text(ID5_Job_fldd()[key][FLD_DEFAULT]));
}

void TstDbRec::multibyteNameCut()
{
    // 12 characters for the tool, then whole characters within its 12 bytes.
    const Record fwd = make_step_fwdat(
        with(default_step(), {{S("step_name"), QStringLiteral(u"\u6b65\u9a5f-0123456789")}}));
    // The first cut keeps 12 characters: two CJK characters, a dash and nine digits.
    QCOMPARE(fwd.value(S("Step_Name")).toString(), QStringLiteral(u"\u6b65\u9a5f-012345678"));
    MemData md(ID3_Step_fldd());
    const Record back = MemData(ID3_Step_fldd()).load_dict(md.update(fwd).dumps());
    // In UTF-8 each CJK character takes 3 bytes, so 12 bytes hold 6 + 1 + 5, giving two CJK
    // characters, a dash and five digits.
    QCOMPARE(back.value(S("Step_Name")).toString(), QStringLiteral(u"\u6b65\u9a5f-01234"));
}

void TstDbRec::recordsInColumnOrder()
{
    // Records from a tool come out in table column order, without the columns
    // that only the station keeps.
    const Scheme scheme(schemas());
    // Returns the table's columns in schema order with the station-only ones removed.
    auto cols_but = [&](const char *table, const QStringList &kept) {
        QStringList cols = scheme.schema_cols(S(table));
        for (const QString &c : kept)
            cols.removeOne(c);
        return cols;
    };
    QCOMPARE(make_tool_dbrec(conn_record(tool_block())).keys(), cols_but("tool", {}));
    QCOMPARE(make_step_chk_rec(make_step_fwdat(default_step()), 1).keys(),
             cols_but("step", {S("job_id"), S("seq_rec_id"), S("step_rec_id"), S("sequence_id"),
                               S("step_k_value")}));
    QCOMPARE(
        make_seq_chk_rec(make_seq_fwdat(default_seq(), 1)).keys(),
        cols_but("sequence", {S("job_id"), S("seq_rec_id"), S("sequence_enable"), S("text_message"),
                              S("image_message"), S("tool_sn"), S("select_tool")}));
}

// The walks remember where the keys of the last record were: a record of the
// same keys in other places, or of a key fewer, must not be read by those places.
void TstDbRec::keysInAnyPlace()
{
    const Record fw = make_step_fwdat(default_step());
    const Record expected = make_step_chk_rec(fw, 2);
    Record reversed;
    // The same fields in reverse order must give the same record, because fields are found by key
    // as well as by place.
    for (qsizetype i = fw.size() - 1; i >= 0; --i)
        reversed.insert(fw.at(i).first, fw.at(i).second);
    QCOMPARE(make_step_chk_rec(reversed, 2), expected);
    QCOMPARE(make_step_chk_rec(fw, 2), expected);

    Record lacking = fw;
    lacking.remove(S("Step_Rpm"));
    try {
        make_step_chk_rec(lacking, 2);
        QFAIL("no error");
    } catch (const DbRecError &e) {
        QCOMPARE(e.message(), S("missing field 'Step_Rpm'"));
    }
    // After the failure, the original layout still reads correctly, so nothing from the failed
    // record is left in what the walk remembers.
    QCOMPARE(make_step_chk_rec(fw, 2), expected);

    // A value changed in a copy is read from the copy.
    Record faster = fw;
    std::find_if(faster.begin(), faster.end(), [](const Record::Item &it) {
        return it.first == S("Step_Rpm");
    })->second = qint64(321);
    // The copy's changed rpm is read, not a value remembered from fw.
    QCOMPARE(make_step_chk_rec(faster, 2).value(S("step_rpm")).toLongLong(), 321);

    // Of two faulty fields the error names the first in the block's pairs,
    // although the record's columns put the other first (delay_time before
    // step_rpm); by place or by key.
    for (const Record &src : {fw, reversed}) {
        Record two = src;
        for (auto &it : two) {
            if (it.first == S("Step_Rpm")) it.second = S("fast");
            if (it.first == S("Delay_Time")) it.second = S("late");
        }
        try {
            make_step_chk_rec(two, 2);
            QFAIL("no error");
        } catch (const DbRecError &e) {
            QVERIFY2(e.message().startsWith(S("field 'Step_Rpm' is not a number")),
                     qPrintable(e.message()));
        }
    }
    // The walk still reads fw correctly after the faulty records.
    QCOMPARE(make_step_chk_rec(fw, 2), expected);
}

QTEST_GUILESS_MAIN(TstDbRec)
#include "tst_dbrec.moc"
