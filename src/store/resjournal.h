#pragma once
// The result journal: every fastening record a tool sends is written here,
// after the ones before it, before the station acknowledges it, and leaves
// the journal only once its row is committed and on disk (or it was never
// to be stored). A tool deletes a result once acknowledged, so the journal is
// what keeps an acknowledged result when the station process dies, or the
// power fails, before the row is on disk: at the next start its records are
// replayed into the yearly databases before the tool server opens.
//
// The journal is a few plain files in the data folder, "results-<n>.jnl",
// written from the front: the current one of this run, and the earlier
// runs' files until their records are stored. A file that would grow past
// its size limit is closed and a new one started; a closed file only ever
// shrinks to its deletion, once all its records are released (their rows
// are on disk, or they were never to be stored), and so is the current one
// once it holds nothing unreleased and enough to be worth it (the next
// record then starts a new file, never a closed one).
//
// A new file is made ahead of need: "results.spare", its whole size written
// with zeros and flushed, is renamed into place when a file is started. The
// records then overwrite room the file already has, so the flush before an
// acknowledgement writes only their pages: no change of the file's size
// waits for the file system's own journal, and behind it for what every
// other file of the station (the year's log, curve files) has pending. A
// file's records end where its zeros begin. Without a spare ready (the
// journal's thread still making it, a full disk) the file is made as it is
// needed and grows with its records.
//
// A thread of the journal's own makes the spares and deletes the files:
// emptying or deleting a file whose pages are still being written out, or
// writing a file's room, takes the disk's time, which the thread that
// appends must not wait for. It never flushes records.
//
// What is acknowledged is on disk: the thread that appends, and only it,
// calls flush() after the records of a server pass (one fdatasync for all
// of them, and one of the folder when a new file was made) and before the
// pass's acknowledgements leave, so neither the death of the process nor a
// power cut loses an acknowledged result. Linux reports a failed writeback
// once per open file, to the first flush after it, and leaves the pages
// that failed clean in its cache: a later flush of the same file returns 0
// although they never reached the disk. So the thread that acknowledges is
// the one that hears every refusal, and a refused flush is final for the
// run: from then on nothing more is appended or flushed (error() says why),
// and the records it covered stay in their file, stored at the next start.
// A file that was to be deleted when the process died is only replayed
// again, which stores nothing twice.
//
// Record: "TRJ1" | payload size (u32) | payload | CRC-32 of the payload
// (u32), little-endian; the payload: sequence number (u64), kind (u8),
// station year (u16), device id (i64), curve rate index (i8, -1 none), the
// tool's serial, model and shown name and the record bytes, each as a u16
// size and UTF-8 text or bytes. A damaged record is passed over with a
// warning up to the next whole record; a torn tail is cut there. Zeros to
// the end of the file are its unused room.
//
// Threads: construct, recovered() and drop_recovered() on the opening
// thread (the main worker's), append(), append_frames(), flush() and sync()
// on the thread that appends (the main worker's), release(), the counters,
// error() and spare_ready() from any thread; the destructor once nothing
// appends any more.

#include "core/filefd.h"
#include "core/record.h"
#include "core/safefs.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

// One fastening record as the tool sent it, with what storing it needs.
struct JournalRec
{
    enum Kind : uint8_t { Current = 0, Resent = 1 };
    Kind kind = Current;
    // The station's calendar year when the record came: the file it belongs in.
    int year = 0;
    qint64 device_id = 0;
    // A current result's curve rate index when a curve came with it; null otherwise.
    QVariant sridx;
    // The tool's connection record: serial, model and shown name.
    QString sn;
    QString model;
    QString repr_name;
    // The 250 bytes of the record.
    QByteArray raw;

    bool operator==(const JournalRec &) const = default;
};

// The bytes of one record in the journal.
QByteArray encode_journal_rec(quint64 seq, const JournalRec &rec);

// CRC-32 (IEEE 802.3) of `bytes`, the value zlib's crc32() gives.
quint32 journal_crc32(QByteArrayView bytes);

