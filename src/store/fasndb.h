#pragma once
// Yearly fastening databases "data<YYYY>.db": opening, with creation or
// synchronisation once per run; the pool of open connections per file, whose
// last one to close merges the write-ahead log into the file; the version
// check; the insert of a result row.
//
// Threads: get_fasn_dbi and the pool may be used from any thread; each Dbi it
// gives belongs to the calling thread. A FasnDbConn is used by its owning
// thread only; the FasnDbGuard it shares with the other owners is locked.

#include "core/error.h"
#include "core/filefd.h"
#include "db/dbi.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

inline constexpr int MSEC_FASNDB_BUSY_TMOUT = 2000;

// "<folder>/data<year>.db".
QString fasndb_path(const QString &folder, int year);
// The local calendar year now.
int fasndb_current_year();

// What an opener does to the file besides opening it.
enum class FasnDbSetup {
    None, // open only
    Sync, // create the tables, or bring them in line with the schema, and the index
};

// Years whose file was created or synchronised in this run, and the mutex
// held while a guarded opener looks at the set and opens. One per store,
// shared by the GUI thread and the data-resync worker.
struct FasnDbGuard
{
    QMutex fasndb_synced_mutex;
    QSet<int> fasndb_synced;
};

// Opens a pooled connection to "data<year>.db" in `folder` (WAL, busy
// time-out 2 s, synchronous=FULL: a commit is on disk when it returns). With
// `check_exists` a missing file gives nullptr and no file
// is made. With `check_ver` (no set-up) a file without an `info` row, or whose
// `ver` thousands differ from the station's, gives nullptr (logged). Errors of
// opening or set-up throw DbError; the connection is then closed. With
// `cancel` its waits for a lock end when that says so (Dbi::set_busy_cancel).
std::unique_ptr<Dbi> get_fasn_dbi(const QString &folder, int year,
                                  FasnDbSetup setup = FasnDbSetup::None, bool check_exists = false,
                                  bool check_ver = false, Dbi::BusyCancel cancel = {});

// Open pooled connections to the file of `year` in `folder`, whatever thread
// opened them.
int fasn_dbi_pool_count(const QString &folder, int year);

// The version state of an existing yearly file, for the start-up check and
// the record count: Corrupt for a file that is not a database (or cannot be
// read as one), which is then never changed.
enum class FasnDbVer { Missing, Ok, NoInfo, Mismatch, Corrupt };
FasnDbVer check_fasndb_ver(const QString &folder, int year);

// How a file's data is made durable (0, or -1 with errno): fdatasync (fsync
// for a folder) unless a test says otherwise.
using FasnDataSync = std::function<int(int fd)>;

// The write-ahead logs of yearly files ("data<year>.db-wal"), held open for
// flushing them: commits made with synchronous=NORMAL are on disk once their
// log is flushed. Linux reports a failed writeback of a file's pages once to
// each descriptor open on the file (to one opened later only while nobody
// has heard of it), and leaves those pages clean in its cache: a flush after
// that returns 0 although they never reached the disk. So a log's
// descriptor is opened before the commits its flush must cover and kept,
// and a refusal is final for the run: what it covered, and whatever is
// committed to that file after it, is never taken for on disk in this run,
// by this holder or any other in the process. A refusal is a flush of the
// log refused to any holder, or an I/O error that SQLite met on that file
// (a commit's sync, the merge of the log, a set-up): SQLite's descriptor
// may have heard the failure first. A log file a holder takes up (the
// first, or one SQLite made again after its last close deleted the one
// before) has its folder flushed too, once, before anything is taken for on
// disk on its strength: its name is new there. One thread's at a time.
class FasnLogSync
{
public:
    explicit FasnLogSync(QString folder, FasnDataSync datasync = {});
    FasnLogSync(const FasnLogSync &) = delete;
    FasnLogSync &operator=(const FasnLogSync &) = delete;

    // Holds a descriptor on `year`'s log as it is now, unless one on that
    // very file is held already (those held before are kept until a flush
    // covered them): before the commits the next flush must cover. A file
    // without a log has had its commits merged into it (and flushed with
    // it); the log its next connection makes is held by the next call.
    void hold(int year);
    // Every commit made to `year`'s file since hold(year), through any
    // connection, is on disk when this returns true. False with why when
    // the log was refused, to this holder or another, now or earlier in
    // this run, or its log could not be held.
    //
    // With no log held (the file had none at every hold since the last
    // flush), the log found now is held and flushed: it was made after
    // those holds, by connections opened since, so everything committed
    // before them is in the file itself, and what this log holds was
    // committed through them. Such a descriptor hears a failed writeback
    // only if nobody has yet. That is safe here: whoever of the station's
    // hears it first makes it a refusal (a commit with synchronous=FULL,
    // which syncs the log as it returns, a merge, another holder's flush),
    // and a lazy writer's commits in that log are its own to flush, through
    // the descriptor it took as it opened the file, before their records go.
    bool flush(int year, QString *why = nullptr);
    // Why `year`'s log is refused (to this holder or, earlier in the run,
    // to any other), empty while it is not; it flushes nothing.
    QString refusal(int year);
    void set_datasync(FasnDataSync datasync) { m_datasync = std::move(datasync); }
    // Forgets the refusals of the process, as its next run starts without
    // them (a test that plays the next start in its own process).
    static void forget_refusals();

private:
    struct Log
    {
        // The descriptors held, the log's file as it is now last: an
        // earlier one (a log deleted and made again) is let go once flushed.
        std::vector<FileFd> fds;
        QString refused;
        // A log file was taken up since the folder was last flushed.
        bool folder_due = false;
    };
    // The log's path, as every holder in the process names it.
    QString log_path(int year) const;
    // Records the refusal of `year`'s log, for every holder in the process.
    void refuse(Log &log, const QString &path, const QString &why);
    int datasync(int fd) const;

