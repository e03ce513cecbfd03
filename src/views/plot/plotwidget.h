#pragma once
// A plot widget holding one plot: its main view box (an XViewBox) with the
// bottom, left and (hidden) right axes, grid lines, and the z order of its
// items. It takes the process-wide default colours and the program's font
// when made; panning with the mouse and zooming with the wheel are on.
//
// Redraws cost what changed: requested redraws wait for the end of the
// screen's frame, and points appended to a curve while nothing else changed
// are drawn onto what is shown (only their pixels are painted again), so
// that a growing curve costs the same per redraw whatever it holds. The
// layer of the curves ("main") keeps a buffer of its own for that.
// GUI thread.

#include "views/plot/xviewbox.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPair>

class PlotCurve;
class QTimer;

class PlotWidget : public QCustomPlot
{
    Q_OBJECT

public:
    explicit PlotWidget(QWidget *parent = nullptr);

    XViewBox *vb() const { return m_vb; }

    // Redraws at the next turn of the event loop, or, within one frame of
    // the screen after the last redraw, at the frame's end.
    void request_replot();
    // Draws the curve's points from index `from` on (joined to the point
    // before) onto what is shown, when nothing else changed since the last
    // redraw and no redraw waits: the view box's axes as they were, the
    // points inside them and a fit that would keep them. False when a whole
    // redraw is needed instead.
    bool draw_appended(PlotCurve *curve, int from);

    // Background, axes, labels, grid and legend text in the process-wide
    // default colours (plotstyle.h).
    void apply_default_colors();

    // Puts an item above or below others: a higher z is drawn later. Curves
    // and items start at z 0; every z is drawn above the grid and below the
    // axes and the legend.
    void set_z(QCPLayerable *item, double z);

protected:
    // A plot given no area (a page not laid out yet, or squeezed to
    // nothing) keeps its last one: its paint buffers would otherwise be
    // empty pixmaps, and every redraw would log a warning painting on them.
    void resizeEvent(QResizeEvent *event) override;

private:
    QCPLayer *layer_for(double z);
    // The paint buffer QCustomPlot gives a buffered layer.
    QCPAbstractPaintBuffer *buffer_of(const QCPLayer *layer) const;
    QList<QPair<QCPAxis *, QCPRange>> axis_ranges() const;
    // Whether every axis has the range of the last redraw.
    bool ranges_as_drawn() const;

    XViewBox *m_vb;
    QMap<double, QCPLayer *> m_zlayers;
    QTimer *m_replot_timer;
    QElapsedTimer m_last_replot;
    // The view box's axes and their ranges at the last redraw (the widget
    // has no other axis rect).
    QList<QPair<QCPAxis *, QCPRange>> m_drawn_ranges;
};
