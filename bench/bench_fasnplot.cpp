// A live rundown filling the 61,000-point buffers at 0.5 ms per point (30.5 s
// of curve, the highest rate) arriving in chunks, drawn by the curve widget in an
// offscreen window: CPU per redraw and per second of curve. Beside it,
// QCustomPlot drawing the same points once from setData with adaptive
// sampling, and the stored-curve path (silent decode, one draw).

#include "views/plot/fasndefs.h"
#include "views/plot/fasnplot.h"
#include "views/plot/plotwidget.h"

#include <QApplication>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

namespace {

// 61,000 indexes with the origin: the buffers full.
constexpr int POINTS = MSECS_FOR_BUF_SIZE - 1;
constexpr double SR = 0.5;
constexpr double CURVE_SECONDS = POINTS * SR / 1000;
const QSize WIDGET_SIZE(960, 480);

double cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A three-step rundown: a fast run-in, a downshift and the final tightening,
// with some ripple, as the tool packs it.
struct Rundown
{
    std::vector<double> tor_nm;
    QList<QByteArray> chunks;
};

Rundown make_rundown(int per_chunk)
{
    Rundown r;
    r.tor_nm.reserve(POINTS);
    QByteArray chunk;
    qint32 angle = 0;
    qint16 step_angle = 0;
    int last_step = 1;
    for (int k = 1; k <= POINTS; ++k) {
        const int step = k <= 30000 ? 1 : k <= 50000 ? 2 : 3;
        if (step != last_step) step_angle = 0;
        last_step = step;
        const double tor = step == 1   ? 0.4 + 0.2 * std::sin(k / 700.0)
                           : step == 2 ? 0.8 + (k - 30000) * 0.0001 + 0.05 * std::sin(k / 90.0)
                                       : 2.8 + (k - 50000) * 0.0005;
        const int rpm = step == 1 ? 600 : step == 2 ? 200 : 60;
        angle += 1;
        step_angle = qint16(step_angle + 1);
        QByteArray p(15, '\0');
        auto *b = reinterpret_cast<uchar *>(p.data());
        b[0] = uchar(step);
        qToLittleEndian<quint16>(quint16(k), b + 1);
        qToLittleEndian<quint32>(quint32(std::lround(tor * 10000)), b + 3);
        qToLittleEndian<qint32>(angle, b + 7);
        qToLittleEndian<quint16>(quint16(rpm), b + 11);
        qToLittleEndian<qint16>(step_angle, b + 13);
        chunk += p;
        r.tor_nm.push_back(tor);
        if (k % per_chunk == 0 || k == POINTS) {
            r.chunks.append(chunk);
            chunk.clear();
        }
    }
    return r;
}

// Counts the redraws of a plot and the CPU time spent in them.
struct RedrawMeter
{
    int count = 0;
    double cpu = 0;
    double started = 0;

    void watch(QCustomPlot *plot)
    {
        QObject::connect(plot, &QCustomPlot::beforeReplot, plot,
                         [this] { started = cpu_seconds(); });
        QObject::connect(plot, &QCustomPlot::afterReplot, plot, [this] {
            cpu += cpu_seconds() - started;
            ++count;
        });
    }
};

struct Shown
{
    QWidget window;
    FasnPlot *plot;

