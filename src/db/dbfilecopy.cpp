/*
 * Makes consistent copies of SQLite database files and opens files from elsewhere for reading,
 * with every connection under the same defensive settings. Both copy functions open the source
 * read-only with a busy time-out and copy it through dbfilecopy_run. The masked copy backs up into
 * an in-memory database, overwrites each password column there, and writes the result out with one
 * "vacuum into". The destination is created owner-only before SQLite writes to it. DbReader keeps
 * one read-only connection for probing a file's schema version or a single value.
 */
#include "db/dbfilecopy.h"

#include "core/safefs.h"
#include "db/dberror.h"
#include "db/sql.h"

#include <QThread>

#include <sqlite3.h>

namespace {

// Milliseconds; used for both connections' busy time-outs and as dbfilecopy_run's own retry limit.
constexpr int DBFILECOPY_BUSY_MS = 10000;

// Called right after opening and before any statement, so nothing in the file's schema runs while
// it is read; the values written to `ignored` are not used.
void dbfilecopy_defend(sqlite3 *db)
{
    int ignored = 0;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &ignored);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &ignored);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &ignored);
}

void dbfilecopy_open_source(SqliteConn &from, const QString &src)
{
    from.open_readonly(src);
    dbfilecopy_defend(from.get());
    sqlite3_busy_timeout(from.get(), DBFILECOPY_BUSY_MS);
}

void dbfilecopy_create(const QString &dst)
{
    // Created owner-only here, so SQLite keeps that mode for it and its journal.
    try {
        create_private_file(dst);
    } catch (const SafeFsError &e) {
        throw DbError(QStringLiteral("cannot create %1: %2").arg(dst, e.message()));
    }
}

// Copies all pages in one step (-1). On SQLITE_BUSY or SQLITE_LOCKED it retries every 20 ms until
// 10000 ms are counted, which is up to 500 more tries.
void dbfilecopy_run(const SqliteConn &to, const SqliteConn &from)
{
    sqlite3_backup *bk = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    // A failed init leaves its error on the destination connection, so the error is raised from
    // `to`.
    if (!bk) to.raise(sqlite3_errcode(to.get()));
    int rc = SQLITE_OK;
    // A writer holding the source's lock past the busy time-out ends the copy.
    for (int waited = 0;;) {
        rc = sqlite3_backup_step(bk, -1);
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || waited >= DBFILECOPY_BUSY_MS) break;
        QThread::msleep(20);
        waited += 20;
    }
    // Finish runs even after a failed step, so the backup object is released before either throw;
    // the step's code is checked first and wins.
    const int frc = sqlite3_backup_finish(bk);
    if (rc != SQLITE_DONE) throw DbError(QString::fromUtf8(sqlite3_errstr(rc)), rc);
    if (frc != SQLITE_OK) to.raise(frc);
}

} // namespace

void backup_db_file(const QString &src, const QString &dst)
{
    SqliteConn from;
    dbfilecopy_open_source(from, src);
    dbfilecopy_create(dst);
    SqliteConn to;
    // Opened only after the file exists, so SQLite writes into the owner-only file rather than
    // making its own.
    to.open(dst);
    sqlite3_busy_timeout(to.get(), DBFILECOPY_BUSY_MS);
    dbfilecopy_run(to, from);
}

void backup_db_file_masked(const QString &src, const QString &dst)
{
    SqliteConn mem;
    mem.open(QStringLiteral(":memory:"));
    // The file's own schema runs nothing while its rows are masked.
    dbfilecopy_defend(mem.get());
    {
        SqliteConn from;
        dbfilecopy_open_source(from, src);
        // The inner scope closes the source before masking starts, so its lock is held only while
        // the copy runs.
        dbfilecopy_run(mem, from);
    }
    QStringList tables;
    {
        // The escaped underscore matters: unescaped, "_" is a LIKE wildcard and would also drop
        // tables such as "sqliteX".
        SqliteStmt s(mem, QStringLiteral("select name from sqlite_schema where type = 'table' "
                                         "and name not like 'sqlite\\_%' escape '\\'"));
        while (s.step())
            tables << s.value(0).toString();
    }
    // Names are collected first, and each reading statement is closed before any update runs on
    // the same connection.
    for (const QString &table : std::as_const(tables)) {
        QStringList cols;
        {
            SqliteStmt s(mem, QStringLiteral("select name from pragma_table_info(?)"));
            s.bind({table});
            while (s.step())
                cols << s.value(0).toString();
        }
        for (const QString &col : std::as_const(cols)) {
            if (!is_pwd_col(col)) continue;
            SqliteStmt u(
                mem, QStringLiteral("update %1 set %2 = ?").arg(sql_name(table), sql_name(col)));
            u.bind({QString(DB_PWD_MASK)});
            u.run();
        }
    }
    dbfilecopy_create(dst);
    // Writes the masked in-memory database into dst in one pass.
    SqliteStmt v(mem, QStringLiteral("vacuum into ?"));
    v.bind({dst});
    v.run();
}

DbReader::DbReader(const QString &path)
{
    m_conn.open_readonly(path);
    dbfilecopy_defend(m_conn.get());
    sqlite3_busy_timeout(m_conn.get(), DBFILECOPY_BUSY_MS);
}

// Any DbError, a file that is not a database among them, gives none instead of an exception.
std::optional<qint64> DbReader::schema_version() const
{
    try {
        SqliteStmt s(m_conn, QStringLiteral("pragma schema_version"));
        if (!s.step()) return std::nullopt;
        return s.value(0).toLongLong();
    } catch (const DbError &) {
        return std::nullopt;
    }
}

// Unlike schema_version, nothing is caught, so a failing statement reaches the caller as DbError.
std::optional<QVariant> DbReader::first_value(const QString &sql) const
{
    SqliteStmt s(m_conn, sql);
    if (!s.step()) return std::nullopt;
    return s.value(0);
}
