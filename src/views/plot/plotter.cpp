/*
 * Keeps the plot's named curves, view items and markers in lists of name/object pairs. It creates
 * each one on the view box the caller names (the main one when the name is empty) and removes the
 * old one first when a name is reused. Each change ends with request_replot instead of an
 * immediate redraw. The constructor attaches the legend to the main view box, and the destructor
 * takes down the mouse-tracker label. Export renders the plot to a pixmap whose sides keep the
 * shown proportion and writes it through SafeDir and SafeSaveFile.
 */
#include "views/plot/plotter.h"

#include "core/safefs.h"
#include "views/plot/infline.h"
#include "views/plot/legend.h"
#include "views/plot/ploterror.h"
#include "views/plot/plotwidget.h"
#include "views/plot/spotitem.h"
#include "views/plot/textitem.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>

namespace {

// A linear search that returns the first pair with the name, or end() when there is none. The add
// methods keep names unique by removing the old pair first.
template <typename T> auto find_named(T &list, const QString &name)
{
    return std::find_if(list.begin(), list.end(),
                        [&](const auto &entry) { return entry.first == name; });
}

// A PlotCurve takes its points through set_points, so its value range and envelope are built along
// with them; any other graph has its container cleared and filled point by point. Both keep the
// shorter length: an x of 5 and a y of 3 give 3 points.
template <typename T>
void set_curve_data(QCPGraph *curve, std::span<const T> x, std::span<const T> y)
{
    if (auto *own = qobject_cast<PlotCurve *>(curve)) {
        own->set_points(x, y);
        return;
    }
    const size_t n = std::min(x.size(), y.size());
    const QSharedPointer<QCPGraphDataContainer> data = curve->data();
    data->clear();
    for (size_t i = 0; i < n; ++i)
        data->add(QCPGraphData(double(x[i]), double(y[i])));
}

} // namespace

// The format name is the lower-case suffix, with "jpeg" mapped to "jpg": "plot.PNG" gives "png".
// No suffix, or one that no QImageWriter handles, gives an empty result, which export_image treats
// as a failure.
QByteArray image_format_of(const QString &path)
{
    QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    if (suffix == "jpeg") suffix = "jpg";
    if (suffix.isEmpty() || !QImageWriter::supportedImageFormats().contains(suffix)) return {};
    return suffix;
}

// Without a given legend a default Legend is made. The inset layout that takes it owns it from
// then on.
Plotter::Plotter(PlotWidget *plot, Legend *legend, ImageExporter exporter)
    : exporter(std::move(exporter)), m_plot(plot), m_vb(plot->vb()),
      m_syncav(std::make_unique<SyncAxisView>(plot)), m_legend(legend ? legend : new Legend())
{
    m_vb->insetLayout()->addElement(m_legend, Qt::AlignTop | Qt::AlignLeft);
    // It is drawn on QCustomPlot's "legend" layer, which sits above the layer the curves are drawn
    // on.
    m_legend->setLayer(QStringLiteral("legend"));
    m_legend->setTextColor(default_foreground());
    // Removing a plottable also removes its entry from the plot's legend.
    m_plot->legend = m_legend;
}

Plotter::~Plotter()
{
    // The tracker's connection has the label as its context, so deleting the label also drops the
    // lambda that captures this.
    detach_mouse_tracker();
}

void Plotter::request_replot() const
{
    m_plot->request_replot();
}

void Plotter::delete_item(QCPAbstractItem *item) const
{
    // A null item is ignored, so callers may pass a marker's missing affix or a line's missing
    // label.
    if (item) m_plot->removeItem(item);
}

// ---- Curves -----------------------------------------------------------------

