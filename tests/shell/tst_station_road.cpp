// The station as a program under full load, seen from outside: killed
// without warning (SIGKILL) at random moments and started again, or stopped
// with SIGTERM, every result the tool simulator was told was received is in
// the year's database exactly once. TAVO_BENCH_EXE and TOOLSIM_EXE are the
// programs under test (TAVO_STATION_EXE in the environment names another
// station program to try the same on).

#include "core/textlit.h"
#include "db/dbi.h"
#include "store/fasndb.h"
#include "support/sanitized.h"
#include "support/simtotals.h"
#include "support/stationproc.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

constexpr int kWait = 60000;
// Eight tools, each a result with its curve every 10 ms: more than the
// sanitizers' build keeps up with.
constexpr int kTools = 8;
constexpr int kResultMs = 10;

// Rows of the year's file.
qint64 rows_stored(const StationProc &st)
{
    qint64 n = 0;
    for (const QList<qint64> &r : stored_rows(st.env.DPO_DATABASE))
        n += r.size();
    return n;
}

// Waits until every tool is online once more after `before` lines of the
// simulator's progress; false when that does not happen in time.
bool tools_online_again(QProcess &sim, QByteArray &progress)
{
    const qsizetype before = progress.count(": online");
    return QTest::qWaitFor(
        [&] {
            progress += sim.readAllStandardError();
            return progress.count(": online") >= before + kTools;
        },
        kWait);
}

} // namespace

