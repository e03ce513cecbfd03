#include "db/sqlite_raii.h"

#include "core/numfmt.h"
#include "core/safefs.h"
#include "db/dberror.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

// The path SQLite is given: the folder with the links above it resolved (a
// data folder may lie on another disk through a link an administrator made),
// then the file's own name. SQLite refuses a link anywhere in that path when
// it opens the file, so a link planted at the database's name, or one swapped
// in for a folder after it was resolved, is never followed.
QString open_path(const QString &path)
{
    const QFileInfo fi(path);
    const QString dir = fi.absoluteDir().canonicalPath();
    return dir.isEmpty() ? path : QDir(dir).filePath(fi.fileName());
}

// Opens `path` with `flags` (links refused, no per-call locking: a
// connection is used by one thread at a time, Dbi refuses any other), with
// extended result codes; throws DbError with SQLite's reason.
sqlite3 *sqlite_raii_open(const QString &path, int flags)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(open_path(path).toUtf8().constData(), &db,
                                   flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        QString msg =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        if (db && sqlite3_extended_errcode(db) == SQLITE_CANTOPEN_SYMLINK)
            msg = link_refused_text(path);
        sqlite3_close_v2(db);
        throw DbError(QStringLiteral("unable to open database file %1: %2").arg(path, msg), rc);
    }
    sqlite3_extended_result_codes(db, 1);
    return db;
}

} // namespace

void SqliteConn::open(const QString &path)
{
    close();
    // A database SQLite would create holds the plant's data: it is made
    // owner-only first (SQLite's journals take its permissions).
    if (!path.isEmpty() && !path.startsWith(QLatin1Char(':')) &&
        !path.startsWith(QLatin1String("file:"))) {
        try {
            create_private_file_once(path);
        } catch (const SafeFsError &e) {
            throw DbError(
                QStringLiteral("unable to open database file %1: %2").arg(path, e.message()),
                SQLITE_CANTOPEN);
        }
    }
    m_db = sqlite_raii_open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

void SqliteConn::open_readonly(const QString &path)
{
    close();
    m_db = sqlite_raii_open(path, SQLITE_OPEN_READONLY);
}

void SqliteConn::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void SqliteConn::raise(int rc) const
{
    const QString msg =
        m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
    throw DbError(msg, rc);
}

void SqliteConn::exec(const QString &text)
{
    SqliteStmt st(*this, text);
    st.run();
}

bool SqliteConn::in_transaction() const
{
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

SqliteStmt::SqliteStmt(const SqliteConn &conn, const QString &text) : m_conn(conn)
{
    if (!conn) throw DbError(QStringLiteral("no database connection"));
    const QByteArray utf8 = text.toUtf8();
    const char *tail = nullptr;
    const int rc =
        sqlite3_prepare_v2(conn.get(), utf8.constData(), int(utf8.size()) + 1, &m_stmt, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        conn.raise(rc);
    }
    if (!m_stmt) throw DbError(QStringLiteral("empty statement"));
    if (tail) {
        for (const char *p = tail; *p; ++p)
            if (!(*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == ';')) {
                // The destructor does not run for a constructor that throws.
                sqlite3_finalize(m_stmt);
                m_stmt = nullptr;
                throw DbError(QStringLiteral("only one statement can be run at a time"));
            }
    }
}

SqliteStmt::~SqliteStmt()
{
    sqlite3_finalize(m_stmt);
}

void SqliteStmt::bind(const QVariantList &params)
{
    const int n = sqlite3_bind_parameter_count(m_stmt);
    if (n != params.size())
        throw DbError(QStringLiteral("the statement uses %1 values, and %2 were given")
                          .arg(n)
                          .arg(params.size()));
    // Texts are bound without a copy by SQLite: their UTF-8 bytes are kept
    // here until they are bound anew or cleared. The bytes of an earlier bind
    // stay until every value is bound again.
    QList<QByteArray> earlier;
    earlier.swap(m_bound);
    try {
        for (int i = 0; i < n; ++i) {
            const QVariant &v = params[i];
            const int idx = i + 1;
            int rc;
            if (!v.isValid()) {
                rc = sqlite3_bind_null(m_stmt, idx);
            } else if (is_integer_variant(v) || v.typeId() == QMetaType::Bool) {
                rc = sqlite3_bind_int64(m_stmt, idx, v.toLongLong());
            } else if (is_real_variant(v)) {
                rc = sqlite3_bind_double(m_stmt, idx, v.toDouble());
            } else if (v.typeId() == QMetaType::QString) {
                m_bound.append(static_cast<const QString *>(v.constData())->toUtf8());
                const QByteArray &t = m_bound.constLast();
                rc = sqlite3_bind_text64(m_stmt, idx, t.constData(), sqlite3_uint64(t.size()),
                                         SQLITE_STATIC, SQLITE_UTF8);
            } else if (v.typeId() == QMetaType::QByteArray) {
                const QByteArray b = v.toByteArray();
                rc = sqlite3_bind_blob64(m_stmt, idx, b.constData(), sqlite3_uint64(b.size()),
                                         SQLITE_TRANSIENT);
            } else {
                throw DbError(QStringLiteral("value %1 of type %2 cannot be stored")
                                  .arg(idx)
                                  .arg(QString::fromLatin1(v.typeName())));
            }
            if (rc != SQLITE_OK) m_conn.raise(rc);
        }
    } catch (...) {
        // Values of the earlier bind may still be bound.
        m_bound.append(earlier);
        throw;
    }
}

bool SqliteStmt::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    m_conn.raise(rc);
}

void SqliteStmt::run()
{
    while (step()) {
    }
}

void SqliteStmt::reset()
{
    sqlite3_reset(m_stmt);
}

void SqliteStmt::clear_bindings()
{
    sqlite3_clear_bindings(m_stmt);
    m_bound.clear();
}

bool SqliteStmt::readonly() const
{
    return sqlite3_stmt_readonly(m_stmt) != 0;
}

int SqliteStmt::column_count() const
{
    return sqlite3_column_count(m_stmt);
}

QStringList SqliteStmt::column_names() const
{
    QStringList out;
    const int n = column_count();
    for (int i = 0; i < n; ++i)
        out.append(QString::fromUtf8(sqlite3_column_name(m_stmt, i)));
    return out;
}

QVariant SqliteStmt::value(int col) const
{
    switch (sqlite3_column_type(m_stmt, col)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_stmt, col)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, col));
    case SQLITE_TEXT: {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col));
        return QVariant(QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, col)));
    }
    case SQLITE_BLOB: {
        const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, col));
        return QVariant(QByteArray(p, sqlite3_column_bytes(m_stmt, col)));
    }
    default:
        return QVariant();
    }
}

