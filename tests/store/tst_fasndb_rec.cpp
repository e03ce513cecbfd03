/*
 * Unit tests for the fastening-record functions declared in the included header. fasn_row_cols
 * names the stored-row columns. deco_fasn_data completes a decoded result with tool, device and
 * timestamp fields, or rejects it when the date is out of range. make_fasn_rec_vals turns a
 * completed record into row values in display units, and make_db_fasndata reads such a row back,
 * falling back to the empty_mbus_fasndata placeholder. The helpers auth_rec and result build
 * inputs, and the tests chain these calls from decode through storage and back, checking values
 * and key order at each step.
 */
#include "store/fasnrec.h"

#include <QTest>

namespace {

// Tool identity record that completion copies from: "sn" becomes tool_sn, "model" becomes
// tool_type and "repr_name" becomes tool_name, as the completion test checks.
Record auth_rec()
{
    return Record{{QStringLiteral("sn"), QStringLiteral("SN9")},
                  {QStringLiteral("model"), QStringLiteral("M-20")},
                  {QStringLiteral("repr_name"), QStringLiteral("Left tool")}};
}

// A decoded result as the codec gives it (torques x 10000, times x 100).
Record result(qint64 y, qint64 mo, qint64 d, qint64 h, qint64 mi, qint64 s, qint64 status = 104)
{
    // The fixed values are picked so that scaling is easy to trace. For example, fasten_torque
    // 12345 reads back as 1.2345 and fasten_time 150 as 1.5. The default status 104 is the one the
    // row tests use; the completion tests pass 132 and 133 to see the status split.
    Record r{{QStringLiteral("miss"), qint64(0)},
             {QStringLiteral("data_sn"), qint64(31)},
             {QStringLiteral("total_count"), qint64(500)},
             {QStringLiteral("year"), y},
             {QStringLiteral("month"), mo},
             {QStringLiteral("day"), d},
             {QStringLiteral("hour"), h},
             {QStringLiteral("minute"), mi},
             {QStringLiteral("second"), s},
             {QStringLiteral("device_type"), qint64(10)},
             {QStringLiteral("job_id"), qint64(2)},
             {QStringLiteral("job_name"), QStringLiteral("JOB-2")},
             {QStringLiteral("sequence_id"), qint64(3)},
             {QStringLiteral("sequence_name"), QStringLiteral("SEQ-3")},
             {QStringLiteral("step_id"), qint64(1)},
             {QStringLiteral("fasten_torque"), qint64(12345)},
             {QStringLiteral("torque_unit"), qint64(1)},
             {QStringLiteral("fasten_time"), qint64(150)},
             {QStringLiteral("fasten_angle"), qint64(-5)},
             {QStringLiteral("total_angle"), qint64(720)},
             {QStringLiteral("batch_mode"), qint64(0)},
             {QStringLiteral("disp_screw_count"), qint64(1)},
             {QStringLiteral("last_screw_count"), qint64(4)},
             {QStringLiteral("max_screw_count"), qint64(6)},
             {QStringLiteral("fasten_status"), status},
             {QStringLiteral("error_message"), qint64(0)},
             {QStringLiteral("barcode"), QStringLiteral("A,\"B\"")},
             {QStringLiteral("target_type"), qint64(2)},
             {QStringLiteral("tool_direction"), qint64(1)},
             {QStringLiteral("rpm"), qint64(300)},
             {QStringLiteral("target_torque"), qint64(20000)},
             {QStringLiteral("high_torque"), qint64(25000)},
             {QStringLiteral("low_torque"), qint64(15000)},
             {QStringLiteral("target_angle"), qint64(90)},
             {QStringLiteral("high_angle"), qint64(100)},
             {QStringLiteral("low_angle"), qint64(80)},
             {QStringLiteral("delay_time"), qint64(5)},
             {QStringLiteral("threshold_torque"), qint64(1000)},
             {QStringLiteral("threshold_angle"), qint64(10)},
             {QStringLiteral("downshift_torque"), qint64(500)},
             {QStringLiteral("downshift_angle"), qint64(20)},
             {QStringLiteral("downshift_speed"), qint64(50)},
             {QStringLiteral("seq_high_angle"), qint64(30600)},
             {QStringLiteral("seq_low_angle"), qint64(0)}};
    // Adds five step groups in which step k has torque k*10000, i.e. k in display units. So
    // step3_torque is stored as 3.0.
    for (int k = 1; k <= 5; ++k) {
        r.insert(QStringLiteral("step%1_id").arg(k), qint64(k));
        r.insert(QStringLiteral("step%1_torque").arg(k), qint64(k * 10000));
        r.insert(QStringLiteral("step%1_angle").arg(k), qint64(k));
    }
    return r;
}

} // namespace

