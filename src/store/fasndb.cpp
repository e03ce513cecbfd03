#include "store/fasndb.h"

#include "core/appdefs.h"
#include "core/safefs.h"
#include "db/dberror.h"
#include "db/sql.h"
#include "store/fasn_schemas.h"
#include "store/fasnrec.h"
#include "store/storelog.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMutexLocker>

#include <sqlite3.h>

#include <cerrno>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Open pooled connections by file, whatever thread opened them.
class FasnDbPool
{
public:
    void add(const QString &key, Dbi *dbi)
    {
        QMutexLocker lock(&m_mutex);
        m_conns[key].append(dbi);
    }
    // Removes the connection; true when it was the file's last one.
    bool remove(const QString &key, Dbi *dbi)
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_conns.find(key);
        if (it == m_conns.end()) return false;
        it->removeAll(dbi);
        if (!it->isEmpty()) return false;
        m_conns.erase(it);
        return true;
    }
    int count(const QString &key)
    {
        QMutexLocker lock(&m_mutex);
        return static_cast<int>(m_conns.value(key).size());
    }

private:
    QMutex m_mutex;
    QHash<QString, QList<Dbi *>> m_conns;
};

FasnDbPool &fasn_dbi_pool()
{
    static FasnDbPool pool;
    return pool;
}

