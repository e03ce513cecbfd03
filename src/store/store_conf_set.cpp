// Barcode rules, Modbus tool maps, settings rows, login and function
// switches. GUI thread; the Modbus maps and the device row, which the Modbus
// worker reads, change under the store's mutex once their write succeeded.

#include "store/store_conf_p.h"

#include "core/lang.h"
#include "db/database.h"
#include "db/dbi.h"

using namespace storeconf;

// ---- Barcodes ----------------------------------------------------------------------------------

void Store::load_bc_recs()
{
    // rowid is fetched with every column, and other methods match and delete rules by it.
    m_rec_bcs = gui_dbi().fetch(S("select rowid,* from barcode order by rowid"));
}

void Store::load_bc_seqnames()
{
    // Only switch-mode rules name a sequence. Each job and ordinal pair is looked up once.
    QList<std::pair<qint64, qint64>> pairs;
    for (const Record &bc : m_rec_bcs) {
        if (BARCODE_MODES.from_int(ival(bc, "barcode_enable")) != BarcodeMode::BARCODE_MODE_SW)
            continue;
        const std::pair<qint64, qint64> p{ival(bc, "selected_job"), ival(bc, "selected_seq")};
        if (!pairs.contains(p)) pairs.append(p);
    }
    QHash<qint64, QString> names;
    if (!pairs.isEmpty()) {
        QStringList conds;
        QVariantList params;
        for (const auto &[jid, seqid] : pairs) {
            conds.append(S("(job_id=? and sequence_id=?)"));
            params << jid << seqid;
        }
        // A single SELECT covers every pair, joined with "or".
        const SqlStmt st =
            sql_select(S("sequence"), SqlCols{"job_id", "sequence_id", "sequence_name"},
                       SqlWhere(conds.join(S(" or ")), params));
        for (const Record &r : gui_dbi().fetch(st))
            names.insert(seqname_key(ival(r, "job_id"), ival(r, "sequence_id")),
                         r.value(S("sequence_name")).toString());
    }
    // The cache is replaced whole. With no switch rules it becomes empty.
    m_rec_bc_seqnames = std::move(names);
}

std::optional<QString> Store::get_bc_seqname(qint64 jid, qint64 seqid) const
{
    const auto it = m_rec_bc_seqnames.constFind(seqname_key(jid, seqid));
    if (it == m_rec_bc_seqnames.cend()) return std::nullopt;
    return *it;
}

void Store::update_bc_seqname(qint64 jid, qint64 seqid, const QString &name)
{
    m_rec_bc_seqnames.insert(seqname_key(jid, seqid), name);
}

void Store::save_bc_rec(const Record &rec)
{
    const Record row = col_values(S("barcode"), rec);
    const QString text = row.value(S("barcode")).toString();
    if (text.isEmpty()) throw StoreError(QStringLiteral("a barcode rule needs its text"));
    // The rule's text identifies it, and the first cached rule with that text is replaced.
    qsizetype pos = -1;
    for (qsizetype i = 0; i < m_rec_bcs.size() && pos < 0; ++i)
        if (m_rec_bcs[i].value(S("barcode")).toString() == text) pos = i;
    Record full;
    if (pos >= 0) {
        // An existing rule keeps its cached columns, with the given ones laid over them.
        full = col_values(S("barcode"), m_rec_bcs[pos]);
        full.update(row);
    } else {
        // The limit applies only when a new rule would be added.
        if (m_rec_bcs.size() >= MAX_APP_BCS)
            throw StoreError(
                QStringLiteral("the station holds at most %1 barcode rules").arg(MAX_APP_BCS));
        full = new_row(S("barcode"), row);
    }
    // The insert replaces a conflicting row with the same text. The row is then read back to get
    // its rowid.
    gui_dbi().execute(sql_insconfl(S("barcode"), full, S("barcode")));
    const auto back = gui_dbi().fetchone(
        sql_select(S("barcode"), S("rowid,*"), SqlWhere(Record{{S("barcode"), text}})));
    if (!back) throw StoreError(QStringLiteral("barcode rule not found after saving"));
    if (pos >= 0)
        m_rec_bcs[pos] = *back;
    else
        m_rec_bcs.append(*back);
}

