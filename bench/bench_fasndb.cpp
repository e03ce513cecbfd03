// Yearly fastening database: storing results one commit at a time beside a C
// loop over one prepared statement, and counting and exporting a date range
// as CSV and ZIP beside the sqlite3 shell doing the same work. Counters: our
// time, the baseline's, their ratios (ours / baseline, wall clock and CPU)
// and the peak resident memory of the export (it should stay flat as the row
// count grows). The export page's path (count task, then export task with
// its progress) runs on 500,000 rows with its memory counters.
//
//   bench_fasndb --benchmark_filter='/10000/'   (a quick run)

#include "store/fasndb.h"
#include "store/fasnrec.h"
#include "store/recexport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kYear = 2026;

QVariantList result_vals(qint64 data_sn)
{
    const Record auth{{QStringLiteral("sn"), QStringLiteral("SN0001")},
                      {QStringLiteral("model"), QStringLiteral("MODEL-1")},
                      {QStringLiteral("repr_name"), QStringLiteral("Bench tool")}};
    Record d{{QStringLiteral("data_sn"), data_sn},
             {QStringLiteral("total_count"), data_sn},
             {QStringLiteral("year"), qint64(kYear)},
             {QStringLiteral("month"), qint64(1 + data_sn % 12)},
             {QStringLiteral("day"), qint64(1 + data_sn % 28)},
             {QStringLiteral("hour"), qint64(data_sn % 24)},
             {QStringLiteral("minute"), qint64(data_sn % 60)},
             {QStringLiteral("second"), qint64(data_sn % 60)},
             {QStringLiteral("job_id"), qint64(1)},
             {QStringLiteral("job_name"), QStringLiteral("JOB-1")},
             {QStringLiteral("sequence_id"), qint64(1)},
             {QStringLiteral("sequence_name"), QStringLiteral("SEQ-1")},
             {QStringLiteral("step_id"), qint64(1)},
             {QStringLiteral("fasten_torque"), qint64(12345 + data_sn % 1000)},
             {QStringLiteral("torque_unit"), qint64(1)},
             {QStringLiteral("fasten_time"), qint64(150)},
             {QStringLiteral("fasten_angle"), qint64(360)},
             {QStringLiteral("total_angle"), qint64(720)},
             {QStringLiteral("batch_mode"), qint64(1)},
             {QStringLiteral("last_screw_count"), qint64(1)},
             {QStringLiteral("max_screw_count"), qint64(4)},
             {QStringLiteral("fasten_status"), qint64(104)},
             {QStringLiteral("error_message"), qint64(0)},
             {QStringLiteral("barcode"), QStringLiteral("BC-%1").arg(data_sn)},
             {QStringLiteral("target_type"), qint64(2)},
             {QStringLiteral("tool_direction"), qint64(0)},
             {QStringLiteral("rpm"), qint64(300)},
             {QStringLiteral("target_torque"), qint64(20000)},
             {QStringLiteral("high_torque"), qint64(25000)},
             {QStringLiteral("low_torque"), qint64(15000)},
             {QStringLiteral("target_angle"), qint64(1)},
             {QStringLiteral("high_angle"), qint64(0)},
             {QStringLiteral("low_angle"), qint64(0)},
             {QStringLiteral("delay_time"), qint64(0)},
             {QStringLiteral("threshold_torque"), qint64(0)},
             {QStringLiteral("threshold_angle"), qint64(0)},
             {QStringLiteral("downshift_torque"), qint64(0)},
             {QStringLiteral("downshift_angle"), qint64(0)},
             {QStringLiteral("downshift_speed"), qint64(0)},
             {QStringLiteral("seq_high_angle"), qint64(30600)},
             {QStringLiteral("seq_low_angle"), qint64(0)}};
    for (int k = 1; k <= 5; ++k) {
        d.insert(QStringLiteral("step%1_id").arg(k), qint64(k));
        d.insert(QStringLiteral("step%1_torque").arg(k), qint64(k * 1000));
        d.insert(QStringLiteral("step%1_angle").arg(k), qint64(k * 10));
    }
    return make_fasn_rec_vals(*deco_fasn_data(d, auth, 1), qint64(1));
}