// The tool's serial, model and shown name as a record holds them: each a
// u16 size and its UTF-8, made once for all the records of a tool.
QByteArray journal_tool_text(const QString &sn, const QString &model, const QString &repr_name);

// The journal texts of each connected tool (journal_tool_text of its
// connection record's "sn", "model" and "repr_name"), made again only when
// that record changed since: a pass does not convert the names of every
// frame. It keeps a copy of each record it made texts from (a record shares
// its items with its copies until one of them changes), so a change is one
// pointer test. Main worker's thread; text() with the lock that guards the
// connection records held.
class JournalToolTexts
{
public:
    // The texts of connection `conn_id` whose record is `auth`; valid until
    // forget(conn_id).
    QByteArrayView text(quint64 conn_id, const Record &auth);
    void forget(quint64 conn_id) { m_tools.erase(conn_id); }

private:
    struct Tool
    {
        Record auth;
        QByteArray text;
    };
    std::unordered_map<quint64, Tool> m_tools;
};

// The records of one result frame as the tool sent them: `cur` current and
// then `nres` re-sent records of 250 bytes each, kept with what `meta` says
// of them (its year, device, tool and, for the first current record only,
// curve rate; its kind and raw bytes are not used). `tool`, when not empty,
// is the tool's texts as journal_tool_text makes them, in place of meta's
// serial, model and shown name.
struct JournalFrame
{
    const JournalRec *meta = nullptr;
    QByteArrayView current;
    int cur = 0;
    QByteArrayView resent;
    int nres = 0;
    QByteArrayView tool;
};

// What a journal file's bytes hold: its whole records in order, where the
// last whole record ends, and a warning for each damaged stretch passed over
// or torn tail.
struct JournalScan
{
    QList<JournalRec> recs;
    QList<quint64> seqs;
    qsizetype good_end = 0;
    QStringList warnings;
};
JournalScan scan_journal(QByteArrayView bytes);

class ResultJournal
{
public:
    struct Options
    {
        // A file that holds this much is closed and a new one started; the
        // size of a spare.
        qint64 file_bytes = 1024 * 1024;
        // Whether new files are made ahead of need (spares).
        bool spare_files = true;
        // The current file is let go of (and deleted) once all its records
        // are released and it holds at least this much.
        qint64 empty_bytes = 256 * 1024;
        // Records not released beyond which nothing more is taken: the
        // station stops acknowledging rather than hold more in memory.
        qint64 max_unreleased = 200000;
        int sync_msecs = 100;
        // How a file's records are made durable (0, or -1 with errno):
        // fdatasync when unset.
        std::function<int(int fd)> datasync;
    };

    // Opens the data folder, reads what earlier runs left in it
    // (recovered(): their records, torn tails cut with a warning) and starts
    // this run's file. Throws SafeFsError when the folder cannot be opened or
    // the file not created.
    explicit ResultJournal(const QString &folder);
    ResultJournal(const QString &folder, Options opts);
    // Stops the journal's thread and closes; the files handed to it for
    // deletion are deleted, and with nothing left unreleased this run's own
    // too. No record is flushed here: what was acknowledged was flushed
    // before, and nothing else needs to be. The folder is, after those
    // deletions, so that none comes back at a power cut (it would only be
    // replayed again, storing nothing twice).
    ~ResultJournal();
    ResultJournal(const ResultJournal &) = delete;
    ResultJournal &operator=(const ResultJournal &) = delete;

    const QString &folder() const { return m_folder; }
    // Records of earlier runs, in the order they were written.
    const QList<JournalRec> &recovered() const { return m_recovered; }
    // Deletes the earlier runs' files once their records are stored.
    void drop_recovered();

