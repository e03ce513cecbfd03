// Live curves on the real program first: the station program as it ships
// (its home page shown, its logging and consoles as the program sets them
// up) with played tools online, each sending a live curve of 20 points a
// chunk every 10 ms (a 0.5 ms tool's pace) and a result after every 100
// chunks (then the next sequence's onset); what the process takes past what
// it takes with the same tools online and idle is what the curves cost.
// The home page shows the first tool in the single-tool view, or all of them
// on the sixteen tiles of the 4 x 4 grid.
//   curves_core_pct: the curves' cost, in % of one core (lower is better)
//   gui_core_pct: the GUI thread's share of it
//
// Then the curve widget alone, without the program (names say so): a live
// rundown at 0.5 ms per point (the highest rate; 61,000 points fill
// the buffers in 30.5 s) arriving in chunks at the tool's own pace, handed
// over as the main worker posts them (the chunks that came within its hold
// together) and drawn by the curve widget in an offscreen window: the CPU of
// one curve per second of curve, eight times that (eight tools' curves), and
// the CPU per redraw, measured with the curve empty, half full and nearly
// full; beside it what the deliveries alone cost the event loop (the same
// wake-ups with nothing to do), and the eight curves' share past that. `ratio` of the
// redraw comparison is the redraw of a nearly full curve over that of a
// short one (lower is better; 1 when the cost does not depend on the points
// held). Beside them, QCustomPlot drawing the same points once from setData
// with adaptive sampling, and the stored-curve path (silent decode, one draw).
//
// TAVO_STATION_EXE in the environment names another station program to
// measure (another build of it).

#include "playedstation.h"

#include "views/plot/fasndefs.h"
#include "views/plot/fasnplot.h"
#include "views/plot/plotwidget.h"
#include "workers/mainworker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtEndian>

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// 61,000 indexes with the origin: the buffers full.
constexpr int POINTS = MSECS_FOR_BUF_SIZE - 1;
constexpr double SR = 0.5;
// The seconds of curve fed live in each measure.
constexpr double WINDOW_MS = 4000;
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

    void reset()
    {
        count = 0;
        cpu = 0;
    }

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

// Runs an event loop that hands over `count` chunks arriving every
// `chunk_ms` the way the main worker posts them: those that came within
// `hold_ms` of the first one waiting, together, to `deliver(from, to)`.
// The GUI thread wakes once per delivery.
template <typename Deliver>
int deliver_paced(int count, double chunk_ms, int hold_ms, Deliver deliver)
{
    QEventLoop loop;
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    pace.setSingleShot(true);
    QElapsedTimer clock;
    int next = 0, wakeups = 0;
    // Chunk k (from 0) arrives at (k + 1) x chunk_ms.
    const auto arrival = [&](int k) { return (k + 1) * chunk_ms; };
    const auto schedule = [&] {
        const double due = arrival(next) + hold_ms;
        pace.start(int(std::max(0.0, std::ceil(due - double(clock.nsecsElapsed()) * 1e-6))));
    };
    QObject::connect(&pace, &QTimer::timeout, &loop, [&] {
        ++wakeups;
        const double now = double(clock.nsecsElapsed()) * 1e-6;
        int to = next;
        while (to < count && arrival(to) <= now)
            ++to;
        deliver(next, to);
        next = to;
        if (next == count)
            loop.quit();
        else
            schedule();
    });
    clock.start();
    schedule();
    loop.exec();
    return wakeups;
}

// ---- The real program ---------------------------------------------------------

constexpr int CURVE_CHUNK_MS = 10;
constexpr int CURVE_POINTS = 20;
constexpr int CHUNKS_PER_RESULT = 100;
constexpr int MEASURE_MS = 10000;

// Serves the played tool until `next` (at most `left` ms), its
// acknowledgements dropped as they come: false when its connection failed.
bool pump_until(PlayedTool &t, std::chrono::steady_clock::time_point next, int left)
{
    const int wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                             next - std::chrono::steady_clock::now())
                             .count());
    const bool ok = t.pump(std::clamp(wait, 0, left));
    t.tool.acks.clear();
    return ok;
}