PlotCurve *Plotter::add_curve(const QString &name, const QPen &pen,
                              const std::optional<QCPScatterStyle> &symbol, const QString &viewbox,
                              const InLegend &legend)
{
    // A reused name replaces the old curve, and the old curve's legend entry goes with it.
    if (find_named(m_curves, name) != m_curves.end()) remove_curve(name);
    ViewBox *vb = get_viewbox(viewbox);
    auto *curve = new PlotCurve(vb->x_axis(), vb->y_axis());
    curve->setObjectName(name);
    curve->setPen(pen);
    if (symbol) curve->setScatterStyle(*symbol);
    // Adaptive sampling applies whenever PlotCurve falls back to QCPGraph's own line data, that
    // is, for few visible points or for points set through data().
    curve->setAdaptiveSampling(true);
    curve->setName(legend.text.isEmpty() ? name : legend.text);
    // With legend.on false the curve is still listed and drawn, only without a legend entry.
    if (legend.on && m_legend) m_legend->add_entry(curve);
    m_curves.emplace_back(name, curve);
    request_replot();
    return curve;
}

void Plotter::update_curve(const QString &name, std::span<const double> x,
                           std::span<const double> y)
{
    // An unknown name throws PlotLookupError before any data is touched.
    set_curve_data(named_curve(name), x, y);
    request_replot();
}

void Plotter::update_curve(const QString &name, std::span<const float> x, std::span<const float> y)
{
    set_curve_data(named_curve(name), x, y);
    request_replot();
}

QCPGraph *Plotter::named_curve(const QString &name) const
{
    QCPGraph *curve = get_curve(name);
    if (!curve) throw PlotLookupError(QStringLiteral("no curve named '%1'").arg(name));
    return curve;
}

QCPGraph *Plotter::get_curve(const QString &name) const
{
    const auto it = find_named(m_curves, name);
    // This is null both when no entry has the name and when the entry's pointer reads null;
    // remove_curve and remove_curves check for the same case.
    return it == m_curves.end() ? nullptr : it->second.data();
}

void Plotter::remove_curve(const QString &name)
{
    const auto it = find_named(m_curves, name);
    if (it == m_curves.end())
        throw PlotLookupError(QStringLiteral("no curve named '%1'").arg(name));
    if (it->second) m_plot->removePlottable(it->second);
    // The entry is erased even when its curve is already gone.
    m_curves.erase(it);
    request_replot();
}

void Plotter::remove_curves()
{
    for (const auto &entry : m_curves)
        if (entry.second) m_plot->removePlottable(entry.second);
    m_curves.clear();
    // clearItems drops every legend entry, including any added to this legend other than through
    // add_curve.
    if (m_legend) m_legend->clearItems();
    request_replot();
}

// ---- View items -------------------------------------------------------------

ViewItem &Plotter::add_viewitem(const QString &name, QCPAbstractItem *item, const QString &viewbox)
{
    if (find_named(m_viewitems, name) != m_viewitems.end()) remove_viewtem(name);
    ViewBox *vb = get_viewbox(viewbox);
    vb->adopt(item);
    m_viewitems.emplace_back(name, ViewItem{vb, item});
    request_replot();
    return m_viewitems.back().second;
}

void Plotter::remove_viewtem(const QString &name)
{
    const auto it = find_named(m_viewitems, name);
    if (it == m_viewitems.end())
        throw PlotLookupError(QStringLiteral("no view item named '%1'").arg(name));
    // The item is held in a QPointer before the erase so it can still be deleted afterwards. An
    // InfLine's label is a separate item and is deleted along with the line.
    QPointer<QCPAbstractItem> item = it->second.item;
    m_viewitems.erase(it);
    if (auto *line = qobject_cast<InfLine *>(item.data())) delete_item(line->label());
    delete_item(item);
    request_replot();
}

void Plotter::remove_viewitems(const std::optional<QStringList> &names)
{
    QStringList present;
    // Names are gathered first because remove_viewtem erases from the list being walked. A nullopt
    // names removes every item; names that match nothing remove nothing.
    for (const auto &entry : m_viewitems)
        if (!names || names->contains(entry.first)) present.append(entry.first);
    for (const QString &name : present)
        remove_viewtem(name);
}

// ---- Markers ----------------------------------------------------------------

