#pragma once
// The main view box of a plot: its axis rect with the bottom and left axes.
// The wheel zooms time only with Ctrl and values only with Shift (both
// otherwise); a left double-click fits the view to chosen items once, or,
// with use_auto_range_toggle, switches automatic ranging back on.
//
// Automatic ranging (on at first, for each axis): before every redraw the
// view fits the visible curves of this view box. Zooming or dragging an axis
// turns it off for that axis, and so does any fit made once. GUI thread.

#include "views/plot/viewbox.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class XViewBox : public QCPAxisRect, public ViewBox
{
    Q_OBJECT

public:
    explicit XViewBox(QCustomPlot *plot);

    // Settings the owner may change.
    bool use_auto_range_toggle = false;
    // Called before each fit.
    std::function<void()> before_auto_items_range;
    // Kinds a fit covers; none means curves.
    std::optional<ItemKinds> auto_range_item_types;
    // Item names (QObject::objectName) left out of a fit.
    QStringList auto_range_ignored_names;
    // The bounds, in this view box's units, of the items of the kinds given
    // that frames linked to it hold (names in the list left out): set by the
    // secondary axes, whose items a fit covers too.
    using Bounds = std::pair<std::optional<QCPRange>, std::optional<QCPRange>>;
    std::function<Bounds(ItemKinds, const QStringList &)> linked_bounds;

    // Fits the view once to the items of `kinds` (else of
    // auto_range_item_types, else curves) of this view box and of the frames
    // linked to it, with the default margin.
    void auto_items_range(std::optional<ItemKinds> kinds = std::nullopt);

    // Automatic ranging of both axes, from the next redraw on.
    void enable_auto_range();
    void disable_auto_range(Qt::Orientations axes);
    bool auto_range_enabled(Qt::Orientation axis) const;

    // While above 0 (a live curve growing), automatic ranging keeps the
    // range as it is while the curves fit in it, and when they leave it,
    // fits them with this share of the span to spare on the side they grow
    // towards: the axes change a few times in a rundown, not at every
    // redraw. 0 (at first) fits them exactly before every redraw.
    void set_grow_ahead(double share);
    double grow_ahead() const { return m_ahead; }
    // The next growth (grow ahead set above 0) starts from the range as it
    // is, kept while the curves fit in it, instead of from a fit of their
    // first points; with automatic ranging on both axes only.
    void keep_frame() { m_frame_kept = m_auto == (Qt::Horizontal | Qt::Vertical); }
    // Whether the next fit leaves the range as it is with these keys and
    // values added to the curves.
    bool keeps_range(const QCPRange &keys, const QCPRange &values) const;

protected:
    void wheelEvent(QWheelEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event, const QVariant &details) override;
    void mouseMoveEvent(QMouseEvent *event, const QPointF &startPos) override;
    void update(UpdatePhase phase) override;

private:
    void apply_auto_range();

    Qt::Orientations m_auto = Qt::Horizontal | Qt::Vertical;
    double m_ahead = 0;
    bool m_grown = false; // a fit with room to spare was made since m_ahead was set
    bool m_frame_kept = false;
};
