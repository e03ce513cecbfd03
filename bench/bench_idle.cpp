// The station program idle with eight tools online (a keep-alive from each
// every 5 s, no results): the share of one core its process takes, read
// from /proc over 10 s, and its main worker thread's share. The station runs
// as it ships (offscreen, its logging and consoles as they are); the tools
// are the simulator's, in a process of their own.
//   cpu_pct, main_worker_pct  (lower is better)
// TAVO_STATION_EXE in the environment names another station program to
// measure (another build of it).
//
//   bench_idle
#include "core/textlit.h"
#include "support/stationproc.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr int kTools = 8;
constexpr int kSecs = 10;

void BM_IdleStation(benchmark::State &state)
{
    StationProc station(station_exe(S(TAVO_BENCH_EXE)));
    const int port = station.port;
    QProcess tools;
    tools.setProcessChannelMode(QProcess::SeparateChannels);
    tools.setStandardOutputFile(QProcess::nullDevice());
    const auto stop = [&] {
        tools.kill();
        tools.waitForFinished();
        station.stop(20000);
    };
    if (!station.start(false)) {
        stop();
        state.SkipWithError("the station did not start");
        return;
    }
    tools.start(S(TOOLSIM_EXE), {S("--port"), QString::number(port), S("--count"),
                                 QString::number(kTools), S("--sn"), S("IDLE")});
    QByteArray progress;
    const bool online = QTest::qWaitFor(
        [&] {
            progress += tools.readAllStandardError();
            return progress.count(": online") >= kTools;
        },
        60000);
    if (!online) {
        stop();
        state.SkipWithError("the tools did not come online");
        return;
    }
    // Settled: the handshakes' writes and the first keep-alives are over.
    QTest::qWait(3000);
    const QString worker_thread = S("MainWorkerThre");
    double cpu = 0, worker = 0;
    for (auto _ : state) {
        const double p0 = station.cpu_secs();
        const double w0 = station.cpu_secs(worker_thread);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kSecs));
        const double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double p1 = station.cpu_secs();
        const double w1 = station.cpu_secs(worker_thread);
        state.SetIterationTime(secs);
        cpu = (p1 - p0) / secs * 100.0;
        worker = (w1 - w0) / secs * 100.0;
    }
    stop();
    state.counters["cpu_pct"] = cpu;
    state.counters["main_worker_pct"] = worker;
    std::printf("idle station, %d tools online: %.2f %% of a core (main worker thread %.2f %%)\n",
                kTools, cpu, worker);
}

} // namespace

BENCHMARK(BM_IdleStation)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
