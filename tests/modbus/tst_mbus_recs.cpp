// Words of the record blocks: two's complement, high word first, text
// packing and cutting, torque scaling per unit, times, and a stored row
// against the live result it was made from.
#include "core/textlit.h"
#include "modbus/mbus_recs.h"
#include "store/fasnrec.h"

#include <QtTest>

namespace {

// A live result as the store keeps it (torques x10000, time in 0.01 s).
Record live()
{
    // Values are chosen to cross word boundaries and rounding points: system_sn 70000 is 1 x 65536
    // + 4464 and so needs two words, fasten_torque 123456 is 12.3456 N.m, fasten_time 150 is 1.50
    // s, the angles are negative, the tool name runs past its field, and the barcode holds a
    // non-ASCII character.
    return Record{
        {S("system_sn"), qint64(70000)},
        {S("data_sn"), qint64(123456789)},
        {S("total_count"), qint64(65536)},
        {S("year"), qint64(2026)},
        {S("month"), qint64(3)},
        {S("day"), qint64(15)},
        {S("hour"), qint64(8)},
        {S("minute"), qint64(9)},
        {S("second"), qint64(10)},
        {S("device_type"), qint64(10)},
        {S("device_id"), qint64(99)},
        {S("tool_type"), S("SD-100")},
        {S("tool_sn"), S("SN0001")},
        {S("tool_name"), S("A tool name of 25 chars!!")},
        {S("job_id"), qint64(3)},
        {S("job_name"), S("JOB-3")},
        {S("sequence_id"), qint64(2)},
        {S("sequence_name"), S("SEQ-2")},
        {S("step_id"), qint64(4)},
        {S("fasten_torque"), qint64(123456)},
        {S("torque_unit"), qint64(1)},
        {S("fasten_time"), qint64(150)},
        {S("fasten_angle"), qint64(-5)},
        {S("total_angle"), qint64(-70000)},
        {S("batch_mode"), qint64(1)},
        {S("last_screw_count"), qint64(2)},
        {S("max_screw_count"), qint64(5)},
        {S("fasten_status"), qint64(104)},
        {S("error_message"), qint64(0)},
        {S("barcode"), QString::fromUtf8("ABé")},
        {S("target_type"), qint64(2)},
        {S("tool_direction"), qint64(1)},
        {S("rpm"), qint64(300)},
        {S("target_torque"), qint64(15000)},
        {S("high_torque"), qint64(16000)},
        {S("low_torque"), qint64(14000)},
        {S("target_angle"), qint64(1800)},
        {S("high_angle"), qint64(30600)},
        {S("low_angle"), qint64(0)},
        {S("threshold_torque"), qint64(5)},
        {S("threshold_angle"), qint64(7)},
        {S("downshift_torque"), qint64(14)},
        {S("downshift_angle"), qint64(9)},
        {S("downshift_speed"), qint64(60)},
        {S("seq_high_angle"), qint64(30600)},
        {S("seq_low_angle"), qint64(1)},
        {S("step1_torque"), qint64(20000)},
        {S("step1_angle"), qint64(90)},
        {S("step2_torque"), qint64(5)},
        {S("step2_angle"), qint64(-1)},
    };
}

// The same result as its stored row, keyed by column name.
Record stored()
{
    // Holds the same result in the stored form: a data_time text in place of the six date fields,
    // torques in the unit as decimals, time in seconds, and count_direction in place of
    // batch_mode; both are 1 here, so word 83 agrees.
    Record r = live();
    r.insert(S("data_time"), S("20260315 08:09:10"));
    // Removing these keys makes the stored conversion take the date from data_time and word 83
    // from count_direction, as storedRowTimes shows by setting it to 0.
    for (const char *k : {"year", "month", "day", "hour", "minute", "second", "batch_mode"})
        r.remove(S(k));
    r.insert(S("count_direction"), qint64(1));
    // 123456 / 10000 = 12.3456, the live value in the stored scale.
    r.insert(S("fasten_torque"), 12.3456);
    r.insert(S("target_torque"), 1.5);
    r.insert(S("high_torque"), 1.6);
    r.insert(S("low_torque"), 1.4);
    // 5 / 10000 and 14 / 10000; in N.m x1000 these are 0.5 and 1.4, which both give 1 at words
    // 104-105 and 110-111.
    r.insert(S("threshold_torque"), 0.0005);
    r.insert(S("downshift_torque"), 0.0014);
    // 150 x 0.01 s.
    r.insert(S("fasten_time"), 1.5);
    return r;
}

// The name fills words 6-15; the number 42 appears at word 59, where the record's device_id of 99
// is not used.
const MbusStation kStation{S("STATION-1"), 42};

// Builds the expected words with the same packing function, so the checks cover where a field sits
// and how it is cut rather than the packing itself.
Words text(const char *s, int nw)
{
    return ascii_to_words(QString::fromUtf8(s), nw);
}

} // namespace

