// The consoles under load and the log viewer on a long file.
// - BufferedOutput fed 10,000 writes a second by four threads (the workers'
//   standard output and error at a flood), the output console shown: the GUI
//   thread's CPU time per second of that load (the 100 ms flushes and the
//   console's insertions), reported as the manual time of one second.
// - LogViewer reading a file of 200,000 lines (half Base64, half plain) and
//   keeping the last 4,096, decoded.

#include "core/textlit.h"
#include "shell/logviewer.h"
#include "shell/peekcon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace {

double thread_cpu_seconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void BM_BufferedOutputFourThreads(benchmark::State &state)
{
    constexpr int WRITERS = 4;
    constexpr int PER_SECOND = 10000;
    PeekCon con;
    BufferedOutput out(&con, 256);
    con.show();
    const QString text =
        S("[12:00:00.000   DEBUG] a worker's line of output, some sixty characters\n");
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> writers;
        for (int w = 0; w < WRITERS; ++w)
            writers.emplace_back([&] {
                // Evenly spread: one write every 400 us from each thread.
                const auto step = std::chrono::microseconds(1000000 * WRITERS / PER_SECOND);
                auto next = std::chrono::steady_clock::now();
                while (!stop.load(std::memory_order_relaxed)) {
                    out.write(text);
                    next += step;
                    std::this_thread::sleep_until(next);
                }
            });
        // The GUI thread waits in its event loop as the program's does (a
        // loop of processEvents would spin and measure itself).
        const double cpu0 = thread_cpu_seconds();
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = thread_cpu_seconds() - cpu0;
        stop = true;
        for (std::thread &th : writers)
            th.join();
        state.SetIterationTime(cpu);
    }
    state.SetLabel("manual time: GUI thread CPU time per second of 10,000 writes/s from 4 threads");
}
BENCHMARK(BM_BufferedOutputFourThreads)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_LogViewerTail(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(S("E1.x"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        for (int i = 0; i < 200000; ++i) {
            const QByteArray line = "[2026-12-15 12:00:00.000    INFO] result " +
                                    QByteArray::number(i) + " stored for tool 1234567890";
            f.write(i % 2 ? line.toBase64() : line);
            f.write("\n");
        }
    }
    for (auto _ : state) {
        const QStringList lines = LogViewer::read_tail(path);
        benchmark::DoNotOptimize(lines.size());
    }
    state.SetItemsProcessed(state.iterations() * 200000);
}
BENCHMARK(BM_LogViewerTail)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
