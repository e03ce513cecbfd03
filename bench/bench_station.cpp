// The station program at full rate, seen from outside: the station as it
// ships (offscreen, its window with the home page showing, its logging and
// consoles as they are), its home page in the single-tool view or the tool
// grid (chosen by the session store it finds), and 1 or 8 simulated tools
// (the simulator in a process of its own) sending results with their curves
// (2 chunks of 50 points) as fast as the station acknowledges them, each
// keeping 8 waiting for their acknowledgement. Over the measured time it
// reads, every 20 ms, the results acknowledged (the simulator's report) and
// the rows committed (the year's file); then it stops the station with
// SIGTERM under that load. Counters:
//   acked_per_s, stored_per_s     results acknowledged and rows committed
//   stored_ratio (higher is better, 1 at most)  rows committed over results
//                                 acknowledged in the measured time
//   backlog_p50_ms, backlog_p99_ms  results acknowledged and not committed,
//                                 in milliseconds of acknowledgements
//                                 (read 20 ms apart, so a few ms either way)
//   mem_growth_mb                 resident memory at the end less at the start
//                                 of the measured time; mem_peak_mb, the peak
//   cpu_pct, gui_pct              the process's and its GUI thread's share of
//                                 one core
//   gui_longest_run_ms            the longest the GUI thread ran without a
//                                 break (its run time read every millisecond):
//                                 what a click can wait at most before the
//                                 window starts on it
//   stop_ms                       SIGTERM to the end of the process
//   lost                          acknowledged results not in the year's file
//                                 (or twice in it) after the stop: 0
// Arguments: tools (1 or 8), view (0 single tool, 1 grid), console (0 the
// program as it ships; 1 in debug mode, started under an in-house name, its
// output console shut; 2 the same with the output console open from the
// start, `--open-console`, and so laying out the log lines of every result
// as they come; its log must say so). The measured time
// is TAVO_BENCH_SECS seconds (30 unless set; the goal's run is 600). With
// TAVO_BENCH_RESULT_MS set, each tool sends a result every so many ms
// instead of as fast as it is acknowledged (200: 5 results a second).
// TAVO_STATION_EXE in the environment names another station program to
// measure (another build of it). The closing lines give each case's figures
// as the median over its repetitions (--benchmark_repetitions), the results
// lost and the stops that did not come of any repetition.
//
//   bench_station --benchmark_filter='Station/8/1/2'
#include "core/dumper.h"
#include "core/textlit.h"
#include "percentile.h"
#include "store/fasndb.h"
#include "support/stationproc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWindow = 8;
constexpr int kSampleMs = 20;
constexpr int kWarmMs = 3000;

int measured_secs()
{
    const int s = qEnvironmentVariableIntValue("TAVO_BENCH_SECS");
    return s > 0 ? s : 30;
}

// The simulator's latest totals: "totals sent <n> acknowledged <m>".
struct SimProgress
{
    QProcess proc;
    QByteArray pending;
    QByteArray lines;
    qint64 acked = 0;
    int online = 0;

    void read()
    {
        pending += proc.readAllStandardError();
        static const QRegularExpression re(S("^totals sent (\\d+) acknowledged (\\d+)$"));
        const qsizetype end = pending.lastIndexOf('\n');
        if (end < 0) return;
        for (const QByteArray &line : pending.left(end).split('\n')) {
            if (line.endsWith(": online")) ++online;
            const QRegularExpressionMatch m = re.match(QString::fromUtf8(line));
            if (m.hasMatch()) acked = m.captured(2).toLongLong();
        }
        pending.remove(0, end + 1);
    }
};

// Rows of the year's file; -1 when it cannot be read now.
qint64 rows_stored(const QString &folder)
{
    try {
        std::unique_ptr<Dbi> dbi =
            get_fasn_dbi(folder, fasndb_current_year(), FasnDbSetup::None, true);
        if (!dbi) return 0;
        const auto n = dbi->fetchone_col0(SqlStmt(S("select count(*) from data")));
        dbi->close();
        return n ? n->toLongLong() : 0;
    } catch (const std::exception &) {
        return -1;
    }
}

