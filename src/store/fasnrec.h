#pragma once
// Fastening results and the rows of a yearly database's `data` table: the
// completion and check of a decoded result, its 59 stored values, the result
// rebuilt from a stored row, and the placeholder result. Pure functions: any
// thread.

#include "core/record.h"

#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <optional>

inline constexpr qint64 FASN_DEVICE_TYPE = 10;
inline constexpr int FASN_ROW_COLS = 60;
inline constexpr int FASN_OUT_COLS = 44;

// The 60 columns of `data`, `system_sn` first, in table order.
const QStringList &fasn_row_cols();

// A stored row as a record: its values under their column names, in table
// order. Values past the 60 columns are dropped; missing ones stay absent.
Record fasn_row_record(const QVariantList &row);

// Completes a decoded result with the station's keys (system_sn 0, device_id,
// tool_type, tool_sn and tool_name from the connection record's model, sn and
// repr_name), folds the stop statuses 132 and 133 into 105 and 106 with error
// 32 and 33, checks the date stamp and adds `db_ttag` ("YYYYMMDD HH:MM:SS") and
// `file_ttag` ("YYYYMMDDHHMMSS"). nullopt (logged) for an invalid stamp.
// With `stamp_key`, the record also gets that key last (NULL), for the
// caller's own value.
std::optional<Record> deco_fasn_data(Record d, const Record &auth, qint64 devid,
                                     const QString &stamp_key = QString());

// The values of columns 1 to 59 of the row of a completed result, `sridx` (the
// curve's sample-rate index, NULL when it came without a curve) last.
QVariantList make_fasn_rec_vals(const Record &d, const QVariant &sridx = QVariant());

// The row values of a decoded re-sent (or journalled) result of the tool whose
// connection record is `auth`: completed and checked as above, `sridx` last;
// nullopt when it is not to be stored (READY, or an invalid date stamp).
std::optional<QVariantList> fasn_row_vals(const Record &d, const Record &auth, qint64 devid,
                                          const QVariant &sridx = QVariant());

// A result rebuilt from a stored row (60 values in column order), or the
// placeholder when the row is empty or cannot be converted (logged).
Record make_db_fasndata(const QVariantList &row, qint64 devid);

// The placeholder result for tools and stations without a stored result.
Record empty_mbus_fasndata(qint64 devid);