// Each slot converts a fixed record and compares words at fixed offsets; the _data slots supply
// the rows for the data-driven slot of the same name.
class TstMbusRecs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fasnrecLive();
    void storedRowSameWords();
    void storedRowTimes();
    void torqueUnits_data();
    void torqueUnits();
    void badTorqueUnit();
    void longTime();
    void fasndata146();
    void stepResults();
    void placeholder();
    void toolSettings_data();
    void toolSettings();
    void deviceSn();
};

void TstMbusRecs::fasnrecLive()
{
    // The third argument, 7, is written at word 68.
    const Words w = fasnrec_words(live(), FasnSource::Live, 7, kStation);
    QCOMPARE(w.size(), 210);
    QCOMPARE(w.mid(0, 6), Words({2026, 3, 15, 8, 9, 10}));
    QCOMPARE(w.mid(6, 10), text("STATION-1", 10));
    QCOMPARE(w.mid(16, 10), text("SD-100", 10));
    QCOMPARE(w.mid(26, 10), text("SN0001", 10));
    // 25 characters cut to the field's 20.
    QCOMPARE(w.mid(36, 10), text("A tool name of 25 ch", 10));
    QCOMPARE(w.mid(46, 6), text("JOB-3", 6));
    QCOMPARE(w.mid(52, 6), text("SEQ-2", 6));
    QCOMPARE(w.mid(58, 12), Words({10, 42, 1, 0, 3, 2, 0, 4, 1, 2, 7, 0}));
    QCOMPARE(w.mid(70, 1), Words({12346})); // 12.3456 N.m -> 12346 (x1000)
    QCOMPARE(w.mid(71, 4), Words(4, 0));
    QCOMPARE(w[75], quint16(1));
    QCOMPARE(w[76], quint16(1500)); // 1.50 s
    // Negative angles in two's complement, high word first.
    QCOMPARE(w.mid(77, 2), Words({65535, 65531}));
    QCOMPARE(w.mid(79, 2), int_to_w2(-70000));
    QCOMPARE(w.mid(83, 4), Words({1, 2, 5, 4}));
    // 70000 = 1 x 65536 + 4464, high word first.
    QCOMPARE(w.mid(87, 2), Words({1, 4464}));
    QCOMPARE(w.mid(90, 2), Words({0, 300}));
    // Target, high and low torque of 15000, 16000 and 14000 (x10000) become 1500, 1600 and 1400 in
    // N.m x1000, each taking two words.
    QCOMPARE(w.mid(92, 6), Words({0, 1500, 0, 1600, 0, 1400}));
    QCOMPARE(w.mid(98, 6), Words({0, 1800, 0, 30600, 0, 0}));
    QCOMPARE(w.mid(104, 4), Words({0, 1, 0, 7})); // 0.0005 N.m rounds half up to 1
    QCOMPARE(w.mid(110, 5), Words({0, 1, 0, 9, 60}));
    QCOMPARE(w.mid(115, 4), Words({0, 30600, 0, 1}));
    QCOMPARE(w.mid(119, 2), int_to_w2(123456789));
    QCOMPARE(w.mid(121, 39), Words(39, 0));
    // The first character in the high byte; outside ASCII "?".
    QCOMPARE(w.mid(160, 3), Words({0x4142, 0x3f00, 0}));
    // The remaining 47 words are zero, filling the block to 210.
    QCOMPARE(w.mid(163), Words(47, 0));
}

void TstMbusRecs::storedRowSameWords()
{
    QStringList faults;
    // Each column that cannot be converted adds a message to faults; an empty list means the whole
    // row was read.
    const Words row = fasnrec_words(stored(), FasnSource::Stored, 7, kStation, &faults);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(';')));
    // The stored row and the live result must give the same words.
    QCOMPARE(row, fasnrec_words(live(), FasnSource::Live, 7, kStation));
}

