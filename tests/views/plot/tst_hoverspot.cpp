// Hover spots: the nearest point with and without an x step (halves to the
// even index), the vertical threshold, several series laid end to end, and
// where the tooltip goes.

#include "plotfixture.h"

#include "views/plot/hoverspot.h"
#include "views/plot/plotter.h"
#include "views/plot/spotitem.h"
#include "views/plot/textitem.h"

#include <QTest>

// Each test slot runs against a fresh plot from the ShownPlot fixture: init builds it and cleanup
// drops it, so no curve or axis added in one test reaches the next.
class TstHoverSpot : public QObject, ShownPlot
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nothing_without_data();
    void xstep_index_data();
    void xstep_index();
    void xstep_vertical_threshold();
    void nearest_without_xstep();
    void several_series_end_to_end();
    void tooltip_placement_data();
    void tooltip_placement();
    void tooltip_in_another_view_box();

private:
    // Scene position of a view point of the main view box.
    QPointF at(double x, double y) const { return plot->vb()->map_view_to_scene({x, y}); }
    // Builds a static spot with no curve, fed five points (0,1) (2,2) (4,3) (6,4) (8,5) directly,
    // so tests can vary only the proximity and the x step.
    std::unique_ptr<HoverSpot> static_spot(double proximity, std::optional<double> xstep);
};

void TstHoverSpot::init()
{
    make(10);
}

void TstHoverSpot::cleanup()
{
    drop();
}

std::unique_ptr<HoverSpot> TstHoverSpot::static_spot(double proximity, std::optional<double> xstep)
{
    HoverSpot::Options o;
    o.is_static = true;
    o.xstep = xstep;
    o.proximity = proximity;
    // With a null curve, the points come only from update_curve_data below.
    auto spot = std::make_unique<HoverSpot>(plot->vb(), nullptr, o);
    spot->update_curve_data(XYSeries{{0, 2, 4, 6, 8}, {1, 2, 3, 4, 5}});
    return spot;
}

void TstHoverSpot::nothing_without_data()
{
    HoverSpot::Options o;
    o.is_static = true;
    o.xstep = 1;
    HoverSpot spot(plot->vb(), nullptr, o);
    spot.on_mouse_moved(at(5, 5));
    QVERIFY(!spot.spot->has_point());
    QVERIFY(!spot.tooltip->visible());
    // An empty series must still leave nothing to show.
    spot.update_curve_data(XYSeries{});
    spot.on_mouse_moved(at(0, 0));
    QVERIFY(!spot.spot->has_point());

    // A curve without points, and no curve at all.
    QCPGraph *empty = pltr->add_curve("empty");
    HoverSpot on_curve(plot->vb(), empty);
    on_curve.on_mouse_moved(at(5, 5));
    QVERIFY(!on_curve.spot->has_point());
    HoverSpot none(plot->vb(), nullptr);
    none.on_mouse_moved(at(5, 5));
    QVERIFY(!none.tooltip->visible());
}

void TstHoverSpot::xstep_index_data()
{
    QTest::addColumn<double>("mouse_x");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    // Points (0,1) (2,2) (4,3) (6,4) (8,5), x step 2.
    QTest::newRow("exact") << 2.0 << 2.0 << 2.0;
    // 3 / 2 = 1.5 rounds half to even, giving index 2, which is the point (4,3).
    QTest::newRow("3 is 1.5 steps: to 2") << 3.0 << 4.0 << 3.0;
    // 5 / 2 = 2.5 also rounds to the even index 2, so both halves land on the same point.
    QTest::newRow("5 is 2.5 steps: to 2") << 5.0 << 4.0 << 3.0;
    QTest::newRow("1 is 0.5 steps: to 0") << 1.0 << 0.0 << 1.0;
    // The index is clamped at 0, so a mouse far to the left still picks the first point.
    QTest::newRow("left of the first") << -7.0 << 0.0 << 1.0;
    // 40 / 2 = 20 is clamped to the last index, 4.
    QTest::newRow("right of the last") << 40.0 << 8.0 << 5.0;
}

void TstHoverSpot::xstep_index()
{
    QFETCH(double, mouse_x);
    QFETCH(double, x);
    QFETCH(double, y);
    auto spot = static_spot(3, 2.0);
    // For a static spot the threshold is the proximity as given, with no scaling by the data span.
    QCOMPARE(spot->proximity_threshold, 3.0);
    // The mouse at the found point's height.
    spot->on_mouse_moved(QPointF(at(mouse_x, 0).x(), at(0, y).y()));
    QVERIFY(spot->spot->has_point());
    QCOMPARE(spot->spot->position->coords(), QPointF(x, y));
    QVERIFY(spot->tooltip->visible());
    // The default tooltip shows both coordinates with three decimals, joined by an HTML line
    // break.
    QCOMPARE(spot->tooltip->text(),
             QStringLiteral("x = %1<br>y = %2").arg(x, 0, 'f', 3).arg(y, 0, 'f', 3));
}

