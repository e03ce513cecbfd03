// The station program before its main window, seen from outside: a terminate
// signal while a start-up box waits for its answer, or at any moment before,
// ends the process at once with status 1, the box it waits in never deletes
// anything, and a lock that cannot be taken keeps the station from starting.
// TAVO_BENCH_EXE is the program under test.

#include "core/env.h"
#include "core/textlit.h"
#include "db/dbi.h"
#include "shell/applock.h"
#include "store/fasndb.h"
#include "support/sigtermstate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>

namespace {

// The station's environment for a home folder of the test's own.
Env station_env(const QString &home, const QString &cwd)
{
    EnvInputs in;
    in.platform = S("linux");
    in.cwd = cwd;
    in.home = home;
    in.program = S(TAVO_BENCH_EXE);
    in.program_dir = QFileInfo(in.program).absolutePath();
    in.uid = 1000;
    return Env::load(in);
}

class Station
{
public:
    Station(const QString &home, const QString &cwd)
    {
        QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
        penv.insert(S("HOME"), home);
        penv.insert(S("QT_QPA_PLATFORM"), S("offscreen"));
        proc.setProcessEnvironment(penv);
        proc.setWorkingDirectory(cwd);
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start(S(TAVO_BENCH_EXE), {S("--mbus-port"), S("0")});
    }
    ~Station()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished();
        }
    }
    // Waits until the output holds `line`.
    bool wait_for(const QString &line, int ms = 60000)
    {
        return QTest::qWaitFor(
            [&] {
                out += QString::fromUtf8(proc.readAll());
                return out.contains(line);
            },
            ms);
    }
    // Once the output holds `line` and the process still runs a moment
    // later (a box waits), sends SIGTERM: the process must end at once with
    // status 1.
    void terminate_after(const QString &line)
    {
        QVERIFY2(wait_for(line), qPrintable(out));
        QTest::qWait(300);
        QVERIFY2(proc.state() == QProcess::Running, qPrintable(out));
        QElapsedTimer t;
        t.start();
        ::kill(pid_t(proc.processId()), SIGTERM);
        QVERIFY2(proc.waitForFinished(20000), "SIGTERM ignored");
        QVERIFY2(t.elapsed() < 10000, qPrintable(out));
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 1);
    }

    QProcess proc;
    QString out;
};

} // namespace

class TstStationStart : public QObject
{
    Q_OBJECT

private slots:
    void terminated_while_another_station_runs()
    {
        QTemporaryDir dir;
        const QString home = dir.filePath(S("home"));
        QDir().mkpath(home);
        const Env e = station_env(home, dir.path());
        // The station of this data folder already runs.
        SingletonAppLock first(e.DPO_DATABASE);
        QVERIFY(first.held());
        Station st(home, dir.path());
        st.terminate_after(S("another station holds"));
    }

    void terminated_while_the_startup_check_asks()
    {
        QTemporaryDir dir;
        const QString home = dir.filePath(S("home"));
        QDir().mkpath(home);
        const Env e = station_env(home, dir.path());
        // The year's file is of another version: the check asks.
        const int year = fasndb_current_year();
        {
            std::unique_ptr<Dbi> dbi = get_fasn_dbi(e.DPO_DATABASE, year, FasnDbSetup::Sync);
            dbi->execute(SqlStmt(S("update info set ver=2000")));
            dbi->execute(SqlStmt(S("insert into data(data_sn, tool_sn) values(1, 'SN-1')")));
            dbi->close();
        }
        Station st(home, dir.path());
        st.terminate_after(S("======== Startup process ======="));
        if (QTest::currentTestFailed()) return;
        // Nothing was deleted or moved.
        QCOMPARE(QDir(e.DPO_DATABASE).entryList({S("data*.db")}, QDir::Files),
                 QStringList{QFileInfo(fasndb_path(e.DPO_DATABASE, year)).fileName()});
        QCOMPARE(stored_count(e.DPO_DATABASE, year), 1);
    }

    // Whatever stands at the lock file's name, the station refuses to start
    // (its box waits) and never reaches the start-up check: never two
    // stations on one data folder.
    void refused_by_an_obstacle_at_the_lock()
    {
        QTemporaryDir dir;
        const QString home = dir.filePath(S("home"));
        QDir().mkpath(home);
        const Env e = station_env(home, dir.path());
        QVERIFY(QDir().mkpath(e.DPO_DATABASE + S("/.TavoSingleton.lock")));
        Station st(home, dir.path());
        st.terminate_after(S("single-instance lock not taken"));
        QVERIFY2(!st.out.contains(S("Startup process")), qPrintable(st.out));
    }

    void terminated_as_it_starts_data()
    {
        QTest::addColumn<int>("ms");
        for (int ms : {0, 10, 30, 60, 100, 200})
            QTest::addRow("%d ms", ms) << ms;
    }

    // A terminate signal at any moment of the start, from the launcher's
    // first instruction on and while the program's libraries still load
    // included, ends it with its own status 1 rather than the system's end
    // of the signal. (The station is held before its window by an obstacle
    // at its lock, whose box would wait.)
    void terminated_as_it_starts()
    {
        QFETCH(int, ms);
        QTemporaryDir dir;
        const QString home = dir.filePath(S("home"));
        QDir().mkpath(home);
        const Env e = station_env(home, dir.path());
        QVERIFY(QDir().mkpath(e.DPO_DATABASE + S("/.TavoSingleton.lock")));
        Station st(home, dir.path());
        QVERIFY(st.proc.waitForStarted(20000));
        Sigterm state = Sigterm::Neither;
        QVERIFY(QTest::qWaitFor(
            [&] { return (state = sigterm_state(st.proc.processId())) != Sigterm::Neither; },
            20000));
        ++m_rows;
        if (state == Sigterm::Held) ++m_seen_held;
        QThread::msleep(ulong(ms));
        ::kill(pid_t(st.proc.processId()), SIGTERM);
        QVERIFY2(st.proc.waitForFinished(20000), "SIGTERM ignored");
        QCOMPARE(st.proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(st.proc.exitCode(), 1);
    }

    // The rows above, when run, must have seen the launcher's mask at least
    // once (the program then still loads): a launcher that no longer holds
    // the signal back would otherwise pass them all, each waiting for the
    // handler.
    void cleanupTestCase() { QVERIFY(m_rows == 0 || m_seen_held > 0); }

private:
    int m_rows = 0;
    int m_seen_held = 0;

    static qint64 stored_count(const QString &folder, int year)
    {
        std::unique_ptr<Dbi> dbi = get_fasn_dbi(folder, year, FasnDbSetup::None, true);
        if (!dbi) return -1;
        const auto n = dbi->fetchone_col0(SqlStmt(S("select count(*) from data")));
        dbi->close();
        return n ? n->toLongLong() : -1;
    }
};

QTEST_GUILESS_MAIN(TstStationStart)
#include "tst_station_start.moc"
