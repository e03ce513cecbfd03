// Bringing a live database in line with its table schemas: new tables,
// restored leftover rebuilds, dropped tables, appended columns and table
// rebuilds through "<table>_backup". Only column names and their order are
// compared.

#include "db/dberror.h"
#include "db/dbi.h"
#include "db/dblog.h"

// This is the suffix of the copy that a rebuild renames a table to. A live table whose name ends
// with it is taken as the leftover of a rebuild that stopped before its drop.
static const QString kBackup = QStringLiteral("_backup");

// SQLite's own tables (sqlite_sequence, sqlite_stat1, ...) belong to SQLite:
// they can neither be dropped nor rebuilt.
static bool isSqliteTable(const QString &name)
{
    return name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive);
}

// Packs the arguments into a SyncForm and leaves every other field as the SyncForm default
// constructs it.
void Dbi::sync(const Scheme &scheme, const QStringList &ignored_tables, bool inline_pk,
               const QHash<QString, QString> &ext_tlcons)
{
    SyncForm form;
    form.ignored = ignored_tables;
    form.inline_pk = inline_pk;
    form.ext_tlcons = ext_tlcons;
    sync_with(scheme, form);
}

void Dbi::recreate_table(const Scheme &scheme, const QString &table, const QStringList &common,
                         const QStringList &added, bool inline_pk, const QString &ext_tlcons)
{
    SyncForm form;
    form.inline_pk = inline_pk;
    // An empty constraint adds no entry, so sql_create_table below gets an empty string from
    // value() either way.
    if (!ext_tlcons.isEmpty()) form.ext_tlcons.insert(table, ext_tlcons);
    recreate_with(scheme, table, common, added, form);
}

void Dbi::recreate_with(const Scheme &scheme, const QString &table, const QStringList &common,
                        const QStringList &added, const SyncForm &form)
{
    db_log(DbLogLevel::Info, QStringLiteral("[*] recreating table '%1' ...").arg(table));
    const QString t = sql_name(table);
    const QString backup = sql_name(table + kBackup);
    QList<SqlStmt> batch;
    // The order matters. The rename frees the name for the new schema's table, the copy moves rows
    // across the common columns only, and the backup is dropped only after the copy. If the batch
    // stops partway, the next sync finds the _backup table and restores it.
    batch.append(QStringLiteral("alter table %1 rename to %2").arg(t, backup));
    batch.append(scheme.sql_create_table(table, form.inline_pk, form.ext_tlcons.value(table)));
    if (!common.isEmpty()) {
        QStringList cols;
        for (const QString &c : common)
            cols.append(sql_name(c));
        const QString list = cols.join(QLatin1Char(','));
        // Example: common {a, c} gives "insert into t(a,c) select a,c from t_backup". Columns not
        // in common are not copied.
        batch.append(QStringLiteral("insert into %1(%2) select %2 from %3").arg(t, list, backup));
    }
    batch.append(QStringLiteral("drop table %1").arg(backup));
    // Sets the added columns of every row to their schema defaults. An empty list is skipped
    // because sql_update_defaults raises DbError when it has no columns.
    if (!added.isEmpty()) batch.append(scheme.sql_update_defaults(table, added));
    execbatch(batch);
}

