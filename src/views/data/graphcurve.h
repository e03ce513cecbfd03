#pragma once
// What the curve graph page decides before it draws: the plot-rate choices,
// the points kept at a coarser plot rate, the limit and downshift lines of a
// result, the tooltip number formats and the curve image's file name. Pure
// functions over values; any thread.

#include "core/record.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

// The plot-rate choices: glossary keys and intervals in ms (no 0.5 ms).
inline constexpr std::array<const char *, 4> SEL_DATA_SRS = {"DATA_SR_1MS", "DATA_SR_2MS",
                                                             "DATA_SR_5MS", "DATA_SR_10MS"};
inline constexpr std::array<int, 4> SEL_DATA_SR_VALS = {1, 2, 5, 10};
// Chart tags of image file names by chart type, and in step-angle mode.
extern const std::array<QString, 5> CHART_TYPE_TAGS;
extern const std::array<QString, 5> CHART_TYPE_TAGS_SA;

// The choice showing an interval: its place among 1, 2, 5 and 10 ms, else
// the first (1 ms), which also stands for 0.5 ms.
int sr_choice_of(double rate);
// The choice for the device's logging-rate index (0.5, 1, 2, 5, 10 ms); an
// index out of range gives the first.
int sr_choice_of_index(const QVariant &sridx);

// The points drawn: at a plot rate at or below the data rate every point at
// the data rate, chunks as they came; at a coarser plot rate every x-th
// point (x the whole part of plot rate / data rate) at data rate x x, joined
// into one chunk of whole points (a trailing partial point is dropped).
struct ThinnedCurve
{
    double rate = 0;
    QList<QByteArray> chunks;
};
ThinnedCurve thin_curve(const QList<QByteArray> &chunks, double sr, double plot_sr);

// A horizontal line of the plot: the glossary key of its label, its value in
// the axis' units and whether it belongs to the right axis.
struct CurveLine
{
    QString key;
    double value = 0;
    bool right = false;
};
// The axes a chart shows and how torques convert (x 10000 in the source
// unit to the shown unit).
struct CurveAxes
{
    int l_axis = 0;
    int r_axis = 0;
    bool step_ang = false;
    std::function<double(double)> tor_conv;
};
// The high and low lines of a result: torque when the left axis shows
// torque and high_torque is set (the low line also at 0); angle when an
// axis shows total angles and high_angle is set.
QList<CurveLine> holi_lines(const Record &fasn, const CurveAxes &axes);
// The downshift line of a result with a downshift speed: its angle when set
// (only while an axis shows total angles), else its torque on a torque
// chart.
std::optional<CurveLine> ds_line(const Record &fasn, const CurveAxes &axes);

// A printf-style number format of a glossary text ("%d", "%.1f", "%.3f")
// filled with `value`; the first such conversion is replaced, the rest of
// the text is kept as it is.
QString fill_num_format(const QString &format, double value);

// "<sn>_<tmtag>_<tag>_<sr>.png", the serial made safe as part of a file name.
QString curve_image_name(const QString &sn, const QString &tmtag, const QString &tag, int sr);
