// The main worker on its own thread against simulated tools, with the
// data-resync worker and a stand-in for the GUI's dispatcher: the road of a
// result from its frame to its row and curve file, requests to tools and their
// answers, the server switched off and on, and the station's shutdown.
#include "core/textlit.h"
#include "workers/mainworker.h"

#include "core/debug.h"
#include "db/database.h"
#include "db/dbi.h"
#include "db/sql.h"
#include "link/tool_ccmd.h"
#include "link/tool_codes.h"
#include "store/fasndb.h"
#include "store/fasnreplay.h"
#include "store/journalreplayer.h"
#include "store/resjournal.h"
#include "store/schemas.h"
#include "support/logcapture.h"
#include "support/logrecorder.h"
#include "support/silentcrowd.h"
#include "support/syncprobe.h"
#include "support/workers/blockingsim.h"
#include "support/workers/dispatchharness.h"
#include "support/workers/fasnrows.h"
#include "support/workers/workerstation.h"
#include "tooldata/tool_mdata.h"
#include "toolsim/simclient.h"
#include "workers/dataresync.h"
#include "workers/promptstop.h"
#include "workers/workerstop.h"

#include <QDirIterator>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Id = WorkerMsgId;
constexpr int kWait = 20000;

SimIdentity sim_id(const QString &sn, uint8_t ctrl_mode = 1)
{
    SimIdentity id;
    id.sn = sn;
    id.name = S("T-") + sn.right(3);
    id.ctrl_mode = ctrl_mode;
    return id;
}

// A station's workers on free loopback ports, with the tool link's log
// lines kept for a failing test to show.
struct Station : WorkerStation
{
    std::shared_ptr<LogRecorder> link_log;

    explicit Station(int server_port = 0, const QList<Record> &tools = {},
                     ResultJournal::Options journal = {}, FasnDataSync log_datasync = {})
        : Station(std::make_shared<LogRecorder>(), server_port, tools, journal,
                  std::move(log_datasync))
    {
    }
    ~Station()
    {
        stop();
        if (QTest::currentTestFailed())
            for (const QString &line : link_log->lines())
                qWarning().noquote() << line;
    }

    QList<qint64> data_sns(int y) const { return stored_data_sns(dir.path(), y); }
    QList<WorkerMsg> mbus_msgs()
    {
        QList<WorkerMsg> out;
        for (const WorkerMsg &m : mbus->take_all())
            out << m;
        return out;
    }

private:
    Station(std::shared_ptr<LogRecorder> rec, int server_port, const QList<Record> &tools,
            ResultJournal::Options journal, FasnDataSync log_datasync)
        : WorkerStation(
              Options{server_port, tools, journal, recording_logger(rec), std::move(log_datasync)}),
          link_log(std::move(rec))
    {
    }
    static LoggerPtr recording_logger(const std::shared_ptr<LogRecorder> &rec)
    {
        auto lg = std::make_shared<Logger>(S("t_link"));
        lg->add_handler(rec);
        return lg;
    }
};

// A journal that takes at most `n` records waiting for their commit.
ResultJournal::Options journal_taking(qint64 n)
{
    ResultJournal::Options jo;
    jo.max_unreleased = n;
    return jo;
}

// The blocking tool connected to the station and taken online.
bool online_at(BlockingSim &sim, const Station &st)
{
    return sim.connect_to(st.port()) && sim.online();
}

// Every record the station's journal files hold, in file order.
QByteArray journal_bytes(const Station &st)
{
    QByteArray bytes;
    for (const QString &name :
         QDir(st.dir.path()).entryList({S("results-*.jnl")}, QDir::Files, QDir::Name)) {
        QFile f(st.dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) bytes += f.readAll();
    }
    return bytes;
}

