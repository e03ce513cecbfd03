#pragma once
// The station program as a child process, for the tests and benchmarks that
// see it from outside: its data folder and HOME in a temporary folder, its
// tool server on a free loopback port (written into its configuration
// database before it starts) and its Modbus gateway on another, started
// offscreen and stopped, and the CPU time it (or one of its threads) took,
// from /proc, its memory, and the view its home page shows at start (the
// session store it finds). Header only: the benchmarks include it without
// the tests' libraries. Main thread of a test or benchmark.

#include "core/env.h"
#include "core/textlit.h"
#include "db/database.h"
#include "db/dbi.h"
#include "db/sql.h"
#include "store/localsess.h"
#include "store/schemas.h"
#include "support/freeport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <memory>
#include <utility>

#include <unistd.h>

// The station program to run: TAVO_STATION_EXE from the environment (another
// build of it) when set, else `built`, the build's own.
inline QString station_exe(const QString &built)
{
    return qEnvironmentVariable("TAVO_STATION_EXE", built);
}

class StationProc
{
public:
    // The program's environment in a new temporary folder, its tool server
    // on a free port and its gateway on another.
    explicit StationProc(const QString &exe) : exe(exe)
    {
        home = dir.filePath(S("home"));
        QDir().mkpath(home);
        EnvInputs in;
        in.platform = S("linux");
        in.cwd = dir.path();
        in.home = home;
        in.program = exe;
        in.program_dir = QFileInfo(exe).absolutePath();
        in.uid = 1000;
        env = Env::load(in);
        port = free_port();
        mport = free_port();
        while (mport == port)
            mport = free_port();
        configure([this](Database &conf) {
            conf.execute(sql_update(S("device"), Record{{S("server_port"), qint64(port)}},
                                    SqlWhere("rowid>0")));
        });
    }
    ~StationProc()
    {
        if (proc && proc->state() != QProcess::NotRunning) {
            proc->kill();
            proc->waitForFinished();
        }
    }
    StationProc(const StationProc &) = delete;
    StationProc &operator=(const StationProc &) = delete;

    // Changes the configuration database the program will find.
    void configure(const std::function<void(Database &)> &change)
    {
        Database conf(env.PATH_DATABASE, schemas(), cfg_setting_tables());
        conf.open();
        change(conf);
        conf.close();
    }

    // The home page's view at start: the tool grid (`grid`, `tiles` tool
    // serials in its tiles, at most 8 in two rows of four) or the single-tool
    // view, which shows the first tool that comes online.
    void home_view(bool grid, const QStringList &tiles = {})
    {
        std::unique_ptr<Dbi> dbi = Dbi::open(env.PATH_SESSDB);
        LocalSess sess(*dbi);
        sess.set(S("sa_home/grid_mode"), grid);
        sess.set(S("sa_home/grid_dim"), QVariantList{2, 4});
        for (qsizetype i = 0; i < tiles.size() && i < 8; ++i)
            sess.set(S("sa_home/sn%1").arg(i, 2, 10, QLatin1Char('0')),
                     S("%1;%1").arg(tiles.at(i)));
        dbi->close();
    }

    // Starts the program offscreen, its gateway on `mport` (0: a port it
    // picks), and waits until its tool port takes connections. Its error
    // output goes to this process's unless `forward_errors` is false; its
    // standard output is dropped.
    bool start(bool forward_errors = true, int wait_ms = 60000)
    {
        if (!launch(forward_errors)) return false;
        return QTest::qWaitFor([this] { return port_open(port); }, wait_ms);
    }
    // Starts the program as start() does, without waiting for its tool port
    // (a test that looks at what it does before).
    bool launch(bool forward_errors = true)
    {
        QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
        penv.insert(S("HOME"), home);
        penv.insert(S("QT_QPA_PLATFORM"), S("offscreen"));
        proc = std::make_unique<QProcess>();
        proc->setProcessEnvironment(penv);
        proc->setWorkingDirectory(dir.path());
        if (forward_errors)
            proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        else
            proc->setStandardErrorFile(QProcess::nullDevice());
        proc->setStandardOutputFile(QProcess::nullDevice());
        proc->start(exe, QStringList{S("--mbus-port"), QString::number(mport)} + args);
        return proc->waitForStarted();
    }
    void signal(int sig) { ::kill(pid_t(proc->processId()), sig); }
    // SIGTERM, then the milliseconds until the program ended by itself with
    // status 0; -1 when it did not within `wait_ms`, or ended otherwise.
    qint64 terminate_timed(int wait_ms)
    {
        QElapsedTimer t;
        t.start();
        signal(SIGTERM);
        if (!proc->waitForFinished(wait_ms)) return -1;
        const qint64 ms = t.elapsed();
        qInfo("ended %lld ms after SIGTERM", static_cast<long long>(ms));
        if (proc->exitStatus() != QProcess::NormalExit || proc->exitCode() != 0) return -1;
        return ms;
    }
    // Asks the program to end (SIGTERM) and waits `ms`; then kills it. True
    // when it ended by itself.
    bool stop(int ms)
    {
        if (!proc || proc->state() == QProcess::NotRunning) return true;
        signal(SIGTERM);
        if (proc->waitForFinished(ms)) return true;
        proc->kill();
        proc->waitForFinished();
        return false;
    }

