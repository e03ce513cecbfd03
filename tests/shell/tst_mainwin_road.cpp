// The road of a result through the main window when part of it fails: the
// data-resync worker that could not start; the year's file that refuses the
// rows (damaged, a link, a read-only data folder) and a full disk, which
// refuses the result journal too. The user is told at once (a lamp, one
// alert box, journal lines), the station keeps trying, and once the cause
// is gone every result a tool was told was received is stored exactly once.
//
// The full disk is a small tmpfs mounted over the data folder and the
// read-only folder a read-only bind mount over it; both need the right to
// mount (root), without which those two cases are skipped.

#include "core/lang.h"
#include "core/textlit.h"
#include "openboxes.h"
#include "shell/applock.h"
#include "shell/mainwin.h"
#include "shell/roadalarm.h"
#include "stationenv.h"
#include "store/fasndb.h"
#include "store/store.h"
#include "support/datamount.h"
#include "support/fakeconn.h"
#include "support/logcapture.h"
#include "support/logrecorder.h"
#include "support/workers/fasnrows.h"
#include "toolsim/simclient.h"
#include "winoptions.h"
#include "workers/dataresync.h"
#include "workers/mainworker.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QUuid>
#include <QtTest>

#include <unistd.h>

namespace {

constexpr int kWait = 20000;

// The results a simulated tool was told were received, against the rows.
QString acked_not_stored_once(const SimTool &tool, const QList<qint64> &stored)
{
    const QSet<qint64> once(stored.cbegin(), stored.cend());
    if (qsizetype(once.size()) != stored.size()) return S("a result stored twice");
    const QList<uint32_t> unacked = tool.unacked_sns();
    const QSet<uint32_t> open(unacked.cbegin(), unacked.cend());
    QStringList lost;
    for (qint64 sn = 1; sn <= tool.results_sent(); ++sn)
        if (!open.contains(uint32_t(sn)) && !once.contains(sn)) lost << QString::number(sn);
    return lost.isEmpty() ? QString() : S("acknowledged and lost: ") + lost.join(S(","));
}

} // namespace