void TstHoverSpot::xstep_vertical_threshold()
{
    auto spot = static_spot(10, 2.0);
    const QPointF point = at(4, 3);
    // The threshold of 10 is compared with the vertical scene distance, and equality passes.
    spot->on_mouse_moved(point + QPointF(0, 10));
    QVERIFY2(spot->spot->has_point(), "a distance equal to the threshold shows the spot");
    // 10.5 scene units above exceeds the threshold, which hides both the spot and the tooltip.
    spot->on_mouse_moved(point + QPointF(0, -10.5));
    QVERIFY(!spot->spot->has_point());
    QVERIFY(!spot->tooltip->visible());
    spot->on_mouse_moved(point);
    QVERIFY(spot->spot->has_point());
    // hide() clears the spot and the tooltip without another mouse move.
    spot->hide();
    QVERIFY(!spot->spot->has_point());
    QVERIFY(!spot->tooltip->visible());
}

void TstHoverSpot::nearest_without_xstep()
{
    QCPGraph *curve = pltr->add_curve("c");
    const std::vector<double> x{0, 2, 4, 6}, y{1, 9, 1, 9};
    pltr->update_curve("c", x, y);
    HoverSpot::Options o;
    o.proximity = 0.5;
    QStringList seen;
    // Records each call to the formatter, so the test can check which curve, index and coordinates
    // reached it.
    o.tooltip_formats = [&](QCPGraph *c, int index, double px, double py) {
        seen << QStringLiteral("%1 %2 %3 %4").arg(c->objectName()).arg(index).arg(px).arg(py);
        return QStringLiteral("tip");
    };
    HoverSpot spot(plot->vb(), curve, o);
    // Threshold: the larger span (8) times the proximity, a squared distance.
    spot.update_curve_data();
    QCOMPARE(spot.proximity_threshold, 4.0);
    // (2.5,8) to (2,9) gives 0.25 + 1 = 1.25, within the threshold of 4; (4,1) gives 2.25 + 49,
    // which is far beyond it.
    spot.on_mouse_moved(at(2.5, 8));
    QCOMPARE(spot.spot->position->coords(), QPointF(2, 9));
    QCOMPARE(seen, QStringList{"c 1 2 9"});
    // (1,5) is 17 from both (0,1) and (2,9): beyond the threshold; within a
    // larger one the first of them wins.
    spot.on_mouse_moved(at(1, 5));
    QVERIFY(!spot.spot->has_point());
    spot.proximity_threshold = 20;
    spot.on_mouse_moved(at(1, 5));
    QCOMPARE(spot.spot->position->coords(), QPointF(0, 1));
    QCOMPARE(spot.tooltip->text(), QStringLiteral("tip"));

    // A tiny span still gets a threshold of 0.1.
    spot.update_curve_data(XYSeries{{1, 1.01}, {2, 2}});
    // The x span is 0.01 and the y span is 0, so 0.01 × proximity falls under the floor of 0.1.
    QCOMPARE(spot.proximity_threshold, 0.1);
}

void TstHoverSpot::several_series_end_to_end()
{
    QCPGraph *a = pltr->add_curve("a");
    QCPGraph *b = pltr->add_curve("b");
    QCPGraph *empty = pltr->add_curve("empty");
    const std::vector<double> xa{0, 2, 4}, ya{1, 1, 1}, xb{4, 6, 8}, yb{5, 6, 7};
    pltr->update_curve("a", xa, ya);
    pltr->update_curve("b", xb, yb);
    HoverSpot::Options o;
    o.xstep = 2;
    o.proximity = 1000;
    QString seen;
    o.tooltip_formats = [&](QCPGraph *c, int index, double, double) {
        seen = QStringLiteral("%1 %2").arg(c->objectName()).arg(index);
        return seen;
    };
    // The curve with no points sits between a and b and adds nothing, so the laid-out points are
    // a's three followed by b's three.
    HoverSpot spot(plot->vb(), QList<QCPGraph *>{a, empty, b}, o);
    // x 6 is index 3 of the points laid end to end: the first of b.
    spot.on_mouse_moved(at(6, 5));
    QCOMPARE(seen, QStringLiteral("b 0"));
    // The spot marks index 3, b's first point at x 4, even though the mouse was at x 6.
    QCOMPARE(spot.spot->position->coords(), QPointF(4, 5));
    // 100 / 2 = 50 is clamped to the last index, 5, which is b's third point.
    spot.on_mouse_moved(at(100, 5));
    QCOMPARE(seen, QStringLiteral("b 2"));
    // 2 / 2 = 1 falls in the first series: a's second point.
    spot.on_mouse_moved(at(2, 5));
    QCOMPARE(seen, QStringLiteral("a 1"));

    // Stored several-series data, without an x step: the nearest point.
    spot.xstep.reset();
    spot.update_curves_data();
    // Only the two curves with points give x data.
    QCOMPARE(spot.xdata.size(), 2);
    // The x span 0..8 is larger than the y span 1..7, and 8 × proximity 1000 = 8000.
    QCOMPARE(spot.proximity_threshold, 8000.0);
    // An empty list of series clears the stored data.
    spot.update_curves_data(QList<XYSeries>{});
    QVERIFY(spot.xdata.isEmpty());
}

