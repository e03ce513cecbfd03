// The history pages on a full year. The newest 100 results of one status
// among 1,000,000 rows with 0.1 % NG: the store's query as the history list
// runs it, the same statement stepped by a plain sqlite3 loop, and that loop
// kept off the indexes (the year read backwards, as without the status
// index). A stored curve of 60,999 points shown by the static graph page,
// from reading its file to the drawn plot, beside reading the same file with
// a plain loop. Counters: our time over the plain loop's (CPU). A stored
// result reaching the shown list of 100 rows, unsorted and sorted, as
// results arrive at full load.
//
//   bench_hist --benchmark_filter=newest   (the queries only)

#include "core/textlit.h"
#include "qtx/xtable.h"
#include "store/curvefile.h"
#include "store/fasndb.h"
#include "store/fasnrec.h"
#include "store/store.h"
#include "support/fakeappwin.h"
#include "tooldata/msgcode.h"
#include "views/data/graphpage.h"
#include "views/data/histcols.h"
#include "views/data/histlist.h"
#include "views/plot/fasnplot.h"
#include "views/plot/plotwidget.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kYear = 2030;
constexpr int kRows = 1000000;
constexpr int kCurvePoints = 60999;
const char *const kNewestSql = "select * from data where fasten_status in (?,?) order by "
                               "system_sn desc limit ?";
const char *const kNewestSqlNoIndex = "select * from data not indexed where fasten_status in "
                                      "(?,?) order by system_sn desc limit ?";

// The year's file, filled once for the whole run.
struct Year
{
    QTemporaryDir dir;
    FasnDbGuard guard;

