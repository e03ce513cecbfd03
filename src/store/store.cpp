/*
 * Keeps the station's tool registry, meaning the online connections, the registered positions and
 * the Modbus and output maps, in step with the configuration database. setup fills it from the
 * preloaded tables on the main worker. add_tool_conn and remove_tool_conn track connections there,
 * and the GUI-thread operations register, move, rename and reconfigure tools. Most changing
 * operations copy what they need under `mutex`, write to the database with the lock released, then
 * retake `mutex` and change memory, looking entries up again because another thread may have
 * changed them in between. A write that throws leaves memory untouched.
 */
#include "store/store.h"

#include "core/env.h"
#include "core/numfmt.h"
#include "core/textlit.h"
#include "db/database.h"
#include "db/dbi.h"
#include "db/sql.h"
#include "store/dbrec.h"
#include "store/localsess.h"
#include "store/store_utils.h"
#include "store/storelog.h"

namespace {

// The serial every part of the store goes by: the one of the tool's
// authentication answer (the connection's mid), which also keys the
// connection map and the registered row.
QString auth_sn(const Record &auth)
{
    return auth.value(S("sn")).toString();
}

// A missing key or a value of another type gives an empty Record, so callers can read fields of an
// absent block without checks.
Record sub_rec(const Record &auth, const char *key)
{
    return auth.value(S(key)).value<Record>();
}

// The shown name of a tool without a registration, built from its reported name, serial and model;
// used for unregistered tools and after deregistration.
QString own_repr_name(const Record &auth)
{
    return repr_toolname(auth.value(S("name")).toString(), auth_sn(auth),
                         auth.value(S("model")).toString());
}

// Positions are 0-based here while tool_id is position + 1; pos equal to MAX_REG_TOOLS or any
// negative value throws before anything is read or written.
void check_pos(int pos)
{
    if (pos < 0 || pos >= MAX_REG_TOOLS)
        throw StoreError(QStringLiteral("registration position %1 out of range 0..%2")
                             .arg(pos)
                             .arg(MAX_REG_TOOLS - 1));
}

// Changes only tool_id of the row keyed by serial; deregister_tool passes 0 and swap_tool_pos
// passes new positions + 1.
SqlStmt set_tool_id_stmt(const QString &sn, qint64 tool_id)
{
    return sql_update(S("tool"), Record{{S("tool_id"), tool_id}},
                      SqlWhere(Record{{S("tool_sn"), sn}}));
}

} // namespace

// One flag turns on all three function switches together.
Store::Store(bool dev_behaviour)
    : debug_mode(dev_behaviour), autorun_enabled(dev_behaviour), curve_lie_mode_disp(dev_behaviour)
{
}

Store::~Store() = default;

// Built once, on the first call, by the thread-safe initialisation of a function-local static.
// Developer behaviour needs both an environment and its ENV_FOR_DEV flag.
Store &store()
{
    static Store instance(has_env() && env().ENV_FOR_DEV);
    return instance;
}

// Throws rather than dereferencing null when called before setup gave a database.
Database &Store::conf_db() const
{
    if (!db) throw StoreError(QStringLiteral("the store is not set up"));
    return *db;
}

// Throws until the GUI set-up has stored its connection in wt_dbi.
Dbi &Store::gui_dbi() const
{
    if (!wt_dbi) throw StoreError(QStringLiteral("the configuration database is not open"));
    return *wt_dbi;
}

// Linear scan of at most MAX_TOOL_CONNS entries, comparing each connection's serial; first match
// wins.
ToolConnPtr Store::tool_conn_locked(const QString &sn) const
{
    for (const ToolConnPtr &c : tool_conns)
        if (c->mid() == sn) return c;
    return nullptr;
}

// QHash::value yields a null pointer for an unknown serial.
RegToolPtr Store::reg_tool_locked(const QString &sn) const
{
    return reg_tools.value(sn);
}

// ---- Set-up ------------------------------------------------------------------

