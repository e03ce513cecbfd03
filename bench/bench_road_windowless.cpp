// The road of a fastening result, from its frame to its committed row, as
// the station's workers run it without the window (the program with its
// window is bench_station): simulated tools (1 or 8, each on its own thread)
// send results one after another, at most 8 of a tool waiting for their
// acknowledgement; the main worker appends each to the result journal,
// acknowledges it, takes it into the store's live maps and hands its row to
// the row writer (the data-resync worker), which commits every waiting row
// in one group, the group's curve files written first; the dispatcher's
// stand-in (on this thread's event loop) takes the news. The main worker's
// log records are dropped: the figures are the road's, not logging's.
// Counters:
//   stored_per_s       rows committed per second, first frame to the last
//                      commit's news (with curves: to the last curve file
//                      written)
//   acked_per_s        acknowledgements per second seen by the tools
//   backlog_peak       the most results acknowledged and not committed at
//                      once (read every millisecond from the journal), and
//   backlog_peak_ms    the same in milliseconds of acknowledgements
//   ack_commit_p50_ms, ack_commit_p99_ms  from a result's acknowledgement at
//                      the tool to its commit's news on this thread
//   ratio (higher is better)  stored_per_s over a plain SQLite loop's rows
//                      per second (one autocommit insert per row, WAL) in the
//                      same folder, the same rows
// Arguments: tools, curve chunks per result (0 or 2), and the folder: 0 the
// temporary folder (on disk, every commit waits for its flush), 1 /dev/shm.
//
//   bench_road_windowless --benchmark_filter='Road/8/2/0'
#include "core/textlit.h"
#include "db/database.h"
#include "db/dbi.h"
#include "db/sql.h"
#include "percentile.h"
#include "store/fasndb.h"
#include "store/fasnrec.h"
#include "store/resjournal.h"
#include "store/schemas.h"
#include "support/workers/blockingsim.h"
#include "support/workers/dispatchharness.h"
#include "support/workers/fasnrows.h"
#include "tooldata/tool_mdata.h"
#include "workers/dataresync.h"
#include "workers/mainworker.h"
#include "workers/workerstop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRows = 2000; // results per iteration, shared by the tools
// Results a tool sends before it waits for the first one's acknowledgement:
// the figure is the station's, not the round trip's.
constexpr int kWindow = 8;
constexpr int kYear = 2030;

