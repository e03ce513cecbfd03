#include "qtx/scaledimagelabel.h"

#include <QResizeEvent>

ScaledImageLabel::ScaledImageLabel(QWidget *parent) : QLabel(parent)
{
    // The label follows its own size, never the image's: without this the
    // image's size would keep a layout from making it smaller.
    setMinimumSize(1, 1);
}

void ScaledImageLabel::set_image(const QString &src)
{
    m_pix = src.isEmpty() ? QPixmap() : QPixmap(src);
    show_scaled();
}

void ScaledImageLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    show_scaled();
}

void ScaledImageLabel::show_scaled()
{
    if (m_pix.isNull()) {
        setPixmap(m_pix);
        return;
    }
    setPixmap(m_pix.scaled(contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
