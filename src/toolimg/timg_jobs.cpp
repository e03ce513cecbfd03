/*
 * Turns one fixed-size job block into a TimgJob: the job record, then for each sequence slot
 * enabled in Seq_En its record and the step records enabled in its Step_En, each kept as read
 * (fw_) and as passed through the rules' check records. Enable masks and the reverse count mode
 * are range-checked before being used.
 */
#include "toolimg/timg_jobs.h"

#include "core/textlit.h"
#include "tooldata/jobchunks.h"

namespace {

// The tool's reverse count modes are 0 to 4.
constexpr qint64 FW_REV_CNTMODES = 5;

// A missing field reads as 0, which QVariant::toLongLong gives for an invalid value.
qint64 field_int(const Record &r, const QString &key)
{
    return r.value(key).toLongLong();
}

} // namespace

TimgJob unpack_job_raw(QByteArrayView raw, const TimgRecordRules &rules)
{
    if (raw.size() != BLK_JOB_FULL_SIZE)
        throw TimgError(
            QStringLiteral("job block of %1 bytes, not %2").arg(raw.size()).arg(BLK_JOB_FULL_SIZE));
    TimgJob j;
    j.job = id5_job_md().load_dict(raw);
    const qint64 seq_en = field_int(j.job, QStringLiteral("Seq_En"));
    // Checked before sa_seq_slots turns the mask into slots, so no slot beyond SA_JOB_SEQS is
    // looked up.
    if (!sa_seq_en_fits(seq_en))
        throw TimgError(QStringLiteral("job block Seq_En %1 marks sequence slots beyond the %2")
                            .arg(seq_en)
                            .arg(SA_JOB_SEQS));

    const QList<int> seq_slots = sa_seq_slots(seq_en);
    j.seqs.reserve(seq_slots.size());
    j.fw_seqs.reserve(seq_slots.size());
    j.steps.reserve(seq_slots.size());
    j.fw_steps.reserve(seq_slots.size());
    for (const int q : seq_slots) {
        const Record seq = id4_seq_md().load_dict(raw, job_seq_offset(q));
        const qint64 step_en = field_int(seq, QStringLiteral("Step_En"));
        // Further steps would be read from the next slot's bytes and make a
        // write longer than a tool takes in one exchange.
        if (!sa_step_en_fits(step_en))
            throw TimgError(
                QStringLiteral("sequence slot %1 Step_En %2 marks step slots beyond the %3")
                    .arg(q + 1)
                    .arg(step_en)
                    .arg(SA_SEQ_STEPS));
        const qint64 cnt_mode = field_int(seq, QStringLiteral("Rev_Cnt_Mode"));
        if (cnt_mode < 0 || cnt_mode >= FW_REV_CNTMODES)
            throw TimgError(QStringLiteral("sequence slot %1 Rev_Cnt_Mode %2 out of range (0..%3)")
                                .arg(q + 1)
                                .arg(cnt_mode)
                                .arg(FW_REV_CNTMODES - 1));
        const QList<int> step_slots = sa_step_slots(step_en);
        QList<Record> fw_steps, steps;
        fw_steps.reserve(step_slots.size());
        steps.reserve(step_slots.size());
        for (const int p : step_slots) {
            fw_steps.append(id3_step_md().load_dict(raw, job_step_offset(q, p)));
            // The position passed is 1-based among the steps read so far, not the slot index p: if
            // slots 0 and 3 are returned they get 1 and 2.
            steps.append(rules.step_chk_rec(fw_steps.constLast(), int(steps.size()) + 1));
        }
        // The four lists grow together, only after every check of the slot has passed, so index q
        // lines up across seqs, fw_seqs, steps and fw_steps.
        j.seqs.append(rules.seq_chk_rec(seq));
        j.fw_seqs.append(seq);
        j.steps.append(steps);
        j.fw_steps.append(fw_steps);
    }
    try {
        // A MemDataError from splitting the block is rethrown as TimgError with the same message.
        j.chunks = job_block_chunks(raw);
    } catch (const MemDataError &e) {
        throw TimgError(e.message());
    }
    return j;
}

QList<TimgJob> unpack_job_raws(const QList<QByteArray> &raws, const TimgRecordRules &rules)
{
    QList<TimgJob> out;
    out.reserve(raws.size());
    // The first bad block throws; no partial list is returned.
    for (const QByteArray &raw : raws)
        out.append(unpack_job_raw(raw, rules));
    return out;
}
