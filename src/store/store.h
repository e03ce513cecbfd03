#pragma once
// The application store: the station's in-memory model shared by every
// thread. It holds the settings rows, the output pins, the Modbus tool maps,
// the online tool connections and the ten registration positions, and keeps
// the configuration database in step with them.
//
// Threads (each member below says who may call it):
// - the main worker: setup(), add_tool_conn(), remove_tool_conn(); it owns `db`;
// - the GUI thread: everything else; it owns `wt_dbi`;
// - the Modbus worker reads tool_conns, the Modbus maps and `device`, always
//   under `mutex` or on a copy taken under it.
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
#include "qtx/base/contextmutex.h"
#include "store/permit.h"
#include "store/recdefs.h"
#include "tooldata/specs.h"
#include "tooldata/toolconnref.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <utility>

class Database;
class Dbi;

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
    int check_tool_conn_state(const QString &sn);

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

private:
    Database &conf_db() const;
    Dbi &gui_dbi() const;
    void load_reg_tools(const QList<Record> &tools);
};

// The one store of the process.
Store &store();