    Year()
    {
        {
            FasnDbConn conn(guard, dir.path(), [] { return kYear; });
            conn.acquire();
        }
        sqlite3 *db = nullptr;
        sqlite3_open(fasndb_path(dir.path(), kYear).toUtf8().constData(), &db);
        sqlite3_exec(db, "pragma synchronous=off; begin", nullptr, nullptr, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db,
                           "insert into data(data_sn,data_time,device_id,tool_type,tool_sn,"
                           "tool_name,job_id,job_name,sequence_id,sequence_name,step_id,"
                           "fasten_torque,torque_unit,fasten_time,fasten_angle,total_angle,"
                           "last_screw_count,max_screw_count,fasten_status,error_message,"
                           "barcode,rpm,high_torque,low_torque,datalog_frequency) values(?,"
                           "'20300102 03:04:05',1,'MX-12','SN0001','Tool 1',1,'JOB-1',1,"
                           "'SEQ-1',1,?,1,0.25,360,720,1,4,?,0,?,300,2.5,1.0,1)",
                           -1, &st, nullptr);
        for (int i = 1; i <= kRows; ++i) {
            sqlite3_bind_int(st, 1, i);
            sqlite3_bind_double(st, 2, 1.5 + (i % 100) / 1000.0);
            sqlite3_bind_int(st, 3, i % 1000 == 0 ? ST_NG : ST_OK + i % 3);
            const std::string bc = "BC-" + std::to_string(i);
            sqlite3_bind_text(st, 4, bc.c_str(), int(bc.size()), SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
};

Year &year()
{
    static Year y;
    return y;
}

QList<qint64> statuses(int filter)
{
    return data_sel_sts(filter);
}

void BM_newest_store(benchmark::State &state)
{
    Year &y = year();
    Store st;
    st.fasn_db = std::make_unique<FasnDbConn>(y.guard, y.dir.path(), [] { return kYear; });
    const QList<qint64> sts = statuses(int(state.range(0)));
    qsizetype rows = 0;
    for (auto _ : state)
        rows = st.load_last_fasn_recs(HIST_ROWS, sts).size();
    state.counters["rows"] = double(rows);
    st.close_fasn_dbi();
}

// The statement stepped by hand, every column read as its type.
void plain_newest(benchmark::State &state, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(fasndb_path(year().dir.path(), kYear).toUtf8().constData(), &db);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    int rows = 0;
    for (auto _ : state) {
        sqlite3_bind_int(st, 1, ST_NG);
        sqlite3_bind_int(st, 2, ST_NS);
        sqlite3_bind_int(st, 3, HIST_ROWS);
        rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                benchmark::DoNotOptimize(sqlite3_column_value(st, c));
            ++rows;
        }
        sqlite3_reset(st);
    }
    state.counters["rows"] = rows;
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void BM_newest_ng_plain_loop(benchmark::State &state)
{
    plain_newest(state, kNewestSql);
}

void BM_newest_ng_plain_loop_no_index(benchmark::State &state)
{
    plain_newest(state, kNewestSqlNoIndex);
}

BENCHMARK(BM_newest_store)
    ->Arg(DATA_SEL_NG)
    ->Arg(DATA_SEL_OK)
    ->Arg(DATA_SEL_ALL)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_newest_ng_plain_loop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_newest_ng_plain_loop_no_index)->Unit(benchmark::kMillisecond);

// ---- A stored curve -------------------------------------------------------------------

struct Curve
{
    QTemporaryDir dir;
    QVariantList row;
    QString path;

    Curve()
    {
        QByteArray chunk;
        QList<QByteArray> chunks;
        for (int k = 1; k <= kCurvePoints; ++k) {
            const int step = k <= 30000 ? 1 : k <= 50000 ? 2 : 3;
            QByteArray p(15, '\0');
            auto *b = reinterpret_cast<uchar *>(p.data());
            b[0] = uchar(step);
            qToLittleEndian<quint16>(quint16(k), b + 1);
            qToLittleEndian<quint32>(quint32(std::lround((0.4 + k * 0.00005) * 10000)), b + 3);
            qToLittleEndian<qint32>(k, b + 7);
            qToLittleEndian<quint16>(quint16(600 - step * 150), b + 11);
            qToLittleEndian<qint16>(qint16(k % 30000), b + 13);
            chunk += p;
            if (chunk.size() == 50 * 15) {
                chunks << chunk;
                chunk.clear();
            }
        }
        if (!chunk.isEmpty()) chunks << chunk;
        for (int i = 0; i < FASN_ROW_COLS; ++i)
            row << QVariant();
        const QStringList &cols = fasn_row_cols();
        const auto set = [&](const char *c, const QVariant &v) { row[cols.indexOf(S(c))] = v; };
        set("system_sn", qint64(1));
        set("data_time", S("20300102 03:04:05"));
        set("tool_sn", S("SN0001"));
        set("tool_name", S("Tool 1"));
        set("torque_unit", qint64(1));
        set("fasten_status", qint64(ST_OK));
        set("high_torque", 2.5);
        set("low_torque", 1.0);
        set("datalog_frequency", qint64(1));
        CurveFileJob job;
        job.curve_root = dir.path();
        job.tool_name = S("Tool 1");
        job.fname = curve_file_stem(S("SN0001"), S("20300102030405"), S("DEVICE"), 1, S("1"));
        job.torque_unit = qint64(1);
        job.tool_sample_rate = qint64(1);
        job.chunks = chunks;
        job.station_rate_ms = 1;
        path = export_curve_data(job).value_or(QString());
    }
};

Curve &curve()
{
    static Curve c;
    return c;
}

void BM_stored_curve_page(benchmark::State &state)
{
    Curve &c = curve();
    FakeAppWin aw;
    GraphPage page(&aw, true);
    page.resize(1218, 736);
    int points = 0;
    for (auto _ : state) {
        // What Curve on the history list and the page's show do.
        const HistCurve hc = open_hist_curve(c.row, c.dir.path(), S("DEVICE"), 0);
        if (!hc.stat) {
            state.SkipWithError("the curve file was not read");
            break;
        }
        page.set_fasnstat(std::make_shared<const FasnStat>(*hc.stat));
        page.hide();
        page.show();
        page.fasnplot()->plot_widget()->replot(QCustomPlot::rpImmediateRefresh);
        points = page.fasnplot()->dcnt() - 1;
    }
    state.counters["points"] = points;
}

// The file read line by line into columns, nothing drawn.
void BM_stored_curve_plain_loop(benchmark::State &state)
{
    const QByteArray path = curve().path.toLocal8Bit();
    std::vector<double> t, tor;
    std::vector<long> ang, sang, rpm, step;
    char line[512];
    for (auto _ : state) {
        t.clear();
        tor.clear();
        ang.clear();
        sang.clear();
        rpm.clear();
        step.clear();
        FILE *f = std::fopen(path.constData(), "r");
        if (!f || !std::fgets(line, sizeof line, f)) {
            state.SkipWithError("no curve file");
            break;
        }
        while (std::fgets(line, sizeof line, f)) {
            char *p = line;
            t.push_back(std::strtod(p, &p));
            tor.push_back(std::strtod(p + 1, &p));
            ang.push_back(std::strtol(p + 1, &p, 10));
            sang.push_back(std::strtol(p + 1, &p, 10));
            rpm.push_back(std::strtol(p + 1, &p, 10));
            step.push_back(std::strtol(p + 1, &p, 10));
        }
        std::fclose(f);
        benchmark::DoNotOptimize(t.data());
    }
    state.counters["points"] = double(t.size());
}

BENCHMARK(BM_stored_curve_page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stored_curve_plain_loop)->Unit(benchmark::kMillisecond);

// ---- Live results on the history list --------------------------------------------------

// A result as the facade's signal carries it: serial sn, one of eight tools.
Record live_result(qint64 sn)
{
    Record r;
    for (const QString &c : fasn_row_cols())
        r.insert(c, QVariant());
    r.insert(S("system_sn"), sn);
    r.insert(S("data_sn"), sn);
    r.insert(S("data_time"), S("20300102 03:04:05"));
    r.insert(S("tool_name"), S("Tool %1").arg(sn % 8 + 1));
    r.insert(S("job_name"), S("JOB-1"));
    r.insert(S("torque_unit"), qint64(1));
    r.insert(S("fasten_torque"), 1.5);
    r.insert(S("fasten_status"), qint64(ST_OK));
    r.insert(S("error_message"), qint64(0));
    r.insert(S("tool_direction"), qint64(0));
    return r;
}

// One stored result reaching the shown list of 100 rows: the oldest row
// leaves, the new one takes its place; the list unsorted (0) or sorted by
// tool name descending (1).
void BM_live_result_row(benchmark::State &state)
{
    // The page loads from an empty year in a folder of its own.
    QTemporaryDir dir;
    Store &st = store();
    {
        // A year made in another folder before counts as made here too.
        QMutexLocker lock(&st.fasndb_guard.fasndb_synced_mutex);
        st.fasndb_guard.fasndb_synced.clear();
    }
    st.fasn_db_dir = dir.path();
    st.fasn_db = std::make_unique<FasnDbConn>(st.fasndb_guard, dir.path(), [] { return kYear; });
    st.acquire_fasn_dbi();
    FakeAppWin aw;
    HistList page(&aw);
    page.resize(1218, 720);
    page.show();
    qint64 sn = 0;
    for (int i = 0; i < HIST_ROWS; ++i)
        emit aw.signal_fasn_data_stored(live_result(++sn));
    XTable *tb = page.tbRecs();
    if (state.range(0) == 1) tb->sort_rows(C_TN, QSORT_DES);
    QList<Record> next;
    for (int i = 0; i < 4096; ++i)
        next << live_result(sn + 1 + i);
    qsizetype k = 0;
    for (auto _ : state) {
        emit aw.signal_fasn_data_stored(next[k]);
        if (++k == next.size()) {
            state.PauseTiming();
            sn += k;
            for (int i = 0; i < next.size(); ++i)
                next[i] = live_result(sn + 1 + i);
            k = 0;
            state.ResumeTiming();
        }
    }
    if (tb->row_cnt() != HIST_ROWS) state.SkipWithError("the list did not keep 100 rows");
    state.SetItemsProcessed(state.iterations());
    page.hide();
    st.close_fasn_dbi();
    st.fasn_db.reset();
    st.fasn_db_dir.clear();
}
BENCHMARK(BM_live_result_row)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // After the table: each measurement over its plain loop (CPU).
    RatioReporter::run(argc, argv, RatioReporter::Clock::Cpu,
                       {{"BM_newest_store/2", "BM_newest_ng_plain_loop"},
                        {"BM_newest_ng_plain_loop_no_index", "BM_newest_ng_plain_loop"},
                        {"BM_stored_curve_page", "BM_stored_curve_plain_loop"}});
    return 0;
}
