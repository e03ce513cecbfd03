#pragma once
// Byte layouts of a tool's memory blocks and records as field tables for
// MemData: settings (ID1), system (ID2), step (ID3), sequence (ID4), job header
// (ID5), the full job block and the job list; and the records a tool sends:
// fastening result, curve point, sequence onset, real-time information and
// the authentication answer. Plus block sizes, slot offsets, write
// chunks, curve-point reading and the index checks on tool values.
//
// Tables, sizes and the free functions: any thread. Each shared codec instance
// has one thread that may change its values (see the accessors below); other
// threads use load_dict or build their own MemData from the table.

#include "core/record.h"
#include "tooldata/mdata.h"

#include <cstdint>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// ---- Block numbers: byte 0 of every read and write request ----
constexpr uint8_t BLOCK_ID1_TOOL = 1;
constexpr uint8_t BLOCK_ID2_SYS = 2;
constexpr uint8_t BLOCK_RT_INF = 9;
constexpr uint8_t BLOCK_SA_LIJOBS = 10;
constexpr uint8_t BLOCK_ID5_JOB = 11; // + job block 0..27
constexpr uint8_t BLOCK_ID5_JOB_WITH_SEQ_ONSET =
    111; // + job block 0..27, last chunk of a current job

// ---- Block sizes (each equals its codec's calc_size(), checked at start-up) ----
constexpr int BLK_TOOL_SIZE = 48;
constexpr int BLK_SYS_SIZE = 220;
constexpr int BLK_STEP_SIZE = 88;
constexpr int BLK_SEQ_SIZE = 43;
constexpr int BLK_JOB_SIZE = 123;
constexpr int BLK_SEQ_FULL_SIZE = BLK_SEQ_SIZE + BLK_STEP_SIZE * 5;     // 483
constexpr int BLK_JOB_FULL_SIZE = BLK_JOB_SIZE + BLK_SEQ_FULL_SIZE * 4; // 2055
constexpr int BLK_LIJOB_SIZE = 16;
constexpr int BLK_LISEQ_SIZE = 16;
constexpr int BLK_LIJOB_FULL_SIZE = BLK_LIJOB_SIZE + BLK_LISEQ_SIZE * 4; // 80
constexpr int BLK_SA_LIJOBS_SIZE = BLK_LIJOB_FULL_SIZE * 28;             // 2240
constexpr int BLK_FASN_DATA_SIZE = 250;
constexpr int BLK_FASN_CURVE_SIZE = 15;
// The most points of one curve that the station keeps and draws: 61 s at one
// point a millisecond.
constexpr int MAX_CURVE_POINTS = 61000;
constexpr int BLK_SEQ_ONSET_SIZE = 86;
constexpr int BLK_RT_INF_SIZE = 16;
constexpr int BLOCK_RT_INF_SIZE = BLK_RT_INF_SIZE;
constexpr int BLK_AUTHEN_RSP_SIZE = 77;

// The ID1 settings write skips the called job and sequence (bytes 0 and 1).
constexpr int ID1_TOOL_WRITE_FROM = 2;

// A job block is read in two parts: the header with sequences 1-2, then 3-4.
constexpr int JOB_BLOCK_PART1_SIZE = BLK_JOB_SIZE + 2 * BLK_SEQ_FULL_SIZE;     // 1089
constexpr int JOB_BLOCK_PART2_SIZE = BLK_JOB_FULL_SIZE - JOB_BLOCK_PART1_SIZE; // 966
constexpr int MAX_JOB_CHUNK_SIZE = JOB_BLOCK_PART1_SIZE;

// Where the records sit in the frames that carry them.
constexpr int FASN_DATA_FRAME_OFFSET = 8;
constexpr int SEQ_ONSET_FRAME_OFFSET = 6;
constexpr int AUTHEN_FRAME_OFFSET = 5;

// ---- Field tables -------------------------------------------------------------
const Fldd &ID1_Tool_fldd();
const Fldd &ID2_Sys_fldd();
const Fldd &ID3_Step_fldd();
const Fldd &ID4_Seq_fldd();
const Fldd &ID5_Job_fldd();
const Fldd &LiJob_fldd(); // the leading ID5 fields up to Job_Id
const Fldd &LiSeq_fldd(); // the leading ID4 fields up to Tightening_Repeat
const Fldd &Fasn_Data_fldd();
const Fldd &Fasn_Curve_fldd();
const Fldd &Seq_Onset_fldd();
const Fldd &rt_inf_fldd();
const Fldd &authen_rsp_fldd();

