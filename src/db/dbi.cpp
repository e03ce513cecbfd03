/*
 * Implements Dbi, one SQLite connection bound to the thread that opened it, with its batch cursor
 * and a small cache of prepared statements. Nearly every call passes check_use first. Writes go
 * through execute, which commits at once and rolls back on failure, or execbatch, which wraps the
 * batch in one SqliteTxn. Reads share the read template: it borrows a prepared statement through
 * DbiStmtLease, hands it to a lambda that shapes the rows, and logs a failure with its statement
 * before rethrowing. Lock waits use SQLite's busy time-out or, when a cancel is set, busy_wait's
 * own sleep schedule.
 */
#include "db/dbi.h"

#include "db/dberror.h"
#include "db/dblog.h"

#include <QCoreApplication>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <iterator>

// Name for log lines: the thread's object name, "MainThread" for the application's thread, else
// the native thread id in hex.
static QString threadName()
{
    QThread *t = QThread::currentThread();
    if (!t->objectName().isEmpty()) return t->objectName();
    if (QCoreApplication::instance() && t == QCoreApplication::instance()->thread())
        return QStringLiteral("MainThread");
    return QStringLiteral("Thread-%1").arg(quintptr(QThread::currentThreadId()), 0, 16);
}

// The sleeps between a waiting connection's tries, as SQLite's own busy
// time-out makes them, but never longer than the last: a cancel is seen
// within that.
static constexpr int kBusySleepsMs[] = {1, 2, 5, 10, 15, 20, 25};

// In microseconds: counted in whole milliseconds, a wait could end up to a
// millisecond before its time-out.
static qint64 steady_usecs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Fills by position, so cols must be this statement's column names in result order.
static Record makeRecord(const SqliteStmt &s, const QStringList &cols)
{
    Record r;
    for (int i = 0; i < cols.size(); ++i)
        r.insert(cols[i], s.value(i));
    return r;
}

// ---- kept statements ----

// A statement of `text` for one call: the kept one when there is one, else a
// new one; handed back to the connection's kept statements afterwards, reset.
class DbiStmtLease
{
public:
    // Linear search over at most kept_stmts_max entries. A found statement leaves the list while
    // leased, so a nested call with the same text prepares its own rather than stepping a
    // statement already in use.
    DbiStmtLease(const Dbi &dbi, const QString &text) : m_dbi(dbi), m_text(text)
    {
        auto &kept = dbi.m_kept;
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->text != text) continue;
            m_stmt = std::move(it->stmt);
            kept.erase(it);
            return;
        }
        m_stmt = std::make_unique<SqliteStmt>(dbi.m_conn, text);
    }
    // Reset and clear run before the checks, so a statement that is dropped is also left idle.
    ~DbiStmtLease()
    {
        // A reset ends the statement's read of the database; it never throws.
        m_stmt->reset();
        m_stmt->clear_bindings();
        auto &kept = m_dbi.m_kept;
        // Closed meanwhile, or the same text already back from a nested call.
        if (!m_dbi.m_conn || m_dbi.m_closed) return;
        for (const auto &k : kept)
            if (k.text == m_text) return;
        // Newest first; a seventeenth distinct text pushes the least recently returned statement
        // off the back.
        kept.insert(kept.begin(), Dbi::KeptStmt{m_text, std::move(m_stmt)});
        if (kept.size() > Dbi::kept_stmts_max) kept.pop_back();
    }
    DbiStmtLease(const DbiStmtLease &) = delete;
    DbiStmtLease &operator=(const DbiStmtLease &) = delete;

    SqliteStmt &operator*() const { return *m_stmt; }
    SqliteStmt *operator->() const { return m_stmt.get(); }

private:
    const Dbi &m_dbi;
    QString m_text;
    std::unique_ptr<SqliteStmt> m_stmt;
};

// ---- cursor ----

DbCursor::DbCursor(const Dbi &dbi, const SqlStmt &st) : m_dbi(&dbi)
{
    // A fresh statement rather than a kept one, because it stays mid-result across calls while the
    // Dbi prepares others.
    m_stmt = std::make_unique<SqliteStmt>(dbi.m_conn, st.text);
    m_stmt->bind(st.params);
    m_cols = m_stmt->column_names();
}

// The use check on every row makes a cursor read after close or from another thread throw; m_done
// keeps step from running again once the result ended.
bool DbCursor::next()
{
    m_dbi->check_use();
    if (m_done) return false;
    if (!m_stmt->step()) {
        m_done = true;
        return false;
    }
    return true;
}