void Store::setup(Database *database)
{
    // Assigned first so that conf_db() on the next line finds it; a null database throws there.
    db = database;
    const Database &d = conf_db();
    Record dev = d.setting_row(S("device"));
    Record op = d.setting_row(S("operator"));
    Record df = d.setting_row(S("datafield"));
    // take removes "rowid" from the datafield row, which keeps its id apart in datafield_rowid.
    const qint64 df_rowid = df.take(S("rowid")).toLongLong();
    {
        // The Modbus gateway already serves, and reads the device row, while
        // the main worker sets the store up.
        const auto lock = mutex.scope();
        device = std::move(dev);
        operator_ = std::move(op);
        datafield = std::move(df);
        datafield_rowid = df_rowid;
    }

    for (const Record &row : d.preloaded(S("output"))) {
        const qint64 pin = row.value(S("output_pin")).toLongLong();
        // Pins are 1-based: pin 3 lands in outputs[2], while pin 0 or anything above
        // MAX_OUTPUT_PINS is logged and skipped. A later row of the same pin overwrites the
        // earlier one.
        if (pin < 1 || pin > MAX_OUTPUT_PINS) {
            store_peekwarn(QStringLiteral("output row with pin %1 skipped").arg(pin));
            continue;
        }
        outputs[static_cast<std::size_t>(pin - 1)] = row;
    }

    {
        const auto lock = mutex.scope();
        for (const Record &row : d.preloaded(S("modbus_tool"))) {
            const qint64 cid = row.value(S("conf_id")).toLongLong();
            if (cid < 1 || cid > MAX_MBUS_TOOLS) {
                store_peekwarn(QStringLiteral("modbus_tool row with conf_id %1 skipped").arg(cid));
                continue;
            }
            // conf_id indexes the array directly, leaving slot 0 unused; the serial map lets a
            // tool find its map id.
            mbus_cid_tools[static_cast<std::size_t>(cid)] = row;
            mbus_tool_cids.insert(row.value(S("tool_sn")).toString(), cid);
        }
    }

    load_reg_tools(d.preloaded(S("tool")));
    // The configuration caches fill at the GUI's set-up.
    m_rec_jobs.clear();
    m_rec_bcs.clear();
    m_rec_bc_seqnames.clear();
    reset_curr_conf_job();
    ready = -1;
}

// All spec rows are fetched in one query without the lock, then both registries are filled under
// it.
void Store::load_reg_tools(const QList<Record> &tools)
{
    QHash<QString, Record> specs;
    QStringList sns;
    for (const Record &row : tools)
        sns.append(row.value(S("tool_sn")).toString());
    if (!sns.isEmpty()) {
        // One placeholder per serial, bound in order: three tool rows give "Tool_SN in (?,?,?)"
        // with three parameters. With no tool rows no query runs.
        QStringList marks(sns.size(), S("?"));
        QVariantList params;
        for (const QString &sn : sns)
            params.append(sn);
        const SqlStmt stmt = sql_select(
            S("tool_spec"), {}, SqlWhere(S("Tool_SN in (%1)").arg(marks.join(',')), params));
        for (const Record &spec : conf_db().fetch(stmt))
            specs.insert(spec.value(S("Tool_SN")).toString(), spec);
    }

    const auto lock = mutex.scope();
    for (const Record &row : tools) {
        const QString sn = row.value(S("tool_sn")).toString();
        // Only rows in controlled mode become registrations.
        if (TOOL_CMODES.from_value(row.value(S("tool_connect_mode"))) !=
            ToolCmode::TOOL_CMODE_CTRL) {
            store_peekerr(
                QStringLiteral("registered tool %1 not in controlled mode, skipped").arg(sn));
            continue;
        }
        const qint64 tid = row.value(S("tool_id")).toLongLong();
        // Deregistered rows carry tool_id 0 and drop out here; tool_id 3 fills reg_tool_pos[2].
        if (tid < 1 || tid > MAX_REG_TOOLS) {
            store_peekwarn(QStringLiteral("tool %1 with tool_id %2 skipped").arg(sn).arg(tid));
            continue;
        }
        // A reference, so the assignment at the end fills the array slot itself.
        auto &slot = reg_tool_pos[static_cast<std::size_t>(tid - 1)];
        if (slot) {
            // The later row takes the position; the earlier one must not stay
            // registered without a position.
            const QString old = slot->rec.value(S("tool_sn")).toString();
            store_peekwarn(
                QStringLiteral("tool %1 takes position %2 from tool %3").arg(sn).arg(tid).arg(old));
            reg_tools.remove(old);
        }
        auto entry = std::make_shared<RegTool>();
        entry->rec = row;
        entry->sys = specs.value(sn);
        reg_tools.insert(sn, entry);
        slot = entry;
    }
}

