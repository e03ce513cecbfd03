/*
 * Keeps values in one table keyed by (namespace, key), each stored as JSON text with an optional
 * type tag and a modification time. Every method splits a "namespace/key" text the same way; set
 * upserts a row, and reads decode the JSON back, falling back to the raw text.
 */
#include "store/localsess.h"

#include "db/dbi.h"
#include "db/sql.h"
#include "store/sessjson.h"

LocalSess::LocalSess(Dbi &dbi, const QString &table) : m_dbi(dbi), m_table(sql_name(table))
{
    m_dbi.execute(SqlStmt(QStringLiteral("create table if not exists %1 (ns text not null,key "
                                         "text not null,val text,dtype text,mt timestamp default "
                                         "current_timestamp, primary key (ns, key))")
                              .arg(m_table)));
}

std::pair<QString, QString> LocalSess::split_ns_key(const QString &key)
{
    // Both parts are bound to NOT NULL columns: never hand on a null text.
    const auto text = [](const QString &s) { return s.isNull() ? QString(QLatin1String("")) : s; };
    const qsizetype at = key.indexOf(QLatin1Char('/'));
    // For example, "zoom" gives ("", "zoom") and "view/a/b" gives ("view", "a/b"), since only the
    // first slash splits.
    if (at < 0) return {text(QString()), text(key)};
    return {text(key.left(at)), text(key.mid(at + 1))};
}

void LocalSess::set(const QString &key, const QVariant &val, const QVariant &dtype)
{
    const auto [ns, k] = split_ns_key(key);
    // The (ns, key) primary key makes a second set of the same key update its value, type and time
    // in place instead of adding a row.
    m_dbi.execute(
        SqlStmt(QStringLiteral("insert into %1 (ns, key, val, dtype, mt) values (?, ?, ?, ?, "
                               "current_timestamp) on conflict(ns, key) do update set "
                               "val=excluded.val,dtype=excluded.dtype,mt=current_timestamp")
                    .arg(m_table),
                {ns, k, sess_json_dumps(val), dtype}, {"ns", "key", "val", "dtype"}));
}

QVariant LocalSess::decode(const QVariant &stored)
{
    // A NULL val gives an invalid variant, not the caller's default: get returns def only when
    // there is no row.
    if (!stored.isValid()) return QVariant();
    const QString text = stored.toString();
    bool ok = false;
    const QVariant v = sess_json_loads(text, &ok);
    return ok ? v : QVariant(text);
}

QVariant LocalSess::get(const QString &key, const QVariant &def) const
{
    const auto [ns, k] = split_ns_key(key);
    const std::optional<QVariantList> row = m_dbi.fetchone_list(
        SqlStmt(QStringLiteral("select val from %1 where ns=? and key=?").arg(m_table), {ns, k}));
    if (!row) return def;
    return decode(row->value(0));
}

Record LocalSess::get_ns(const QString &ns) const
{
    Record out;
    const QList<QVariantList> rows = m_dbi.fetch_list(SqlStmt(
        QStringLiteral("select key, val from %1 where ns=? order by key").arg(m_table), {ns}));
    for (const QVariantList &row : rows)
        out.insert(row.value(0).toString(), decode(row.value(1)));
    return out;
}
