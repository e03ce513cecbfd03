// The job tree at the configuration's limits: 100 jobs of 100 sequences of
// 5 steps (10,000 sequence and 50,000 step rows). The walk of the two
// ordered lists alone, then the walk and the whole tree widget built from it.
#include "core/record.h"
#include "core/textlit.h"
#include "views/jobs/jobtree.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

// The rows the tree is built from: jobs keyed by job_id, then sequences and steps as flat lists in
// job order, and in sequence order within a job.
struct Rows
{
    QMap<qint64, Record> jobs;
    QList<Record> seqs;
    QList<Record> steps;
};

const Rows &rows()
{
    // Built once, on the first call, as a function-local static, so both benchmarks share the same
    // 60,100 rows and neither one's timed loop pays for making them.
    static const Rows r = [] {
        Rows out;
        for (qint64 j = 1; j <= 100; ++j) {
            out.jobs.insert(j, Record{{S("job_id"), j}, {S("job_name"), S("JOB-%1").arg(j)}});
            for (qint64 q = 1; q <= 100; ++q) {
                // Of q = 1..100, the 14 multiples of 7 are disabled and the 33 multiples of 3 have
                // no tool. The others name "Tool q%8", and tightening_repeat runs from 1 to 9.
                out.seqs.append(
                    Record{{S("job_id"), j},
                           {S("sequence_id"), q},
                           {S("sequence_name"), S("SEQ-%1").arg(q)},
                           {S("sequence_type"), qint64(1)},
                           {S("sequence_enable"), qint64(q % 7 != 0)},
                           {S("tightening_repeat"), qint64(1 + q % 9)},
                           {S("select_tool"), q % 3 ? S("Tool %1").arg(q % 8) : QString()}});
                // Five steps per sequence; target_type alternates 2, 1, 2, 1, 2 for p = 1..5.
                for (qint64 p = 1; p <= 5; ++p)
                    out.steps.append(Record{{S("job_id"), j},
                                            {S("sequence_id"), q},
                                            {S("step_id"), p},
                                            {S("step_name"), S("STEP-%1").arg(p)},
                                            {S("target_type"), qint64(1 + p % 2)}});
            }
        }
        return out;
    }();
    return r;
}

void BM_walk(benchmark::State &state)
{
    const Rows &r = rows();
    for (auto _ : state)
        benchmark::DoNotOptimize(walk_job_tree(r.jobs, r.seqs, r.steps));
    // 100 jobs + 10,000 sequences + 50,000 steps = 60,100 nodes.
    state.counters["nodes"] = double(r.jobs.size() + r.seqs.size() + r.steps.size());
}
BENCHMARK(BM_walk)->Unit(benchmark::kMillisecond);

void BM_build_tree(benchmark::State &state)
{
    const Rows &r = rows();
    // The widget is set up once, outside the loop; each iteration walks the rows again and refills
    // the tree, so this figure includes the walk.
    JobTree tree(nullptr);
    tree.setupUi(&tree);
    tree.trJob->setColumnCount(3);
    tree.trJob->setUniformRowHeights(true);
    for (auto _ : state)
        tree.update_job_tree(walk_job_tree(r.jobs, r.seqs, r.steps));
    state.counters["nodes"] = double(r.jobs.size() + r.seqs.size() + r.steps.size());
}
// Three iterations only, since each one builds the whole 60,100-node tree.
BENCHMARK(BM_build_tree)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // A platform the caller set is kept; otherwise offscreen lets QApplication start without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
