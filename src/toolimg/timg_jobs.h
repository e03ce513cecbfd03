#pragma once
// Job blocks of a tool image unpacked into records: the job record, each
// used sequence and its used steps (as read, and as check records in N.m),
// and the writes that put the block back into a tool. Pure functions over
// bytes; any thread.

#include "toolimg/timg_rules.h"
#include "toolimg/tool_img.h"

#include <QByteArrayView>
#include <QList>

// Number of slots a tool's enable mask marks as used: the mask is 2^n - 1,
// so n is the bit length of mask + 1, less one.
int enabled_count(qint64 mask);

// One 2,055-byte job block. The sequences in use follow from Seq_En, the
// steps of each from its Step_En; their check records come from `rules`.
// Throws TimgError for a block of another size, more than 4 sequences, more
// than 5 steps in a sequence or a reverse count mode outside the tool's
// modes (the check would read it wrongly and a restore would write it into
// the tool); the rules may throw their own TavoError.
TimgJob unpack_job_raw(QByteArrayView raw, const TimgRecordRules &rules);

// Each block in order; the first unreadable block throws.
QList<TimgJob> unpack_job_raws(const QList<QByteArray> &raws, const TimgRecordRules &rules);

// The writes that restore a block holding `step_counts.size()` sequences
// with these step counts: from the start of each part of the block (0 and
// 1,089) to the end of the last used step in it, the block's own bytes in
// between.
QList<JobChunk> timg_job_chunks(QByteArrayView raw, const QList<int> &step_counts);
