#pragma once
// The gateway state behind the register map: the result and barcode blocks,
// the tool settings block, the process registers, the caches of the result
// blocks, the loaded stored record and the staged job images, with the read
// and write handlers the map routes every access to. One instance serves the
// run (mbusdata()); tests make their own.
//
// Threads: built on any thread before the Modbus worker starts; from then on
// only the Modbus thread touches it, one request or answer at a time, so it
// has no lock. What it reads of the store (the Modbus maps, the live results,
// the device settings) it reads under the store's mutex.

#include "core/noter.h"
#include "core/record.h"
#include "modbus/mbus_dmap.h"
#include "modbus/mbus_recs.h"
#include "tooldata/toolconnref.h"
#include "workers/workermsg.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class Dbi;
class FasnDbConn;
class Store;

// Result block status words.
inline constexpr quint16 CST_OK = 0;
inline constexpr quint16 CST_NG = 1;
inline constexpr quint16 CST_BUSY = 65535;

// Result block reasons of NG.
inline constexpr quint16 NG_OP = 0;     // unknown operation
inline constexpr quint16 NG_ADR = 1;    // reserved
inline constexpr quint16 NG_SZ = 2;     // reserved
inline constexpr quint16 NG_DATA = 3;   // missing or invalid data
inline constexpr quint16 NG_FAIL = 4;   // the operation cannot be carried out
inline constexpr quint16 NG_DISC = 5;   // the mapped tool is not connected (or went away)
inline constexpr quint16 NG_NA = 6;     // map id outside 1 to 32, or no tool mapped to it
inline constexpr quint16 NG_ND = 7;     // no stored record with that data serial
inline constexpr quint16 NG_RSP = 8;    // the tool answered with another action
inline constexpr quint16 NG_CRC = 12;   // reserved
inline constexpr quint16 NG_OTHER = 13; // the tool's state or answer, or the database

// Operation code a barcode write leaves in the result block.
inline constexpr quint16 MBUS_OP_INPUT_BARCODE = 101;

// What registers 461 and 465 show while the tool's state is not known.
inline constexpr quint16 MBUS_STATE_UNKNOWN = 65535;

// Slots of the per-id tables: 0 for the station-wide block, 1 to 32 per map id.
inline constexpr int MBUS_SLOTS = MBUS_MAX_ID + 1;

// A job block and a sequence of it.
struct CallingJob
{
    int job = 1;
    int seq = 1;
    bool operator==(const CallingJob &) const = default;
};

// A result block built once per result record: the record it was built from,
// its words, and the tool mapped to the block's id when it was built.
struct MbusCache
{
    bool filled = false;
    Record rec;
    Words words;
    QString sn;
};

// The one tool command the gateway waits for: the connection it went to, the
// operation word it shows, the answer it expects, its argument (the process
// action sent, or the index of a job write's last chunk) and its number,
// which the request carries to the tool link and every answer carries back.
struct MbusPending
{
    ToolConnPtr conn;
    quint16 op = 0;
    WorkerMsgId expect = WorkerMsgId::none;
    int arg = 0;
    quint64 cmd = 0;
};

// The images of one staged sequence: the sequence image and its five steps.
struct MbusSeqImages
{
    Words seq;
    std::array<Words, STEP221_COUNT> steps{};
};

// The staging saved by a job write: the job image and sequences 1 to n.
struct MbusSavedJob
{
    Words job;
    QList<MbusSeqImages> seqs;
};

// A validated sequence: its record and its enabled steps' records, in order.
struct MbusSeqRecs
{
    QString sn; // the tool whose limits it was validated against
    Record seq;
    QList<Record> steps;
};

// The limits of a connected tool that staging is validated against, torques
// in register units (x10^decimals of the tool's unit `unit`).
struct MbusRefSpec
{
    int unit = 1;
    qint64 mul = 1000;
    qint64 tor_lo = 0, tor_hi = 0; // tool torque range
    qint64 d = 0;                  // minimum torque step
    qint64 rpm_lo = 0, rpm_hi = 0; // tool speed range
};

// The stored record loaded by a command: tool serial, data serial and its
// 210 words, each absent until known.
struct HistFasnData
{
    std::optional<QString> tool_sn;
    std::optional<qint64> data_sn;
    std::optional<Words> words;
};

