#pragma once
// The station's logging as the program ships it, for the benchmarks that
// have a station side: the environment of a release install under a
// temporary home (application log in Base64 at DEBUG, written by the log
// writer), the output console fed by the log's console sink and the Modbus
// console fed through its bridge, both hidden as at start, made by the same
// ConsoleLogs the main window makes. Left out: the redirection of the
// process's own standard output and error (the benchmark prints its table
// there), which no log line takes. Needs a QApplication.

#include "core/env.h"
#include "core/noter.h"
#include "shell/consolelogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>

class ShippedLogs
{
public:
    ShippedLogs()
    {
        EnvInputs in;
        in.platform = QStringLiteral("linux");
        in.home = m_home.path();
        in.cwd = m_home.filePath(QStringLiteral("cwd"));
        in.program = QStringLiteral("tavobench");
        in.program_dir = m_home.path();
        QDir().mkpath(in.cwd);
        set_env(Env::load(in));
        ConsoleLogsOptions o;
        o.redirect_stdio = false;
        m_logs = std::make_unique<ConsoleLogs>(env(), nullptr, o);
    }

    // The application log, as the main worker gets it.
    LoggerPtr app() const { return m_logs->app_logr(); }
    ConsoleLogs &logs() const { return *m_logs; }

    static const char *left_out()
    {
        return "station logging as shipped (Base64 file by the log writer, output and Modbus "
               "consoles attached and hidden); left out: the redirection of standard output; "
               "the log files lie in /dev/shm when it exists";
    }

private:
    // The log files go to memory where there is a tmpfs: a flood of records
    // writes up to the logger's 1 GiB cap, which a shared disk may not
    // spare. Only the log writer's thread touches them.
    static QString home_template()
    {
        const QString shm = QStringLiteral("/dev/shm");
        const QString base =
            QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
        return base + QStringLiteral("/tavo-bench-XXXXXX");
    }
    QTemporaryDir m_home{home_template()};
    std::unique_ptr<ConsoleLogs> m_logs;
};

// Runs `work` on a thread of its own while this (the GUI) thread serves its
// events, as the program's GUI thread does: the consoles' 100 ms flushes.
inline void run_serving_events(const std::function<void()> &work)
{
    QEventLoop loop;
    std::thread t([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    t.join();
}

// The CPU time, in seconds, of this process's threads named `comm` (the log
// writer's, "LogWriter"; the Modbus worker's, "ModbusThread") from the
// scheduler's own account, between mark() and since_mark(), taken thread by
// thread (by its id): what each thread of both reads took between them, and
// all of a thread begun in between. A thread of that name that ends in
// between takes nothing away: a sum by name would lose its whole time and
// could read less than nothing (the worker of the case before, which its
// QThread has let go but which runs on until the system takes it away).
class ThreadsCpu
{
public:
    explicit ThreadsCpu(QString comm) : m_comm(std::move(comm)) { mark(); }

    void mark() { m_mark = read(); }
    double since_mark() const
    {
        double secs = 0;
        for (const auto &[tid, now] : read()) {
            const auto then = m_mark.find(tid);
            secs += now - (then == m_mark.end() ? 0 : then->second);
        }
        return secs;
    }

private:
    // Each thread of the name: its id, its time so far.
    std::map<QString, double> read() const
    {
        std::map<QString, double> out;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile name(tasks.filePath(tid + QStringLiteral("/comm")));
            if (!name.open(QIODevice::ReadOnly) ||
                QString::fromUtf8(name.readAll()).trimmed() != m_comm)
                continue;
            QFile stat(tasks.filePath(tid + QStringLiteral("/schedstat")));
            if (stat.open(QIODevice::ReadOnly))
                out[tid] =
                    QString::fromLatin1(stat.readAll()).section(QLatin1Char(' '), 0, 0).toDouble() *
                    1e-9;
        }
        return out;
    }

    QString m_comm;
    std::map<QString, double> m_mark;
};