Marker &Plotter::add_marker(const QString &name, double x, double y, const MarkerSpec &spec)
{
    if (find_named(m_markers, name) != m_markers.end()) remove_marker(name);
    ViewBox *vb = get_viewbox(spec.viewbox);
    Marker m;
    m.vb = vb;
    auto *mark = new SpotItem(m_plot);
    vb->adopt(mark);
    // Without a given pen the symbol's outline is a light grey, width-1 cosmetic pen.
    mark->set_style(mk_symbol(spec.symbol, spec.size,
                              spec.pen.value_or(get_pen(QColor(200, 200, 200))), spec.brush));
    mark->set_point({x, y});
    m.mark = mark;

    auto *label = new TextItem(m_plot, spec.text);
    vb->adopt(label);
    label->set_color(spec.color);
    label->set_anchor(spec.anchor);
    label->set_border(spec.border);
    label->set_fill(spec.fill);
    label->set_angle(spec.angle);
    // The label sits on the same data point as the symbol, and spec.anchor sets how it lies around
    // that point.
    label->position->setCoords(x, y);
    if (spec.font) label->set_font(*spec.font);
    if (spec.label_z) m_plot->set_z(label, *spec.label_z);
    m.label = label;

    // The affix is made by the caller and only adopted and placed here; remove_marker deletes it
    // along with the symbol and label.
    if (spec.affix) {
        vb->adopt(spec.affix);
        spec.affix->position->setCoords(x, y);
        if (spec.affix_font) spec.affix->set_font(*spec.affix_font);
        if (spec.affix_z) m_plot->set_z(spec.affix, *spec.affix_z);
        m.affix = spec.affix;
    }
    m_markers.emplace_back(name, m);
    request_replot();
    return m_markers.back().second;
}

void Plotter::remove_marker(const QString &name)
{
    const auto it = find_named(m_markers, name);
    if (it == m_markers.end())
        throw PlotLookupError(QStringLiteral("no marker named '%1'").arg(name));
    // The marker is copied before the erase so its item pointers outlive the list entry.
    const Marker m = it->second;
    m_markers.erase(it);
    delete_item(m.mark);
    delete_item(m.label);
    delete_item(m.affix);
    request_replot();
}

void Plotter::remove_markers()
{
    QStringList names;
    for (const auto &entry : m_markers)
        names.append(entry.first);
    for (const QString &name : names)
        remove_marker(name);
}

// ---- Mouse tracker ----------------------------------------------------------

void Plotter::attach_mouse_tracker(QPointF anchor, double z, TrackerFormat format)
{
    // Only one tracker exists at a time; a second call changes nothing, not even the format.
    if (m_tracker_label) return;
    auto *label = new TextItem(m_plot);
    m_vb->adopt(label);
    label->set_anchor(anchor);
    label->set_color(default_foreground());
    m_plot->set_z(label, z);
    m_tracker_label = label;
    m_tracker_format = std::move(format);
    QObject::connect(m_plot, &QCustomPlot::mouseMove, label,
                     [this](QMouseEvent *event) { on_mouse_moved(event); });
}

void Plotter::detach_mouse_tracker()
{
    if (!m_tracker_label) return;
    delete_item(m_tracker_label);
    // Reset so that a later attach_mouse_tracker can make a new label.
    m_tracker_label = nullptr;
    request_replot();
}

void Plotter::on_mouse_moved(QMouseEvent *event)
{
    if (!m_tracker_label) return;
    const QPointF scene = event->position();
    // Outside the main view box the text is blanked but the label is kept. The default format
    // shows the view point (1.234, -5) as "x=1.23, y=-5.00".
    if (m_vb->scene_rect().contains(scene)) {
        const QPointF v = m_vb->map_scene_to_view(scene);
        m_tracker_label->set_text(
            m_tracker_format
                ? m_tracker_format(v.x(), v.y())
                : QStringLiteral("x=%1, y=%2").arg(v.x(), 0, 'f', 2).arg(v.y(), 0, 'f', 2));
        m_tracker_label->position->setCoords(v);
    } else {
        m_tracker_label->set_text({});
    }
    // A replot is requested on every move, inside the view box or not, so a blanked text also
    // shows at once.
    request_replot();
}

