/*
 * Legend entries for curves: ItemSample toggles its curve's visibility on a left click released
 * inside the entry, FadedHiddenItemSample draws the entry of a hidden curve with a grey line, and
 * NoClickItemSample ignores presses.
 */
#include "views/plot/itemsample.h"

#include "views/plot/plotstyle.h"

QPen FadedHiddenItemSample::faded_pen = get_pen(QColor(0xcc, 0xcc, 0xcc, 0xcc), 1);

ItemSample::ItemSample(QCPLegend *legend, QCPAbstractPlottable *plottable)
    : QCPPlottableLegendItem(legend, plottable)
{
    setSelectable(false);
}

void ItemSample::clicked()
{
    mPlottable->setVisible(!mPlottable->visible());
    mParentPlot->replot(QCustomPlot::rpQueuedReplot);
}

void ItemSample::mousePressEvent(QMouseEvent *event, const QVariant &)
{
    // Accepting the left press makes QCustomPlot send the matching release to this entry; ignored
    // presses pass on to items beneath it.
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        event->ignore();
}

void ItemSample::mouseReleaseEvent(QMouseEvent *event, const QPointF &)
{
    // The release must still fall inside the entry, so a drag that ends outside it toggles
    // nothing.
    if (event->button() == Qt::LeftButton && mRect.contains(event->position().toPoint())) clicked();
}

void FadedHiddenItemSample::draw(QCPPainter *painter)
{
    // An entry without a plottable, or with a visible one, is drawn the standard way.
    if (!mPlottable || mPlottable->visible()) {
        QCPPlottableLegendItem::draw(painter);
        return;
    }
    // The entry's text as the standard sample draws it, and a faded line in
    // place of the curve's sample.
    painter->setFont(getFont());
    painter->setPen(QPen(getTextColor()));
    const QSize icon = mParentLegend->iconSize();
    const QRect text = painter->fontMetrics().boundingRect(0, 0, 0, icon.height(), Qt::TextDontClip,
                                                           mPlottable->name());
    const int height = std::max(text.height(), icon.height());
    painter->drawText(mRect.x() + icon.width() + mParentLegend->iconTextPadding(), mRect.y(),
                      text.width(), height, Qt::TextDontClip, mPlottable->name());
    const QPointF at = mRect.topLeft();
    painter->setPen(faded_pen);
    // The faded line is 20 pixels long, 11 pixels below the entry's top-left corner.
    painter->drawLine(at + QPointF(0, 11), at + QPointF(20, 11));
}

void NoClickItemSample::mousePressEvent(QMouseEvent *event, const QVariant &)
{
    // No press is ever accepted, so no release reaches this entry and clicked never runs.
    event->ignore();
}