// Each tool's acknowledged results against the rows: those not stored once.
qint64 lost_results(const QByteArray &totals, const QString &folder)
{
    static const QRegularExpression re(
        S("^(\\S+): sent (\\d+) acknowledged (\\d+)(?: unacknowledged ([\\d,]+))?$"));
    QHash<QString, QList<qint64>> rows;
    std::unique_ptr<Dbi> dbi = get_fasn_dbi(folder, fasndb_current_year(), FasnDbSetup::None, true);
    if (!dbi) return -1;
    for (const QVariantList &r : dbi->fetch_list(SqlStmt(S("select tool_sn, data_sn from data"))))
        rows[r.at(0).toString()].append(r.at(1).toLongLong());
    dbi->close();
    qint64 lost = 0;
    int tools = 0;
    for (const QByteArray &line : totals.split('\n')) {
        const QRegularExpressionMatch m = re.match(QString::fromUtf8(line.trimmed()));
        if (!m.hasMatch()) continue;
        ++tools;
        const QList<qint64> &sns = rows.value(m.captured(1));
        const QSet<qint64> once(sns.cbegin(), sns.cend());
        lost += sns.size() - once.size();
        QSet<qint64> open;
        for (const QString &sn : m.captured(4).split(QLatin1Char(','), Qt::SkipEmptyParts))
            open.insert(sn.toLongLong());
        for (qint64 sn = 1; sn <= m.captured(2).toLongLong(); ++sn)
            if (!open.contains(sn) && !once.contains(sn)) ++lost;
    }
    return tools > 0 ? lost : -1;
}

// Whether the program's log (written in the clear in debug mode) says that
// the output console opened.
bool console_opened(const QString &logs)
{
    for (const QFileInfo &fi : QDir(logs).entryInfoList(QDir::Files)) {
        QFile f(fi.filePath());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains("output console opened at start"))
            return true;
    }
    return false;
}

// Reads, every millisecond on a thread of its own, how long the thread
// `tid` of process `pid` has run (schedstat, in nanoseconds) and keeps the
// longest stretch of readings in which it ran all the time (at least 90 % of
// the time between them): a click waits at most that long for the thread.
class RunStretch
{
public:
    RunStretch(qint64 pid, qint64 tid)
        : m_path(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(tid).toStdString())
    {
        m_thread = std::thread([this] { run(); });
    }
    ~RunStretch() { stop(); }
    // Ends the readings; the longest stretch in milliseconds.
    double stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_longest_ns / 1e6;
    }

private:
    std::optional<double> run_ns() const
    {
        std::FILE *f = std::fopen(m_path.c_str(), "r");
        if (!f) return std::nullopt;
        unsigned long long ns = 0;
        const int n = std::fscanf(f, "%llu", &ns);
        std::fclose(f);
        return n == 1 ? std::optional<double>(double(ns)) : std::nullopt;
    }
    void run()
    {
        using clock = std::chrono::steady_clock;
        std::optional<double> last = run_ns();
        auto t_last = clock::now();
        double stretch = 0;
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const std::optional<double> now = run_ns();
            const auto t = clock::now();
            const double wall =
                double(std::chrono::duration_cast<std::chrono::nanoseconds>(t - t_last).count());
            if (now && last && *now - *last >= 0.9 * wall)
                stretch += wall;
            else
                stretch = 0;
            m_longest_ns = std::max(m_longest_ns.load(), stretch);
            last = now;
            t_last = t;
        }
    }

    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_longest_ns{0};
    std::thread m_thread;
};

struct Figures
{
    double acked = 0, stored = 0, ratio = 0, p50 = 0, p99 = 0, growth = 0, peak = 0, cpu = 0,
           gui = 0, gui_run = 0, stop = 0, lost = 0;
};
// Each case's figures, one entry a repetition.
std::map<std::string, std::vector<Figures>> g_figures;

