// Yearly fastening database: storing results one commit at a time, counting
// and exporting a date range as CSV and ZIP, each beside the sqlite3 shell
// doing the same work. Counters: our time, the shell's, their ratio (ours /
// shell) and the peak resident memory of the export (it should stay flat as
// the row count grows).
//
//   bench_fasndb --benchmark_filter='/10000/'   (a quick run)

#include "store/fasndb.h"
#include "store/fasnrec.h"
#include "store/recexport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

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

QString sql_literal(const QVariant &v)
{
    if (!v.isValid() || v.isNull()) return QStringLiteral("null");
    if (v.typeId() == QMetaType::QString)
        return QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QLatin1String("''")) +
               QLatin1Char('\'');
    if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 17);
    return v.toString();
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

void BM_InsertCommitEach(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    double ours = 0, shell = 0;
    for (auto _ : state) {
        QTemporaryDir tmp;
        {
            // Table and index first, as the station does once per year.
            get_fasn_dbi(tmp.path(), kYear, FasnDbSetup::Sync)->close();
        }
        QList<QVariantList> rows;
        for (int i = 1; i <= n; ++i)
            rows << result_vals(i);
        QElapsedTimer t;
        t.start();
        {
            FasnDbGuard guard;
            FasnDbConn conn(guard, tmp.path(), [] { return kYear; });
            for (const QVariantList &vals : rows) {
                if (insert_fasn_row(conn.acquire(), vals).outcome != FasnInsert::Stored) {
                    state.SkipWithError("insert failed");
                    return;
                }
            }
        }
        const double secs = static_cast<double>(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(secs);
        ours += secs;

        // The same inserts through the shell, one autocommit statement each.
        QTemporaryDir ref;
        const QString db = QDir(ref.path()).filePath(QStringLiteral("ref.db"));
        {
            get_fasn_dbi(ref.path(), kYear, FasnDbSetup::Sync)->close();
            QFile::rename(fasndb_path(ref.path(), kYear), db);
        }
        const QString script = QDir(ref.path()).filePath(QStringLiteral("ins.sql"));
        {
            QFile f(script);
            f.open(QIODevice::WriteOnly);
            f.write("pragma journal_mode=wal;\npragma busy_timeout=2000;\n");
            const QString head = QStringLiteral("insert into data(%1) values(")
                                     .arg(fasn_row_cols().mid(1).join(QLatin1Char(',')));
            for (const QVariantList &vals : rows) {
                QStringList lits;
                for (const QVariant &v : vals)
                    lits << sql_literal(v);
                f.write((head + lits.join(QLatin1Char(',')) +
                         QStringLiteral(") returning system_sn;\n"))
                            .toUtf8());
            }
        }
        const double s =
            run_sqlite3({QStringLiteral("-batch"), db, QStringLiteral(".read ") + script},
                        QDir(ref.path()).filePath(QStringLiteral("out.txt")));
        if (s < 0) {
            state.SkipWithError("sqlite3 shell failed");
            return;
        }
        shell += s;
    }
    state.counters["ours_s"] = benchmark::Counter(ours, benchmark::Counter::kAvgIterations);
    state.counters["sqlite3_s"] = benchmark::Counter(shell, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = shell > 0 ? ours / shell : 0;
    state.counters["rows_per_s"] = benchmark::Counter(double(n) * state.iterations() / ours);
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
    double ours = 0, shell = 0;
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
        QString written;
        try {
            written = export_fasn_db_recs(job);
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            return;
        }
        const double secs = static_cast<double>(t.nsecsElapsed()) / 1e9;
        if (fmt == QLatin1String("csv") && count_lines(written) != f.rows + 1) {
            state.SkipWithError("the export does not hold every row");
            return;
        }
        peak_kb = std::max(peak_kb, proc_status_kb("VmHWM:"));
        state.SetIterationTime(secs);
        ours += secs;

        const QString csv = QDir(out.path()).filePath(QStringLiteral("ref.csv"));
        double s =
            run_sqlite3({QStringLiteral("-csv"), QStringLiteral("-header"),
                         QStringLiteral("-readonly"), fasndb_path(f.dir->path(), kYear), sql},
                        csv);
        if (s >= 0 && count_lines(csv) != f.rows + 1) {
            state.SkipWithError("the shell's export does not hold every row");
            return;
        }
        if (s >= 0 && fmt == QLatin1String("zip")) {
            QElapsedTimer z;
            z.start();
            write_store_zip(QDir(out.path()).filePath(QStringLiteral("ref.zip")), csv,
                            QStringLiteral("ref.csv"));
            s += static_cast<double>(z.nsecsElapsed()) / 1e9;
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
