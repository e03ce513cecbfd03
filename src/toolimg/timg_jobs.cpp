#include "toolimg/timg_jobs.h"

#include "core/textlit.h"

#include <bit>

namespace {

// The tool's reverse count modes are 0 to 4.
constexpr qint64 FW_REV_CNTMODES = 5;

qint64 field_int(const Record &r, const char *key)
{
    return r.value(S(key)).toLongLong();
}

} // namespace

int enabled_count(qint64 mask)
{
    if (mask < 0) return 0;
    return static_cast<int>(std::bit_width(static_cast<quint64>(mask) + 1)) - 1;
}

QList<JobChunk> timg_job_chunks(QByteArrayView raw, const QList<int> &step_counts)
{
    const qsizetype n = step_counts.size();
    // End of the last used step of sequence slot q (0-based) within the block.
    auto seq_end = [&](qsizetype q) {
        return job_seq_offset(int(q)) + BLK_SEQ_SIZE + BLK_STEP_SIZE * step_counts[q];
    };
    if (n == 0) return {{0, raw.first(BLK_JOB_SIZE).toByteArray()}};
    if (n <= 2) return {{0, raw.first(seq_end(n - 1)).toByteArray()}};
    const int part2_end = seq_end(n - 1);
    return {{0, raw.first(seq_end(1)).toByteArray()},
            {JOB_BLOCK_PART1_SIZE,
             raw.sliced(JOB_BLOCK_PART1_SIZE, part2_end - JOB_BLOCK_PART1_SIZE).toByteArray()}};
}

TimgJob unpack_job_raw(QByteArrayView raw, const TimgRecordRules &rules)
{
    if (raw.size() != BLK_JOB_FULL_SIZE)
        throw TimgError(
            QStringLiteral("job block of %1 bytes, not %2").arg(raw.size()).arg(BLK_JOB_FULL_SIZE));
    TimgJob j;
    j.job = id5_job_md().load_dict(raw);
    const qint64 seq_en = field_int(j.job, "Seq_En");
    const int nseq = enabled_count(seq_en);
    if (nseq > SA_JOB_SEQS)
        throw TimgError(QStringLiteral("job block Seq_En %1: %2 sequences, at most %3 fit")
                            .arg(seq_en)
                            .arg(nseq)
                            .arg(SA_JOB_SEQS));

    QList<int> step_counts;
    for (int q = 0; q < nseq; ++q) {
        const Record seq = id4_seq_md().load_dict(raw, job_seq_offset(q));
        const qint64 step_en = field_int(seq, "Step_En");
        const int nstep = enabled_count(step_en);
        // More steps would be read from the next sequence's bytes and make
        // a write longer than a tool takes in one exchange.
        if (nstep > SA_SEQ_STEPS)
            throw TimgError(QStringLiteral("sequence %1 Step_En %2: %3 steps, at most %4 fit")
                                .arg(q + 1)
                                .arg(step_en)
                                .arg(nstep)
                                .arg(SA_SEQ_STEPS));
        const qint64 cnt_mode = field_int(seq, "Rev_Cnt_Mode");
        if (cnt_mode < 0 || cnt_mode >= FW_REV_CNTMODES)
            throw TimgError(QStringLiteral("sequence %1 Rev_Cnt_Mode %2 out of range (0..%3)")
                                .arg(q + 1)
                                .arg(cnt_mode)
                                .arg(FW_REV_CNTMODES - 1));
        QList<Record> fw_steps, steps;
        for (int p = 0; p < nstep; ++p) {
            fw_steps.append(id3_step_md().load_dict(raw, job_step_offset(q, p)));
            steps.append(rules.step_chk_rec(fw_steps.last(), p + 1));
        }
        j.seqs.append(rules.seq_chk_rec(seq));
        j.fw_seqs.append(seq);
        j.steps.append(steps);
        j.fw_steps.append(fw_steps);
        step_counts.append(nstep);
    }
    j.chunks = timg_job_chunks(raw, step_counts);
    return j;
}

QList<TimgJob> unpack_job_raws(const QList<QByteArray> &raws, const TimgRecordRules &rules)
{
    QList<TimgJob> out;
    out.reserve(raws.size());
    for (const QByteArray &raw : raws)
        out.append(unpack_job_raw(raw, rules));
    return out;
}
