#pragma once
// SQL text builder: statements of the station built from table names, column
// names and values. Values never stand in the text: each is a "?" bound in
// order. Names are written as they are when they are plain identifiers and
// double-quoted otherwise, so a name read from a foreign file cannot change a
// statement. The free texts a caller may pass (a condition text, a join, the
// text form of a column list or of an update action) must be the program's own
// constant texts, never outside input.
// Pure functions; any thread.

#include "core/record.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <utility>

// A statement: its text, the values bound to its placeholders in order, and
// for each value the column it is bound to where known (empty otherwise),
// which lets a statement log mask password columns.
struct SqlStmt
{
    QString text;
    QVariantList params;
    QStringList names;

    SqlStmt() = default;
    SqlStmt(const char *t) : text(QString::fromUtf8(t)) {}
    SqlStmt(QString t) : text(std::move(t)) {}
    SqlStmt(QString t, QVariantList p) : text(std::move(t)), params(std::move(p)) {}
    SqlStmt(QString t, QVariantList p, QStringList n)
        : text(std::move(t)), params(std::move(p)), names(std::move(n))
    {
    }

    bool operator==(const SqlStmt &o) const { return text == o.text && params == o.params; }
};

// Value types of columns and their names in table statements (DT_NAMES).
enum class DataType { Integer, Text, Real, Null, Blob };
QString dt_name(DataType t);

// Column flags. Their words: CLCF_NAMES (all four, inline column form) and
// TLCF_NAMES (not null and unique, normal form with a table-level key item).
enum ColFlag : int { CF_PK = 1, CF_NN = 2, CF_UQ = 4, CF_AI = 16 };
using FlagWords = QList<std::pair<int, QString>>;
const FlagWords &CLCF_NAMES();
const FlagWords &TLCF_NAMES();
// " primary key not null ..." for each flag set, in table order; "" for none.
QString cflags(int flags);
QString tcflags(int flags);

// An identifier as written into SQL: unchanged when it is a plain name
// (letters, digits, "_", not starting with a digit) and no SQLite keyword,
// else double-quoted with inner quotes doubled.
QString sql_name(const QString &name);

// Column list of a select: a text written as it is ("*", "rowid,*",
// "count(*)"), or a list of column names written through sql_name.
struct SqlCols
{
    QString text;
    SqlCols() : text(QStringLiteral("*")) {}
    SqlCols(const char *t) : text(QString::fromUtf8(t)) {}
    SqlCols(QString t) : text(std::move(t)) {}
    SqlCols(const QStringList &names);
    SqlCols(std::initializer_list<const char *> names);
};

// A list of column names, given as a list or as one text joined by ","
// (each name trimmed of blanks).
struct SqlNames
{
    QStringList names;
    SqlNames() = default;
    SqlNames(const char *t) : SqlNames(QString::fromUtf8(t)) {}
    SqlNames(const QString &joined);
    SqlNames(QStringList n) : names(std::move(n)) {}
    SqlNames(std::initializer_list<const char *> n);
};

// A condition: a map of column to value ("c1=? and c2=?", values bound in the
// map's order) or a condition text with "?" for each of its values.
struct SqlWhere
{
    QString text;
    QVariantList params;
    QStringList names;

    SqlWhere() = default;
    SqlWhere(const Record &eq);
    SqlWhere(const char *t, QVariantList p = {}) : text(QString::fromUtf8(t)), params(std::move(p))
    {
    }
    SqlWhere(QString t, QVariantList p = {}) : text(std::move(t)), params(std::move(p)) {}
    bool isEmpty() const { return text.isEmpty(); }
};

// " limit <count>" or " limit <offset>,<count>"; none by default.
struct SqlLimit
{
    qint64 offset = -1;
    qint64 count = -1;
    SqlLimit() = default;
    SqlLimit(qint64 n) : count(n) {}
    SqlLimit(qint64 off, qint64 n) : offset(off), count(n) {}
    bool isSet() const { return count >= 0; }
};

// The action of an upsert: every non-key column of the record (true, the
// default), the named columns, a written "update set" text, or nothing (false).
struct SqlUpsets
{
    enum Kind { All, Nothing, Cols, Text };
    Kind kind = All;
    QStringList cols;
    QString text;

    SqlUpsets() = default;
    SqlUpsets(bool all) : kind(all ? All : Nothing) {}
    SqlUpsets(QStringList c) : kind(Cols), cols(std::move(c)) {}
    SqlUpsets(std::initializer_list<const char *> c);
    SqlUpsets(const char *t) : kind(Text), text(QString::fromUtf8(t)) {}
    SqlUpsets(QString t) : kind(Text), text(std::move(t)) {}
};

SqlStmt sql_select(const QString &table, const SqlCols &cols = {}, const SqlWhere &where = {},
                   const QString &join = {}, const SqlLimit &limit = {});
SqlStmt sql_insert(const QString &table, const Record &rec);
SqlStmt sql_update(const QString &table, const Record &rec, const SqlWhere &where);
// Insert, and on a conflict of the key columns `pks` the upsert action. An
// update whose column list would be empty (every column of the record is a
// key column) becomes "do nothing", which SQLite accepts.
SqlStmt sql_insconfl(const QString &table, const Record &rec, const SqlNames &pks,
                     const SqlUpsets &upsets = {}, const SqlWhere &where = {});
SqlStmt sql_delete(const QString &table, const SqlWhere &where);

// The statement in log form: its text, then its values in brackets when it
// has some; a value bound to a column whose name ends in "pwd" reads "****".
// Values of a hand-written statement whose column is not known are masked
// when its text names a password column.
QString sql_log_text(const SqlStmt &stmt);
// True for a column name ending in "pwd" (any case).
bool is_pwd_col(const QString &name);
