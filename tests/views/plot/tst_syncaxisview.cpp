// Secondary y axes: the right axis of the axis rect or further ones, their y
// range derived from the main one, the re-entry guard and lookups.

#include "plotfixture.h"

#include "core/debug.h"
#include "support/logrecorder.h"
#include "views/plot/ploterror.h"
#include "views/plot/syncaxisview.h"

#include <QTest>

class TstSyncAxisView : public QObject
{
    Q_OBJECT

private slots:
    void derived_range();
    void further_axes_and_removal();
    void reentry_is_skipped_and_the_flag_cleared();
};

void TstSyncAxisView::derived_range()
{
    PlotWidget plot;
    SyncAxisView sync(&plot);
    // Index 0 uses the axis rect's own right axis, makes it visible and shares the main x axis.
    AxisView *av = sync.add_axis("right", 0, [](double y) { return y * 10000; });
    QCOMPARE(av->axis, plot.vb()->axis(QCPAxis::atRight));
    QVERIFY(av->axis->visible());
    QCOMPARE(av->vb->x_axis(), plot.vb()->x_axis());

    plot.vb()->set_y_range(-2, 3);
    // The main y range -2 to 3 times 10000 gives -20000 to 30000.
    QCOMPARE(av->vb->y_range().lower, -20000.0);
    QCOMPARE(av->vb->y_range().upper, 30000.0);
    av->range_trans = [](double y) { return y + 1; };
    // A new transform has no effect until the next sync, which sync_now forces: 3 + 1 = 4.
    QCOMPARE(av->vb->y_range().upper, 30000.0);
    sync.sync_now();
    QCOMPARE(av->vb->y_range().upper, 4.0);
    QCOMPARE(sync.get_viewbox("right"), av->vb.get());
    QCOMPARE(sync.get_axis("right"), av->axis);

    // The secondary view keeps its own limits.
    ViewLimits lim;
    lim.y_min = 0;
    lim.y_max = 50;
    av->vb->set_limits(lim);
    plot.vb()->set_y_range(-10, 10);
    QCOMPARE(av->vb->y_range().lower, 0.0);
    // Main -10 to 10 through y + 1 is -9 to 11; the secondary's lower limit 0 shifts it up by 9,
    // keeping the span of 20.
    QCOMPARE(av->vb->y_range().upper, 20.0);
}

void TstSyncAxisView::further_axes_and_removal()
{
    PlotWidget plot;
    SyncAxisView sync(&plot);
    sync.add_axis("right", 0, [](double y) { return y; });
    // Index 1 adds a second right axis; -y turns the main range 1 to 2 into -2 to -1.
    AxisView *far = sync.add_axis("far", 1, [](double y) { return -y; });
    QCOMPARE(plot.vb()->axisCount(QCPAxis::atRight), 2);
    QVERIFY(far->axis != plot.vb()->axis(QCPAxis::atRight));
    plot.vb()->set_y_range(1, 2);
    QCOMPARE(far->vb->y_range().lower, -2.0);

    auto *curve = new QCPGraph(far->vb->x_axis(), far->vb->y_axis());
    QPointer<QCPGraph> watch(curve);
    sync.remove_axis("far");
    QCOMPARE(plot.vb()->axisCount(QCPAxis::atRight), 1);
    // Removing an axis deletes the curves drawn on it.
    QVERIFY(!watch);
    sync.remove_axis("right");
    // The rect's right axis itself stays, only hidden.
    QVERIFY(!plot.vb()->axis(QCPAxis::atRight)->visible());
    QVERIFY(sync.avs().empty());

    QVERIFY_THROWS_EXCEPTION(PlotLookupError, sync.remove_axis("right"));
    QVERIFY_THROWS_EXCEPTION(PlotLookupError, sync.get_axis("nope"));
    QVERIFY_THROWS_EXCEPTION(PlotLookupError, sync.get_viewbox("nope"));
}

void TstSyncAxisView::reentry_is_skipped_and_the_flag_cleared()
{
    auto lines = std::make_shared<LogRecorder>();
    auto logr = std::make_shared<Logger>("plot-test");
    logr->add_handler(lines);
    // Warnings from the passing on go to this recorder while it is set.
    PeekFrame::use_logr(logr);

    PlotWidget plot;
    SyncAxisView sync(&plot);
    AxisView *av = sync.add_axis("right", 0, {});
    // A transform that changes the main range re-enters the passing on.
    av->range_trans = [&](double y) {
        plot.vb()->set_y_range(100, 200);
        return y;
    };
    // Setting the main range runs the transform, whose own set_y_range re-enters; that inner pass
    // is skipped with a warning and the flag is down afterwards.
    plot.vb()->set_y_range(0, 1);
    QVERIFY(lines->lines().contains("warning: on_range_changed reenter"));
    QVERIFY(!sync.range_syncing);

    // A failing transform still clears the flag.
    av->range_trans = [](double) -> double { throw std::runtime_error("boom"); };
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, sync.sync_now());
    QVERIFY(!sync.range_syncing);
    av->range_trans = [](double y) { return 2 * y; };
    lines->clear();
    plot.vb()->set_y_range(0, 5);
    // Syncing works again after the failure: 5 doubled is 10, with nothing logged.
    QCOMPARE(av->vb->y_range().upper, 10.0);
    QVERIFY(lines->lines().isEmpty());
    // Detaches the recorder set at the start.
    PeekFrame::use_logr(nullptr);
}

QTEST_MAIN(TstSyncAxisView)
#include "tst_syncaxisview.moc"
