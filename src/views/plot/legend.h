#pragma once
// A plot's legend: a list of curve samples in one or more columns at a
// pixel offset from the top-left corner of the main view box. Its entries
// are samples of one class, chosen when the legend is made; the standard
// sample shows or hides its curve on a click. A legend may be made before
// the plot and handed to the plotter, which attaches it. GUI thread.

#include <qcustomplot.h>

enum class SampleKind {
    Standard,    // ItemSample
    FadedHidden, // FadedHiddenItemSample
    NoClick,     // NoClickItemSample
};

class Legend : public QCPLegend
{
    Q_OBJECT

public:
    explicit Legend(QPoint offset = {80, 20}, int columns = 1, int vspacing = 0,
                    SampleKind sample = SampleKind::Standard);

    QPoint offset() const { return m_offset; }
    void set_offset(QPoint offset) { m_offset = offset; }
    SampleKind sample_kind() const { return m_sample; }

    // Enters the plottable under its name (QCPAbstractPlottable::name) with a
    // sample of the legend's class.
    QCPAbstractLegendItem *add_entry(QCPAbstractPlottable *plottable);

private:
    QPoint m_offset;
    SampleKind m_sample;
};