void TstMbusRecs::storedRowTimes()
{
    Record r = stored();
    r.insert(S("fasten_time"), 1.234); // s: 123.4 x 0.01 s -> 123 -> 1230 ms
    r.insert(S("count_direction"), qint64(0));
    const Words w = fasnrec_words(r, FasnSource::Stored, 1, kStation);
    QCOMPARE(w[76], quint16(1230));
    QCOMPARE(w[83], quint16(0));
    // An unreadable data_time zeroes only the six date words and reports one fault; the rest of
    // the record is still converted.
    r.insert(S("data_time"), S("garbage"));
    QStringList faults;
    QCOMPARE(fasnrec_words(r, FasnSource::Stored, 1, kStation, &faults).mid(0, 6), Words(6, 0));
    QCOMPARE(faults, QStringList{S("bad data_time 'garbage'")});
}

void TstMbusRecs::torqueUnits_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<qint64>("v10000");
    QTest::addColumn<qint64>("scaled");
    // Rounding is to nearest with halves away from zero: 12345 / 10 = 1234.5 -> 1235, 12350 / 100
    // = 123.5 -> 124, 12349 / 100 -> 123, and +-1500 / 1000 = +-1.5 -> +-2.
    QTest::newRow("kgf.m x10000") << 0 << qint64(12345) << qint64(12345);
    QTest::newRow("N.m x1000") << 1 << qint64(12345) << qint64(1235);
    QTest::newRow("kgf.cm x100") << 2 << qint64(12350) << qint64(124);
    QTest::newRow("in.lbs x100") << 3 << qint64(12349) << qint64(123);
    QTest::newRow("cN.m x10") << 4 << qint64(1500) << qint64(2);
    QTest::newRow("negative half away") << 4 << qint64(-1500) << qint64(-2);
}

void TstMbusRecs::torqueUnits()
{
    QFETCH(int, unit);
    QFETCH(qint64, v10000);
    QFETCH(qint64, scaled);
    QCOMPARE(mbus_scaled_torque(v10000, unit), std::optional<qint64>(scaled));
}

void TstMbusRecs::badTorqueUnit()
{
    // Units outside 0..4 give an empty optional.
    QVERIFY(!mbus_scaled_torque(1, 5));
    QVERIFY(!mbus_scaled_torque(1, -1));
    Record r = live();
    r.insert(S("torque_unit"), qint64(7));
    QStringList faults;
    const Words w = fasnrec_words(r, FasnSource::Live, 1, kStation, &faults);
    // With an unknown unit, the fasten torque words 69-70 and the limit torques 92-97 read 0,
    // while word 75 still carries the raw unit 7.
    QCOMPARE(w.mid(69, 2), Words({0, 0}));
    QCOMPARE(w.mid(92, 6), Words(6, 0));
    QCOMPARE(w[75], quint16(7));
    QCOMPARE(faults, QStringList{S("torque unit 7 out of range (0..4): torques read 0")});
}

void TstMbusRecs::longTime()
{
    Record r = live();
    // 655.35 s is 655350 ms, more than one word holds; the word reads 65535.
    r.insert(S("fasten_time"), qint64(65535)); // 655.35 s
    QCOMPARE(fasnrec_words(r, FasnSource::Live, 1, kStation)[76], quint16(65535));
    r.insert(S("fasten_time"), qint64(6553)); // 65.53 s
    QCOMPARE(fasnrec_words(r, FasnSource::Live, 1, kStation)[76], quint16(65530));
}

