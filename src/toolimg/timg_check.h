#pragma once
// A loaded tool image held against the limits of the tool it came from. The
// checker it keeps belongs to the thread that keeps the image.

#include "toolimg/tool_img.h"

// Checks an image's settings and job blocks against the image's own spec,
// in the unit of its settings block: a new ToolChecker becomes `chkr`, and
// `errs` gets ("TOOL", entries) for the torque filter and (job block, entries)
// for every job block with findings. Sequences without steps are not checked.
// An invalid unit or an unreadable record throws TavoError.
void check_timg_jobs(ToolImage &img);
