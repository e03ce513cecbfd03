#pragma once
// A view box: one coordinate frame of a plot, made of a horizontal and a
// vertical axis of one axis rect. Curves and items live in a view box; its
// ranges map data ("view") coordinates onto the widget's pixels ("scene"
// coordinates). Frames that share the x axis show the same x range over the
// same pixels. GUI thread.

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <qcustomplot.h>

#include <optional>

// Range limits of a view box, kept by clamping every range change.
struct ViewLimits
{
    std::optional<double> x_min, x_max, y_min, y_max;
    std::optional<double> min_x_span, max_x_span, min_y_span, max_y_span;
};

// Limits of one axis.
struct AxisLimits
{
    std::optional<double> min, max, min_span, max_span;
};

// `r` brought within the limits: first the span (around its centre), then
// the bounds (shifted inside, or the bounds themselves when they are
// narrower than the span).
QCPRange clamp_range(const QCPRange &r, const AxisLimits &lim);

// Item kinds a fit can cover.
enum class ItemKind {
    Curve = 1,   // QCPGraph
    HLine = 2,   // InfLine
    Scatter = 4, // SpotItem
    Text = 8,    // TextItem
};
Q_DECLARE_FLAGS(ItemKinds, ItemKind)
Q_DECLARE_OPERATORS_FOR_FLAGS(ItemKinds)

// The kind of a plottable or item (an empty set for other classes).
ItemKinds item_kind(const QCPLayerable *item);

class ViewBox
{
public:
    // The default margin of a fit, as a fraction of the span on each side.
    static constexpr double DEFAULT_PADDING = 0.02;

    ViewBox(QCPAxis *x, QCPAxis *y);
    virtual ~ViewBox() = default;
    ViewBox(const ViewBox &) = delete;
    ViewBox &operator=(const ViewBox &) = delete;

    QCPAxis *x_axis() const { return m_x; }
    QCPAxis *y_axis() const { return m_y; }
    QCPAxisRect *axis_rect() const;
    QCustomPlot *plot() const;

    // Limits on both axes; an x axis shared with other frames is limited for
    // all of them. The current ranges are clamped at once.
    void set_limits(const ViewLimits &limits);
    const ViewLimits &limits() const { return m_limits; }

    void set_default_padding(double padding) { m_padding = padding; }
    double default_padding() const { return m_padding; }

    QCPRange x_range() const { return m_x->range(); }
    QCPRange y_range() const { return m_y->range(); }
    // Exactly this range (no margin), within the limits.
    void set_x_range(double lower, double upper);
    void set_y_range(double lower, double upper);
    // Ranges with `padding` of their span added on each side; a zero span
    // is widened. Either may be absent.
    void set_padded_range(std::optional<QCPRange> x, std::optional<QCPRange> y, double padding);

    QPointF map_view_to_scene(QPointF view) const;
    QPointF map_scene_to_view(QPointF scene) const;
    // The axis rect's rectangle in widget pixels.
    QRectF scene_rect() const;

    // Plottables and items placed in this frame.
    QList<QCPAbstractPlottable *> frame_plottables() const;
    QList<QCPAbstractItem *> frame_items() const;
    // Places every position of the item in this frame and clips it to the
    // axis rect.
    void adopt(QCPAbstractItem *item) const;

    // The data bounds of `items` that have extent on each axis (visible
    // ones only); absent when none has.
    static std::pair<std::optional<QCPRange>, std::optional<QCPRange>>
    bounds_of(const QList<QCPLayerable *> &items);

private:
    QPointer<QCPAxis> m_x, m_y;
    ViewLimits m_limits;
    double m_padding = DEFAULT_PADDING;
};
