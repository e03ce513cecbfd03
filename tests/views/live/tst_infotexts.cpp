// Texts of the tool information page from golden records and blocks.

#include "tooldata/tool_mdata.h"
#include "views/live/infotexts.h"

#include <QtTest>

// Checks the text helpers behind the tool information page: versions, torque and speed ranges,
// grouped counts and the real-time block.
class TstInfoTexts : public QObject
{
    Q_OBJECT

private slots:
    void versions_data()
    {
        QTest::addColumn<qint64>("ver");
        QTest::addColumn<qint64>("sa");
        QTest::addColumn<QString>("text");
        // The version is in thousandths, shown with three decimals; a nonzero sa adds _SA and its
        // number, so 2005 with 3 gives 2.005_SA3 and 12 with 0 gives 0.012.
        QTest::newRow("plain") << qint64(1023) << qint64(0) << "1.023";
        QTest::newRow("standalone") << qint64(2005) << qint64(3) << "2.005_SA3";
        QTest::newRow("below one") << qint64(12) << qint64(0) << "0.012";
        QTest::newRow("below one, sa") << qint64(12) << qint64(7) << "0.012_SA7";
        QTest::newRow("leading zeros") << qint64(1005) << qint64(0) << "1.005";
        // The largest row still formats in full, with no width limit on either part.
        QTest::newRow("largest") << qint64(65535) << qint64(255) << "65.535_SA255";
        QTest::newRow("zero") << qint64(0) << qint64(0) << "0.000";
    }
    void versions()
    {
        QFETCH(qint64, ver);
        QFETCH(qint64, sa);
        QFETCH(QString, text);
        QCOMPARE(version_text(ver, sa), text);
    }

    void ranges_data()
    {
        QTest::addColumn<int>("lo");
        QTest::addColumn<int>("hi");
        QTest::addColumn<QString>("tor");
        // Torque values are hundredths; trailing zeros are cut down to one decimal, so 1200 gives
        // 12.0, 250 gives 2.5 and 0 gives 0.0, while 84 and 1 keep both digits.
        QTest::newRow("0.84 to 12") << 84 << 1200 << "0.84 ~ 12.0";
        QTest::newRow("2.5") << 250 << 250 << "2.5 ~ 2.5";
        QTest::newRow("zero") << 0 << 1 << "0.0 ~ 0.01";
        QTest::newRow("largest") << 65535 << 65535 << "655.35 ~ 655.35";
    }
    void ranges()
    {
        QFETCH(int, lo);
        QFETCH(int, hi);
        QFETCH(QString, tor);
        const Record sys{{QStringLiteral("Min_Torque"), qint64(lo)},
                         {QStringLiteral("Max_Torque"), qint64(hi)},
                         {QStringLiteral("Min_RPM"), qint64(60)},
                         {QStringLiteral("Max_RPM"), qint64(700)}};
        QCOMPARE(tool_tor_range_text(sys), tor);
        // The speed text carries its rpm unit; the torque text here does not.
        QCOMPARE(tool_rpm_range_text(sys), QStringLiteral("60 ~ 700 rpm"));
    }

    void thousands_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("1000") << qint64(1000) << "1,000";
        QTest::newRow("1234567") << qint64(1234567) << "1,234,567";
        // Grouping works past the 32-bit signed range, and a negative number keeps its sign ahead
        // of the first group.
        QTest::newRow("u32 max") << qint64(4294967295) << "4,294,967,295";
        QTest::newRow("negative") << qint64(-1234567) << "-1,234,567";
    }
    void thousands()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(group_thousands(n), text);
    }

    void rt_info_block()
    {
        // pcb -5, motor 40, battery 30, level 87 %, 24000 mV, 1500 mA,
        // cumulative 1,234,567, current 4,321.
        const QByteArray raw = QByteArray::fromHex("fb281e57c05ddc0587d61200e1100000");
        // A block must hold at least 16 bytes; fewer gives no texts at all rather than partial
        // ones.
        const std::optional<RtInfoTexts> t = rt_info_texts(raw);
        QVERIFY(t);
        QCOMPARE(t->temp, QStringLiteral("-5℃"));
        QCOMPARE(t->bat, QStringLiteral("87%"));
        QCOMPARE(t->cum_cnt, QStringLiteral("1,234,567"));
        QCOMPARE(t->cur_cnt, QStringLiteral("4,321"));
        QVERIFY(!rt_info_texts(raw.left(15)));
        QVERIFY(!rt_info_texts(QByteArray()));
        // Bytes beyond the block are not read.
        QCOMPARE(rt_info_texts(raw + QByteArray(4, '\xff'))->cur_cnt, QStringLiteral("4,321"));
    }
};

QTEST_GUILESS_MAIN(TstInfoTexts)
#include "tst_infotexts.moc"
