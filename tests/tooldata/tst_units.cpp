/*
 * Qt Test cases for the torque unit tables, conversions among the five torque units, the rounding
 * and formatting helpers, and the tool spec limits. Each `_data` slot adds named rows, and QtTest
 * runs the matching slot once per row, reading the columns with QFETCH. Expected conversion
 * results are written at the target unit's decimal places from TOR_UNIT_DPS, so changing a table
 * entry changes many rows.
 */
#include "core/lang.h"
#include "tooldata/specs.h"
#include "tooldata/units.h"

#include <QtTest>

class TstUnits : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tables();
    void unitTexts_data();
    void unitTexts();
    void convTor_data();
    void convTor();
    void convBadUnit();
    void torConv();
    void fround_data();
    void fround();
    void frounds_data();
    void frounds();
    void specs();
};

void TstUnits::tables()
{
    for (int u = 0; u < MAX_TOR_UNITS; ++u) {
        // Each multiplier must equal 10 to the unit's decimal places, e.g. 4 places gives 10000.
        QCOMPARE(TOR_UNIT_MULS[size_t(u)], int(std::pow(10, TOR_UNIT_DPS[size_t(u)])));
        QCOMPARE(conv_dps[size_t(u)], TOR_UNIT_DPS[size_t(u)]);
    }
    QCOMPARE(QString(TOR_UNITS[TOR_UNIT_INLBS]), QString("TOR_UNIT_INLBS"));
    // Index order is kgf.m, N.m, kgf.cm, in.lbs, cN.m, as the conversion rows below rely on.
    QCOMPARE(TOR_UNIT_DPS, (std::array<int, MAX_TOR_UNITS>{4, 3, 2, 2, 1}));
    QCOMPARE(TOR_UNIT_MULS, (std::array<int, MAX_TOR_UNITS>{10000, 1000, 100, 100, 10}));
    // The tools' own factors, digit for digit.
    QCOMPARE(to_kgfcm_factors, (std::array<double, MAX_TOR_UNITS>{100, 10.2, 1, 1.152, 0.102}));
    // These are the reverse of to_kgfcm_factors. kgf.cm has factor 1 in both, so any conversion
    // passes through kgf.cm.
    QCOMPARE(kgfcm_factors,
             (std::array<double, MAX_TOR_UNITS>{0.01, 0.0980392156, 1, 0.86805, 9.80392156}));
    QCOMPARE(TOR_UNIT_KGFM, 0);
    QCOMPARE(TOR_UNIT_CNM, 4);
    // Spec torque limits are kept in cN.m.
    QCOMPARE(TOOL_SPEC_SYS_TOR_UNIT, TOR_UNIT_CNM);
    QVERIFY(is_tor_unit(0) && is_tor_unit(4));
    // Both ends of the 0..4 range are checked.
    QVERIFY(!is_tor_unit(-1) && !is_tor_unit(5));
}

void TstUnits::unitTexts_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QStringList>("texts"); // en, zh_TW, zh_CN
    QTest::newRow("kgf.m") << TOR_UNIT_KGFM
                           << QStringList{"Kgf.m", QString::fromUtf8("公斤-公尺"),
                                          QString::fromUtf8("公斤-米")};
    QTest::newRow("N.m") << TOR_UNIT_NM
                         << QStringList{"N.m", QString::fromUtf8("牛頓-公尺"),
                                        QString::fromUtf8("牛顿-米")};
    QTest::newRow("kgf.cm") << TOR_UNIT_KGFCM
                            << QStringList{"Kgf.cm", QString::fromUtf8("公斤-公分"),
                                           QString::fromUtf8("公斤-厘米")};
    QTest::newRow("in.lbs") << TOR_UNIT_INLBS
                            << QStringList{"In.lbs", QString::fromUtf8("磅-英吋"),
                                           QString::fromUtf8("磅-英吋")};
    QTest::newRow("cN.m") << TOR_UNIT_CNM
                          << QStringList{"cN.m", QString::fromUtf8("牛頓-釐米"),
                                         QString::fromUtf8("牛顿-厘米")};
}

void TstUnits::unitTexts()
{
    QFETCH(int, unit);
    QFETCH(QStringList, texts);
    // setup(l) switches the language by index, in the same order as the texts column. fent looks
    // the text up by the unit's key string.
    Lang lang(build_glossary(), QStringLiteral("en_US"));
    for (int l = 0; l < TOTAL_LANGS; ++l) {
        lang.setup(l);
        QCOMPARE(lang.fent(QString::fromLatin1(TOR_UNITS[size_t(unit)])), texts.at(l));
    }
}

