#pragma once
// Access object of one SQLite database: one connection with a fixed
// discipline. Every write commits at once; a batch is one transaction; a
// failing write is rolled back, logged with its statement (password values
// as "****") and passed on as DbError. Reads never commit.
// The statements of execute and the reads are kept prepared for the next
// call with the same text (a few per connection, the most recent kept), so
// that a statement run over and over, like a result's insert, is prepared
// once per connection.
//
// Threads: a Dbi belongs to the thread that connected it. Every call from
// another thread is refused with DbError; only the destructor may run
// elsewhere (it still closes the connection, and logs the misuse).
//
// Connections open with SQLite's defensive configuration, untrusted schema,
// and triggers and views switched off: the station uses none of them, and a
// foreign file (an imported configuration copy) cannot run its own SQL
// inside the station's writes.

#include "core/record.h"
#include "db/scheme.h"
#include "db/sql.h"
#include "db/sqlite_raii.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Dbi;
class DbiStmtLease;

// Reads a large result a batch of rows at a time. Owned by the reader; must
// not outlive its Dbi and is used on the Dbi's thread.
class DbCursor
{
public:
    DbCursor(DbCursor &&) = default;
    // Up to n rows as column name -> value records; empty when done.
    QList<Record> fetchmany(int n);
    // Up to n rows as value lists.
    QList<QVariantList> fetchmany_list(int n);
    // The next row, read in place through the statement (SqliteStmt::cell)
    // until the next call; nullptr when done.
    const SqliteStmt *next_row();
    QStringList column_names() const { return m_cols; }

private:
    friend class Dbi;
    DbCursor(const Dbi &dbi, const SqlStmt &st);
    bool next();

    const Dbi *m_dbi;
    std::unique_ptr<SqliteStmt> m_stmt;
    QStringList m_cols;
    bool m_done = false;
};

class Dbi
{
public:
    using CloseHook = std::function<void(Dbi &)>;
    // Asked while the connection waits for another connection's lock:
    // true ends the wait at once (SQLITE_BUSY), however much of the busy
    // time-out is left. Called on the connection's thread; what it reads
    // may be set from any thread.
    using BusyCancel = std::function<bool()>;

    // Seconds of lock wait while the connection opens.
    static constexpr int connect_timeout = 5;
    // Default busy time-out, milliseconds.
    static constexpr int BYSY_TIMEOUT = 10000;

    Dbi() = default;
    virtual ~Dbi();
    Dbi(const Dbi &) = delete;
    Dbi &operator=(const Dbi &) = delete;

    // A new Dbi, connected. `wal_mode`: true "wal", false "delete", absent:
    // the file keeps its journal mode.
    static std::unique_ptr<Dbi> open(const QString &path,
                                     std::optional<bool> wal_mode = std::nullopt,
                                     int busy_tmout = BYSY_TIMEOUT, CloseHook before_close = {});
    Dbi &connect(const QString &path, std::optional<bool> wal_mode = std::nullopt,
                 int busy_tmout = BYSY_TIMEOUT, CloseHook before_close = {});
    // Waits for a lock end early when `cancel` says so (a worker told to
    // stop, whose time for it is up): the opening wait, the busy time-out
    // and the merge of the log at close all ask it between short sleeps.
    // Set before connect(), or at any time on the connection's thread.
    void set_busy_cancel(BusyCancel cancel);
    // Replaces the busy time-out of the open connection (a cancel stays).
    void set_busy_timeout(int ms);
    // Runs the hook, closes the connection and logs; later calls do nothing.
    void close();
    bool is_open() const { return bool(m_conn); }
    QString path() const { return m_path; }
    // "Dbi-<connection in hex> (<path>) <thread>", or "Dbi-NoConn <thread>".
    QString toString() const;

    // Runs one statement and commits.
    void execute(const SqlStmt &st);
    // Runs the statements in one transaction with one commit; on the first
    // failure nothing of the batch remains.
    void execbatch(const QList<SqlStmt> &sts);

    // Reads. Rows come in three forms: records (column name -> value, in
    // result order), value lists, or the first column's value alone. Neither
    // commits: a writing statement read here (an insert with `returning`)
    // is committed by SQLite when it completes, as every other write.
    std::optional<Record> fetchone(const SqlStmt &st) const;
    QList<Record> fetch(const SqlStmt &st) const;
    std::optional<QVariantList> fetchone_list(const SqlStmt &st) const;
    QList<QVariantList> fetch_list(const SqlStmt &st) const;
    std::optional<QVariant> fetchone_col0(const SqlStmt &st) const;
    QVariantList fetch_col0(const SqlStmt &st) const;
    // A cursor over the statement's rows for reading in batches.
    DbCursor cursor(const SqlStmt &st) const;

