#pragma once
// Which parts of a standalone job block are in use, and the writes that put
// a block into a tool. A block holds the job record and four sequence slots
// of five step slots each; bit q of the job's Seq_En marks sequence slot q
// as used, bit p of a sequence's Step_En its step slot p. Every reader of a
// block (image unpacking, restore, the job list, the job switch) and every
// writer (job setup, Modbus staging) takes the slots from these bits alone.
//
// A block goes to a tool in at most two writes, one per half that one
// exchange can carry (offsets 0 and 1,089): each runs from the start of its
// half to the end of the last used step slot of the last used sequence slot
// in it, with the block's own bytes in between; the first always carries the
// job record. Pure functions; any thread.

#include "tooldata/specs.h"
#include "tooldata/tool_mdata.h"

#include <QByteArrayView>
#include <QList>

#include <array>

// The slots (0-based, ascending) whose bits are set among the first `width`
// bits of `mask`.
QList<int> mask_slots(qint64 mask, int width);
// Sequence slots of a job's Seq_En, and step slots of a sequence's Step_En.
inline QList<int> sa_seq_slots(qint64 seq_en)
{
    return mask_slots(seq_en, SA_JOB_SEQS);
}
inline QList<int> sa_step_slots(qint64 step_en)
{
    return mask_slots(step_en, SA_SEQ_STEPS);
}
// True when no bit beyond the block's four sequence slots (five step slots)
// is set: a value a block can hold.
constexpr bool sa_seq_en_fits(qint64 seq_en)
{
    return seq_en >= 0 && seq_en <= MAX_SA_JOB_SEQEN_VAL;
}
constexpr bool sa_step_en_fits(qint64 step_en)
{
    return step_en >= 0 && step_en < (1 << SA_SEQ_STEPS);
}

// The bytes of one sequence slot a write carries: its record and its step
// slots up to the last used one; 0 for an unused slot.
constexpr int sa_slot_len(int last_used_steps)
{
    return BLK_SEQ_SIZE + BLK_STEP_SIZE * last_used_steps;
}

// Per sequence slot, the bytes a write carries (0: not in use).
using SlotLens = std::array<int, SA_JOB_SEQS>;

// The slot lengths that the block's own Seq_En and Step_En give. Throws
// MemDataError for a block of another size, a Seq_En beyond the four slots or
// a used sequence's Step_En beyond its five step slots.
SlotLens job_block_slot_lens(QByteArrayView block);

// The writes of a 2,055-byte block with these slot lengths (each 0 or 43 to
// 483 bytes). Throws MemDataError for another block size or a bad length.
QList<JobChunk> job_block_chunks(QByteArrayView block, const SlotLens &lens);
// The writes of a block as its own Seq_En and Step_En give them.
QList<JobChunk> job_block_chunks(QByteArrayView block);
