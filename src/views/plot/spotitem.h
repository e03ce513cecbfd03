#pragma once
// One marked point of a view box, drawn as a symbol; empty until a point is
// set. Lets the mouse through. GUI thread.

#include <qcustomplot.h>

class SpotItem : public QCPAbstractItem
{
    Q_OBJECT

public:
    explicit SpotItem(QCustomPlot *plot);

    QCPItemPosition *const position;

    void set_style(const QCPScatterStyle &style) { m_style = style; }
    const QCPScatterStyle &style() const { return m_style; }

    void set_point(QPointF view);
    // Empties the spot: nothing is drawn until the next point.
    void clear() { m_has_point = false; }
    bool has_point() const { return m_has_point; }

    double selectTest(const QPointF &pos, bool onlySelectable,
                      QVariant *details = nullptr) const override;

protected:
    void draw(QCPPainter *painter) override;

private:
    QCPScatterStyle m_style;
    bool m_has_point = false;
};