// Runs the sqlite3 shell with an argument list; seconds taken, or -1.
double run_sqlite3(const QStringList &args, const QString &stdout_file = {})
{
    QProcess p;
    if (!stdout_file.isEmpty()) p.setStandardOutputFile(stdout_file);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("sqlite3"), args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

// CPU seconds of the calling thread.
double thread_cpu_secs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU seconds of the finished child processes (the sqlite3 shell).
double children_cpu_secs()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A folder whose fsync costs nothing (tmpfs) when the system has one, so
// that both sides of the insert comparison spend only CPU.
std::unique_ptr<QTemporaryDir> sync_free_dir()
{
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        return std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/bench_fasndb-XXXXXX"));
    return std::make_unique<QTemporaryDir>();
}

qint64 proc_status_kb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Line ends in a file; -1 when it cannot be read.
qint64 count_lines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    qint64 n = 0;
    while (!f.atEnd())
        n += f.read(1 << 20).count('\n');
    return n;
}

// Resets the process's peak resident size to its current size.
void reset_peak_rss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// One database per row count, filled once: rows spread over the year by
// copying a first block with shifted serials.
struct Filled
{
    std::unique_ptr<QTemporaryDir> dir;
    qint64 rows = 0;
};

const Filled &filled(qint64 rows)
{
    static std::map<qint64, Filled> cache;
    Filled &f = cache[rows];
    if (f.dir) return f;
    f.dir = std::make_unique<QTemporaryDir>();
    f.rows = rows;
    std::unique_ptr<Dbi> dbi = get_fasn_dbi(f.dir->path(), kYear, FasnDbSetup::Sync);
    const QStringList cols = fasn_row_cols().mid(1);
    const qint64 first = std::min<qint64>(rows, 10000);
    QList<SqlStmt> sts;
    for (qint64 i = 1; i <= first; ++i) {
        Record rec;
        const QVariantList vals = result_vals(i);
        for (int c = 0; c < cols.size(); ++c)
            rec.insert(cols.at(c), vals.at(c));
        sts << sql_insert(QStringLiteral("data"), rec);
    }
    dbi->execbatch(sts);
    QStringList sel = cols;
    sel[0] = QStringLiteral("data_sn+(select max(data_sn) from data)");
    const QString copy =
        QStringLiteral("insert into data(%1) select %2 from data where system_sn<=?")
            .arg(cols.join(QLatin1Char(',')), sel.join(QLatin1Char(',')));
    for (qint64 have = first; have < rows;) {
        const qint64 take = std::min(have, rows - have);
        dbi->execute(SqlStmt(copy, {take}));
        have += take;
    }
    dbi->close();
    return f;
}

// One value of a row, converted before the timed loop: the floor binds
// plain C values.
struct CValue
{
    int type = SQLITE_NULL;
    sqlite3_int64 i = 0;
    double d = 0;
    std::string text;
};

std::vector<std::vector<CValue>> c_rows(const QList<QVariantList> &rows)
{
    std::vector<std::vector<CValue>> out;
    for (const QVariantList &vals : rows) {
        std::vector<CValue> r;
        for (const QVariant &v : vals) {
            CValue c;
            if (v.typeId() == QMetaType::LongLong) {
                c.type = SQLITE_INTEGER;
                c.i = v.toLongLong();
            } else if (v.typeId() == QMetaType::Double) {
                c.type = SQLITE_FLOAT;
                c.d = v.toDouble();
            } else if (v.typeId() == QMetaType::QString) {
                c.type = SQLITE_TEXT;
                c.text = v.toString().toStdString();
            }
            r.push_back(std::move(c));
        }
        out.push_back(std::move(r));
    }
    return out;
}

