#include "qtx/dimiconbtn.h"

#include <QPainter>
#include <QPixmap>

bool DimIconBtn::setup_disabled_icon_opacity(qreal opacity)
{
    const QPixmap pix = icon().pixmap(iconSize());
    if (pix.isNull()) return false;
    QPixmap dim(pix.size());
    dim.setDevicePixelRatio(pix.devicePixelRatio());
    dim.fill(Qt::transparent);
    {
        QPainter p(&dim);
        p.setOpacity(opacity);
        p.drawPixmap(0, 0, pix);
    }
    // One icon with both pictures: the style picks the one of the button's
    // state at every paint, so no path to a disabled button shows it usable,
    // and it shows the dimmed copy as it is instead of greying the normal
    // one its own way.
    QIcon both(pix);
    both.addPixmap(dim, QIcon::Disabled);
    setIcon(both);
    return true;
}
