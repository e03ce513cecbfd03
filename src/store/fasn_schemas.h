#pragma once
// Tables of the yearly fastening databases "data<YYYY>.db": `data`, one row
// per stored result (60 columns, the stored row's order), and `info`, the
// database's version. Built on first use and fixed; any thread.

#include "db/scheme.h"

#include <QHash>
#include <QString>
#include <QStringList>

// `data` then `info`.
const Schemas &fasn_schemas();

// Extra table constraint of `data`: one tool's result serial is stored once.
inline constexpr const char *FASN_DATA_TLCONS = "unique(data_sn,tool_sn)";
// Extra table constraints by table, as synchronisation takes them.
const QHash<QString, QString> &fasn_ext_tlcons();
// The index the date-range and newest-first queries rely on.
inline constexpr const char *FASN_DATA_TIME_INDEX = "dtidx";
inline constexpr const char *FASN_DATA_TIME_INDEX_SQL = "create index dtidx on data(data_time)";
// The index the status filters of the newest rows rely on: without it the
// newest NG results are found by reading the year backwards.
inline constexpr const char *FASN_DATA_STATUS_INDEX = "stidx";
inline constexpr const char *FASN_DATA_STATUS_INDEX_SQL =
    "create index stidx on data(fasten_status)";
// Where the rows go that an older file stored more than once for one
// (data_sn, tool_sn): all but the first of each, which could not stay in a
// `data` table with the unique key. Kept in the same file for the user.
inline constexpr const char *FASN_DUP_TABLE = "data_dups";
// Tables of a yearly file that synchronisation leaves alone.
const QStringList &fasn_ignored_tables();
