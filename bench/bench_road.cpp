// The road of a fastening result, from its frame to its row: 8 simulated
// tools, each on its own thread, send results one after another, at most 8
// of them waiting for the station's acknowledgement; the main worker takes the frames
// and posts them; a stand-in for the GUI dispatcher (on this thread's event
// loop) stores each in the year's file. Measured: rows stored per second,
// from the first frame to the last row (with curves: to the last curve file
// written).
//
// Beside it, in the same iteration and folder, the same number of rows
// through a plain SQLite insert-and-commit loop in WAL mode, so that both see
// the same disk; the ratio is road / plain. Arguments: curve chunks per
// result (0 or 2), and the folder: 0 the temporary folder (on disk, every
// commit waits for its sync), 1 /dev/shm (no sync: the road's own cost).
//
//   bench_road --benchmark_filter='Road/0/'
#include "db/database.h"
#include "db/dbi.h"
#include "db/sql.h"
#include "store/fasndb.h"
#include "store/fasnrec.h"
#include "store/schemas.h"
#include "support/workers/blockingsim.h"
#include "support/workers/dispatchharness.h"
#include "support/workers/fasnrows.h"
#include "tooldata/tool_mdata.h"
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

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kTools = 8;
constexpr int kPerTool = 250; // results per tool and iteration
constexpr int kRows = kTools * kPerTool;
// Results a tool sends before it waits for the first one's acknowledgement:
// the figure is the station's, not the round trip's.
constexpr int kWindow = 8;
constexpr int kYear = 2030;

QString S(const char *s)
{
    return QString::fromUtf8(s);
}

double secs_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A station without a GUI: configuration file, store, main worker on its
// thread, the dispatcher's stand-in on this one.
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
        // The figures are the road's, not logging's.
        main = std::make_unique<MainWorker>(
            store, std::make_shared<Logger>(S("bench"), LogLevel::Critical + 1), o);
        gui = std::make_unique<DispatchHarness>(store);
        gui->keep = false;
        gui->attach(main.get());
        m_tick.start(20);
    }
    ~Station()
    {
        stop_workers(main.get(), nullptr, nullptr);
        QThreadPool::globalInstance()->waitForDone();
        store.close_fasn_dbi();
    }
    bool start()
    {
        main->start();
        const QDeadlineTimer deadline(20000);
        while (main->tool_port() == 0 && !deadline.hasExpired())
            wait_events();
        return main->tool_port() > 0;
    }
    // Runs this thread's events as they come; the tick bounds each wait.
    static void wait_events() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }

    Store store;
    std::unique_ptr<MainWorker> main;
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

std::map<std::string, std::pair<double, double>> g_rates; // road, plain rows/s

void BM_Road(benchmark::State &state)
{
    const int chunks = int(state.range(0));
    const bool in_memory = state.range(1) != 0;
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
    for (int i = 0; i < kTools; ++i) {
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

    uint32_t next_sn = 1;
    double road_secs = 0, plain_secs = 0;
    int64_t rows = 0;
    for (auto _ : state) {
        const int target = st.gui->stored_live + kRows;
        std::atomic<bool> failed{false};
        const uint32_t first_sn = next_sn;
        next_sn += kPerTool;
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<std::thread> senders;
        for (auto &t : tools)
            senders.emplace_back([&t, &failed, chunks, first_sn] {
                BlockingSim &sim = *t;
                const qsizetype base = sim.acks();
                for (int r = 0; r < kPerTool && !failed; ++r) {
                    for (int c = 0; c < chunks; ++c)
                        if (!sim.send(sim.tool.make_curve(1, uint16_t(1 + c * 20), 20)))
                            failed = true;
                    if (!sim.send(sim.tool.make_fasn({sim_result_record(first_sn + uint32_t(r))})))
                        failed = true;
                    // At most kWindow results wait for their acknowledgement.
                    const qsizetype need = base + r + 1 - kWindow;
                    if (!sim.serve_until([&] { return sim.acks() >= need; }, 30000)) failed = true;
                }
                if (!sim.serve_until([&] { return sim.acks() == base + kPerTool; }, 30000))
                    failed = true;
            });
        while (st.gui->stored_live < target && !failed)
            Station::wait_events();
        for (auto &t : senders)
            t.join();
        if (chunks) QThreadPool::globalInstance()->waitForDone();
        const double secs = secs_since(t0);
        const double psecs = plain.insert_rows();
        if (failed || psecs < 0) {
            state.SkipWithError("a tool or the plain loop failed");
            return;
        }
        state.SetIterationTime(secs);
        road_secs += secs;
        plain_secs += psecs;
        rows += kRows;
    }
    const double road_rate = double(rows) / road_secs;
    const double plain_rate = double(rows) / plain_secs;
    state.counters["road_rows_per_s"] = road_rate;
    state.counters["plain_rows_per_s"] = plain_rate;
    state.counters["ratio"] = road_rate / plain_rate;
    state.SetItemsProcessed(rows);
    g_rates[std::to_string(chunks) + (in_memory ? " in /dev/shm" : " on disk")] = {road_rate,
                                                                                   plain_rate};
}

} // namespace

BENCHMARK(BM_Road)
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({2, 1})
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
    for (const auto &[key, rates] : g_rates)
        std::printf("%d tools, %s curve chunk(s) per result, %s: %.0f rows/s through the road vs "
                    "%.0f rows/s plain SQLite WAL insert-and-commit (ratio %.2f)\n",
                    kTools, key.substr(0, 1).c_str(), key.substr(2).c_str(), rates.first,
                    rates.second, rates.first / rates.second);
    return 0;
}
