#include "qtx/dimiconbtn.h"

#include <QPainter>
#include <QPixmap>

bool DimIconBtn::setup_disabled_icon_opacity(qreal opacity)
{
    const QPixmap pix = icon().pixmap(iconSize());
    if (pix.isNull()) {
        m_norm_icon = icon();
        m_dim_icon = icon();
        return false;
    }
    QPixmap dim(pix.size());
    dim.setDevicePixelRatio(pix.devicePixelRatio());
    dim.fill(Qt::transparent);
    {
        QPainter p(&dim);
        p.setOpacity(opacity);
        p.drawPixmap(0, 0, pix);
    }
    m_norm_icon = QIcon(pix);
    m_dim_icon = QIcon();
    // The dimmed copy for both modes of the disabled icon: the style shows
    // it as it is instead of greying the normal one its own way.
    m_dim_icon.addPixmap(dim, QIcon::Normal);
    m_dim_icon.addPixmap(dim, QIcon::Disabled);
    // One icon with both pictures: the style picks the one of the button's
    // state at every paint, so no path to a disabled button shows it usable.
    QIcon both(pix);
    both.addPixmap(dim, QIcon::Disabled);
    setIcon(both);
    return true;
}
