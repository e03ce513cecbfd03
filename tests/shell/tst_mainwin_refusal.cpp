// A year's log refused for the rest of the run, shown on the road's alarm as
// the row writer's refusal is: by the replay of earlier runs' results that
// gives up at the start, and by the window when it stores the rows itself
// (the row writer could not start). The lamp says the data is not stored,
// one alert box and one journal line say why, in words that agree with the
// reason: what is kept is stored when the station starts again, and nothing
// says it is stored again before then.

#include "core/lang.h"
#include "core/textlit.h"
#include "openboxes.h"
#include "shell/applock.h"
#include "shell/mainwin.h"
#include "shell/roadalarm.h"
#include "stationenv.h"
#include "store/fasndb.h"
#include "store/resjournal.h"
#include "store/store.h"
#include "support/fakeconn.h"
#include "support/logrecorder.h"
#include "support/syncprobe.h"
#include "support/workers/fasnrows.h"
#include "winoptions.h"
#include "workers/dataresync.h"
#include "workers/mainworker.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>

namespace {

constexpr int kWait = 20000;

QStringList journal_files(const QString &folder)
{
    return QDir(folder).entryList({S("results-*.jnl")}, QDir::Files, QDir::Name);
}

// The box's words around the reason: it is not stored as soon as anything
// is resolved, but when the station starts again.
QString words_disagree(const QString &text, const QString &reason_begins)
{
    const QString head = S("The disk failed to store fastening data: ");
    const QString tail =
        S(". It is kept in the result journal and stored when the station starts again.");
    if (!text.startsWith(head + reason_begins) || !text.endsWith(tail)) return text;
    if (!text.contains(S("Input/output error"))) return text;
    return {};
}

} // namespace

