#include "qtx/xlabel.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QResizeEvent>

#include <cmath>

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
    // The same text again changes nothing: asking the layouts above for
    // room again would lay out every page above the label, at every show
    // of a page that sets its values whether they changed or not.
    if (text == m_full_text) return;
    m_full_text = text;
    show_elided();
    updateGeometry();
}

QSize XLabel::sizeHint() const
{
    // Advances are fractional: a width rounded down is short of the text by
    // a fraction of a pixel, and eliding then cuts a text that fits.
    const QFontMetricsF fm(font());
    const int w = int(std::ceil(fm.horizontalAdvance(m_full_text)));
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right() + 2 * margin(),
                 fontMetrics().height() + m.top() + m.bottom() + 2 * margin());
}

QSize XLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    return QSize(0, fontMetrics().height() + m.top() + m.bottom() + 2 * margin());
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
    QLabel::setText(
        fontMetrics().elidedText(m_full_text, m_elide_mode, contentsRect().width() - 2 * margin()));
    setToolTip(m_full_text);
}
