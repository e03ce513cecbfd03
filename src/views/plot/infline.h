#pragma once
// A horizontal line across the whole width of a view box at a value, with an
// optional label that the plotter keeps beside it. The line lets the mouse
// through; its label may be dragged along it. GUI thread.

#include "views/plot/textitem.h"

#include <QPointer>

class InfLine : public QCPItemStraightLine
{
    Q_OBJECT

public:
    InfLine(QCustomPlot *plot, double value);

    void set_value(double value);
    double value() const { return m_value; }

    TextItem *label() const { return m_label; }
    void set_label(TextItem *label) { m_label = label; }

    double selectTest(const QPointF &pos, bool onlySelectable,
                      QVariant *details = nullptr) const override;

private:
    double m_value;
    QPointer<TextItem> m_label;
};
