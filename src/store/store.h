#pragma once
// The application store: the station's in-memory model shared by every
// thread. It holds the settings rows, the output pins, the Modbus tool maps,
// the online tool connections and the ten registration positions, and keeps
// the configuration database in step with them.
//
// Threads (each member below says who may call it):
// - the main worker: setup(), add_tool_conn(), remove_tool_conn(); it owns
//   `db`; it takes what tools send into the shared live maps;
// - the data-resync worker: stores row jobs through its own connection;
// - the GUI thread: everything else; it owns `wt_dbi`;
// - the Modbus worker reads tool_conns, the Modbus maps, the live maps and
//   `device`, always under `mutex` or on a copy taken under it.
// `mutex` is not recursive. It guards tool_conns, tool_conn_ips, reg_tools,
// reg_tool_pos, the Modbus maps and the records inside them (a RegTool's
// rec/auth/sys, a connection record's names and tool block). Members whose
// names end in "_locked" expect the caller to hold it; no other member is
// called while it is held, and no database write runs under it.
//
// Every change of stored data writes first (one transaction when there are
// several statements) and changes memory only once the write succeeded, so a
// failed write leaves memory and disk as they were; the database error is
// passed on to the caller.

#include "core/error.h"
#include "core/record.h"
#include "db/sql.h"
#include "qtx/base/contextmutex.h"
#include "store/fasndb.h"
#include "store/fasnstat.h"
#include "store/permit.h"
#include "store/recdefs.h"
#include "store/roadload.h"
#include "store/roadticket.h"
#include "store/storefacade.h"
#include "tooldata/specs.h"
#include "tooldata/toolconnref.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Database;
class Dbi;
class LocalSess;
class ResultJournal;

class StoreError : public TavoError
{
public:
    using TavoError::TavoError;
};

// One registered tool. Shared between reg_tools and reg_tool_pos (and the
// pages that hold it); its members change under Store::mutex.
struct RegTool
{
    Record rec;       // its row of table `tool`; tool_id = position + 1
    ToolConnPtr auth; // its connection while online, else null
    Record sys;       // its system block (tool_spec row); empty when none is known
};
using RegToolPtr = std::shared_ptr<RegTool>;

// Answer of add_tool_conn.
struct ToolConnAdded
{
    bool accepted = false;
    // Accepted: the tool's registration (null when not registered), the ID1
    // settings to write back to a registered tool, and whether a registered
    // tool that came in standalone mode was switched to controlled mode.
    RegToolPtr reg;
    Record settings;
    bool switched_to_ctrl = false;
    // Refused: "max" with the limit, "sn" with the serial, "ip" with the
    // connection id.
    QString reason;
    QVariant value;
};

// Answer of save_tool_name_rec.
struct ToolNameSaved
{
    bool registered = false;
    QString name;                     // the stored name (at most 250 characters)
    std::optional<QString> tool_name; // the tool's own 20 characters; none when offline
};

class Store
{
public:
    // `dev_behaviour`: developer or in-house mode, which starts with the
    // function switches on.
    explicit Store(bool dev_behaviour = false);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // ---- Main worker thread -------------------------------------------------

    // Takes the opened configuration database with its loaded settings rows and
    // preloaded tables (tool, modbus_tool, output) and fills the store; ready = -1.
    void setup(Database *database);

    // Enters a tool whose acknowledgement was answered, within the limits:
    // refused for the 9th online tool, a serial already online, or a
    // connection id already online. The tool's system block is stored first
    // (an unregistered tool always, a registered one when it changed); if
    // that write fails, the error is passed on and nothing is entered.
    ToolConnAdded add_tool_conn(const ToolConnPtr &conn);
    // Removes a connection that was online; an entry of the same serial that
    // belongs to a newer connection stays. Returns the tool's registration.
    RegToolPtr remove_tool_conn(const ToolConnPtr &conn);

    // ---- GUI thread ------------------------------------------------------------

    int check_reg_tool_state(const QString &sn);
    int check_reg_tool_state(const RegToolPtr &entry);
    ToolconnSt check_tool_conn_state(const QString &sn);