const SqliteStmt *DbCursor::next_row()
{
    return next() ? m_stmt.get() : nullptr;
}

QList<Record> DbCursor::fetchmany(int n)
{
    QList<Record> out;
    // At most n rows; n of zero or less returns empty without stepping.
    while (out.size() < n && next())
        out.append(makeRecord(*m_stmt, m_cols));
    return out;
}

QList<QVariantList> DbCursor::fetchmany_list(int n)
{
    QList<QVariantList> out;
    while (out.size() < n && next())
        out.append(m_stmt->row());
    return out;
}

// ---- connection ----

Dbi::~Dbi()
{
    if (!m_conn || m_closed) return;
    // The owner is taken over only after logging, so that close's thread check passes.
    if (m_owner && QThread::currentThread() != m_owner)
        db_log(DbLogLevel::Error, toString() + QStringLiteral(" destroyed outside its thread"));
    // A destructor cannot refuse: close on this thread rather than leak.
    m_owner = QThread::currentThread();
    close();
}

std::unique_ptr<Dbi> Dbi::open(const QString &path, std::optional<bool> wal_mode, int busy_tmout,
                               CloseHook before_close)
{
    auto dbi = std::make_unique<Dbi>();
    dbi->connect(path, wal_mode, busy_tmout, std::move(before_close));
    return dbi;
}

Dbi &Dbi::connect(const QString &path, std::optional<bool> wal_mode, int busy_tmout,
                  CloseHook before_close)
{
    if (m_conn) throw DbError(toString() + QStringLiteral(" is already connected"));
    m_path = path;
    // The owner is set only once the open succeeded; on a later failure it is cleared and the
    // connection closed, so the object can connect again.
    m_conn.open(path);
    m_owner = QThread::currentThread();
    sqlite3 *db = m_conn.get();
    try {
        // The file's own schema is not trusted: no triggers, no views, no
        // functions with side effects from it, no writes to the catalogue.
        int ignored = 0;
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored);
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &ignored);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &ignored);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &ignored);
        set_busy_ms(connect_timeout * 1000);
        if (wal_mode.has_value()) {
            SqliteStmt st(m_conn, *wal_mode ? QStringLiteral("pragma journal_mode=wal")
                                            : QStringLiteral("pragma journal_mode=delete"));
            st.run();
        }
        // From here on the busy time-out replaces the opening wait.
        set_busy_ms(busy_tmout);
    } catch (const DbError &e) {
        db_log(DbLogLevel::Error, QStringLiteral("dbi.connect %1:%2").arg(path, e.message()));
        m_conn.close();
        m_owner = nullptr;
        throw;
    }
    m_before_close = std::move(before_close);
    // Cleared so a Dbi closed earlier and connected again passes check_use.
    m_closed = false;
    db_log(DbLogLevel::Debug, toString() + QStringLiteral(" open"));
    return *this;
}

void Dbi::set_busy_cancel(BusyCancel cancel)
{
    // Stored even when not connected, so connect's set_busy_ms installs busy_wait; on an open
    // connection the handler is installed again with the current time-out.
    m_busy_cancel = std::move(cancel);
    if (!m_conn || m_closed) return;
    check_use();
    set_busy_ms(m_busy_ms);
}

void Dbi::set_busy_timeout(int ms)
{
    check_use();
    set_busy_ms(ms);
}

// SQLite keeps only one of a busy handler and a busy time-out, so setting either replaces the
// other; with a cancel, busy_wait enforces m_busy_ms itself.
void Dbi::set_busy_ms(int ms)
{
    m_busy_ms = ms;
    if (m_busy_cancel)
        sqlite3_busy_handler(m_conn.get(), &Dbi::busy_wait, this);
    else
        sqlite3_busy_timeout(m_conn.get(), ms);
}

// Returning 0 makes SQLite give up with SQLITE_BUSY, 1 makes it try again. Count is 0 on a wait's
// first call, which starts its clock. With 10000 ms, count 3 sleeps 10 ms and count 9 sleeps 25,
// the last entry; with 400 µs left it sleeps (400 + 999) / 1000 = 1 ms.
int Dbi::busy_wait(void *dbi, int count)
{
    Dbi &d = *static_cast<Dbi *>(dbi);
    try {
        if (d.m_busy_cancel()) return 0;
    } catch (...) {
        // Nothing may leave SQLite's callback: a cancel that fails ends the wait.
        return 0;
    }
    const qint64 now = steady_usecs();
    if (count == 0) d.m_busy_since = now;
    const qint64 left_us = qint64(d.m_busy_ms) * 1000 - (now - d.m_busy_since);
    if (left_us <= 0) return 0;
    const auto step = std::min<std::size_t>(std::size_t(count), std::size(kBusySleepsMs) - 1);
    sqlite3_sleep(int(std::min<qint64>(kBusySleepsMs[step], (left_us + 999) / 1000)));
    return 1;
}