void BM_Station(benchmark::State &state)
{
    const int ntools = int(state.range(0));
    const bool grid = state.range(1) != 0;
    const int console = int(state.range(2));
    StationProc station(station_exe(S(TAVO_BENCH_EXE)));
    // Debug mode, where the output console may open, comes with a program
    // name ending in "qov": a link of that name to the program.
    if (console > 0) {
        const QString link = station.dir.filePath(S("tavo_qov"));
        if (!QFile::link(station.exe, link)) {
            state.SkipWithError("no link to the station program");
            return;
        }
        station.exe = link;
        if (console == 2) station.args << S("--open-console");
    }
    QStringList sns;
    for (int i = 1; i <= ntools; ++i)
        sns << (ntools == 1 ? S("BS") : S("BS-%1").arg(i, 3, 10, QLatin1Char('0')));
    station.home_view(grid, sns);
    SimProgress sim;
    sim.proc.setProcessChannelMode(QProcess::SeparateChannels);
    const auto kill_all = [&] {
        sim.proc.kill();
        sim.proc.waitForFinished();
        station.stop(20000);
    };
    if (!station.start(false)) {
        kill_all();
        state.SkipWithError("the station did not start");
        return;
    }
    // Asked for as the event loop first runs; looked for before the load,
    // whose log lines soon roll the first log file away.
    if (console == 2 &&
        !QTest::qWaitFor([&] { return console_opened(station.env.DPO_APP_LOGS); }, 20000)) {
        kill_all();
        state.SkipWithError("the output console did not open");
        return;
    }
    const QString folder = station.env.DPO_DATABASE;
    const int every_ms = qEnvironmentVariableIntValue("TAVO_BENCH_RESULT_MS");
    sim.proc.start(S(TOOLSIM_EXE),
                   {S("--port"), QString::number(station.port), S("--count"),
                    QString::number(ntools), S("--sn"), S("BS"),
                    every_ms > 0 ? S("--results") : S("--flood"),
                    QString::number(every_ms > 0 ? every_ms : kWindow), S("--curve-chunks"), S("2"),
                    S("--curve-points"), S("50"), S("--keepalive"), S("1000"),
                    // As tools do, what is not acknowledged goes again.
                    S("--resend-after"), S("1000"), S("--report"), QString::number(kSampleMs)});
    const bool online = QTest::qWaitFor(
        [&] {
            sim.read();
            return sim.online >= ntools;
        },
        60000);
    if (!online) {
        kill_all();
        state.SkipWithError("the tools did not come online");
        return;
    }
    QTest::qWait(kWarmMs);

    Figures f;
    bool died = false;
    for (auto _ : state) {
        std::vector<double> backlog;
        sim.read();
        const qint64 acked0 = sim.acked;
        qint64 stored0 = rows_stored(folder);
        const double rss0 = station.rss_mb();
        const double cpu0 = station.cpu_secs();
        const double gui0 = station.gui_cpu_secs();
        const qint64 pid = station.proc->processId();
        RunStretch gui_run(pid, pid);
        QElapsedTimer t;
        t.start();
        std::vector<std::pair<qint64, qint64>> samples; // acknowledged, stored
        while (t.elapsed() < qint64(measured_secs()) * 1000) {
            QTest::qWait(kSampleMs);
            sim.read();
            const qint64 stored = rows_stored(folder);
            if (stored >= 0) samples.emplace_back(sim.acked, stored);
        }
        const double secs = double(t.elapsed()) / 1000.0;
        f.gui_run = gui_run.stop();
        // Figures of a program that ended on the way would read as a calm
        // station.
        if (station.proc->state() == QProcess::NotRunning) {
            const std::string why =
                S("the station ended during the run (%1, status %2)")
                    .arg(station.proc->exitStatus() == QProcess::CrashExit ? S("crashed")
                                                                           : S("exited"))
                    .arg(station.proc->exitCode())
                    .toStdString();
            kill_all();
            state.SkipWithError(why.c_str());
            died = true;
            break;
        }
        sim.read();
        const double cpu1 = station.cpu_secs();
        const double gui1 = station.gui_cpu_secs();
        const double rss1 = station.rss_mb();
        f.peak = station.rss_mb(true);
        const qint64 acked1 = sim.acked;
        const qint64 stored1 = rows_stored(folder);
        if (stored0 < 0) stored0 = samples.empty() ? 0 : samples.front().second;
        f.acked = double(acked1 - acked0) / secs;
        f.stored = double(stored1 - stored0) / secs;
        f.ratio = acked1 > acked0 ? double(stored1 - stored0) / double(acked1 - acked0) : 0;
        for (const auto &[a, s] : samples)
            backlog.push_back(f.acked > 0 ? double(std::max<qint64>(0, a - s)) / f.acked * 1000.0
                                          : 0);
        std::sort(backlog.begin(), backlog.end());
        f.p50 = percentile(backlog, 50);
        f.p99 = percentile(backlog, 99);
        f.growth = rss1 - rss0;
        f.cpu = (cpu1 - cpu0) / secs * 100.0;
        f.gui = (gui1 - gui0) / secs * 100.0;
        state.SetIterationTime(secs);

        // A stop under that load.
        QElapsedTimer st;
        st.start();
        const bool ended = station.stop(60000);
        f.stop = ended ? double(st.elapsed()) : -1;
    }
    if (died) return;
    ::kill(pid_t(sim.proc.processId()), SIGTERM);
    sim.proc.waitForFinished(20000);
    f.lost = double(lost_results(sim.proc.readAllStandardOutput(), folder));

    state.counters["acked_per_s"] = f.acked;
    state.counters["stored_per_s"] = f.stored;
    state.counters["stored_ratio"] = f.ratio;
    state.counters["backlog_p50_ms"] = f.p50;
    state.counters["backlog_p99_ms"] = f.p99;
    state.counters["mem_growth_mb"] = f.growth;
    state.counters["mem_peak_mb"] = f.peak;
    state.counters["cpu_pct"] = f.cpu;
    state.counters["gui_pct"] = f.gui;
    state.counters["gui_longest_run_ms"] = f.gui_run;
    state.counters["stop_ms"] = f.stop;
    state.counters["lost"] = f.lost;
    static const char *const consoles[] = {"", ", debug mode", ", console open"};
    g_figures[std::to_string(ntools) + (ntools == 1 ? " tool, " : " tools, ") +
              (grid ? "grid" : "single view") + consoles[std::clamp(console, 0, 2)]]
        .push_back(f);
}

} // namespace