    // Registers an online tool at position `pos` (0..9): its tool row and its
    // system block are written in one transaction. The position must be free
    // or already the tool's own; a tool registered elsewhere moves.
    RegToolPtr register_tool(const ToolConnPtr &conn, int pos);
    // Sets tool_id 0 in the tool's stored row (the row stays) and frees its
    // position; an online tool gets its own shown name back. Returns its row.
    Record deregister_tool(const RegToolPtr &entry);
    // Exchanges two positions (either may be empty); both rows in one transaction.
    std::pair<RegToolPtr, RegToolPtr> swap_tool_pos(int p1, int p2);
    // Stores a tool's settings row (a registered tool's row, else a row with
    // tool_id 0) and takes it, and its ID1 values `fwd` (made from `rec` when
    // not given), into memory. Returns (registered, fwd).
    std::pair<bool, Record> save_tool_conf_rec(const QString &sn, const Record &rec,
                                               const std::optional<Record> &fwd = std::nullopt);
    // Renames a tool (cut to 250 characters) in its row and its Modbus map, in
    // one transaction, then in memory.
    ToolNameSaved save_tool_name_rec(const QString &sn, const QString &name);
    std::optional<Record> fetch_tool_spec(const QString &sn);
    std::optional<Record> get_tool_spec(const QString &sn);

    // ---- Locked helpers (caller holds mutex) ----------------------------------

    ToolConnPtr tool_conn_locked(const QString &sn) const;
    RegToolPtr reg_tool_locked(const QString &sn) const;

    // ---- Fields ------------------------------------------------------------------

    ContextMutex mutex;

    // Settings rows (each with its "rowid" first; datafield without it).
    Record device;
    Record operator_;
    Record datafield;
    qint64 datafield_rowid = 0;

    // The login: the account, its permission flags (the account's own
    // object, changed in place, so every holder sees the current flags) and
    // whether someone is logged in. GUI thread.
    LoginAcc acc;
    Perm &perm = acc.perm;
    bool logined = false;

    // Function switches.
    bool debug_mode = false;
    bool autorun_enabled = false;
    bool curve_lie_mode_disp = false;

    QString host_ip;
    int chart_type = 0;
    bool chart_use_step_angle = false;

    // Output-pin rows by pin - 1; an empty record for a pin without a row.
    std::array<Record, MAX_OUTPUT_PINS> outputs;

    // Online tools in the order they came online (at most MAX_TOOL_CONNS);
    // each is found by its serial mid(). Guarded by mutex.
    QList<ToolConnPtr> tool_conns;
    QSet<QString> tool_conn_ips;

    // Registered tools by serial and by position. Guarded by mutex.
    QHash<QString, RegToolPtr> reg_tools;
    std::array<RegToolPtr, MAX_REG_TOOLS> reg_tool_pos;

    // Modbus tool maps: serial -> map id, and map id (1..32) -> modbus_tool row
    // (slot 0 unused, empty record = none). Guarded by mutex.
    QHash<QString, qint64> mbus_tool_cids;
    std::array<Record, MAX_MBUS_TOOLS + 1> mbus_cid_tools;

    // The main worker's configuration database (SQL on it only in that thread;
    // the GUI uses its schema services and is_new). Not owned.
    Database *db = nullptr;
    // The GUI thread's connection to the configuration database, map rows.
    std::unique_ptr<Dbi> wt_dbi;

    // 0 built, -1 after the main worker's set-up, 1 after the GUI's.
    int ready = 0;

    // ---- Live tool state and fastening results (store_live.cpp) ------------
    // The shared live maps (fasn_data, last_fasndata, seq_onset, syn_info)
    // are changed by the thread that receives what tools send (the main
    // worker), in the order they sent it, under `mutex`: the Modbus worker
    // reads them under it and never lags the window. The display state
    // (curve_recs, offline_fasnstats, grid_tools) is the GUI thread's, which
    // hears of each change afterwards. Where an operation below says "any
    // thread" it takes the mutex itself; nothing writes a database under it.