QList<qint64> Store::delete_bc_recs(const QStringList &bcs)
{
    QList<qint64> rowids;
    // Every text must name a rule before anything is deleted; one unknown text throws with nothing
    // changed.
    for (const QString &text : bcs) {
        const auto bc = rec_bc(text);
        if (!bc) throw StoreError(QStringLiteral("no barcode rule '%1'").arg(text));
        rowids.append(ival(*bc, "rowid"));
    }
    if (rowids.isEmpty()) return rowids;
    gui_dbi().execute(sql_delete(S("barcode"), where_in(Record(), S("rowid"), rowids)));
    QList<Record> kept;
    for (const Record &bc : m_rec_bcs)
        if (!rowids.contains(ival(bc, "rowid"))) kept.append(bc);
    m_rec_bcs = std::move(kept);
    return rowids;
}

// ---- Modbus tool maps -------------------------------------------------------------------------

void Store::delete_mbus_tool_recs(const QList<qint64> &cids)
{
    if (cids.isEmpty()) return;
    // Every id is range-checked before the DELETE. The shared maps change only after it, under the
    // mutex.
    for (qint64 cid : cids)
        check_range(cid, RNG_MBUS_TOOL, "modbus map");
    gui_dbi().execute(sql_delete(S("modbus_tool"), where_in(Record(), S("conf_id"), cids)));
    const auto lock = mutex.scope();
    for (qint64 cid : cids) {
        Record &slot = mbus_cid_tools[static_cast<std::size_t>(cid)];
        const QString sn = slot.value(S("tool_sn")).toString();
        // The serial number's entry is dropped only while it points at this id, so an entry held
        // by another id survives.
        if (mbus_tool_cids.value(sn) == cid) mbus_tool_cids.remove(sn);
        slot.clear();
        // The id's result block must not go on showing the old tool's result.
        last_fasndata[static_cast<std::size_t>(cid)] = Record();
    }
}

void Store::save_mbus_tool_rec(const Record &rec, bool update)
{
    const Record row = col_values(S("modbus_tool"), rec);
    const qint64 cid = key_val(row, "conf_id", RNG_MBUS_TOOL, "modbus map");
    const auto idx = static_cast<std::size_t>(cid);
    Record full;
    if (update) {
        Record set = row;
        set.remove(S("conf_id"));
        if (!set.isEmpty())
            gui_dbi().execute(
                sql_update(S("modbus_tool"), set, SqlWhere(Record{{S("conf_id"), cid}})));
        const auto lock = mutex.scope();
        // An update merges into the cached map, or into a default row when the id's slot is empty.
        full = mbus_cid_tools[idx].isEmpty() ? new_row(S("modbus_tool"), row) : mbus_cid_tools[idx];
        full.update(row);
    } else {
        full = new_row(S("modbus_tool"), row);
        gui_dbi().execute(sql_insert(S("modbus_tool"), full));
    }

    const auto lock = mutex.scope();
    Record &slot = mbus_cid_tools[idx];
    const QString old_sn = slot.value(S("tool_sn")).toString();
    // The old serial number gives up the id before the new one takes it. Without this, a changed
    // serial would leave a stale lookup.
    if (!slot.isEmpty() && mbus_tool_cids.value(old_sn) == cid) mbus_tool_cids.remove(old_sn);
    const QString new_sn = full.value(S("tool_sn")).toString();
    // Another tool under this id: its result block waits for that tool's
    // first result instead of showing the old tool's.
    if (slot.isEmpty() || new_sn != old_sn) last_fasndata[idx] = Record();
    slot = full;
    // Now a lookup by this serial number finds this id.
    mbus_tool_cids.insert(new_sn, cid);
}