    explicit Shown(int r_axis)
    {
        FasnPlotOptions o;
        o.r_axis = r_axis;
        o.cw = 2;
        plot = new FasnPlot(&window, o);
        window.resize(WIDGET_SIZE);
        plot->resize(WIDGET_SIZE);
        plot->set_yaxis(D_TOR, r_axis);
        window.show();
        QCoreApplication::processEvents();
    }
};

void BM_live_rundown(benchmark::State &state)
{
    const int per_chunk = int(state.range(0));
    const int r_axis = int(state.range(1));
    const Rundown r = make_rundown(per_chunk);
    Shown shown(r_axis);
    RedrawMeter meter;
    meter.watch(shown.plot->plot_widget());
    double cpu = 0;
    for (auto _ : state) {
        const double t0 = cpu_seconds();
        shown.plot->reset_curve(SR);
        for (const QByteArray &chunk : r.chunks) {
            shown.plot->update_curve(chunk);
            // The chunks' signals come from the event loop, which runs the
            // queued redraw and the paint between them.
            QCoreApplication::processEvents();
        }
        shown.plot->update_last_curve();
        QCoreApplication::processEvents();
        cpu += cpu_seconds() - t0;
    }
    const double n = double(state.iterations());
    state.counters["chunks"] = double(r.chunks.size());
    state.counters["redraws"] = meter.count / n;
    state.counters["ms_per_redraw"] = meter.count ? 1e3 * meter.cpu / meter.count : 0;
    state.counters["cpu_ms_per_curve_s"] = 1e3 * cpu / n / CURVE_SECONDS;
    state.counters["eight_curves_core_pct"] = 100 * 8 * cpu / n / CURVE_SECONDS;
}

void BM_stored_curve(benchmark::State &state)
{
    const Rundown r = make_rundown(50);
    Shown shown(D_NONE);
    for (auto _ : state) {
        shown.plot->reset_curve(SR);
        for (const QByteArray &chunk : r.chunks)
            shown.plot->update_curve(chunk, true);
        shown.plot->update_last_curve();
        shown.plot->plot_widget()->replot(QCustomPlot::rpImmediateRefresh);
    }
}

void BM_qcp_setdata_once(benchmark::State &state)
{
    const Rundown r = make_rundown(50);
    QVector<double> keys(POINTS + 1), values(POINTS + 1);
    for (int k = 0; k <= POINTS; ++k) {
        keys[k] = k * SR;
        values[k] = k ? r.tor_nm[size_t(k - 1)] : 0;
    }
    QWidget window;
    auto *plot = new QCustomPlot(&window);
    window.resize(WIDGET_SIZE);
    plot->resize(WIDGET_SIZE);
    window.show();
    QCoreApplication::processEvents();
    // 1: the polyline hint every plot of the station sets (PlotWidget).
    plot->setPlottingHint(QCP::phFastPolylines, state.range(0) != 0);
    QCPGraph *graph = plot->addGraph();
    graph->setAdaptiveSampling(true);
    graph->setPen(QPen(QColor("#ffa500"), 2));
    plot->xAxis->setRange(0, POINTS * SR);
    plot->yAxis->setRange(0, 6);
    for (auto _ : state) {
        graph->setData(keys, values, true);
        plot->replot(QCustomPlot::rpImmediateRefresh);
    }
}

} // namespace

// Points per chunk (73 fill a frame's 1,100 bytes) and the right axis's kind.
BENCHMARK(BM_live_rundown)
    ->Args({73, D_NONE})
    ->Args({50, D_NONE})
    ->Args({20, D_NONE})
    ->Args({73, D_ANG})
    ->Unit(benchmark::kMillisecond);
// The frame alone: background, grid, axes and labels without a curve.
void BM_empty_replot(benchmark::State &state)
{
    Shown shown(D_NONE);
    shown.plot->reset_curve(SR);
    for (auto _ : state)
        shown.plot->plot_widget()->replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_empty_replot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stored_curve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qcp_setdata_once)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Prints the ratios to the one-shot QCustomPlot draw with the same drawing
// hints after the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            cpu_ms[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto ref = cpu_ms.find("BM_qcp_setdata_once/1");
        if (ref == cpu_ms.end() || ref->second <= 0) return;
        for (const auto &[name, ms] : cpu_ms)
            if (name.rfind("BM_live", 0) == 0 || name.rfind("BM_stored", 0) == 0)
                std::printf("%s / QCustomPlot setData once = %.1f\n", name.c_str(),
                            ms / ref->second);
    }

private:
    std::map<std::string, double> cpu_ms;
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