// What one played tool sends: a chunk every CURVE_CHUNK_MS, a result (OK
// and NG in turn, so the blocks change colour) after every
// CHUNKS_PER_RESULT, and the next sequence's onset before the next curve.
struct CurvePlayer
{
    std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();
    int chunk = 0;
    int results = 0;

    bool step(PlayedTool &t, int left)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= next) {
            if (chunk == 0 && !t.send(t.tool.make_onset())) return false;
            const uint16_t first = uint16_t(1 + chunk * CURVE_POINTS);
            if (!t.send(t.tool.make_curve(1, first, CURVE_POINTS))) return false;
            if (++chunk == CHUNKS_PER_RESULT) {
                simrec::FasnResult r;
                const bool ng = ++results % 2 == 0;
                r.fasten_status = ng ? 107 : 104;
                r.error_message = ng ? 5 : 0;
                if (!t.send(t.tool.make_result(r))) return false;
                chunk = 0;
            }
            next += std::chrono::milliseconds(CURVE_CHUNK_MS);
        }
        return pump_until(t, next, left);
    }
};

void BM_station_live_curves(benchmark::State &state)
{
    const int tools = int(state.range(0));
    const HomeView view = state.range(1) ? HomeView::Grid : HomeView::Single;
    PlayedStation st(QStringLiteral(TAVO_BENCH_EXE), view, tools, QStringLiteral("CURVE"));
    if (!st.start() || !st.idle(4000)) {
        state.SkipWithError(st.error);
        return;
    }
    double idle_pct = 0, gui_idle_pct = 0, pct = 0, gui_pct = 0;
    for (auto _ : state) {
        double c0 = st.cpu_secs(), g0 = st.gui_cpu_secs();
        auto t0 = std::chrono::steady_clock::now();
        st.idle(MEASURE_MS / 2);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        idle_pct = 100 * (st.cpu_secs() - c0) / secs;
        gui_idle_pct = 100 * (st.gui_cpu_secs() - g0) / secs;

        std::vector<CurvePlayer> players(st.tools.size());
        const auto play = [&players](size_t i, PlayedTool &t, int left) {
            return players[i].step(t, left);
        };
        // The first curves settle (the page's first rundown, the first rows
        // stored) before the measure.
        bool ok = st.run_tools(2000, play);
        c0 = st.cpu_secs();
        g0 = st.gui_cpu_secs();
        t0 = std::chrono::steady_clock::now();
        ok = ok && st.run_tools(MEASURE_MS, play);
        secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        pct = 100 * (st.cpu_secs() - c0) / secs;
        gui_pct = 100 * (st.gui_cpu_secs() - g0) / secs;
        state.SetIterationTime(secs);
        if (!ok) {
            state.SkipWithError("a tool lost its connection");
            return;
        }
    }
    state.counters["curves_core_pct"] = pct - idle_pct;
    state.counters["gui_core_pct"] = gui_pct - gui_idle_pct;
    state.counters["process_core_pct"] = pct;
    state.counters["idle_core_pct"] = idle_pct;
    state.SetLabel(view == HomeView::Grid ? "grid" : "single");
}

// What one played tool sends for the memory measure: a result every
// 200 ms, each after two chunks of 50 points.
struct ResultPlayer
{
    std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();
    int results = 0;

    bool step(PlayedTool &t, int left)
    {
        if (std::chrono::steady_clock::now() >= next) {
            if (results % 10 == 0 && !t.send(t.tool.make_onset())) return false;
            for (int c = 0; c < 2; ++c)
                if (!t.send(t.tool.make_curve(1, uint16_t(1 + c * 50), 50))) return false;
            simrec::FasnResult r;
            const bool ng = ++results % 2 == 0;
            r.fasten_status = ng ? 107 : 104;
            r.error_message = ng ? 5 : 0;
            if (!t.send(t.tool.make_result(r))) return false;
            next += std::chrono::milliseconds(200);
        }
        return pump_until(t, next, left);
    }
};

