// Tool image files: reading one 57,659-byte image and checking it whole
// (container, records, settings, 28 full job blocks unpacked, every step held
// against the tool's limits), beside reading the same bytes from the same
// file and summing them, in the same iterations. `ratio` is the first time
// over the second (lower is better): the cost of understanding an image over
// the cost of merely reading it; `ms_per_image` the load and check alone, and
// `ms_per_image_best` its fastest iteration. The figure swings with the
// machine's load far more than the work does: with other builds running on
// every core, the same binary gave 1.5 to 6.5 ms (its CPU time rising with
// it: the cores' caches and clocks are shared) for the same 10.7 million
// instructions an image (callgrind); the best iteration shows the work.

#include "store/dbrec.h"
#include "store/fwcheck.h"
#include "tooldata/mdata.h"
#include "tooldata/tool_mdata.h"
#include "toolimg/qovdata.h"
#include "toolimg/timg_file.h"
#include "toolimg/tool_img.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace {

// Every block full: 4 sequences of 5 steps, the most work an image can hold.
QByteArray full_image()
{
    QList<Record> seqs;
    QList<QList<Record>> steps;
    for (int q = 0; q < SA_JOB_SEQS; ++q) {
        seqs.append(Record{{"Step_En", qint64(31)}, {"Sequence_Id", qint64(q + 1)}});
        QList<Record> st;
        for (int p = 0; p < SA_SEQ_STEPS; ++p)
            st.append(Record{{"Target_Torque", qint64(5000 + 100 * p)},
                             {"Torque_High", qint64(5500 + 100 * p)},
                             {"Torque_Low", qint64(4500)},
                             {"Step_Rpm", qint64(200)}});
        steps.append(st);
    }
    QList<QByteArray> jobs;
    for (int k = 0; k < SA_JOBS; ++k)
        jobs.append(pack_job_block(
            Record{{"Seq_En", qint64(15)}, {"Seq_Count", qint64(4)}, {"Job_Id", qint64(k + 1)}},
            seqs, steps));
    const Record auth{{"fwv", qint64(1013)},
                      {"fwv_sa", qint64(1)},
                      {"model", "TM-12"},
                      {"sn", "BENCH-0001"},
                      {"sys", QVariant::fromValue(MemData(ID2_Sys_fldd()).dict())},
                      {"tool", QVariant::fromValue(MemData(ID1_Tool_fldd()).dict())}};
    return make_toolimg(make_timg_spec(auth), MemData(ID1_Tool_fldd()).dict(), jobs);
}

struct ImageFile
{
    QTemporaryDir dir;
    QString path;
    ImageFile()
    {
        path = dir.filePath("bench.IMG");
        if (!save_toolimg_file(path, full_image()).isEmpty()) std::abort();
    }
};

const ImageFile &image_file()
{
    static const ImageFile f;
    return f;
}

void load_and_check(const QString &path)
{
    static const TimgRecordRules rules{make_seq_chk_rec, make_step_chk_rec, check_tool_fwdat};
    TimgLoad r = read_toolimg_file(path, rules);
    if (!r.ok() || r.img.errs.size() != 0) std::abort();
    benchmark::DoNotOptimize(r);
}

void read_and_sum(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) std::abort();
    const QByteArray raw = f.readAll();
    if (raw.size() != TIMG_FILE_SIZE) std::abort();
    quint64 s = qovd_byte_sum(raw);
    benchmark::DoNotOptimize(s);
}

double secs_of(const std::function<void()> &f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ImageLoadCheck_ratio_lower_is_better(benchmark::State &state)
{
    const QString path = image_file().path;
    double check_secs = 0, read_secs = 0, best = 0;
    for (auto _ : state) {
        const double c = secs_of([&] { load_and_check(path); });
        read_secs += secs_of([&] { read_and_sum(path); });
        check_secs += c;
        if (best == 0 || c < best) best = c;
        state.SetIterationTime(c);
    }
    const double n = double(state.iterations());
    state.counters["ms_per_image"] = 1e3 * check_secs / n;
    state.counters["ms_per_image_best"] = 1e3 * best;
    state.counters["read_sum_ms"] = 1e3 * read_secs / n;
    state.counters["ratio"] = check_secs / read_secs;
    state.SetBytesProcessed(state.iterations() * TIMG_FILE_SIZE);
}
BENCHMARK(BM_ImageLoadCheck_ratio_lower_is_better)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
