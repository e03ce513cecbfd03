#pragma once
// Conversions between the station's records (rows keyed by column name,
// torques as reals in the row's own torque_unit, times in seconds) and the
// tools' firmware fields (torques N.m x 1000, times x 100, short names, coded
// flags), both ways. Every conversion builds a new record and touches nothing
// else.
// Pure functions; any thread.

#include "core/error.h"
#include "core/record.h"

#include <QString>

// A record lacks a column that a conversion reads, or holds a code that no
// table maps. Callers build their records from complete rows.
class DbRecError : public TavoError
{
public:
    using TavoError::TavoError;
};

// Tool record (row of table `tool`) from a connection record that carries the
// tool's blocks: `tool` (ID1) and `sys` (ID2) as records, `repr_name` the
// shown name. `pos` is the 0-based registration position.
Record make_tool_dbrec(const Record &auth, int pos = 0);

// ID1 field values of a tool record, every field but Call_Job_ID and
// Call_Sequence_ID, in block order.
Record make_tool_fwdat(const Record &rec);

// All 38 ID3 fields of a step record.
Record make_step_fwdat(const Record &r);

// All 22 ID4 fields of a sequence record that has `nstep` steps.
Record make_seq_fwdat(const Record &r, int nstep);

// All 12 ID5 fields of a job record. `seq_en_flag` and `seq_cnt` are chosen by
// the caller; `bc_rec` is a barcode row, or an empty record for no rule.
Record make_job_fwdat(const Record &r, int seq_en_flag, int seq_cnt,
                      const Record &bc_rec = Record());

// Sequence record in N.m from an ID4 field map (a tool's job block).
Record make_seq_chk_rec(const Record &d);

// Step record in N.m from an ID3 field map, with the step's ordinal `step_id`.
Record make_step_chk_rec(const Record &d, int step_id);

// Largest torque window percent (1..100) that keeps the window between
// `min_tor` and 110 % of `max_tor`; 0 for a zero target. One unit for all three.
qint64 calc_tor_win_pct(double tar_tor, double max_tor, double min_tor = 0);

// Largest angle window percent (1..100) that keeps the window between
// `min_ang` and the smaller of `max_ang` and 30600 degrees; 0 for a zero target.
qint64 calc_ang_win_pct(qint64 tar_ang, qint64 max_ang, qint64 min_ang = 0);

// The target, high and low torque (in the step's unit) and angle that a tool
// receives for a step: keys tar_tor, hi_tor, lo_tor, tar_ang, hi_ang, lo_ang.
Record get_adapted_fw_step_tar_vals(const Record &step);

// The six ID5 barcode fields of a job without a barcode rule.
const Record &empty_job_bc_fwdat();
