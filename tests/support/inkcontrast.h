#pragma once
// How well what a widget draws stands out from its own face, measured on
// what it draws (QWidget::grab()) rather than on the colours it was given
// (header only, for the tests that link Qt Widgets). The measure is the
// contrast ratio of WCAG 2 (1: none, 21: black on white) between what is
// drawn and what lies under it: for an area, its face (the colour most of
// its pixels have) and the pixel that differs from it most. Text meant to
// be read asks for 4.5 at least; a disabled control is drawn faint on
// purpose, but not invisible.

#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cmath>

inline double ink_luminance(const QColor &c)
{
    const auto lin = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

inline double ink_ratio(const QColor &a, const QColor &b)
{
    const double la = ink_luminance(a);
    const double lb = ink_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The face of an area: its most frequent colour.
inline QColor ink_face(const QImage &img, const QRect &area)
{
    QHash<QRgb, int> count;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++count[img.pixel(x, y) | 0xff000000u];
    QRgb face = 0;
    int most = -1;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            face = it.key();
        }
    return QColor::fromRgb(face);
}

inline double ink_contrast(const QImage &img, const QRect &area)
{
    const QColor face = ink_face(img, area);
    const QRect r = area.intersected(img.rect());
    double best = 1.0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            best = std::max(best, ink_ratio(face, QColor::fromRgb(img.pixel(x, y))));
    return best;
}

// What a widget draws in an area of its own (its whole rectangle by
// default), in device pixels of its grab.
inline double drawn_contrast(QWidget *w, QRect area = {})
{
    const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (area.isNull()) area = w->rect();
    const qreal dpr = img.devicePixelRatio();
    const QRect px(QPoint(int(area.x() * dpr), int(area.y() * dpr)),
                   QSize(int(area.width() * dpr), int(area.height() * dpr)));
    return ink_contrast(img, px);
}

// The icon of a button against what lies under it: the button drawn with
// its icon and without, compared pixel by pixel, so that its border, its
// rounded corners and the page around them count for nothing.
inline double icon_contrast(QAbstractButton *b)
{
    const auto drawn = [b] { return b->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const QIcon icon = b->icon();
    const QImage with = drawn();
    b->setIcon(QIcon());
    const QImage without = drawn();
    b->setIcon(icon);
    double best = 1.0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            best = std::max(best, ink_ratio(QColor::fromRgb(with.pixel(x, y)),
                                            QColor::fromRgb(without.pixel(x, y))));
    return best;
}
