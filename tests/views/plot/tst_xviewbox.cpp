// The main view box: wheel zoom restricted by Ctrl and Shift, double-click
// fitting (skipping ignored names) or switching automatic ranging back on,
// automatic ranging itself, and the legend samples' clicks.

#include "plotfixture.h"

#include "views/plot/infline.h"
#include "views/plot/itemsample.h"
#include "views/plot/legend.h"
#include "views/plot/plotter.h"

#include <QTest>

namespace {

// Sends one wheel step straight to the widget, synchronously, with pos in widget coordinates and a
// vertical delta of 120 by default, one notch.
void wheel(QWidget *w, QPointF pos, Qt::KeyboardModifiers mods, int delta = 120)
{
    QWheelEvent ev(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &ev);
}

} // namespace

class TstXViewBox : public QObject, ShownPlot
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void wheel_zoom_data();
    void wheel_zoom();
    void double_click_fits_skipping_ignored_names();
    void double_click_toggles_auto_range();
    void other_buttons_do_not_fit();
    void auto_range_follows_data_until_zoomed();
    void legend_samples_data();
    void legend_samples();
};

void TstXViewBox::init()
{
    // The checks below expect both axes 100 wide after set-up, with x ending at 100.
    make(100);
}

void TstXViewBox::cleanup()
{
    drop();
}

void TstXViewBox::wheel_zoom_data()
{
    QTest::addColumn<int>("mods");
    QTest::addColumn<int>("flags"); // the mouse-enable flags before the wheel
    QTest::addColumn<bool>("x_zoomed");
    QTest::addColumn<bool>("y_zoomed");
    const int both = int(Qt::Horizontal | Qt::Vertical);
    QTest::newRow("no modifier") << int(Qt::NoModifier) << both << true << true;
    // Ctrl limits the zoom to x and Shift to y; both together, Alt or none zoom both axes, and
    // this holds even when the zoom flags are cleared.
    QTest::newRow("Ctrl: time only") << int(Qt::ControlModifier) << both << true << false;
    QTest::newRow("Shift: values only") << int(Qt::ShiftModifier) << both << false << true;
    QTest::newRow("Ctrl and Shift: both")
        << int(Qt::ControlModifier | Qt::ShiftModifier) << both << true << true;
    QTest::newRow("Alt: both") << int(Qt::AltModifier) << both << true << true;
    QTest::newRow("flags off: the wheel still zooms") << int(Qt::NoModifier) << 0 << true << true;
    QTest::newRow("flags off, Ctrl") << int(Qt::ControlModifier) << 0 << true << false;
    // A y-only flag does not stop Ctrl zooming x alone.
    QTest::newRow("y flag only, Ctrl")
        << int(Qt::ControlModifier) << int(Qt::Vertical) << true << false;
}

void TstXViewBox::wheel_zoom()
{
    QFETCH(int, mods);
    QFETCH(int, flags);
    QFETCH(bool, x_zoomed);
    QFETCH(bool, y_zoomed);
    XViewBox *vb = plot->vb();
    vb->setRangeZoom(Qt::Orientations(flags));
    wheel(plot, vb->scene_rect().center(), Qt::KeyboardModifiers(mods));
    // An axis counts as zoomed once its span of 100 changed.
    QCOMPARE(vb->x_range().size() != 100, x_zoomed);
    QCOMPARE(vb->y_range().size() != 100, y_zoomed);
    // The flags are put back.
    QCOMPARE(int(vb->rangeZoom()), flags);
}

void TstXViewBox::double_click_fits_skipping_ignored_names()
{
    XViewBox *vb = plot->vb();
    vb->set_default_padding(0);
    // Fitting takes curves and HLine items here, except items named far.
    vb->auto_range_item_types = ItemKind::Curve | ItemKind::HLine;
    vb->auto_range_ignored_names = QStringList{"far"};
    int hooked = 0;
    vb->before_auto_items_range = [&] { ++hooked; };
    pltr->add_curve("c");
    const std::vector<double> x{2, 4, 10}, y{1, 5, 3};
    pltr->update_curve("c", x, y);
    // The line at 900 would widen the fit but its name is ignored; the one at -20 is not.
    auto *far = new InfLine(plot, 900);
    far->setObjectName("far");
    pltr->add_viewitem("far", far);
    pltr->add_viewitem("low", new InfLine(plot, -20));
    plot->replot();

    // A left double-click runs before_auto_items_range once, then fits x to the curve's 2 to 10
    // and y from -20 to the curve's top 5, with no padding.
    QTest::mouseDClick(plot, Qt::LeftButton, {}, vb->scene_rect().center().toPoint());
    QCOMPARE(hooked, 1);
    QCOMPARE(vb->x_range().lower, 2.0);
    QCOMPARE(vb->x_range().upper, 10.0);
    QCOMPARE(vb->y_range().lower, -20.0);
    QCOMPARE(vb->y_range().upper, 5.0);
    // The fit leaves automatic ranging of y off.
    QVERIFY(!vb->auto_range_enabled(Qt::Vertical));

    // Curves only by default, with the default margin.
    vb->auto_range_item_types.reset();
    vb->set_default_padding(0.1);
    vb->auto_items_range();
    QCOMPARE(vb->y_range().lower, 0.6);
    // Curves alone span y 1 to 5; a padding of 0.1 times the span 4 is 0.4 each side, giving 0.6
    // to 5.4.
    QCOMPARE(vb->y_range().upper, 5.4);
}