bool Store::update_mbus_tool_name(const QString &sn, const QString &name)
{
    qint64 cid = 0;
    {
        // The id and current name are read under the lock. The write runs outside it, and the
        // cache changes under it again.
        const auto lock = mutex.scope();
        cid = mbus_tool_cids.value(sn, 0);
        // An unknown serial number gives 0 and returns false, as does a name that is unchanged.
        if (cid < 1 || cid > MAX_MBUS_TOOLS) return false;
        if (mbus_cid_tools[static_cast<std::size_t>(cid)].value(S("tool_name")).toString() == name)
            return false;
    }
    gui_dbi().execute(sql_update(S("modbus_tool"), Record{{S("tool_name"), name}},
                                 SqlWhere(Record{{S("conf_id"), cid}})));
    const auto lock = mutex.scope();
    mbus_cid_tools[static_cast<std::size_t>(cid)].insert(S("tool_name"), name);
    return true;
}

void Store::update_mbus_tool_names_from_conns()
{
    QList<std::pair<qint64, QString>> renames;
    {
        const auto lock = mutex.scope();
        // Renames are collected under the lock for each connection whose tool has an id and a
        // different name. They are written in one batch outside the lock.
        for (const ToolConnPtr &conn : tool_conns) {
            const qint64 cid = mbus_tool_cids.value(conn->mid(), 0);
            if (cid < 1 || cid > MAX_MBUS_TOOLS) continue;
            const QString name = conn->auth().value(S("repr_name")).toString();
            if (mbus_cid_tools[static_cast<std::size_t>(cid)].value(S("tool_name")).toString() !=
                name)
                renames.append({cid, name});
        }
    }
    if (renames.isEmpty()) return;
    QList<SqlStmt> stmts;
    for (const auto &[cid, name] : renames)
        stmts.append(sql_update(S("modbus_tool"), Record{{S("tool_name"), name}},
                                SqlWhere(Record{{S("conf_id"), cid}})));
    gui_dbi().execbatch(stmts);
    const auto lock = mutex.scope();
    for (const auto &[cid, name] : renames)
        mbus_cid_tools[static_cast<std::size_t>(cid)].insert(S("tool_name"), name);
}

// ---- Settings, login and switches
// ----------------------------------------------------------------

void Store::update_setting_row(const char *table, Record &row, qint64 rowid, const Record &rec)
{
    // Only the table's columns are written. With none left, neither the database nor the row
    // changes.
    const Record set = col_values(S(table), rec);
    if (set.isEmpty()) return;
    gui_dbi().execute(sql_update(S(table), set, SqlWhere(Record{{S("rowid"), rowid}})));
    // The Modbus worker reads the device row.
    const auto lock = mutex.scope();
    row.update(set);
}

void Store::set_device_lang(int langid)
{
    // Language ids run from 0 to TOTAL_LANGS - 1; any other value throws before the write.
    check_range(langid, ValueRange(0, TOTAL_LANGS - 1), "language");
    update_device_rec(Record{{S("language"), qint64(langid)}});
}

void Store::update_device_rec(const Record &rec)
{
    update_setting_row("device", device, ival(device, "rowid"), rec);
}

void Store::update_operator_rec(const Record &rec)
{
    update_setting_row("operator", operator_, ival(operator_, "rowid"), rec);
}

void Store::update_datafields(const Record &fields)
{
    update_setting_row("datafield", datafield, datafield_rowid, fields);
}

std::pair<bool, LoginAcc> Store::login(const QString &name, const QString &pwd)
{
    // The login result is kept in logined. The account is returned with it as it stands after the
    // attempt.
    logined = acc.login(name, pwd, operator_);
    return {logined, acc};
}

void Store::logout()
{
    acc.logout();
    // logined is cleared along with the account's logout.
    logined = false;
}

void Store::acc_update()
{
    // The account is refreshed from the cached operator row.
    acc.update(operator_);
}

void Store::set_debug_mode(bool sw)
{
    debug_mode = sw;
}

void Store::enable_autorun(bool ena)
{
    autorun_enabled = ena;
}

void Store::set_curve_lie_mode_disp(bool show)
{
    curve_lie_mode_disp = show;
}