class TstMainWinRoad : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<DataMount> m_mount;
    bool m_tmpfs = false;
    std::unique_ptr<SingletonAppLock> m_lock;
    std::unique_ptr<MainWin> m_win;
    std::shared_ptr<LogRecorder> m_journal = std::make_shared<LogRecorder>();

    RoadAlarm *alarm() const { return m_win->findChild<RoadAlarm *>(); }
    QString lamp() const
    {
        const auto *l = m_win->findChild<QLabel *>(S("lbRoadAlarm"));
        return l && l->isVisibleTo(m_win.get()) ? l->text() : QString();
    }
    // data_sn of the tool's stored rows.
    static QList<qint64> rows_of(const QString &sn)
    {
        QList<qint64> out;
        try {
            auto dbi =
                get_fasn_dbi(env().DPO_DATABASE, fasndb_current_year(), FasnDbSetup::None, true);
            if (!dbi) return out;
            for (const QVariant &v : dbi->fetch_col0(SqlStmt(
                     S("select data_sn from data where tool_sn=? order by system_sn"), {sn})))
                out << v.toLongLong();
            dbi->close();
        } catch (const std::exception &) {
            // Busy with the station's writer: read again on the next try.
        }
        return out;
    }
    // Stops the tool's results and waits until what it was told was received
    // is stored; the reason when that does not happen.
    static QString settle_tool(SimClient &t)
    {
        t.set_result_ms(0);
        QString why;
        const bool settled = QTest::qWaitFor(
            [&] {
                why = acked_not_stored_once(t.tool(), rows_of(t.tool().memory().identity().sn));
                return why.isEmpty();
            },
            kWait);
        return settled ? QString() : why;
    }
    // A tool that sends a result every 40 ms once online.
    std::unique_ptr<SimClient> tool(const QString &sn)
    {
        SimIdentity id;
        id.sn = sn;
        auto t = std::make_unique<SimClient>(id);
        t->connect_to(S("127.0.0.1"), quint16(m_win->main_worker()->tool_port()));
        if (!QTest::qWaitFor([&t] { return t->is_online(); }, kWait)) return nullptr;
        t->set_result_ms(40, 1, 10);
        return t;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        set_test_env(m_dir);
        lang().setup(LANG_EN);
        // The data folder on a small file system of its own, when allowed.
        QVERIFY(QDir().mkpath(env().DPO_DATABASE));
        m_mount = std::make_unique<DataMount>(env().DPO_DATABASE);
        m_tmpfs = m_mount->tmpfs(S("16m"));
        m_lock = std::make_unique<SingletonAppLock>(S("TavoSingletonTest-") +
                                                    QUuid::createUuid().toString(QUuid::Id128));
        MainWinOptions o = test_win_options();
        // Journal files made as they are needed, 16 MB each: a full disk
        // refuses the next record at once, and the file open before a
        // read-only mount takes every record of a test. (A file made ahead
        // takes records into its room first; the journal's tests see to it.)
        o.journal = ResultJournal::Options{};
        o.journal->spare_files = false;
        o.journal->file_bytes = 16 * 1024 * 1024;
        m_win =
            std::make_unique<MainWin>(qApp, m_lock.get(), std::make_shared<Logger>(S("t_app")), o);
        QTRY_VERIFY_WITH_TIMEOUT(m_win->is_ready(), kWait);
        m_win->journal()->add_handler(m_journal);
    }

    // With TAVO_GRAB_DIR set: the lamp and the alert boxes in the three
    // languages, for a person to look at.
    void pictures()
    {
        const QString dir = qEnvironmentVariable("TAVO_GRAB_DIR");
        if (dir.isEmpty()) QSKIP("TAVO_GRAB_DIR not set");
        const int first = lang().id();
        m_win->resize(1280, 800);
        for (int id = 0; id < 3; ++id) {
            m_win->change_lang(id, true);
            close_boxes();
            m_win->on_worker_post(
                {.id = WorkerMsgId::store_state, .text = S("database is locked"), .state = 1});
            m_win->on_worker_post(
                {.id = WorkerMsgId::journal_state,
                 .text = S("[Errno 28] No space left on device: '/home/tavo/results-00000003.jnl'"),
                 .state = 1});
            QTRY_VERIFY(!open_boxes().isEmpty());
            QTest::qWait(300);
            QVERIFY(m_win->grab().save(S("%1/road-%2-window.png").arg(dir).arg(id)));
            QVERIFY(open_boxes().first()->grab().save(S("%1/road-%2-box.png").arg(dir).arg(id)));
            m_win->on_worker_post({.id = WorkerMsgId::store_state, .state = 0});
            m_win->on_worker_post({.id = WorkerMsgId::journal_state, .state = 0});
            close_boxes();
            m_win->open_errbox(fent(S("ERR_RESYNC_WORKER"),
                                    {{S("err"), S("dataresyncworker: Worker running error: "
                                                  "data2026.db: file is not a database")}}),
                               {}, 0, {}, {});
            QTest::qWait(300);
            QVERIFY(open_boxes().first()->grab().save(S("%1/road-%2-resync.png").arg(dir).arg(id)));
            close_boxes();
        }
        m_win->change_lang(first, true);
    }

    void cleanupTestCase()
    {
        m_win.reset();
        m_mount.reset();
    }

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
        QCOMPARE(rows_of(S("RS-7")), (QList<qint64>{1, 2, 4}));
    }

    void refusing_yearly_file_data()
    {
        QTest::addColumn<bool>("as_link");
        QTest::newRow("not a database") << false;
        QTest::newRow("a link") << true;
    }
    // The year's file turns into something that is not a database, or a
    // link, while the station runs: results are still received (the result
    // journal keeps them), the user is told at once and once only, and once
    // the file is back every result the tool was told was received is
    // stored, once.
    void refusing_yearly_file()
    {
        QFETCH(bool, as_link);
        close_boxes();
        m_journal->clear();
        const QString sn = as_link ? S("RF-LINK") : S("RF-DAMAGED");
        const std::unique_ptr<SimClient> t = tool(sn);
        QVERIFY(t);
        QTRY_VERIFY_WITH_TIMEOUT(rows_of(sn).size() >= 3, kWait);

        const QString path = fasndb_path(env().DPO_DATABASE, fasndb_current_year());
        const QString aside = path + S(".aside");
        store().close_fasn_dbi();
        QVERIFY(QFile::rename(path, aside));
        if (as_link) {
            QVERIFY(QFile::link(aside, path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, 'x'));
        }
        QTRY_VERIFY_WITH_TIMEOUT(alarm() && alarm()->failing(RoadAlarm::Stretch::Store), kWait);
        QCOMPARE(lamp(), S("Data not stored"));
        QTRY_COMPARE_WITH_TIMEOUT(open_boxes().size(), 1, kWait);
        QVERIFY(open_boxes().first()->message().startsWith(S("Fastening data cannot be stored: ")));
        QCOMPARE(m_journal->count(S("Fastening data cannot be stored: ")), 1);
        // Still received meanwhile, and told only once.
        const qsizetype acked = t->tool().results_acked();
        QTRY_VERIFY_WITH_TIMEOUT(t->tool().results_acked() > acked + 10, kWait);
        QCOMPARE(open_boxes().size(), 1);
        QCOMPARE(m_journal->count(S("Fastening data cannot be stored: ")), 1);

        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(aside, path));
        QTRY_VERIFY_WITH_TIMEOUT(!alarm()->failing(RoadAlarm::Stretch::Store), kWait);
        QCOMPARE(lamp(), QString());
        QVERIFY(m_journal->has(S("Fastening data is stored again.")));
        QCOMPARE(settle_tool(*t), QString());
        close_boxes();
    }

    // The disk is full: the result journal cannot take records, so the
    // tools are no longer acknowledged (they keep their results), and the
    // file refuses its rows; the user is told why. Space again: both go on,
    // and every result the tool was told was received is stored once.
    void full_disk()
    {
        if (!m_tmpfs) QSKIP("no tmpfs could be mounted over the data folder (needs root)");
        close_boxes();
        m_journal->clear();
        const std::unique_ptr<SimClient> t = tool(S("FULL-1"));
        QVERIFY(t);
        QTRY_VERIFY_WITH_TIMEOUT(rows_of(S("FULL-1")).size() >= 3, kWait);

        const QString filler = QDir(env().DPO_DATABASE).filePath(S("filler"));
        {
            QFile f(filler);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray block(64 * 1024, 'f');
            while (f.write(block) == block.size() && f.flush()) {
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(alarm() && alarm()->failing(RoadAlarm::Stretch::Journal), kWait);
        QVERIFY2(lamp().contains(S("Data not received")), qPrintable(lamp()));
        QTRY_COMPARE_WITH_TIMEOUT(open_boxes().size(), 1, kWait);
        QVERIFY(m_journal->has(S("Fastening data cannot be received: ")));
        QVERIFY(m_journal->has(S("No space left on device")));
        // Nothing is acknowledged while nothing can be kept.
        const qsizetype acked = t->tool().results_acked();
        QTest::qWait(1000);
        QCOMPARE(t->tool().results_acked(), acked);

        QVERIFY(QFile::remove(filler));
        QTRY_VERIFY_WITH_TIMEOUT(t->tool().results_acked() > acked + 5, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!alarm()->failing(RoadAlarm::Stretch::Journal) &&
                                     !alarm()->failing(RoadAlarm::Stretch::Store),
                                 kWait);
        QCOMPARE(lamp(), QString());
        QVERIFY(m_journal->has(S("Fastening data is received again.")));
        QCOMPARE(settle_tool(*t), QString());
        close_boxes();
    }

    // The data folder turns read-only (a read-only mount over it): the
    // year's file refuses the rows, which the journal keeps (its file, open
    // before, still takes records) until the folder takes writes again.
    void read_only_data_folder()
    {
        close_boxes();
        m_journal->clear();
        const std::unique_ptr<SimClient> t = tool(S("RO-1"));
        QVERIFY(t);
        QTRY_VERIFY_WITH_TIMEOUT(rows_of(S("RO-1")).size() >= 3, kWait);
        store().close_fasn_dbi();
        if (!m_mount->bind_readonly())
            QSKIP("the data folder could not be mounted read-only (needs root)");
        QTRY_VERIFY_WITH_TIMEOUT(alarm() && alarm()->failing(RoadAlarm::Stretch::Store), kWait);
        QCOMPARE(lamp(), S("Data not stored"));
        QTRY_COMPARE_WITH_TIMEOUT(open_boxes().size(), 1, kWait);
        const qsizetype acked = t->tool().results_acked();
        QTRY_VERIFY_WITH_TIMEOUT(t->tool().results_acked() > acked + 5, kWait);
        m_mount->drop_bind();
        QTRY_VERIFY_WITH_TIMEOUT(!alarm()->failing(RoadAlarm::Stretch::Store), kWait);
        QCOMPARE(settle_tool(*t), QString());
        close_boxes();
    }
};

QTEST_MAIN(TstMainWinRoad)
#include "tst_mainwin_road.moc"