// The SQLite floor: one connection opened as the station opens its yearly
// files (WAL, default synchronous FULL), the station's insert text prepared
// once, each row bound, stepped to its end for its system_sn and committed
// by autocommit. False on any failure.
bool c_insert_loop(const QString &path, const std::vector<std::vector<CValue>> &rows)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_busy_timeout(db, MSEC_FASNDB_BUSY_TMOUT);
    bool ok = sqlite3_exec(db, "pragma journal_mode=wal", nullptr, nullptr, nullptr) == SQLITE_OK;
    QStringList marks;
    for (int i = 1; i < FASN_ROW_COLS; ++i)
        marks << QStringLiteral("?");
    const QByteArray sql =
        QStringLiteral("insert into data(%1) values(%2) returning system_sn")
            .arg(fasn_row_cols().mid(1).join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
            .toUtf8();
    sqlite3_stmt *st = nullptr;
    ok = ok && sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) == SQLITE_OK;
    sqlite3_int64 sink = 0;
    for (size_t r = 0; ok && r < rows.size(); ++r) {
        const std::vector<CValue> &row = rows[r];
        for (int c = 0; c < int(row.size()); ++c) {
            const CValue &v = row[size_t(c)];
            if (v.type == SQLITE_INTEGER)
                sqlite3_bind_int64(st, c + 1, v.i);
            else if (v.type == SQLITE_FLOAT)
                sqlite3_bind_double(st, c + 1, v.d);
            else if (v.type == SQLITE_TEXT)
                sqlite3_bind_text(st, c + 1, v.text.data(), int(v.text.size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(st, c + 1);
        }
        ok = sqlite3_step(st) == SQLITE_ROW;
        sink += sqlite3_column_int64(st, 0);
        ok = ok && sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    benchmark::DoNotOptimize(sink);
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return ok;
}

qint64 stored_rows(const QString &folder)
{
    std::unique_ptr<Dbi> dbi = get_fasn_dbi(folder, kYear);
    const qint64 n = dbi->fetchone_col0(SqlStmt("select count(*) from data"))->toLongLong();
    dbi->close();
    return n;
}

// Committed inserts of result rows, CPU only: both sides write to a folder
// whose fsync is free, and each is timed by its thread's CPU clock.
void BM_InsertCommitEach(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    QList<QVariantList> rows;
    for (int i = 1; i <= n; ++i)
        rows << result_vals(i);
    const std::vector<std::vector<CValue>> crows = c_rows(rows);
    double ours = 0, floor = 0, ours_wall = 0, floor_wall = 0;
    for (auto _ : state) {
        const auto tmp = sync_free_dir();
        const auto ref = sync_free_dir();
        // Table and index first, as the station does once per year.
        get_fasn_dbi(tmp->path(), kYear, FasnDbSetup::Sync)->close();
        get_fasn_dbi(ref->path(), kYear, FasnDbSetup::Sync)->close();

        QElapsedTimer t;
        t.start();
        double c0 = thread_cpu_secs();
        {
            FasnDbGuard guard;
            FasnDbConn conn(guard, tmp->path(), [] { return kYear; });
            for (const QVariantList &vals : rows) {
                if (insert_fasn_row(conn.acquire(), vals).outcome != FasnInsert::Stored) {
                    state.SkipWithError("insert failed");
                    return;
                }
            }
        }
        ours += thread_cpu_secs() - c0;
        const double secs = static_cast<double>(t.nsecsElapsed()) / 1e9;
        ours_wall += secs;
        state.SetIterationTime(secs);

        t.restart();
        c0 = thread_cpu_secs();
        if (!c_insert_loop(fasndb_path(ref->path(), kYear), crows)) {
            state.SkipWithError("C insert loop failed");
            return;
        }
        floor += thread_cpu_secs() - c0;
        floor_wall += static_cast<double>(t.nsecsElapsed()) / 1e9;
        if (stored_rows(tmp->path()) != n || stored_rows(ref->path()) != n) {
            state.SkipWithError("row counts differ");
            return;
        }
    }
    state.counters["ours_cpu_s"] = benchmark::Counter(ours, benchmark::Counter::kAvgIterations);
    state.counters["floor_cpu_s"] = benchmark::Counter(floor, benchmark::Counter::kAvgIterations);
    state.counters["cpu_ratio"] = floor > 0 ? ours / floor : 0;
    state.counters["wall_ratio"] = floor_wall > 0 ? ours_wall / floor_wall : 0;
    state.counters["rows_per_s"] = benchmark::Counter(double(n) * state.iterations() / ours_wall);
}

void BM_CountRange(benchmark::State &state)
{
    const Filled &f = filled(state.range(0));
    qint64 n = 0;
    for (auto _ : state)
        n = count_fasn_db_recs(f.dir->path(), QDate(kYear, 1, 1), QDate(kYear, 12, 31));
    if (n != f.rows) state.SkipWithError("count mismatch");
    state.counters["rows"] = double(n);
}

// The export beside the shell writing the same rows and columns with a
// header line (rows + 1 lines, checked on both sides for CSV); for ZIP the
// shell's file is then stored in a ZIP the same way.
void export_bench(benchmark::State &state, const QString &fmt)
{
    const Filled &f = filled(state.range(0));
    const QString cols = fasn_row_cols().mid(0, FASN_OUT_COLS).join(QLatin1Char(','));
    // The shell reads the same rows as the export: the same bounds, which
    // are digits only.
    const FasnRecBounds b = fasn_rec_bounds(QDate(kYear, 1, 1), QDate(kYear, 12, 31));
    const QString sql =
        QStringLiteral("select %1 from data where data_time>'%2' and data_time<'%3'")
            .arg(cols, b.start, b.end);
    double ours = 0, shell = 0, ours_cpu = 0, shell_cpu = 0;
    qint64 peak_kb = 0, base_kb = 0;
    for (auto _ : state) {
        QTemporaryDir out;
        FasnExportJob job;
        job.db_folder = f.dir->path();
        job.out_folder = out.path();
        job.sd = QDate(kYear, 1, 1);
        job.ed = QDate(kYear, 12, 31);
        job.fmt = fmt;
        job.texts = fasn_out_texts();
        base_kb = proc_status_kb("VmRSS:");
        reset_peak_rss();
        QElapsedTimer t;
        t.start();
        const double c0 = thread_cpu_secs();
        QString written;
        try {
            written = export_fasn_db_recs(job);
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            return;
        }
        ours_cpu += thread_cpu_secs() - c0;
        const double secs = static_cast<double>(t.nsecsElapsed()) / 1e9;
        if (fmt == QLatin1String("csv") && count_lines(written) != f.rows + 1) {
            state.SkipWithError("the export does not hold every row");
            return;
        }
        peak_kb = std::max(peak_kb, proc_status_kb("VmHWM:"));
        state.SetIterationTime(secs);
        ours += secs;

        const QString csv = QDir(out.path()).filePath(QStringLiteral("ref.csv"));
        const double k0 = children_cpu_secs();
        double s =
            run_sqlite3({QStringLiteral("-csv"), QStringLiteral("-header"),
                         QStringLiteral("-readonly"), fasndb_path(f.dir->path(), kYear), sql},
                        csv);
        shell_cpu += children_cpu_secs() - k0;
        if (s >= 0 && count_lines(csv) != f.rows + 1) {
            state.SkipWithError("the shell's export does not hold every row");
            return;
        }
        if (s >= 0 && fmt == QLatin1String("zip")) {
            QElapsedTimer z;
            z.start();
            const double z0 = thread_cpu_secs();
            write_store_zip(QDir(out.path()).filePath(QStringLiteral("ref.zip")), csv,
                            QStringLiteral("ref.csv"));
            s += static_cast<double>(z.nsecsElapsed()) / 1e9;
            shell_cpu += thread_cpu_secs() - z0;
        }
        if (s < 0) {
            state.SkipWithError("sqlite3 shell failed");
            return;
        }
        shell += s;
    }
    state.counters["ours_s"] = benchmark::Counter(ours, benchmark::Counter::kAvgIterations);
    state.counters["sqlite3_s"] = benchmark::Counter(shell, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = shell > 0 ? ours / shell : 0;
    state.counters["cpu_ratio"] = shell_cpu > 0 ? ours_cpu / shell_cpu : 0;
    state.counters["peak_rss_mb"] = double(peak_kb) / 1024.0;
    state.counters["peak_over_base_mb"] = double(peak_kb - base_kb) / 1024.0;
    state.counters["rows_per_s"] = benchmark::Counter(double(f.rows) * state.iterations() / ours);
}

void BM_ExportCsv(benchmark::State &state)
{
    export_bench(state, QStringLiteral("csv"));
}

void BM_ExportZip(benchmark::State &state)
{
    export_bench(state, QStringLiteral("zip"));
}

// The export page's path: the count task, then the export task of the same
// range with its progress after each batch, both on the pool as the page
// starts them, the answers waited for here. Memory stays bounded by a batch
// whatever the row count (peak_over_base_mb).
void BM_PageCountThenExport(benchmark::State &state)
{
    const Filled &f = filled(state.range(0));
    const QDate sd(kYear, 1, 1), ed(kYear, 12, 31);
    double count_s = 0, export_s = 0;
    qint64 peak_kb = 0, base_kb = 0, progress_calls = 0;
    for (auto _ : state) {
        QTemporaryDir out;
        base_kb = proc_status_kb("VmRSS:");
        reset_peak_rss();
        QElapsedTimer t;
        t.start();
        std::promise<qint64> counted;
        count_fasn_recs(TaskReply<qint64>(
                            nullptr, [&](qint64 n) { counted.set_value(n); },
                            [&](const TaskError &) { counted.set_value(-1); }),
                        sd, ed, f.dir->path());
        const qint64 n = counted.get_future().get();
        const double c = static_cast<double>(t.nsecsElapsed()) / 1e9;
        if (n != f.rows) {
            state.SkipWithError("the count does not hold every row");
            return;
        }
        t.restart();
        std::atomic<qint64> calls{0};
        std::atomic<qint64> last{0};
        FasnExportJob job;
        job.db_folder = f.dir->path();
        job.out_folder = out.path();
        job.sd = sd;
        job.ed = ed;
        job.fmt = QStringLiteral("csv");
        job.texts = fasn_out_texts();
        job.progress = [&](qint64 rows, qint64 total) {
            ++calls;
            last = total == n ? rows * 100 / total : -1;
        };
        std::promise<QString> written;
        export_fasn_recs(TaskReply<QString>(
                             nullptr, [&](QString p) { written.set_value(p); },
                             [&](const TaskError &) { written.set_value(QString()); }),
                         std::move(job));
        const QString path = written.get_future().get();
        const double e = static_cast<double>(t.nsecsElapsed()) / 1e9;
        if (path.isEmpty() || last.load() != 100 || count_lines(path) != n + 1) {
            state.SkipWithError("the export does not hold every row");
            return;
        }
        peak_kb = std::max(peak_kb, proc_status_kb("VmHWM:"));
        state.SetIterationTime(c + e);
        count_s += c;
        export_s += e;
        progress_calls = calls.load();
    }
    state.counters["count_s"] = benchmark::Counter(count_s, benchmark::Counter::kAvgIterations);
    state.counters["export_s"] = benchmark::Counter(export_s, benchmark::Counter::kAvgIterations);
    state.counters["progress_calls"] = double(progress_calls);
    state.counters["peak_rss_mb"] = double(peak_kb) / 1024.0;
    state.counters["peak_over_base_mb"] = double(peak_kb - base_kb) / 1024.0;
}

} // namespace

BENCHMARK(BM_InsertCommitEach)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_CountRange)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_PageCountThenExport)
    ->Arg(500000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ExportZip)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Connection open and close lines would drown the results.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg && type != QtInfoMsg) fprintf(stderr, "%s\n", qPrintable(msg));
    });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
