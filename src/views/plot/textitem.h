#pragma once
// A text at a point of a view box: plain or HTML text in a colour, with an
// optional fill and border, turned by an angle, and placed by an anchor.
// The anchor (ax, ay) is the point of the text's box, in fractions of its
// width and height from its top-left corner, that sits at the position; so
// (0.5, 0.5) centres the text and (1.2, 0.5) puts it left of the point with
// a gap of a fifth of its width. A label of a horizontal line can be made
// draggable along the line. GUI thread.

#include <QBrush>
#include <QFont>
#include <QPen>

#include <qcustomplot.h>

class TextItem : public QCPAbstractItem
{
    Q_OBJECT

public:
    explicit TextItem(QCustomPlot *plot, const QString &text = {});

    QCPItemPosition *const position;

    void set_text(const QString &text);
    void set_html(const QString &html);
    QString text() const { return m_text; }
    bool is_html() const { return m_html; }

    void set_color(const QColor &color) { m_color = color; }
    QColor color() const { return m_color; }
    void set_fill(const QBrush &fill) { m_fill = fill; }
    QBrush fill() const { return m_fill; }
    void set_border(const QPen &border) { m_border = border; }
    QPen border() const { return m_border; }
    void set_font(const QFont &font) { m_font = font; }
    QFont font() const { return m_font; }
    void set_anchor(QPointF anchor) { m_anchor = anchor; }
    QPointF anchor() const { return m_anchor; }
    // Degrees, counter-clockwise.
    void set_angle(double angle) { m_angle = angle; }
    double angle() const { return m_angle; }

    // Draggable along a horizontal line: the position's x becomes a fraction
    // of the axis rect's width (0 to 1), which a drag moves; y stays.
    void set_line_drag(bool on);
    bool line_drag() const { return m_line_drag; }

    // The text's box (unturned) in widget pixels.
    QRectF box_rect() const;

    double selectTest(const QPointF &pos, bool onlySelectable,
                      QVariant *details = nullptr) const override;

protected:
    void draw(QCPPainter *painter) override;
    void mousePressEvent(QMouseEvent *event, const QVariant &details) override;
    void mouseMoveEvent(QMouseEvent *event, const QPointF &startPos) override;

private:
    QSizeF text_size() const;
    void fill_document(class QTextDocument &doc) const;

    QString m_text;
    bool m_html = false;
    QColor m_color{200, 200, 200};
    QBrush m_fill = Qt::NoBrush;
    QPen m_border = Qt::NoPen;
    QFont m_font;
    QPointF m_anchor{0, 0};
    double m_angle = 0;
    bool m_line_drag = false;
};
