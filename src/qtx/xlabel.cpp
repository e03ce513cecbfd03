#include "qtx/xlabel.h"

#include <QMouseEvent>
#include <QResizeEvent>

XLabel::XLabel(QWidget *parent, const QString &text, Qt::Alignment align,
               Qt::TextElideMode elide_mode)
    : QLabel(parent), m_elide_mode(elide_mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAlignment(align);
    setText(text);
}

void XLabel::set_elide_mode(Qt::TextElideMode mode)
{
    m_elide_mode = mode;
    show_elided();
}

void XLabel::setText(const QString &text)
{
    m_full_text = text;
    show_elided();
    updateGeometry();
}

QSize XLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(m_full_text), fm.height());
}

QSize XLabel::minimumSizeHint() const
{
    return QSize(0, fontMetrics().height());
}

void XLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    show_elided();
}

void XLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void XLabel::show_elided()
{
    QLabel::setText(fontMetrics().elidedText(m_full_text, m_elide_mode, contentsRect().width()));
    setToolTip(m_full_text);
}
