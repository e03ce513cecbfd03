// Colour codes, symbols and the range clamp that keeps view limits.

#include "views/plot/ploterror.h"
#include "views/plot/plotstyle.h"
#include "views/plot/viewbox.h"

#include <QTest>

Q_DECLARE_METATYPE(QCPRange)

class TstPlotStyle : public QObject
{
    Q_OBJECT

private slots:
    void colors_data();
    void colors();
    void bad_colors_data();
    void bad_colors();
    void symbols();
    void clamp_data();
    void clamp();
    void default_colors();
};

void TstPlotStyle::colors_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QColor>("color");
    QTest::newRow("letter w") << "w" << QColor(255, 255, 255);
    QTest::newRow("letter y") << "y" << QColor(255, 255, 0);
    QTest::newRow("letter b") << "b" << QColor(0, 0, 255);
    // In the short forms each hex digit is doubled, so #f80 reads as ff, 88 and 00.
    QTest::newRow("#rgb") << "#f80" << QColor(0xff, 0x88, 0x00);
    // With four digits the fourth is alpha: #83ad gives 88, 33 and aa with alpha dd.
    QTest::newRow("#rgba, alpha last") << "#83ad" << QColor(0x88, 0x33, 0xaa, 0xdd);
    QTest::newRow("#rgba faded") << "#cccc" << QColor(0xcc, 0xcc, 0xcc, 0xcc);
    QTest::newRow("#rrggbb mixed case") << "#8DB2f5" << QColor(0x8d, 0xb2, 0xf5);
    QTest::newRow("#rrggbbaa") << "#10203040" << QColor(0x10, 0x20, 0x30, 0x40);
}

void TstPlotStyle::colors()
{
    QFETCH(QString, code);
    QFETCH(QColor, color);
    QCOMPARE(mk_color(code), color);
    // QColor(r, g, b) is opaque, so rows without alpha digits also require alpha 255 here.
    QCOMPARE(mk_color(code).alpha(), color.alpha());
}

void TstPlotStyle::bad_colors_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("empty") << "";
    QTest::newRow("unknown letter") << "q";
    QTest::newRow("no hash") << "ff0000";
    QTest::newRow("five digits") << "#12345";
    QTest::newRow("not hex") << "#12g";
    QTest::newRow("name") << "red";
}

void TstPlotStyle::bad_colors()
{
    QFETCH(QString, code);
    try {
        mk_color(code);
        // Reached only when mk_color returns; an exception of another type than PlotError is not
        // caught here.
        QFAIL("no error");
    } catch (const PlotError &e) {
        QCOMPARE(e.message(), QStringLiteral("invalid colour code '%1'").arg(code));
    }
}

void TstPlotStyle::symbols()
{
    QCOMPARE(symbol_shape(u"o"), QCPScatterStyle::ssCircle);
    // A bare t is the inverted triangle and t1 picks the upright one; an unknown code throws
    // PlotError.
    QCOMPARE(symbol_shape(u"t"), QCPScatterStyle::ssTriangleInverted);
    QCOMPARE(symbol_shape(u"t1"), QCPScatterStyle::ssTriangle);
    QVERIFY_THROWS_EXCEPTION(PlotError, symbol_shape(u"?"));
    const QPen pen = get_pen(u"#00f", 2);
    QCOMPARE(pen.color(), QColor(0, 0, 255));
    QCOMPARE(pen.widthF(), 2.0);
    // A cosmetic pen keeps its width in device pixels however the plot is scaled.
    QVERIFY(pen.isCosmetic());
}

void TstPlotStyle::clamp_data()
{
    QTest::addColumn<QCPRange>("range");
    QTest::addColumn<QCPRange>("expected");
    // Limits: -100 to 100, spans 1 to 50.
    QTest::newRow("inside") << QCPRange(-10, 10) << QCPRange(-10, 10);
    // Span 0.2 is under the minimum 1, so it widens to 1 around the centre 5, giving 4.5 to 5.5.
    QTest::newRow("span too small, around the centre") << QCPRange(4.9, 5.1) << QCPRange(4.5, 5.5);
    // Span 100 exceeds the maximum 50, so it shrinks around the centre -30 to -55 to -5.
    QTest::newRow("span too large, around the centre") << QCPRange(-80, 20) << QCPRange(-55, -5);
    // Span 20 is allowed, so it is kept and the range moves up by 10 to start at the lower limit.
    QTest::newRow("shifted in from below") << QCPRange(-110, -90) << QCPRange(-100, -80);
    QTest::newRow("shifted in from above") << QCPRange(95, 105) << QCPRange(90, 100);
    // The span 0.4 first widens to 1 around the centre 100.1, giving 99.6 to 100.6, then shifts
    // down by 0.6 to end at the upper limit.
    QTest::newRow("small span at a bound") << QCPRange(99.9, 100.3) << QCPRange(99, 100);
}

void TstPlotStyle::clamp()
{
    QFETCH(QCPRange, range);
    QFETCH(QCPRange, expected);
    const AxisLimits lim{-100, 100, 1, 50};
    const QCPRange got = clamp_range(range, lim);
    QCOMPARE(got.lower, expected.lower);
    QCOMPARE(got.upper, expected.upper);

    // Bounds narrower than the span allowed: the bounds themselves.
    const QCPRange narrow = clamp_range(QCPRange(-10, 10), AxisLimits{-3, 3, {}, {}});
    QCOMPARE(narrow.lower, -3.0);
    QCOMPARE(narrow.upper, 3.0);
    // No limits: unchanged.
    const QCPRange free = clamp_range(QCPRange(-1e12, 5), AxisLimits{});
    // With every limit left empty even a lower end of -1e12 passes through.
    QCOMPARE(free.lower, -1e12);
}

void TstPlotStyle::default_colors()
{
    QCOMPARE(default_foreground(), QColor(0x66, 0x66, 0x66));
    QCOMPARE(default_background(), QColor(0xff, 0xff, 0xff));
    set_default_foreground(mk_color(u"k"));
    QCOMPARE(default_foreground(), QColor(0, 0, 0));
    // Restores the shared default foreground; #666 expands to the 0x66 grey checked at the start.
    set_default_foreground(mk_color(u"#666"));
}

QTEST_GUILESS_MAIN(TstPlotStyle)
#include "tst_plotstyle.moc"
