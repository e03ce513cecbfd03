// The road of a result through the main window when part of it fails: the
// data-resync worker that could not start.

#include "core/lang.h"
#include "qtx/msgbox.h"
#include "shell/applock.h"
#include "shell/mainwin.h"
#include "stationenv.h"
#include "store/fasndb.h"
#include "store/store.h"
#include "support/fakeconn.h"
#include "support/logcapture.h"
#include "support/workers/fasnrows.h"
#include "workers/dataresync.h"
#include "workers/mainworker.h"

#include <QUuid>
#include <QtTest>

namespace {

constexpr int kWait = 20000;

QString S(const char *s)
{
    return QString::fromUtf8(s);
}

QList<MsgBox *> open_boxes()
{
    QList<MsgBox *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = qobject_cast<MsgBox *>(w); b && b->isVisible()) out << b;
    return out;
}

} // namespace

class TstMainWinRoad : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SingletonAppLock> m_lock;
    std::unique_ptr<MainWin> m_win;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        set_test_env(m_dir);
        lang().setup(LANG_EN);
        m_lock = std::make_unique<SingletonAppLock>(S("TavoSingletonTest-") +
                                                    QUuid::createUuid().toString(QUuid::Id128));
        MainWinOptions o;
        o.redirect_stdio = false;
        o.fullscreen = false;
        o.host_ip = S("127.0.0.1");
        o.tool_port = 0;
        o.mbus_port = 0;
        m_win =
            std::make_unique<MainWin>(qApp, m_lock.get(), std::make_shared<Logger>(S("t_app")), o);
        QTRY_VERIFY_WITH_TIMEOUT(m_win->is_ready(), kWait);
    }

    void cleanupTestCase() { m_win.reset(); }

    // The worker's run ends at its start (its report is the message event):
    // the user is told, and re-sent results, those already handed to it
    // included, are stored by the window.
    void resync_worker_that_failed_leaves_results_to_the_window()
    {
        LogCapture log;
        const auto conn = std::make_shared<FakeToolConn>(
            Record{{S("sn"), S("RS-7")}, {S("model"), S("T-9")}, {S("repr_name"), S("Bench 7")}});
        DataResyncWorker *dr = m_win->resync_worker();
        dr->stop();
        dr->wait_finished();
        QSignalSpy stored(m_win.get(), &AppWin::signal_fasn_data_stored);
        // Handed over before the failure was known: never taken by the worker.
        m_win->on_worker_post(
            {.id = WorkerMsgId::fasn_resent_data,
             .conn = conn,
             .data = joined_records({sim_result_record(1), sim_result_record(2)})});
        QCOMPARE(stored.count(), 0);
        m_win->on_worker_post({.id = WorkerMsgId::event,
                               .text = S("dataresyncworker: Worker running error: no file"),
                               .level = S("error"),
                               .show = 10000});
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 2, kWait);
        const QList<MsgBox *> boxes = open_boxes();
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes.first()->message().contains(S("could not start (dataresyncworker: Worker "
                                                    "running error: no file)")));
        QCOMPARE(log.count(S("re-sent results are stored by the GUI from now on")), 1);
        boxes.first()->reject();

        // From now on the window stores them itself: a READY one and one
        // already stored are passed over, as the worker does.
        m_win->on_worker_post(
            {.id = WorkerMsgId::fasn_resent_data,
             .conn = conn,
             .data = joined_records(
                 {sim_result_record(2), sim_result_record(3, 101), sim_result_record(4)})});
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 3, kWait);
        QCOMPARE(stored.last().at(0).value<Record>().value(S("data_sn")).toLongLong(), 4);
        QCOMPARE(stored_data_sns(env().DPO_DATABASE, fasndb_current_year()),
                 (QList<qint64>{1, 2, 4}));
    }
};

QTEST_MAIN(TstMainWinRoad)
#include "tst_mainwin_road.moc"
