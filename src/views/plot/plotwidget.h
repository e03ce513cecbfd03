#pragma once
// A plot widget holding one plot: its main view box (an XViewBox) with the
// bottom, left and (hidden) right axes, grid lines, and the z order of its
// items. It takes the process-wide default colours and the program's font
// when made; panning with the mouse and zooming with the wheel are on.
// GUI thread.

#include "views/plot/xviewbox.h"

#include <QMap>

class PlotWidget : public QCustomPlot
{
    Q_OBJECT

public:
    explicit PlotWidget(QWidget *parent = nullptr);

    XViewBox *vb() const { return m_vb; }

    // Background, axes, labels, grid and legend text in the process-wide
    // default colours (plotstyle.h).
    void apply_default_colors();

    // Puts an item above or below others: a higher z is drawn later. Curves
    // and items start at z 0; every z is drawn above the grid and below the
    // axes and the legend.
    void set_z(QCPLayerable *item, double z);

private:
    QCPLayer *layer_for(double z);

    XViewBox *m_vb;
    QMap<double, QCPLayer *> m_zlayers;
};