    // A tool came online (or reset its job): a fresh displayed curve, no
    // snapshot. GUI thread.
    void renew_fasn_info(const QString &sn);
    // A tool went offline: what it left in the shared maps (take_live_left)
    // and its displayed curves become its FasnStat snapshot. GUI thread; the
    // first form takes what it left itself.
    void preserve_fasn_info(const QString &sn, const Record &auth);
    void preserve_fasn_info(const QString &sn, const Record &auth, const LiveLeft &left);
    // Takes a tool's SynInfo, onset and last result out of the shared maps.
    // Any thread.
    LiveLeft take_live_left(const QString &sn);
    // Keeps a sequence onset, stamped (`#`) and with its effective downshift
    // (`ds_mode`, `ds_val`, `ds_rpm`, `ds_master`), in the shared maps (a job
    // reset drops the last result, and with 1 the barcode); returns it. Any
    // thread. update_seq_onset also renews the displayed curve on a job
    // reset (GUI thread).
    Record take_seq_onset(const QString &sn, Record d);
    Record update_seq_onset(const QString &sn, Record d);
    // Appends a curve chunk to the tool's displayed running curve, stamped
    // with `time` (monotonic seconds when it came; now when not given);
    // returns that curve. GUI thread.
    CurveChunksPtr append_curve_rawdata(const ToolConnPtr &conn, const QByteArray &chunk,
                                        std::optional<double> time = std::nullopt);
    // Takes a decoded current result and commits its row at once
    // (queue_fasn_recs, then commit_fasn_recs): nullopt when dropped (invalid
    // date stamp); else the completed result and, unless it is READY or the
    // row was refused (logged) or waits, its stored row. GUI thread.
    std::optional<FasnSaved> save_fasn_recs(const ToolConnPtr &conn, const Record &d);
    // Takes a status-flag word and the barcode that came with it. Any thread.
    SynInfo update_synmsg(const QString &sn, uint32_t flag, const std::optional<QString> &bc);
    // Serials whose running curve got no chunk for SECS_CURVE_REC_EXPIRED.
    QStringList check_curve_rec_expired() const;
    // Restores which tool each grid tile shows from the session store.
    void setup_offline_fasn_info(const LocalSess &sess);
    // A view shows another tool: `idx` a grid tile 0..15, HOME_SLOT_GRAPH or
    // HOME_SLOT_SINGLE. A snapshot no view shows any more is dropped.
    void change_home_tool(int idx, const QString &sn);
    std::optional<FasnStat> get_offline_fasnstat(const QString &sn) const;
    // Monotonic seconds for `#` stamps and curve times (live_clock when set).
    double live_now() const;

    // ---- The road of a result to its row (store_road.cpp) -------------------
    // The thread that receives a result takes it into the shared live maps
    // at once and makes the job of its row (take_fasn_result); the thread
    // that stores rows (the data-resync worker, with its own connection to
    // the year's file) stores every job waiting, one transaction with one
    // commit for each year among them (store_row_jobs), the group's curve
    // files written before it commits, then gives each stored result its
    // row id in the live maps. Each job holds its result's RoadTicket: its
    // journal record, which leaves the journal once the row is committed and
    // on disk, or refused (never before), the year whose file it goes in, and
    // what it counts in road_load until the job is dropped. The GUI thread keeps a
    // list of waiting jobs of its own, stored with its connection, for when
    // no other thread stores them.

