#pragma once
// Job blocks of a tool image unpacked into records: the job record, each
// used sequence and its used steps (as read, and as check records in N.m),
// and the writes that put the block back into a tool. Pure functions over
// bytes; any thread.

#include "toolimg/timg_rules.h"
#include "toolimg/tool_img.h"

#include <QByteArrayView>
#include <QList>

// One 2,055-byte job block. The sequences in use are the slots whose bits
// are set in Seq_En, in slot order, and the steps of each the slots set in
// its Step_En (tooldata/jobchunks.h); the n-th used step is step n. Their
// check records come from `rules`. Throws TimgError for a block of another
// size, a bit beyond the 4 sequence or 5 step slots, or a reverse count mode
// outside the tool's modes (the check would read it wrongly and a restore
// would write it into the tool); the rules may throw their own TavoError.
TimgJob unpack_job_raw(QByteArrayView raw, const TimgRecordRules &rules);

// Each block in order; the first unreadable block throws.
QList<TimgJob> unpack_job_raws(const QList<QByteArray> &raws, const TimgRecordRules &rules);
