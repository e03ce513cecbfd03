/*
 * Helpers for drawing result curves, where points are packed in fixed 15-byte records. They cover
 * chart tags, mapping sample rates to choice indexes, thinning points for a coarser plot rate,
 * placing limit lines on the matching axis, filling a number format, and building image file
 * names.
 */
#include "views/data/graphcurve.h"

#include "core/textlit.h"

#include "core/safepath.h"
#include "tooldata/datakinds.h"

#include <cmath>

namespace {

constexpr int POINT_SIZE = 15;

bool shows_total_angle(const CurveAxes &a)
{
    // The total angle is shown when the axes do not show the step angle and either side shows the
    // angle.
    return !a.step_ang && (a.l_axis == D_ANG || a.r_axis == D_ANG);
}

double conv(const CurveAxes &a, const QVariant &raw)
{
    const double v = raw.toDouble();
    // Torque values go through tor_conv when it is set.
    return a.tor_conv ? a.tor_conv(v) : v;
}

} // namespace

const std::array<QString, 5> CHART_TYPE_TAGS = {S("T"), S("A"), S("S"), S("TA"), S("TS")};
// Both tag lists share one index order. The second writes the angle as θ.
const std::array<QString, 5> CHART_TYPE_TAGS_SA = {S("T"), S("\u03b8"), S("S"), S("T\u03b8"),
                                                   S("TS")};

int sr_choice_of(double rate)
{
    // Only an exact match counts. An unknown rate gives choice 0.
    for (size_t i = 0; i < SEL_DATA_SR_VALS.size(); ++i)
        if (rate == double(SEL_DATA_SR_VALS[i])) return int(i);
    return 0;
}

int sr_choice_of_index(const QVariant &sridx)
{
    static constexpr std::array<double, 5> rates = {0.5, 1, 2, 5, 10};
    bool ok = false;
    const qint64 i = sridx.toLongLong(&ok);
    // For example, index 2 means rate 2, which is then looked up in SEL_DATA_SR_VALS. A non-number
    // or an index out of range gives 0.
    if (!ok || i < 0 || i >= qint64(rates.size())) return 0;
    return sr_choice_of(rates[size_t(i)]);
}

ThinnedCurve thin_curve(const QList<QByteArray> &chunks, double sr, double plot_sr)
{
    // A rate that is not positive, including NaN, or a plot rate no coarser than the data returns
    // the chunks unchanged.
    if (!(sr > 0) || plot_sr <= sr) return {sr, chunks};
    // A small allowance so that 1 / 0.5 or 5 / 2.5 is never taken one short.
    const auto step = qsizetype(std::floor(plot_sr / sr + 1e-9));
    if (step <= 1) return {sr, chunks};
    QByteArray all;
    for (const QByteArray &c : chunks)
        all += c;
    const qsizetype points = all.size() / POINT_SIZE;
    QByteArray kept;
    kept.reserve((points / step + 1) * POINT_SIZE);
    // For example, sr 0.5 and plot_sr 2 give a step of 4, which keeps every fourth point and
    // reports rate 2. A partial point at the end is dropped.
    for (qsizetype i = 0; i < points; i += step)
        kept.append(all.constData() + i * POINT_SIZE, POINT_SIZE);
    return {sr * double(step), {kept}};
}

QList<CurveLine> holi_lines(const Record &fasn, const CurveAxes &axes)
{
    QList<CurveLine> out;
    // Torque limits go on the left axis only when it shows torque and a high torque is set.
    if (axes.l_axis == D_TOR && fasn.value(S("high_torque")).toDouble() != 0) {
        out.append({S("HI_TOR"), conv(axes, fasn.value(S("high_torque"))), false});
        out.append({S("LO_TOR"), conv(axes, fasn.value(S("low_torque"))), false});
    }
    if (shows_total_angle(axes) && fasn.value(S("high_angle")).toDouble() != 0) {
        // Angle limits go on the right axis unless the left axis shows the angle.
        const bool right = axes.l_axis != D_ANG;
        out.append({S("HI_ANG"), fasn.value(S("high_angle")).toDouble(), right});
        out.append({S("LO_ANG"), fasn.value(S("low_angle")).toDouble(), right});
    }
    return out;
}

std::optional<CurveLine> ds_line(const Record &fasn, const CurveAxes &axes)
{
    if (fasn.value(S("downshift_speed")).toDouble() == 0) return std::nullopt;
    const double ang = fasn.value(S("downshift_angle")).toDouble();
    // A set downshift angle takes the place of the torque, even when no angle axis is shown.
    if (ang != 0) {
        if (!shows_total_angle(axes)) return std::nullopt;
        return CurveLine{S("DS_ANG"), ang, axes.l_axis != D_ANG};
    }
    if (fasn.value(S("downshift_torque")).toDouble() != 0 && axes.l_axis == D_TOR)
        return CurveLine{S("DS_TOR"), conv(axes, fasn.value(S("downshift_torque"))), false};
    return std::nullopt;
}

QString fill_num_format(const QString &format, double value)
{
    QString out;
    out.reserve(format.size() + 8);
    bool done = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // Only the first %d or %.Nf is filled, and %% becomes %. For example, "%.2f Nm" with
        // 3.14159 gives "3.14 Nm". Any other % is kept literally.
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const QChar n = format.at(i + 1);
        if (n == QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        if (!done && n == QLatin1Char('d')) {
            // The value is rounded to the nearest integer, and a non-finite value prints 0.
            out += QString::number(std::isfinite(value) ? std::llround(value) : 0);
            ++i;
            done = true;
            continue;
        }
        if (!done && n == QLatin1Char('.')) {
            qsizetype j = i + 2;
            while (j < format.size() && format.at(j).isDigit())
                ++j;
            if (j > i + 2 && j < format.size() && format.at(j) == QLatin1Char('f')) {
                // Precision is capped at 10 places.
                const int dp = std::min(format.mid(i + 2, j - i - 2).toInt(), 10);
                out += QString::number(value, 'f', dp);
                i = j;
                done = true;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString curve_image_name(const QString &sn, const QString &tmtag, const QString &tag, int sr)
{
    // The serial and time tag are cut to 40 and 20 characters by safe_path_component. The tag is
    // used as given.
    return S("%1_%2_%3_%4.png")
        .arg(safe_path_component(sn, 40), safe_path_component(tmtag, 20), tag)
        .arg(sr);
}