QString pool_key(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The logs whose flush the disk refused in this run, by path, and why:
// Linux tells a refusal to one descriptor only, so the holder that heard it
// tells every other one (the writer's, the window's, a replay's), and none
// of them takes that log for on disk again in the run.
class RefusedLogs
{
public:
    QString why(const QString &path)
    {
        QMutexLocker lock(&m_mutex);
        return m_why.value(path);
    }
    void refuse(const QString &path, const QString &why)
    {
        QMutexLocker lock(&m_mutex);
        if (!m_why.contains(path)) m_why.insert(path, why);
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_why.clear();
    }

private:
    QMutex m_mutex;
    QHash<QString, QString> m_why;
};

RefusedLogs &refused_logs()
{
    static RefusedLogs logs;
    return logs;
}

// An I/O error that SQLite met on a yearly file (a commit's sync, the merge
// of its log, a write) may be a failed writeback that its own descriptor
// heard first, and that no descriptor opened later hears again: that log
// is refused for the run, as a refused flush is.
void refuse_log_on_io_error(const QString &db_path, const DbError &e)
{
    if ((e.code() & 0xFF) != SQLITE_IOERR) return;
    const QString why = QStringLiteral("%1: %2").arg(db_path, e.message());
    refused_logs().refuse(pool_key(db_path + QStringLiteral("-wal")), why);
    store_peekerr(QStringLiteral("%1: its commits are not taken for on disk in this run: %2")
                      .arg(db_path, e.message()));
}

// The longest the merge of the log at the last close waits for a lock that
// another program holds on the file. The merge cannot finish while it holds
// it, and the next opener merges the log anyway: a station that stops does
// not wait the busy time-out for it.
constexpr int kCloseMergeMsecs = 100;

void before_close(const QString &key, Dbi &dbi)
{
    if (!fasn_dbi_pool().remove(key, &dbi)) return;
    try {
        dbi.set_busy_timeout(kCloseMergeMsecs);
        const QVariantList r = dbi.wal_checkpoint(QStringLiteral("full"));
        if (!r.isEmpty() && r.first().toLongLong() != 0)
            store_peekwarn(QStringLiteral("%1 merge-wal left to the next opener: the file is "
                                          "locked")
                               .arg(dbi.toString()));
        else
            store_peek(QStringLiteral("%1 merge-wal").arg(dbi.toString()));
    } catch (const DbError &e) {
        refuse_log_on_io_error(dbi.path(), e);
        // Another connection holds the file (a stop does not wait for it):
        // the log stays whole beside the file, and the next opener merges it.
        const int code = e.code() & 0xFF;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            store_peekwarn(QStringLiteral("%1 merge-wal left to the next opener: %2")
                               .arg(dbi.toString(), e.message()));
        else
            store_peekerr(QStringLiteral("%1 merge-wal failed, left to the next opener: %2")
                              .arg(dbi.toString(), e.message()));
    } catch (const std::exception &e) {
        store_peekerr(QStringLiteral("%1 merge-wal failed, left to the next opener: %2")
                          .arg(dbi.toString(), QString::fromUtf8(e.what())));
    }
}

const QString kData = QStringLiteral("data");

// True when `table` has a unique index on exactly (data_sn, tool_sn), which
// the re-sent results' conflict clause needs.
bool has_result_key(Dbi &dbi, const QString &table)
{
    const QVariantList indexes = dbi.fetch_col0(SqlStmt(
        QStringLiteral("select name from pragma_index_list(?) where \"unique\"=1"), {table}));
    for (const QVariant &ix : indexes) {
        QStringList cols;
        for (const QVariant &c : dbi.fetch_col0(
                 SqlStmt(QStringLiteral("select name from pragma_index_info(?)"), {ix.toString()})))
            cols << c.toString();
        cols.sort();
        if (cols == QStringList{QStringLiteral("data_sn"), QStringLiteral("tool_sn")}) return true;
    }
    return false;
}

// Moves every row of `table` that repeats the (data_sn, tool_sn) of an
// earlier row (by row id) into the side table, so that a rebuild with the
// unique key can copy the rest. Rows with a null in either column never
// conflict and stay.
void keep_duplicates_aside(Dbi &dbi, const QString &table)
{
    const QStringList cols = dbi.get_table_cols(table);
    if (!cols.contains(QStringLiteral("data_sn")) || !cols.contains(QStringLiteral("tool_sn")))
        return;
    const QString t = sql_name(table);
    const QString keyed = QStringLiteral("data_sn is not null and tool_sn is not null");
    const QString repeated =
        QStringLiteral("%1 and rowid not in (select min(rowid) from %2 where %1 "
                       "group by data_sn,tool_sn)")
            .arg(keyed, t);
    const qint64 n =
        dbi.fetchone_col0(
               SqlStmt(QStringLiteral("select count(*) from %1 where %2").arg(t, repeated)))
            ->toLongLong();
    if (n == 0) return;

    const QString side = QString::fromLatin1(FASN_DUP_TABLE);
    QList<SqlStmt> batch;
    QStringList common = cols;
    if (dbi.get_tables().contains(side)) {
        const QStringList have = dbi.get_table_cols(side);
        common.removeIf([&have](const QString &c) { return !have.contains(c); });
    } else {
        batch << SqlStmt(
            QStringLiteral("create table %1 as select * from %2 where 0").arg(sql_name(side), t));
    }
    QStringList names;
    for (const QString &c : common)
        names << sql_name(c);
    const QString list = names.join(QLatin1Char(','));
    batch << SqlStmt(QStringLiteral("insert into %1(%2) select %2 from %3 where %4 order by rowid")
                         .arg(sql_name(side), list, t, repeated));
    batch << SqlStmt(QStringLiteral("delete from %1 where %2").arg(t, repeated));
    store_peekwarn(QStringLiteral("[!] '%1' holds %2 rows repeating a (data_sn, tool_sn) of an "
                                  "earlier row: moved to table '%3' of %4")
                       .arg(table)
                       .arg(n)
                       .arg(side, dbi.path()));
    dbi.execbatch(batch);
}

// Creates the tables of a new file, or brings an existing one in line:
// columns, the unique key of `data`, an `info` row, the time index and the
// status index. An older file keeps every row it holds.
void setup_fasndb(Dbi &dbi)
{
    const Scheme scheme(fasn_schemas());
    const QString tlcons = QString::fromLatin1(FASN_DATA_TLCONS);
    const QStringList tables = dbi.get_tables();
    if (!tables.contains(kData)) {
        dbi.execbatch({
            scheme.sql_create_table(kData, true, tlcons),
            scheme.sql_create_table(QStringLiteral("info"), true),
            SqlStmt(QStringLiteral("insert into info(ver) values(?)"), {qint64(DATA_DB_VER)}),
        });
    } else {
        // An interrupted rebuild's backup is what synchronisation restores
        // as `data`: its rows are the ones to keep.
        const QString backup = kData + QStringLiteral("_backup");
        const QString kept = tables.contains(backup) ? backup : kData;
        if (!has_result_key(dbi, kept)) keep_duplicates_aside(dbi, kept);
        dbi.sync(scheme, fasn_ignored_tables(), true, fasn_ext_tlcons());
        if (!has_result_key(dbi, kData)) {
            store_peekwarn(QStringLiteral("[!] '%1' has no unique(data_sn,tool_sn)").arg(kData));
            dbi.recreate_table(scheme, kData, dbi.get_table_cols(kData), {}, true, tlcons);
        }
        const auto infos = dbi.fetchone_col0(SqlStmt(QStringLiteral("select count(*) from info")));
        if (infos && infos->toLongLong() == 0) {
            store_peekwarn(QStringLiteral("[!] 'info' has no row: ver %1").arg(DATA_DB_VER));
            dbi.execute(
                SqlStmt(QStringLiteral("insert into info(ver) values(?)"), {qint64(DATA_DB_VER)}));
        }
    }
    if (!dbi.has_index(QString::fromLatin1(FASN_DATA_TIME_INDEX)))
        dbi.execute(SqlStmt(QString::fromLatin1(FASN_DATA_TIME_INDEX_SQL)));
    if (!dbi.has_index(QString::fromLatin1(FASN_DATA_STATUS_INDEX)))
        dbi.execute(SqlStmt(QString::fromLatin1(FASN_DATA_STATUS_INDEX_SQL)));
}

// The stored version, or nullopt when the file has no `info` row.
std::optional<qint64> stored_ver(Dbi &dbi)
{
    try {
        const auto v = dbi.fetchone_col0(SqlStmt("select ver from info"));
        bool ok = false;
        const qint64 ver = v ? v->toLongLong(&ok) : 0;
        if (!v || !ok || v->isNull()) return std::nullopt;
        return ver;
    } catch (const DbError &) {
        return std::nullopt;
    }
}

// The insert of a result row; with `returning` it reads the row id back.
QString insert_text(bool resent, bool returning)
{
    const QStringList cols = fasn_row_cols().mid(1);
    QStringList marks;
    for (qsizetype i = 0; i < cols.size(); ++i)
        marks << QStringLiteral("?");
    QString t = QStringLiteral("insert into data(%1) values(%2)")
                    .arg(cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    if (resent) t += QStringLiteral(" on conflict(data_sn,tool_sn) do nothing");
    if (returning) t += QStringLiteral(" returning system_sn");
    return t;
}

// Inserts one row's values (no commit): its system_sn, or none when the
// conflict clause passed it over. Where system_sn is the row id, as in every
// file this program makes, SQLite's row id of the insert is read; a file
// whose system_sn is a column of its own has it read back through
// `returning`.
std::optional<qint64> insert_values(Dbi &dbi, const QVariantList &vals, bool resent)
{
    // Built once: the connection keeps the statement of the same text prepared.
    static const QString plain = insert_text(false, false);
    static const QString again = insert_text(true, false);
    static const QString plain_ret = insert_text(false, true);
    static const QString again_ret = insert_text(true, true);
    static const QStringList names = fasn_row_cols().mid(1);
    if (dbi.is_rowid_col(QStringLiteral("data"), QStringLiteral("system_sn")))
        return dbi.insert_rowid(SqlStmt(resent ? again : plain, vals, names));
    const auto sn = dbi.fetchone_col0(SqlStmt(resent ? again_ret : plain_ret, vals, names));
    if (!sn) return std::nullopt;
    return sn->toLongLong();
}

} // namespace

QString fasndb_path(const QString &folder, int year)
{
    return QDir(folder).filePath(QStringLiteral("data%1.db").arg(year, 4, 10, QLatin1Char('0')));
}

int fasndb_current_year()
{
    // QDate::currentDate() reads the time zone afresh (a stat of the zone
    // file when TZ is unset), and the main worker asks once per server pass:
    // the year is taken at most once a second per thread.
    thread_local qint64 s_second = -1;
    thread_local int s_year = 0;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != s_second) {
        s_year = QDate::currentDate().year();
        s_second = now;
    }
    return s_year;
}

