// The data-resync worker on its own thread: which re-sent records it stores,
// what it reports, the year's file it writes to, and draining at a stop.
#include "core/textlit.h"
#include "workers/dataresync.h"

#include "core/filefd.h"
#include "store/fasndb.h"
#include "store/fasnreplay.h"
#include "store/resjournal.h"
#include "support/fakeconn.h"
#include "support/filesizecap.h"
#include "support/logcapture.h"
#include "support/syncprobe.h"
#include "support/workers/dispatchharness.h"
#include "support/workers/fasnrows.h"
#include "tooldata/tool_mdata.h"
#include "workers/workermsgqueue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <memory>

#include <fcntl.h>

namespace {

using Id = WorkerMsgId;
constexpr int kWait = 20000;

struct Rig
{
    QTemporaryDir dir;
    Store store;
    std::atomic<int> year{2030};
    std::unique_ptr<DataResyncWorker> worker;
    std::unique_ptr<DispatchHarness> gui;
    std::shared_ptr<FakeToolConn> conn = std::make_shared<FakeToolConn>(
        Record{{S("sn"), S("RS-1")},
               {S("model"), S("T-9")},
               {S("repr_name"), S("Bench 9")},
               {S("tool"), QVariant::fromValue(Record{{S("Torque_Unit"), qint64(1)},
                                                      {S("Data_Sample_Rate"), qint64(1)}})}});

    explicit Rig(FasnDataSync log_datasync = {})
    {
        store.device = Record{{S("device_id"), qint64(4)},
                              {S("device_name"), S("ST-W")},
                              {S("datalog_frequency"), qint64(1)}};
        store.curve_dir = dir.filePath(S("graph"));
        store.mbus_tool_cids.insert(S("RS-1"), 3);
        worker = std::make_unique<DataResyncWorker>(
            store, DataResyncWorker::Options{dir.path(), [this] { return year.load(); },
                                             std::move(log_datasync)});
        gui = std::make_unique<DispatchHarness>(store);
        gui->attach(worker.get());
        worker->start();
    }
    ~Rig() { stop(); }
    void stop()
    {
        worker->stop();
        worker->wait_finished();
    }
    void put(const QByteArray &bytes)
    {
        worker->put_msg({.id = Id::data, .conn = conn, .data = bytes});
    }
    // A live result taken as the main worker takes it (with a curve of two
    // chunks when `curved`), its row job handed to the worker.
    void put_live(uint32_t data_sn, bool curved = true, quint64 jseq = 0)
    {
        CurveChunksPtr curve;
        if (curved)
            curve = std::make_shared<CurveChunks>(
                CurveChunks{QByteArray(20 * 15, '\x01'), QByteArray(20 * 15, '\x02')});
        std::optional<FasnTaken> t =
            store.take_fasn_result(conn, fasn_data_md().load_dict(sim_result_record(data_sn)),
                                   store.road_ticket(jseq, 1, year.load()), curve);
        QVERIFY(t && t->job);
        worker->put_msg({.id = Id::fasn_rows, .rows = {*t->job}});
    }
    QStringList curve_files() const
    {
        QStringList out;
        QDir root(dir.filePath(S("graph")));
        for (const QString &sub : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString &f : QDir(root.filePath(sub)).entryList(QDir::Files))
                out << sub + QLatin1Char('/') + f;
        return out;
    }
    qint64 live_system_sn()
    {
        const auto lock = store.mutex.scope();
        return store.fasn_data.value(S("RS-1")).value(S("system_sn")).toLongLong();
    }
    QList<qint64> data_sns(int y) const { return stored_data_sns(dir.path(), y); }
};

// A result of the simulated tool's as the journal keeps it.
JournalRec journal_rec(uint32_t data_sn)
{
    JournalRec r;
    r.year = 2030;
    r.device_id = 4;
    r.sn = S("RS-1");
    r.model = S("T-9");
    r.repr_name = S("Bench 9");
    r.raw = sim_result_record(data_sn);
    return r;
}

// The next start, a new process that has heard of no refusal: the journal
// gives back `recs`, and their replay passes over the `already` rows the
// year's file holds. Checked by the caller with QTest::currentTestFailed().
void replay_at_next_start(const QString &jdir, const QString &datadir,
                          const QList<JournalRec> &recs, int already)
{
    FasnLogSync::forget_refusals();
    ResultJournal next(jdir);
    QCOMPARE(next.recovered(), recs);
    FasnDbGuard guard;
    const JournalReplay r = replay_journal_recs(next.recovered(), datadir, guard);
    QVERIFY(!r.error);
    QCOMPARE(r.already, already);
    next.drop_recovered();
}

} // namespace