double secs_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A station without a GUI: configuration file, store, main worker and row
// writer on their threads, the dispatcher's stand-in on this one.
class Station
{
public:
    explicit Station(const QString &folder) : m_folder(folder)
    {
        const QString conf = QDir(folder).filePath(S("tavocon.cfg"));
        Database db(conf, schemas(), cfg_setting_tables());
        db.open();
        db.execute(
            sql_update(S("device"), Record{{S("server_port"), qint64(0)}}, SqlWhere("rowid>0")));
        db.close();
        store.fasn_db_dir = folder;
        store.curve_dir = QDir(folder).filePath(S("graph"));
        store.fasn_db =
            std::make_unique<FasnDbConn>(store.fasndb_guard, folder, [] { return kYear; });
        MainWorker::Options o;
        o.db_path = conf;
        o.host_ip = S("127.0.0.1");
        o.year_now = [] { return kYear; };
        // The figures are the road's, not logging's.
        main = std::make_unique<MainWorker>(
            store, std::make_shared<Logger>(S("bench"), LogLevel::Critical + 1), o);
        writer = std::make_unique<DataResyncWorker>(
            store, DataResyncWorker::Options{folder, [] { return kYear; }, {}});
        main->set_writer(writer->sink());
        gui = std::make_unique<DispatchHarness>(store, writer.get());
        gui->keep = false;
        gui->attach(main.get());
        gui->attach(writer.get());
        m_tick.start(20);
    }
    ~Station()
    {
        stop_workers(main.get(), writer.get(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        gui->flush();
        QThreadPool::globalInstance()->waitForDone();
        store.close_fasn_dbi();
        store.set_journal(nullptr);
    }
    bool start()
    {
        main->start();
        writer->start();
        const QDeadlineTimer deadline(20000);
        while (main->tool_port() == 0 && !deadline.hasExpired())
            wait_events();
        return main->tool_port() > 0;
    }
    // Runs this thread's events as they come; the tick bounds each wait.
    static void wait_events() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }

    Store store;
    std::unique_ptr<MainWorker> main;
    std::unique_ptr<DataResyncWorker> writer;
    std::unique_ptr<DispatchHarness> gui;

private:
    QString m_folder;
    QTimer m_tick;
};

// The plain loop: one prepared insert, one autocommit statement per row.
class PlainSqlite
{
public:
    explicit PlainSqlite(const QString &folder)
    {
        const Record auth{
            {S("sn"), S("PLAIN00000")}, {S("model"), S("SIM-T12")}, {S("repr_name"), S("SIMTOOL")}};
        for (uint32_t i = 1; i <= uint32_t(kRows); ++i)
            m_vals << make_fasn_rec_vals(
                *deco_fasn_data(fasn_data_md().load_dict(sim_result_record(i)), auth, 1));
        // The table and index the station makes, then nothing of the station.
        get_fasn_dbi(folder, kYear, FasnDbSetup::Sync)->close();
        const QStringList cols = fasn_row_cols().mid(1);
        const QByteArray sql = QStringLiteral("insert into data(%1) values(%2)")
                                   .arg(cols.join(QLatin1Char(',')),
                                        QStringList(cols.size(), S("?")).join(QLatin1Char(',')))
                                   .toUtf8();
        ok =
            sqlite3_open(fasndb_path(folder, kYear).toUtf8().constData(), &m_db) == SQLITE_OK &&
            sqlite3_exec(m_db, "pragma journal_mode=wal", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(m_db, sql.constData(), -1, &m_ins, nullptr) == SQLITE_OK;
    }
    ~PlainSqlite()
    {
        sqlite3_finalize(m_ins);
        sqlite3_close(m_db);
    }
    // Seconds for kRows rows; negative on a failure.
    double insert_rows()
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (const QVariantList &v : std::as_const(m_vals)) {
            for (int c = 0; c < v.size(); ++c) {
                const QVariant &x = v.at(c);
                if (x.isNull()) {
                    sqlite3_bind_null(m_ins, c + 1);
                } else if (x.typeId() == QMetaType::Double) {
                    sqlite3_bind_double(m_ins, c + 1, x.toDouble());
                } else if (x.typeId() == QMetaType::QString) {
                    const QByteArray t = x.toString().toUtf8();
                    sqlite3_bind_text(m_ins, c + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
                } else {
                    sqlite3_bind_int64(m_ins, c + 1, x.toLongLong());
                }
            }
            const int rc = sqlite3_step(m_ins);
            sqlite3_reset(m_ins);
            if (rc != SQLITE_DONE) return -1;
        }
        const double secs = secs_since(t0);
        // The next round stores the same serials again.
        sqlite3_exec(m_db, "delete from data", nullptr, nullptr, nullptr);
        return secs;
    }

    bool ok = false;

private:
    QList<QVariantList> m_vals;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_ins = nullptr;
};

struct Figures
{
    double stored = 0, plain = 0, acked = 0, backlog = 0, backlog_ms = 0, p50 = 0, p99 = 0;
};
std::map<std::string, Figures> g_figures;

void BM_Road(benchmark::State &state)
{
    const int ntools = int(state.range(0));
    const int chunks = int(state.range(1));
    const bool in_memory = state.range(2) != 0;
    const int per_tool = kRows / ntools;
    QTemporaryDir root(in_memory ? S("/dev/shm/bench_road-XXXXXX") : QString());
    if (!root.isValid() || !QDir(root.path()).mkpath(S("road")) ||
        !QDir(root.path()).mkpath(S("plain"))) {
        state.SkipWithError("no folder");
        return;
    }
    Station st(root.filePath(S("road")));
    PlainSqlite plain(root.filePath(S("plain")));
    if (!st.start() || !plain.ok) {
        state.SkipWithError("station or plain database did not start");
        return;
    }
    std::vector<std::unique_ptr<BlockingSim>> tools;
    for (int i = 0; i < ntools; ++i) {
        SimIdentity id;
        id.sn = S("BENCH%1").arg(i, 5, 10, QLatin1Char('0'));
        tools.push_back(std::make_unique<BlockingSim>(id));
        if (!tools.back()->connect_to(st.main->tool_port())) {
            state.SkipWithError("tool could not connect");
            return;
        }
    }
    {
        // Their handshakes run side by side.
        std::vector<std::thread> hs;
        std::atomic<bool> ok{true};
        for (auto &t : tools)
            hs.emplace_back([&t, &ok] {
                if (!t->online()) ok = false;
            });
        for (auto &t : hs)
            t.join();
        if (!ok) {
            state.SkipWithError("tool did not come online");
            return;
        }
    }

    // When each row was committed: tool serial and data serial -> time.
    using Clock = std::chrono::steady_clock;
    std::map<std::pair<QString, qint64>, Clock::time_point> committed;
    st.gui->on_stored = [&committed](const QVariantList &row) {
        committed[{row.at(7).toString(), row.at(1).toLongLong()}] = Clock::now();
    };
    const std::shared_ptr<ResultJournal> journal = st.store.journal();

    uint32_t next_sn = 1;
    double road_secs = 0, plain_secs = 0, send_secs = 0;
    int64_t rows = 0, acks = 0, backlog_peak = 0;
    std::vector<double> latencies;
    for (auto _ : state) {
        const int target = st.gui->stored_live + per_tool * ntools;
        std::atomic<bool> failed{false};
        std::atomic<bool> sampling{true};
        std::atomic<int64_t> peak{0};
        std::thread sampler([&] {
            while (sampling) {
                peak = std::max<int64_t>(peak, journal ? journal->unreleased() : 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const uint32_t first_sn = next_sn;
        next_sn += uint32_t(per_tool);
        std::vector<std::size_t> ack_base;
        for (auto &t : tools)
            ack_base.push_back(t->ack_times.size());
        const auto t0 = Clock::now();
        std::atomic<int64_t> sent_ns{0};
        std::vector<std::thread> senders;
        for (auto &t : tools)
            senders.emplace_back([&t, &failed, &sent_ns, chunks, first_sn, per_tool, t0] {
                BlockingSim &sim = *t;
                const qsizetype base = sim.acks();
                for (int r = 0; r < per_tool && !failed; ++r) {
                    for (int c = 0; c < chunks; ++c)
                        if (!sim.send(sim.tool.make_curve(1, uint16_t(1 + c * 20), 20)))
                            failed = true;
                    if (!sim.send(sim.tool.make_fasn({sim_result_record(first_sn + uint32_t(r))})))
                        failed = true;
                    // At most kWindow results wait for their acknowledgement.
                    const qsizetype need = base + r + 1 - kWindow;
                    if (!sim.serve_until([&] { return sim.acks() >= need; }, 30000)) failed = true;
                }
                if (!sim.serve_until([&] { return sim.acks() == base + per_tool; }, 30000))
                    failed = true;
                const int64_t ns =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
                int64_t cur = sent_ns;
                while (ns > cur && !sent_ns.compare_exchange_weak(cur, ns)) {
                }
            });
        while (st.gui->stored_live < target && !failed)
            Station::wait_events();
        for (auto &t : senders)
            t.join();
        if (chunks) QThreadPool::globalInstance()->waitForDone();
        const double secs = secs_since(t0);
        sampling = false;
        sampler.join();
        const double psecs = plain.insert_rows();
        if (failed || psecs < 0) {
            state.SkipWithError("a tool or the plain loop failed");
            return;
        }
        state.SetIterationTime(secs);
        road_secs += secs;
        plain_secs += psecs;
        send_secs += double(sent_ns.load()) * 1e-9;
        rows += int64_t(per_tool) * ntools;
        acks += int64_t(per_tool) * ntools;
        backlog_peak = std::max<int64_t>(backlog_peak, peak);
        for (std::size_t i = 0; i < tools.size(); ++i) {
            const BlockingSim &sim = *tools[i];
            for (std::size_t k = ack_base[i]; k < sim.ack_times.size(); ++k) {
                const auto it = committed.find(
                    {sim.tool.memory().identity().sn, qint64(sim.tool.acks[qsizetype(k)].data_sn)});
                if (it != committed.end())
                    latencies.push_back(
                        std::chrono::duration<double, std::milli>(it->second - sim.ack_times[k])
                            .count());
            }
        }
    }
    std::sort(latencies.begin(), latencies.end());
    Figures f;
    f.stored = double(rows) / road_secs;
    f.plain = double(rows) / plain_secs;
    f.acked = double(acks) / send_secs;
    f.backlog = double(backlog_peak);
    f.backlog_ms = f.backlog / f.acked * 1000.0;
    f.p50 = percentile(latencies, 50);
    f.p99 = percentile(latencies, 99);
    state.counters["stored_per_s"] = f.stored;
    state.counters["plain_rows_per_s"] = f.plain;
    state.counters["acked_per_s"] = f.acked;
    state.counters["backlog_peak"] = f.backlog;
    state.counters["backlog_peak_ms"] = f.backlog_ms;
    state.counters["ack_commit_p50_ms"] = f.p50;
    state.counters["ack_commit_p99_ms"] = f.p99;
    state.counters["ratio"] = f.stored / f.plain;
    state.SetItemsProcessed(rows);
    g_figures[std::to_string(ntools) + " tool(s), " + std::to_string(chunks) +
              " curve chunk(s) per result, " + (in_memory ? "/dev/shm" : "disk")] = f;
}

// What the journal adds to each acknowledgement: one record appended with
// write() (on disk, in the temporary folder), released at once as a row on
// disk would. The journal's thread runs as in the station.
void BM_JournalAppend(benchmark::State &state)
{
    QTemporaryDir dir;
    ResultJournal journal(dir.path());
    JournalRec r;
    r.sn = S("BENCH00001");
    r.model = S("SIM-T12");
    r.repr_name = S("SIMTOOL");
    r.raw = sim_result_record(1);
    const QList<JournalRec> recs{r};
    for (auto _ : state) {
        const std::optional<quint64> seq = journal.append(recs);
        if (!seq) {
            state.SkipWithError("journal refused the record");
            return;
        }
        journal.release(*seq);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_JournalAppend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Road)
    ->Args({1, 2, 0})
    ->Args({8, 2, 0})
    ->Args({8, 0, 0})
    ->Args({8, 2, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<WorkerMsg>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto &[key, f] : g_figures)
        std::printf("%s: %.0f rows stored/s (plain SQLite loop %.0f/s, ratio %.2f), %.0f "
                    "acknowledged/s, backlog peak %.0f results = %.0f ms, acknowledgement to "
                    "commit p50 %.1f ms p99 %.1f ms\n",
                    key.c_str(), f.stored, f.plain, f.stored / f.plain, f.acked, f.backlog,
                    f.backlog_ms, f.p50, f.p99);
    return 0;
}