// Qt Test slots, each run as its own test case. The _data slot feeds rows to the slot of the same
// name without the suffix.
class TstFasnDbRec : public QObject
{
    Q_OBJECT

private slots:
    // Pins the column layout that the row index arithmetic below relies on: 60 names, with
    // system_sn at index 0 and datalog_frequency last.
    void columns()
    {
        const QStringList &c = fasn_row_cols();
        QCOMPARE(c.size(), 60);
        QCOMPARE(c.first(), QStringLiteral("system_sn"));
        QCOMPARE(c.at(43), QStringLiteral("total_count"));
        QCOMPARE(c.at(58), QStringLiteral("step5_angle"));
        QCOMPARE(c.last(), QStringLiteral("datalog_frequency"));
    }

    // Date bounds that completion enforces. Years 2001 to 2098 pass and 2000 and 2099 fail. Month,
    // day, hour and second are range-checked individually, so 31 February passes while hour 24 and
    // second 60 fail.
    void dateCheck_data()
    {
        QTest::addColumn<Record>("d");
        QTest::addColumn<bool>("ok");
        QTest::newRow("2000") << result(2000, 6, 1, 0, 0, 0) << false;
        QTest::newRow("2099") << result(2099, 6, 1, 0, 0, 0) << false;
        QTest::newRow("first 2001") << result(2001, 1, 1, 0, 0, 0) << true;
        QTest::newRow("2098 end") << result(2098, 12, 31, 23, 59, 59) << true;
        QTest::newRow("month 13") << result(2026, 13, 1, 0, 0, 0) << false;
        QTest::newRow("day 0") << result(2026, 1, 0, 0, 0, 0) << false;
        QTest::newRow("31 Feb passes") << result(2026, 2, 31, 0, 0, 0) << true;
        QTest::newRow("hour 24") << result(2026, 1, 1, 24, 0, 0) << false;
        QTest::newRow("second 60") << result(2026, 1, 1, 0, 0, 60) << false;
    }

    void dateCheck()
    {
        QFETCH(Record, d);
        QFETCH(bool, ok);
        // Only the presence of a result is compared; a rejected date yields an empty optional-like
        // value rather than a partial record.
        QCOMPARE(deco_fasn_data(d, auth_rec(), 3).has_value(), ok);
    }

    void completion()
    {
        // Status 133 is split into fasten_status 106 and error_message 33, and status 132 (the
        // second call) into 105 and 32. system_sn starts at 0 and device_id comes from the third
        // argument.
        const auto d = deco_fasn_data(result(2001, 1, 1, 0, 0, 0, 133), auth_rec(), 3);
        QVERIFY(d);
        // db_ttag uses the "yyyyMMdd hh:mm:ss" form and file_ttag the same fields with no
        // separators.
        QCOMPARE(d->value(QStringLiteral("db_ttag")).toString(),
                 QStringLiteral("20010101 00:00:00"));
        QCOMPARE(d->value(QStringLiteral("file_ttag")).toString(),
                 QStringLiteral("20010101000000"));
        QCOMPARE(d->value(QStringLiteral("fasten_status")).toLongLong(), 106);
        QCOMPARE(d->value(QStringLiteral("error_message")).toLongLong(), 33);
        QCOMPARE(d->value(QStringLiteral("system_sn")).toLongLong(), 0);
        QCOMPARE(d->value(QStringLiteral("device_id")).toLongLong(), 3);
        QCOMPARE(d->value(QStringLiteral("tool_type")).toString(), QStringLiteral("M-20"));
        QCOMPARE(d->value(QStringLiteral("tool_sn")).toString(), QStringLiteral("SN9"));
        QCOMPARE(d->value(QStringLiteral("tool_name")).toString(), QStringLiteral("Left tool"));
        const auto seq = deco_fasn_data(result(2026, 5, 6, 7, 8, 9, 132), auth_rec(), 3);
        QCOMPARE(seq->value(QStringLiteral("fasten_status")).toLongLong(), 105);
        QCOMPARE(seq->value(QStringLiteral("error_message")).toLongLong(), 32);
        QCOMPARE(seq->value(QStringLiteral("db_ttag")).toString(),
                 QStringLiteral("20260506 07:08:09"));
    }