void TstUnits::convTor_data()
{
    QTest::addColumn<double>("val");
    QTest::addColumn<int>("ua");
    QTest::addColumn<int>("ub");
    QTest::addColumn<double>("out");
    QTest::newRow("same unit") << 1.0 << 1 << 1 << 1.0;
    QTest::newRow("same unit rounds") << 1.23456 << 1 << 1 << 1.235;
    // Traced: 1 N.m × 10.2 = 10.2 kgf.cm, × 0.86805 = 8.854…, rounded to in.lbs' 2 places gives
    // 8.85.
    QTest::newRow("N.m to in.lbs") << 1.0 << 1 << 3 << 8.85;
    QTest::newRow("cN.m to N.m") << 120.0 << 4 << 1 << 1.2;
    QTest::newRow("cN.m to kgf.cm") << 1200.0 << 4 << 2 << 122.4;
    QTest::newRow("cN.m min to kgf.cm") << 120.0 << 4 << 2 << 12.24;
    // The explicit kgf.cm target gives the same value as the two-argument call in convBadUnit.
    QTest::newRow("default target") << 1.0 << 1 << int(TOR_UNIT_KGFCM) << 10.2;
    // 0.5 × 100 = 50 kgf.cm, × 9.80392156 = 490.196, rounded to cN.m's 1 place gives 490.2.
    QTest::newRow("kgf.m to cN.m") << 0.5 << 0 << 4 << 490.2;
    // The sign carries through the factors and the rounding.
    QTest::newRow("negative") << -1.0 << 1 << 3 << -8.85;
    // 12 × 10.2 = 122.4 kgf.cm, × 0.01 = 1.224, which needs kgf.m's 4 places.
    QTest::newRow("N.m to kgf.m") << 12.0 << 1 << 0 << 1.224;
}

void TstUnits::convTor()
{
    QFETCH(double, val);
    QFETCH(int, ua);
    QFETCH(int, ub);
    QFETCH(double, out);
    QCOMPARE(conv_tor(val, ua, ub), out);
}

void TstUnits::convBadUnit()
{
    try {
        // A bad source unit must throw before any result is returned. The message names the unit
        // and the valid range.
        conv_tor(1, 5, 1);
        QFAIL("no error");
    } catch (const UnitError &e) {
        QCOMPARE(e.message(), QString("torque unit 5 out of range (0..4)"));
    }
    QVERIFY_THROWS_EXCEPTION(UnitError, conv_tor(1, 1, -1));
    QVERIFY_THROWS_EXCEPTION(UnitError, get_tor_conv(0, 9));
    QVERIFY_THROWS_EXCEPTION(UnitError, tor_unit_dp(255));
    // Without a target unit, the result is in kgf.cm.
    QCOMPARE(conv_tor(1, 1), 10.2);
}

void TstUnits::torConv()
{
    // Raw tool values are x10000 in their own unit.
    const auto nm_to_kgfcm = get_tor_conv(TOR_UNIT_NM, TOR_UNIT_KGFCM, 10000);
    // The third argument divides the raw value first: 10000 becomes 1.0 N.m, which becomes 10.2
    // kgf.cm. -25000 gives -25.5.
    QCOMPARE(nm_to_kgfcm(10000), 10.2);
    QCOMPARE(nm_to_kgfcm(-25000), -25.5);
    const auto same = get_tor_conv(TOR_UNIT_NM, TOR_UNIT_NM, 10000);
    QCOMPARE(same(12345), 1.235);
    // A default RoundFn skips rounding, so the result is the bare product of the two factors.
    const auto raw = get_tor_conv(TOR_UNIT_NM, TOR_UNIT_INLBS, 1, RoundFn());
    QCOMPARE(raw(1), 10.2 * 0.86805);
}

