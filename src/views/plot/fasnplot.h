#pragma once
// The fastening-curve widget: torque, angle or speed against time, one
// coloured curve per step, decoded from the 15-byte curve points of the
// chunks a tool sends. Live, the chunks are decoded silently as they come
// and the page draws the running step's curve at its own pace (draw_live),
// or each chunk is decoded and drawn, the running step's curve redrawn on
// every third chunk per axis; a stored curve is decoded silently and drawn
// once. Values go to the two shared
// buffers (fasndefs.h), which belong to the one curve widget on screen: a
// page decodes its chunks again on every show and releases its binding on
// hide (reset_curve without an interval, then free_darray).
//
// Capacity: point k (k >= 1 since the last reset) sits at index k and time
// k x sr; at most min(61,000, 61,000 / sr) indexes, the origin included.
// Points beyond are dropped. GUI thread only.

#include "tooldata/datakinds.h"
#include "tooldata/units.h"
#include "views/plot/plotter.h"

#include <QByteArrayView>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class InfLine;
class Legend;
class PlotWidget;

struct FasnPlotOptions
{
    double sr = 0; // sample interval in ms; 0 means 0.5
    int l_axis = D_TOR;
    int r_axis = D_NONE;
    int src_unit = TOR_UNIT_NM;
    std::optional<int> exh_unit; // none: src_unit
    double cw = 1;               // curve line width in pixels
    Legend *legend = nullptr;    // none: the plotter makes one
    std::optional<double> org_padding;
    // Process-wide default plot colours to apply (plotstyle.h).
    std::optional<QColor> fg, bg;
    QMargins plot_margins{4, 4, 4, 4}; // left, top, right, bottom
};

// A limit line's look: line colour (width 1), the label's fill, the label's
// place along the line (0 to 1) and the line's z value.
struct HLineOptions
{
    QColor line;
    QBrush fill;
    double pos = 0.5;
    double z = 0;
};

class FasnPlot : public QWidget
{
    Q_OBJECT

public:
    // `appwin` is the application window, the widget's parent. Throws
    // UnitError for a torque unit outside 0..4.
    explicit FasnPlot(QWidget *appwin, const FasnPlotOptions &options = {});
    ~FasnPlot() override;

    // Removes every curve, marker and view item and starts a new curve at
    // the origin. With an interval (above 0) it binds the buffers to the
    // axis kinds (PlotError "incorrect l_axis(<kind>)" or "incorrect
    // r_axis(<kind>)" for a kind it cannot bind) and decodes the data given.
    void reset_curve(std::optional<double> sr = std::nullopt,
                     std::optional<QByteArrayView> data = std::nullopt);
    // Decodes one chunk. Without a binding the chunk is dropped.
    void update_curve(QByteArrayView chunk, bool silent = false);
    // Draws the points decoded silently since the last drawing onto the
    // running step's curves, the view growing ahead of a live curve;
    // nothing when no point came.
    void draw_live();
    // Draws the running step's curves from the buffers and, with a right
    // axis, scales it so that the highest left and right values stand at
    // the same height.
    void update_last_curve();
    // Removes every curve with its legend entry; markers, lines and counts
    // stay.
    void clear_curve();
    // Drops the time axis and the buffer bindings (the buffers stay).
    void free_darray();

    // Throws UnitError for a unit outside 0..4.
    void set_torque_unit(int src_unit, std::optional<int> exh_unit = std::nullopt);
    void set_yaxis(int l_axis, int r_axis = D_NONE);
    void set_step_angle_mode(bool on);

    // The time axis and the left (or right) values of the points held,
    // the origin included; views of the buffers, valid until the next
    // decode or reset.
    std::pair<std::span<const float>, std::span<const float>> get_xydata(bool right = false) const;
    // Fits the main view once.
    void auto_range();
    // A horizontal limit line at a value of the left (or right) axis with
    // the key's glossary text as a label that can be dragged along it;
    // stored as a view item under the key, named `item_name` when given.
    InfLine *add_hline(const QString &key, double value, const HLineOptions &options,
                       bool right = false, const QString &item_name = {});
    // Marks the first point of the running step whose value reaches
    // `value` (nothing when none does).
    void add_laststep_ymark(const QString &key, double value, bool right = false);
    // Renders the labels again in the current language.
    void retranslate(bool only_yaxis = false);

    // Read and set by the pages.
    std::unique_ptr<Plotter> pltr;
    XViewBox *vb = nullptr;
    AxisView *r_av = nullptr;
    // Raw torque (x10000 in the source unit) to the display unit, unrounded.
    std::function<double(double)> tor_conv;
    int l_axis = D_TOR;
    int r_axis = D_NONE;
    bool step_ang_mode = false;

    PlotWidget *plot_widget() const { return m_plot; }
    double sr() const { return m_sr; }
    int src_unit() const { return m_src_unit; }
    int exh_unit() const { return m_exh_unit; }
    int dflag() const { return m_dflag; }
    int dcnt() const { return m_dcnt; }
    int capacity() const { return m_cap; }
    int cur_step() const { return m_cur_step; }
    int cur_stepidx() const { return m_cur_stepidx; }
    int update_cnt() const { return m_update_cnt; }
    QCPGraph *cur_curve() const { return m_cur_curve; }
    QCPGraph *cur_curve2() const { return m_cur_curve2; }
    const std::vector<float> &tm_ary() const { return m_tm_ary; }
    bool bound() const { return !m_tm_ary.empty(); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void bind();
    void begin_step(int step);
    void store_point(const uchar *p, bool show);
    void draw_span(QCPGraph *curve, const float *values);
    // Whether the curve lacks points the buffers hold for it.
    bool span_behind(const QCPGraph *curve) const;
    void update_ybounds();
    QString axis_label(int kind) const;
    void apply_colors() const;

    PlotWidget *m_plot = nullptr;
    double m_sr;
    int m_src_unit = TOR_UNIT_NM;
    int m_exh_unit = TOR_UNIT_NM;
    double m_cw;
    std::optional<QColor> m_fg, m_bg;

    int m_dflag = D_NONE;
    int m_r_bound = D_NONE;
    QString m_l_dtext, m_r_dtext;
    std::vector<float> m_tm_ary;
    float *m_tor_ary = nullptr;
    float *m_ang_ary = nullptr;
    float *m_rpm_ary = nullptr;
    int m_cap = 0;
    int m_dcnt = 1;
    int m_cur_step = 0;
    int m_cur_stepidx = 0;
    int m_update_cnt = 0;
    bool m_overflow_logged = false;
    QPointer<QCPGraph> m_cur_curve, m_cur_curve2;
};
