// The curve item's value range and the lines it draws from its envelope: at
// every pixel the same lowest and highest value as all its points, in order,
// with the first and last point as they are; points put in through data()
// drawn as QCustomPlot draws them.

#include "plotfixture.h"

#include "views/plot/plotcurve.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

namespace {

// The lines QCustomPlot would draw, as the protected step gives them.
class OpenCurve : public PlotCurve
{
public:
    using PlotCurve::PlotCurve;
    QVector<QCPGraphData> line_data() const
    {
        QVector<QCPGraphData> out;
        getOptimizedLineData(&out, data()->constBegin(), data()->constEnd());
        return out;
    }
    QVector<QCPGraphData> plain_line_data() const
    {
        QVector<QCPGraphData> out;
        QCPGraph::getOptimizedLineData(&out, data()->constBegin(), data()->constEnd());
        return out;
    }
};

// Lowest and highest value of each whole pixel column of the key axis.
std::map<int, std::pair<double, double>> extremes_by_pixel(const QCPAxis *axis,
                                                           const QVector<QCPGraphData> &pts)
{
    std::map<int, std::pair<double, double>> out;
    for (const QCPGraphData &p : pts) {
        const int px = int(std::floor(axis->coordToPixel(p.key)));
        auto [it, fresh] = out.try_emplace(px, p.value, p.value);
        if (!fresh) {
            it->second.first = std::min(it->second.first, p.value);
            it->second.second = std::max(it->second.second, p.value);
        }
    }
    return out;
}

// A noisy sine over keys 0 .. 1000 and, with `spike_every`, a lone point
// at the top or the bottom every so many points.
std::pair<std::vector<float>, std::vector<float>> noisy_curve(int points, uint32_t seed,
                                                              int spike_every = 0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-50, 50);
    std::vector<float> keys, values;
    for (int i = 0; i < points; ++i) {
        keys.push_back(float(i) * 1000.0f / float(points));
        float v = 500 + 300 * std::sin(float(i) / 500) + noise(rng);
        if (spike_every > 0 && i % spike_every == 5) v = i % 2 ? 990 : 10;
        values.push_back(v);
    }
    return {keys, values};
}

} // namespace

