#pragma once
// The plotter owns what is drawn in one plot under names: curves (in the
// order of adding), markers and other items, the legend, the secondary y
// axes, a mouse tracker and the image export. It lives as long as its plot;
// the plot owns the drawn items, the plotter only names them. GUI thread.

#include "views/plot/legend.h"
#include "views/plot/plotcurve.h"
#include "views/plot/plotstyle.h"
#include "views/plot/spotitem.h"
#include "views/plot/syncaxisview.h"
#include "views/plot/textitem.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class PlotWidget;
class XViewBox;

struct Marker
{
    ViewBox *vb = nullptr;
    QPointer<SpotItem> mark;
    QPointer<TextItem> label;
    QPointer<TextItem> affix; // optional
};

struct ViewItem
{
    ViewBox *vb = nullptr;
    QPointer<QCPAbstractItem> item;
};

// How a curve enters the legend: true under its name, a text under that
// text, false not at all.
struct InLegend
{
    InLegend(bool on = true) : on(on) {}
    InLegend(const QString &text) : on(true), text(text) {}
    InLegend(const char *text) : on(true), text(QString::fromUtf8(text)) {}
    bool on;
    QString text;
};

// What add_marker draws besides the point's position.
struct MarkerSpec
{
    QString text;
    QColor color = mk_color(u"y");
    QPointF anchor{0.5, 1.2};
    std::optional<QFont> font;
    QString symbol = QStringLiteral("t");
    double size = 12;
    std::optional<QPen> pen;
    QBrush brush = mk_color(u"y");
    std::optional<double> label_z;
    QPen border = Qt::NoPen;
    QBrush fill = Qt::NoBrush;
    double angle = 0;
    TextItem *affix = nullptr; // made by the caller on the plot
    std::optional<QFont> affix_font;
    std::optional<double> affix_z;
    QString viewbox; // empty: the main view box
};

// Writes the image; true when the file was written.
using ImageExporter = std::function<bool(const QString &path, int width, int height)>;
// Tracker text of the mouse's view coordinates.
using TrackerFormat = std::function<QString(double x, double y)>;

class Plotter
{
public:
    explicit Plotter(PlotWidget *plot, Legend *legend = nullptr, ImageExporter exporter = {});
    ~Plotter();
    Plotter(const Plotter &) = delete;
    Plotter &operator=(const Plotter &) = delete;

    // A new curve with the pen and symbol, in the named view box, stored
    // under the name (a curve of the same name is replaced).
    PlotCurve *add_curve(const QString &name, const QPen &pen = get_pen(u"b", 2),
                         const std::optional<QCPScatterStyle> &symbol = std::nullopt,
                         const QString &viewbox = {}, const InLegend &legend = true);
    // Sets the named curve's data (the shorter length of both when they
    // differ). Throws PlotLookupError for an unknown name.
    void update_curve(const QString &name, std::span<const double> x, std::span<const double> y);
    void update_curve(const QString &name, std::span<const float> x, std::span<const float> y);
    // Throws PlotLookupError for an unknown name.
    void remove_curve(const QString &name);
    void remove_curves();
    QCPGraph *get_curve(const QString &name) const; // null when absent
    const std::vector<std::pair<QString, QPointer<QCPGraph>>> &curves() const { return m_curves; }

    // Places the item in the named view box and stores it under the name (an
    // item of the same name is removed).
    ViewItem &add_viewitem(const QString &name, QCPAbstractItem *item, const QString &viewbox = {});
    // Throws PlotLookupError for an unknown name.
    void remove_viewtem(const QString &name);
    // Without names every item; with names those present (the others are
    // ignored).
    void remove_viewitems(const std::optional<QStringList> &names = std::nullopt);
    const std::vector<std::pair<QString, ViewItem>> &viewitems() const { return m_viewitems; }

    // A marked point with its label (and affix) at (x, y), stored under the
    // name (a marker of the same name is removed).
    Marker &add_marker(const QString &name, double x, double y, const MarkerSpec &spec = {});
    // Throws PlotLookupError for an unknown name.
    void remove_marker(const QString &name);
    void remove_markers();
    const std::vector<std::pair<QString, Marker>> &markers() const { return m_markers; }

    // A text that follows the mouse over the main view box showing its view
    // coordinates ("x=1.00, y=2.00" unless a format is given). Does nothing
    // while a tracker is attached.
    void attach_mouse_tracker(QPointF anchor = {1, 1}, double z = 200, TrackerFormat format = {});
    void detach_mouse_tracker();
    TextItem *tracker_label() const { return m_tracker_label; }

    // The plot's own axis "left", "bottom", "right" or "top", else the
    // secondary axis of that name (PlotLookupError when there is none).
    QCPAxis *get_axis(const QString &name) const;
    // The label "text (prefix units)", or "text" without units.
    void set_aixs_label(const QString &name, const QString &text = {}, const QString &units = {},
                        const QString &unit_prefix = {});
    // Without a name the main view box, else the secondary axis's.
    ViewBox *get_viewbox(const QString &name = {}) const;
    // The view box holding the named curve (PlotLookupError when absent).
    ViewBox *get_curve_viewbox(const QString &name) const;

    // Writes the plot as an image in the format of the path's extension.
    // A width sets the width (the height follows in proportion), else a
    // height the height; without either the shown size. True when the file
    // was written.
    bool export_image(const QString &path, std::optional<int> width = std::nullopt,
                      std::optional<int> height = std::nullopt);

    PlotWidget *plot() const { return m_plot; }
    XViewBox *vb() const { return m_vb; }
    SyncAxisView *syncav() const { return m_syncav.get(); }
    Legend *legend() const { return m_legend; }
    ImageExporter exporter;

    // Replots at the next turn of the event loop, or, within one frame of
    // the screen after the last redraw, at the frame's end.
    void request_replot() const;

private:
    QCPGraph *named_curve(const QString &name) const; // throws PlotLookupError
    void on_mouse_moved(QMouseEvent *event);
    void delete_item(QCPAbstractItem *item) const;

    PlotWidget *m_plot;
    XViewBox *m_vb;
    std::unique_ptr<SyncAxisView> m_syncav;
    QPointer<Legend> m_legend;
    std::vector<std::pair<QString, QPointer<QCPGraph>>> m_curves;
    std::vector<std::pair<QString, Marker>> m_markers;
    std::vector<std::pair<QString, ViewItem>> m_viewitems;
    QPointer<TextItem> m_tracker_label;
    TrackerFormat m_tracker_format;
};

// The image format of a path's extension ("png", "jpg", "bmp", ...), or an
// empty text when Qt cannot write it.
QByteArray image_format_of(const QString &path);