void Dbi::close()
{
    // m_closing makes a close from inside the hook return here.
    if (!m_conn || m_closed || m_closing) return;
    if (QThread::currentThread() != m_owner)
        throw DbError(toString() + QStringLiteral(" closed outside its thread"));
    // The hook still uses the connection (a checkpoint); a close from inside
    // it does nothing.
    m_closing = true;
    if (m_before_close) {
        try {
            m_before_close(*this);
        } catch (const std::exception &e) {
            db_log(DbLogLevel::Error,
                   toString() + QStringLiteral(" before_close:") + QString::fromUtf8(e.what()));
        } catch (...) {
            db_log(DbLogLevel::Error, toString() + QStringLiteral(" before_close:unknown error"));
        }
    }
    // Taken before the connection closes, after which toString would read "Dbi-NoConn".
    const QString name = toString();
    // Kept statements are dropped before the connection closes, so none outlives it.
    m_kept.clear();
    m_rowid_cols.clear();
    m_closed = true;
    m_closing = false;
    m_conn.close();
    db_log(DbLogLevel::Debug, name + QStringLiteral(" closed"));
}

QString Dbi::toString() const
{
    const QString thread = QLatin1Char('<') + threadName() + QLatin1Char('>');
    if (!m_conn) return QStringLiteral("Dbi-NoConn ") + thread;
    return QStringLiteral("Dbi-%1 (%2) %3").arg(quintptr(m_conn.get()), 0, 16).arg(m_path, thread);
}

void Dbi::check_use() const
{
    // m_path is named rather than toString, which would show a closed connection's handle.
    if (!m_conn || m_closed) throw DbError(QStringLiteral("database %1 is not open").arg(m_path));
    if (QThread::currentThread() != m_owner)
        throw DbError(toString() + QStringLiteral(" used outside the thread that opened it"));
}

// ---- writing ----

void Dbi::execute(const SqlStmt &st)
{
    check_use();
    // The statement may change a table's form.
    m_rowid_cols.clear();
    try {
        {
            // The scope ends the lease, resetting the statement, before any commit.
            DbiStmtLease s(*this, st.text);
            s->bind(st.params);
            s->run();
        }
        // Commits a transaction opened earlier by begin(); otherwise the statement already
        // committed on its own.
        if (m_conn.in_transaction()) m_conn.exec(QStringLiteral("commit"));
    } catch (const DbError &e) {
        // The rollback's result is ignored so that the original error is the one passed on.
        if (m_conn.in_transaction())
            sqlite3_exec(m_conn.get(), "rollback", nullptr, nullptr, nullptr);
        db_log(DbLogLevel::Error, QStringLiteral("dbi.execute sql=") + sql_log_text(st) +
                                      QLatin1Char(':') + e.message());
        throw;
    }
}

void Dbi::execbatch(const QList<SqlStmt> &sts)
{
    check_use();
    m_rowid_cols.clear();
    try {
        SqliteTxn txn(m_conn);
        // Runs of the same text (rows of one table) reuse one prepared statement.
        std::unique_ptr<SqliteStmt> s;
        const QString *prepared = nullptr;
        for (const SqlStmt &st : sts) {
            // `prepared` points into sts, alive for the loop. Texts A, A, B, A prepare three
            // times.
            if (!s || *prepared != st.text) {
                s.reset();
                s = std::make_unique<SqliteStmt>(m_conn, st.text);
                prepared = &st.text;
            } else {
                s->reset();
            }
            s->bind(st.params);
            s->run();
        }
        // The statement is finalized before the transaction commits.
        s.reset();
        txn.commit();
    } catch (const DbError &e) {
        QStringList texts;
        for (const SqlStmt &st : sts)
            texts.append(sql_log_text(st));
        db_log(DbLogLevel::Error, QStringLiteral("dbi.execbatch sqls=[") +
                                      texts.join(QStringLiteral("; ")) + QStringLiteral("]:") +
                                      e.message());
        throw;
    }
}

