#pragma once
// What a combo box's open list draws (header only, for the view tests, which
// link Qt Widgets): the list is opened, grabbed and closed again, and each
// row's pixels are counted by colour. Glyphs are antialiased, so a text's
// colour shows exactly only in the cores of its strokes: tests ask whether a
// colour is there at all, never for a pixel count of a font.

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QItemSelectionModel>
#include <QList>
#include <QPixmap>

struct DrawnList
{
    QImage image;      // the list's viewport
    QList<QRect> rows; // each row's rectangle in the image

    // Pixels of row `row` drawn exactly in `color`.
    int count(int row, const QColor &color) const
    {
        if (row < 0 || row >= rows.size()) return 0;
        const QRgb want = color.rgb() & 0xffffff;
        const QRect r = rows[row].intersected(image.rect());
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if ((image.pixel(x, y) & 0xffffff) == want) ++n;
        return n;
    }
};

// Opens the list, lets it paint, grabs it and closes it. The list shows the
// combo box's current entry selected; `highlight` moves the selection to
// that row first (as the pointer does), and without it no row is selected,
// so that every other entry draws in its own colour.
inline DrawnList drawn_list(QComboBox *cbx, int highlight = -1)
{
    cbx->showPopup();
    QAbstractItemView *view = cbx->view();
    if (highlight >= 0) {
        view->setCurrentIndex(cbx->model()->index(highlight, cbx->modelColumn()));
    } else {
        view->selectionModel()->clear();
        view->setCurrentIndex(QModelIndex());
    }
    QCoreApplication::processEvents();
    DrawnList d;
    const QPixmap pix = view->viewport()->grab();
    d.image = pix.toImage().convertToFormat(QImage::Format_RGB32);
    const qreal dpr = pix.devicePixelRatio();
    for (int r = 0; r < cbx->count(); ++r) {
        const QRect vr = view->visualRect(cbx->model()->index(r, cbx->modelColumn()));
        d.rows.append(
            QRect((vr.topLeft().toPointF() * dpr).toPoint(), (vr.size().toSizeF() * dpr).toSize()));
    }
    cbx->hidePopup();
    return d;
}