// ---- Tool connections (main worker) -------------------------------------------

ToolConnAdded Store::add_tool_conn(const ToolConnPtr &conn)
{
    ToolConnAdded out;
    Record &auth = conn->auth();
    const QString sn = conn->mid();
    QString ip;
    Record sys;
    bool store_sys = false;
    {
        const auto lock = mutex.scope();
        // Refusals are checked in this order: connection limit, duplicate serial, then duplicate
        // connection id. Each one returns before anything changes.
        if (tool_conns.size() >= MAX_TOOL_CONNS) {
            out.reason = S("max");
            out.value = qint64(MAX_TOOL_CONNS);
            return out;
        }
        if (tool_conn_locked(sn)) {
            out.reason = S("sn");
            out.value = sn;
            return out;
        }
        // Kept for the insert below; remove_tool_conn later removes the same key, read from the
        // record.
        ip = auth.value(S("ip")).toString();
        if (tool_conn_ips.contains(ip)) {
            out.reason = S("ip");
            out.value = ip;
            return out;
        }

        // The blocks read from the tool win over its authentication answer.
        const Record tool = sub_rec(auth, "tool");
        sys = sub_rec(auth, "sys");
        // The auth field is replaced by the block's value whenever they differ, with both logged.
        // For example, name "A" against User_Tool_Name "B" leaves name "B".
        const auto take = [&](const char *key, const QVariant &block, const char *field) {
            if (auth.value(S(key)) != block) {
                store_peekerr(QStringLiteral("tool %1 %2 %3 differs from %4 %5")
                                  .arg(sn, S(key), value_repr(auth.value(S(key))), S(field),
                                       value_repr(block)));
                auth.insert(S(key), block);
            }
        };
        take("name", tool.value(S("User_Tool_Name")), "User_Tool_Name");
        take("ctrl_mode", tool.value(S("Tool_Connect_Mode")), "Tool_Connect_Mode");
        take("model", sys.value(S("Type_Name")), "Type_Name");
        // A mismatch is only logged; the connection's serial stays the key.
        if (sys.value(S("Tool_SN")).toString() != sn)
            store_peekerr(QStringLiteral("tool %1 system block serial %2")
                              .arg(sn, sys.value(S("Tool_SN")).toString()));

        // The block is written for an unknown tool or when it differs from the cached one.
        // Otherwise no write happens.
        const RegToolPtr reg = reg_tool_locked(sn);
        if (!reg) {
            store_sys = true;
        } else if (reg->sys != sys) {
            store_peekwarn(QStringLiteral("tool %1 system block changed").arg(sn));
            store_sys = true;
        }
    }

    // Written before the tool is entered: a failure leaves no trace of it.
    if (store_sys) conf_db().execute(sql_insconfl(S("tool_spec"), sys, S("Tool_SN")));

    // The registration is looked up again because it may have changed while the lock was released
    // for the write.
    const auto lock = mutex.scope();
    const RegToolPtr reg = reg_tool_locked(sn);
    // Settings to send back come only from a registered tool's row.
    if (reg) out.settings = make_tool_fwdat(reg->rec);
    tool_conns.append(conn);
    tool_conn_ips.insert(ip);
    if (reg) {
        auth.insert(S("repr_name"), reg->rec.value(S("tool_name")));
        // A registered tool that reports standalone mode is marked controlled in its record, and
        // the caller learns it through switched_to_ctrl.
        if (TOOL_CMODES.from_int(auth.value(S("ctrl_mode")).toLongLong()) ==
            ToolCmode::TOOL_CMODE_SA) {
            auth.insert(S("ctrl_mode"), enum_value(ToolCmode::TOOL_CMODE_CTRL));
            out.switched_to_ctrl = true;
        }
        reg->auth = conn;
        // The cache now holds the block just stored, so the next connection compares against it.
        reg->sys = sys;
    } else {
        auth.insert(S("repr_name"), own_repr_name(auth));
    }
    out.accepted = true;
    out.reg = reg;
    return out;
}

