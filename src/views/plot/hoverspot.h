#pragma once
// A hover spot: a marked point and a tooltip that follow the curve point
// nearest the mouse in a view box. It works over one series (a curve, or
// data the owner supplies) or over several curves. With `xstep` (the x
// distance between neighbouring points) the point is found by one division
// and shown while it lies within `proximity` pixels of the mouse vertically;
// without it, the nearest point by squared distance in view units is shown
// while that distance is within a threshold made from the data's spans.
// GUI thread.

#include <QBrush>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPen>
#include <QPointer>
#include <QVector>

#include <qcustomplot.h>

#include <functional>
#include <optional>
#include <span>

class SpotItem;
class TextItem;
class ViewBox;

// Tooltip HTML for a point: the curve item of its series (null over owner
// data), its index within the series, x and y.
using TooltipFormat = std::function<QString(QCPGraph *curve, int index, double x, double y)>;

// One series: x values and y values of equal length.
struct XYSeries
{
    QVector<double> x, y;
};

// Entries replacing single parts of the default styles: the spot is a
// circle ("o") of size 13 with brush "#f00" and a pen "#ff0" of width 3;
// the tooltip has fill "#444d", border "w" and text colour "#ddd".
struct HoverSpotStyle
{
    std::optional<QString> symbol;
    std::optional<double> size;
    std::optional<QPen> pen;
    std::optional<QBrush> brush;
};
struct HoverTooltipStyle
{
    std::optional<QBrush> fill;
    std::optional<QPen> border;
    std::optional<QColor> color;
};
struct HoverSpotOptions
{
    HoverSpotStyle spot_style;
    HoverTooltipStyle tooltip_style;
    TooltipFormat tooltip_formats; // none: "x = {x:.3f}<br>y = {y:.3f}"
    double tooltip_z = 100;
    std::optional<QFont> tooltip_font;
    ViewBox *tooltip_vb = nullptr; // none: the spot's view box
    std::optional<double> spot_z;  // none: the tooltip's
    std::optional<double> xstep;
    double proximity = 1;
    bool is_static = false; // search xdata/ydata, not the curves
};

class HoverSpot : public QObject
{
    Q_OBJECT

public:
    using SpotStyle = HoverSpotStyle;
    using TooltipStyle = HoverTooltipStyle;
    using Options = HoverSpotOptions;

    // Single-series mode over a curve (null: over owner data only).
    HoverSpot(ViewBox *vb, QCPGraph *curve, const Options &options = {});
    // Several-series mode over curves.
    HoverSpot(ViewBox *vb, const QList<QCPGraph *> &curves, const Options &options = {});
    ~HoverSpot() override;

    // Empties the spot and hides the tooltip.
    void hide();
    // Stores single-series data: the pair given, else the curve's own data;
    // with recompute, renews the threshold (without xstep).
    void update_curve_data(const std::optional<XYSeries> &data = std::nullopt,
                           bool recompute = true);
    // Stores several-series data: the series given (an empty list clears),
    // else the non-empty data of the curves.
    void update_curves_data(const std::optional<QList<XYSeries>> &data = std::nullopt,
                            bool recompute = true);
    // update_curve_data over float arrays (the curve widget's buffers).
    void set_static_data(std::span<const float> x, std::span<const float> y, bool recompute = true);

    // Moves or hides the spot and tooltip for a mouse position in widget
    // pixels.
    void on_mouse_moved(QPointF scene_pos);

    ViewBox *vb;
    ViewBox *tooltip_vb;
    // Single-series mode unless `several`.
    bool several = false;
    QPointer<QCPGraph> curve;
    QList<QPointer<QCPGraph>> curves;
    QPointer<SpotItem> spot;
    QPointer<TextItem> tooltip;
    TooltipFormat tooltip_formats;
    std::optional<double> xstep;
    double proximity = 1;
    double proximity_threshold = 1;
    bool is_static = false;
    // The data searched with is_static: one row per series (a single row in
    // single-series mode), x and y rows of equal length.
    QList<QVector<double>> xdata, ydata;

private:
    struct Row;
    void build(const Options &options);
    void store(QList<XYSeries> rows, bool recompute);
    QList<Row> rows() const;
    void show_at(QCPGraph *curve, int index, double x, double y);
};
