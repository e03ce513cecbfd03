/*
 * Implements the schema model's operations. Enum maps and column options render themselves for
 * reports, check functions test one value and give a message, and Scheme turns a table's ordered
 * column definitions into default records and SQL statements. Every Scheme operation first
 * resolves the table through table_schema, which raises DbError for an unknown name, so statements
 * and checks follow the schema's column order. In verify_table each column passes through
 * presence, then type, then options, then its check; the first failing stage reports and skips the
 * rest for that column.
 */
#include "db/scheme.h"

#include "core/numfmt.h"
#include "db/dberror.h"
#include "db/dblog.h"

// ---- enumerations and options ----

bool EnumMap::contains(qint64 v) const
{
    // Linear scan over the stored pairs; for a value listed twice, name() likewise returns the
    // first entry's name.
    for (const auto &it : m_items)
        if (it.first == v) return true;
    return false;
}

QString EnumMap::name(qint64 v) const
{
    for (const auto &it : m_items)
        if (it.first == v) return it.second;
    return QString();
}

QList<qint64> EnumMap::values() const
{
    QList<qint64> out;
    for (const auto &it : m_items)
        out.append(it.first);
    return out;
}

QStringList EnumMap::names() const
{
    QStringList out;
    for (const auto &it : m_items)
        out.append(it.second);
    return out;
}