QList<qint64> sorted(QList<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// 1, 2, ... n: the serials of every result a tool sent.
QList<qint64> one_to(qint64 n)
{
    QList<qint64> all;
    for (qint64 i = 1; i <= n; ++i)
        all << i;
    return all;
}

// Waits for `done` without running this thread's events: the window's
// stand-in takes no news meanwhile.
bool wait_unserved(const std::function<bool()> &done, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool wait_online(SimClient &sim, int port)
{
    sim.connect_to(S("127.0.0.1"), quint16(port));
    return QTest::qWaitFor([&sim] { return sim.is_online(); }, kWait);
}

} // namespace

class TstMainWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<WorkerMsg>(); }

    void result_with_curve_stored_once_with_its_file()
    {
        Station st;
        QVERIFY(st.start());
        QVERIFY(st.port() > 0);
        SimClient sim(sim_id(S("SN0000001")));
        QVERIFY(wait_online(sim, st.port()));
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->count(Id::tool_conn), 1, kWait);
        QCOMPARE(st.gui->of(Id::tool_conn).first().state, 1);
        QVERIFY(st.store.curve_recs.contains(S("SN0000001")));

        const uint32_t dsn = sim.send_result(2, 20);
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->stored_live, 1, kWait);
        // The writer's news of the stored row and the main worker's posts
        // (the chunks, then the result) travel apart: either may come first.
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->curve_chunks().size(), 2, kWait);
        QCOMPARE(st.data_sns(2030), QList<qint64>{dsn});
        const QVariantList row = st.gui->stored_rows.first();
        QCOMPARE(row.at(0).toLongLong(), 1);
        QCOMPARE(row.at(7).toString(), S("SN0000001"));
        QVERIFY(!row.at(59).isNull());
        QTRY_COMPARE_WITH_TIMEOUT(sim.tool().acks.size(), 1, kWait);
        QCOMPARE(sim.tool().acks.first().data_sn, dsn);

        // The file of the stored result, under the tool's shown name.
        QStringList files;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QThreadPool::globalInstance()->waitForDone();
                files.clear();
                QDirIterator it(st.store.curve_folder(), {S("*.csv")}, QDir::Files,
                                QDirIterator::Subdirectories);
                while (it.hasNext())
                    files << it.next();
                return files.size() == 1;
            }(),
            kWait);
        QVERIFY(files.first().endsWith(S("_0000000001_1.csv")));
        QFile f(files.first());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        QVERIFY(lines.first().startsWith("time(ms),torque("));
        QVERIFY(lines.size() > 1);

        // The same result re-sent is not stored twice. Acknowledged, it is on
        // its way to the writer, never through the window.
        sim.send_frame(sim.tool().make_fasn({}, {sim_result_record(dsn)}));
        QTRY_COMPARE_WITH_TIMEOUT(sim.tool().acks.size(), 2, kWait);
        st.stop();
        QCOMPARE(st.gui->count(Id::fasn_resent_data), 0);
        QCOMPARE(st.gui->stored_resent, 0);
        QCOMPARE(st.data_sns(2030), QList<qint64>{dsn});
    }

    void curve_chunks_batched_in_order_before_their_result()
    {
        Station st;
        QVERIFY(st.start());
        SimClient a(sim_id(S("SN0000001"))), b(sim_id(S("SN0000002")));
        QVERIFY(wait_online(a, st.port()));
        QVERIFY(wait_online(b, st.port()));
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->count(Id::tool_conn), 2, kWait);

        // A rundown under way: its chunks come without anything after them.
        a.send_frame(a.tool().make_curve(1, 1, 20));
        a.send_frame(a.tool().make_curve(1, 21, 20));
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->curve_chunks().size(), 2, kWait);
        st.gui->msgs.clear();

        // Two tools' results with their curves, sent back to back.
        a.send_result(12, 20);
        b.send_result(12, 20);
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->count(Id::fasn_data), 2, kWait);
        const QList<WorkerMsg> msgs = st.gui->msgs;
        QMap<QString, QList<int>> firsts; // the first point's index of each chunk
        QMap<QString, qsizetype> last_chunk_msg, result_msg;
        int curve_msgs = 0;
        for (qsizetype i = 0; i < msgs.size(); ++i) {
            const WorkerMsg &m = msgs[i];
            if (m.id == Id::fasn_data) result_msg[m.conn->mid()] = i;
            if (m.id != Id::fasn_curve) continue;
            ++curve_msgs;
            QVERIFY(!m.curves.isEmpty());
            for (const CurveChunkMsg &c : m.curves) {
                QCOMPARE(c.chunk.size(), qsizetype(20 * BLK_FASN_CURVE_SIZE));
                firsts[c.conn->mid()] << qFromLittleEndian<quint16>(c.chunk.constData() + 1);
                last_chunk_msg[c.conn->mid()] = i;
            }
        }
        QList<int> expected;
        for (int c = 0; c < 12; ++c)
            expected << 1 + 20 * c;
        for (const QString &sn : {S("SN0000001"), S("SN0000002")}) {
            QCOMPARE(firsts.value(sn), expected);
            QVERIFY(result_msg.contains(sn));
            QVERIFY2(last_chunk_msg.value(sn) < result_msg.value(sn), qPrintable(sn));
        }
        // Chunks that came together were posted together.
        QVERIFY2(curve_msgs < 24, qPrintable(QString::number(curve_msgs)));
    }

    void ready_result_shown_not_stored()
    {
        Station st;
        QVERIFY(st.start());
        SimClient sim(sim_id(S("SN0000002")));
        QVERIFY(wait_online(sim, st.port()));
        sim.send_frame(sim.tool().make_fasn({sim_result_record(7, 101)}));
        sim.send_frame(sim.tool().make_fasn({sim_result_record(8, 104)}));
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->updates.size(), 2, kWait);
        QCOMPARE(st.gui->updates.first().value(S("data_sn")).toLongLong(), 7);
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->stored_live, 1, kWait);
        QCOMPARE(st.data_sns(2030), QList<qint64>{8});
    }

    void resent_records_stored_once()
    {
        Station st;
        QVERIFY(st.start());
        SimClient sim(sim_id(S("SN0000003")));
        QVERIFY(wait_online(sim, st.port()));
        sim.send_frame(sim.tool().make_fasn({sim_result_record(1)}));
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->stored_live, 1, kWait);

        // Stored already, READY, new, invalid stamp, new.
        const QList<QByteArray> batch{sim_result_record(1), sim_result_record(2, 101),
                                      sim_result_record(3), sim_result_record(4, 104, 13),
                                      sim_result_record(5)};
        sim.send_frame(sim.tool().make_fasn({}, batch));
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->stored_resent, 2, kWait);
        sim.send_frame(sim.tool().make_fasn({}, batch));
        QTRY_COMPARE_WITH_TIMEOUT(sim.tool().acks.size(), 3, kWait);
        st.stop();
        QCOMPARE(st.gui->count(Id::fasn_resent_data), 0);
        QCOMPARE(st.gui->stored_resent, 2);
        QCOMPARE(st.data_sns(2030), (QList<qint64>{1, 3, 5}));
    }

    void year_change_during_run()
    {
        Station st;
        QVERIFY(st.start());
        SimClient sim(sim_id(S("SN0000004")));
        QVERIFY(wait_online(sim, st.port()));
        sim.send_frame(sim.tool().make_fasn({sim_result_record(1)}, {sim_result_record(2)}));
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->stored_rows.size(), 2, kWait);

        st.year = 2031;
        sim.send_frame(sim.tool().make_fasn({sim_result_record(3)}, {sim_result_record(4)}));
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->stored_rows.size(), 4, kWait);
        st.stop();
        // Live and re-sent rows are committed by two writers, in either order.
        QCOMPARE(sorted(st.data_sns(2030)), (QList<qint64>{1, 2}));
        QCOMPARE(sorted(st.data_sns(2031)), (QList<qint64>{3, 4}));
        auto dbi = get_fasn_dbi(st.dir.path(), 2031, FasnDbSetup::None, true, true);
        QVERIFY(dbi); // created with its version
        dbi->close();
    }

    // Everything the tool was told was received is stored, although the
    // station shuts down before a single post reached the dispatcher.
    void shutdown_with_results_in_flight_loses_nothing()
    {
        Station st;
        QVERIFY(st.start());
        BlockingSim sim(sim_id(S("SN0000005")));
        QVERIFY(online_at(sim, st));
        QList<QByteArray> resent;
        for (uint32_t i = 0; i < 40; ++i)
            resent << sim_result_record(1000 + i);
        for (uint32_t i = 1; i <= 20; ++i)
            QVERIFY(sim.send(sim.tool.make_fasn({sim_result_record(i)})));
        QVERIFY(sim.send(sim.tool.make_fasn({}, resent)));
        QVERIFY(sim.serve_until([&] { return sim.acks() == 21; }, kWait));
        QCOMPARE(st.gui->msgs.size(), 1); // only `ready`: nothing else delivered yet

        st.stop();
        QCOMPARE(st.gui->stored_live, 20);
        QCOMPARE(st.data_sns(2030).size(), 60);
        // The connection closed at the end, reported to both receivers.
        const auto conns = st.gui->of(Id::tool_conn);
        QCOMPARE(conns.size(), 2);
        QCOMPARE(conns.last().state, 0);
        const auto mb = st.mbus_msgs();
        QCOMPARE(mb.size(), 1);
        QCOMPARE(mb.first().id, Id::tool_disconn);
        QCOMPARE(mb.first().conn, conns.last().conn);
        QVERIFY(st.store.get_offline_fasnstat(S("SN0000005")));
    }

    // A frame's records are in the result journal, written, when the tool
    // has its acknowledgement, before the dispatcher saw any of them; they
    // leave it once committed.
    void results_journalled_before_acknowledged()
    {
        Station st;
        QVERIFY(st.start());
        BlockingSim sim(sim_id(S("SN0000011")));
        QVERIFY(online_at(sim, st));
        // The writer stores on its own clock: the year's file is held locked
        // until the journal was looked at, so nothing can be committed yet.
        auto other = get_fasn_dbi(st.dir.path(), 2030, FasnDbSetup::Sync);
        other->begin();
        QVERIFY(sim.send(sim.tool.make_fasn({sim_result_record(1)})));
        QVERIFY(sim.send(sim.tool.make_fasn({sim_result_record(2)}, {sim_result_record(3)})));
        QVERIFY(sim.serve_until([&] { return sim.acks() == 2; }, kWait));
        QCOMPARE(st.gui->msgs.size(), 1); // only `ready`
        const std::shared_ptr<ResultJournal> journal = st.store.journal();
        QVERIFY(journal);
        QCOMPARE(journal->unreleased(), 3);
        const JournalScan scan = scan_journal(journal_bytes(st));
        QCOMPARE(scan.recs.size(), 3);
        QCOMPARE(scan.recs.at(0).raw, sim_result_record(1));
        QCOMPARE(scan.recs.at(0).sn, S("SN0000011"));
        QCOMPARE(scan.recs.at(0).year, 2030);
        QCOMPARE(scan.recs.at(2).kind, JournalRec::Resent);
        other->rollback();
        other->close();
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->stored_live + st.gui->stored_resent, 3, kWait);
        QCOMPARE(sorted(st.data_sns(2030)), (QList<qint64>{1, 2, 3}));
        QTRY_COMPARE_WITH_TIMEOUT(journal->unreleased(), qint64(0), kWait);
    }

    // An acknowledgement means "on disk": the records of every frame a pass
    // received are flushed, once for all of them, before the first of the
    // pass's acknowledgements leaves. Here the flush is held: no tool hears
    // back until it is let go.
    void acknowledged_only_once_flushed_data()
    {
        QTest::addColumn<QList<int>>("frames"); // current, re-sent, current, ...
        QTest::newRow("one result") << QList<int>{1, 0};
        QTest::newRow("re-sent records") << QList<int>{0, 3};
        QTest::newRow("a pass of many frames") << QList<int>{1, 0, 2, 1, 0, 2, 1, 0};
    }
    void acknowledged_only_once_flushed()
    {
        QFETCH(QList<int>, frames);
        struct Gate
        {
            std::mutex m;
            std::condition_variable cv;
            bool open = false;
            std::atomic<int> flushes{0};
        };
        const auto gate = std::make_shared<Gate>();
        ResultJournal::Options jo;
        jo.datasync = [gate](int fd) {
            ++gate->flushes;
            std::unique_lock<std::mutex> lock(gate->m);
            gate->cv.wait(lock, [&] { return gate->open; });
            return ::fdatasync(fd);
        };
        const auto let_go = [gate] {
            {
                const std::lock_guard<std::mutex> lock(gate->m);
                gate->open = true;
            }
            gate->cv.notify_all();
        };
        const auto open_at_end = qScopeGuard(let_go);
        Station st(0, {}, jo);
        QVERIFY(st.start());
        BlockingSim sim(sim_id(S("SN0000015")));
        QVERIFY(online_at(sim, st));
        // Every frame in one write: one receive, one pass.
        QByteArray bytes;
        uint32_t sn = 1;
        for (qsizetype i = 0; i + 1 < frames.size(); i += 2) {
            QList<QByteArray> cur, res;
            for (int k = 0; k < frames.at(i); ++k)
                cur << sim_result_record(sn++);
            for (int k = 0; k < frames.at(i + 1); ++k)
                res << sim_result_record(sn++);
            bytes += sim.tool.make_fasn(cur, res);
        }
        const qsizetype n = frames.size() / 2;
        QVERIFY(sim.send(bytes));
        QTRY_COMPARE_WITH_TIMEOUT(gate->flushes.load(), 1, kWait);
        QVERIFY(!sim.serve_until([&] { return sim.acks() > 0; }, 300));
        let_go();
        QVERIFY(sim.serve_until([&] { return sim.acks() == n; }, kWait));
        QCOMPARE(gate->flushes.load(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(st.data_sns(2030).size(), qsizetype(sn - 1), kWait);
        st.stop();
        QCOMPARE(sorted(st.data_sns(2030)), one_to(sn - 1));
        QCOMPARE(st.store.road_load.bytes(), 0);
    }

    // The year a result belongs to is decided when it is received: a writer
    // whose clock has already turned to the next year stores it in the year
    // it came in, and a replay of its journal record (the station died
    // before the record left the journal) finds it there and stores nothing
    // twice.
    void result_stored_in_the_year_it_was_received()
    {
        Station st;
        QVERIFY(st.start());
        st.writer_year = 2031;
        BlockingSim sim(sim_id(S("SN0000016")));
        QVERIFY(online_at(sim, st));
        QVERIFY(sim.send(sim.tool.make_fasn({sim_result_record(1)}, {sim_result_record(2)})));
        QVERIFY(sim.serve_until([&] { return sim.acks() == 1; }, kWait));
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->stored_live + st.gui->stored_resent, 2, kWait);
        // What the journal still holds when the process dies at this moment.
        const JournalScan kept = scan_journal(journal_bytes(st));
        QCOMPARE(kept.recs.size(), 2);
        st.stop();
        FasnDbGuard next_start;
        const JournalReplay r = replay_journal_recs(kept.recs, st.dir.path(), next_start);
        QVERIFY(!r.error);
        QCOMPARE(r.already, 2);
        QCOMPARE(sorted(st.data_sns(2030)), (QList<qint64>{1, 2}));
        QCOMPARE(st.data_sns(2031), QList<qint64>{});
        QCOMPARE(st.store.road_load.bytes(), 0);
    }

    // What waits for a window that does not take its news counts on the
    // road like the rows, and a rundown that never ends holds no more chunks
    // for it than the curve is drawn with, and the newest.
    void news_for_a_lagging_window_count_on_the_road()
    {
        constexpr int kPoints = 200; // a chunk's
        constexpr int kChunks = MAX_CURVE_POINTS / kPoints + 40;
        Station st;
        QVERIFY(st.start());
        BlockingSim sim(sim_id(S("SN0000022")));
        QVERIFY(online_at(sim, st));
        std::this_thread::sleep_for(std::chrono::milliseconds(8 * MainWorker::POST_MS));
        // Status flags between the chunks: posts enough to be merged.
        for (int i = 0; i < kChunks; ++i) {
            QVERIFY(sim.send(sim.tool.make_curve(1, uint16_t(i * kPoints + 1), kPoints)));
            QVERIFY(sim.send(sim.tool.make_synmsg(uint32_t(i))));
        }
        QVERIFY(sim.send(sim.tool.make_fasn({sim_result_record(1)})));
        QVERIFY(sim.serve_until([&] { return sim.acks() == 1; }, kWait));
        // Stored; what waits for the window is still counted.
        QVERIFY(wait_unserved([&] { return st.data_sns(2030).size() == 1; }, kWait));
        QVERIFY2(st.store.road_load.bytes() >= qint64(MAX_CURVE_POINTS) * BLK_FASN_CURVE_SIZE,
                 qPrintable(QString::number(st.store.road_load.bytes())));
        st.stop();
        qint64 chunks = 0;
        for (const WorkerMsg &m : st.gui->of(Id::fasn_curve))
            chunks += m.curves.size();
        QVERIFY2(chunks <= MAX_CURVE_POINTS / kPoints + 2, qPrintable(QString::number(chunks)));
        QCOMPARE(st.store.road_load.bytes(), 0);
    }

    // A tool renamed while it is connected: its next records are journalled
    // under the new shown name, the earlier ones under the old.
    void renamed_tool_journalled_under_its_new_name()
    {
        Station st;
        QVERIFY(st.start());
        BlockingSim sim(sim_id(S("SN0000012")));
        QVERIFY(online_at(sim, st));
        QVERIFY(sim.send(sim.tool.make_fasn({sim_result_record(1)})));
        QVERIFY(sim.serve_until([&] { return sim.acks() == 1; }, kWait));
        {
            // As the store renames a connected tool, from another thread.
            const auto lock = st.store.mutex.scope();
            const ToolConnPtr conn = st.store.tool_conn_locked(S("SN0000012"));
            QVERIFY(conn);
            conn->auth().insert(S("repr_name"), S("新的名字"));
        }
        QVERIFY(sim.send(sim.tool.make_fasn({sim_result_record(2)}, {sim_result_record(3)})));
        QVERIFY(sim.serve_until([&] { return sim.acks() == 2; }, kWait));
        const JournalScan scan = scan_journal(journal_bytes(st));
        QCOMPARE(scan.recs.size(), 3);
        QVERIFY(scan.recs.at(0).repr_name != S("新的名字"));
        QCOMPARE(scan.recs.at(1).repr_name, S("新的名字"));
        QCOMPARE(scan.recs.at(2).repr_name, S("新的名字"));
        for (const JournalRec &r : scan.recs)
            QCOMPARE(r.sn, S("SN0000012"));
    }

    // What an earlier run acknowledged and never stored is in the year's
    // file before the tool server opens, and the earlier run's file is gone.
    void earlier_run_replayed_before_the_server_opens()
    {
        Station st;
        {
            ResultJournal earlier(st.dir.path());
            QVERIFY(earlier.append({earlier_journal_rec(2030, 77)}));
            QVERIFY(earlier.append({earlier_journal_rec(2029, 78)}));
        }
        QVERIFY(st.start());
        QCOMPARE(st.data_sns(2030), QList<qint64>{77});
        QCOMPARE(st.data_sns(2029), QList<qint64>{78});
        QTRY_VERIFY_WITH_TIMEOUT(QDir(st.dir.path())
                                         .entryList({S("results-*.jnl")}, QDir::Files)
                                         .contains(S("results-00000001.jnl")) == false,
                                 kWait);
    }

    void replay_flushes_the_log_before_its_files_go_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("flushed") << false;
        QTest::newRow("the disk refuses the flush") << true;
    }
    // An earlier run's records whose rows it committed without flushing
    // their log (its writer died before): the replay finds every row stored
    // and writes nothing, so it flushes the year's log itself, before the
    // earlier run's journal file goes. Refused, the file stays for the next
    // start, and no later try in this run deletes it.
    void replay_flushes_the_log_before_its_files_go()
    {
        QFETCH(bool, refuse);
        const QString earlier_file = S("results-00000001.jnl");
        const auto hook = SyncProbe::make(refuse ? -1 : 0);
        // Flushes made while the earlier run's journal file is still there.
        const auto with_file = std::make_shared<std::atomic<int>>(0);
        Station st(0, {}, {}, SyncProbe::hook(hook));
        const QString file = st.dir.filePath(earlier_file);
        hook->seen = [with_file, file](int) {
            if (QFileInfo::exists(file)) ++*with_file;
        };
        const QList<JournalRec> recs{earlier_journal_rec(2030, 77), earlier_journal_rec(2030, 78)};
        {
            ResultJournal earlier(st.dir.path());
            QVERIFY(earlier.append(recs));
        }
        auto writer = get_fasn_dbi(st.dir.path(), 2030, FasnDbSetup::Sync);
        writer->execute(SqlStmt("pragma synchronous=NORMAL"));
        QList<FasnGroupRow> rows;
        for (const JournalRec &r : recs)
            rows.append({*journal_rec_vals(r), true});
        insert_fasn_group(*writer, rows);
        QVERIFY(st.start());
        writer->close();
        QCOMPARE(sorted(st.data_sns(2030)), (QList<qint64>{77, 78}));
        if (!refuse) QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(file), kWait);
        // A replay that gave up is told, as the writer's refusal is.
        if (refuse) QTRY_COMPARE_WITH_TIMEOUT(st.gui->count(Id::store_state), 1, kWait);
        st.stop();
        QCOMPARE(st.gui->count(Id::store_state), refuse ? 1 : 0);
        if (refuse) {
            const WorkerMsg told = st.gui->of(Id::store_state).first();
            QCOMPARE(told.state, 2);
            QVERIFY2(told.text.startsWith(S("data2030.db: ")), qPrintable(told.text));
        }
        QCOMPARE(hook->calls.load(), 1);
        QCOMPARE(with_file->load(), 1);
        QCOMPARE(QFileInfo::exists(file), refuse);
    }

    // The year's file refuses an earlier run's record at the start (another
    // program holds its lock): the tool server opens all the same, and while
    // the record is tried again, each try waiting for the lock, a tool's
    // results are acknowledged without waiting for those tries. Once the
    // file takes writes, the earlier record is stored and its file goes.
    void refused_replay_tried_again_while_tools_are_served()
    {
        Station st;
        {
            ResultJournal earlier(st.dir.path());
            QVERIFY(earlier.append({earlier_journal_rec(2030, 90000)}));
        }
        auto other = get_fasn_dbi(st.dir.path(), 2030, FasnDbSetup::Sync);
        other->begin();
        QVERIFY(st.start());
        BlockingSim sim(sim_id(S("SN0000031")));
        QVERIFY(online_at(sim, st));
        // Over a whole retry interval and the lock wait of the try in it.
        using Clock = std::chrono::steady_clock;
        const auto until = Clock::now() + std::chrono::milliseconds(JournalReplayer::RETRY_MS +
                                                                    MSEC_FASNDB_BUSY_TMOUT);
        qint64 slowest = 0;
        uint32_t sent = 0;
        while (Clock::now() < until) {
            const auto t0 = Clock::now();
            ++sent;
            QVERIFY(sim.send(sim.tool.make_fasn({sim_result_record(sent)})));
            QVERIFY(sim.serve_until([&] { return sim.acks() == qsizetype(sent); }, kWait));
            slowest = std::max<qint64>(
                slowest,
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        qInfo("%u results, the slowest acknowledged in %lld ms", sent,
              static_cast<long long>(slowest));
        QVERIFY2(slowest < MSEC_FASNDB_BUSY_TMOUT / 2, qPrintable(QString::number(slowest)));
        QVERIFY(st.data_sns(2030).isEmpty());
        other->rollback();
        other->close();
        QList<qint64> all = one_to(sent);
        all << 90000;
        QTRY_COMPARE_WITH_TIMEOUT(sorted(st.data_sns(2030)), all, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(QDir(st.dir.path())
                                         .entryList({S("results-*.jnl")}, QDir::Files)
                                         .contains(S("results-00000001.jnl")) == false,
                                 kWait);
    }

    // A journal that takes no more records (here: too many wait for their
    // commit): the frame is neither posted nor acknowledged, the GUI hears
    // why once, and hears again when records are taken.
    void refused_records_not_acknowledged()
    {
        Station st(0, {}, journal_taking(2));
        QVERIFY(st.start());
        BlockingSim sim(sim_id(S("SN0000012")));
        QVERIFY(online_at(sim, st));
        QVERIFY(sim.send(sim.tool.make_fasn({sim_result_record(1)}, {sim_result_record(2)})));
        QVERIFY(sim.serve_until([&] { return sim.acks() == 1; }, kWait));
        QVERIFY(sim.send(sim.tool.make_fasn({sim_result_record(3)})));
        QVERIFY(!sim.serve_until([&] { return sim.acks() == 2; }, 500));
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->count(Id::journal_state), 1, kWait);
        const WorkerMsg refused = st.gui->of(Id::journal_state).first();
        QCOMPARE(refused.state, 1);
        QCOMPARE(refused.text, S("2 results are waiting to be stored"));
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->stored_live + st.gui->stored_resent, 2, kWait);
        QCOMPARE(st.gui->count(Id::fasn_data), 1);
        // Taken again: the tool sends it again and is answered.
        QTRY_COMPARE_WITH_TIMEOUT(st.store.journal()->unreleased(), qint64(0), kWait);
        QVERIFY(sim.send(sim.tool.make_fasn({sim_result_record(3)})));
        QVERIFY(sim.serve_until([&] { return sim.acks() == 2; }, kWait));
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->count(Id::journal_state), 2, kWait);
        QCOMPARE(st.gui->of(Id::journal_state).last().state, 0);
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->stored_live, 2, kWait);
    }

    // A GUI that does not take the news (here this thread serves the tool
    // and runs no events) gets, once it does, what its pages need: the
    // tool's latest result, counting those merged into it, with its curve;
    // every row is stored all the same, and every stored row is news.
    void lagging_gui_gets_the_latest_news()
    {
        constexpr uint32_t kResults = 300;
        Station st;
        QVERIFY(st.start());
        BlockingSim sim(sim_id(S("SN0000021")));
        QVERIFY(online_at(sim, st));
        // This thread, the window's, takes nothing while it plays the tool:
        // once the first batch has left (after the posts' own time), it
        // stays out and the news behind it wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(8 * MainWorker::POST_MS));
        for (uint32_t i = 1; i <= kResults; ++i) {
            QVERIFY(sim.send(sim.tool.make_curve(1, 1, 20)));
            QVERIFY(sim.send(sim.tool.make_fasn({sim_result_record(i)})));
            QVERIFY(sim.serve_until([&] { return sim.acks() == qsizetype(i); }, kWait));
        }
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->stored_live, int(kResults), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(
            !st.gui->of(Id::fasn_data).isEmpty() &&
                st.gui->of(Id::fasn_data).last().rec.value(S("data_sn")).toLongLong() == kResults,
            kWait);
        const QList<WorkerMsg> news = st.gui->of(Id::fasn_data);
        QVERIFY2(news.size() < qsizetype(kResults), qPrintable(QString::number(news.size())));
        qint64 stands_for = 0;
        for (const WorkerMsg &m : news)
            stands_for += 1 + m.count;
        QCOMPARE(stands_for, qint64(kResults));
        const CurveRec cr = st.store.curve_recs.value(S("SN0000021"));
        QVERIFY(cr.done);
        QCOMPARE(cr.done->size(), 1);
        QCOMPARE(st.data_sns(2030).size(), qsizetype(kResults));
    }

    // A tool that leaves in the middle of a burst: what it left in the live
    // maps is the last result posted of it, and nothing of it is posted after
    // its leaving (the results it sent are taken before it is let go).
    void tool_leaving_mid_burst_leaves_its_last_result()
    {
        constexpr uint32_t kResults = 200;
        const QString sn = S("SN0000031");
        Station st;
        QVERIFY(st.start());
        {
            BlockingSim sim(sim_id(sn));
            QVERIFY(online_at(sim, st));
            for (uint32_t i = 1; i <= kResults; ++i)
                QVERIFY(sim.send(sim.tool.make_fasn({sim_result_record(i)})));
            QVERIFY(sim.serve_until([&] { return sim.acks() >= qsizetype(kResults / 2); }, kWait));
        }
        const auto gone_at = [&] {
            for (qsizetype i = 0; i < st.gui->msgs.size(); ++i)
                if (st.gui->msgs[i].id == Id::tool_conn && st.gui->msgs[i].state == 0) return i;
            return qsizetype(-1);
        };
        QTRY_VERIFY_WITH_TIMEOUT(gone_at() >= 0, kWait);
        const qsizetype gone = gone_at();
        qint64 last = 0, taken = 0;
        for (qsizetype i = 0; i < st.gui->msgs.size(); ++i) {
            const WorkerMsg &m = st.gui->msgs[i];
            if (m.id != Id::fasn_data) continue;
            QVERIFY2(i < gone, "a result posted after its tool left");
            last = m.rec.value(S("data_sn")).toLongLong();
            taken += 1 + m.count;
        }
        QVERIFY(last >= kResults / 2);
        const std::optional<LiveLeft> left = st.gui->msgs[gone].left;
        QVERIFY(left && left->fasn);
        QCOMPARE(left->fasn->value(S("data_sn")).toLongLong(), last);
        QTRY_COMPARE_WITH_TIMEOUT(st.data_sns(2030).size(), qsizetype(taken), kWait);
    }

    // Past a sixteenth of the road's bound and short of it, the tool's
    // sockets are read more slowly for the writer to catch up: every result
    // is still acknowledged (the simulator never sends one again here), the
    // GUI hears of no slowing, and each is stored once. News that waits for
    // the window only counts in the bound but holds nothing back: the
    // window's lag would slow the tools for a page that draws them.
    void results_past_the_soft_share_wait_and_are_acknowledged_data()
    {
        QTest::addColumn<bool>("for_window");
        QTest::newRow("on the way to the year's file") << false;
        QTest::newRow("waiting for the window") << true;
    }
    void results_past_the_soft_share_wait_and_are_acknowledged()
    {
        QFETCH(bool, for_window);
        Station st;
        RoadLoad &load = st.store.road_load;
        const qint64 held = load.bound() / 4;
        QVERIFY(st.start());
        SimClient sim(sim_id(S("SN0000023")));
        QVERIFY(wait_online(sim, st.port()));
        sim.tool().keep_history = true;
        if (for_window)
            load.add_window(held);
        else
            load.add(held);
        sim.set_flood(4, 2, 20);
        QTRY_VERIFY_WITH_TIMEOUT(sim.tool().acks_taken >= 40, kWait);
        sim.set_flood(0);
        QTRY_VERIFY_WITH_TIMEOUT(sim.tool().unacked.isEmpty(), kWait);
        QCOMPARE(st.gui->count(Id::road_slow), 0);
        if (for_window)
            QCOMPARE(st.main->input_holds(), qint64(0));
        else
            QVERIFY(st.main->input_holds() > 0);
        if (for_window)
            load.sub_window(held);
        else
            load.sub(held);
        const qsizetype sent = sim.tool().results_sent();
        st.stop();
        QCOMPARE(sorted(st.data_sns(2030)), one_to(sent));
        QCOMPARE(st.store.road_load.bytes(), 0);
    }

    // Past the bound of what results may hold on their road (the year's
    // file is locked: rows pile up), results are acknowledged no more, the
    // GUI hears why once, the bound holds, and the tool's keep-alives and
    // the station's own requests are still answered. Once the rows are
    // stored, results are acknowledged again by themselves, and every result
    // the tool was told was received is stored, once.
    void road_bound_slows_acknowledgements_and_resumes()
    {
        constexpr qint64 kBound = 128 * 1024;
        Station st;
        st.store.road_load.set_bound(kBound);
        QVERIFY(st.start());
        SimClient sim(sim_id(S("SN0000019")));
        QVERIFY(wait_online(sim, st.port()));
        sim.tool().keep_history = true;
        sim.send_result(0);
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->stored_live, 1, kWait);

        auto other = get_fasn_dbi(st.dir.path(), 2030);
        other->begin();
        // Results as fast as they are acknowledged, sent again when an
        // acknowledgement does not come.
        sim.set_resend_after_ms(200);
        sim.set_flood(4, 2, 20);
        QTRY_VERIFY_WITH_TIMEOUT(st.gui->count(Id::road_slow) >= 1, kWait);
        QCOMPARE(st.gui->of(Id::road_slow).first().state, 1);
        QVERIFY2(st.gui->of(Id::road_slow).first().text.contains(S("wait to be stored")),
                 qPrintable(st.gui->of(Id::road_slow).first().text));
        // The rows alone fill the bound soon (news the GUI took no longer
        // counts): from then on no result is acknowledged. Until then the
        // station may resume for a moment, and its next acknowledgement can
        // wait for the tool's re-send (200 ms) and a hold on reading (0.1 s):
        // acknowledgements have stopped when none came for a second.
        qsizetype acked = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (std::exchange(acked, sim.tool().acks_taken) == sim.tool().acks_taken)
                    return true;
                QTest::qWait(1000);
                return false;
            }(),
            kWait);
        QCOMPARE(st.gui->of(Id::road_slow).last().state, 1);
        const int news = st.gui->count(Id::fasn_data);
        const auto keepalive_echoes = [&sim] {
            return std::count_if(sim.tool().station_answers.cbegin(),
                                 sim.tool().station_answers.cend(), [](const simframe::Frame &f) {
                                     return !f.data.isEmpty() &&
                                            uint8_t(f.data[0]) == SimTool::REQ_KEEPALIVE;
                                 });
        };
        const auto echoes = keepalive_echoes();
        sim.set_keepalive_ms(50);
        st.main->put_msg({.id = Id::read_tool_rt_info, .sn = S("SN0000019")});
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->count(Id::tool_rt_info_read), 1, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(keepalive_echoes() >= echoes + 3, kWait);
        QTest::qWait(500);
        QCOMPARE(sim.tool().acks_taken, acked);
        QCOMPARE(st.gui->count(Id::fasn_data), news);
        QVERIFY2(st.store.road_load.bytes() <= kBound,
                 qPrintable(QString::number(st.store.road_load.bytes())));
        QVERIFY(sim.is_online());

        other->rollback();
        other->close();
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->of(Id::road_slow).last().state, 0, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(sim.tool().acks_taken > acked + 8, kWait);
        sim.set_flood(0);
        QTRY_VERIFY_WITH_TIMEOUT(sim.tool().unacked.isEmpty(), kWait);
        const qsizetype sent = sim.tool().results_sent();
        st.stop();
        QCOMPARE(sorted(st.data_sns(2030)), one_to(sent));
        QCOMPARE(st.store.road_load.bytes(), 0);
    }

    // The frames one receive brings are journalled in one write; when the
    // journal cannot take them together, each is tried alone: exactly the
    // frames written are acknowledged and posted, the others are not.
    void batch_refused_acknowledges_exactly_those_written()
    {
        Station st(0, {}, journal_taking(1));
        QVERIFY(st.start());
        BlockingSim sim(sim_id(S("SN0000014")));
        QVERIFY(online_at(sim, st));
        QVERIFY(sim.send(sim.tool.make_fasn({sim_result_record(1)}) +
                         sim.tool.make_fasn({sim_result_record(2)})));
        QVERIFY(sim.serve_until([&] { return sim.acks() == 1; }, kWait));
        QVERIFY(!sim.serve_until([&] { return sim.acks() == 2; }, 500));
        QCOMPARE(sim.tool.acks.first().data_sn, 1u);
        const JournalScan scan = scan_journal(journal_bytes(st));
        QCOMPARE(scan.recs.size(), 1);
        QCOMPARE(scan.recs.first().raw, sim_result_record(1));
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->count(Id::journal_state), 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->stored_live, 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->count(Id::fasn_data), 1, kWait);
        QCOMPARE(st.gui->of(Id::fasn_data).first().rec.value(S("data_sn")).toLongLong(), 1);
    }

    // A prompt stop (SIGTERM): from that moment no frame is acknowledged or
    // posted, and the GUI is told to close.
    void prompt_stop_ends_acknowledgements()
    {
        Station st;
        QVERIFY(st.start());
        BlockingSim sim(sim_id(S("SN0000013")));
        QVERIFY(online_at(sim, st));
        const auto clear = qScopeGuard([] { clear_prompt_stop(); });
        request_prompt_stop();
        QVERIFY(sim.send(sim.tool.make_fasn({sim_result_record(1)})));
        QVERIFY(!sim.serve_until([&] { return sim.acks() == 1; }, 500));
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->count(Id::stopping), 1, kWait);
        QCOMPARE(st.gui->count(Id::fasn_data), 0);
        QCOMPARE(st.store.journal()->unreleased(), qint64(0));
    }

    void request_for_offline_tool_logged()
    {
        LogCapture log;
        Station st;
        QVERIFY(st.start());
        st.main->put_msg({.id = Id::read_sa_jobs, .sn = S("NOPE")});
        st.main->put_msg({.id = Id::mbus_set_procctrl, .sn = S("NOPE"), .action = PROC_CONFIRM});
        st.main->put_msg({.id = Id::set_procctrl, .sn = S("NOPE"), .action = PROC_CONFIRM});
        QTRY_COMPARE_WITH_TIMEOUT(log.count(S("tool not online: NOPE")), 3, kWait);
        // Nothing is sent and nothing posted: a page learns of a lost tool
        // from its disconnection, the Modbus worker from tool_disconn.
        QCOMPARE(st.gui->msgs.size(), 1);
        QVERIFY(st.mbus_msgs().isEmpty());
    }

    // A gateway request the tool link refuses to queue is answered at once,
    // with its command's number, so that the gateway does not wait for ever.
    void refused_gateway_request_answered()
    {
        Station st;
        QVERIFY(st.start());
        SimClient sim(sim_id(S("SN0000016")));
        QVERIFY(wait_online(sim, st.port()));
        QTRY_VERIFY_WITH_TIMEOUT(st.main->get_tool_conn(S("SN0000016")), kWait);
        st.main->put_msg({.id = Id::mbus_config_sa_job,
                          .sn = S("SN0000016"),
                          .job = SA_JOB_BLOCKS,
                          .chunks = {JobChunk{0, QByteArray(10, '\1')}},
                          .cmd = 77});
        QList<WorkerMsg> mb;
        QTRY_VERIFY_WITH_TIMEOUT((mb += st.mbus_msgs(), !mb.isEmpty()), kWait);
        QCOMPARE(mb.size(), 1);
        QCOMPARE(mb.first().id, Id::sa_job_writing);
        QCOMPARE(mb.first().state, MBUS_REQ_REFUSED);
        QCOMPARE(mb.first().cmd, quint64(77));
        QCOMPARE(mb.first().conn, st.main->get_tool_conn(S("SN0000016")));
    }

    void process_control_answers()
    {
        Station st;
        QVERIFY(st.start());
        SimClient sim(sim_id(S("SN0000006")));
        sim.tool().refused_actions.insert(PROC_CONFIRM);
        QVERIFY(wait_online(sim, st.port()));
        QTRY_VERIFY_WITH_TIMEOUT(st.main->get_tool_conn(S("SN0000006")), kWait);

        st.main->put_msg({.id = Id::set_procctrl, .sn = S("SN0000006"), .action = PROC_CONFIRM});
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->count(Id::procctrl_set_done), 1, kWait);
        const WorkerMsg done = st.gui->of(Id::procctrl_set_done).first();
        QCOMPARE(done.action, int(PROC_CONFIRM));
        QCOMPARE(done.answer, int(PROC_CONFIRM_ERR));

        st.main->put_msg(
            {.id = Id::mbus_set_procctrl, .sn = S("SN0000006"), .action = PROC_TR_CLR});
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->count(Id::mbus_procctrl_set_done), 1, kWait);
        // Put into the Modbus queue before the GUI's post was emitted.
        const auto mb = st.mbus_msgs();
        QCOMPARE(mb.size(), 1);
        QCOMPARE(mb.first().id, Id::procctrl_set_done);
        QCOMPARE(mb.first().conn, st.main->get_tool_conn(S("SN0000006")));
        QCOMPARE(mb.first().answer, int(PROC_TR_CLR));
        QCOMPARE(st.gui->of(Id::mbus_procctrl_set_done).first().answer, int(PROC_TR_CLR));

        st.main->put_msg({.id = Id::read_tool_rt_info, .sn = S("SN0000006")});
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->count(Id::tool_rt_info_read), 1, kWait);
        QCOMPARE(st.gui->of(Id::tool_rt_info_read).first().data.size(), 16);
    }

    void port_taken_then_changed()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::Any, 0));
        Station st(holder.serverPort());
        QVERIFY(st.start());
        QCOMPARE(st.port(), 0);
        st.main->put_msg({.id = Id::tcpserv, .text = S("change_port"), .port = 0});
        QTRY_VERIFY_WITH_TIMEOUT(st.port() > 0, kWait);
        SimClient sim(sim_id(S("SN0000007")));
        QVERIFY(wait_online(sim, st.port()));
    }

    void server_off_and_on()
    {
        Station st;
        QVERIFY(st.start());
        SimClient a(sim_id(S("SN0000008"))), b(sim_id(S("SN0000009")));
        a.connect_to(S("127.0.0.1"), quint16(st.port()));
        b.connect_to(S("127.0.0.1"), quint16(st.port()));
        QVERIFY(QTest::qWaitFor([&] { return a.is_online() && b.is_online(); }, kWait));
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->count(Id::tool_conn), 2, kWait);

        const int old_port = st.port();
        st.main->put_msg({.id = Id::serv_shutdown});
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->count(Id::tool_conn), 4, kWait);
        QTRY_COMPARE(st.port(), 0);
        const auto mb = st.mbus_msgs();
        QCOMPARE(mb.size(), 2);
        QCOMPARE(mb.at(0).id, Id::tool_disconn);
        QCOMPARE(mb.at(1).id, Id::tool_disconn);
        QVERIFY(mb.at(0).conn != mb.at(1).conn);
        QTcpSocket probe;
        probe.connectToHost(S("127.0.0.1"), quint16(old_port));
        QVERIFY(!probe.waitForConnected(2000) || probe.waitForDisconnected(2000));

        st.main->put_msg({.id = Id::serv_startup});
        QTRY_VERIFY_WITH_TIMEOUT(st.port() > 0, kWait);
        QVERIFY(wait_online(a, st.port()));
    }

    // A flood of connections over the limit (the tool port's lobby, whose
    // oldest are let go for those beyond) reaches the GUI as few reports,
    // each with the connections it stands for.
    void refused_connections_reported_with_their_count()
    {
        constexpr int kLobby = ToolConnManager::LOBBY_CONNS;
        if (!raise_fd_limit(rlim_t(kLobby) * 2 + 512))
            QSKIP("this process may not open descriptors enough for a full lobby");
        Station st;
        QVERIFY(st.start());
        constexpr int kRefused = 20;
        std::vector<std::unique_ptr<QTcpSocket>> socks;
        for (int i = 0; i < kLobby + kRefused; ++i) {
            socks.push_back(std::make_unique<QTcpSocket>());
            socks.back()->connectToHost(S("127.0.0.1"), quint16(st.port()));
        }
        const auto reports = [&st] {
            QList<WorkerMsg> out;
            for (const WorkerMsg &m : st.gui->of(Id::tcpserv))
                if (m.state == -1) out << m;
            return out;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!reports().isEmpty(), kWait);
        const WorkerMsg first = reports().first();
        QCOMPARE(first.value, QVariant(qint64(kLobby)));
        QCOMPARE(first.count, qint64(1));
        QVERIFY(!first.text.isEmpty());
        qint64 counted = 0;
        for (const WorkerMsg &m : reports())
            counted += m.count;
        QVERIFY(counted <= kRefused);
    }

    void registered_standalone_tool_switched()
    {
        Record reg{{S("tool_sn"), S("SN0000010")},
                   {S("tool_id"), qint64(1)},
                   {S("tool_name"), S("Press 1")},
                   {S("tool_connect_mode"), qint64(1)}};
        Station st(0, {reg});
        QVERIFY(st.start());
        SimClient sim(sim_id(S("SN0000010"), 0));
        QVERIFY(wait_online(sim, st.port()));
        QTRY_COMPARE_WITH_TIMEOUT(st.gui->count(Id::tool_conn), 1, kWait);
        const WorkerMsg m = st.gui->of(Id::tool_conn).first();
        QCOMPARE(m.state, 2);
        QVERIFY(m.reg);
        QCOMPARE(m.rec.value(S("repr_name")).toString(), S("Press 1"));
        QCOMPARE(m.rec.value(S("ctrl_mode")).toLongLong(), 1);
        // The stored settings are the tool's first request once online.
        const auto settings_written = [&sim] {
            const auto &got = sim.tool().received;
            return std::any_of(got.begin(), got.end(), [](const simframe::Frame &f) {
                return f.msgid == SimTool::C_WRITE && !f.data.isEmpty() && f.data.at(0) == 1;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(settings_written(), kWait);
    }

    void bad_request_logged_loop_goes_on()
    {
        LogCapture log;
        Station st;
        QVERIFY(st.start());
        st.main->put_msg({.id = Id::fasn_data});
        st.main->put_msg({.id = Id::tcpserv, .text = S("rewire")});
        st.main->put_msg({.id = Id::read_sa_lijobs, .sn = S("NOPE")});
        QTRY_COMPARE_WITH_TIMEOUT(log.count(S("tool not online: NOPE")), 1, kWait);
        QCOMPARE(log.count(S("uknown on_req msg fasn_data")), 1);
        QCOMPARE(log.count(S("uknown on_req msg tcpserv text=rewire")), 1);
    }
};

QTEST_GUILESS_MAIN(TstMainWorker)
#include "tst_mainworker.moc"