    QList<Record> select(const QString &table, const SqlCols &cols = {}, const SqlWhere &where = {},
                         const QString &join = {}, const SqlLimit &limit = {}) const;
    void insert(const QString &table, const Record &rec);
    void insconfl(const QString &table, const Record &rec, const SqlNames &pks,
                  const SqlUpsets &upsets = {}, const SqlWhere &where = {});
    void update(const QString &table, const Record &rec, const SqlWhere &where);
    void delete_rows(const QString &table, const SqlWhere &where);

    // Opens a transaction that takes the write lock at once ("begin
    // immediate"): the statements up to commit() or rollback() are one
    // write with one commit. Nothing when one is open already.
    void begin();
    // Opens a read transaction ("begin deferred"): every read up to commit()
    // or rollback() sees the file as the first of them found it, whatever
    // other connections write meanwhile (in WAL mode they are not held up).
    // Nothing when one is open already.
    void begin_read();
    // Commit or roll back an open transaction; nothing when none is open.
    void commit();
    void rollback();
    bool in_transaction() const { return m_conn.in_transaction(); }

    qint64 last_insert_rowid() const;
    // Rows changed by the last write.
    qint64 changes() const;
    // Runs an insert without `returning`, kept prepared, and commits nothing
    // (in an open transaction it stays part of it): the row id of the row it
    // inserted, or none when it inserted none (passed over by its conflict
    // clause). Cheaper than reading the id back through `returning`, which
    // makes SQLite build and drop a result table at every run.
    std::optional<qint64> insert_rowid(const SqlStmt &st);
    // True when `col` is `table`'s row id under another name (its only key
    // column, with no index of its own), so that the id of an inserted row
    // is its value. Remembered while the connection is open.
    bool is_rowid_col(const QString &table, const QString &col) const;

    // Every table of sqlite_master, in catalogue order (sqlite_* included).
    QStringList get_tables() const;
    // The live table's column names in table order.
    QStringList get_table_cols(const QString &name) const;
    // True when the index exists (pragma index_info gives rows).
    bool has_index(const QString &name) const;
    // "pragma schema_version", or none when the file is not a database.
    std::optional<qint64> get_schema_version() const;
    // "pragma wal_checkpoint(<mode>)": passive, full, restart or truncate.
    QVariantList wal_checkpoint(const QString &mode = QStringLiteral("full"));

    // Brings the database in line with `scheme` (the yearly form): tables in
    // `ignored_tables` and SQLite's own tables are left alone; new tables are
    // created with the inline key when `inline_pk` and with their extra
    // constraint from `ext_tlcons`; no default rows are written.
    void sync(const Scheme &scheme, const QStringList &ignored_tables = {}, bool inline_pk = false,
              const QHash<QString, QString> &ext_tlcons = {});
    // Rebuilds `table` from the schema through "<table>_backup", keeping the
    // `common` columns and setting the `added` ones to their defaults.
    void recreate_table(const Scheme &scheme, const QString &table, const QStringList &common,
                        const QStringList &added, bool inline_pk = false,
                        const QString &ext_tlcons = {});

protected:
    // How a synchronisation runs: the yearly form above, or the configuration
    // form of Database (default rows for new settings tables, its own texts).
    struct SyncForm
    {
        bool config = false;
        QStringList settings;
        QStringList ignored;
        bool inline_pk = false;
        QHash<QString, QString> ext_tlcons;
    };
    void sync_with(const Scheme &scheme, const SyncForm &form);
    void recreate_with(const Scheme &scheme, const QString &table, const QStringList &common,
                       const QStringList &added, const SyncForm &form);

    // DbError unless open and called on the owner thread.
    void check_use() const;

private:
    // The connection waits up to `ms` for a lock: SQLite's own busy
    // time-out, or busy_wait when a cancel is set.
    void set_busy_ms(int ms);
    static int busy_wait(void *dbi, int count);

    friend class DbCursor;
    friend class DbiStmtLease;
    template <typename Fn> auto read(const char *what, const SqlStmt &st, Fn fn) const;

    // Statements kept prepared, most recently used first; each is reset and
    // its values cleared when it comes back.
    struct KeptStmt
    {
        QString text;
        std::unique_ptr<SqliteStmt> stmt;
    };
    static constexpr size_t kept_stmts_max = 16;

    QString m_path;
    SqliteConn m_conn;
    mutable std::vector<KeptStmt> m_kept;
    // is_rowid_col's answers by "<table>.<column>", until the connection
    // closes or a synchronisation may have rebuilt a table.
    mutable QHash<QString, bool> m_rowid_cols;
    CloseHook m_before_close;
    BusyCancel m_busy_cancel;
    int m_busy_ms = 0;
    // When the current wait for a lock began (steady clock, µs).
    qint64 m_busy_since = 0;
    QThread *m_owner = nullptr;
    bool m_closed = false;
    bool m_closing = false;
};

// True when the file begins with "SQLite format 3" and a zero byte, false for
// other bytes; none (logged) when the file cannot be read.
std::optional<bool> has_sqlite_magic_header(const QString &path);
