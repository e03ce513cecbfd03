#pragma once
// Thin RAII over the SQLite C API: the connection handle, a prepared
// statement and a transaction. No policy here (logging, commit discipline,
// thread ownership): that is Dbi's. A handle is used by one thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

// Owns a sqlite3 connection; closes it on destruction. Statements still
// alive when it closes keep the connection until they are finalized.
class SqliteConn
{
public:
    SqliteConn() = default;
    ~SqliteConn() { close(); }
    SqliteConn(const SqliteConn &) = delete;
    SqliteConn &operator=(const SqliteConn &) = delete;

    // Opens (creating when missing) the file; DbError on failure.
    void open(const QString &path);
    // Opens the existing file for reading only: nothing is created, written
    // or rolled back into it; DbError on failure.
    void open_readonly(const QString &path);
    void close();
    sqlite3 *get() const { return m_db; }
    explicit operator bool() const { return m_db != nullptr; }

    // Runs a statement text without values and without rows; DbError on failure.
    void exec(const QString &text);
    bool in_transaction() const;
    // DbError from the connection's last error.
    [[noreturn]] void raise(int rc) const;

private:
    sqlite3 *m_db = nullptr;
};

// One column of the current row as SQLite holds it: its storage class and
// value. Text (UTF-8 as stored, not checked) and blob bytes stay valid until
// the statement steps again or is reset.
struct SqliteCell
{
    enum Type { Null, Integer, Real, Text, Blob };
    Type type = Null;
    qint64 i = 0;
    double d = 0;
    QByteArrayView bytes;
};

// One prepared statement. The text must hold exactly one statement.
class SqliteStmt
{
public:
    SqliteStmt(const SqliteConn &conn, const QString &text);
    ~SqliteStmt();
    SqliteStmt(const SqliteStmt &) = delete;
    SqliteStmt &operator=(const SqliteStmt &) = delete;

    // Binds the values in order: integers as integers, reals as reals, texts
    // as UTF-8, bytes as blobs, NULL as NULL; DbError for any other type or a
    // count that differs from the statement's placeholders.
    void bind(const QVariantList &params);
    // True while a row is ready; false when done; DbError on failure.
    bool step();
    // Runs to the end, discarding rows.
    void run();
    void reset();
    // Drops the bound values (texts are held by the statement until then,
    // or until the next bind; blobs are copies held by SQLite).
    void clear_bindings();
    bool readonly() const;

    int column_count() const;
    QStringList column_names() const;
    // The column's value: integer as qint64, real as double, text as QString,
    // blob as QByteArray, NULL as an invalid QVariant.
    QVariant value(int col) const;
    QVariantList row() const;
    // The column without conversion, for readers of many rows.
    SqliteCell cell(int col) const;

private:
    const SqliteConn &m_conn;
    sqlite3_stmt *m_stmt = nullptr;
    // The UTF-8 bytes of the bound texts, which SQLite reads in place.
    QList<QByteArray> m_bound;
};

// A write transaction ("begin immediate"): rolled back on destruction unless
// committed. Never issues a ROLLBACK when SQLite already ended the
// transaction itself.
class SqliteTxn
{
public:
    explicit SqliteTxn(SqliteConn &conn);
    ~SqliteTxn();
    SqliteTxn(const SqliteTxn &) = delete;
    SqliteTxn &operator=(const SqliteTxn &) = delete;

    void commit();
    // Rolls back when a transaction is still open; never throws.
    void rollback() noexcept;

private:
    SqliteConn &m_conn;
    bool m_done = false;
};
