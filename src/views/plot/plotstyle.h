#pragma once
// Colours, pens and point symbols of every plot, and the process-wide
// default colours that new plots take. GUI thread.

#include <QColor>
#include <QPen>
#include <QStringView>

#include <qcustomplot.h>

// A colour from its code: one of the letters b, g, r, c, m, y, k, w, or
// "#rgb", "#rgba", "#rrggbb", "#rrggbbaa" (alpha last). Throws PlotError
// "invalid colour code '<code>'" for anything else.
QColor mk_color(QStringView code);

// A cosmetic pen: its width is in pixels whatever the scale.
QPen get_pen(const QColor &color, qreal width = 1);
QPen get_pen(QStringView code, qreal width = 1);

// The scatter shape of a symbol code: "o" circle, "s" square, "t" triangle
// pointing down, "t1" pointing up, "d" diamond, "+" plus, "x" cross, "star".
// Throws PlotError "invalid symbol '<code>'" for anything else.
QCPScatterStyle::ScatterShape symbol_shape(QStringView code);
QCPScatterStyle mk_symbol(QStringView code, double size, const QPen &pen, const QBrush &brush);

// Default colours of plots made from now on ("#666" on "#fff" unless set):
// axes, tick labels, axis labels, grid and legend text take the foreground.
void set_default_foreground(const QColor &color);
void set_default_background(const QColor &color);
QColor default_foreground();
QColor default_background();
