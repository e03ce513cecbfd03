/*
 * Sets up the legend's fixed look once when it is built, and makes each entry's sample of the
 * single class chosen at construction.
 */
#include "views/plot/legend.h"

#include "qtx/fontset.h"
#include "views/plot/itemsample.h"
#include "views/plot/plotstyle.h"

Legend::Legend(QPoint offset, int columns, int vspacing, SampleKind sample)
    : m_offset(offset), m_sample(sample)
{
    setFillOrder(QCPLayoutGrid::foColumnsFirst, false);
    // The wrap is the number of entries a row takes before the next row starts, so it acts as the
    // column count; a count below 1 still gives one column.
    setWrap(std::max(columns, 1));
    setRowSpacing(vspacing);
    setBorderPen(Qt::NoPen);
    setBrush(Qt::NoBrush);
    setIconSize(20, 20);
    setFont(fontset()[9]);
    setTextColor(default_foreground());
}

QCPAbstractLegendItem *Legend::add_entry(QCPAbstractPlottable *plottable)
{
    QCPAbstractLegendItem *item = nullptr;
    switch (m_sample) {
    case SampleKind::FadedHidden:
        item = new FadedHiddenItemSample(this, plottable);
        break;
    case SampleKind::NoClick:
        item = new NoClickItemSample(this, plottable);
        break;
    case SampleKind::Standard:
        item = new ItemSample(this, plottable);
        break;
    }
    addItem(item);
    // A legend made before the plot may have no layer yet, so the sample follows the legend's
    // layer only when it has one.
    if (layer()) item->setLayer(layer());
    return item;
}