RegToolPtr Store::remove_tool_conn(const ToolConnPtr &conn)
{
    const QString sn = conn->mid();
    const auto lock = mutex.scope();
    // Matched by pointer, not serial: a connection not in the list returns null and changes
    // nothing.
    const qsizetype i = tool_conns.indexOf(conn);
    if (i < 0) return nullptr;
    tool_conns.removeAt(i);
    tool_conn_ips.remove(conn->auth().value(S("ip")).toString());
    const RegToolPtr reg = reg_tool_locked(sn);
    // The registration keeps its link only if another connection of the serial owns it.
    if (reg && reg->auth == conn) reg->auth.reset();
    return reg;
}

// ---- States ----------------------------------------------------------------------

int Store::check_reg_tool_state(const QString &sn)
{
    const auto lock = mutex.scope();
    const RegToolPtr reg = reg_tool_locked(sn);
    if (!reg) return REGTOOL_ST_UNREG;
    if (!reg->auth) return REGTOOL_ST_OFFLINE;
    // Any nonzero ctrl_mode counts as controlled.
    return reg->auth->auth().value(S("ctrl_mode")).toLongLong() ? REGTOOL_ST_CTRLED
                                                                : REGTOOL_ST_UNCTRLED;
}

// The entry is judged by its own link even if it is no longer in reg_tools; null counts as
// unregistered without taking the lock.
int Store::check_reg_tool_state(const RegToolPtr &entry)
{
    if (!entry) return REGTOOL_ST_UNREG;
    const auto lock = mutex.scope();
    if (!entry->auth) return REGTOOL_ST_OFFLINE;
    return entry->auth->auth().value(S("ctrl_mode")).toLongLong() ? REGTOOL_ST_CTRLED
                                                                  : REGTOOL_ST_UNCTRLED;
}

ToolconnSt Store::check_tool_conn_state(const QString &sn)
{
    const auto lock = mutex.scope();
    if (!tool_conn_locked(sn)) return ToolconnSt::TOOLCONN_ST_OFFLINE;
    // An online tool reports REG only when its serial is registered.
    return reg_tools.contains(sn) ? ToolconnSt::TOOLCONN_ST_REG : ToolconnSt::TOOLCONN_ST_ONLINE;
}

// ---- Registration (GUI) --------------------------------------------------------------

RegToolPtr Store::register_tool(const ToolConnPtr &conn, int pos)
{
    check_pos(pos);
    const QString sn = conn->mid();
    Record auth;
    {
        const auto lock = mutex.scope();
        const RegToolPtr taken = reg_tool_pos[static_cast<std::size_t>(pos)];
        // A position held by the same serial may be taken again, which re-registers the tool in
        // place.
        if (taken && taken->rec.value(S("tool_sn")).toString() != sn)
            throw StoreError(QStringLiteral("registration position %1 is taken by tool %2")
                                 .arg(pos + 1)
                                 .arg(taken->rec.value(S("tool_sn")).toString()));
        // A copy is taken under the lock because the main worker may change the record's fields.
        auth = conn->auth();
    }

    Record rec = make_tool_dbrec(auth, pos);
    rec.insert(S("tool_sn"), sn);
    conf_db().verify_table(S("tool"), rec);
    const Record sys = sub_rec(auth, "sys");
    // Row and system block go in one batch; a failure throws before memory changes.
    gui_dbi().execbatch({sql_insconfl(S("tool"), rec, S("tool_sn")),
                         sql_insconfl(S("tool_spec"), sys, S("Tool_SN"))});

    auto entry = std::make_shared<RegTool>();
    entry->rec = rec;
    entry->sys = sys;
    const auto lock = mutex.scope();
    // A connection that went offline meanwhile is not the tool's connection.
    if (tool_conns.contains(conn)) entry->auth = conn;
    // The serial's earlier entry is cleared from every position it held, so a tool moving from
    // position 2 to 5 leaves 2 empty.
    if (const RegToolPtr old = reg_tool_locked(sn)) {
        for (auto &slot : reg_tool_pos)
            if (slot == old) slot.reset();
    }
    reg_tools.insert(sn, entry);
    reg_tool_pos[static_cast<std::size_t>(pos)] = entry;
    return entry;
}