// What the gateway reaches outside itself, set once before the Modbus
// worker starts: the main worker's queue for tool commands, the lookup of an
// online tool's connection, and the post to the GUI dispatcher (queued).
// Any member may be empty (tests); a command then answers as if the tool
// were not connected.
struct MbusLinks
{
    WorkerMsgSink *tool_worker = nullptr;
    std::function<ToolConnPtr(const QString &sn)> get_tool_conn;
    std::function<void(const WorkerMsg &msg)> post;
};

class MbusData
{
public:
    struct Options
    {
        // The station serial; null: the first 20 characters of the host name.
        QString device_sn;
        // Folder of the yearly fastening databases; empty: the environment's.
        QString fasn_db_folder;
        // The current calendar year (the local clock's when empty).
        std::function<int()> year_now;
    };

    MbusData(Store &store, LoggerPtr logr, Options opts);
    explicit MbusData(Store &store, LoggerPtr logr = nullptr);
    ~MbusData();
    MbusData(const MbusData &) = delete;
    MbusData &operator=(const MbusData &) = delete;

    // A read or a write of the register space; ILLEGAL_ADDRESS, ILLEGAL_VALUE
    // or DEVICE_BUSY when refused, and a refused access changes nothing.
    MbRead read(int addr, int cnt) { return mbus_read(*this, addr, cnt); }
    MbExc write(int addr, const Words &words) { return mbus_write(*this, addr, words); }

    // ---- Read handlers (see MbusReadMap) --------------------------------------
    MbRead dump_rst6(const MbusAt &at);
    MbRead dump_toolcfg(const MbusAt &at);
    MbRead dump_barcode(const MbusAt &at);
    MbRead dump_tool_manip(const MbusAt &at);
    MbRead dump_fasndata(const MbusAt &at);
    MbRead dump_sfd(const MbusAt &at);
    MbRead dump_fasndata_ex(const MbusAt &at);
    MbRead dump_hist_fasndata(const MbusAt &at);
    MbRead dump_job221(const MbusAt &at);
    MbRead dump_seq221(const MbusAt &at);
    MbRead dump_step221(const MbusAt &at);

    // ---- Write handlers (see MbusWriteMap) ------------------------------------
    // The command block: a write that starts at 6 with at most 7 words,
    // completed with zeros, is carried out by run_req6.
    MbExc handle_req6(const MbusAt &at, const Words &words);
    MbExc store_barcode(const MbusAt &at, const Words &words);
    MbExc store_tool_enabled_stat(const MbusAt &at, const Words &words);
    MbExc store_calling_job(const MbusAt &at, const Words &words);
    // 458, 459, 460 and 468: accepted without effect.
    MbExc accept_proc_cmd(const MbusAt &at, const Words &words);
    MbExc reset_job221(const MbusAt &at, const Words &words);
    MbExc store_job221(const MbusAt &at, const Words &words);
    MbExc store_seq221(const MbusAt &at, const Words &words);
    MbExc store_step221(const MbusAt &at, const Words &words);

    // ---- Links and the main worker's answers -----------------------------------
    void setup_worker(MbusLinks l) { links = std::move(l); }
    // An answer of a tool to a command of the gateway, or the news that a
    // tool's connection closed (input_barcode_rsp, tool_disconn,
    // sa_job_switched, sa_job_writing, procctrl_set_done).
    void handle_conn_rsp(const WorkerMsg &msg);

    // ---- Operations behind the blocks -----------------------------------------
    // Carries out one command: the 7 words of the command block.
    void run_req6(const Words &req);
    // Sets the result block to [op, status, reason, value, 0, 0].
    void set_rst6(quint16 op, quint16 status, quint16 reason = 0, quint16 value = 0);
    // Fills the tool settings block from a tool's ID1 block.
    void load_toolcfg(const Record &tool);
    // The staged images back to their defaults.
    void reset_jss221();
    static Words default_job221();
    static Words default_seq221();
    static Words default_step221(int n); // n = 1..5

