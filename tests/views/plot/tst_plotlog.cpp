// A plot in a page that gives it no area (no width or no height) keeps the
// area it had: redraws asked for meanwhile, immediate or queued, no longer
// paint on empty buffers, which put "QPainter::begin: Paint device returned
// engine == 0" in the log dozens of times in half an hour of use. Given an
// area again, it draws there as before.

#include "views/plot/plotcurve.h"
#include "views/plot/plotter.h"
#include "views/plot/plotwidget.h"

#include <QHBoxLayout>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

class TstPlotLog : public QObject
{
    Q_OBJECT

private slots:
    void no_area_nothing_drawn_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("nothing") << QSize(0, 0);
        QTest::newRow("no height") << QSize(300, 0);
        QTest::newRow("no width") << QSize(0, 200);
    }
    void no_area_nothing_drawn()
    {
        QFETCH(QSize, size);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QPainter::begin|Paint device")));
        // A part of a shown page that the page gives `size`.
        QWidget page;
        page.resize(400, 300);
        auto *part = new QWidget(&page);
        auto *lay = new QHBoxLayout(part);
        lay->setContentsMargins(0, 0, 0, 0);
        auto *plot = new PlotWidget;
        lay->addWidget(plot);
        Plotter pltr(plot);
        PlotCurve *c = pltr.add_curve(QStringLiteral("c"), QPen(Qt::blue, 2));
        c->append_point(1, 1);
        c->append_point(2, 3);
        part->resize(size);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCoreApplication::processEvents();
        QCOMPARE(plot->size(), size);
        plot->request_replot();
        plot->replot(QCustomPlot::rpQueuedReplot);
        QTest::qWait(50);
        plot->replot();
        // Given an area, it draws.
        QSignalSpy drawn(plot, &QCustomPlot::afterReplot);
        part->resize(400, 300);
        QTRY_VERIFY(drawn.count() > 0);
        QCOMPARE(plot->viewport(), plot->rect());
    }
};

QTEST_MAIN(TstPlotLog)
#include "tst_plotlog.moc"
