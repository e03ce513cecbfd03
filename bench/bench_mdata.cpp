// Record codec throughput: fastening results decoded, job blocks packed.
#include "tooldata/mdata.h"
#include "tooldata/tool_mdata.h"

#include <benchmark/benchmark.h>

namespace {

// Sets a few fields of the fastening layout by name, including a non-ASCII job_name, and returns
// the packed bytes that both decode benchmarks read.
QByteArray sample_fasn_record()
{
    MemData md(Fasn_Data_fldd());
    md.update(Record{{"data_sn", 123456},
                     {"year", 2026},
                     {"month", 5},
                     {"day", 17},
                     {"job_name", QString::fromUtf8("鎖附工作")},
                     {"fasten_torque", 123456},
                     {"total_angle", -720},
                     {"fasten_status", 104},
                     {"barcode", "BC-0000001"}});
    return md.dumps();
}

void BM_FasnDecodeLoadDict(benchmark::State &state)
{
    // The record sits after FASN_DATA_FRAME_OFFSET zero bytes, so decoding starts at that offset
    // within a frame rather than at byte 0.
    const QByteArray frame = QByteArray(FASN_DATA_FRAME_OFFSET, '\0') + sample_fasn_record();
    const MemData md(Fasn_Data_fldd());
    for (auto _ : state) {
        // Decodes straight to a Record, where BM_FasnDecodeLoads first loads into the MemData and
        // then calls dict().
        Record r = md.load_dict(frame, FASN_DATA_FRAME_OFFSET);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
    // Bytes are counted as BLK_FASN_DATA_SIZE per decode, the block's size, not the frame's
    // length.
    state.SetBytesProcessed(state.iterations() * BLK_FASN_DATA_SIZE);
}
BENCHMARK(BM_FasnDecodeLoadDict);

void BM_FasnDecodeLoads(benchmark::State &state)
{
    const QByteArray frame = QByteArray(FASN_DATA_FRAME_OFFSET, '\0') + sample_fasn_record();
    MemData md(Fasn_Data_fldd());
    for (auto _ : state) {
        Record r = md.loads(frame, FASN_DATA_FRAME_OFFSET).dict();
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FasnDecodeLoads);

void BM_JobBlockPack(benchmark::State &state)
{
    // 15 and 31 have four and five low bits set, matching the 4 sequences and the 5 steps per
    // sequence built below.
    const Record job{{"Seq_En", 15}, {"Seq_Count", 4}, {"Job_Name", "JOB-7"}, {"Job_Id", 7}};
    QList<Record> seqs;
    QList<QList<Record>> steps;
    // steps runs parallel to seqs: steps[q] holds sequence q's five step records.
    for (int q = 0; q < 4; ++q) {
        seqs.append(Record{{"Step_En", 31},
                           {"Sequence_Id", q + 1},
                           {"Sequence_Name", QStringLiteral("SEQ-%1").arg(q + 1)}});
        QList<Record> st;
        for (int p = 0; p < 5; ++p)
            st.append(Record{{"Step_Name", QStringLiteral("STEP-%1").arg(p + 1)},
                             {"Target_Torque", 1200 + p},
                             {"Torque_High", 1300},
                             {"Torque_Low", 1100},
                             {"Step_Rpm", 200}});
        steps.append(st);
    }
    for (auto _ : state) {
        QByteArray blk = pack_job_block(job, seqs, steps);
        benchmark::DoNotOptimize(blk);
    }
    state.SetItemsProcessed(state.iterations());
    // Bytes are counted as BLK_JOB_FULL_SIZE per pack.
    state.SetBytesProcessed(state.iterations() * BLK_JOB_FULL_SIZE);
}
BENCHMARK(BM_JobBlockPack);

void BM_JobBlockChunks(benchmark::State &state)
{
    // The three MemData objects are reused across iterations; each update sets fields before
    // dumps, so each lump is one sequence's bytes followed by its five steps' bytes.
    MemData job(ID5_Job_fldd()), seq(ID4_Seq_fldd()), step(ID3_Step_fldd());
    for (auto _ : state) {
        QList<QByteArray> lumps;
        for (int q = 0; q < 4; ++q) {
            QByteArray lump = seq.update(Record{{"Step_En", 31}, {"Sequence_Id", q + 1}}).dumps();
            for (int p = 0; p < 5; ++p)
                lump += step.update(Record{{"Target_Torque", 1200 + p}}).dumps();
            lumps.append(lump);
        }
        // The timing covers the field updates and dumps of the job header, the four sequences and
        // their twenty steps, as well as the chunking.
        auto chunks =
            make_job_chunks(job.update(Record{{"Seq_En", 15}, {"Seq_Count", 4}}).dumps(), lumps);
        benchmark::DoNotOptimize(chunks);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JobBlockChunks);

} // namespace

// Google Benchmark's own main; unlike the other benchmarks, this one makes no Qt application
// object.
BENCHMARK_MAIN();