// ---- Shared codec instances, with the thread that changes their values --------
MemData &id1_tool_md();   // main worker
MemData &id2_sys_md();    // main worker
MemData &id3_step_md();   // GUI thread
MemData &id4_seq_md();    // GUI thread
MemData &id5_job_md();    // GUI thread
MemData &lijob_md();      // GUI thread
MemData &liseq_md();      // GUI thread
MemData &fasn_data_md();  // main worker; the data-resync worker uses load_dict only
MemData &seq_onset_md();  // main worker
MemData &fasn_curve_md(); // nobody: its size only
MemData &authen_md();     // main worker
MemData &rt_inf_md();     // GUI thread

// ---- Job block layout --------------------------------------------------------
// Offsets inside the 2,055-byte job block; seq 0..3, step 0..4 (checked:
// out-of-range slots throw MemDataError BadValue).
int job_seq_offset(int seq);
int job_step_offset(int seq, int step);
// Offset of job block `job` (0..27) entry and of its sequence entry q (0..3)
// in the 2,240-byte job list.
int lijob_offset(int job);
int liseq_offset(int job, int seq);

// One block write into a job block: offset within the 2,055 bytes, and bytes.
struct JobChunk
{
    int offset = 0;
    QByteArray data;
    bool operator==(const JobChunk &o) const { return offset == o.offset && data == o.data; }
};

// Write chunks of one job: `job_rec` is the packed 123-byte header, `lumps`
// the 1..4 sequences that go, each its 43-byte record followed by its packed
// steps. Sequence i goes to slot i, and the block is cut as any block is
// (tooldata/jobchunks.h): slots 0-1 and 2-3 share one chunk, the gap up to
// the second slot zero-filled; the header leads the first chunk. Throws
// MemDataError for a bad header size, no lumps, more than 4 or an oversized lump.
QList<JobChunk> make_job_chunks(const QByteArray &job_rec, const QList<QByteArray> &lumps);

// A whole 2,055-byte job block from records (missing fields take the table
// defaults; missing sequences and steps are packed from defaults). Uses
// codecs of its own, so any thread may call it.
QByteArray pack_job_block(const Record &job, const QList<Record> &seqs = {},
                          const QList<QList<Record>> &steps = {});

// ---- Curve points --------------------------------------------------------------
struct CurvePoint
{
    int step_id = 0;
    int curve_sn = 0;
    qint64 torque = 0; // x10000 in the tool's Torque_Unit
    qint32 angle = 0;  // total angle, signed
    int rpm = 0;
    qint16 step_angle = 0;
};
// The points of a curve chunk, read straight from its bytes; a point whose
// step is 0 ends the chunk, and a partial point at the end is ignored.
QList<CurvePoint> parse_curve_chunk(QByteArrayView chunk);

// ---- Values a tool sends that index station tables ---------------------------
// A record decoded from tool bytes with the fields whose index values are out of
// range. The raw values stay in `rec`; callers must not index with them.
struct ToolRecord
{
    Record rec;
    QStringList bad; // one text per field: "<key> <value> out of range (<min>..<max>)"
    bool ok() const { return bad.isEmpty(); }
};
// load_dict of `md` plus the index checks of its fields.
ToolRecord decode_checked(const MemData &md, QByteArrayView raw, qsizetype offset = 0);
// The range checks for the index fields present in `rec` (torque units,
// languages, connect modes, job and sequence slots).
QStringList check_tool_indexes(const Record &rec);
// The torque unit in `rec[key]` when valid, else `fallback`.
int tor_unit_or(const Record &rec, const QString &key, int fallback);

// ---- Texts of the authentication answer ---------------------------------------
// "1.013" for 1013; with a non-zero standalone revision r, "_SA" and r appended.
QString version_text(qint64 v, qint64 sa = 0);
// Six two-digit lower-case hex numbers joined by colons.
QString mac_text(const QVariant &mac);