void Dbi::sync_with(const Scheme &scheme, const SyncForm &form)
{
    check_use();
    const Schemas &schemas = scheme.schemas();
    // Taken once, before any change, so tables created or restored below are not in this list.
    const QStringList dbTables = get_tables();
    // The default row of each named settings table, in one batch.
    const auto initDefaults = [&](const QStringList &tables, DbLogLevel level,
                                  const QString &what) {
        if (tables.isEmpty()) return;
        db_log(level, what + db_log_names(tables));
        QList<SqlStmt> defaults;
        for (const QString &t : tables)
            defaults.append(scheme.sql_insert_defaults(t));
        execbatch(defaults);
    };

    // New tables: created first, so that a leftover rebuild below can replace one.
    QStringList newTables;
    for (const QString &t : schemas.keys())
        if (!dbTables.contains(t)) newTables.append(t);
    if (!newTables.isEmpty()) {
        db_log(DbLogLevel::Info,
               QStringLiteral("[*] creating for new tables ") + db_log_names(newTables));
        QList<SqlStmt> batch;
        for (const QString &t : newTables)
            batch.append(scheme.sql_create_table(t, form.inline_pk, form.ext_tlcons.value(t)));
        execbatch(batch);
        // Default rows for new settings tables are written only in config mode. Tables given a row
        // here already hold one when the last block checks, so they are not filled twice.
        if (form.config) {
            QStringList newSettings;
            for (const QString &t : newTables)
                if (form.settings.contains(t)) newSettings.append(t);
            initDefaults(newSettings, DbLogLevel::Info,
                         QStringLiteral("[*] init defaults for new settings "));
        }
    }

    // Only tables present before this call are compared. SQLite's own tables and the ignored names
    // are left out, so none of them is dropped or rebuilt.
    QStringList compare;
    for (const QString &t : dbTables)
        if (!isSqliteTable(t) && !form.ignored.contains(t)) compare.append(t);

    // Leftovers of an interrupted rebuild: the backup holds the rows.
    for (const QString &t : QStringList(compare)) {
        // A table named exactly _backup has no base name and is compared as an ordinary table.
        if (!t.endsWith(kBackup) || t.size() == kBackup.size()) continue;
        const QString base = t.left(t.size() - kBackup.size());
        if (isSqliteTable(base) || form.ignored.contains(base)) continue;
        db_log(DbLogLevel::Warning, QStringLiteral("[!] find backup table '%1' to restore").arg(t));
        compare.removeAll(t);
        if (!compare.contains(base)) compare.append(base);
        execbatch({QStringLiteral("drop table if exists %1").arg(sql_name(base)),
                   QStringLiteral("alter table %1 rename to %2").arg(sql_name(t), sql_name(base))});
    }

    for (const QString &table : compare) {
        db_log(DbLogLevel::Debug, QStringLiteral("sync table '%1' ...").arg(table));
        // A table with no schema is dropped in either mode; form.config changes only the log
        // wording.
        if (!schemas.contains(table)) {
            db_log(DbLogLevel::Warning,
                   form.config ? QStringLiteral("[!] drop useless table '%1'").arg(table)
                               : QStringLiteral("[!] find useless table '%1' to drop").arg(table));
            execute(QStringLiteral("drop table %1").arg(sql_name(table)));
            continue;
        }
        const QStringList live = get_table_cols(table);
        const QStringList want = scheme.schema_cols(table);
        // Same names in the same order means nothing to do; types and flags are not compared.
        if (live == want) continue;

        const QString lead = form.config ? QStringLiteral("table '%1'").arg(table)
                                         : QStringLiteral("'%1'").arg(table);
        // Example: live [a, b] against want [a, b, c, d] is append-only and adds c, d. A want of
        // [a, c, b], [b, a] or a list no longer than live needs a rebuild.
        const bool appendOnly = want.size() > live.size() && want.mid(0, live.size()) == live;
        if (!appendOnly) {
            QStringList common, added, deleted;
            // Common and added keep the schema's order, so the rebuilt table follows it. Deleted
            // columns stay in the backup and are dropped with it.
            for (const QString &c : want)
                (live.contains(c) ? common : added).append(c);
            for (const QString &c : live)
                if (!want.contains(c)) deleted.append(c);
            if (!added.isEmpty())
                db_log(DbLogLevel::Warning,
                       QStringLiteral("[!] %1 insert cols %2").arg(lead, db_log_names(added)));
            if (!deleted.isEmpty())
                db_log(DbLogLevel::Warning,
                       QStringLiteral("[!] %1 delete cols %2").arg(lead, db_log_names(deleted)));
            // A pure reorder reaches here with added and deleted both empty, so it rebuilds
            // without a warning.
            recreate_with(scheme, table, common, added, form);
            continue;
        }

        const QStringList added = want.mid(live.size());
        db_log(DbLogLevel::Info,
               QStringLiteral("[*] %1 append cols %2").arg(lead, db_log_names(added)));
        // The add-column statements are followed by one update that sets the new columns to their
        // schema defaults in every existing row.
        QList<SqlStmt> batch = scheme.sql_add_table_cols(table, added);
        batch.append(scheme.sql_update_defaults(table, added));
        execbatch(batch);
    }

    // A settings table without its row (a file created by a version that
    // wrote the rows apart from the tables, and stopped in between) gets its
    // default row; rows already there are never touched.
    if (form.config) {
        // A settings table counts as empty when fetchone_col0 gives nothing for "select 1". Only
        // settings tables that the schemas know are tested.
        QStringList empty;
        for (const QString &t : form.settings)
            if (schemas.contains(t) &&
                !fetchone_col0(QStringLiteral("select 1 from %1 limit 1").arg(sql_name(t))))
                empty.append(t);
        initDefaults(empty, DbLogLevel::Warning,
                     QStringLiteral("[!] init defaults for empty settings "));
    }
}