Record Store::deregister_tool(const RegToolPtr &entry)
{
    Record row;
    {
        const auto lock = mutex.scope();
        row = entry->rec;
    }
    const QString sn = row.value(S("tool_sn")).toString();
    // tool_id 4 gives position 3; tool_id 0 gives -1, which the range check below skips.
    const qint64 pos = row.value(S("tool_id")).toLongLong() - 1;

    gui_dbi().execute(set_tool_id_stmt(sn, 0));

    const auto lock = mutex.scope();
    if (entry->auth) {
        Record &auth = entry->auth->auth();
        auth.insert(S("repr_name"), own_repr_name(auth));
    }
    // Removed only if still the current entry, so an older entry does not remove a newer
    // registration of the serial.
    if (reg_tool_locked(sn) == entry) reg_tools.remove(sn);
    if (pos >= 0 && pos < MAX_REG_TOOLS && reg_tool_pos[static_cast<std::size_t>(pos)] == entry)
        reg_tool_pos[static_cast<std::size_t>(pos)].reset();
    return row;
}

std::pair<RegToolPtr, RegToolPtr> Store::swap_tool_pos(int p1, int p2)
{
    check_pos(p1);
    check_pos(p2);
    RegToolPtr e1, e2;
    QString sn1, sn2;
    {
        const auto lock = mutex.scope();
        e1 = reg_tool_pos[static_cast<std::size_t>(p1)];
        e2 = reg_tool_pos[static_cast<std::size_t>(p2)];
        if (e1) sn1 = e1->rec.value(S("tool_sn")).toString();
        if (e2) sn2 = e2->rec.value(S("tool_sn")).toString();
    }

    QList<SqlStmt> stmts;
    // Each occupied position's tool moves to the other's tool_id. Tool A at p1 = 0 with p2 = 3
    // empty gives one statement, setting A's tool_id to 4; two empty positions write nothing and
    // swap two nulls.
    if (e1) stmts.append(set_tool_id_stmt(sn1, p2 + 1));
    if (e2) stmts.append(set_tool_id_stmt(sn2, p1 + 1));
    if (!stmts.isEmpty()) gui_dbi().execbatch(stmts);

    const auto lock = mutex.scope();
    if (e1) e1->rec.insert(S("tool_id"), qint64(p2) + 1);
    if (e2) e2->rec.insert(S("tool_id"), qint64(p1) + 1);
    std::swap(reg_tool_pos[static_cast<std::size_t>(p1)],
              reg_tool_pos[static_cast<std::size_t>(p2)]);
    return {e1, e2};
}