// Items appear in stored order, not sorted by value.
QString EnumMap::toString() const
{
    QStringList parts;
    for (const auto &it : m_items)
        parts.append(QString::number(it.first) + QStringLiteral(": '") + it.second +
                     QLatin1Char('\''));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString ColOptions::toString() const
{
    // The variant holds exactly one alternative, so at most one branch returns; the empty
    // alternative gives the text None.
    if (const EnumMap *m = enum_map()) return m->toString();
    if (const NameList *l = name_list()) {
        QStringList parts;
        for (const QString &n : *l)
            parts.append(QLatin1Char('\'') + n + QLatin1Char('\''));
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (const ValueRange *r = value_range()) return r->toString();
    return QStringLiteral("None");
}

// ---- checks ----

static bool isText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}

std::optional<QString> chk_eq(const QVariant &v, const QVariant &expected)
{
    // Two absent values are equal, and an absent value never equals a present one. A text never
    // equals a non-text, even where QVariant's own comparison might convert between them.
    bool equal;
    if (!v.isValid() || !expected.isValid())
        equal = v.isValid() == expected.isValid();
    else if (isText(v) != isText(expected))
        equal = false;
    else
        equal = v == expected;
    if (equal) return std::nullopt;
    return QStringLiteral("must be equal to ") + value_text(expected);
}

std::optional<QString> chk_name(const QVariant &v)
{
    // An absent value passes the type test and becomes an empty string, so it is reported as an
    // invalid name. A name with leading or trailing whitespace is reported too.
    if (v.isValid() && !isText(v)) throw DbError(QStringLiteral("chk_name: not a text"));
    const QString s = v.toString();
    if (s.isEmpty() || s != s.trimmed()) return QStringLiteral("invalid name");
    return std::nullopt;
}

static std::optional<QString> chkChars(const char *label, const QVariant &v, const QString &allowed,
                                       bool secret)
{
    if (v.isValid() && !isText(v))
        throw DbError(QStringLiteral("chk_%1: not a text").arg(QLatin1String(label + 4)));
    const QString lab = QLatin1String(label);
    if (!v.isValid())
        return QStringLiteral("invalid ") + lab; // nothing to test: no character to name
    const QString s = v.toString();
    for (qsizetype i = 0; i < s.size();) {
        // A high surrogate followed by another unit is taken as one two-unit character, so a
        // character outside the basic plane is looked up in allowed as a whole. A high surrogate
        // at the very end is tested alone.
        const bool pair = s[i].isHighSurrogate() && i + 1 < s.size();
        const QString ch = s.mid(i, pair ? 2 : 1);
        if (!allowed.contains(ch)) {
            // For a password column the message names no character, so no part of the value
            // reaches the report.
            if (secret) return QStringLiteral("invalid ") + lab;
            return QStringLiteral("invalid ") + lab + QStringLiteral(" with char('") + ch +
                   QStringLiteral("')");
        }
        i += pair ? 2 : 1;
    }
    return std::nullopt;
}

std::optional<QString> chk_chrs(const QVariant &v, const QString &allowed, bool secret)
{
    return chkChars("chrs", v, allowed, secret);
}

std::optional<QString> chk_chrx(const QVariant &v, const QString &allowed, bool secret)
{
    // chk_chrx accepts an absent value and an empty text outright, whereas chk_chrs reports an
    // absent value as invalid. An empty text passes both, since no character is tested.
    if (!v.isValid() || (isText(v) && v.toString().isEmpty())) return std::nullopt;
    return chkChars("chrx", v, allowed, secret);
}

static QString charsetName(const QString &allowed)
{
    // Known sets are shown by name in a check's text form and others are quoted in full; the
    // comparison is by content.
    if (allowed == digits) return QStringLiteral("digits");
    if (allowed == acc_chrs) return QStringLiteral("acc_chrs");
    return QLatin1Char('\'') + allowed + QLatin1Char('\'');
}

ColCheck ColCheck::eq(const QVariant &expected)
{
    // The expected value is captured in the lambda. The secret flag is ignored because chk_eq's
    // message shows only the expected value.
    return {QStringLiteral("chk_eq(%1)").arg(value_repr(expected)),
            [expected](const QVariant &v, bool) { return chk_eq(v, expected); }};
}

ColCheck ColCheck::name_check()
{
    return {QStringLiteral("chk_name"), [](const QVariant &v, bool) { return chk_name(v); }};
}

ColCheck ColCheck::chrs(const QString &allowed)
{
    return {QStringLiteral("chk_chrs(%1)").arg(charsetName(allowed)),
            [allowed](const QVariant &v, bool secret) { return chk_chrs(v, allowed, secret); }};
}

ColCheck ColCheck::chrx(const QString &allowed)
{
    return {QStringLiteral("chk_chrx(%1)").arg(charsetName(allowed)),
            [allowed](const QVariant &v, bool secret) { return chk_chrx(v, allowed, secret); }};
}

// ---- column definition ----

ColSpec::ColSpec(int flags, DataType t, const QVariant &d, const ColOptions &o, const ColCheck &c)
    : flag(flags), type(t), def(d), opts(o), chk(c)
{
    // Normalises numeric defaults, so a default given as any integer or real variant is stored as
    // qint64 or double. Other types, including an absent value, are kept as given.
    if (is_integer_variant(def))
        def = QVariant(def.toLongLong());
    else if (is_real_variant(def))
        def = QVariant(def.toDouble());
}

// ---- schema operations ----

const TableSchema &Scheme::table_schema(const QString &table) const
{
    const TableSchema *ts = m_schemas.find(table);
    if (!ts) throw DbError(QStringLiteral("no schema for table '%1'").arg(table));
    return *ts;
}

QStringList Scheme::schema_cols(const QString &table) const
{
    return table_schema(table).keys();
}

QStringList Scheme::table_pks(const QString &table) const
{
    QStringList out;
    // The order follows the columns, so a composite key lists its parts as declared.
    for (const auto &[col, spec] : table_schema(table))
        if (spec.flag & CF_PK) out.append(col);
    return out;
}

Record Scheme::get_table_default_rec(const QString &table, const Record &update) const
{
    Record rec;
    for (const auto &[col, spec] : table_schema(table))
        rec.insert(col, spec.def);
    // update is applied after the defaults, so its values win for the columns it names.
    rec.update(update);
    return rec;
}

SqlStmt Scheme::sql_create_table(const QString &table, bool inline_pk,
                                 const QString &ext_tlcons) const
{
    const TableSchema &ts = table_schema(table);
    QStringList items;
    for (const auto &[col, spec] : ts) {
        // The inline form takes its flag words from cflags. Otherwise tcflags is used and the key
        // is written once at the end as a table constraint, for example "c1 integer,c2
        // text,primary key(c1)".
        items.append(sql_name(col) + QLatin1Char(' ') + dt_name(spec.type) +
                     (inline_pk ? cflags(spec.flag) : tcflags(spec.flag)));
    }
    if (!inline_pk) {
        const QStringList pks = table_pks(table);
        if (!pks.isEmpty()) {
            QStringList names;
            for (const QString &k : pks)
                names.append(sql_name(k));
            items.append(QStringLiteral("primary key(") + names.join(QLatin1Char(',')) +
                         QLatin1Char(')'));
        }
    }
    // Placed last, after the key constraint.
    if (!ext_tlcons.isEmpty()) items.append(ext_tlcons);
    return SqlStmt(QStringLiteral("create table ") + sql_name(table) + QLatin1Char('(') +
                   items.join(QLatin1Char(',')) + QLatin1Char(')'));
}

QList<SqlStmt> Scheme::sql_add_table_cols(const QString &table, const QStringList &newcols) const
{
    const TableSchema &ts = table_schema(table);
    QList<SqlStmt> out;
    for (const QString &col : newcols) {
        const ColSpec *spec = ts.find(col);
        if (!spec)
            throw DbError(QStringLiteral("no column '%1' in the schema of '%2'").arg(col, table));
        // Uses the table-form flag words, as the non-inline create does.
        out.append(SqlStmt(QStringLiteral("alter table ") + sql_name(table) +
                           QStringLiteral(" add column ") + sql_name(col) + QLatin1Char(' ') +
                           dt_name(spec->type) + tcflags(spec->flag)));
    }
    return out;
}

SqlStmt Scheme::sql_insert_defaults(const QString &table) const
{
    const TableSchema &ts = table_schema(table);
    QStringList marks;
    QVariantList params;
    // Placeholders and bound defaults come in column order and the statement names no columns. It
    // therefore relies on the live table's columns matching the schema's order, as they do after a
    // create or a sync.
    for (const auto &[col, spec] : ts) {
        marks.append(QStringLiteral("?"));
        params.append(spec.def);
    }
    return SqlStmt(QStringLiteral("insert into ") + sql_name(table) + QStringLiteral(" values(") +
                       marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                   params, ts.keys());
}

SqlStmt Scheme::sql_update_defaults(const QString &table, const SqlNames &cols) const
{
    const TableSchema &ts = table_schema(table);
    // An empty list would leave nothing after "set", so it is refused.
    if (cols.names.isEmpty())
        throw DbError(QStringLiteral("sql_update_defaults: no columns for '%1'").arg(table));
    QStringList sets;
    QVariantList params;
    // There is no where clause, so every row gets the defaults, which is what filling newly added
    // columns needs.
    for (const QString &col : cols.names) {
        const ColSpec *spec = ts.find(col);
        if (!spec)
            throw DbError(QStringLiteral("no column '%1' in the schema of '%2'").arg(col, table));
        sets.append(sql_name(col) + QStringLiteral("=?"));
        params.append(spec->def);
    }
    return SqlStmt(QStringLiteral("update ") + sql_name(table) + QStringLiteral(" set ") +
                       sets.join(QLatin1Char(',')),
                   params, cols.names);
}

// ---- verification ----

static bool typeMatches(DataType t, const QVariant &v)
{
    // Integer and real are told apart: a double does not match an integer column, and the Null
    // type accepts only an absent value.
    switch (t) {
    case DataType::Integer:
        return is_integer_variant(v);
    case DataType::Real:
        return is_real_variant(v);
    case DataType::Text:
        return v.typeId() == QMetaType::QString;
    case DataType::Blob:
        return v.typeId() == QMetaType::QByteArray;
    case DataType::Null:
        return !v.isValid();
    }
    return false;
}

static bool isNumber(const QVariant &v)
{
    return is_integer_variant(v) || is_real_variant(v);
}

// The record as shown in a report: every password column masked.
static QString shownRecord(const Record &rec)
{
    // Absent password values stay absent rather than being masked.
    Record shown;
    for (const auto &[col, val] : rec)
        shown.insert(col,
                     is_pwd_col(col) && val.isValid() ? QVariant(QStringLiteral("****")) : val);
    return shown.toString();
}

QStringList Scheme::verify_table(const QString &table, const Record &rec) const
{
    const TableSchema &ts = table_schema(table);
    QStringList problems;
    QString recText; // made once, on the first problem

    for (const auto &item : ts) {
        const QString &col = item.first;
        const ColSpec &spec = item.second;
        const bool secret = is_pwd_col(col);
        const bool present = rec.contains(col);
        const QVariant v = rec.value(col);
        // The value as shown: 'unknown' for a missing column, masked for a password column,
        // otherwise its repr.
        const QString vtext = !present ? QStringLiteral("'unknown'")
                              : secret ? QStringLiteral("****")
                                       : value_repr(v);
        auto report = [&](const QString &reason) {
            const QString problem = table + QLatin1Char('.') + col + QLatin1Char('=') + vtext +
                                    QLatin1Char(' ') + reason;
            problems.append(problem);
            // The whole record is rendered once, on the first problem, and every later warning
            // repeats that text.
            if (recText.isNull()) recText = shownRecord(rec);
            db_log(DbLogLevel::Warning, table + QLatin1Char(' ') + recText + QLatin1Char(' ') +
                                            col + QLatin1Char(' ') + problem);
        };
        auto verifyError = [&](const QString &what) {
            db_log(DbLogLevel::Error, QStringLiteral("VERIFY-ERROR:\ntable=%1, col=%2, data=%3, %4")
                                          .arg(table, col, vtext, what));
        };

        if (!present) {
            report(QStringLiteral("欄位資料不存在"));
            continue;
        }
        // A present value must match the column type, while an absent one fails only on a column
        // flagged CF_NN. Example: a NULL in a nullable integer column passes on to the options
        // stage.
        if (v.isValid() ? !typeMatches(spec.type, v) : (spec.flag & CF_NN) != 0) {
            report(QStringLiteral("資料型態不匹配 ") + dt_name(spec.type));
            continue;
        }

        const ColOptions &opts = spec.opts;
        const QString optsWhat = QStringLiteral("options=") + opts.toString();
        if (const EnumMap *m = opts.enum_map()) {
            // An enum map needs an integer that it lists, so an absent value is reported here even
            // on a nullable column.
            if (!(is_integer_variant(v) && m->contains(v.toLongLong()))) {
                report(QStringLiteral("資料不在 ") + m->toString() + QStringLiteral(" 選項中"));
                continue;
            }
        } else if (const NameList *l = opts.name_list()) {
            // An absent value has no index to test.
            if (v.isValid()) {
                // A name-list column holding a non-number cannot be compared, so this is logged as
                // VERIFY-ERROR and raised rather than reported.
                if (!isNumber(v)) {
                    verifyError(optsWhat);
                    throw DbError(
                        QStringLiteral("cannot compare %1.%2 with its options").arg(table, col));
                }
                // Example: three names give last 2, so 2 passes and 3 is reported as beyond 2. An
                // empty list gives last -1, so every present number is reported.
                const qint64 last = l->size() - 1;
                if (v.toDouble() > double(last)) {
                    report(QStringLiteral("數值超出 ") + QString::number(last));
                    continue;
                }
            }
        } else if (const ValueRange *r = opts.value_range()) {
            if (v.isValid()) {
                QVariant tested;
                // A text is measured by its length in code points rather than UTF-16 units, so a
                // range on a text column bounds its length. For example, one emoji counts as 1.
                if (isText(v))
                    tested = QVariant(qint64(v.toString().toUcs4().size()));
                else if (isNumber(v))
                    tested = v;
                else {
                    verifyError(optsWhat);
                    throw DbError(
                        QStringLiteral("cannot compare %1.%2 with its options").arg(table, col));
                }
                if (!r->contains(tested)) {
                    report(QStringLiteral("數值超出 ") + r->toString());
                    continue;
                }
            }
        }

        // The check runs only after type and options have passed, and its message becomes the
        // reported reason.
        if (spec.chk) {
            std::optional<QString> msg;
            try {
                msg = spec.chk(v, secret);
            } catch (const std::exception &) {
                verifyError(QStringLiteral("check=") + spec.chk.name);
                throw;
            }
            if (msg) report(*msg);
        }
    }
    return problems;
}
