#pragma once
// Legend samples. The standard sample shows or hides its curve on a left
// click; FadedHiddenItemSample also draws a faded line in place of the
// curve's sample while the curve is hidden; NoClickItemSample ignores
// clicks, so its curve cannot be hidden from the legend. GUI thread.

#include <qcustomplot.h>

class ItemSample : public QCPPlottableLegendItem
{
    Q_OBJECT

public:
    ItemSample(QCPLegend *legend, QCPAbstractPlottable *plottable);

protected:
    // Shows or hides the curve.
    virtual void clicked();

    void mousePressEvent(QMouseEvent *event, const QVariant &details) override;
    void mouseReleaseEvent(QMouseEvent *event, const QPointF &startPos) override;
};

class FadedHiddenItemSample : public ItemSample
{
    Q_OBJECT

public:
    using ItemSample::ItemSample;

    // The line drawn while the curve is hidden ("#cccc", width 1).
    static QPen faded_pen;

protected:
    void draw(QCPPainter *painter) override;
};

class NoClickItemSample : public ItemSample
{
    Q_OBJECT

public:
    using ItemSample::ItemSample;

protected:
    void clicked() override {}
    void mousePressEvent(QMouseEvent *event, const QVariant &details) override;
};