    // The resident memory of the running program in MB (VmRSS, or VmHWM for
    // its peak); -1 when it cannot be read.
    double rss_mb(bool peak = false) const
    {
        if (!proc || proc->state() == QProcess::NotRunning) return -1;
        QFile f(S("/proc/%1/status").arg(proc->processId()));
        if (!f.open(QIODevice::ReadOnly)) return -1;
        const QByteArray key = peak ? "VmHWM:" : "VmRSS:";
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith(key))
                return line.mid(key.size()).trimmed().split(' ').first().toDouble() / 1024.0;
        return -1;
    }
    // The CPU time of the program's main (GUI) thread in seconds; -1 when it
    // cannot be read.
    double gui_cpu_secs() const
    {
        if (!proc || proc->state() == QProcess::NotRunning) return -1;
        return stat_cpu_secs(S("/proc/%1/task/%1/stat").arg(proc->processId()));
    }

    // The CPU time (user and system) the running program took so far, in
    // seconds, or that of its thread named `thread` (the first 15 bytes of
    // the name, all the system keeps, begin with it); -1 when it cannot be
    // read. A thread takes the name of the thread that starts it until it
    // names itself (the result journal's syncer, started by the main worker,
    // never does), so several may bear one name: the one meant is the
    // earliest started of them, whose own starts the others follow. A
    // thread's time is the scheduler's own account in nanoseconds: the clock
    // ticks of its stat line would read the few milliseconds of an idle
    // worker as nothing.
    double cpu_secs(const QString &thread = {}) const
    {
        if (!proc || proc->state() == QProcess::NotRunning) return -1;
        const QString base = S("/proc/%1").arg(proc->processId());
        if (thread.isEmpty()) return stat_cpu_secs(base + S("/stat"));
        const QString tasks = base + S("/task");
        QString first;
        std::pair<qint64, qint64> first_start{-1, -1}; // start time, thread id
        for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks + S("/") + tid + S("/comm"));
            if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith(thread.toUtf8()))
                continue;
            const QList<QByteArray> f = stat_fields(tasks + S("/") + tid + S("/stat"));
            if (f.size() < 20) continue;
            const std::pair<qint64, qint64> start{f.at(19).toLongLong(), tid.toLongLong()};
            if (first.isEmpty() || start < first_start) {
                first = tid;
                first_start = start;
            }
        }
        if (first.isEmpty()) return -1;
        QFile sched(tasks + S("/") + first + S("/schedstat"));
        if (!sched.open(QIODevice::ReadOnly)) return -1;
        return sched.readAll().split(' ').first().toDouble() * 1e-9;
    }

    QString exe;
    QTemporaryDir dir;
    QString home;
    Env env;
    int port = 0;     // the tool server's
    int mport = 0;    // the Modbus gateway's
    QStringList args; // further arguments of the program
    std::unique_ptr<QProcess> proc;

private:
    // The fields of a /proc/.../stat file from its third (the state) on; the
    // command name before them may hold blanks, so they count from its ")".
    static QList<QByteArray> stat_fields(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray line = f.readAll();
        return line.mid(line.lastIndexOf(')') + 2).split(' ');
    }
    // utime + stime of a /proc/.../stat file, in seconds.
    static double stat_cpu_secs(const QString &path)
    {
        const QList<QByteArray> fields = stat_fields(path);
        if (fields.size() < 13) return -1;
        return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) /
               double(::sysconf(_SC_CLK_TCK));
    }
};