void TstMbusRecs::fasndata146()
{
    // In the 146-word layout, job and sequence names start at 36, numbers at 48, total_angle sits
    // at 94-95 and the barcode at 96.
    const Words w = fasndata_words(live(), kStation);
    QCOMPARE(w.size(), 146);
    QCOMPARE(w.mid(0, 6), Words({2026, 3, 15, 8, 9, 10}));
    QCOMPARE(w.mid(6, 10), text("STATION-1", 10));
    QCOMPARE(w.mid(26, 10), text("SN0001", 10));
    QCOMPARE(w.mid(36, 6), text("JOB-3", 6));
    QCOMPARE(w.mid(42, 6), text("SEQ-2", 6));
    QCOMPARE(w.mid(48, 15), Words({10, 42, 1, 0, 3, 2, 0, 4, 1, 2, 1, 0, 12346, 1, 1500}));
    QCOMPARE(w.mid(63, 11), Words({65535, 65531, 1, 2, 5, 4, 1, 4464, 0, 0, 300}));
    QCOMPARE(w.mid(74, 17),
             Words({0, 1500, 0, 1600, 0, 1400, 0, 1800, 0, 30600, 0, 0, 0, 1, 0, 1, 60}));
    QCOMPARE(w.mid(91, 3), Words(3, 0));
    QCOMPARE(w.mid(94, 2), int_to_w2(-70000));
    QCOMPARE(w.mid(96, 2), Words({0x4142, 0x3f00}));
}

void TstMbusRecs::stepResults()
{
    // Step results: step1 torque 20000 -> 2000, angle 90; step2 torque 5 -> 0.5 -> 1, angle -1 ->
    // {65535, 65535}; the 12 words after these are zero.
    const Words w = sfd_words(live());
    QCOMPARE(w, Words({0, 2000, 0, 90, 0, 1, 65535, 65535, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

void TstMbusRecs::placeholder()
{
    // A placeholder record still gives a full block: a fixed date, 42 at word 59, the map id 9 at
    // word 68 and a zero system_sn.
    const Words w = fasnrec_words(empty_mbus_fasndata(42), FasnSource::Live, 9, kStation);
    QCOMPARE(w.mid(0, 6), Words({2026, 1, 1, 0, 0, 0}));
    QCOMPARE(w[59], quint16(42));
    QCOMPARE(w[68], quint16(9));
    QCOMPARE(w.mid(87, 2), Words({0, 0}));
    QCOMPARE(sfd_words(empty_mbus_fasndata(42)), Words(20, 0));
}

void TstMbusRecs::toolSettings_data()
{
    QTest::addColumn<qint64>("trigger");
    QTest::addColumn<int>("word");
    // Trigger source maps 0, 1, 2 to words 0, 2, 7; any other value gives 65535.
    QTest::newRow("remote") << qint64(0) << 0;
    QTest::newRow("lever") << qint64(1) << 2;
    QTest::newRow("any") << qint64(2) << 7;
    QTest::newRow("other") << qint64(3) << 65535;
}

void TstMbusRecs::toolSettings()
{
    QFETCH(qint64, trigger);
    QFETCH(int, word);
    const char *keys[] = {"Tool_LED",
                          "Trigger_Sensitivity_Percent",
                          "Trigger_Interval",
                          "Torque_Unit",
                          "Language",
                          "Batch_Mode",
                          "Buzzer_En",
                          "Rec_Now_Count",
                          "Torque_Disp_Filter",
                          "Global_DS_Trq_Percent",
                          "Global_DS_RPM_Percent",
                          "Tool_Connect_Mode",
                          "UI_Jump_Job_En",
                          "Disconnect_Dis_Mode",
                          "Data_Retention_Cycle",
                          "Fastening_Data_Type",
                          "Auto_LCD_Off",
                          "Auto_PWR_Off"};
    // Each key gets a distinct value from 11 up, in list order, so each word's source can be read
    // from the expected list.
    Record tool{{S("Trigger_Source"), trigger}};
    qint64 v = 11;
    for (const char *k : keys)
        tool.insert(S(k), v++);
    // 70000 overrides 19 and takes two words, {1, 4464}; word 3 of the result is 0 between the
    // values of the first two keys and the third.
    tool.insert(S("Torque_Disp_Filter"), qint64(70000));
    QCOMPARE(toolcfg_words(tool), Words({quint16(word), 11, 12, 0,  13, 14, 15, 16, 17, 18, 1,
                                         4464,          20, 21, 22, 23, 24, 25, 26, 27, 28}));
}

void TstMbusRecs::deviceSn()
{
    // The host name is cut to 20 characters; a shorter one is kept as is.
    QCOMPARE(mbus_device_sn(S("a-host-name-of-25-chars!")), S("a-host-name-of-25-ch"));
    QCOMPARE(mbus_device_sn(S("short")), S("short"));
}

QTEST_GUILESS_MAIN(TstMbusRecs)
#include "tst_mbus_recs.moc"