// ---- Axes and view boxes ----------------------------------------------------

QCPAxis *Plotter::get_axis(const QString &name) const
{
    // The four side names map to the main view box's axes; any other name goes to the synced axis
    // views.
    if (name == u"left") return m_vb->axis(QCPAxis::atLeft);
    if (name == u"bottom") return m_vb->axis(QCPAxis::atBottom);
    if (name == u"right") return m_vb->axis(QCPAxis::atRight);
    if (name == u"top") return m_vb->axis(QCPAxis::atTop);
    return m_syncav->get_axis(name);
}

void Plotter::set_aixs_label(const QString &name, const QString &text, const QString &units,
                             const QString &unit_prefix)
{
    QString label = text;
    // Text "Voltage", units "V" and prefix "m" give "Voltage (mV)". With empty units the prefix is
    // ignored and the label is the text alone.
    if (!units.isEmpty()) label += QStringLiteral(" (%1%2)").arg(unit_prefix, units);
    get_axis(name)->setLabel(label);
    request_replot();
}

ViewBox *Plotter::get_viewbox(const QString &name) const
{
    // An empty name means the main view box.
    if (name.isEmpty()) return m_vb;
    return m_syncav->get_viewbox(name);
}

ViewBox *Plotter::get_curve_viewbox(const QString &name) const
{
    QCPGraph *curve = named_curve(name);
    // The view box is found through the curve's value axis: the main box's y axis first, then the
    // synced axis views.
    if (curve->valueAxis() == m_vb->y_axis()) return m_vb;
    if (AxisView *av = m_syncav->find_by_yaxis(curve->valueAxis())) return av->vb.get();
    throw PlotLookupError(QStringLiteral("no view box holds the curve '%1'").arg(name));
}

// ---- Image export -----------------------------------------------------------

bool Plotter::export_image(const QString &path, std::optional<int> width, std::optional<int> height)
{
    // The width wins; the exporter keeps the other side in proportion.
    const int w_given = width ? *width : 0;
    // A height counts only when no width is given: for width 800 and height 600 only the width is
    // used. A custom exporter gets 0 for any side that does not count.
    const int h_given = !width && height ? *height : 0;
    if (exporter) return exporter(path, w_given, h_given);
    const QByteArray format = image_format_of(path);
    const int shown_w = m_plot->width();
    const int shown_h = m_plot->height();
    if (format.isEmpty() || shown_w <= 0 || shown_h <= 0) return false;
    int w = shown_w;
    int h = shown_h;
    // For a plot shown at 400x300, width 800 gives 800x600 and height 150 gives 200x150. The
    // max(1) keeps a rounded side from reaching 0: width 1 on 400x100 gives 1x1.
    if (w_given > 0) {
        w = w_given;
        h = std::max(1, qRound(double(w_given) * shown_h / shown_w));
    } else if (h_given > 0) {
        h = h_given;
        w = std::max(1, qRound(double(h_given) * shown_w / shown_h));
    }
    const QPixmap image = m_plot->toPixmap(w, h);
    if (image.isNull()) return false;
    // The image is encoded in memory first, so a failed encode returns false before the file is
    // opened.
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    if (!image.save(&buf, format.constData())) return false;
    // Images go to the data folders too: a link planted at the name is
    // refused rather than followed to overwrite the file it points to.
    const QFileInfo fi(path);
    // A SafeFsError from opening the folder or the file gives false; the result is true only when
    // commit succeeds.
    try {
        const SafeDir dir = SafeDir::open(fi.absolutePath());
        SafeSaveFile file(dir, fi.fileName());
        if (!file.open()) return false;
        if (file.write(bytes) < 0) return false;
        return file.commit();
    } catch (const SafeFsError &) {
        return false;
    }
}
