#pragma once
// Stores what the result journal kept of earlier runs: each record's row goes
// into the file of the year the station was in when the record came, all of
// a year in one transaction; a row already stored (the same data_sn and
// tool_sn) is passed over, so a replay can run any number of times. Runs on
// the main worker's thread before the tool server opens; a year's file is
// created or brought in line once per run, under the store's guard.

#include "store/fasndb.h"
#include "store/resjournal.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

struct JournalReplay
{
    int stored = 0;
    int already = 0; // stored before the process ended
    int skipped = 0; // READY, an invalid date stamp, a short record
    // Set when a year's file refused the group: nothing of that year and
    // the later ones is stored yet.
    std::optional<QString> error;
};

JournalReplay replay_journal_recs(const QList<JournalRec> &recs, const QString &folder,
                                  FasnDbGuard &guard);

// The 59 values of a record's row, or nullopt when it is not to be stored.
std::optional<QVariantList> journal_rec_vals(const JournalRec &rec);