    // Appends the records in one write; returns the sequence number of the
    // first (the others follow it one by one), or nullopt when they could not
    // be written whole, or a flush was refused earlier in this run (error()
    // says why; nothing of them is kept).
    std::optional<quint64> append(const QList<JournalRec> &recs);
    // The same for the records of frames, in their order (each frame's
    // current ones, then its re-sent ones), encoded straight from the bytes
    // the tool sent, all in one write.
    std::optional<quint64> append_frames(const JournalFrame *frames, qsizetype n);
    QString error() const;
    // Every record appended so far is on disk when this returns true: the
    // files written since the last flush are flushed (one fdatasync each, for
    // all the records written to them meanwhile), and the folder too when a
    // file was made since. False when the disk refuses, now or at any flush
    // before in this run (error() says why): what was appended since the
    // last flush that succeeded may be lost at a power cut, and no later
    // flush says otherwise. The thread that appends only.
    bool flush();
    // The `count` records from `first` are no longer needed (their rows are
    // committed and on disk, or they were never to be stored): a file goes
    // once all its records are released.
    void release(quint64 first, int count = 1);
    // Records appended and not released.
    qint64 unreleased() const;
    // Whether the next file is made already.
    bool spare_ready() const;
    // flush(), then deletes the files whose records are all released: when
    // it returns, that work is done, whichever thread took it up. The thread
    // that appends only.
    void sync();

private:
    struct File
    {
        int no = 0;
        std::shared_ptr<FileFd> fd;
        quint64 first = 0; // sequence numbers first..next-1
        quint64 next = 0;
        qint64 unreleased = 0;
        qint64 size = 0; // of its records
        qint64 room = 0; // of zeros it was made with
        // Full: no record is written to it any more.
        bool closed = false;
    };

    QString file_name(int no) const;
    void recover();
    void start_file();
    // Makes the spare file, of file_bytes (the journal's thread, or the
    // constructor before it runs); none when the disk refused.
    void make_spare();
    // Closes and deletes `f` now (the destructor's, with nothing unreleased).
    void delete_file_locked(File &f);
    // Whether `count` more records may be written; error() says why not.
    bool takes_locked(qint64 count);
    // Hands `f`, whose records are all released, to the journal's thread,
    // which deletes it.
    void retire_locked(File &f);
    void sync_loop();
    // Deletes the files handed over, and flushes the folder after a change
    // of its entries.
    void delete_retired();
    int datasync(int fd) const;
    // Writes the encoded records `count` from `first` whole, or nothing.
    std::optional<quint64> write_locked(const QByteArray &bytes, quint64 first, qint64 count);

    QString m_folder;
    Options m_opts;
    SafeDir m_dir;
    QList<JournalRec> m_recovered;
    QList<int> m_recovered_files;

    mutable std::mutex m_mutex;
    // Held through a whole delete_retired: a sync waits for one under way on
    // the journal's thread, which may hold the work the caller came for.
    std::mutex m_delete_mutex;
    // The folder as the journal's thread flushes it after deletions.
    FileFd m_delete_dir;
    std::deque<File> m_files; // this run's, oldest first; the last is current
    QByteArray m_frame_bytes; // append_frames' buffer, whose room is kept
    // append_frames' tool texts for the frames that came without theirs.
    std::vector<QByteArray> m_frame_tools;
    int m_last_no = 0;
    quint64 m_next_seq = 1;
    qint64 m_unreleased = 0;
    QString m_error;
    // Why a flush was refused; once set, for the rest of the run.
    QString m_refused;
    // Writes made, and the count of them the last flush covered; file
    // descriptors still to flush after their file was closed; whether a
    // file was made since the last flush, and whether the folder's entries
    // changed (files deleted) since the last sync.
    quint64 m_writes = 0;
    quint64 m_flushed = 0;
    bool m_new_file = false;
    bool m_dir_dirty = false;
    std::vector<std::shared_ptr<FileFd>> m_closed_unsynced;
    // Files whose records are all released, for the journal's thread to
    // close and delete: their numbers and descriptors.
    std::vector<std::pair<int, std::shared_ptr<FileFd>>> m_retired;
    // The spare, once made; whether one is to be made; whether the last try
    // failed (warned once until one is made again).
    FileFd m_spare;
    bool m_want_spare = false;
    bool m_spare_failed = false;

    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_syncer;
};