QVariantList SqliteStmt::row() const
{
    QVariantList out;
    const int n = column_count();
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(value(i));
    return out;
}

SqliteCell SqliteStmt::cell(int col) const
{
    SqliteCell c;
    switch (sqlite3_column_type(m_stmt, col)) {
    case SQLITE_INTEGER:
        c.type = SqliteCell::Integer;
        c.i = sqlite3_column_int64(m_stmt, col);
        break;
    case SQLITE_FLOAT:
        c.type = SqliteCell::Real;
        c.d = sqlite3_column_double(m_stmt, col);
        break;
    case SQLITE_TEXT: {
        // The pointer first: SQLite documents the byte count as valid after it.
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col));
        c.type = SqliteCell::Text;
        c.bytes = QByteArrayView(p, sqlite3_column_bytes(m_stmt, col));
        break;
    }
    case SQLITE_BLOB: {
        const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, col));
        c.type = SqliteCell::Blob;
        c.bytes = QByteArrayView(p, sqlite3_column_bytes(m_stmt, col));
        break;
    }
    default:
        break;
    }
    return c;
}

SqliteTxn::SqliteTxn(SqliteConn &conn) : m_conn(conn)
{
    m_conn.exec(QStringLiteral("begin immediate"));
}

SqliteTxn::~SqliteTxn()
{
    rollback();
}

void SqliteTxn::commit()
{
    m_conn.exec(QStringLiteral("commit"));
    m_done = true;
}

void SqliteTxn::rollback() noexcept
{
    if (m_done) return;
    m_done = true;
    if (!m_conn.in_transaction()) return;
    sqlite3_exec(m_conn.get(), "rollback", nullptr, nullptr, nullptr);
}