// Eight tools at five results a second with curves, the home page showing:
// the resident memory's growth per minute after the first minute (a
// straight line fitted to a reading every 10 s), over TAVO_BENCH_MINUTES
// minutes in all (3 unless set).
void BM_station_memory(benchmark::State &state)
{
    const int tools = 8;
    const HomeView view = state.range(0) ? HomeView::Grid : HomeView::Single;
    const int minutes = std::max(2, qEnvironmentVariableIntValue("TAVO_BENCH_MINUTES") > 0
                                        ? qEnvironmentVariableIntValue("TAVO_BENCH_MINUTES")
                                        : 3);
    PlayedStation st(QStringLiteral(TAVO_BENCH_EXE), view, tools, QStringLiteral("MEM"));
    if (!st.start() || !st.idle(3000)) {
        state.SkipWithError(st.error);
        return;
    }
    std::vector<ResultPlayer> players(st.tools.size());
    const auto play = [&players](size_t i, PlayedTool &t, int left) {
        return players[i].step(t, left);
    };
    double slope = 0, first = 0, last = 0;
    for (auto _ : state) {
        if (!st.run_tools(60000, play)) {
            state.SkipWithError("a tool lost its connection");
            return;
        }
        // A straight line through (minutes, MiB), by its sums.
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i <= (minutes - 1) * 6; ++i) {
            if (i > 0 && !st.run_tools(10000, play)) {
                state.SkipWithError("a tool lost its connection");
                return;
            }
            const double m =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 60;
            const double rss = st.rss_mib();
            std::fprintf(stderr, "memory: %.2f min %.1f MiB\n", m + 1, rss);
            if (i == 0) first = rss;
            last = rss;
            n += 1;
            sx += m;
            sy += rss;
            sxx += m * m;
            sxy += m * rss;
        }
        slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["mib_per_minute"] = slope;
    state.counters["rss_mib_first"] = first;
    state.counters["rss_mib_last"] = last;
    state.SetLabel(view == HomeView::Grid ? "grid" : "single");
}

// ---- The curve widget alone ------------------------------------------------------

// One curve for a few seconds at the tool's pace, after `fill` points
// decoded silently (a rundown that has been running that long).
void BM_curve_widget_alone_paced(benchmark::State &state)
{
    const int per_chunk = int(state.range(0));
    const int fill = int(state.range(1));
    const double chunk_ms = per_chunk * SR;
    const Rundown r = make_rundown(per_chunk);
    const int first_live = fill / per_chunk;
    const int live_chunks = std::min(int(WINDOW_MS / chunk_ms), int(r.chunks.size()) - first_live);
    Shown shown(D_NONE);
    RedrawMeter meter;
    meter.watch(shown.plot->plot_widget());
    double cpu = 0, chunk_cpu = 0, arrival_cpu = 0;
    int fed = 0, wakeups = 0;
    for (auto _ : state) {
        shown.plot->reset_curve(SR);
        for (int c = 0; c < first_live; ++c)
            shown.plot->update_curve(r.chunks[c], true);
        shown.plot->update_last_curve();
        shown.plot->plot_widget()->replot(QCustomPlot::rpImmediateRefresh);
        QCoreApplication::processEvents();
        meter.reset();
        // The chunks come as the main worker posts them; the event loop runs
        // the redraws and paints between them. Each chunk goes to the curve
        // alone, as the pages hand each on.
        const double t0 = cpu_seconds();
        wakeups +=
            deliver_paced(live_chunks, chunk_ms, MainWorker::CURVE_POST_MS, [&](int from, int to) {
                const double c0 = cpu_seconds();
                for (int c = from; c < to; ++c)
                    shown.plot->update_curve(r.chunks[first_live + c]);
                chunk_cpu += cpu_seconds() - c0;
            });
        cpu += cpu_seconds() - t0;
        fed += live_chunks;
        // The same deliveries with nothing done for them: what the event
        // loop's wake-ups cost in any case.
        const double i0 = cpu_seconds();
        deliver_paced(live_chunks, chunk_ms, MainWorker::CURVE_POST_MS, [](int, int) {});
        arrival_cpu += cpu_seconds() - i0;
    }
    const double curve_secs = fed * chunk_ms / 1000;
    state.counters["chunks"] = live_chunks;
    state.counters["chunks_per_wakeup"] = wakeups ? double(fed) / wakeups : 0;
    state.counters["redraws_per_curve_s"] = meter.count / curve_secs;
    state.counters["ms_per_redraw"] = meter.count ? 1e3 * meter.cpu / meter.count : 0;
    state.counters["cpu_ms_per_curve_s"] = 1e3 * cpu / curve_secs;
    // Of which the chunks' decoding and the drawing of their points; the
    // rest is whole redraws, paints and the event loop.
    state.counters["chunk_cpu_ms_per_curve_s"] = 1e3 * chunk_cpu / curve_secs;
    state.counters["redraw_cpu_ms_per_curve_s"] = 1e3 * meter.cpu / curve_secs;
    state.counters["eight_curves_core_pct"] = 100 * 8 * cpu / curve_secs;
    state.counters["arrival_cpu_ms_per_curve_s"] = 1e3 * arrival_cpu / curve_secs;
    state.counters["eight_curves_core_pct_past_arrival"] =
        100 * 8 * (cpu - arrival_cpu) / curve_secs;
}