void Dbi::begin()
{
    check_use();
    // Takes the write lock now, so any busy wait happens here rather than at the first write.
    if (!m_conn.in_transaction()) m_conn.exec(QStringLiteral("begin immediate"));
}

void Dbi::begin_read()
{
    check_use();
    if (!m_conn.in_transaction()) m_conn.exec(QStringLiteral("begin deferred"));
}

void Dbi::commit()
{
    check_use();
    if (m_conn.in_transaction()) m_conn.exec(QStringLiteral("commit"));
}

void Dbi::rollback()
{
    check_use();
    if (m_conn.in_transaction()) m_conn.exec(QStringLiteral("rollback"));
}

qint64 Dbi::last_insert_rowid() const
{
    check_use();
    return sqlite3_last_insert_rowid(m_conn.get());
}

qint64 Dbi::changes() const
{
    check_use();
    return sqlite3_changes64(m_conn.get());
}

std::optional<qint64> Dbi::insert_rowid(const SqlStmt &st)
{
    check_use();
    try {
        DbiStmtLease s(*this, st.text);
        s->bind(st.params);
        s->run();
        // Zero when the insert added nothing, for example a row passed over by its conflict
        // clause.
        if (changes() == 0) return std::nullopt;
        return last_insert_rowid();
    } catch (const DbError &e) {
        db_log(DbLogLevel::Error, QStringLiteral("dbi.insert_rowid sql=") + sql_log_text(st) +
                                      QLatin1Char(':') + e.message());
        throw;
    }
}

bool Dbi::is_rowid_col(const QString &table, const QString &col) const
{
    check_use();
    const QString key = table + QLatin1Char('.') + col;
    // Cache answers come from a table's form before any later execute cleared them.
    if (const auto it = m_rowid_cols.constFind(key); it != m_rowid_cols.cend()) return *it;
    // A key column that is not the row id (declared "int", a key of several
    // columns, a table without row ids) has an index of its own.
    const QList<QVariantList> keys = fetch_list(
        SqlStmt(QStringLiteral("select name from pragma_table_info(?) where pk>0"), {table}));
    // "id integer primary key" gives one key column and no key index, so true; "id int primary
    // key" gets an index with origin 'pk', so false; a two-column key gives two rows, so false.
    const bool only_key = keys.size() == 1 && keys.constFirst().value(0).toString() == col;
    const bool own_index =
        fetchone_col0(
            SqlStmt(QStringLiteral("select count(*) from pragma_index_list(?) where origin='pk'"),
                    {table}))
            ->toLongLong() != 0;
    const bool rowid = only_key && !own_index;
    m_rowid_cols.insert(key, rowid);
    return rowid;
}

// ---- reading ----

template <typename Fn> auto Dbi::read(const char *what, const SqlStmt &st, Fn fn) const
{
    check_use();
    try {
        DbiStmtLease s(*this, st.text);
        s->bind(st.params);
        // fn runs while the lease lives, so the statement is reset and kept only after the rows
        // are read.
        return fn(*s);
    } catch (const DbError &e) {
        db_log(DbLogLevel::Error, QStringLiteral("dbi.%1 sql=").arg(QLatin1String(what)) +
                                      sql_log_text(st) + QLatin1Char(':') + e.message());
        throw;
    }
}

// A writing statement read for its first row (`returning`) is run to its end
// so that its changes are complete before it is finalized.
static void finishFirst(SqliteStmt &s)
{
    // Read-only statements stop after their first row; writing ones run to the end.
    if (!s.readonly()) s.run();
}

std::optional<Record> Dbi::fetchone(const SqlStmt &st) const
{
    return read("fetchone", st, [](SqliteStmt &s) -> std::optional<Record> {
        if (!s.step()) return std::nullopt;
        Record r = makeRecord(s, s.column_names());
        finishFirst(s);
        return r;
    });
}

QList<Record> Dbi::fetch(const SqlStmt &st) const
{
    return read("fetch", st, [](SqliteStmt &s) {
        QList<Record> out;
        const QStringList cols = s.column_names();
        while (s.step())
            out.append(makeRecord(s, cols));
        return out;
    });
}

std::optional<QVariantList> Dbi::fetchone_list(const SqlStmt &st) const
{
    return read("fetchone", st, [](SqliteStmt &s) -> std::optional<QVariantList> {
        if (!s.step()) return std::nullopt;
        QVariantList r = s.row();
        finishFirst(s);
        return r;
    });
}

