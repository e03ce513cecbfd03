#pragma once
// What the store keeps of each tool while it works: the curve chunks of the
// rundown in progress and of the previous one, the meaning of its last
// status-flag word, and the snapshot of its display once it went offline.
// Plain values. A chunk list is shared, not copied: only one thread appends
// to a running list (the GUI's to the displayed one, the main worker's to
// the one a curve file is made of), and a finished list is never changed
// again, so pages and the curve-file writer may keep and read it.

#include "core/record.h"
#include "store/roadticket.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>

// Curve chunks as received: each holds whole 15-byte curve points.
using CurveChunks = QList<QByteArray>;
using CurveChunksPtr = std::shared_ptr<CurveChunks>;

// A curve whose last chunk is older than this with no result after it ends
// the tool's connection.
inline constexpr double SECS_CURVE_REC_EXPIRED = 10;

// One online tool's curves.
struct CurveRec
{
    double time = 0;             // monotonic seconds of the last chunk, 0 before any
    CurveChunksPtr running;      // the rundown in progress
    CurveChunksPtr done;         // the previous finished curve; null when none
    qsizetype running_bytes = 0; // bytes in `running`, at most the longest curve drawn
    bool capped = false;         // `running` reached that bound (logged once)
};

// The snapshot of one tool's fastening display.
struct FasnStat
{
    std::optional<QString> tool_sn;
    QString tool_text;                 // the tool's selection text
    QVariant tor_unit;                 // Torque_Unit of the tool block
    std::optional<Record> seq_onset;   // SeqOnset
    std::optional<Record> fasn_data;   // FasnData
    double curve_sr = 0.5;             // curve sample interval in ms
    double curve_time = 0;             // time of the last chunk
    CurveChunksPtr curve_rawdata;      // the chunks to draw; null when none
    CurveChunksPtr done_curve_rawdata; // the previous finished curve; null when none
};

// Phases of a condition a status word reports.
enum SynPhase : int {
    SYN_PHASE_IDLE = 0,
    SYN_PHASE_ACTIVE = 1,
    // The condition went off (for the scan wait: a barcode came) and the
    // tool's next result has not cleared it yet.
    SYN_PHASE_FINISHED = 2,
};

// A tool's last status-flag word and what it means.
struct SynInfo
{
    uint32_t flag = 0;         // SYNMSG_* bits
    int sp_st = 0;             // the status code to show, 0 for none
    std::optional<QString> bc; // the last barcode
    bool data_bc = false;      // the last barcode came while no scan was awaited
    bool tool_dis = false;
    bool bs = false; // waiting for a barcode scan
    bool ns = false;
    bool nab = false; // barcode not accepted
    bool cfm_req = false;
    bool setting = false;
    bool running = false; // never set: readers take it as not running
    bool bs_locked = false;
    int bs_st = SYN_PHASE_IDLE;
    int ns_st = SYN_PHASE_IDLE;
    int nab_st = SYN_PHASE_IDLE;
    int cfm_st = SYN_PHASE_IDLE;

    bool operator==(const SynInfo &) const = default;
};

// What save_fasn_recs made of a result.
struct FasnSaved
{
    Record fasn;          // the completed result, with `#` and `system_sn`
    QVariantList row;     // the stored 60-value row; empty when not stored
    bool pending = false; // the row waits for the next commit
    bool stored() const { return !row.isEmpty(); }
};

// A row that a group commit stored: live (with its completed result, now
// carrying its system_sn, when the committer asked for records) or re-sent.
struct FasnCommitted
{
    quint64 id = 0; // the store's own number of the waiting row
    bool resent = false;
    Record fasn;
    QVariantList row; // the 60 stored values
};

struct FasnCommit
{
    QList<FasnCommitted> rows;
    // The year's file refused the whole group: every row still waits.
    std::optional<QString> error;
    // A year's log is refused (its flush, to this committer or another
    // holder, or an I/O error on its file), for the run: the records of the
    // rows stored there stay in the result journal. Which log, and why.
    std::optional<QString> refused;
};

// A result's row on its road to the year's file: its 59 values and, for a
// live result, what its curve file and the live maps need once it is stored.
// Made by the thread that takes the result, handed whole to the thread that
// stores it, which alone changes it from then on.
struct FasnRowJob
{
    quint64 id = 0; // the store's own number
    QString sn;     // the tool's serial
    QVariantList vals;
    bool resent = false;
    // Its journal record, its year (the file it goes in) and what it
    // counts in the road load; its records released once its row is on disk.
    RoadTicket ticket;
    // Live rows: the connection record and the completed result, its curve
    // (null or empty without one) and rate index, and the tool's Modbus map
    // id (0 for none).
    Record auth;
    Record d;
    CurveChunksPtr curve;
    QVariant sridx;
    qint64 cid = 0;
};

// What the store took of a current result: the completed record, stamped,
// and, unless it is READY, the job of its row.
struct FasnTaken
{
    Record fasn;
    std::optional<FasnRowJob> job;
};

// What a tool that went offline left in the shared live maps.
struct LiveLeft
{
    std::optional<Record> onset;
    std::optional<Record> fasn;
};

// Slots of Store::grid_tools: 0..15 the grid tiles, then the graph page and
// the single-tool view (reported as -2 and -1).
inline constexpr int GRID_TILE_SLOTS = 16;
inline constexpr int GRID_TOOL_SLOTS = GRID_TILE_SLOTS + 2;
inline constexpr int HOME_SLOT_GRAPH = -2;
inline constexpr int HOME_SLOT_SINGLE = -1;

Q_DECLARE_METATYPE(SynInfo)
Q_DECLARE_METATYPE(FasnStat)