// One redraw of a curve holding `points` points, fitted to the view.
double redraw_ms(int points)
{
    const Rundown r = make_rundown(50);
    Shown shown(D_NONE);
    shown.plot->reset_curve(SR);
    int held = 0;
    for (const QByteArray &chunk : r.chunks) {
        if (held >= points) break;
        shown.plot->update_curve(chunk, true);
        held += int(chunk.size() / 15);
    }
    shown.plot->update_last_curve();
    QCustomPlot *plot = shown.plot->plot_widget();
    plot->replot(QCustomPlot::rpImmediateRefresh);
    constexpr int N = 50;
    const double t0 = cpu_seconds();
    for (int i = 0; i < N; ++i)
        plot->replot(QCustomPlot::rpImmediateRefresh);
    return 1e3 * (cpu_seconds() - t0) / N;
}

void BM_widget_alone_redraw_full_vs_short_ratio_lower_is_better(benchmark::State &state)
{
    double full = 0, shorter = 0;
    for (auto _ : state) {
        full += redraw_ms(POINTS);
        shorter += redraw_ms(2000);
    }
    const double n = double(state.iterations());
    state.counters["ms_per_redraw_61000_points"] = full / n;
    state.counters["ms_per_redraw_2000_points"] = shorter / n;
    state.counters["ratio"] = full / shorter;
}

void BM_stored_curve_widget_alone(benchmark::State &state)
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

// Tools, and the home page's view (0 single, 1 grid).
BENCHMARK(BM_station_live_curves)
    ->ArgNames({"tools", "grid"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_station_memory)
    ->ArgNames({"grid"})
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
// Points per chunk (73 fill a frame's 1,100 bytes; the simulator sends 20)
// and the points decoded before the measured seconds.
BENCHMARK(BM_curve_widget_alone_paced)
    ->Args({20, 0})
    ->Args({20, 30000})
    ->Args({20, 54000})
    ->Args({73, 54000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_widget_alone_redraw_full_vs_short_ratio_lower_is_better)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
// The frame alone: background, grid, axes and labels without a curve.
void BM_widget_alone_empty_replot(benchmark::State &state)
{
    Shown shown(D_NONE);
    shown.plot->reset_curve(SR);
    for (auto _ : state)
        shown.plot->plot_widget()->replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_widget_alone_empty_replot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stored_curve_widget_alone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qcp_setdata_once)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // After the table: the stored curve over the one-shot QCustomPlot draw
    // with the same drawing hints (CPU).
    RatioReporter::run(argc, argv, RatioReporter::Clock::Cpu,
                       {{"BM_stored_curve_widget_alone", "BM_qcp_setdata_once/1"}}, 1);
    std::printf("station live curves: the program as it ships, %d-point chunks every %d ms and a "
                "result after every %d from each tool, measured over %d s past the same tools "
                "idle\n",
                CURVE_POINTS, CURVE_CHUNK_MS, CHUNKS_PER_RESULT, MEASURE_MS / 1000);
    std::printf(
        "curve widget alone: one curve at the tool's pace, its share of a core times eight for "
        "eight_curves_core_pct (the station draws one live curve widget at a time), the "
        "chunks handed over as the main worker posts them (those that came within its %d "
        "ms hold together, each drawn as the pages pass it on); left out: they come by a "
        "timer on the GUI thread, not posted from the worker's thread, and the home "
        "page's own work per chunk (its live rules and display) is not run; the live "
        "curve logs nothing per chunk as shipped\n",
        MainWorker::CURVE_POST_MS);
    return 0;
}
