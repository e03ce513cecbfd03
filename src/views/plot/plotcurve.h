#pragma once
// A curve item whose points are given in order of time (set whole, or
// appended as they arrive): beside the points it keeps their value range and
// a peak envelope (the lowest and highest point of every 2, 4, 8, ...
// points), so that fitting a view to it costs the same whatever it holds,
// and a redraw of many points per pixel draws each pixel's extremes from the
// envelope instead of visiting every point; a line is stroked through the
// points that show (a smooth stretch as a few segments). Points set through
// data() are drawn from all of them. GUI thread.

#include <qcustomplot.h>

#include <span>
#include <vector>

class PlotCurve : public QCPGraph
{
    Q_OBJECT

public:
    PlotCurve(QCPAxis *key_axis, QCPAxis *value_axis);

    // Replaces the points (the shorter length of both when they differ).
    template <typename T> void set_points(std::span<const T> keys, std::span<const T> values)
    {
        clear_points();
        append_points(keys, values);
    }
    // Adds points after the last one; keys must not go back.
    template <typename T> void append_points(std::span<const T> keys, std::span<const T> values)
    {
        const size_t n = std::min(keys.size(), values.size());
        QVector<QCPGraphData> pts;
        pts.reserve(qsizetype(n));
        for (size_t i = 0; i < n; ++i)
            pts.append(QCPGraphData(double(keys[i]), double(values[i])));
        append_data(pts);
    }
    // Points in order of time after the last one (else the curve starts its
    // envelope again from all it holds).
    void append_data(const QVector<QCPGraphData> &pts);
    void append_point(double key, double value);
    void clear_points();
    // Points held through this interface (data() shows them all).
    int point_count() const { return m_count; }

    QCPRange getValueRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange &inKeyRange = QCPRange()) const override;

    // The points from index `from` on, joined to the one before, in pixels
    // of the curve's axes as a redraw strokes them: several points a pixel
    // column give its lowest and highest, and the points the line passes
    // close enough are left out. `keys` and `values` get the ranges of all
    // those points. Empty when `from` is not within 1 .. the points held.
    QPolygonF pixel_line(int from, QCPRange &keys, QCPRange &values) const;

protected:
    void getOptimizedLineData(QVector<QCPGraphData> *lineData,
                              const QCPGraphDataContainer::const_iterator &begin,
                              const QCPGraphDataContainer::const_iterator &end) const override;

private:
    // The lowest and highest point of one run of 2^(level+1) points.
    struct Peak
    {
        double lo, hi;
        int lo_at, hi_at;
    };
    // True while the points are those this interface put there.
    bool own_points() const;
    // The envelope's next level, from the one below (or from the points).
    void add_level();
    // Counts the point just added to the container into the range and the
    // envelope.
    void note_point(double key, double value);
    // The value range and envelope again from the points the curve holds.
    void rebuild();
    // The visible points, or the extremes of runs of them (several a pixel).
    void envelope_line_data(QVector<QCPGraphData> *lineData,
                            const QCPGraphDataContainer::const_iterator &begin,
                            const QCPGraphDataContainer::const_iterator &end) const;
    // Leaves out the points the line between their neighbours passes close
    // enough (in pixels).
    void simplify(QVector<QCPGraphData> &pts) const;

    int m_count = 0;
    double m_lo = 0, m_hi = 0;
    double m_first_key = 0, m_last_key = 0;
    std::vector<std::vector<Peak>> m_levels;
};
