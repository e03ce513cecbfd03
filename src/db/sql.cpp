/*
 * Builds SQLite statement texts from table names, column names and values, and returns each as an
 * SqlStmt whose values are bound through "?" placeholders in order rather than written into the
 * text. Identifiers pass through sql_name, which leaves plain non-keyword names as they are and
 * double-quotes all others. SqlCols, SqlNames, SqlWhere and SqlUpsets carry the pieces a caller
 * gives. The select, insert, update, upsert and delete builders keep params and a parallel names
 * list in placeholder order. sql_log_text reads those names, or guesses them from the text, to
 * mask values of columns ending in "pwd".
 */
#include "db/sql.h"

#include "core/numfmt.h"
#include "db/dberror.h"

#include <QRegularExpression>

#include <sqlite3.h>

// The trailing empty string is reached only for a value outside the five enumerators, such as a
// cast integer.
QString dt_name(DataType t)
{
    switch (t) {
    case DataType::Integer:
        return QStringLiteral("integer");
    case DataType::Text:
        return QStringLiteral("text");
    case DataType::Real:
        return QStringLiteral("real");
    case DataType::Null:
        return QStringLiteral("null");
    case DataType::Blob:
        return QStringLiteral("blob");
    }
    return QString();
}

// The list is built once, on the first call. Its order fixes the order of the words, so
// CF_PK|CF_NN gives " primary key not null".
const FlagWords &CLCF_NAMES()
{
    static const FlagWords words = {{CF_PK, QStringLiteral("primary key")},
                                    {CF_NN, QStringLiteral("not null")},
                                    {CF_UQ, QStringLiteral("unique")},
                                    {CF_AI, QStringLiteral("autoincrement")}};
    return words;
}

// Primary key and autoincrement have no words here, so tcflags(CF_PK|CF_NN) gives " not null" and
// drops the key bit.
const FlagWords &TLCF_NAMES()
{
    static const FlagWords words = {{CF_NN, QStringLiteral("not null")},
                                    {CF_UQ, QStringLiteral("unique")}};
    return words;
}

// Bits absent from the table are ignored and zero flags give an empty string; for example
// CF_UQ|CF_AI (20) gives " unique autoincrement".
static QString flagWords(const FlagWords &table, int flags)
{
    QString out;
    for (const auto &[bit, words] : table)
        if (flags & bit) out += QLatin1Char(' ') + words;
    return out;
}

QString cflags(int flags)
{
    return flagWords(CLCF_NAMES(), flags);
}

QString tcflags(int flags)
{
    return flagWords(TLCF_NAMES(), flags);
}

// A name is plain only when it is ASCII letters, "_" and digits, with no digit first, and is not
// an SQLite keyword. So "col_1" is plain, while "1col", "my col" and "order" are not.
static bool isPlainName(const QString &name)
{
    if (name.isEmpty()) return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!alpha && !(digit && i > 0)) return false;
    }
    const QByteArray utf8 = name.toUtf8();
    return sqlite3_keyword_check(utf8.constData(), int(utf8.size())) == 0;
}

