// The step ranges without widgets: the default tool limits in every torque
// unit, the derived ranges of the torque and angle fields, the ranges of a
// field whose source is invalid, and the exact high/low torque gap.

#include "core/textlit.h"
#include "store/recdefs.h"
#include "tooldata/units.h"
#include "views/frame/stepranges.h"

#include <QtTest>

namespace {

// Builds ranges for the default tool: its speed range and its N.m default torque limits, shown in
// the given unit. For example, 1.2 to 12.0 N.m appears as 120 to 1200 in cN.m.
StepRanges default_tool(int unit)
{
    StepRanges r;
    r.set_tool_nm(RNG_TOOL_RPM_DEF, RNG_TOOL_TOR_NM_DEF.start().toDouble(),
                  RNG_TOOL_TOR_NM_DEF.end().toDouble(), unit);
    return r;
}

ValueRange tor(double a, double b)
{
    // Torque ranges here are built with 3 as ValueRange's third argument. whole() builds the
    // integer ranges of speed, angle and percent fields.
    return ValueRange(a, b, 3);
}

ValueRange whole(qint64 a, qint64 b)
{
    return ValueRange(a, b);
}

} // namespace

class TstStepRanges : public QObject
{
    Q_OBJECT

private slots:
    void tool_limits_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<QString>("delta");
        QTest::addColumn<double>("ceiling");
        // Across the rows, the ceiling is 110 % of the maximum and the least delta is a hundredth
        // of it. For example, 12.0 N.m gives 13.2 and 0.12, and 106.25 In.lbs gives 116.88 and
        // 1.06.
        QTest::newRow("Kgf.m") << TOR_UNIT_KGFM << 0.1224 << 1.224 << S("0.0122") << 1.3464;
        QTest::newRow("N.m") << TOR_UNIT_NM << 1.2 << 12.0 << S("0.12") << 13.2;
        QTest::newRow("Kgf.cm") << TOR_UNIT_KGFCM << 12.24 << 122.4 << S("1.22") << 134.64;
        QTest::newRow("In.lbs") << TOR_UNIT_INLBS << 10.62 << 106.25 << S("1.06") << 116.88;
        QTest::newRow("cN.m") << TOR_UNIT_CNM << 120.0 << 1200.0 << S("12.0") << 1320.0;
    }
    void tool_limits()
    {
        QFETCH(int, unit);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(QString, delta);
        QFETCH(double, ceiling);
        const StepRanges r = default_tool(unit);
        // The speed range is 60 to 700 whatever torque unit is chosen.
        QCOMPARE(r.rng_sp(), whole(60, 700));
        QCOMPARE(r.rng_tor(), ValueRange(min, max, TOR_UNIT_DPS[std::size_t(unit)]));
        QCOMPARE(r.min_delta_tor_text(), delta);
        QCOMPARE(r.hi_tor_ceiling(), ceiling);
        // Under an angle target the high torque reaches the ceiling.
        QCOMPARE(*r.hilo_torques(false, std::nullopt).high.rng,
                 ValueRange(min, ceiling, TOR_UNIT_DPS[std::size_t(unit)]));
    }

    void torque_target()
    {
        const StepRanges r = default_tool(TOR_UNIT_NM);
        QCOMPARE(*r.joint_offset(true, false, 1.5, {}, {}, {}).rng, tor(-0.45, 0.45));
        QCOMPARE(*r.joint_offset(true, true, 12.0, {}, {}, {}).rng, tor(-3.6, 0.96));
        // High and low torques keep the least gap of 0.12 from the 1.5 target. Low tops at 1.38,
        // and high starts at 1.62 and reaches the 13.2 ceiling.
        const HiLoRanges hl = r.hilo_torques(true, 1.5);
        QCOMPARE(*hl.low.rng, tor(0.0, 1.38));
        QCOMPARE(*hl.high.rng, tor(1.62, 13.2));
        // The bounded torque stays just under the target: 1.5 - 0.001 = 1.499 at three decimals.
        QCOMPARE(*r.bounded_torque(true, false, 1.5, {}, {}, {}).rng, tor(0.0, 1.499));
    }

    void angle_target()
    {
        const StepRanges r = default_tool(TOR_UNIT_NM);
        QCOMPARE(*r.joint_offset(false, false, {}, 13.2, {}, {}).rng, tor(-3.6, 0.0));
        QCOMPARE(*r.joint_offset(false, false, {}, 1.6, {}, {}).rng, tor(-0.76, 3.6));
        // Window: the torque hangs on the window's top, 10 + 10 % = 11.
        QCOMPARE(*r.bounded_torque(false, true, {}, {}, 10.0, 10.0).rng, tor(0.0, 10.999));
        // With an angle target of 1800, the high angle runs from it up to 30600 and the low angle
        // from 0 up to it.
        const HiLoRanges ha = r.hilo_angles(false, 1800.0);
        QCOMPARE(*ha.high.rng, whole(1800, 30600));
        QCOMPARE(*ha.low.rng, whole(0, 1800));
        // With no target, the two still keep one apart: high starts at 1, and low ends at 30599.
        const HiLoRanges ht = r.hilo_angles(true, std::nullopt);
        QCOMPARE(*ht.high.rng, whole(1, 30600));
        QCOMPARE(*ht.low.rng, whole(0, 30599));
    }

    void window_percent_data()
    {
        QTest::addColumn<bool>("torque");
        QTest::addColumn<double>("target");
        QTest::addColumn<qint64>("top");
        // Each top is the headroom to the ceiling as a percent of the target, capped at 100 and
        // kept at least 1. For torque, (13.2 - 10) / 10 = 32 %. For angle, (30600 - 30000) / 30000
        // = 2 %, and a target of 30600 leaves 0, which is kept at 1.
        QTest::newRow("torque 12.0") << true << 12.0 << qint64(10);
        QTest::newRow("torque 10.0") << true << 10.0 << qint64(32);
        QTest::newRow("torque 6.6") << true << 6.6 << qint64(100);
        QTest::newRow("torque 1.2") << true << 1.2 << qint64(100);
        QTest::newRow("angle 1800") << false << 1800.0 << qint64(100);
        QTest::newRow("angle 30000") << false << 30000.0 << qint64(2);
        QTest::newRow("angle 30600") << false << 30600.0 << qint64(1);
    }
    void window_percent()
    {
        QFETCH(bool, torque);
        QFETCH(double, target);
        QFETCH(qint64, top);
        const StepRanges r = default_tool(TOR_UNIT_NM);
        const DerivedRange d = torque ? r.tor_win_pct(target) : r.ang_win_pct(target);
        QCOMPARE(*d.rng, whole(1, top));
    }

    void threshold_angle_data()
    {
        QTest::addColumn<bool>("torque");
        QTest::addColumn<bool>("window");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<qint64>("top");
        // The threshold angle tops one below the bound it must stay under. A 1800 window at 10 %
        // reaches 1980, so the top is 1979; a 2000 high angle gives 1999; an 1800 angle target
        // gives 1799. With stop off, it is the full 30600.
        QTest::newRow("torque, stop off") << true << true << false << qint64(30600);
        QTest::newRow("torque, window 1800 +/-10") << true << true << true << qint64(1979);
        QTest::newRow("torque, high angle 2000") << true << false << true << qint64(1999);
        QTest::newRow("angle 1800") << false << false << false << qint64(1799);
    }
    void threshold_angle()
    {
        QFETCH(bool, torque);
        QFETCH(bool, window);
        QFETCH(bool, stop);
        QFETCH(qint64, top);
        const StepRanges r = default_tool(TOR_UNIT_NM);
        // As the invalid cases show, the fourth argument is the target angle, the fifth the high
        // angle and the seventh the window percent.
        const DerivedRange d = r.thres_angle(torque, window, stop, 1800.0, 2000.0, 1800.0, 10.0);
        QCOMPARE(*d.rng, whole(0, top));
    }

    void invalid_sources_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("err");
        QTest::addColumn<ValueRange>("filter");
        // Torque target without a valid target: the target is taken as the
        // top torque for the offset, as the lowest for the limits.
        QTest::newRow("offset, torque") << 0 << S("FIELD_OK_TAR_TOR_REQ") << tor(-3.6, 0.96);
        // Threshold torque stays just under the 12.0 top. The high torque starts at the 1.2 lowest
        // plus the 0.12 gap, and the low one ends at 1.2 - 0.12 = 1.08.
        QTest::newRow("threshold, torque") << 1 << S("FIELD_OK_TAR_TOR_REQ") << tor(0.0, 11.999);
        QTest::newRow("high torque") << 2 << S("FIELD_OK_TAR_TOR_REQ") << tor(1.32, 13.2);
        QTest::newRow("low torque") << 3 << S("FIELD_OK_TAR_TOR_REQ") << tor(0.0, 1.08);
        // Angle target, window: the window target is named before its percent.
        QTest::newRow("offset, window") << 4 << S("FIELD_OK_WIN_TOR_REQ") << tor(-3.6, 0.0);
        QTest::newRow("offset, percent") << 5 << S("FIELD_OK_WIN_TOR_PCT_REQ") << tor(-3.6, 2.2);
        QTest::newRow("offset, high torque") << 6 << S("FIELD_OK_HI_TOR_REQ") << tor(-3.6, 1.2);
        // With no valid window source, both percent fields fall back to their full 1 to 100.
        QTest::newRow("torque percent") << 7 << S("FIELD_OK_WIN_TOR_REQ") << whole(1, 100);
        QTest::newRow("angle percent") << 8 << S("FIELD_OK_WIN_ANG_REQ") << whole(1, 100);
        QTest::newRow("high angle") << 9 << S("FIELD_OK_TAR_ANG_REQ") << whole(1800, 30600);
        QTest::newRow("threshold angle, high") << 10 << S("FIELD_OK_HI_ANG_REQ") << whole(0, 30600);
        // The unknown percent is taken at 100, so the 1800 window reaches 3600 and the threshold
        // stays one below it.
        QTest::newRow("threshold angle, percent")
            << 11 << S("FIELD_OK_WIN_ANG_PCT_REQ") << whole(0, 3599);
        QTest::newRow("threshold angle, target")
            << 12 << S("FIELD_OK_TAR_ANG_REQ") << whole(0, 30600);
    }
    void invalid_sources()
    {
        QFETCH(int, which);
        QFETCH(QString, err);
        QFETCH(ValueRange, filter);
        const StepRanges r = default_tool(TOR_UNIT_NM);
        // A default StepSrc stands for a source that holds no valid value. Each case passes it in
        // the one place its row names.
        const StepSrc none;
        DerivedRange d;
        switch (which) {
        case 0:
            d = r.joint_offset(true, false, none, 1.6, 1.5, 10.0);
            break;
        case 1:
            d = r.bounded_torque(true, true, none, 1.6, 1.5, 10.0);
            break;
        case 2:
            d = r.hilo_torques(true, none).high;
            break;
        case 3:
            d = r.hilo_torques(true, none).low;
            break;
        case 4:
            d = r.joint_offset(false, true, 1.5, 1.6, none, none);
            break;
        case 5:
            d = r.joint_offset(false, true, 1.5, 1.6, 10.0, none);
            break;
        case 6:
            d = r.joint_offset(false, false, 1.5, none, 10.0, 10.0);
            break;
        case 7:
            d = r.tor_win_pct(none);
            break;
        case 8:
            d = r.ang_win_pct(none);
            break;
        case 9:
            d = r.hilo_angles(false, none).high;
            break;
        case 10:
            d = r.thres_angle(true, false, true, 1800.0, none, 1800.0, 10.0);
            break;
        case 11:
            d = r.thres_angle(true, true, true, 1800.0, 2000.0, 1800.0, none);
            break;
        case 12:
            d = r.thres_angle(false, false, false, none, 2000.0, 1800.0, 10.0);
            break;
        }
        // Without a valid source, no range is given. The error names the field to fix first, and
        // filter holds the fallback range.
        QVERIFY(!d.rng);
        QCOMPARE(d.src_err, err);
        QCOMPARE(d.filter, filter);
    }

    void torque_gap_data()
    {
        QTest::addColumn<QString>("high");
        QTest::addColumn<QString>("low");
        QTest::addColumn<int>("gap");
        const int ok = int(StepRanges::Gap::Ok);
        const int close = int(StepRanges::Gap::TooClose);
        const int below = int(StepRanges::Gap::HighBelowLow);
        QTest::newRow("1.62 over 1.5") << S("1.62") << S("1.5") << ok;
        // The least gap in N.m is 0.12, so 1.61 - 1.5 = 0.11 is too close. An equal pair also
        // counts as too close, not as below.
        QTest::newRow("1.61 over 1.5") << S("1.61") << S("1.5") << close;
        QTest::newRow("1.4 under 1.5") << S("1.4") << S("1.5") << below;
        QTest::newRow("equal") << S("1.5") << S("1.5") << close;
        // 13.2 - 13.08 in binary is 0.11999...: the gap is exactly the least one.
        QTest::newRow("13.2 over 13.08") << S("13.2") << S("13.08") << ok;
        QTest::newRow("13.2 over 13.081") << S("13.2") << S("13.081") << close;
        // When a side does not parse as a number, no gap problem is reported.
        QTest::newRow("no number") << S("1.") << S("abc") << ok;
    }
    void torque_gap()
    {
        QFETCH(QString, high);
        QFETCH(QString, low);
        QFETCH(int, gap);
        QCOMPARE(int(default_tool(TOR_UNIT_NM).torque_gap(high, low)), gap);
    }
};

QTEST_GUILESS_MAIN(TstStepRanges)
#include "tst_stepranges.moc"
