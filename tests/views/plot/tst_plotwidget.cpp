// The plot widget's drawing of appended points onto what is shown: taken
// while the view is as last drawn (also right after an immediate redraw that
// answered a waiting request), refused once any axis changed or a point
// falls outside the view.

#include "plotfixture.h"

#include "views/plot/plotcurve.h"

#include <QTest>

class TstPlotWidget : public QObject, ShownPlot
{
    Q_OBJECT

private slots:
    void init() { make(1000, {600, 400}); }
    void cleanup() { drop(); }

    void appending_refused_once_the_view_changed();
};

void TstPlotWidget::appending_refused_once_the_view_changed()
{
    // Adding the curve asks for a redraw; the immediate one answers it.
    PlotCurve *c = pltr->add_curve(QStringLiteral("live"), QPen(Qt::magenta, 2));
    c->append_point(100, 100);
    plot->replot(QCustomPlot::rpImmediateRefresh);
    double key = 100;
    const auto append = [&] {
        key += 1;
        c->append_point(key, 300);
        return plot->draw_appended(c, c->point_count() - 1);
    };
    QVERIFY(append());
    // Any axis whose range changed since the last redraw needs a whole
    // redraw, the hidden ones too; back at the drawn range it does not.
    for (QCPAxis *axis : plot->vb()->axes()) {
        const QCPRange was = axis->range();
        axis->setRange(was.lower, was.upper + 1);
        QVERIFY2(!append(), qPrintable(QString::number(int(axis->axisType()))));
        axis->setRange(was);
        QVERIFY(append());
    }
    // So does a point outside the view.
    c->append_point(1200, 300);
    QVERIFY(!plot->draw_appended(c, c->point_count() - 1));
}

QTEST_MAIN(TstPlotWidget)
#include "tst_plotwidget.moc"
