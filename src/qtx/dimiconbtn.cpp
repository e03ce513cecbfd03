#include "qtx/dimiconbtn.h"

#include <QPainter>
#include <QPixmap>

bool DimIconBtn::setup_disabled_icon_opacity(qreal opacity)
{
    m_set_up = true;
    const QPixmap pix = icon().pixmap(iconSize());
    if (pix.isNull()) {
        m_norm_icon = icon();
        m_dim_icon = icon();
        return false;
    }
    m_norm_icon = QIcon(pix);
    QPixmap dim(pix.size());
    dim.setDevicePixelRatio(pix.devicePixelRatio());
    dim.fill(Qt::transparent);
    {
        QPainter p(&dim);
        p.setOpacity(opacity);
        p.drawPixmap(0, 0, pix);
    }
    // The dimmed copy also for the disabled mode, so that the style shows it
    // as it is instead of greying it once more.
    m_dim_icon.addPixmap(dim, QIcon::Normal);
    m_dim_icon.addPixmap(dim, QIcon::Disabled);
    return true;
}

void DimIconBtn::setEnabled(bool enabled)
{
    if (m_set_up) setIcon(enabled ? m_norm_icon : m_dim_icon);
    QPushButton::setEnabled(enabled);
}

void DimIconBtn::setDisabled(bool disabled)
{
    setEnabled(!disabled);
}