class TstDataResync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<WorkerMsg>(); }

    void stores_new_skips_ready_stored_and_invalid()
    {
        Rig rig;
        rig.put(sim_result_record(1));
        QTRY_COMPARE_WITH_TIMEOUT(rig.gui->stored_resent, 1, kWait);
        rig.put(joined_records({sim_result_record(1), sim_result_record(2, 101),
                                sim_result_record(3), sim_result_record(4, 104, 13)}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.gui->stored_resent, 2, kWait);
        rig.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCOMPARE(rig.gui->stored_resent, 2);
        QCOMPARE(rig.data_sns(2030), (QList<qint64>{1, 3}));
        const QVariantList row = rig.gui->stored_rows.last();
        QCOMPARE(row.size(), 60);
        QCOMPARE(row.at(0).toLongLong(), 2);
        QCOMPARE(row.at(4).toLongLong(), 4);          // device_id
        QCOMPARE(row.at(7).toString(), S("RS-1"));    // tool_sn
        QCOMPARE(row.at(8).toString(), S("Bench 9")); // tool_name
        QVERIFY(row.at(59).isNull());                 // no curve
    }

    void same_batch_twice_stored_once()
    {
        Rig rig;
        const QByteArray batch =
            joined_records({sim_result_record(11), sim_result_record(12), sim_result_record(13)});
        rig.put(batch);
        rig.put(batch);
        rig.stop();
        QCOMPARE(rig.data_sns(2030), (QList<qint64>{11, 12, 13}));
    }

    void stop_stores_everything_queued()
    {
        Rig rig;
        QList<QByteArray> recs;
        for (uint32_t i = 0; i < 50; ++i)
            recs << sim_result_record(100 + i);
        rig.put(joined_records(recs));
        rig.stop();
        QCOMPARE(rig.data_sns(2030).size(), 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCOMPARE(rig.gui->stored_resent, 50);
    }

    // Stamped 31 December, stored after midnight: the new year's file, set
    // up first although nobody used that year before.
    void new_year_goes_to_new_file()
    {
        Rig rig;
        rig.put(sim_result_record(21));
        QTRY_COMPARE_WITH_TIMEOUT(rig.gui->stored_resent, 1, kWait);
        rig.year = 2031;
        rig.put(sim_result_record(22, 104, 12, 31));
        rig.stop();
        QCOMPARE(rig.data_sns(2030), QList<qint64>{21});
        QCOMPARE(rig.data_sns(2031), QList<qint64>{22});
        auto dbi = get_fasn_dbi(rig.dir.path(), 2031, FasnDbSetup::None, true, true);
        QVERIFY(dbi);
        QVERIFY(dbi->has_index(S("dtidx")));
        dbi->close();
    }

    void short_record_keeps_the_whole_ones()
    {
        LogCapture log;
        Rig rig;
        rig.put(joined_records({sim_result_record(31), sim_result_record(32)}) +
                QByteArray(100, '\0'));
        rig.worker->put_msg({.id = Id::fasn_data, .conn = rig.conn});
        rig.stop();
        QCOMPARE(rig.data_sns(2030), (QList<qint64>{31, 32}));
        QCOMPARE(log.count(S("DataResyncWorker on_req error:")), 1);
        QCOMPARE(log.count(S("has 100 of 250 bytes")), 1);
        QCOMPARE(log.count(S("uknown on_req msg fasn_data")), 1);
    }

    // The year's file refuses the rows for a while (another program holds
    // its write lock): they wait, the GUI hears of it once, and once the
    // file takes writes they are stored, once each.
    void refused_rows_wait_and_are_stored_later()
    {
        Rig rig;
        rig.put(sim_result_record(1));
        QTRY_COMPARE_WITH_TIMEOUT(rig.gui->stored_resent, 1, kWait);
        auto other = get_fasn_dbi(rig.dir.path(), 2030);
        other->begin();
        rig.put(joined_records({sim_result_record(2), sim_result_record(3)}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.gui->count(Id::store_state), 1, kWait);
        const WorkerMsg refused = rig.gui->of(Id::store_state).first();
        QCOMPARE(refused.state, 1);
        QVERIFY2(refused.text.contains(S("locked")), qPrintable(refused.text));
        QCOMPARE(rig.gui->stored_resent, 1);
        other->rollback();
        other->close();
        QTRY_COMPARE_WITH_TIMEOUT(rig.gui->stored_resent, 3, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(rig.gui->count(Id::store_state), 2, kWait);
        QCOMPARE(rig.gui->of(Id::store_state).last().state, 0);
        QCOMPARE(rig.data_sns(2030), (QList<qint64>{1, 2, 3}));
    }

    void stop_while_refused_ends_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("settle_ms");
        QTest::newRow("locked by another connection") << true << 0;
        // The next try comes a second after the refusal is told, and waits
        // for the lock up to the busy time-out: stopped half-way through it.
        QTest::newRow("locked, stopped in a try") << true << 1000 + MSEC_FASNDB_BUSY_TMOUT / 2;
        QTest::newRow("disk refuses") << false << 0;
    }
    // Stopped while the file refuses every write (another connection holds
    // its lock, or no file may grow): the worker ends within a second and a
    // bit of the stop, whatever it was waiting for, and leaves the rows to
    // the result journal.
    void stop_while_refused_ends()
    {
        QFETCH(bool, locked);
        QFETCH(int, settle_ms);
        LogCapture log;
        Rig rig;
        rig.put(sim_result_record(1));
        QTRY_COMPARE_WITH_TIMEOUT(rig.gui->stored_resent, 1, kWait);
        auto other = get_fasn_dbi(rig.dir.path(), 2030);
        std::unique_ptr<FileSizeCap> cap;
        if (locked)
            other->begin();
        else
            cap = std::make_unique<FileSizeCap>(1);
        rig.put(sim_result_record(2));
        QTRY_COMPARE_WITH_TIMEOUT(rig.gui->count(Id::store_state), 1, kWait);
        QTest::qWait(settle_ms);
        QElapsedTimer t;
        t.start();
        rig.stop();
        const qint64 ms = t.elapsed();
        qInfo("stopped in %lld ms", static_cast<long long>(ms));
        cap.reset();
        if (locked) other->rollback();
        other->close();
        QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
        QCOMPARE(log.count(S("re-sent results left to the result journal")), 1);
        QCOMPARE(rig.data_sns(2030), QList<qint64>{1});
    }

    // Live rows and re-sent ones go in together, in the order handed over:
    // a live result's curve file is written, it gets its row id in the live
    // maps and becomes the station's latest stored result, the journal lets
    // go of every row, and the road load is back to nothing.
    void live_and_resent_rows_stored_in_one_group()
    {
        QTemporaryDir jdir;
        const auto journal = std::make_shared<ResultJournal>(jdir.path());
        Rig rig;
        rig.store.set_journal(journal);
        const auto first = journal->append({JournalRec{}, JournalRec{}, JournalRec{}});
        QVERIFY(first);
        rig.put_live(40, false);
        QTRY_COMPARE_WITH_TIMEOUT(rig.gui->stored_live, 1, kWait);
        // Held until all three are queued: one group.
        auto other = get_fasn_dbi(rig.dir.path(), 2030);
        other->begin();
        rig.put_live(41, true, *first);
        rig.worker->put_msg({.id = Id::data,
                             .conn = rig.conn,
                             .data = sim_result_record(42),
                             .ticket = rig.store.road_ticket(*first + 1, 1, rig.year)});
        rig.put_live(43, false, *first + 2);
        QVERIFY(rig.store.road_load.bytes() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.gui->count(Id::store_state), 1, kWait);
        QCOMPARE(rig.live_system_sn(), 0);
        QVERIFY(rig.curve_files().isEmpty());
        QCOMPARE(journal->unreleased(), 3);
        other->rollback();
        other->close();

        QTRY_COMPARE_WITH_TIMEOUT(rig.gui->stored_rows.size(), 4, kWait);
        QCOMPARE(rig.gui->stored_live, 3);
        QCOMPARE(rig.gui->stored_resent, 1);
        QCOMPARE(rig.data_sns(2030), (QList<qint64>{40, 41, 42, 43}));
        QCOMPARE(rig.curve_files(),
                 QStringList{S("Bench 9/RS-1_20260102030405_ST-W_0000000002_1.csv")});
        QCOMPARE(rig.live_system_sn(), 4);
        {
            const auto lock = rig.store.mutex.scope();
            QCOMPARE(rig.store.last_fasndata[3].value(S("system_sn")).toLongLong(), 4);
            QCOMPARE(rig.store.last_fasndata[0].value(S("data_sn")).toLongLong(), 43);
        }
        // Off the road at once; out of the journal once the log is flushed.
        QCOMPARE(rig.store.road_load.bytes(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(journal->unreleased(), 0, kWait);
        rig.stop();
        rig.store.set_journal(nullptr);
    }

    // The disk refuses one flush of the year's log and takes the next: the
    // rows that flush covered, and those committed after it, are never
    // taken for on disk in this run (Linux reports a failed writeback once,
    // and the pages that failed read as written), so their records stay in
    // the journal, the GUI hears why, and the next start stores each once.
    void refused_log_flush_keeps_the_records()
    {
        QTemporaryDir jdir;
        auto journal = std::make_shared<ResultJournal>(jdir.path());
        const auto hook = SyncProbe::make(1);
        Rig rig(SyncProbe::hook(hook));
        rig.store.set_journal(journal);
        const QList<JournalRec> recs{journal_rec(61), journal_rec(62)};
        const auto first = journal->append(recs);
        QVERIFY(first);
        rig.put_live(61, false, *first);
        QTRY_COMPARE_WITH_TIMEOUT(rig.gui->count(Id::store_state), 1, kWait);
        const WorkerMsg told = rig.gui->of(Id::store_state).first();
        QCOMPARE(told.state, 2);
        QVERIFY2(told.text.contains(S("Input/output error")), qPrintable(told.text));
        // The next flush would succeed: it is not asked to vouch for the log.
        rig.put_live(62, false, *first + 1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.gui->stored_live, 2, kWait);
        rig.stop();
        QCOMPARE(journal->unreleased(), 2);
        QCOMPARE(hook->calls.load(), 1);
        QCOMPARE(rig.gui->count(Id::store_state), 1);
        rig.store.set_journal(nullptr);
        journal.reset();

        replay_at_next_start(jdir.path(), rig.dir.path(), recs, 2);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(rig.data_sns(2030), (QList<qint64>{61, 62}));
    }

    void failed_writeback_releases_nothing_data()
    {
        QTest::addColumn<QString>("first");
        QTest::newRow("seen first by the writer") << S("writer");
        // A descriptor open when it failed that is no holder of the
        // station's (SQLite's own, another program's) is told first.
        QTest::newRow("seen first by another descriptor") << S("other");
        // One opened after it is told, being the first to ask.
        QTest::newRow("seen first by a descriptor opened later") << S("later");
    }
    // A writeback of the year's log fails after a flush that succeeded
    // (Linux tells each descriptor open then, once, and one opened later
    // only while nobody has been told): the rows committed since are never
    // taken for on disk, whoever was told first, and nothing is released on
    // the strength of a later flush that succeeds; the next start stores
    // their records, each once.
    void failed_writeback_releases_nothing()
    {
        QFETCH(QString, first);
        QTemporaryDir jdir;
        auto journal = std::make_shared<ResultJournal>(jdir.path());
        const auto probe = SyncProbe::make();
        Rig rig(SyncProbe::hook(probe));
        rig.store.set_journal(journal);
        const QList<JournalRec> recs{journal_rec(71), journal_rec(72), journal_rec(73)};
        const auto seq = journal->append(recs);
        QVERIFY(seq);
        rig.put_live(71, false, *seq);
        QTRY_COMPARE_WITH_TIMEOUT(journal->unreleased(), 2, kWait);

        const QString log = fasndb_path(rig.dir.path(), 2030) + S("-wal");
        const auto open_log = [&log] {
            return FileFd(::open(QFile::encodeName(log).constData(), O_RDONLY | O_CLOEXEC));
        };
        FileFd other;
        if (first == S("other")) other = open_log();
        probe->fail(log);
        if (first == S("later")) other = open_log();
        if (first != S("writer")) {
            QVERIFY(other.valid());
            QCOMPARE(probe->report(other.get()), -1);
        }
        rig.put_live(72, false, *seq + 1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.gui->count(Id::store_state), 1, kWait);
        const WorkerMsg told = rig.gui->of(Id::store_state).first();
        QCOMPARE(told.state, 2);
        QVERIFY2(told.text.contains(S("Input/output error")), qPrintable(told.text));
        // Its flush would succeed now: it is not asked to vouch for the log.
        rig.put_live(73, false, *seq + 2);
        QTRY_COMPARE_WITH_TIMEOUT(rig.gui->stored_live, 3, kWait);
        rig.stop();
        QCOMPARE(journal->unreleased(), 2);
        rig.store.set_journal(nullptr);
        journal.reset();

        // The file holds the released record too: the next start passes
        // over its row as well.
        replay_at_next_start(jdir.path(), rig.dir.path(), recs, 3);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(rig.data_sns(2030), (QList<qint64>{71, 72, 73}));
    }

    // Told to stop, it stores the live rows it holds too; a new year's first
    // live row opens the new year's file.
    void stop_stores_live_rows_in_the_year_of_the_store()
    {
        Rig rig;
        rig.put_live(51);
        QTRY_COMPARE_WITH_TIMEOUT(rig.gui->stored_live, 1, kWait);
        rig.year = 2031;
        for (uint32_t i = 52; i < 60; ++i)
            rig.put_live(i, i % 2 == 0);
        rig.stop();
        QCOMPARE(rig.data_sns(2030), QList<qint64>{51});
        QCOMPARE(rig.data_sns(2031), (QList<qint64>{52, 53, 54, 55, 56, 57, 58, 59}));
        // Its last news taken, nothing is held any more.
        QVERIFY(rig.store.road_load.bytes() > 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCOMPARE(rig.gui->stored_live, 9);
        QCOMPARE(rig.store.road_load.bytes(), 0);
    }

    // Handed over, the queue gives what it holds and sends every later
    // request on, in order.
    void hand_over_forwards_requests()
    {
        Store store;
        DataResyncWorker worker(store,
                                DataResyncWorker::Options{QString(), [] { return 2030; }, {}});
        const auto conn = std::make_shared<FakeToolConn>(Record{{S("sn"), S("RS-3")}});
        const std::shared_ptr<WorkerMsgSink> sink = worker.sink();
        sink->put_msg({.id = Id::data, .conn = conn, .data = sim_result_record(1)});
        const auto to = std::make_shared<WorkerMsgQueue>();
        const std::deque<WorkerMsg> left = worker.hand_over(to);
        QCOMPARE(left.size(), std::size_t(1));
        QCOMPARE(left.front().data, sim_result_record(1));
        sink->put_msg({.id = Id::data, .conn = conn, .data = sim_result_record(2)});
        worker.put_msg({.id = Id::data, .conn = conn, .data = sim_result_record(3)});
        const std::deque<WorkerMsg> later = to->take_all();
        QCOMPARE(later.size(), std::size_t(2));
        QCOMPARE(later.front().data, sim_result_record(2));
        QCOMPARE(later.back().data, sim_result_record(3));
        QVERIFY(worker.take_requests().empty());
    }

    // The year's file cannot be opened at the start: the run ends, reported
    // as the message event, and what was queued is left for the owner.
    void failed_start_is_reported_and_leaves_its_requests()
    {
        LogCapture log;
        QTemporaryDir dir;
        QFile f(fasndb_path(dir.path(), 2030));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        Store store;
        DataResyncWorker worker(store,
                                DataResyncWorker::Options{dir.path(), [] { return 2030; }, {}});
        DispatchHarness gui(store);
        gui.attach(&worker);
        const auto conn = std::make_shared<FakeToolConn>(Record{{S("sn"), S("RS-2")}});
        worker.put_msg({.id = Id::data, .conn = conn, .data = sim_result_record(5)});
        worker.start();
        worker.wait_finished();
        QTRY_COMPARE_WITH_TIMEOUT(gui.count(Id::event), 1, kWait);
        const WorkerMsg ev = gui.of(Id::event).first();
        QVERIFY(ev.text.startsWith(S("dataresyncworker: Worker running error: ")));
        QCOMPARE(ev.level, S("error"));
        const std::deque<WorkerMsg> left = worker.take_requests();
        QCOMPARE(left.size(), std::size_t(1));
        QCOMPARE(left.front().id, Id::data);
        QCOMPARE(left.front().conn, conn);
    }
};

QTEST_GUILESS_MAIN(TstDataResync)
#include "tst_dataresync.moc"
