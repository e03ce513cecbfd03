#pragma once
// Fastening results as a simulated tool sends them, and the rows a yearly
// file holds, for the tests and benchmarks of the road of a result.

#include "store/resjournal.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

// One 250-byte result record: stamped 2 January 2026 03:04:05 unless the
// month (13 makes it invalid) or the day is given.
QByteArray sim_result_record(uint32_t data_sn, uint8_t status = 104, int month = 1, int day = 2);
// A result of tool "SN-OLD" (device 3) that an earlier run journalled for
// `year` and never stored.
JournalRec earlier_journal_rec(int year, uint32_t data_sn);
// Records one after another, as a fastening-data frame carries them.
QByteArray joined_records(const QList<QByteArray> &recs);
// data_sn of each row of the year's file in `folder`, in row order; empty
// when the file is missing.
QList<qint64> stored_data_sns(const QString &folder, int year);
