/*
 * Draws a label at a QCustomPlot item position by laying its text out in a QTextDocument that is
 * built afresh for each size query and each draw, so font, margin and the plain or HTML choice
 * always come from fill_document. box_rect and draw use the same anchor arithmetic: the box's
 * top-left corner is the position minus the anchor times the text size. Hit tests and mouse events
 * only engage while line drag is on, and a drag rewrites only the x coordinate, as a clamped
 * fraction of the axis rect.
 */
#include "views/plot/textitem.h"

#include "qtx/fontset.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include <algorithm>

TextItem::TextItem(QCustomPlot *plot, const QString &text)
    : QCPAbstractItem(plot), position(createPosition(QStringLiteral("position"))), m_text(text),
      m_font(fontset()[10])
{
    // Not selectable, so a selection test (onlySelectable true) never hits it; see selectTest.
    setSelectable(false);
}

void TextItem::set_text(const QString &text)
{
    m_text = text;
    // Cleared so that set_text after set_html switches the same item back to literal text.
    m_html = false;
}

void TextItem::set_html(const QString &html)
{
    m_text = html;
    m_html = true;
}

void TextItem::set_line_drag(bool on)
{
    m_line_drag = on;
    // Only turning the drag on changes the x type; turning it off leaves x as a ratio of the axis
    // rect.
    if (on) position->setTypeX(QCPItemPosition::ptAxisRectRatio);
}

void TextItem::fill_document(QTextDocument &doc) const
{
    doc.setDefaultFont(m_font);
    // A margin of 2 around the text makes the box a little larger than the glyphs, so a border or
    // fill does not touch the text.
    doc.setDocumentMargin(2);
    if (m_html)
        doc.setHtml(m_text);
    else
        doc.setPlainText(m_text);
}

QSizeF TextItem::text_size() const
{
    QTextDocument doc;
    fill_document(doc);
    return doc.size();
}

QRectF TextItem::box_rect() const
{
    const QSizeF size = text_size();
    const QPointF at = position->pixelPosition();
    // With anchor (0.5, 1) and a 40×20 text at pixel (100, 50), the box spans x 80 to 120 and y 30
    // to 50, centred above the point; the angle plays no part here, unlike in draw.
    return QRectF(at.x() - m_anchor.x() * size.width(), at.y() - m_anchor.y() * size.height(),
                  size.width(), size.height());
}

double TextItem::selectTest(const QPointF &pos, bool onlySelectable, QVariant *) const
{
    // Only a draggable label takes the mouse; other texts let clicks and
    // drags through to the view.
    if (onlySelectable || !m_line_drag || m_text.isEmpty()) return -1;
    // A hit returns 0, the smallest distance, and a miss returns -1.
    return box_rect().contains(pos) ? 0 : -1;
}

void TextItem::draw(QCPPainter *painter)
{
    if (m_text.isEmpty()) return;
    QTextDocument doc;
    fill_document(doc);
    const QSizeF size = doc.size();
    const QPointF at = position->pixelPosition();
    painter->save();
    painter->translate(at);
    // Negative because a positive Qt rotation turns clockwise on screen, while m_angle counts
    // counter-clockwise.
    painter->rotate(-m_angle);
    const QRectF box(-m_anchor.x() * size.width(), -m_anchor.y() * size.height(), size.width(),
                     size.height());
    painter->setPen(m_border);
    painter->setBrush(m_fill);
    if (m_border.style() != Qt::NoPen || m_fill.style() != Qt::NoBrush) painter->drawRect(box);
    // The document paints from its own origin, so the origin moves to the box's top-left corner;
    // the rotation above stays, so the text turns about the position.
    painter->translate(box.topLeft());
    QAbstractTextDocumentLayout::PaintContext ctx;
    // The layout's text colour is replaced so plain text is drawn in m_color.
    ctx.palette.setColor(QPalette::Text, m_color);
    doc.documentLayout()->draw(painter, ctx);
    painter->restore();
}

void TextItem::mousePressEvent(QMouseEvent *event, const QVariant &)
{
    // Accepting makes QCustomPlot send the following moves to this item; an ignored press passes
    // on to what lies beneath, such as the view box's drag.
    if (m_line_drag && event->button() == Qt::LeftButton)
        event->accept();
    else
        event->ignore();
}

void TextItem::mouseMoveEvent(QMouseEvent *event, const QPointF &)
{
    QCPAxisRect *rect = position->axisRect();
    if (!m_line_drag || !rect || rect->width() <= 0) return;
    // With the rect from x 50 to 450 (width 400) and the mouse at 150, frac is 0.25; a mouse left
    // of the rect clamps to 0, right of it to 1.
    const double frac = (event->position().x() - rect->left()) / rect->width();
    position->setCoords(std::clamp(frac, 0.0, 1.0), position->coords().y());
    // Queued, so a burst of moves ends in one redraw.
    parentPlot()->replot(QCustomPlot::rpQueuedReplot);
}
