#pragma once
// Texts of the event journal's lines: a record as the journal writes it
// (every field whose name ends in "pwd" as "****"), joined id lists and
// counts with thousands separators. Pure functions; any thread.

#include "core/record.h"

#include <QList>
#include <QString>

// {'key': value, ...} in the record's order; a text value in single quotes,
// an absent value as None, every "pwd" field as '****'.
QString journal_rec_text(const Record &rec);

// A text in single quotes with backslashes, quotes, line feeds and
// carriage returns escaped: outside text (a barcode, a name) stays on its
// own line of the journal.
QString journal_text(const QString &text);

// "1, 3, 4": the numbers in the order given, each plus `offset`.
QString journal_ids(const QList<int> &ids, int offset = 0);
QString journal_ids(const QList<qint64> &ids, int offset = 0);

// "1,234".
QString journal_count(qint64 n);

// The role of an account number in a journal line: "Admin" for 0, else
// "User" and the number.
QString journal_role(int no);