std::unique_ptr<Dbi> get_fasn_dbi(const QString &folder, int year, FasnDbSetup setup,
                                  bool check_exists, bool check_ver, Dbi::BusyCancel cancel)
{
    const QString path = fasndb_path(folder, year);
    if (check_exists && !QFileInfo(path).isFile()) return nullptr;
    const QString key = pool_key(path);
    // The hook is set at once: a failure while opening still leaves the pool.
    std::unique_ptr<Dbi> dbi = std::make_unique<Dbi>();
    fasn_dbi_pool().add(key, dbi.get());
    if (cancel) dbi->set_busy_cancel(std::move(cancel));
    try {
        dbi->connect(path, true, MSEC_FASNDB_BUSY_TMOUT, [key](Dbi &d) { before_close(key, d); });
    } catch (...) {
        fasn_dbi_pool().remove(key, dbi.get());
        throw;
    }
    // Stated rather than left to the build's default: a commit through this
    // connection is on disk when it returns, and so may release the journal
    // records of what it stored (a lazy writer sets NORMAL after this).
    dbi->execute(SqlStmt("pragma synchronous=FULL"));
    if (setup == FasnDbSetup::Sync) {
        try {
            setup_fasndb(*dbi); // a throw closes the connection through its destructor
        } catch (const DbError &e) {
            refuse_log_on_io_error(path, e);
            throw;
        }
        return dbi;
    }
    if (check_ver) {
        const auto ver = stored_ver(*dbi);
        if (!ver) {
            dbi->close();
            store_peekwarn(QStringLiteral("%1 has no info table").arg(path));
            return nullptr;
        }
        if (!data_db_ver_compatible(*ver, DATA_DB_VER)) {
            dbi->close();
            store_peekwarn(QStringLiteral("%1 ver %2 too old").arg(path).arg(*ver));
            return nullptr;
        }
    }
    return dbi;
}

