// The simulator lays out its records by hand; the station's field tables must
// read back exactly what it meant.
#include "link/tool_msgs.h"
#include "tooldata/mdata.h"
#include "tooldata/tool_mdata.h"
#include "toolsim/simrecords.h"
#include "toolsim/simtool.h"

#include <QTest>

// Each slot lays out records with the simulator's simrec helpers or SimTool and reads them back
// only through the station's own decoders (MemData with a field table, or a parse_ function), so a
// layout difference on either side fails a comparison here.
class TstToolsimRecords : public QObject
{
    Q_OBJECT

private slots:
    // Every settable field gets a distinct value, including negative angles and a job name longer
    // than its field, so that a field read from the wrong offset or with the wrong sign fails.
    void fastening_result()
    {
        simrec::FasnResult r;
        r.data_sn = 70000;
        r.total_count = 123456;
        r.stamp = QDateTime(QDate(2026, 12, 14), QTime(9, 8, 7));
        r.job_id = 7;
        // The expected result keeps the four CJK characters and drops the whole Latin tail, so the
        // cut lands where the next character would no longer fit in full.
        r.job_name = QStringLiteral("工作七號ABCDEFG");
        r.sequence_id = 3;
        r.step_id = 2;
        r.fasten_torque = 10000;
        r.torque_unit = 2;
        // Negative values for both angles check that these fields are read back as signed.
        r.fasten_angle = -5;
        r.total_angle = -100000;
        r.fasten_status = 4;
        r.error_message = 9;
        r.barcode = QStringLiteral("BC-1");
        const QByteArray b = simrec::fasn_record(r);
        QCOMPARE(b.size(), BLK_FASN_DATA_SIZE);
        const Record d = MemData(Fasn_Data_fldd()).load_dict(b);
        QCOMPARE(d.value(QStringLiteral("data_sn")).toLongLong(), 70000);
        QCOMPARE(d.value(QStringLiteral("total_count")).toLongLong(), 123456);
        // Year and second are separate fields in the record, split out of the one stamp.
        QCOMPARE(d.value(QStringLiteral("year")).toLongLong(), 2026);
        QCOMPARE(d.value(QStringLiteral("second")).toLongLong(), 7);
        QCOMPARE(d.value(QStringLiteral("job_id")).toLongLong(), 7);
        // Cut on a character boundary within its 12 bytes.
        QCOMPARE(d.value(QStringLiteral("job_name")).toString(), QStringLiteral("工作七號"));
        QCOMPARE(d.value(QStringLiteral("sequence_id")).toLongLong(), 3);
        QCOMPARE(d.value(QStringLiteral("step_id")).toLongLong(), 2);
        QCOMPARE(d.value(QStringLiteral("fasten_torque")).toLongLong(), 10000);
        QCOMPARE(d.value(QStringLiteral("torque_unit")).toLongLong(), 2);
        QCOMPARE(d.value(QStringLiteral("fasten_angle")).toLongLong(), -5);
        QCOMPARE(d.value(QStringLiteral("total_angle")).toLongLong(), -100000);
        QCOMPARE(d.value(QStringLiteral("fasten_status")).toLongLong(), 4);
        QCOMPARE(d.value(QStringLiteral("error_message")).toLongLong(), 9);
        QCOMPARE(d.value(QStringLiteral("barcode")).toString(), QStringLiteral("BC-1"));
        // Neither value is set on FasnResult: fasn_record fills step1_torque from fasten_torque
        // and writes 5 into step5_id on its own.
        QCOMPARE(d.value(QStringLiteral("step1_torque")).toLongLong(), 10000);
        QCOMPARE(d.value(QStringLiteral("step5_id")).toLongLong(), 5);
        // An empty list from check_tool_indexes means the decoded record passes the station's own
        // index checks.
        QVERIFY(check_tool_indexes(d).isEmpty());
    }

    // Twenty points of step 2 numbered from 41, so the last serial is 41 + 19 = 60; torque rises
    // but stays below the 12000 passed last, and the final point ends at angle 180 and rpm 300.
    void curve_points()
    {
        const QByteArray b = simrec::curve_points(2, 41, 20, 12000);
        QCOMPARE(b.size(), 20 * BLK_FASN_CURVE_SIZE);
        const QList<CurvePoint> pts = parse_curve_chunk(b);
        QCOMPARE(pts.size(), 20);
        QCOMPARE(pts.first().step_id, 2);
        QCOMPARE(pts.first().curve_sn, 41);
        QCOMPARE(pts.last().curve_sn, 60);
        QCOMPARE(pts.last().angle, 180);
        QCOMPARE(pts.last().rpm, 300);
        QVERIFY(pts.last().torque > pts.first().torque);
        QVERIFY(pts.last().torque < 12000);
    }

    // max_screw_count is never set on the Onset, so the 4 read back comes from onset_record
    // itself.
    void sequence_onset()
    {
        simrec::Onset o;
        o.data_sn = 9;
        o.job_adr = 5;
        o.sequence_adr = 2;
        o.sequence_id = 3;
        o.sequence_name = QStringLiteral("S-3");
        o.job_reset = 1;
        const QByteArray b = simrec::onset_record(o);
        QCOMPARE(b.size(), BLK_SEQ_ONSET_SIZE);
        const Record d = MemData(Seq_Onset_fldd()).load_dict(b);
        QCOMPARE(d.value(QStringLiteral("data_sn")).toLongLong(), 9);
        QCOMPARE(d.value(QStringLiteral("job_adr")).toLongLong(), 5);
        QCOMPARE(d.value(QStringLiteral("sequence_adr")).toLongLong(), 2);
        QCOMPARE(d.value(QStringLiteral("sequence_id")).toLongLong(), 3);
        QCOMPARE(d.value(QStringLiteral("sequence_name")).toString(), QStringLiteral("S-3"));
        QCOMPARE(d.value(QStringLiteral("max_screw_count")).toLongLong(), 4);
        QCOMPARE(d.value(QStringLiteral("job_reset")).toLongLong(), 1);
    }

    // SimTool wraps records into whole tool messages; the station's parsers must accept them,
    // including a non-ASCII barcode carried in the sync message.
    void tool_requests_read_by_the_station()
    {
        SimTool tool;
        // One current record and two resent ones, matched by cur_count 1 and resent_count 2 below.
        const QByteArray fasn = tool.make_fasn({simrec::fasn_record({})},
                                               {simrec::fasn_record({}), simrec::fasn_record({})});
        const FasnDataOut out = parse_fasn_dataout(fasn);
        QCOMPARE(out.cur_count, 1);
        QCOMPARE(out.resent_count, 2);
        QCOMPARE(out.resent.size(), 500);
        const SynMsg s =
            parse_synmsg(tool.make_synmsg(SYNMSG_BC | SYNMSG_EOC, QStringLiteral("條碼-7")));
        QCOMPARE(s.flags, SYNMSG_BC | SYNMSG_EOC);
        QCOMPARE(*s.barcode, QStringLiteral("條碼-7"));
        QCOMPARE(parse_curve_points(tool.make_curve(1, 1, 4)).size(), 60);
        QCOMPARE(parse_seq_onset(tool.make_onset()).size(), BLK_SEQ_ONSET_SIZE);
    }
};

// Runs without a GUI application, since only byte layouts are checked.
QTEST_GUILESS_MAIN(TstToolsimRecords)
#include "tst_toolsim_records.moc"
