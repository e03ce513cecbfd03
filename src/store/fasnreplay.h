#pragma once
// Stores what the result journal kept of earlier runs: each record's row goes
// into the file of the year the station was in when the record came, a group
// of records per transaction; a row already stored (the same data_sn and
// tool_sn) is passed over, so a replay can run any number of times, and one
// ended half-way is simply run again. A year's file is created or brought in
// line once per run, under the store's guard. A row it finds stored already
// may be an earlier run's commit that never reached the disk (the writer
// leaves its log unflushed until it releases the record): each year's log is
// flushed once its records are through, through a descriptor opened before
// the replay's own connection (and before the replayer's first try), and
// the replay is over only then. An I/O error on a year's file refuses its
// log for the run, as a refused flush does. Any thread (the main worker's at
// the start, the replayer's afterwards).

#include "store/fasndb.h"
#include "store/resjournal.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

struct JournalReplay
{
    int stored = 0;
    int already = 0; // stored before the process ended
    int skipped = 0; // READY, an invalid date stamp, a short record
    // Set when a year's file refused a group: that group and everything
    // after it are not stored yet.
    std::optional<QString> error;
    // The cancel ended the replay: what is not stored yet waits for the
    // next one (error says where, when it ended a wait for a locked file).
    bool stopped = false;
    // A year's log is refused (error says which): the disk refused its
    // flush, or SQLite met an I/O error on that file, in this replay or
    // before it in the run. What this run found there is never taken for on
    // disk, and no later replay in this run says otherwise.
    bool refused = false;
};

struct JournalReplayOptions
{
    // Records stored in one transaction: a stop waits for at most one
    // group, and only one group's rows are made at a time.
    qsizetype group = 4096;
    // Asked before each group and while a year's file is locked by another
    // connection: true ends the replay there. Called on the replaying
    // thread.
    std::function<bool()> cancel;
    // How a year's log is made durable (0, or -1 with errno): fdatasync when
    // unset.
    FasnDataSync datasync;
    // The logs as the replayer holds them for all its tries (each year's
    // held before the first): a failed writeback heard by no descriptor of
    // a later try is heard by these. Unset: this replay holds its own.
    FasnLogSync *logs = nullptr;
};

JournalReplay replay_journal_recs(const QList<JournalRec> &recs, const QString &folder,
                                  FasnDbGuard &guard, const JournalReplayOptions &opts = {});

// The 59 values of a record's row, or nullopt when it is not to be stored.
std::optional<QVariantList> journal_rec_vals(const JournalRec &rec);