    // A ticket for `count` records of the result journal from `jseq` (0: not
    // journalled), received in `year`, counting `bytes` in road_load. Any
    // thread; year 0 (the year now, by the GUI's yearly clock) on the GUI
    // thread only: every other thread passes the year in.
    RoadTicket road_ticket(quint64 jseq = 0, int count = 1, int year = 0, qint64 bytes = 0);
    // Completes and stamps a decoded current result, takes it into the shared
    // live maps (the tool's last result and its Modbus map id's, its SynInfo
    // phases reset) and makes its row job with `curve`, the chunks that came
    // since the tool's previous result (the rate index is the device
    // setting's when there are any). nullopt when dropped (invalid date
    // stamp); no job for a READY result. `ticket` is the caller's, with the
    // result's year (a job without one goes into the year its storing
    // connection is in). A dropped or READY result's records are released
    // at once; a job's ticket counts the job's bytes. Any thread.
    std::optional<FasnTaken> take_fasn_result(const ToolConnPtr &conn, Record raw,
                                              RoadTicket ticket, const CurveChunksPtr &curve);
    // A taken result ends the tool's displayed running curve: it becomes the
    // previous one. GUI thread.
    void turn_fasn_curve(const QString &sn);
    // The row jobs of re-sent records (READY, invalid stamps and short
    // records skipped, logged where needed, and released at once): stored as
    // the data-resync worker stores them (rows already stored passed over,
    // no curve file, no live state). `ticket`, the caller's, stands for the
    // records in order; each job takes its record's share of it. Any thread.
    std::vector<FasnRowJob> take_resent_rows(const ToolConnPtr &conn, const QByteArray &records,
                                             RoadTicket ticket = {});
    // Stores every job, the jobs of each year through `dbi_of(year)` in one
    // transaction with one commit, and takes the stored ones out of `jobs`:
    // each stored row gets its row id in the live maps (only the entries of
    // that very result) and becomes the station's latest stored result, and
    // its ticket's records are released; a row the table refuses is logged,
    // released and dropped. When a year's file refuses the transaction (full disk,
    // read-only, damaged file, ...) or cannot be opened, nothing of that year
    // is stored, its jobs and those of the years after it stay in `jobs` in
    // their order, and `error` says why. The committed rows carry their
    // results' records (with the row id) only `with_records`. With
    // `release_later` (a writer whose commits reach the disk later), the
    // tickets of the jobs taken out go there instead, off the road but not
    // released, for the writer to release once its log is flushed. Without
    // it each commit is on disk when it returns, but one that found rows
    // already stored wrote nothing for them, and the disk may have refused
    // a flush of that log to another holder: `flush_log(year)` flushes the
    // year's log before the group's records are released (refused, they
    // stay in the journal, and `refused` says why). The thread that owns the
    // connections.
    FasnCommit store_row_jobs(const std::function<Dbi &(int year)> &dbi_of,
                              std::vector<FasnRowJob> &jobs, bool with_records = true,
                              std::vector<RoadTicket> *release_later = nullptr,
                              const std::function<bool(int year, QString *why)> &flush_log = {});

    // GUI thread: as take_fasn_result with the displayed running curve,
    // which it turns; the row (pending) waits for the GUI's next commit. A
    // result without a ticket is received now, by the GUI's yearly clock.
    std::optional<FasnSaved> queue_fasn_recs(const ToolConnPtr &conn, const Record &d,
                                             RoadTicket ticket = {});
    // GUI thread: re-sent results (take_resent_rows) wait for the GUI's next
    // commit, for when the data-resync worker is not running.
    void queue_resent_fasn_recs(const ToolConnPtr &conn, const QByteArray &records,
                                RoadTicket ticket = {});
    // GUI thread: jobs taken elsewhere wait for the GUI's next commit.
    void queue_row_jobs(std::vector<FasnRowJob> jobs);
    // GUI thread: stores every waiting job through the GUI's connections
    // (store_row_jobs; each commit's log flushed through the GUI's
    // connection before its records are released).
    FasnCommit commit_fasn_recs();
    std::size_t fasn_rows_waiting() const { return m_waiting.size(); }
    // GUI thread, at a stop: the jobs still waiting are given up; their
    // records stay in the result journal, stored at the next start.
    void drop_waiting_rows();
    // The result journal, opened by the main worker; any thread.
    void set_journal(std::shared_ptr<ResultJournal> journal);
    std::shared_ptr<ResultJournal> journal();
    // Results held on their road, against the bound past which the station
    // slows its acknowledgements. Any thread.
    RoadLoad road_load;

    // The newest `cnt` rows of the current year, of the given statuses when any.
    QList<QVariantList> load_last_fasn_recs(int cnt, const QList<qint64> &sts = {});
    // The GUI's connection to the current year's file, or to `year`'s
    // (created or brought in line with the schema by the first guarded opener
    // of the year); DbError when it cannot be opened.
    Dbi &acquire_fasn_dbi();
    Dbi &acquire_fasn_dbi(int year);
    void close_fasn_dbi();
    // The GUI's yearly connection, and those it opens later, end their
    // waits for a lock (at the open, in a commit, in the merge of the log at
    // the close) when `cancel` says so (Dbi::set_busy_cancel): a stopping
    // window whose time is up. None: they wait their whole time-outs.
    void set_fasn_busy_cancel(Dbi::BusyCancel cancel);
    // The folders of the yearly files and of the curve files: the
    // environment's unless set.
    QString fasn_db_folder() const;
    QString curve_folder() const;