// Inner quotes are doubled before wrapping, so a"b becomes "a""b"; an empty name is not plain and
// becomes "".
QString sql_name(const QString &name)
{
    if (isPlainName(name)) return name;
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

static QString joinNames(const QStringList &names)
{
    QStringList out;
    out.reserve(names.size());
    for (const QString &n : names)
        out.append(sql_name(n));
    return out.join(QLatin1Char(','));
}

// "*" is kept bare so a list may select all columns; {"id","user name"} gives id,"user name".
SqlCols::SqlCols(const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out.append(n == QLatin1String("*") ? n : sql_name(n));
    text = out.join(QLatin1Char(','));
}

SqlCols::SqlCols(std::initializer_list<const char *> names)
    : SqlCols([&] {
          QStringList l;
          for (const char *n : names)
              l.append(QString::fromUtf8(n));
          return l;
      }())
{
}

// Blank and empty parts are dropped, so "a, b,,c " gives a, b, c; quoting happens later, where the
// names are written.
SqlNames::SqlNames(const QString &joined)
{
    for (const QString &n : joined.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString t = n.trimmed();
        if (!t.isEmpty()) names.append(t);
    }
}

// Unlike the text form, this form trims each name but keeps empty ones.
SqlNames::SqlNames(std::initializer_list<const char *> n)
{
    for (const char *s : n)
        names.append(QString::fromUtf8(s).trimmed());
}

SqlUpsets::SqlUpsets(std::initializer_list<const char *> c) : kind(Cols)
{
    for (const char *s : c)
        cols.append(QString::fromUtf8(s));
}

// Each entry adds its text, value and name in the same pass, so the three lists stay aligned. An
// empty Record leaves the text empty, which isEmpty reports as no condition.
SqlWhere::SqlWhere(const Record &eq)
{
    QStringList parts;
    for (const auto &[col, val] : eq) {
        parts.append(sql_name(col) + QStringLiteral("=?"));
        params.append(val);
        names.append(col);
    }
    text = parts.join(QStringLiteral(" and "));
}

// Names of a condition's values: those of a map, or unknown for a text.
static QStringList whereNames(const SqlWhere &w)
{
    // Pads with empty names so that a text condition with values still has one name per value.
    QStringList n = w.names;
    while (n.size() < w.params.size())
        n.append(QString());
    return n;
}

SqlStmt sql_select(const QString &table, const SqlCols &cols, const SqlWhere &where,
                   const QString &join, const SqlLimit &limit)
{
    QString text =
        QStringLiteral("select ") + cols.text + QStringLiteral(" from ") + sql_name(table);
    if (!join.isEmpty()) text += QLatin1Char(' ') + join;
    if (!where.isEmpty()) text += QStringLiteral(" where ") + where.text;
    // An offset is written only when a count is set: SqlLimit(20,10) gives " limit 20,10" and
    // SqlLimit(10) gives " limit 10".
    if (limit.isSet()) {
        text += QStringLiteral(" limit ");
        if (limit.offset >= 0) text += QString::number(limit.offset) + QLatin1Char(',');
        text += QString::number(limit.count);
    }
    return SqlStmt(text, where.params, whereNames(where));
}

SqlStmt sql_insert(const QString &table, const Record &rec)
{
    // An empty record would give "()" column and value lists, so it is refused.
    if (rec.isEmpty())
        throw DbError(QStringLiteral("sql_insert: empty record for table %1").arg(table));
    QStringList marks;
    for (qsizetype i = 0; i < rec.size(); ++i)
        marks.append(QStringLiteral("?"));
    const QString text = QStringLiteral("insert into ") + sql_name(table) + QLatin1Char('(') +
                         joinNames(rec.keys()) + QStringLiteral(") values(") +
                         marks.join(QLatin1Char(',')) + QLatin1Char(')');
    return SqlStmt(text, rec.values(), rec.keys());
}

SqlStmt sql_update(const QString &table, const Record &rec, const SqlWhere &where)
{
    // Both checks come first. The condition check means this builder never updates every row of a
    // table.
    if (rec.isEmpty())
        throw DbError(QStringLiteral("sql_update: empty record for table %1").arg(table));
    if (where.isEmpty())
        throw DbError(QStringLiteral("sql_update: no condition for table %1").arg(table));
    QStringList sets;
    for (const auto &[col, val] : rec)
        sets.append(sql_name(col) + QStringLiteral("=?"));
    const QString text = QStringLiteral("update ") + sql_name(table) + QStringLiteral(" set ") +
                         sets.join(QLatin1Char(',')) + QStringLiteral(" where ") + where.text;
    // The set values come before the condition's values, matching the placeholder order: {a:1}
    // with "id=?" [5] gives "update t set a=? where id=?" [1,5].
    return SqlStmt(text, rec.values() + where.params, rec.keys() + whereNames(where));
}

SqlStmt sql_insconfl(const QString &table, const Record &rec, const SqlNames &pks,
                     const SqlUpsets &upsets, const SqlWhere &where)
{
    // An empty record throws in sql_insert before the key check runs.
    SqlStmt st = sql_insert(table, rec);
    if (pks.names.isEmpty())
        throw DbError(QStringLiteral("sql_insconfl: no key columns for table %1").arg(table));
    st.text += QStringLiteral(" on conflict(") + joinNames(pks.names) + QStringLiteral(") do ");

    QStringList cols;
    switch (upsets.kind) {
    case SqlUpsets::All:
        // Keys are matched by exact, case-sensitive comparison; {id:1,name:x} with key id gives
        // "update set name=excluded.name".
        for (const QString &c : rec.keys())
            if (!pks.names.contains(c)) cols.append(c);
        break;
    case SqlUpsets::Cols:
        cols = upsets.cols;
        break;
    case SqlUpsets::Text:
        st.text += QStringLiteral("update set ") + upsets.text;
        break;
    case SqlUpsets::Nothing:
        break;
    }
    if (upsets.kind == SqlUpsets::All || upsets.kind == SqlUpsets::Cols) {
        // An empty Cols list also ends here and becomes "do nothing".
        if (cols.isEmpty()) {
            // Every column is a key column: there is nothing to update.
            st.text += QStringLiteral("nothing");
            return st;
        }
        QStringList sets;
        for (const QString &c : cols)
            sets.append(sql_name(c) + QStringLiteral("=excluded.") + sql_name(c));
        st.text += QStringLiteral("update set ") + sets.join(QLatin1Char(','));
    } else if (upsets.kind == SqlUpsets::Nothing) {
        // This returns before the condition, so a condition given with Nothing is not written.
        st.text += QStringLiteral("nothing");
        return st;
    }
    if (!where.isEmpty()) {
        st.text += QStringLiteral(" where ") + where.text;
        // The condition comes after the insert's placeholders, so its values are appended after
        // the record's values.
        st.params += where.params;
        st.names += whereNames(where);
    }
    return st;
}

SqlStmt sql_delete(const QString &table, const SqlWhere &where)
{
    // Refuses to build a delete without a condition, so no call removes every row.
    if (where.isEmpty())
        throw DbError(QStringLiteral("sql_delete: no condition for table %1").arg(table));
    return SqlStmt(QStringLiteral("delete from ") + sql_name(table) + QStringLiteral(" where ") +
                       where.text,
                   where.params, whereNames(where));
}

bool is_pwd_col(const QString &name)
{
    // "userPwd" and "PWD" match; "pwd_hash" does not.
    return name.endsWith(QLatin1String("pwd"), Qt::CaseInsensitive);
}

// Column names of the "?" of a hand-written statement, where the text reads
// "<name>=?" (or "<name> = ?"); empty where unknown.
static QStringList guessNames(const QString &text, qsizetype count)
{
    // Group 1 takes an optional opening quote, and the backreference requires the same quote to
    // close it. Group 2 is the name.
    static const QRegularExpression re(
        QStringLiteral(R"(("?)([A-Za-z_][A-Za-z0-9_]*)\1\s*(?:=|==|<>|!=|<=|>=|<|>)\s*\?)"));
    QStringList names;
    qsizetype from = 0;
    // For the k-th "?", the last match ending exactly at it gives the name, else the name is
    // empty: "a=? and b > ?" gives [a, b], while "x in (?,?)" gives two empty names.
    for (qsizetype k = 0; k < count; ++k) {
        const qsizetype q = text.indexOf(QLatin1Char('?'), from);
        if (q < 0) break;
        QString name;
        auto it = re.globalMatch(text.left(q + 1));
        while (it.hasNext()) {
            const auto m = it.next();
            if (m.capturedEnd() == q + 1) name = m.captured(2);
        }
        names.append(name);
        from = q + 1;
    }
    // If the text holds fewer "?" than the count, the rest stay unknown.
    while (names.size() < count)
        names.append(QString());
    return names;
}

QString sql_log_text(const SqlStmt &stmt)
{
    if (stmt.params.isEmpty()) return stmt.text;
    QStringList names = stmt.names;
    // Only names missing at the end are guessed; known names are kept.
    if (names.size() < stmt.params.size()) {
        const QStringList guessed = guessNames(stmt.text, stmt.params.size());
        for (qsizetype i = names.size(); i < stmt.params.size(); ++i)
            names.append(guessed.value(i));
    }
    const bool textHasPwd = stmt.text.contains(QLatin1String("pwd"), Qt::CaseInsensitive);
    QStringList vals;
    for (qsizetype i = 0; i < stmt.params.size(); ++i) {
        const QString &n = names[i];
        // A known name is masked only when it is a password column. An unknown name is masked
        // whenever "pwd" appears anywhere in the text, so "update u set pwd=? where id=?" logs
        // "[****, 7]".
        const bool mask = n.isEmpty() ? textHasPwd : is_pwd_col(n);
        vals.append(mask ? QStringLiteral("****") : value_repr(stmt.params[i]));
    }
    return stmt.text + QStringLiteral(" [") + vals.join(QStringLiteral(", ")) + QLatin1Char(']');
}
