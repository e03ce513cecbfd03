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
#include "core/env.h"
#include "core/textlit.h"
#include "db/database.h"
#include "db/sql.h"
#include "store/schemas.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <unistd.h>

namespace {

constexpr int kTools = 8;
constexpr int kSecs = 10;

int free_port()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

bool port_open(int port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    return s.waitForConnected(200);
}

// utime + stime in clock ticks of /proc/<pid>/stat or .../task/<tid>/stat.
qint64 cpu_ticks(const QString &stat_path)
{
    QFile f(stat_path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = f.readAll();
    // The command name may hold blanks: the fields count from its ")".
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return fields.at(11).toLongLong() + fields.at(12).toLongLong();
}

QString main_worker_stat(qint64 pid)
{
    const QString tasks = S("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + S("/") + tid + S("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("MainWorkerThre"))
            return tasks + S("/") + tid + S("/stat");
    }
    return {};
}

void BM_IdleStation(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(S("home"));
    QDir().mkpath(home);
    const QString exe = qEnvironmentVariable("TAVO_STATION_EXE", S(TAVO_BENCH_EXE));
    EnvInputs in;
    in.platform = S("linux");
    in.cwd = dir.path();
    in.home = home;
    in.program = exe;
    in.program_dir = QFileInfo(exe).absolutePath();
    in.uid = 1000;
    const Env env = Env::load(in);
    const int port = free_port();
    {
        Database conf(env.PATH_DATABASE, schemas(), cfg_setting_tables());
        conf.open();
        conf.execute(
            sql_update(S("device"), Record{{S("server_port"), qint64(port)}}, SqlWhere("rowid>0")));
        conf.close();
    }
    QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
    penv.insert(S("HOME"), home);
    penv.insert(S("QT_QPA_PLATFORM"), S("offscreen"));
    QProcess station;
    station.setProcessEnvironment(penv);
    station.setWorkingDirectory(dir.path());
    station.setStandardOutputFile(QProcess::nullDevice());
    station.setStandardErrorFile(QProcess::nullDevice());
    station.start(exe, {S("--mbus-port"), S("0")});
    QProcess tools;
    tools.setProcessChannelMode(QProcess::SeparateChannels);
    tools.setStandardOutputFile(QProcess::nullDevice());
    const auto stop = [&] {
        tools.kill();
        tools.waitForFinished();
        station.terminate();
        if (!station.waitForFinished(20000)) station.kill();
    };
    if (!station.waitForStarted() || !QTest::qWaitFor([&] { return port_open(port); }, 60000)) {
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
    const qint64 pid = station.processId();
    const QString proc_stat = S("/proc/%1/stat").arg(pid);
    const QString worker_stat = main_worker_stat(pid);
    const double hz = double(::sysconf(_SC_CLK_TCK));
    double cpu = 0, worker = 0;
    for (auto _ : state) {
        const qint64 p0 = cpu_ticks(proc_stat);
        const qint64 w0 = cpu_ticks(worker_stat);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kSecs));
        const double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const qint64 p1 = cpu_ticks(proc_stat);
        const qint64 w1 = cpu_ticks(worker_stat);
        state.SetIterationTime(secs);
        cpu = double(p1 - p0) / hz / secs * 100.0;
        worker = double(w1 - w0) / hz / secs * 100.0;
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