    // Tool serial shown by each view (empty: none).
    std::array<QString, GRID_TOOL_SLOTS> grid_tools;
    QHash<QString, FasnStat> offline_fasnstats;
    QHash<QString, Record> seq_onset; // guarded by mutex
    QHash<QString, SynInfo> syn_info; // guarded by mutex
    QHash<QString, Record> fasn_data; // last result per tool, READY included; mutex
    QHash<QString, CurveRec> curve_recs;
    // Slot 0: the station's latest stored result; 1..32: the last result of
    // the tool with that Modbus map id. Guarded by mutex.
    std::array<Record, MAX_MBUS_TOOLS + 1> last_fasndata;
    // Years set up in this run, shared with the data-resync worker.
    FasnDbGuard fasndb_guard;
    // The GUI's yearly connection (its year and Dbi), made on first use.
    std::unique_ptr<FasnDbConn> fasn_db;
    // Set by tests; empty means the environment's folders.
    QString fasn_db_dir;
    QString curve_dir;
    // Monotonic seconds for `#` stamps and curve times.
    std::function<double()> live_clock;

private:
    Database &conf_db() const;
    Dbi &gui_dbi() const;
    void load_reg_tools(const QList<Record> &tools);

    // store_row_jobs for jobs of one year, through that year's connection.
    FasnCommit store_year_jobs(Dbi &dbi, std::vector<FasnRowJob> &jobs, bool with_records,
                               std::vector<RoadTicket> *release_later,
                               const std::function<bool(int year, QString *why)> &flush_log);

    // Jobs waiting for the GUI's next commit.
    std::vector<FasnRowJob> m_waiting;
    std::atomic<quint64> m_next_job_id{1};
    // The GUI's yearly connection's cancel (set_fasn_busy_cancel).
    Dbi::BusyCancel m_fasn_busy_cancel;
    std::shared_ptr<ResultJournal> m_journal; // guarded by mutex

public:
    // ---- Configuration records (store_conf.cpp) ----------------------------------
    // GUI thread. The pages read the caches below instead of querying; every
    // change goes through these operations (called by the facade), which
    // write first, in one transaction when there are several statements, and
    // change the caches only once every write (and the reads they need)
    // succeeded: a failure leaves memory and disk as they were and passes the
    // error on. Barcode rules in switch mode select a sequence by its
    // ordinal; whatever moves, deletes or renumbers sequences renumbers these
    // rules with them, so each still selects the same sequence.
    // Ids and ordinals from callers are range-checked: a job, sequence, step
    // or barcode beyond its limit, or an index outside the cached list, is a
    // StoreError and nothing is written.

    // Loading and selection. `seqid` and `stepid` are ordinals (1-based),
    // `idx` positions in rec_seqs()/rec_steps() (0-based); absent or out of
    // range selects the first. A list whose ordinals are not 1..n (a file the
    // station did not write) is renumbered in its order on disk when loaded.
    void reset_curr_conf_job();
    void load_rec_jobs();
    void load_rec_seqs(qint64 jid, std::optional<qint64> seqid = std::nullopt,
                       std::optional<qint64> stepid = std::nullopt);
    void load_rec_steps(qint64 jid, qint64 qid, std::optional<qint64> stepid = std::nullopt);
    // Without `jid` the job with the smallest id, or none when there is no job.
    void setup_curr_conf_job(std::optional<qint64> jid = std::nullopt,
                             std::optional<qint64> seqid = std::nullopt,
                             std::optional<qint64> stepid = std::nullopt);
    void setup_curr_conf_seq_by_ordidx(qint64 jid, std::optional<qsizetype> idx = std::nullopt,
                                       std::optional<qint64> stepid = std::nullopt);
    void set_curr_conf_step_by_ordidx(std::optional<qsizetype> idx = std::nullopt);

