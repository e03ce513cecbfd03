// Cost of the access layer's common paths: building statements, a batch of
// inserts as one transaction, and reading rows back as records.

#include "db/dbi.h"
#include "db/sql.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

static Record sampleRow(int i)
{
    return Record{{"job_id", qint64(i)},
                  {"seq_rec_id", qint64(i % 100)},
                  {"sequence_name", QStringLiteral("SEQ-%1").arg(i)},
                  {"sequence_timeout", 60.0},
                  {"tool_sn", QVariant()}};
}

// Times only turning the record and the key column list into a statement; no database is opened,
// so this is pure string building.
static void BM_build_upsert(benchmark::State &state)
{
    const Record rec = sampleRow(7);
    for (auto _ : state)
        benchmark::DoNotOptimize(sql_insconfl("sequence", rec, "job_id,seq_rec_id"));
}
BENCHMARK(BM_build_upsert);

static void BM_batch_insert(benchmark::State &state)
{
    QTemporaryDir dir;
    auto db = Dbi::open(dir.filePath("b.db"), true, 2000);
    db->execute("create table sequence(job_id integer, seq_rec_id integer, sequence_name text, "
                "sequence_timeout real, tool_sn text)");
    // The statements are built before the timed loop, so only execbatch is measured, not the
    // building of statements.
    QList<SqlStmt> batch;
    for (int i = 0; i < state.range(0); ++i)
        batch.append(sql_insert("sequence", sampleRow(i)));
    for (auto _ : state) {
        db->execbatch(batch);
        // Emptying the table is kept out of the timing and makes each pass insert into an empty
        // table, so rows do not pile up over iterations.
        state.PauseTiming();
        db->execute("delete from sequence where 1");
        state.ResumeTiming();
    }
    // Items are the inserted rows, so the reported rate reads as rows per second; with Arg(1000)
    // each iteration counts 1000.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_batch_insert)->Arg(100)->Arg(1000);

static void BM_fetch_records(benchmark::State &state)
{
    QTemporaryDir dir;
    auto db = Dbi::open(dir.filePath("b.db"), true, 2000);
    db->execute("create table sequence(job_id integer, seq_rec_id integer, sequence_name text, "
                "sequence_timeout real, tool_sn text)");
    QList<SqlStmt> batch;
    for (int i = 0; i < state.range(0); ++i)
        batch.append(sql_insert("sequence", sampleRow(i)));
    // Filled once outside the loop; each iteration reads back every row.
    db->execbatch(batch);
    for (auto _ : state)
        benchmark::DoNotOptimize(db->fetch("select * from sequence"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_fetch_records)->Arg(1000);

BENCHMARK_MAIN();
