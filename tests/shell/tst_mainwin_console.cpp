// The output console opened at start by the window's option: only where F12
// would open it, in debug mode (an in-house program's name).

#include "core/env.h"
#include "core/textlit.h"
#include "shell/applock.h"
#include "shell/mainwin.h"
#include "shell/peekcon.h"
#include "stationenv.h"
#include "store/store.h"
#include "winoptions.h"

#include <QtTest>

namespace {

constexpr int kWait = 20000;

} // namespace

class TstMainWinConsole : public QObject
{
    Q_OBJECT

    // One data folder for every row: the store keeps the folder it first
    // found.
    QTemporaryDir m_dir;

private slots:
    void console_opens_at_start_only_in_debug_mode_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("opened");
        QTest::newRow("shipped, asked") << S("tavo_bench") << true << false;
        QTest::newRow("shipped, not asked") << S("tavo_bench") << false << false;
        QTest::newRow("in-house, asked") << S("tavo_qov") << true << true;
        QTest::newRow("in-house, not asked") << S("tavo_qov") << false << false;
    }
    void console_opens_at_start_only_in_debug_mode()
    {
        QFETCH(QString, program);
        QFETCH(bool, asked);
        QFETCH(bool, opened);
        set_test_env(m_dir, program);
        // Debug mode here comes from the program's name alone, whichever
        // row made the store.
        store().set_debug_mode(false);
        SingletonAppLock lock(env().DPO_DATABASE);
        MainWinOptions o = test_win_options();
        o.open_console = asked;
        auto win = std::make_unique<MainWin>(qApp, &lock, std::make_shared<Logger>(S("t_app")), o);
        // The console is asked for when the event loop first runs, long
        // before the window is ready.
        QVERIFY(!win->peekcon()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(win->is_ready(), kWait);
        QCoreApplication::processEvents();
        QCOMPARE(win->peekcon()->isVisible(), opened);
    }
};

QTEST_MAIN(TstMainWinConsole)
#include "tst_mainwin_console.moc"