    // New rows for the editors and the copy dialog; nothing is stored.
    // (next ordinal, first free slot; absent when every slot is used).
    std::pair<qint64, std::optional<qint64>> get_new_seqid() const;
    std::pair<qint64, std::optional<qint64>> get_new_stepid() const;
    // The table's default row for the current job (sequence) or current
    // sequence (step) in the next ordinal and first free slot; absent
    // without a current job or sequence, or when it is full.
    std::optional<Record> get_new_seq(qint64 seqtype) const;
    std::optional<Record> get_new_step() const;

    // Queries on the GUI's connection. `cols` and `suffix` (an order or
    // filter clause) must be the program's own texts.
    QList<Record> query_jobs_with_seq_cnt(std::optional<qint64> jid = std::nullopt) const;
    QList<Record> query_ordered_seqs(qint64 jid, const SqlCols &cols = {}) const;
    QList<Record>
    query_ordered_seqs_with_step_cnt(qint64 jid, const SqlCols &cols = SqlCols("sequence.*")) const;
    QList<Record> query_ordered_steps(qint64 jid, qint64 qid) const;
    QList<Record> query_all_recs(const QString &table, const SqlCols &cols = {},
                                 const QString &suffix = {}) const;

    // Changes. The flag returned tells whether the current job, sequence or
    // step changed (the facade then emits its change signal).
    bool save_job_rec(const Record &rec, EditMode editmode);
    bool save_seq_rec(const Record &rec, EditMode editmode,
                      std::optional<qint64> old_seqtype = std::nullopt);
    bool save_step_rec(const Record &rec, EditMode editmode);
    bool delete_job_recs(const QList<qint64> &jids);
    bool delete_seq_rec_by_ordidxs(qint64 jid, const QList<qsizetype> &idxs);
    bool delete_step_rec_by_ordidxs(qint64 jid, qint64 qid, const QList<qsizetype> &idxs);
    void set_seq_rec_ena_by_ordidx(qsizetype idx, bool ena);
    // Returns (the row now at idx1, the row now at idx0).
    std::pair<Record, Record> swap_seq_rec_by_ordidx(qint64 jid, qsizetype idx0, qsizetype idx1);
    std::pair<Record, Record> swap_step_rec_by_ordidx(qint64 jid, qint64 qid, qsizetype idx0,
                                                      qsizetype idx1);
    // Copies of the current step, sequence or job; each returns the new row.
    Record copy_step(qint64 stepid, qint64 pid, const QString &stepname);
    Record copy_seq(qint64 seqid, qint64 qid, const QString &seqname);
    Record copy_job(qint64 jid, const QString &jobname);

    // Barcode rules.
    void load_bc_recs();
    void load_bc_seqnames();
    std::optional<QString> get_bc_seqname(qint64 jid, qint64 seqid) const;
    void update_bc_seqname(qint64 jid, qint64 seqid, const QString &name);
    // Inserts the rule, or updates the rule of the same text.
    void save_bc_rec(const Record &rec);
    // Deletes the rules of these texts in one statement; their row ids in the
    // order of the texts.
    QList<qint64> delete_bc_recs(const QStringList &bcs);

    // Modbus tool maps (the Modbus worker reads them under `mutex`). A
    // deleted map, or one saved with another tool, empties its id's slot of
    // last_fasndata.
    void delete_mbus_tool_recs(const QList<qint64> &cids);
    // `update`: the id has a map already, else it is new.
    void save_mbus_tool_rec(const Record &rec, bool update);
    // Renames the map of a serial when its name differs: stored, then taken
    // into memory. False when the serial has no map or the name is the same.
    bool update_mbus_tool_name(const QString &sn, const QString &name);
    // Every online tool's map takes the tool's shown name, in one transaction.
    void update_mbus_tool_names_from_conns();

    // Settings rows, login and function switches.
    void set_device_lang(int langid);
    void update_device_rec(const Record &rec);
    void update_operator_rec(const Record &rec);
    void update_datafields(const Record &fields);
    // (logged in, the account).
    std::pair<bool, LoginAcc> login(const QString &name, const QString &pwd);
    void logout();
    void acc_update();
    void set_debug_mode(bool sw);
    void enable_autorun(bool ena = true);
    void set_curve_lie_mode_disp(bool show = true);