int fasn_dbi_pool_count(const QString &folder, int year)
{
    return fasn_dbi_pool().count(pool_key(fasndb_path(folder, year)));
}

FasnDbVer check_fasndb_ver(const QString &folder, int year)
{
    const QString path = fasndb_path(folder, year);
    const QFileInfo fi(path);
    if (!fi.isFile()) return FasnDbVer::Missing;
    // Other bytes are never handed to SQLite, which could write to them.
    if (fi.size() > 0 && has_sqlite_magic_header(path) != std::optional<bool>(true)) {
        store_peekwarn(QStringLiteral("%1 is not a database").arg(path));
        return FasnDbVer::Corrupt;
    }
    try {
        std::unique_ptr<Dbi> dbi = get_fasn_dbi(folder, year, FasnDbSetup::None, true);
        if (!dbi) return FasnDbVer::Missing;
        const auto ver = stored_ver(*dbi);
        if (!ver) return FasnDbVer::NoInfo;
        return data_db_ver_compatible(*ver, DATA_DB_VER) ? FasnDbVer::Ok : FasnDbVer::Mismatch;
    } catch (const DbError &e) {
        store_peekwarn(
            QStringLiteral("%1 cannot be read as a database: %2").arg(path, e.message()));
        return FasnDbVer::Corrupt;
    }
}

FasnDbConn::FasnDbConn(FasnDbGuard &guard, QString folder, YearFn year_now)
    : m_guard(&guard), m_folder(std::move(folder)), m_year_now(std::move(year_now)),
      m_logs(m_folder)
{
}

FasnDbConn::FasnDbConn(QString folder, YearFn year_now)
    : m_folder(std::move(folder)), m_year_now(std::move(year_now)), m_logs(m_folder)
{
}

FasnDbConn::~FasnDbConn()
{
    try {
        close();
    } catch (const std::exception &e) {
        // Destroyed away from its thread: the connection closes itself and
        // logs the misuse; nothing may leave a destructor.
        store_peekerr(QStringLiteral("FasnDbConn close: %1").arg(QString::fromUtf8(e.what())));
        m_dbi.reset();
    }
}

Dbi &FasnDbConn::acquire()
{
    return acquire(m_year_now());
}

