/*
 * Opens the configuration database. open() treats a missing or empty file as new, makes it
 * owner-only, and connects. A new file then gets all its tables and settings defaults in one
 * batch; an existing one is synchronised with the schemas. Both paths end in setup(), which fills
 * the two hashes the accessors read. delete_tables() later drops preloaded entries.
 */
#include "db/database.h"

#include "core/safefs.h"
#include "db/dberror.h"
#include "db/dblog.h"

#include <QFileInfo>

Database::Database(QString path, Schemas schemas, QStringList settings)
    : Scheme(std::move(schemas)), m_settings(std::move(settings)), m_db_path(std::move(path))
{
}

// Creates the empty file with owner-only permissions; SQLite's journals take
// the database file's permissions. A link at the path is refused, never
// followed to empty the file it points to.
static void createPrivateFile(const QString &path)
{
    // The file system's failure is rethrown as a DbError naming the path and its message.
    try {
        create_private_file(path);
    } catch (const SafeFsError &e) {
        throw DbError(
            QStringLiteral("unable to create database file %1: %2").arg(path, e.message()));
    }
}

Database &Database::open(const QList<Preload> &preloads, const QStringList &skip_verify,
                         bool wal_mode)
{
    const QFileInfo fi(m_db_path);
    // A zero-byte file counts as new, so its tables are created rather than synchronised.
    const bool missing = !fi.exists() || fi.size() == 0;
    // The file is made before connecting so that it exists owner-only before SQLite opens it.
    if (missing) createPrivateFile(m_db_path);
    connect(m_db_path, wal_mode, BYSY_TIMEOUT);
    if (missing) {
        // m_is_new is only ever set here and never reset.
        m_is_new = true;
        create_all();
    } else {
        SyncForm form;
        form.config = true;
        form.settings = m_settings;
        sync_with(*this, form);
    }
    // Both paths need a row in every settings table; a new file gets it from the defaults inserted
    // by create_all.
    setup(preloads, skip_verify);
    return *this;
}

void Database::create_all()
{
    const QStringList tables = schemas().keys();
    db_log(DbLogLevel::Info, QStringLiteral("creating for tables ") + db_log_names(tables));
    QList<SqlStmt> batch;
    for (const QString &t : tables)
        batch.append(sql_create_table(t));

    QStringList settings;
    // Only settings names that are tables of the schemas get default rows.
    for (const QString &t : m_settings)
        if (has_table(t)) settings.append(t);
    if (!settings.isEmpty())
        db_log(DbLogLevel::Info,
               QStringLiteral("init defaults for settings ") + db_log_names(settings));
    // One transaction: a file left with tables but without their default
    // rows would never open again.
    for (const QString &t : settings)
        batch.append(sql_insert_defaults(t));
    execbatch(batch);
}

void Database::setup(const QList<Preload> &preloads, const QStringList &skip_verify)
{
    // Clearing first lets setup run again as a full reload.
    m_setting_rows.clear();
    m_preloads.clear();

    for (const QString &t : m_settings) {
        const std::optional<Record> row =
            fetchone(QStringLiteral("select rowid,* from %1").arg(sql_name(t)));
        // An empty settings table fails the whole open with a DbError naming it.
        if (!row) throw DbError(QStringLiteral("settings table '%1' has no row").arg(t));
        if (!skip_verify.contains(t)) {
            db_log(DbLogLevel::Debug, QStringLiteral("valifying setting table '%1' ...").arg(t));
            verify_table(t, *row);
        }
        m_setting_rows.insert(t, *row);
    }

    for (const Preload &p : preloads) {
        // A Preload built from a name alone has an empty condition.
        const QList<Record> rows = select(p.table, {}, p.where);
        if (!skip_verify.contains(p.table)) {
            db_log(DbLogLevel::Debug, QStringLiteral("valifying preload table '%1' %2 recs ...")
                                          .arg(p.table)
                                          .arg(rows.size()));
            for (const Record &r : rows)
                verify_table(p.table, r);
        }
        // A table listed twice keeps the rows of its last entry.
        m_preloads.insert(p.table, rows);
    }
}

void Database::delete_tables(const QStringList &names)
{
    for (const QString &n : names) {
        // Without the assertion the continue skips a settings table, keeping any preloaded rows
        // under that name.
        Q_ASSERT_X(!m_settings.contains(n), "Database::delete_tables", "a settings table");
        if (m_settings.contains(n)) continue;
        // A name that was never preloaded is ignored.
        m_preloads.remove(n);
    }
}
