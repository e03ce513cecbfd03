#pragma once
// Shared by the files of the store's configuration records (store_conf*.cpp):
// small helpers over rows and keys, and the two plans the operations build
// before they write. Not for use outside the store.

#include "store/store.h"

#include "core/textlit.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace storeconf {

qint64 ival(const Record &r, const char *key);
// A key column the caller must give, within its range.
qint64 key_val(const Record &r, const char *key, const ValueRange &rng, const char *what);
void check_range(qint64 v, const ValueRange &rng, const char *what);
void check_index(qsizetype idx, qsizetype size, const char *what);
// "<col> in (?,?,...)" with the values bound, after the equalities of `eq`.
SqlWhere where_in(const Record &eq, const QString &col, const QList<qint64> &vals);
Record seq_key(qint64 jid, qint64 qid);
Record step_key(qint64 jid, qint64 qid, qint64 pid);
qsizetype index_of(const QList<Record> &rows, const char *key, qint64 v);
// The lowest slot of 0..count-1 that no row uses.
std::optional<qint64> free_slot(const QList<Record> &rows, const char *key, int count);
// Sorted, without repeats; each within 0..size-1.
QList<qsizetype> checked_indexes(const QList<qsizetype> &idxs, qsizetype size, const char *what);
bool is_switch_rule(const Record &bc, qint64 jid);
qint64 seqname_key(qint64 jid, qint64 seqid);
const Record &empty_record();

} // namespace storeconf

// The current job, sequence and step with the lists they belong to.
struct Store::ConfSel
{
    std::optional<qint64> job;
    QList<Record> seqs;
    std::optional<qint64> seq;
    QList<Record> steps;
    std::optional<qint64> step;
};

// A new order of one job's sequences: its statements and the caches it gives.
struct Store::SeqOrder
{
    QList<SqlStmt> stmts;
    QList<Record> seqs;
    QHash<qint64, qint64> moved; // former ordinal -> new ordinal, where it changed
    QList<Record> bcs;
    QHash<qint64, QString> seqnames;
};