void TstUnits::fround_data()
{
    QTest::addColumn<double>("v");
    QTest::addColumn<int>("dp");
    QTest::addColumn<double>("out");
    // Halves round away from zero, not to even: 2.5 and 3.5 give 3 and 4.
    QTest::newRow("2.5") << 2.5 << 0 << 3.0;
    QTest::newRow("-2.5") << -2.5 << 0 << -3.0;
    QTest::newRow("3.5") << 3.5 << 0 << 4.0;
    QTest::newRow("2.4999") << 2.4999 << 0 << 2.0;
    QTest::newRow("0.125") << 0.125 << 2 << 0.13;
    QTest::newRow("-0.125") << -0.125 << 2 << -0.13;
    // 1.005 and 2.675 sit just below the half in binary, yet are expected to round up as written
    // in decimal.
    QTest::newRow("1.005") << 1.005 << 2 << 1.01;
    QTest::newRow("-1.005") << -1.005 << 2 << -1.01;
    QTest::newRow("2.675") << 2.675 << 2 << 2.68;
    // -0.4 must give positive zero, which is checked below with signbit.
    QTest::newRow("-0.4") << -0.4 << 0 << 0.0;
}

void TstUnits::fround()
{
    QFETCH(double, v);
    QFETCH(int, dp);
    QFETCH(double, out);
    const double r = ::fround(v, dp);
    QCOMPARE(r, out);
    QVERIFY(!std::signbit(r) || r != 0.0);
    // At 0 places the integer form must agree with the double result.
    if (dp == 0) QCOMPARE(fround_int(v), qint64(out));
}

void TstUnits::frounds_data()
{
    QTest::addColumn<double>("v");
    QTest::addColumn<int>("dp");
    QTest::addColumn<QString>("text");
    // Text always has exactly dp decimals, padded with zeros.
    QTest::newRow("3 at 2") << 3.0 << 2 << "3.00";
    QTest::newRow("0.004") << 0.004 << 2 << "0.00";
    // A negative value that rounds to zero prints without a minus sign, as does -0.0.
    QTest::newRow("-0.004") << -0.004 << 2 << "0.00";
    QTest::newRow("-0.006") << -0.006 << 2 << "-0.01";
    QTest::newRow("0.05 at 1") << 0.05 << 1 << "0.1";
    QTest::newRow("-0.0") << -0.0 << 3 << "0.000";
    QTest::newRow("-2.5 at 0") << -2.5 << 0 << "-3";
    QTest::newRow("1.005") << 1.005 << 2 << "1.01";
    QTest::newRow("12345.678") << 12345.678 << 1 << "12345.7";
    QTest::newRow("-0.04 at 1") << -0.04 << 1 << "0.0";
    QTest::newRow("0.0001 at 4") << 0.0001 << 4 << "0.0001";
}

void TstUnits::frounds()
{
    QFETCH(double, v);
    QFETCH(int, dp);
    QFETCH(QString, text);
    QCOMPARE(::frounds(v, dp), text);
}

void TstUnits::specs()
{
    // The spec range converts to 1.2–12 N.m and 12.24–122.4 kgf.cm, the same results as the 120
    // and 1200 cN.m conversion rows.
    QCOMPARE(conv_tor(TOOL_SPEC_MIN_TOR_CNM, TOOL_SPEC_SYS_TOR_UNIT, TOR_UNIT_NM), 1.2);
    QCOMPARE(conv_tor(TOOL_SPEC_MAX_TOR_CNM, TOOL_SPEC_SYS_TOR_UNIT, TOR_UNIT_NM), 12.0);
    QCOMPARE(conv_tor(TOOL_SPEC_MIN_TOR_CNM, TOOL_SPEC_SYS_TOR_UNIT, TOR_UNIT_KGFCM), 12.24);
    QCOMPARE(conv_tor(TOOL_SPEC_MAX_TOR_CNM, TOOL_SPEC_SYS_TOR_UNIT, TOR_UNIT_KGFCM), 122.4);
    // 15 is the largest valid value, equal to MAX_SA_JOB_SEQEN_VAL.
    QVERIFY(sa_job_seqen_valid(15));
    QVERIFY(!sa_job_seqen_valid(16));
    QCOMPARE(MAX_SA_JOB_SEQEN_VAL, 15);
    QCOMPARE(def_name(DEF_JOB_NAME_PATN, 1), QString("JOB-1"));
    // "JOB-100" has 7 characters and must still fit the job name length.
    QCOMPARE(def_name(DEF_JOB_NAME_PATN, 100).size(), 7);
    QVERIFY(def_name(DEF_JOB_NAME_PATN, 100).size() <= TOOL_SPEC_JOB_NAME_LEN);
    QCOMPARE(def_name(DEF_STEP_NAME_PATN, 5), QString("STEP-5"));
}

// This main creates no GUI application. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TstUnits)
#include "tst_units.moc"
