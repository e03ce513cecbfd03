#pragma once
// Secondary y axes of a plot. Each has a view box of its own over the same
// axis rect: it shares the main view's x axis (so the same x range over the
// same pixels) and takes its y range from the main view's y range through
// `range_trans`, at every change of that range. A fit of the main view
// covers the secondary frames' items too (taken back into the main view's
// units), so that a limit line of a right axis is never left out of view.
// GUI thread.

#include "views/plot/viewbox.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class PlotWidget;
class XViewBox;

using RangeTrans = std::function<double(double)>;

struct AxisView
{
    QCPAxis *axis = nullptr;
    std::unique_ptr<ViewBox> vb;
    // From a y value of the main view to one of this axis; replaceable at
    // any time (then sync_now()). Affine (a scale and an offset), so that a
    // value of this axis can be taken back into the main view's units.
    RangeTrans range_trans;
};

class SyncAxisView : public QObject
{
    Q_OBJECT

public:
    explicit SyncAxisView(PlotWidget *plot);
    ~SyncAxisView() override;

    // A secondary axis: column 0 or less is the axis rect's own right axis,
    // shown; a column above 0 is a further right axis outside it.
    AxisView *add_axis(const QString &name, int column, RangeTrans range_trans);
    // Hides the own right axis, or removes a further one; its curves and
    // items go with it. Throws PlotLookupError for an unknown name.
    void remove_axis(const QString &name);

    AxisView *get_axisview(const QString &name) const; // throws PlotLookupError
    QCPAxis *get_axis(const QString &name) const;      // throws PlotLookupError
    ViewBox *get_viewbox(const QString &name) const;   // throws PlotLookupError
    // The axis view whose frame has `y`, or null.
    AxisView *find_by_yaxis(const QCPAxis *y) const;

    // Passes the main view's y range on at once.
    void sync_now();

    // The bounds, in the main view's units, of the secondary frames' items
    // of `kinds` that are visible and not named in `ignored`.
    std::pair<std::optional<QCPRange>, std::optional<QCPRange>>
    main_bounds_of(ItemKinds kinds, const QStringList &ignored) const;

    const std::vector<std::pair<QString, std::unique_ptr<AxisView>>> &avs() const { return m_avs; }

    // Set while the range is being passed on.
    bool range_syncing = false;

private:
    void on_range_changed();

    PlotWidget *m_plot;
    XViewBox *m_main_vb;
    std::vector<std::pair<QString, std::unique_ptr<AxisView>>> m_avs;
};
