// Closing the station while a tool's results are still in flight: every
// result the tool was told was received ends in the year's database.

#include "core/textlit.h"
#include "shell/applock.h"
#include "shell/mainwin.h"
#include "stationenv.h"
#include "store/fasndb.h"
#include "store/store.h"
#include "support/workers/blockingsim.h"
#include "support/workers/fasnrows.h"
#include "winoptions.h"
#include "workers/mainworker.h"

#include <QtTest>

namespace {

constexpr int kWait = 20000;

} // namespace

class TstMainWinShutdown : public QObject
{
    Q_OBJECT

private slots:
    void shutdown_with_results_in_flight_loses_nothing()
    {
        QTemporaryDir dir;
        set_test_env(dir);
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
};

QTEST_MAIN(TstMainWinShutdown)
#include "tst_mainwin_shutdown.moc"