std::pair<bool, Record> Store::save_tool_conf_rec(const QString &sn, const Record &rec,
                                                  const std::optional<Record> &fwd)
{
    // The tool's values are made before any write, so the same record goes into memory and back to
    // the caller.
    const Record fw = fwd ? *fwd : make_tool_fwdat(rec);
    Record row = rec;
    row.insert(S("tool_sn"), sn);
    bool registered = false;
    {
        const auto lock = mutex.scope();
        if (const RegToolPtr reg = reg_tool_locked(sn)) {
            registered = true;
            // The settings never move a registered tool to another position.
            row.insert(S("tool_id"), reg->rec.value(S("tool_id")));
        }
    }

    if (registered) {
        gui_dbi().execute(sql_update(S("tool"), row, SqlWhere(Record{{S("tool_sn"), sn}})));
    } else {
        // An unregistered tool's row is inserted or replaced with tool_id 0, keeping it out of
        // every position.
        row.insert(S("tool_id"), qint64(0));
        gui_dbi().execute(sql_insconfl(S("tool"), row, S("tool_sn")));
    }

    const auto lock = mutex.scope();
    // update merges the saved fields into the cached row; a registration that vanished meanwhile
    // is skipped.
    if (const RegToolPtr reg = reg_tool_locked(sn)) reg->rec.update(row);
    if (const ToolConnPtr conn = tool_conn_locked(sn)) {
        Record &auth = conn->auth();
        // sub_rec returns a copy, so the merged block has to be put back into the record.
        Record tool = sub_rec(auth, "tool");
        tool.update(fw);
        auth.insert(S("tool"), QVariant::fromValue(tool));
    }
    return {registered, fw};
}

ToolNameSaved Store::save_tool_name_rec(const QString &sn, const QString &name)
{
    ToolNameSaved out;
    // Two lengths: the stored name and the shorter name the tool itself keeps.
    out.name = left_chars(name, RNG_TOOL_NAME.end().toLongLong());
    const QString short_name = left_chars(out.name, TOOL_SPEC_TOOL_NAME_LEN);

    qint64 cid = 0;
    {
        const auto lock = mutex.scope();
        out.registered = reg_tools.contains(sn);
        // cid stays non-zero only when the serial has an in-range map whose name differs, so an
        // unchanged map gets no statement.
        cid = mbus_tool_cids.value(sn, 0);
        if (cid > 0 && cid <= MAX_MBUS_TOOLS &&
            mbus_cid_tools[static_cast<std::size_t>(cid)].value(S("tool_name")).toString() ==
                out.name)
            cid = 0;
    }

    QList<SqlStmt> stmts{sql_update(S("tool"), Record{{S("tool_name"), out.name}},
                                    SqlWhere(Record{{S("tool_sn"), sn}}))};
    if (cid > 0)
        stmts.append(sql_update(S("modbus_tool"), Record{{S("tool_name"), out.name}},
                                SqlWhere(Record{{S("conf_id"), cid}})));
    // The tool row and, when needed, the map are renamed in one batch.
    gui_dbi().execbatch(stmts);

    const auto lock = mutex.scope();
    if (const RegToolPtr reg = reg_tool_locked(sn)) reg->rec.insert(S("tool_name"), out.name);
    if (const ToolConnPtr conn = tool_conn_locked(sn)) {
        Record &auth = conn->auth();
        // The shown name takes the full name, while the tool's own fields take the short one.
        auth.insert(S("repr_name"), out.name);
        auth.insert(S("name"), short_name);
        Record tool = sub_rec(auth, "tool");
        tool.insert(S("User_Tool_Name"), short_name);
        auth.insert(S("tool"), QVariant::fromValue(tool));
        // Set only for an online tool; otherwise tool_name stays empty.
        out.tool_name = short_name;
    }
    if (cid > 0) mbus_cid_tools[static_cast<std::size_t>(cid)].insert(S("tool_name"), out.name);
    return out;
}

std::optional<Record> Store::fetch_tool_spec(const QString &sn)
{
    // Reads through the GUI connection; nullopt when no row has this serial.
    const auto row =
        gui_dbi().fetchone(sql_select(S("tool_spec"), {}, SqlWhere(Record{{S("Tool_SN"), sn}})));
    return row;
}

std::optional<Record> Store::get_tool_spec(const QString &sn)
{
    // An empty serial returns nullopt without a query. A non-empty cached block is returned
    // without touching the database, and the lock is released before the fallback query.
    if (sn.isEmpty()) return std::nullopt;
    {
        const auto lock = mutex.scope();
        if (const RegToolPtr reg = reg_tool_locked(sn); reg && !reg->sys.isEmpty()) return reg->sys;
    }
    return fetch_tool_spec(sn);
}