    // Completed results keep their own keys, then the added ones in the
    // order they are added and the caller's stamp key last, whatever layout
    // the thread completed before; the values are as the completion sets them.
    void completionKeyOrder()
    {
        const Record d = result(2026, 5, 6, 7, 8, 9, 132);
        const QStringList added{QStringLiteral("system_sn"), QStringLiteral("tool_type"),
                                QStringLiteral("tool_sn"),   QStringLiteral("tool_name"),
                                QStringLiteral("db_ttag"),   QStringLiteral("file_ttag")};
        // "device_id" is among the keys of `result` only in the second layout.
        Record other = d;
        other.insert(QStringLiteral("device_id"), qint64(9));
        const Record lacking{{QStringLiteral("year"), qint64(2026)},
                             {QStringLiteral("month"), qint64(5)},
                             {QStringLiteral("day"), qint64(6)},
                             {QStringLiteral("hour"), qint64(7)},
                             {QStringLiteral("minute"), qint64(8)},
                             {QStringLiteral("second"), qint64(9)},
                             {QStringLiteral("fasten_status"), qint64(132)}};
        // Every layout is run twice, so each one follows a call with a different layout. Any key
        // order carried over between calls would show up as a mismatch.
        for (int round = 0; round < 2; ++round) {
            for (const QString &stamp : {QString(), QStringLiteral("#")}) {
                const auto a = deco_fasn_data(d, auth_rec(), 3, stamp);
                QVERIFY(a);
                QStringList want = d.keys();
                // For a record without device_id, the appended order is system_sn, device_id, then
                // the rest of "added" after system_sn.
                want << QStringLiteral("system_sn") << QStringLiteral("device_id") << added.mid(1);
                if (!stamp.isEmpty()) want << stamp;
                QCOMPARE(a->keys(), want);
                QCOMPARE(a->value(QStringLiteral("fasten_status")).toLongLong(), 105);
                QCOMPARE(a->value(QStringLiteral("error_message")).toLongLong(), 32);
                QCOMPARE(a->value(QStringLiteral("device_id")).toLongLong(), 3);
                QCOMPARE(a->value(QStringLiteral("tool_name")).toString(),
                         QStringLiteral("Left tool"));
                // A non-empty stamp key is appended last with a null value; an empty stamp adds no
                // key.
                if (!stamp.isEmpty()) QVERIFY(a->isNull(stamp));
                // Checks that each key's looked-up index equals its position, so lookups stay
                // consistent with the appended order.
                for (qsizetype i = 0; i < a->size(); ++i)
                    QCOMPARE(a->indexOf(a->at(i).first), i);

                const auto b = deco_fasn_data(other, auth_rec(), 3, stamp);
                QStringList want_b = other.keys();
                want_b << added;
                if (!stamp.isEmpty()) want_b << stamp;
                QCOMPARE(b->keys(), want_b);
                QCOMPARE(b->value(QStringLiteral("device_id")).toLongLong(), 3);

                // Without an error-message key, the key comes where it is added.
                const auto c = deco_fasn_data(lacking, auth_rec(), 3, stamp);
                QStringList want_c = lacking.keys();
                want_c << QStringLiteral("system_sn") << QStringLiteral("device_id")
                       << QStringLiteral("tool_type") << QStringLiteral("tool_sn")
                       << QStringLiteral("tool_name") << QStringLiteral("error_message")
                       << QStringLiteral("db_ttag") << QStringLiteral("file_ttag");
                if (!stamp.isEmpty()) want_c << stamp;
                QCOMPARE(c->keys(), want_c);
                QCOMPARE(c->value(QStringLiteral("error_message")).toLongLong(), 32);
            }
        }
    }

