/*
 * Checks that check_tool_fwdat accepts or rejects a tool settings record built from the codec's
 * defaults with one field changed, and what its error says. settings_data lists each change with
 * whether the check must pass it. settings runs the check and treats a thrown DbRecError as a
 * rejection. errorText pins the exact message for a value past its range, and checks that a torque
 * unit with no table entry is refused as well.
 */
#include "store/dbrec.h"
#include "store/fwcheck.h"
#include "store/recdefs.h"
#include "tooldata/mdata.h"
#include "tooldata/tool_mdata.h"
#include "tooldata/units.h"

#include <QtTest>

namespace {

// A settings block at the codec's defaults with `changes` over it.
Record id1(const Record &changes)
{
    // Built fresh on each call, so no row's changes carry over into the next row.
    Record r = MemData(ID1_Tool_fldd()).dict();
    r.update(changes);
    return r;
}

} // namespace

class TstFwcheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void settings_data();
    void settings();
    void errorText();
};

void TstFwcheck::settings_data()
{
    // Each row is a partial record paired with whether the check must accept it; an empty Record
    // leaves every field at its default.
    QTest::addColumn<Record>("changes");
    QTest::addColumn<bool>("ok");
    QTest::newRow("defaults") << Record() << true;
    QTest::newRow("every unit") << Record{{"Torque_Unit", qint64(TOR_UNIT_CNM)}} << true;
    QTest::newRow("unit 5") << Record{{"Torque_Unit", qint64(5)}} << false;
    QTest::newRow("trigger 2") << Record{{"Trigger_Source", qint64(2)}} << true;
    QTest::newRow("trigger 3") << Record{{"Trigger_Source", qint64(3)}} << false;
    QTest::newRow("led 3") << Record{{"Tool_LED", qint64(3)}} << false;
    QTest::newRow("buzzer 2") << Record{{"Buzzer_En", qint64(2)}} << false;
    QTest::newRow("language 2") << Record{{"Language", qint64(2)}} << true;
    QTest::newRow("language 3") << Record{{"Language", qint64(3)}} << false;
    QTest::newRow("connect mode 2") << Record{{"Tool_Connect_Mode", qint64(2)}} << false;
    QTest::newRow("batch 2") << Record{{"Batch_Mode", qint64(2)}} << false;
    QTest::newRow("memory 2") << Record{{"Rec_Now_Count", qint64(2)}} << false;
    // Limits are tried at their edge and one past it: 90 is taken and 91 refused, 50 and 51, 3600
    // and 3601. A check that used < where <= is meant fails one of these pairs.
    QTest::newRow("start delay 2.55 s") << Record{{"Trigger_Interval", qint64(255)}} << true;
    QTest::newRow("downshift torque 90 %") << Record{{"Global_DS_Trq_Percent", qint64(90)}} << true;
    QTest::newRow("downshift torque 91 %")
        << Record{{"Global_DS_Trq_Percent", qint64(91)}} << false;
    QTest::newRow("downshift speed 91 %") << Record{{"Global_DS_RPM_Percent", qint64(91)}} << false;
    QTest::newRow("offline disable 2") << Record{{"Disconnect_Dis_Mode", qint64(2)}} << false;
    QTest::newRow("data type 2") << Record{{"Fastening_Data_Type", qint64(2)}} << false;
    QTest::newRow("sample rate 50") << Record{{"Data_Sample_Rate", qint64(50)}} << true;
    QTest::newRow("sample rate 51") << Record{{"Data_Sample_Rate", qint64(51)}} << false;
    QTest::newRow("curve lie 2") << Record{{"Curve_Lie_Mode", qint64(2)}} << false;
    QTest::newRow("power off 3600 s") << Record{{"Auto_PWR_Off", qint64(3600)}} << true;
    QTest::newRow("power off 3601 s") << Record{{"Auto_PWR_Off", qint64(3601)}} << false;
    QTest::newRow("lcd off 1800 s") << Record{{"Auto_LCD_Off", qint64(1800)}} << true;
    QTest::newRow("lcd off 1801 s") << Record{{"Auto_LCD_Off", qint64(1801)}} << false;
    QTest::newRow("job switch 2") << Record{{"UI_Jump_Job_En", qint64(2)}} << false;
    QTest::newRow("graph angle 2") << Record{{"Graph_Ang_Mode", qint64(2)}} << false;
    // The station reads any non-zero retention value as on.
    QTest::newRow("retention 7") << Record{{"Data_Retention_Cycle", qint64(7)}} << true;
}

void TstFwcheck::settings()
{
    QFETCH(Record, changes);
    QFETCH(bool, ok);
    QString error;
    // check_tool_fwdat reports a bad field only by throwing DbRecError, so an accepted record
    // leaves error empty.
    try {
        check_tool_fwdat(id1(changes));
    } catch (const DbRecError &e) {
        error = e.message();
    }
    // The message goes into the failure output, so a wrong rejection shows which field the check
    // objected to.
    QVERIFY2(error.isEmpty() == ok, qPrintable(error));
}

void TstFwcheck::errorText()
{
    try {
        // 1801 is one past the 1800 that the lcd-off row accepts. The message names the tool-side
        // field lcd_outage_time, not the record key Auto_LCD_Off.
        check_tool_fwdat(id1({{"Auto_LCD_Off", qint64(1801)}}));
        // Reached only when nothing was thrown, so a silent acceptance fails the test.
        QFAIL("accepted");
    } catch (const DbRecError &e) {
        QCOMPARE(e.message(), QStringLiteral("settings give the tool lcd_outage_time 1801, "
                                             "outside ValueRange(0, 1800)"));
    }
    // A unit that indexes no table fails in the conversion already.
    QVERIFY_THROWS_EXCEPTION(DbRecError, check_tool_fwdat(id1({{"Torque_Unit", qint64(9)}})));
}

QTEST_GUILESS_MAIN(TstFwcheck)
#include "tst_fwcheck.moc"
