#pragma once
// What reading a tool image needs of the station's record definitions. They
// live with the stored records, above the tool data, so the caller hands
// them in: the store's make_seq_chk_rec, make_step_chk_rec and
// check_tool_fwdat serve as they are. Image files themselves know no
// database. Copyable; any thread when the functions are.

#include "core/record.h"

#include <functional>

struct TimgRecordRules
{
    // The check record (torques in N.m) of a job block's ID4 sequence map.
    std::function<Record(const Record &seq)> seq_chk_rec;
    // The check record of an ID3 step map at its 1-based position.
    std::function<Record(const Record &step, int step_id)> step_chk_rec;
    // Throws a TavoError when the ID1 settings map holds a value the
    // station would not write into a tool itself.
    std::function<void(const Record &id1)> check_settings;
};