    void rowValuesAndBack()
    {
        const Record d = *deco_fasn_data(result(2026, 5, 6, 7, 8, 9), auth_rec(), 3);
        // Yields 59 values, one fewer than the columns, because system_sn (column 0) is left to
        // the caller. That is why the lambda subtracts 1 from the column index.
        const QVariantList vals = make_fasn_rec_vals(d, qint64(2));
        QCOMPARE(vals.size(), 59);
        const QStringList &cols = fasn_row_cols();
        auto at = [&](const char *col) { return vals.at(cols.indexOf(QLatin1String(col)) - 1); };
        QCOMPARE(at("data_time").toString(), QStringLiteral("20260506 07:08:09"));
        QCOMPARE(at("device_type").toLongLong(), 10);
        // device_sn is stored as an empty but non-null string, distinct from a missing value.
        QCOMPARE(at("device_sn").toString(), QString());
        QVERIFY(!at("device_sn").isNull());
        QCOMPARE(at("tool_status").toLongLong(), 1);
        // Scaled columns become doubles: torques divided by 10000 (12345 to 1.2345), times by 100
        // (150 to 1.5, 5 to 0.05).
        QCOMPARE(at("fasten_torque").typeId(), QMetaType::Double);
        QCOMPARE(at("fasten_torque").toDouble(), 1.2345);
        QCOMPARE(at("fasten_time").toDouble(), 1.5);
        QCOMPARE(at("delay_time").toDouble(), 0.05);
        QCOMPARE(at("count_direction").toLongLong(), 0);
        QCOMPARE(at("step3_torque").toDouble(), 3.0);
        // datalog_frequency takes the second argument. When that argument is omitted, the last
        // value is null, as the next line checks.
        QCOMPARE(at("datalog_frequency").toLongLong(), 2);
        QVERIFY(make_fasn_rec_vals(d).last().isNull());

        // Prepending system_sn 17 makes each row index equal its column index in fasn_row_cols.
        QVariantList row{qint64(17)};
        row += vals;
        // Reading back reverses the scaling to integers (1.2345 to 12345) and recovers year and
        // second from the stored time. The step columns do not come back as keys.
        const Record back = make_db_fasndata(row, 3);
        QCOMPARE(back.value(QStringLiteral("system_sn")).toLongLong(), 17);
        QCOMPARE(back.value(QStringLiteral("year")).toLongLong(), 2026);
        QCOMPARE(back.value(QStringLiteral("second")).toLongLong(), 9);
        QCOMPARE(back.value(QStringLiteral("fasten_torque")).toLongLong(), 12345);
        QCOMPARE(back.value(QStringLiteral("delay_time")).toLongLong(), 5);
        QCOMPARE(back.value(QStringLiteral("batch_mode")).toLongLong(), 0);
        QCOMPARE(back.value(QStringLiteral("db_ttag")).toString(),
                 QStringLiteral("20260506 07:08:09"));
        QVERIFY(!back.contains(QStringLiteral("step1_id")));
    }

    void rowKeysInResultOrder()
    {
        // A stored row gives back the placeholder's keys in its order, but the
        // step columns.
        QVariantList row{qint64(17)};
        row += make_fasn_rec_vals(*deco_fasn_data(result(2026, 5, 6, 7, 8, 9), auth_rec(), 3));
        // The expected keys are the placeholder's, in its order, minus stepN_ keys. The digit test
        // at index 4 keeps "step_id", whose fifth character is an underscore.
        QStringList keys = empty_mbus_fasndata(3).keys();
        keys.removeIf([](const QString &k) {
            return k.startsWith(QLatin1String("step")) && k.at(4).isDigit();
        });
        QCOMPARE(make_db_fasndata(row, 3).keys(), keys);
    }

    void placeholder()
    {
        // The placeholder fills fixed defaults: fasten_status 100, job JOB-1, step k id k, db_ttag
        // at the start of 2026, and device_id from the argument.
        const Record p = empty_mbus_fasndata(4);
        QCOMPARE(p.value(QStringLiteral("device_id")).toLongLong(), 4);
        QCOMPARE(p.value(QStringLiteral("fasten_status")).toLongLong(), 100);
        QCOMPARE(p.value(QStringLiteral("job_name")).toString(), QStringLiteral("JOB-1"));
        QCOMPARE(p.value(QStringLiteral("step5_id")).toLongLong(), 5);
        QCOMPARE(p.value(QStringLiteral("db_ttag")).toString(),
                 QStringLiteral("20260101 00:00:00"));
        // An empty row gives back exactly the placeholder.
        QCOMPARE(make_db_fasndata({}, 4), p);

        QVariantList bad{qint64(1)};
        bad += make_fasn_rec_vals(*deco_fasn_data(result(2026, 5, 6, 7, 8, 9), auth_rec(), 4));
        // With system_sn in front, row index 2 is column 2. Writing a malformed date-time string
        // there makes the whole read fall back to the placeholder rather than returning a partial
        // record.
        bad[2] = QStringLiteral("2026x506 07:08:09");
        QCOMPARE(make_db_fasndata(bad, 4), p);
    }
};

// Generates main() for the test class without creating a GUI application, so the tests run
// headless.
QTEST_GUILESS_MAIN(TstFasnDbRec)
#include "tst_fasndb_rec.moc"
