// Closing the station while a tool's results are still in flight: every
// result the tool was told was received ends in the year's database. And
// while a pool task still runs: the stop waits for it its bounded time
// only.

#include "core/textlit.h"
#include "qtx/base/basetask.h"
#include "shell/applock.h"
#include "shell/mainwin.h"
#include "stationenv.h"
#include "store/fasndb.h"
#include "store/store.h"
#include "support/sanitized.h"
#include "support/workers/blockingsim.h"
#include "support/workers/fasnrows.h"
#include "winoptions.h"
#include "workers/mainworker.h"

#include <QtTest>

#include <atomic>

namespace {

constexpr int kWait = 20000;
// How long the test's pool task runs unless it is let go.
constexpr qint64 kTaskMs = 10000;
// What the stop takes besides its wait for the pool (the workers, the
// store): some 20 ms as shipped; the sanitizers' build is slower.
constexpr qint64 kStopRestMs = kSanitized ? 1000 : 500;

} // namespace

class TstMainWinShutdown : public QObject
{
    Q_OBJECT

    // One data folder for the run: the store is the process's.
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        set_test_env(m_dir);
    }

    void shutdown_with_results_in_flight_loses_nothing()
    {
        SingletonAppLock lock(env().DPO_DATABASE);
        MainWinOptions o = test_win_options();
        auto win = std::make_unique<MainWin>(qApp, &lock, std::make_shared<Logger>(S("t_app")), o);
        QTRY_VERIFY_WITH_TIMEOUT(win->is_ready(), kWait);

        SimIdentity id;
        id.sn = S("SN0000042");
        id.name = S("T-042");
        BlockingSim sim(id);
        QVERIFY(sim.connect_to(win->main_worker()->tool_port()));
        QVERIFY(sim.online());
        QList<QByteArray> resent;
        for (uint32_t i = 0; i < 40; ++i)
            resent << sim_result_record(1000 + i);
        for (uint32_t i = 1; i <= 20; ++i)
            QVERIFY(sim.send(sim.tool.make_fasn({sim_result_record(i)})));
        QVERIFY(sim.send(sim.tool.make_fasn({}, resent)));
        // The tool has every acknowledgement; the window has handled none of
        // the results yet (this thread was busy with the tool).
        QVERIFY(sim.serve_until([&] { return sim.acks() == 21; }, kWait));

        // The station stops as at the end of the event loop.
        win.reset();
        QCOMPARE(stored_data_sns(env().DPO_DATABASE, fasndb_current_year()).size(), 60);
    }

    // A pool task that does not end when the station stops (one that checks
    // no finish flag, or has not come to its check yet): the stop goes on
    // without it well before it ends.
    void shutdown_waits_for_a_pool_task_a_bounded_time()
    {
        SingletonAppLock lock(env().DPO_DATABASE);
        auto win = std::make_unique<MainWin>(qApp, &lock, std::make_shared<Logger>(S("t_app")),
                                             test_win_options());
        QTRY_VERIFY_WITH_TIMEOUT(win->is_ready(), kWait);
        QVERIFY(qthread_pool()->waitForDone(kWait));

        const auto let_go = std::make_shared<std::atomic_bool>(false);
        const auto running = std::make_shared<std::atomic_bool>(false);
        start_task([let_go, running] {
            running->store(true);
            QElapsedTimer t;
            t.start();
            while (!let_go->load() && t.elapsed() < kTaskMs)
                QThread::msleep(5);
        });
        QTRY_VERIFY_WITH_TIMEOUT(running->load(), kWait);
        QElapsedTimer t;
        t.start();
        win.reset();
        const qint64 ms = t.elapsed();
        let_go->store(true);
        QVERIFY(qthread_pool()->waitForDone(kWait));
        qInfo("stopped in %lld ms", static_cast<long long>(ms));
        // The task had its time, and not much more than that went by.
        QVERIFY2(ms >= MainWin::STOP_POOL_MSECS, qPrintable(QString::number(ms)));
        QVERIFY2(ms < MainWin::STOP_POOL_MSECS + kStopRestMs, qPrintable(QString::number(ms)));
    }
};

QTEST_MAIN(TstMainWinShutdown)
#include "tst_mainwin_shutdown.moc"