Dbi &FasnDbConn::acquire(int year)
{
    if (year <= 0) year = m_year_now();
    if (m_dbi && year == m_year) return *m_dbi;
    close();
    if (!m_guard) {
        // A reader never makes a file: an empty one would stand for the year
        // without its tables and be taken for a damaged database later.
        m_dbi = get_fasn_dbi(m_folder, year, FasnDbSetup::None, true, false, m_busy_cancel);
        if (!m_dbi)
            throw DbError(
                QStringLiteral("no fastening database %1").arg(fasndb_path(m_folder, year)));
        m_year = year;
        return *m_dbi;
    }
    {
        QMutexLocker lock(&m_guard->fasndb_synced_mutex);
        if (!m_guard->fasndb_synced.contains(year)) {
            m_dbi = get_fasn_dbi(m_folder, year, FasnDbSetup::Sync, false, false, m_busy_cancel);
            m_guard->fasndb_synced.insert(year);
        } else {
            m_dbi = get_fasn_dbi(m_folder, year, FasnDbSetup::None, false, false, m_busy_cancel);
        }
    }
    m_year = year;
    if (m_lazy) m_dbi->execute(SqlStmt("pragma synchronous=NORMAL"));
    // Open, the file has its log: held before anything is committed here.
    m_logs.hold(year);
    return *m_dbi;
}

void FasnDbConn::set_lazy_commits(bool lazy)
{
    m_lazy = lazy;
    if (m_dbi)
        m_dbi->execute(SqlStmt(lazy ? "pragma synchronous=NORMAL" : "pragma synchronous=FULL"));
}

bool FasnDbConn::flush_log(int year, QString *why)
{
    if (year <= 0) year = m_dbi ? m_year : m_year_now();
    return m_logs.flush(year, why);
}

FasnLogSync::FasnLogSync(QString folder, FasnDataSync datasync)
    : m_folder(std::move(folder)), m_datasync(std::move(datasync))
{
}

QString FasnLogSync::log_path(int year) const
{
    return pool_key(fasndb_path(m_folder, year) + QStringLiteral("-wal"));
}

void FasnLogSync::forget_refusals()
{
    refused_logs().clear();
}

void FasnLogSync::refuse(Log &log, const QString &path, const QString &why)
{
    log.refused = why;
    refused_logs().refuse(path, why);
}

int FasnLogSync::datasync(int fd) const
{
    return m_datasync ? m_datasync(fd) : ::fdatasync(fd);
}

