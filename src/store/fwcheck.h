#pragma once
// Tool settings that come from outside a tool (a tool image file) held
// against the tool record's definitions before they can be written into a
// tool. Pure functions; any thread.

#include "core/record.h"

// Reads the ID1 settings block `id1` the way the station reads a tool's
// settings (make_tool_dbrec) and holds every tool record value it gives
// against that column's options in the tool table: enumerations, per cents,
// times, start delay, sample rate and torque unit. Columns that name the tool
// (serial, model, position, name) are not checked. Throws DbRecError naming
// the first value outside its column.
void check_tool_fwdat(const Record &id1);
