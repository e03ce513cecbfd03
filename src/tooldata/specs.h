#pragma once
// Product constants: what a tool holds, the lengths of the texts it stores,
// the limits assumed until a tool reports its own, default names, and
// the station's own limits. None of them is a setting. Constants: any thread.

#include <QString>

// Tool capacities.
constexpr int SA_JOBS = 28;     // job blocks a tool holds for standalone work
constexpr int SA_JOB_SEQS = 4;  // sequences in one job block
constexpr int SA_SEQ_STEPS = 5; // steps in one tool sequence (and per fastening sequence)
constexpr int MAX_SA_JOB_SEQEN_VAL = (1 << SA_JOB_SEQS) - 1; // largest valid Seq_En of a job block
constexpr int ID_JOB221 = 221; // job number of the job staged by Modbus clients

// Limits assumed while a tool's own system block is not known.
constexpr int TOOL_SPEC_SYS_TOR_UNIT = 4; // TOR_UNIT_CNM: unit of every default-limit torque
constexpr int TOOL_SPEC_MAX_TOR_CNM = 1200;
constexpr int TOOL_SPEC_MIN_TOR_CNM = 120;
constexpr int TOOL_SPEC_MAX_RPM = 700;
constexpr int TOOL_SPEC_MIN_RPM = 60;

// Bytes of the text fields a tool stores; longer names are cut to them.
constexpr int TOOL_SPEC_TOOL_SN_LEN = 20;
constexpr int TOOL_SPEC_TOOL_MODEL_LEN = 20;
constexpr int TOOL_SPEC_TOOL_NAME_LEN = 20;
constexpr int TOOL_SPEC_JOB_NAME_LEN = 12;
constexpr int TOOL_SPEC_SEQ_NAME_LEN = 12;
constexpr int TOOL_SPEC_STEP_NAME_LEN = 12;
constexpr int TOOL_SPEC_JOB_BC_LEN = 100;

// Lever sensitivity percent of the two levels (record level 0 low, 1 high).
constexpr int TOOL_SPEC_LEVER_SENS_LO = 55;
constexpr int TOOL_SPEC_LEVER_SENS_HI = 15;

// Default names, each with one place "{}" for the number.
inline constexpr const char *DEF_JOB_NAME_PATN = "JOB-{}";
inline constexpr const char *DEF_SEQ_NAME_PATN = "SEQ-{}";
inline constexpr const char *DEF_STEP_NAME_PATN = "STEP-{}";

// Station limits.
constexpr int MAX_TOOL_CONNS = 8;   // tools online at the same time
constexpr int MAX_OUTPUT_PINS = 11; // output pins 1..11
constexpr int DEF_DEVICE_TYPE = 10; // device type of a fastening result and a stored row

// A default-name pattern with its place filled: def_name(DEF_JOB_NAME_PATN, 1) is "JOB-1".
QString def_name(const char *patn, qint64 number);

// True when a job-list entry's sequence-enable value marks an initialised job
// block (0..MAX_SA_JOB_SEQEN_VAL).
constexpr bool sa_job_seqen_valid(qint64 seq_en)
{
    return seq_en >= 0 && seq_en <= MAX_SA_JOB_SEQEN_VAL;
}