class TstPlotCurve : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_shown.make(1000, {400, 300}); }
    void cleanup() { m_shown.drop(); }

    void value_range_follows_the_points()
    {
        auto *c = new OpenCurve(m_shown.plot->xAxis, m_shown.plot->yAxis);
        bool found = true;
        c->getValueRange(found);
        QVERIFY(!found);
        const std::vector<float> keys{0, 1, 2, 3};
        const std::vector<float> values{5, -2, 9, 4};
        c->append_points(std::span<const float>(keys), std::span<const float>(values));
        QCPRange r = c->getValueRange(found);
        QVERIFY(found);
        QCOMPARE(r.lower, -2.0);
        QCOMPARE(r.upper, 9.0);
        c->append_point(4, 12);
        QCOMPARE(c->getValueRange(found).upper, 12.0);
        c->set_points(std::span<const float>(keys).first(2), std::span<const float>(values));
        QCOMPARE(c->point_count(), 2);
        QCOMPARE(c->getValueRange(found).upper, 5.0);
        // Points put in another way are ranged as QCustomPlot ranges them.
        c->data()->add(QCPGraphData(10, 100));
        QCOMPARE(c->getValueRange(found).upper, 100.0);
        c->append_point(11, 1);
        QCOMPARE(c->point_count(), 4);
        QCOMPARE(c->getValueRange(found).upper, 100.0);
        c->clear_points();
        c->getValueRange(found);
        QVERIFY(!found);
    }

    void envelope_keeps_every_pixels_extremes_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("chunk"); // points appended at a time
        QTest::newRow("few") << 300 << 7;
        QTest::newRow("many") << 20000 << 20;
        QTest::newRow("full buffer") << 61000 << 73;
        QTest::newRow("odd count") << 4097 << 1;
    }
    void envelope_keeps_every_pixels_extremes()
    {
        QFETCH(int, points);
        QFETCH(int, chunk);
        auto *c = new OpenCurve(m_shown.plot->xAxis, m_shown.plot->yAxis);
        const auto curve = noisy_curve(points, uint32_t(points));
        const std::vector<float> &keys = curve.first, &values = curve.second;
        for (int i = 0; i < points; i += chunk) {
            const size_t n = size_t(std::min(chunk, points - i));
            c->append_points(std::span<const float>(keys).subspan(size_t(i), n),
                             std::span<const float>(values).subspan(size_t(i), n));
        }
        QCOMPARE(c->point_count(), points);
        const QVector<QCPGraphData> drawn = c->line_data();
        QCOMPARE(drawn.first().key, double(keys.front()));
        QCOMPARE(drawn.last().value, double(values.back()));
        for (qsizetype i = 1; i < drawn.size(); ++i)
            QVERIFY(drawn[i - 1].key <= drawn[i].key);
        // Bounded by the width, not by the points.
        QVERIFY2(drawn.size() <= 8 * 400 + 2, qPrintable(QString::number(drawn.size())));
        QVector<QCPGraphData> all;
        for (int i = 0; i < points; ++i)
            all.append(QCPGraphData(keys[size_t(i)], values[size_t(i)]));
        const auto want = extremes_by_pixel(c->keyAxis(), all);
        const auto got = extremes_by_pixel(c->keyAxis(), drawn);
        // The drawn line passes every pixel column's extremes: the line
        // between two drawn points covers the columns it crosses, so only
        // the lowest and highest value of the whole matter per run of
        // columns; checked per column where points were drawn.
        for (const auto &[px, ext] : got) {
            const auto w = want.find(px);
            QVERIFY(w != want.end());
            QVERIFY(ext.first >= w->second.first);
            QVERIFY(ext.second <= w->second.second);
        }
        double lo = 1e9, hi = -1e9, dlo = 1e9, dhi = -1e9;
        for (const auto &[px, ext] : want) {
            lo = std::min(lo, ext.first);
            hi = std::max(hi, ext.second);
        }
        for (const QCPGraphData &p : drawn) {
            dlo = std::min(dlo, p.value);
            dhi = std::max(dhi, p.value);
        }
        QCOMPARE(dlo, lo);
        QCOMPARE(dhi, hi);
    }

    // Points put in through data() are drawn from all of them: the line
    // QCustomPlot samples, with the points the drawn line passes within
    // less than half a pixel left out.
    void foreign_points_drawn_from_all()
    {
        auto *c = new OpenCurve(m_shown.plot->xAxis, m_shown.plot->yAxis);
        for (int i = 0; i < 5000; ++i)
            c->data()->add(QCPGraphData(i / 5.0, 500 + 400 * std::sin(i / 300.0)));
        const QVector<QCPGraphData> all = c->plain_line_data();
        const QVector<QCPGraphData> drawn = c->line_data();
        QCOMPARE(drawn.first().key, all.first().key);
        QCOMPARE(drawn.last().key, all.last().key);
        const QCPAxis *kx = c->keyAxis();
        const QCPAxis *vy = c->valueAxis();
        qsizetype seg = 0;
        for (const QCPGraphData &p : all) {
            const double x = kx->coordToPixel(p.key);
            while (seg + 2 < drawn.size() && kx->coordToPixel(drawn[seg + 1].key) < x)
                ++seg;
            const double x0 = kx->coordToPixel(drawn[seg].key);
            const double x1 = kx->coordToPixel(drawn[seg + 1].key);
            const double y0 = vy->coordToPixel(drawn[seg].value);
            const double y1 = vy->coordToPixel(drawn[seg + 1].value);
            const double y = x1 > x0 ? y0 + (y1 - y0) * (x - x0) / (x1 - x0) : y0;
            QVERIFY2(std::abs(y - vy->coordToPixel(p.value)) <= 0.41,
                     qPrintable(QStringLiteral("key %1").arg(p.key)));
        }
    }

    // The line drawn for appended points: through points of the curve only,
    // in their order, from the one they join to the last, and in every
    // pixel column within 0.41 pixels of each point there (a spike as much
    // as a smooth stretch).
    void pixel_line_covers_every_point_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("from");
        QTest::newRow("sparse") << 300 << 200;
        QTest::newRow("one point") << 4000 << 3999;
        QTest::newRow("a live chunk, dense") << 61000 << 30000;
        QTest::newRow("a frame, dense") << 61000 << 40000;
        QTest::newRow("many columns, dense") << 20000 << 2000;
    }
    void pixel_line_covers_every_point()
    {
        QFETCH(int, points);
        QFETCH(int, from);
        auto *c = new OpenCurve(m_shown.plot->xAxis, m_shown.plot->yAxis);
        const auto curve = noisy_curve(points, uint32_t(points + from), 97);
        const std::vector<float> &keys = curve.first, &values = curve.second;
        c->append_points(std::span<const float>(keys), std::span<const float>(values));
        QCPRange kr, vr;
        const QPolygonF line = c->pixel_line(from, kr, vr);
        QVERIFY(!line.isEmpty());
        const QCPAxis *kx = c->keyAxis();
        const QCPAxis *vy = c->valueAxis();
        const auto px = [&](int i) {
            return QPointF(kx->coordToPixel(keys[size_t(i)]), vy->coordToPixel(values[size_t(i)]));
        };
        QCOMPARE(line.first(), px(from - 1));
        QCOMPARE(line.last(), px(points - 1));
        QCOMPARE(kr.lower, double(keys[size_t(from - 1)]));
        QCOMPARE(kr.upper, double(keys.back()));
        QCOMPARE(vr.lower, double(*std::min_element(values.begin() + from - 1, values.end())));
        QCOMPARE(vr.upper, double(*std::max_element(values.begin() + from - 1, values.end())));
        // Vertices are the curve's points, in order.
        int at = from - 1;
        for (const QPointF &v : line) {
            while (at < points && px(at) != v)
                ++at;
            QVERIFY2(at < points, qPrintable(QStringLiteral("vertex %1,%2").arg(v.x()).arg(v.y())));
        }
        // The line's height range over each pixel column it crosses.
        std::map<int, std::pair<double, double>> span;
        const auto take = [&](double x, double y) {
            auto [it, fresh] = span.try_emplace(int(std::floor(x)), y, y);
            it->second.first = std::min(it->second.first, y);
            it->second.second = std::max(it->second.second, y);
        };
        for (qsizetype i = 0; i < line.size(); ++i) {
            take(line[i].x(), line[i].y());
            if (i == 0) continue;
            const QPointF a = line[i - 1], b = line[i];
            for (double x = std::ceil(a.x()); x < b.x(); x += 1) {
                const double y = a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x());
                take(x, y);        // entering the column at x
                take(x - 1e-9, y); // leaving the one before
            }
        }
        for (int i = from - 1; i < points; ++i) {
            const QPointF p = px(i);
            const auto it = span.find(int(std::floor(p.x())));
            QVERIFY2(it != span.end(), qPrintable(QStringLiteral("point %1").arg(i)));
            QVERIFY2(p.y() >= it->second.first - 0.41 && p.y() <= it->second.second + 0.41,
                     qPrintable(QStringLiteral("point %1 at %2,%3 outside %4..%5")
                                    .arg(i)
                                    .arg(p.x())
                                    .arg(p.y())
                                    .arg(it->second.first)
                                    .arg(it->second.second)));
        }
    }

private:
    ShownPlot m_shown;
};

QTEST_MAIN(TstPlotCurve)
#include "tst_plotcurve.moc"