class TstMainWinRefusal : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SingletonAppLock> m_lock;

    std::unique_ptr<MainWin> window(FasnDataSync log_datasync = {})
    {
        MainWinOptions o = test_win_options();
        o.log_datasync = std::move(log_datasync);
        return std::make_unique<MainWin>(qApp, m_lock.get(), std::make_shared<Logger>(S("t_app")),
                                         o);
    }
    static bool refused(MainWin &win)
    {
        const RoadAlarm *a = win.findChild<RoadAlarm *>();
        return a && a->failing(RoadAlarm::Stretch::Refused);
    }
    static QString lamp(MainWin &win)
    {
        const auto *l = win.findChild<QLabel *>(S("lbRoadAlarm"));
        return l && l->isVisibleTo(&win) ? l->text() : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        set_test_env(m_dir);
        lang().setup(LANG_EN);
        QVERIFY(QDir().mkpath(env().DPO_DATABASE));
        m_lock = std::make_unique<SingletonAppLock>(S("TavoSingletonTest-") +
                                                    QUuid::createUuid().toString(QUuid::Id128));
    }

    void cleanup()
    {
        close_boxes();
        FasnLogSync::forget_refusals();
    }

    // With TAVO_GRAB_DIR set: the alert box of a refused log in the three
    // languages, for a person to look at.
    void pictures()
    {
        const QString dir = qEnvironmentVariable("TAVO_GRAB_DIR");
        if (dir.isEmpty()) QSKIP("TAVO_GRAB_DIR not set");
        const std::unique_ptr<MainWin> win = window();
        QTRY_VERIFY_WITH_TIMEOUT(win->is_ready(), kWait);
        win->resize(1280, 800);
        for (int id = 0; id < 3; ++id) {
            win->change_lang(id, true);
            win->open_errbox(
                fent(S("ROAD_STORE_REFUSED"), {{S("err"), S("[Errno 5] Input/output error: "
                                                            "'/home/tavo/data/data2026.db-wal'")}}),
                {}, 0, {}, {});
            QTRY_VERIFY(!open_boxes().isEmpty());
            QTest::qWait(300);
            QVERIFY(open_boxes().first()->grab().save(S("%1/refused-%2-box.png").arg(dir).arg(id)));
            close_boxes();
        }
        win->change_lang(LANG_EN, true);
    }

    // An earlier run's result waits in the journal, and the disk refuses to
    // flush its year's log at the start: the replay gives up, the user is
    // told, and its file stays; the next start stores the result.
    void replay_that_gives_up_is_shown()
    {
        const QString folder = env().DPO_DATABASE;
        const int year = fasndb_current_year();
        {
            ResultJournal earlier(folder);
            QVERIFY(earlier.append({earlier_journal_rec(year, 501)}));
        }
        const QStringList earlier = journal_files(folder);
        QCOMPARE(earlier.size(), 1);
        {
            const std::unique_ptr<MainWin> win = window(SyncProbe::hook(SyncProbe::make(-1)));
            QTRY_VERIFY_WITH_TIMEOUT(win->is_ready(), kWait);
            QTRY_VERIFY_WITH_TIMEOUT(refused(*win), kWait);
            QCOMPARE(lamp(*win), S("Data not stored"));
            QTRY_COMPARE_WITH_TIMEOUT(open_boxes().size(), 1, kWait);
            const QString why =
                words_disagree(open_boxes().first()->message(), S("data%1.db: ").arg(year));
            QVERIFY2(why.isEmpty(), qPrintable(why));
            close_boxes();
        }
        QVERIFY(journal_files(folder).contains(earlier.first()));

        FasnLogSync::forget_refusals();
        const std::unique_ptr<MainWin> win = window();
        QTRY_VERIFY_WITH_TIMEOUT(win->is_ready(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!journal_files(folder).contains(earlier.first()), kWait);
        QCOMPARE(stored_data_sns(folder, year), QList<qint64>{501});
        QVERIFY(!refused(*win));
        QCOMPARE(lamp(*win), QString());
    }

    // The row writer could not start, so the window stores the rows itself,
    // and the disk refuses the flush of the year's log to it: told once,
    // however many commits meet the refusal after it.
    void window_branch_refusal_is_shown()
    {
        const std::unique_ptr<MainWin> win = window();
        QTRY_VERIFY_WITH_TIMEOUT(win->is_ready(), kWait);
        const auto journal = std::make_shared<LogRecorder>();
        win->journal()->add_handler(journal);
        DataResyncWorker *dr = win->resync_worker();
        dr->stop();
        dr->wait_finished();
        win->on_worker_post({.id = WorkerMsgId::event,
                             .text = S("dataresyncworker: Worker running error: no file"),
                             .level = S("error"),
                             .show = 10000});
        QTRY_COMPARE_WITH_TIMEOUT(open_boxes().size(), 1, kWait);
        close_boxes();
        store().acquire_fasn_dbi();
        store().fasn_db->set_log_datasync(SyncProbe::hook(SyncProbe::make(-1)));

        const auto conn = std::make_shared<FakeToolConn>(
            Record{{S("sn"), S("RS-8")}, {S("model"), S("T-9")}, {S("repr_name"), S("Bench 8")}});
        QSignalSpy stored(win.get(), &AppWin::signal_fasn_data_stored);
        for (const uint32_t data_sn : {601u, 602u}) {
            win->on_worker_post({.id = WorkerMsgId::fasn_resent_data,
                                 .conn = conn,
                                 .data = sim_result_record(data_sn)});
            QTRY_COMPARE_WITH_TIMEOUT(stored.count(), int(data_sn - 600), kWait);
            QTRY_VERIFY_WITH_TIMEOUT(refused(*win), kWait);
        }
        QCOMPARE(lamp(*win), S("Data not stored"));
        QCOMPARE(open_boxes().size(), 1);
        const QString why = words_disagree(open_boxes().first()->message(), S("[Errno 5] "));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(journal->count(S("The disk failed to store fastening data: ")), 1);
        QVERIFY(!journal->has(S("Fastening data is stored again.")));
        close_boxes();
    }
};

QTEST_MAIN(TstMainWinRefusal)
#include "tst_mainwin_refusal.moc"