    QString m_folder;
    FasnDataSync m_datasync;
    std::map<int, Log> m_logs;
    // The folder, opened with the first log taken up: a new log's name is
    // flushed through it.
    FileFd m_dir;
};

// One thread's connection to the current year's file, re-opened when the
// year changes. The first guarded opener of a year in the run creates or
// synchronises the file; the year is marked only once that succeeded, so a
// failed set-up is tried again by the next acquire.
class FasnDbConn
{
public:
    using YearFn = std::function<int()>;
    FasnDbConn(FasnDbGuard &guard, QString folder, YearFn year_now = fasndb_current_year);
    // A reader's connection (the Modbus worker's): it never creates or
    // synchronises a file (a year without one is a DbError), and takes no
    // guard.
    explicit FasnDbConn(QString folder, YearFn year_now = fasndb_current_year);
    ~FasnDbConn();
    FasnDbConn(const FasnDbConn &) = delete;
    FasnDbConn &operator=(const FasnDbConn &) = delete;

    // The connection to the current year's file; DbError when it cannot be
    // opened or set up (the thread then holds no connection).
    Dbi &acquire();
    // The same for `year`'s file (the year a result was received in; 0: the
    // current year): the connection held moves to that file.
    Dbi &acquire(int year);
    // Closes the held connection (the year's last close merges the log).
    void close();
    // The held connection's waits for a lock, and those of the connections
    // it opens later, end when `cancel` says so (Dbi::set_busy_cancel).
    void set_busy_cancel(Dbi::BusyCancel cancel);
    // Lazy: the commits made through the held connection and those it opens
    // later leave their log unflushed (synchronous=NORMAL): the death of the
    // process keeps them, a power cut may not until flush_log. For a writer
    // whose rows are kept elsewhere (the result journal) until then. Not
    // lazy (the default), each commit is on disk when it returns
    // (synchronous=FULL, set on every connection it opens).
    void set_lazy_commits(bool lazy);
    // Every commit made to `year`'s file (0: the held connection's, else the
    // current year's) since this object first opened it in the run, through
    // any connection, is on disk when this returns true
    // (FasnLogSync: the log is held from each opening on, and a refused
    // flush is final for the run). False with why otherwise.
    bool flush_log(int year, QString *why = nullptr);
    // How flush_log makes the log durable (tests).
    void set_log_datasync(FasnDataSync datasync) { m_logs.set_datasync(std::move(datasync)); }
    Dbi *dbi() const { return m_dbi.get(); }
    int year() const { return m_year; }
    // The year acquire() would open now.
    int current_year() const { return m_year_now(); }

private:
    FasnDbGuard *m_guard = nullptr;
    QString m_folder;
    YearFn m_year_now;
    Dbi::BusyCancel m_busy_cancel;
    bool m_lazy = false;
    int m_year = 0;
    std::unique_ptr<Dbi> m_dbi;
    FasnLogSync m_logs;
};

// The outcome of storing one result row.
struct FasnInsert
{
    enum Outcome { Stored, AlreadyStored, Failed };
    Outcome outcome = Failed;
    qint64 system_sn = 0; // the new row id when stored
    QString error;        // when failed
};

// Inserts the 59 values of a result row (columns 1 to 59) and commits.
// `resent` skips a row whose (data_sn, tool_sn) is stored already
// (AlreadyStored); without it that conflict is a failure. A failure is rolled
// back and reported, never taken for a row that was not to be stored; an
// I/O error refuses the file's log for the run (FasnLogSync).
FasnInsert insert_fasn_row(Dbi &dbi, const QVariantList &vals, bool resent = false);

// The yearly file cannot take a write at all (a full disk, a read-only file
// system, a file that is not a database, a lock held too long): nothing of
// the group was stored.
class FasnStoreError : public TavoError
{
public:
    using TavoError::TavoError;
};

// One row of a group: its 59 values, and whether it is a re-sent result
// (passed over when its data_sn and tool_sn are stored already).
struct FasnGroupRow
{
    QVariantList vals;
    bool resent = false;
};

// Inserts the rows in one transaction with one commit. A row the table
// refuses (a current result whose data_sn and tool_sn are stored already, a
// value out of place) is passed over as Failed with its reason; the others
// go on. `before_commit` runs with the outcomes once every row is in (the
// curve files are written there). Throws FasnStoreError, rolled back, when
// the file cannot take the group; an I/O error (its commit's sync, say)
// refuses the file's log for the run too (FasnLogSync).
QList<FasnInsert>
insert_fasn_group(Dbi &dbi, const QList<FasnGroupRow> &rows,
                  const std::function<void(const QList<FasnInsert> &)> &before_commit = {});