    // ---- Staging ----------------------------------------------------------------
    void keep_seq221(int q);
    void save_jss221(int id, int n);
    bool load_jss221(int id, int q);
    // The limits of a tool from its connection record (`tool` and `sys`
    // blocks); throws when a limit is missing or its unit unknown.
    static MbusRefSpec get_ref_spec(const Record &auth);
    // Validates the staged images as sequence q for job block j (0: keep
    // only) against a tool's limits: the first bad register, or nullopt when
    // they pass (the validated records are then taken).
    std::optional<int> verify_jss221(int j, int q, const QString &sn, const Record &auth);
    // The chunks of a job of sequences 1 to n from the validated records, or
    // nullopt when one of them is missing or was validated for another tool
    // than `sn`.
    std::optional<QList<JobChunk>> dump_jss221_fwraw(int n, const QString &sn) const;

    // ---- The stored-record connection (Modbus thread) --------------------------
    // The rows of the current year's `data` with this tool serial and data
    // serial (at most one), or nullopt when the database fails (logged as
    // "load_hist_fasndata error: ...").
    std::optional<QList<Record>> load_hist_fasndata(const QString &tool_sn, qint64 data_sn);
    // The connection to the current year's file, re-opened when the year
    // changes; never creates a file. Throws DbError.
    Dbi &acquire_fasn_dbi();
    // Closes the connection (the worker's last act).
    void deinit();

    // The station as the record blocks show it: DEVICE_SN and, from the
    // store's device settings, device_id.
    MbusStation station() const;

    // ---- State ----------------------------------------------------------------
    Store &store;
    LoggerPtr logr;
    MbusLinks links;
    const QString device_sn; // DEVICE_SN

    Words rst6 = Words(SZ_RST6, 0);
    Words bc_buf;      // the barcode buffer
    Words toolcfg_buf; // empty until filled
    std::array<CallingJob, MBUS_SLOTS> calling_job{};
    quint16 tool_enabled = MBUS_STATE_UNKNOWN;
    quint16 proc_cfm_req = MBUS_STATE_UNKNOWN;
    std::array<MbusCache, MBUS_SLOTS> fasn_cache{};
    std::array<MbusCache, MBUS_SLOTS> sfd_cache{};
    HistFasnData hist_fasndata;
    Words job221;
    Words seq221;
    std::array<Words, STEP221_COUNT> step221{};
    std::optional<MbusPending> pending;
    quint64 cmd_seq = 0; // the number of the last command handed to a tool
    std::array<std::optional<MbusSeqImages>, SA_JOB_SEQS + 1> kept_seq221{}; // 1..4
    std::array<std::optional<MbusSavedJob>, MBUS_SLOTS> saved_jss221{};
    std::optional<Record> job221_rec;
    std::array<std::optional<MbusSeqRecs>, SA_JOB_SEQS + 1> seq221_recs{}; // 1..4

private:
    // The tool status as the store holds it; nullopt when unknown.
    std::optional<SynInfo> syn_of(const QString &sn) const;
    // Hands a command to the tool: busy and pending, or [op, 1, 5] when the
    // tool has no connection any more.
    void hand_to_tool(quint16 op, const QString &sn, WorkerMsg req, WorkerMsgId expect, int arg,
                      bool to_gui);
    void handle_req6_rsp(const WorkerMsg &msg);
    void run_proc_cmd(quint16 op, const QString &sn, quint16 d0);
    void run_config_job(quint16 op, int id, const QString &sn, const Record &auth, int j, int q);
    void run_load_hist(quint16 op, int id, const QString &sn, qint64 data_sn);

    // The stored-result rule of the per-id blocks: a record with a database
    // serial that is not the cached one is built and cached; without one and
    // with nothing cached for the mapped tool `sn`, the placeholder record is.
    const Words &cached_words(MbusCache &cache, const std::optional<Record> &rec, int id,
                              const QString &sn, qint64 devid, bool step_results);
    void log_faults(const QStringList &faults, const QString &what);

    QString m_fasn_db_folder;
    std::function<int()> m_year_now;
    std::unique_ptr<FasnDbConn> m_fasn_db;
};

// The gateway state of the run, made on first use over store().
MbusData &mbusdata();

// A read the gateway cannot answer yet (no data): the DeviceBusy exception.
MbRead mb_busy();
// The registers `at` asks for out of a whole block (the block itself when all
// of it is asked).
MbRead mb_slice(const Words &block, const MbusAt &at);