void TstHoverSpot::tooltip_placement_data()
{
    // The anchor is the tooltip's relative corner. The offset is in scene pixels, where a positive
    // y points down the screen.
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QPointF>("anchor");
    QTest::addColumn<QPointF>("offset");
    QTest::newRow("left and top quarter: below right")
        << QPointF(1, 9) << QPointF(0, 0) << QPointF(12, 12);
    QTest::newRow("lower right: above left") << QPointF(8, 2) << QPointF(1, 1) << QPointF(-12, -12);
    QTest::newRow("left, lower: above right") << QPointF(2, 5) << QPointF(0, 1) << QPointF(12, -12);
    QTest::newRow("right, top: below left") << QPointF(6, 8) << QPointF(1, 0) << QPointF(-12, 12);
}

void TstHoverSpot::tooltip_placement()
{
    QFETCH(QPointF, point);
    QFETCH(QPointF, anchor);
    QFETCH(QPointF, offset);
    HoverSpot::Options o;
    o.is_static = true;
    o.proximity = 100;
    HoverSpot spot(plot->vb(), nullptr, o);
    spot.update_curve_data(XYSeries{{point.x()}, {point.y()}});
    // Setting the threshold directly guarantees a hit whatever threshold update_curve_data
    // derived.
    spot.proximity_threshold = 100;
    spot.on_mouse_moved(at(point.x(), point.y()));
    QCOMPARE(spot.tooltip->anchor(), anchor);
    // The tooltip's position is held in view coordinates, so it is mapped back to the scene before
    // comparing.
    const QPointF placed = plot->vb()->map_view_to_scene(spot.tooltip->position->coords());
    const QPointF want = at(point.x(), point.y()) + offset;
    QVERIFY(std::abs(placed.x() - want.x()) < 1e-6);
    QVERIFY(std::abs(placed.y() - want.y()) < 1e-6);
}

void TstHoverSpot::tooltip_in_another_view_box()
{
    // The right axis shows the left values times 100, so its view box spans 100 times the main
    // one's y range.
    AxisView *right = pltr->syncav()->add_axis("right", 0, [](double y) { return y * 100; });
    HoverSpot::Options o;
    o.is_static = true;
    o.xstep = 2;
    o.proximity = 200;
    o.tooltip_vb = plot->vb();
    o.tooltip_z = 7;
    // The spot lives in the right view box, while tooltip_vb puts the tooltip in the main one.
    HoverSpot spot(right->vb.get(), nullptr, o);
    spot.update_curve_data(XYSeries{{0, 2, 4}, {100, 500, 900}});
    spot.on_mouse_moved(right->vb->map_view_to_scene({2, 500}));
    QCOMPARE(spot.spot->position->coords(), QPointF(2, 500));
    QCOMPARE(spot.spot->positions().front()->valueAxis(), right->axis);
    QCOMPARE(spot.tooltip->positions().front()->valueAxis(), plot->vb()->y_axis());
    // 500 on the right axis stands where 5 does on the left one.
    const QPointF placed = plot->vb()->map_view_to_scene(spot.tooltip->position->coords());
    // The tooltip sits 12 scene pixels above the point, at the same height as left value 5.
    QVERIFY(std::abs(placed.y() - (at(2, 5).y() - 12)) < 1e-6);
    // The tooltip shares the spot's layer, even though the two are placed on different axes.
    QCOMPARE(spot.tooltip->layer(), spot.spot->layer());
}

QTEST_MAIN(TstHoverSpot)
#include "tst_hoverspot.moc"