    // The caches. A current record is an empty record when there is none.
    const QMap<qint64, Record> &rec_jobs() const { return m_rec_jobs; } // job_id -> row + seq_cnt
    const QList<Record> &rec_seqs() const { return m_rec_seqs; }   // entry i: sequence_id i + 1
    const QList<Record> &rec_steps() const { return m_rec_steps; } // entry i: step_id i + 1
    const Record &curr_conf_job() const;
    const Record &curr_conf_seq() const;
    const Record &curr_conf_step() const;
    std::optional<qsizetype> curr_conf_seq_idx() const;
    std::optional<qsizetype> curr_conf_step_idx() const;
    // Barcode rows with their "rowid", in row-id order.
    const QList<Record> &rec_bcs() const { return m_rec_bcs; }
    std::optional<Record> rec_bc(const QString &barcode) const;
    // job_id x 256 + sequence_id -> sequence_name, for the sequences that
    // switch-mode rules select.
    const QHash<qint64, QString> &rec_bc_seqnames() const { return m_rec_bc_seqnames; }

    // The sequence type whose editor is in use, -1 for none (the facade's navigation).
    int curr_conf_seq_tab = -1;
    // A job the job list makes current when it loads; nothing here sets it.
    std::optional<qint64> appinted_conf_jobid;

    // ---- GUI set-up and closing (store_gui.cpp) ------------------------------------
    // GUI thread. setup_for_appwin runs when the main worker reports ready:
    // it opens the GUI's configuration and session connections, makes job 1
    // of a configuration database created in this run, loads the job and
    // barcode caches, and starts the clean-up of old curve files; ready = 1.
    // Errors are passed on. deinit_by_appwin runs at shutdown after
    // finish_event was set: once set up it keeps the language in the session
    // ("app/lang"); it closes the GUI's connections.
    void setup_for_appwin(StoreFacade &app);
    void deinit_by_appwin();
    // Job 1 "JOB-1" with the table's defaults, saved through the facade.
    void create_first_job_rec();
    // True only while create_first_job_rec runs: the one time a save with
    // EditMode::Create is the station's own (no right is checked for it).
    bool making_first_job() const { return m_making_first_job; }

    StoreFacade *appwin = nullptr;
    // The GUI's connection to the session database and the session store over it.
    std::unique_ptr<Dbi> wt_sess_dbi;
    std::unique_ptr<LocalSess> sess;

private:
    // Configuration caches and their helpers (store_conf.cpp).
    struct ConfSel;
    struct SeqOrder;
    // Reads the job's sequences and the chosen sequence's steps (jobs: the
    // job cache to choose from); nothing is assigned.
    ConfSel read_job_sel(const QMap<qint64, Record> &jobs, std::optional<qint64> jid,
                         std::optional<qint64> seqid, std::optional<qint64> stepid);
    void read_seq_sel(ConfSel &sel, std::optional<qsizetype> idx, std::optional<qint64> stepid);
    QList<Record> read_seqs(qint64 jid);
    QList<Record> read_steps(qint64 jid, qint64 qid);
    void apply_sel(ConfSel sel);
    SeqOrder plan_seq_order(qint64 jid, const QList<Record> &ordered,
                            const QSet<qint64> &deleted_ords) const;
    void apply_seq_order(SeqOrder &plan);
    Record col_values(const QString &table, const Record &rec) const;
    Record new_row(const QString &table, const Record &rec) const;
    void update_setting_row(const char *table, Record &row, qint64 rowid, const Record &rec);

    QMap<qint64, Record> m_rec_jobs;
    QList<Record> m_rec_seqs;
    QList<Record> m_rec_steps;
    std::optional<qint64> m_curr_job;  // job_id
    std::optional<qint64> m_curr_seq;  // seq_rec_id of an entry of m_rec_seqs
    std::optional<qint64> m_curr_step; // step_rec_id of an entry of m_rec_steps
    QList<Record> m_rec_bcs;
    QHash<qint64, QString> m_rec_bc_seqnames;
    bool m_making_first_job = false;
};

// The one store of the process.
Store &store();