void TstXViewBox::double_click_toggles_auto_range()
{
    XViewBox *vb = plot->vb();
    // use_auto_range_toggle makes a left double-click switch automatic ranging on for both axes,
    // as the checks after the click show.
    vb->use_auto_range_toggle = true;
    pltr->add_curve("c");
    const std::vector<double> x{0, 1000}, y{0, 50};
    pltr->update_curve("c", x, y);
    QVERIFY(!vb->auto_range_enabled(Qt::Horizontal));
    QTest::mouseDClick(plot, Qt::LeftButton, {}, vb->scene_rect().center().toPoint());
    QVERIFY(vb->auto_range_enabled(Qt::Horizontal));
    QVERIFY(vb->auto_range_enabled(Qt::Vertical));
    // replot applies the automatic range, so it now covers 1000 and 50.
    plot->replot();
    QVERIFY(vb->x_range().contains(1000));
    QVERIFY(vb->y_range().contains(50));
}

void TstXViewBox::other_buttons_do_not_fit()
{
    XViewBox *vb = plot->vb();
    int hooked = 0;
    vb->before_auto_items_range = [&] { ++hooked; };
    // A right double-click neither runs the hook nor changes the range.
    QTest::mouseDClick(plot, Qt::RightButton, {}, vb->scene_rect().center().toPoint());
    QCOMPARE(hooked, 0);
    QCOMPARE(vb->x_range().upper, 100.0);
}

void TstXViewBox::auto_range_follows_data_until_zoomed()
{
    XViewBox *vb = plot->vb();
    vb->enable_auto_range();
    pltr->add_curve("c");
    std::vector<double> x{0, 10}, y{0, 1};
    pltr->update_curve("c", x, y);
    plot->replot();
    // Automatic ranging covers the data with only a small margin beyond 10.
    QVERIFY(vb->x_range().contains(10) && vb->x_range().upper < 11);
    x.push_back(500);
    y.push_back(7);
    pltr->update_curve("c", x, y);
    plot->replot();
    QVERIFY(vb->x_range().contains(500));
    QVERIFY(vb->y_range().contains(7));

    // A zoom in time ends automatic ranging of time only.
    wheel(plot, vb->scene_rect().center(), Qt::ControlModifier);
    const QCPRange zoomed = vb->x_range();
    // The Ctrl wheel narrows x below the 500 the data spanned.
    QVERIFY(zoomed.size() < 500);
    x.push_back(900);
    y.push_back(20);
    pltr->update_curve("c", x, y);
    plot->replot();
    // The zoomed x range stays put while y keeps following, now up to 20.
    QCOMPARE(vb->x_range().lower, zoomed.lower);
    QVERIFY(vb->y_range().contains(20));
}

void TstXViewBox::legend_samples_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("hides");
    QTest::newRow("standard") << int(SampleKind::Standard) << true;
    QTest::newRow("faded when hidden") << int(SampleKind::FadedHidden) << true;
    // A NoClick sample leaves its curve shown on click.
    QTest::newRow("ignores clicks") << int(SampleKind::NoClick) << false;
}

void TstXViewBox::legend_samples()
{
    QFETCH(int, kind);
    QFETCH(bool, hides);
    PlotWidget own;
    auto *legend = new Legend(QPoint(68, 1), 1, -4, SampleKind(kind));
    // The plotter is given this legend, so its curves' entries land in it.
    Plotter p(&own, legend);
    QCPGraph *curve = p.add_curve("step", get_pen(u"#ffa500", 2), std::nullopt, {}, "step-1");
    show_laid_out(&own, &own);
    QCOMPARE(legend->itemCount(), 1);
    QCPAbstractLegendItem *item = legend->item(0);
    // The legend sits at its pixel offset from the view box's corner.
    QCOMPARE(legend->outerRect().topLeft() - own.vb()->rect().topLeft(), QPoint(68, 1));
    // Clicking the sample hides the curve unless the kind ignores clicks.
    QTest::mouseClick(&own, Qt::LeftButton, {}, item->rect().center());
    QCOMPARE(curve->visible(), !hides);
    own.replot(); // a hidden curve's sample draws too
    QTest::mouseClick(&own, Qt::LeftButton, {}, item->rect().center());
    // The second click shows it again; with NoClick it was never hidden.
    QVERIFY(curve->visible());
}

QTEST_MAIN(TstXViewBox)
#include "tst_xviewbox.moc"
