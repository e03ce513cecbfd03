#pragma once
// Helpers of the plotting tests: curve points as the tool packs them, and a
// plot laid out at a known size so that pixels map to values.

#include "views/plot/plotter.h"
#include "views/plot/plotwidget.h"

#include <QByteArray>
#include <QTest>
#include <QtEndian>

#include <memory>

// One 15-byte curve point, little-endian: step, point number, torque
// (x10000), total angle, rpm, step angle.
inline QByteArray curve_point(int step, int dsn, quint32 torque, qint32 angle, quint16 rpm,
                              qint16 step_angle)
{
    QByteArray b(15, '\0');
    auto *p = reinterpret_cast<uchar *>(b.data());
    p[0] = uchar(step);
    qToLittleEndian<quint16>(quint16(dsn), p + 1);
    qToLittleEndian<quint32>(torque, p + 3);
    qToLittleEndian<qint32>(angle, p + 7);
    qToLittleEndian<quint16>(rpm, p + 11);
    qToLittleEndian<qint16>(step_angle, p + 13);
    return b;
}

// Shows the widget at a fixed size and lays the plot out.
inline void show_laid_out(QWidget *w, PlotWidget *plot, QSize size = {600, 400})
{
    w->resize(size);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    plot->replot();
}

// A shown plot with its plotter: x and y from 0 to `span`, automatic ranging
// off. make() in a test's init, drop() in its cleanup.
struct ShownPlot
{
    PlotWidget *plot = nullptr;
    std::unique_ptr<Plotter> pltr;

    void make(double span, QSize size = {600, 400})
    {
        plot = new PlotWidget;
        pltr = std::make_unique<Plotter>(plot);
        show_laid_out(plot, plot, size);
        plot->vb()->disable_auto_range(Qt::Horizontal | Qt::Vertical);
        plot->vb()->set_x_range(0, span);
        plot->vb()->set_y_range(0, span);
        plot->replot();
    }
    void drop()
    {
        pltr.reset();
        delete plot;
        plot = nullptr;
    }
};
