#pragma once
// A developer's look at a tool image: where the firmware maps read from its
// job blocks differ from what the station would write for the records it
// built from them. Only logged, never shown. Any thread.

#include "core/record.h"
#include "toolimg/tool_img.h"

// Every key of `d1` whose value differs from `d2`'s (a key `d2` lacks
// compares as none), mapped to the list (value in d1, value in d2).
Record diff_dict(const Record &d1, const Record &d2);

// Logs a diagnostic error line for each checked sequence and step of the
// image whose firmware map differs: "job-{j} seq-{i} fw_seq not match" or
// "job-{j} seq-{i} step-{p} fw_step not match", a line break and the
// differences. Returns the number of lines logged.
int log_timg_fw_diffs(const ToolImage &img);