void FasnLogSync::hold(int year)
{
    Log &log = m_logs[year];
    if (!log.refused.isEmpty()) return;
    const QString path = log_path(year);
    log.refused = refused_logs().why(path);
    if (!log.refused.isEmpty()) return;
    FileFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) {
        // No log: what was committed is in the file, merged and flushed.
        if (errno == ENOENT) return;
        refuse(log, path, sys_error_text(errno, path));
        store_peekerr(QStringLiteral("%1: its commits cannot be flushed in this run: %2")
                          .arg(fasndb_path(m_folder, year), log.refused));
        return;
    }
    struct stat now
    {
    };
    if (!log.fds.empty() && ::fstat(fd.get(), &now) == 0) {
        struct stat held
        {
        };
        if (::fstat(log.fds.back().get(), &held) == 0 && held.st_dev == now.st_dev &&
            held.st_ino == now.st_ino)
            return;
    }
    if (!m_dir.valid()) {
        m_dir.reset(::open(QFile::encodeName(m_folder).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (!m_dir.valid()) {
            refuse(log, path, sys_error_text(errno, m_folder));
            return;
        }
    }
    log.fds.push_back(std::move(fd));
    log.folder_due = true;
}

QString FasnLogSync::refusal(int year)
{
    Log &log = m_logs[year];
    if (log.refused.isEmpty()) log.refused = refused_logs().why(log_path(year));
    return log.refused;
}

bool FasnLogSync::flush(int year, QString *why)
{
    if (m_logs[year].fds.empty()) hold(year);
    Log &log = m_logs[year];
    const QString path = log_path(year);
    if (log.refused.isEmpty()) log.refused = refused_logs().why(path);
    if (log.refused.isEmpty()) {
        for (const FileFd &fd : log.fds) {
            if (datasync(fd.get()) != 0) {
                refuse(log, path, sys_error_text(errno, path));
                break;
            }
        }
    }
    // A log file taken up since: its name in the folder too, once.
    if (log.refused.isEmpty() && log.folder_due) {
        if ((m_datasync ? m_datasync(m_dir.get()) : ::fsync(m_dir.get())) != 0)
            refuse(log, path, sys_error_text(errno, m_folder));
        else
            log.folder_due = false;
    }
    if (!log.refused.isEmpty()) {
        // The pages that failed are clean in the cache now: no later flush
        // of this file can say they reached the disk.
        if (why) *why = log.refused;
        return false;
    }
    // The logs deleted since are flushed: only the current one is held on.
    if (log.fds.size() > 1) log.fds.erase(log.fds.begin(), log.fds.end() - 1);
    return true;
}

void FasnDbConn::set_busy_cancel(Dbi::BusyCancel cancel)
{
    m_busy_cancel = std::move(cancel);
    if (m_dbi) m_dbi->set_busy_cancel(m_busy_cancel);
}

void FasnDbConn::close()
{
    if (m_dbi) {
        m_dbi->close();
        m_dbi.reset();
    }
    m_year = 0;
}

FasnInsert insert_fasn_row(Dbi &dbi, const QVariantList &vals, bool resent)
{
    FasnInsert res;
    if (vals.size() != FASN_ROW_COLS - 1) {
        res.error = QStringLiteral("a result row has %1 values, not %2")
                        .arg(vals.size())
                        .arg(FASN_ROW_COLS - 1);
        return res;
    }
    try {
        const std::optional<qint64> sn = insert_values(dbi, vals, resent);
        dbi.commit();
        if (!sn) {
            res.outcome = FasnInsert::AlreadyStored;
            return res;
        }
        res.outcome = FasnInsert::Stored;
        res.system_sn = *sn;
    } catch (const std::exception &e) {
        if (const auto *db = dynamic_cast<const DbError *>(&e))
            refuse_log_on_io_error(dbi.path(), *db);
        try {
            dbi.rollback();
        } catch (const std::exception &) {
            // The connection is unusable; the insert's own error is the one to report.
        }
        res.outcome = FasnInsert::Failed;
        res.error = QString::fromUtf8(e.what());
    }
    return res;
}

namespace {

// A refusal of one row, after which the transaction goes on; anything else
// is the file's.
bool row_refused(int code)
{
    switch (code & 0xFF) {
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
        return true;
    default:
        return false;
    }
}

} // namespace

QList<FasnInsert>
insert_fasn_group(Dbi &dbi, const QList<FasnGroupRow> &rows,
                  const std::function<void(const QList<FasnInsert> &)> &before_commit)
{
    QList<FasnInsert> out;
    out.reserve(rows.size());
    try {
        dbi.begin();
        for (const FasnGroupRow &row : rows) {
            FasnInsert r;
            if (row.vals.size() != FASN_ROW_COLS - 1) {
                r.error = QStringLiteral("a result row has %1 values, not %2")
                              .arg(row.vals.size())
                              .arg(FASN_ROW_COLS - 1);
                out.append(r);
                continue;
            }
            try {
                const std::optional<qint64> sn = insert_values(dbi, row.vals, row.resent);
                r.outcome = sn ? FasnInsert::Stored : FasnInsert::AlreadyStored;
                if (sn) r.system_sn = *sn;
            } catch (const DbError &e) {
                // SQLite may have ended the whole transaction: then nothing stands.
                if (!row_refused(e.code()) || !dbi.in_transaction()) throw;
                r.error = e.message();
            }
            out.append(r);
        }
        if (before_commit) before_commit(out);
        dbi.commit();
    } catch (const std::exception &e) {
        if (const auto *db = dynamic_cast<const DbError *>(&e))
            refuse_log_on_io_error(dbi.path(), *db);
        try {
            dbi.rollback();
        } catch (const std::exception &) {
            // The connection is unusable; the group's own error is the one to report.
        }
        throw FasnStoreError(QString::fromUtf8(e.what()));
    }
    return out;
}