BENCHMARK(BM_Station)
    ->ArgsProduct({{1, 8}, {0, 1}, {0, 1, 2}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The bench's own reads of the year's file say nothing.
    Dumper::set_default_logr(std::make_shared<Logger>(S("bench"), LogLevel::Critical + 1));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Over repetitions (--benchmark_repetitions), each figure's median (the
    // stop's over the runs that stopped); results lost, and a stop that did
    // not come, in any of them.
    for (const auto &entry : g_figures) {
        const auto &[key, runs] = entry;
        const auto med = [&entry](double Figures::*figure) {
            const auto &runs = entry.second;
            return median_of(runs, [figure](const Figures &f) { return f.*figure; });
        };
        double lost = 0;
        int unstopped = 0;
        std::vector<double> stops;
        for (const Figures &f : runs) {
            lost = std::max(lost, f.lost);
            if (f.stop < 0)
                ++unstopped;
            else
                stops.push_back(f.stop);
        }
        std::printf(
            "%s, median of %zu run(s): %.0f acknowledged/s, %.0f stored/s (ratio %.3f), backlog "
            "p50 %.0f ms p99 %.0f ms, memory %+.1f MB (peak %.0f MB), CPU %.0f %% (GUI thread %.0f "
            "%%, longest run %.0f ms), stop %.0f ms; in any run: lost %.0f, not stopped %d\n",
            key.c_str(), runs.size(), med(&Figures::acked), med(&Figures::stored),
            med(&Figures::ratio), med(&Figures::p50), med(&Figures::p99), med(&Figures::growth),
            med(&Figures::peak), med(&Figures::cpu), med(&Figures::gui), med(&Figures::gui_run),
            median(stops), lost, unstopped);
    }
    return 0;
}