QList<QVariantList> Dbi::fetch_list(const SqlStmt &st) const
{
    return read("fetch", st, [](SqliteStmt &s) {
        QList<QVariantList> out;
        while (s.step())
            out.append(s.row());
        return out;
    });
}

std::optional<QVariant> Dbi::fetchone_col0(const SqlStmt &st) const
{
    return read("fetchone", st, [](SqliteStmt &s) -> std::optional<QVariant> {
        if (!s.step()) return std::nullopt;
        // A statement with no result columns yields a null QVariant instead of reading column 0.
        QVariant v = s.column_count() > 0 ? s.value(0) : QVariant();
        finishFirst(s);
        return v;
    });
}

QVariantList Dbi::fetch_col0(const SqlStmt &st) const
{
    return read("fetch", st, [](SqliteStmt &s) {
        QVariantList out;
        while (s.step())
            out.append(s.column_count() > 0 ? s.value(0) : QVariant());
        return out;
    });
}

DbCursor Dbi::cursor(const SqlStmt &st) const
{
    check_use();
    try {
        // Preparing and binding happen in the cursor's constructor, so their failure is logged
        // here.
        return DbCursor(*this, st);
    } catch (const DbError &e) {
        db_log(DbLogLevel::Error, QStringLiteral("dbi.cursor sql=") + sql_log_text(st) +
                                      QLatin1Char(':') + e.message());
        throw;
    }
}

QList<Record> Dbi::select(const QString &table, const SqlCols &cols, const SqlWhere &where,
                          const QString &join, const SqlLimit &limit) const
{
    return fetch(sql_select(table, cols, where, join, limit));
}

void Dbi::insert(const QString &table, const Record &rec)
{
    execute(sql_insert(table, rec));
}

void Dbi::insconfl(const QString &table, const Record &rec, const SqlNames &pks,
                   const SqlUpsets &upsets, const SqlWhere &where)
{
    execute(sql_insconfl(table, rec, pks, upsets, where));
}

void Dbi::update(const QString &table, const Record &rec, const SqlWhere &where)
{
    execute(sql_update(table, rec, where));
}

void Dbi::delete_rows(const QString &table, const SqlWhere &where)
{
    execute(sql_delete(table, where));
}

// ---- catalogue ----

QStringList Dbi::get_tables() const
{
    QStringList out;
    // sqlite_master lists SQLite's own tables too, such as sqlite_sequence.
    for (const QVariant &v :
         fetch_col0(QStringLiteral("select name from sqlite_master where type='table'")))
        out.append(v.toString());
    return out;
}

QStringList Dbi::get_table_cols(const QString &name) const
{
    QStringList out;
    const SqlStmt st(QStringLiteral("select name from pragma_table_info(?) order by cid"), {name});
    for (const QVariant &v : fetch_col0(st))
        out.append(v.toString());
    return out;
}

bool Dbi::has_index(const QString &name) const
{
    // index_info gives rows only for an existing index, so a first row means it exists.
    return fetchone_col0(SqlStmt(QStringLiteral("select name from pragma_index_info(?)"), {name}))
        .has_value();
}

std::optional<qint64> Dbi::get_schema_version() const
{
    check_use();
    try {
        // Prepared fresh, not kept, and the error logged only at Debug: a file that is not a
        // database is an expected answer here.
        SqliteStmt s(m_conn, QStringLiteral("pragma schema_version"));
        if (!s.step()) return std::nullopt;
        return s.value(0).toLongLong();
    } catch (const DbError &e) {
        db_log(DbLogLevel::Debug,
               toString() + QStringLiteral(" get_schema_version:") + e.message());
        return std::nullopt;
    }
}

QVariantList Dbi::wal_checkpoint(const QString &mode)
{
    static const QStringList modes = {QStringLiteral("passive"), QStringLiteral("full"),
                                      QStringLiteral("restart"), QStringLiteral("truncate")};
    const QString m = mode.toLower();
    if (!modes.contains(m)) throw DbError(QStringLiteral("unknown checkpoint mode '%1'").arg(mode));
    return fetchone_list(QStringLiteral("pragma wal_checkpoint(%1)").arg(m))
        .value_or(QVariantList());
}

std::optional<bool> has_sqlite_magic_header(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        db_log(DbLogLevel::Error,
               QStringLiteral("has_sqlite_magic_header %1:%2").arg(path, f.errorString()));
        return std::nullopt;
    }
    // A file shorter than 16 bytes reads fewer bytes, compares unequal and gives false.
    const QByteArray head = f.read(16);
    return head == QByteArray("SQLite format 3\0", 16);
}
