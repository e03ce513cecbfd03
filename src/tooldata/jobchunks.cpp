/*
 * Reads a job block's Seq_En and Step_En bits to size each used sequence slot, then cuts the block
 * into at most two write chunks, one per half. job_block_slot_lens feeds job_block_chunks. Both
 * reject a block whose size is not BLK_JOB_FULL_SIZE before they read any byte.
 */
#include "tooldata/jobchunks.h"

#include "tooldata/mdata.h"

#include <QtEndian>

#include <bit>

namespace {

void check_block_size(QByteArrayView block)
{
    if (block.size() != BLK_JOB_FULL_SIZE)
        throw MemDataError(MemDataError::BadLength, QStringLiteral("job block of %1 bytes, not %2")
                                                        .arg(block.size())
                                                        .arg(BLK_JOB_FULL_SIZE));
}

} // namespace

QList<int> mask_slots(qint64 mask, int width)
{
    QList<int> out;
    // A negative mask gives no slots, and bits from 63 up are never tested, so each shift stays
    // within a qint64.
    for (int i = 0; i < width && i < 63; ++i)
        if (mask >= 0 && (mask >> i) & 1) out.append(i);
    return out;
}

SlotLens job_block_slot_lens(QByteArrayView block)
{
    check_block_size(block);
    // Seq_En is the job record's first field (16 bits, little-endian), Step_En
    // the first byte of each sequence record.
    const qint64 seq_en = qFromLittleEndian<quint16>(block.data());
    if (!sa_seq_en_fits(seq_en))
        throw MemDataError(MemDataError::BadValue,
                           QStringLiteral("job block Seq_En %1 marks sequence slots beyond the %2")
                               .arg(seq_en)
                               .arg(SA_JOB_SEQS));
    SlotLens lens{};
    for (const int q : sa_seq_slots(seq_en)) {
        const qint64 step_en = static_cast<unsigned char>(block[job_seq_offset(q)]);
        if (!sa_step_en_fits(step_en))
            throw MemDataError(
                MemDataError::BadValue,
                QStringLiteral("sequence slot %1 Step_En %2 marks step slots beyond the %3")
                    .arg(q + 1)
                    .arg(step_en)
                    .arg(SA_SEQ_STEPS));
        // The length runs to the highest set step bit, so unused lower step slots are included:
        // Step_En 0b00101 has bit width 3, so the slot carries its record and three step slots.
        lens[size_t(q)] = sa_slot_len(int(std::bit_width(quint64(step_en))));
    }
    return lens;
}

QList<JobChunk> job_block_chunks(QByteArrayView block, const SlotLens &lens)
{
    check_block_size(block);
    for (size_t q = 0; q < lens.size(); ++q)
        if (lens[q] != 0 && (lens[q] < BLK_SEQ_SIZE || lens[q] > BLK_SEQ_FULL_SIZE))
            throw MemDataError(MemDataError::BadValue,
                               QStringLiteral("sequence slot %1 of %2 bytes, not 0 or %3..%4")
                                   .arg(q + 1)
                                   .arg(lens[q])
                                   .arg(BLK_SEQ_SIZE)
                                   .arg(BLK_SEQ_FULL_SIZE));
    // End of the used bytes of the slots [first, last] of one half; `from`
    // when none of them is used.
    const auto half_end = [&](int first, int last, int from) {
        int end = from;
        for (int q = first; q <= last; ++q)
            if (lens[size_t(q)]) end = job_seq_offset(q) + lens[size_t(q)];
        return end;
    };
    constexpr int half = SA_JOB_SEQS / 2;
    QList<JobChunk> out;
    const int end1 = half_end(0, half - 1, BLK_JOB_SIZE);
    // The first chunk starts at 0 and always covers at least the job record, even when no slot of
    // the first half is used.
    out.append({0, block.first(end1).toByteArray()});
    const int end2 = half_end(half, SA_JOB_SEQS - 1, JOB_BLOCK_PART1_SIZE);
    // A second chunk is added only when a slot of the second half is used, so Seq_En 0b0011 gives
    // one chunk.
    if (end2 > JOB_BLOCK_PART1_SIZE)
        out.append({JOB_BLOCK_PART1_SIZE,
                    block.sliced(JOB_BLOCK_PART1_SIZE, end2 - JOB_BLOCK_PART1_SIZE).toByteArray()});
    return out;
}

QList<JobChunk> job_block_chunks(QByteArrayView block)
{
    return job_block_chunks(block, job_block_slot_lens(block));
}