class TstStationRoad : public QObject
{
    Q_OBJECT

private slots:
    // kill -9 at twenty random moments under full load (fewer when the
    // machine is too slow to make them in time), each time started again:
    // the result journal brings back what was acknowledged and not yet
    // stored, and tools send again what was not acknowledged.
    void killed_at_random_moments_loses_nothing()
    {
        StationProc st(station_exe(S(TAVO_BENCH_EXE)));
        QVERIFY(st.start());
        std::unique_ptr<QProcess> sim = start_resending_tools(st.port, kTools, S("KK"), kResultMs);
        QVERIFY(sim);
        const quint32 seed = qEnvironmentVariableIsSet("TAVO_KILL_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("TAVO_KILL_SEED"))
                                 : QRandomGenerator::global()->generate();
        qInfo("kill moments from seed %u (TAVO_KILL_SEED)", seed);
        QRandomGenerator rnd(seed);
        QByteArray progress;
        QVERIFY(tools_online_again(*sim, progress));
        const int rounds = qEnvironmentVariableIsSet("TAVO_KILL_ROUNDS")
                               ? qEnvironmentVariableIntValue("TAVO_KILL_ROUNDS")
                               : 20;
        // Bounded in time as well: on a loaded machine a sanitized restart
        // takes many seconds, and the whole test must end well inside its
        // timeout. A few kills still show the journal at work.
        constexpr qint64 kBudgetMs = 150000;
        constexpr int kMinRounds = 3;
        QElapsedTimer t;
        t.start();
        int done = 0;
        for (int round = 0; round < rounds; ++round) {
            if (round >= kMinRounds && t.elapsed() > kBudgetMs) break;
            // A moment while results flow: the tools are online again.
            QTest::qWait(200 + int(rnd.bounded(1000)));
            st.signal(SIGKILL);
            QVERIFY(st.proc->waitForFinished(kWait));
            QCOMPARE(st.proc->exitStatus(), QProcess::CrashExit);
            QVERIFY2(st.start(), qPrintable(S("restart %1").arg(round + 1)));
            QVERIFY2(tools_online_again(*sim, progress),
                     qPrintable(S("tools online after restart %1").arg(round + 1)));
            ++done;
        }
        qInfo("%d of %d kills in %lld ms", done, rounds, static_cast<long long>(t.elapsed()));
        // Once more under load, then the tools stop and the station ends.
        QTest::qWait(1000);
        const QHash<QString, ToolTotals> totals = stop_tools(*sim, kWait);
        st.signal(SIGTERM);
        QVERIFY(st.proc->waitForFinished(kWait));
        check_nothing_acknowledged_lost(totals, st.env.DPO_DATABASE, kTools);
    }

    void full_rate_burst_stored_once_data()
    {
        QTest::addColumn<bool>("grid");
        QTest::newRow("single view") << false;
        QTest::newRow("grid") << true;
    }
    // The home page showing (the single-tool view or the grid of all eight
    // tools), eight tools send a fixed count of results with their curves
    // as fast as they are acknowledged: every one is stored, once, and the
    // station then stops promptly when asked.
    void full_rate_burst_stored_once()
    {
        QFETCH(bool, grid);
        constexpr int kPerTool = 600;
        StationProc st(station_exe(S(TAVO_BENCH_EXE)));
        QStringList sns;
        for (int i = 1; i <= kTools; ++i)
            sns << S("FR-%1").arg(i, 3, 10, QLatin1Char('0'));
        st.home_view(grid, sns);
        QVERIFY(st.start());
        QProcess sim;
        sim.setProcessChannelMode(QProcess::SeparateChannels);
        sim.start(S(TOOLSIM_EXE),
                  {S("--port"), QString::number(st.port), S("--count"), QString::number(kTools),
                   S("--sn"), S("FR"), S("--flood"), S("8"), S("--curve-chunks"), S("2"),
                   S("--curve-points"), S("50"), S("--count-results"), QString::number(kPerTool),
                   S("--keepalive"), S("1000")});
        QVERIFY(sim.waitForStarted());
        // The simulator ends by itself once every result was acknowledged.
        QByteArray progress;
        QVERIFY(QTest::qWaitFor(
            [&] {
                progress += sim.readAllStandardError();
                return sim.state() == QProcess::NotRunning;
            },
            kWait * 3));
        QCOMPARE(sim.exitCode(), 0);
        const QHash<QString, ToolTotals> totals = parse_totals(sim.readAllStandardOutput());
        QCOMPARE(totals.size(), kTools);
        for (const ToolTotals &t : totals) {
            QCOMPARE(t.sent, qint64(kPerTool));
            QCOMPARE(t.acked, qint64(kPerTool));
        }
        // Stored, each once, while the station runs.
        QTRY_VERIFY_WITH_TIMEOUT(rows_stored(st) >= qint64(kTools) * kPerTool, kWait);
        check_nothing_acknowledged_lost(totals, st.env.DPO_DATABASE, kTools);
        const QHash<QString, QList<qint64>> rows = stored_rows(st.env.DPO_DATABASE);
        for (const QString &sn : sns)
            QCOMPARE(rows.value(sn).size(), qsizetype(kPerTool));

        const qint64 ms = st.terminate_timed(kWait);
        // The goal is 2 s; the sanitizers' build runs many times slower.
        QVERIFY2(ms >= 0 && ms < (kSanitized ? 30000 : 2000), qPrintable(QString::number(ms)));
    }

    // SIGTERM under full load: acknowledgements stop at once, what is
    // waiting is stored, and the process ends promptly.
    void sigterm_under_load_is_prompt_and_complete()
    {
        StationProc st(station_exe(S(TAVO_BENCH_EXE)));
        QVERIFY(st.start());
        std::unique_ptr<QProcess> sim = start_resending_tools(st.port, kTools, S("KK"), kResultMs);
        QVERIFY(sim);
        QByteArray progress;
        QVERIFY(tools_online_again(*sim, progress));
        QTest::qWait(2000);
        const qint64 ms = st.terminate_timed(kWait);
        // The goal is 2 s; the sanitizers' build runs many times slower.
        QVERIFY2(ms >= 0 && ms < (kSanitized ? 30000 : 2000), qPrintable(QString::number(ms)));
        check_nothing_acknowledged_lost(stop_tools(*sim, kWait), st.env.DPO_DATABASE, kTools);
    }
};

QTEST_GUILESS_MAIN(TstStationRoad)
#include "tst_station_road.moc"
