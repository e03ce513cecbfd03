#pragma once
// Table schema model: every table of the station declared once as an ordered
// map of column name to column definition, and the operations made from
// it: default records, table statements and row verification. Schemas are
// fixed for the run; the operations are pure and any thread may call them.
// (Bringing a live database in line with a schema is done by Dbi::sync and
// Database, on the connection's own thread.)

#include "core/record.h"
#include "db/sql.h"
#include "db/valuerange.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>
#include <variant>

// Ordered map keyed by name; keeps declaration order (the column order of a
// table, the table order of a database). Lookups are linear: schemas are small.
template <typename V> class OrderedMap
{
public:
    using Item = std::pair<QString, V>;
    using const_iterator = typename QList<Item>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Item> items)
    {
        for (const auto &it : items)
            insert(it.first, it.second);
    }

    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    qsizetype indexOf(const QString &key) const
    {
        for (qsizetype i = 0; i < m_items.size(); ++i)
            if (m_items[i].first == key) return i;
        return -1;
    }
    bool contains(const QString &key) const { return indexOf(key) >= 0; }
    // The entry's value; a missing key is a programming error (asserted), an
    // empty value is returned in release builds.
    const V &at(const QString &key) const
    {
        const qsizetype i = indexOf(key);
        Q_ASSERT_X(i >= 0, "OrderedMap::at", qPrintable(key));
        static const V empty{};
        return i >= 0 ? m_items[i].second : empty;
    }
    const V *find(const QString &key) const
    {
        const qsizetype i = indexOf(key);
        return i >= 0 ? &m_items[i].second : nullptr;
    }
    void insert(const QString &key, const V &value)
    {
        const qsizetype i = indexOf(key);
        if (i >= 0)
            m_items[i].second = value;
        else
            m_items.append({key, value});
    }
    QStringList keys() const
    {
        QStringList out;
        for (const auto &it : m_items)
            out.append(it.first);
        return out;
    }
    const Item &itemAt(qsizetype i) const { return m_items.at(i); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }

private:
    QList<Item> m_items;
};

// Enumeration whose values do not start at 0: value -> name, in value order.
class EnumMap
{
public:
    using Item = std::pair<qint64, QString>;
    EnumMap() = default;
    EnumMap(std::initializer_list<Item> items) : m_items(items) {}
    explicit EnumMap(QList<Item> items) : m_items(std::move(items)) {}
    bool contains(qint64 v) const;
    QString name(qint64 v) const;
    QList<qint64> values() const;
    QStringList names() const;
    qsizetype size() const { return m_items.size(); }
    const QList<Item> &items() const { return m_items; }
    // "{1: 'SEQ_TYPE_FASN', 2: 'SEQ_TYPE_MSG'}".
    QString toString() const;

private:
    QList<Item> m_items;
};

// Enumeration indexed from 0: names by value.
using NameList = QStringList;

// Options of a column: none, a value map, a name list or a range.
class ColOptions
{
public:
    ColOptions() = default;
    ColOptions(const EnumMap &m) : m_v(m) {}
    ColOptions(const NameList &l) : m_v(l) {}
    ColOptions(const ValueRange &r) : m_v(r) {}

    bool isNone() const { return std::holds_alternative<std::monostate>(m_v); }
    const EnumMap *enum_map() const { return std::get_if<EnumMap>(&m_v); }
    const NameList *name_list() const { return std::get_if<NameList>(&m_v); }
    const ValueRange *value_range() const { return std::get_if<ValueRange>(&m_v); }
    QString toString() const;

private:
    std::variant<std::monostate, EnumMap, NameList, ValueRange> m_v;
};

// Character sets for chk_chrs / chk_chrx.
inline const QString digits = QStringLiteral("0123456789");
inline const QString acc_chrs =
    QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");

// Check functions: none when the value passes, else the message. With
// `secret` (a password column) the message names no character. A value of a
// type the check cannot test raises DbError.
std::optional<QString> chk_eq(const QVariant &v, const QVariant &expected);
std::optional<QString> chk_name(const QVariant &v);
std::optional<QString> chk_chrs(const QVariant &v, const QString &allowed, bool secret = false);
std::optional<QString> chk_chrx(const QVariant &v, const QString &allowed, bool secret = false);

// A column's check: the function with its extra arguments bound, and its text
// form for error reports ("chk_eq('0.1')").
struct ColCheck
{
    QString name;
    std::function<std::optional<QString>(const QVariant &value, bool secret)> fn;

    explicit operator bool() const { return bool(fn); }
    std::optional<QString> operator()(const QVariant &v, bool secret = false) const
    {
        return fn ? fn(v, secret) : std::nullopt;
    }

    static ColCheck eq(const QVariant &expected);
    static ColCheck name_check();
    static ColCheck chrs(const QString &allowed);
    static ColCheck chrx(const QString &allowed);
};

// Fields of a column definition, by position.
enum SpField { SP_FLAG = 0, SP_TYPE = 1, SP_DEF = 2, SP_OPTS = 3, SP_CHK = 4 };

// Column definition: flags (ColFlag bits), value type, default (NULL =
// none), options, check. Integer defaults are kept as qint64, real ones as double.
struct ColSpec
{
    int flag = 0;
    DataType type = DataType::Integer;
    QVariant def;
    ColOptions opts;
    ColCheck chk;

    ColSpec() = default;
    ColSpec(int flags, DataType t, const QVariant &d = QVariant(), const ColOptions &o = {},
            const ColCheck &c = {});
};

// get<SP_DEF>(spec) and friends, for code that reads a field by its position.
template <int I> const auto &get(const ColSpec &s)
{
    if constexpr (I == SP_FLAG)
        return s.flag;
    else if constexpr (I == SP_TYPE)
        return s.type;
    else if constexpr (I == SP_DEF)
        return s.def;
    else if constexpr (I == SP_OPTS)
        return s.opts;
    else
        return s.chk;
}

using TableSchema = OrderedMap<ColSpec>;
using Schemas = OrderedMap<TableSchema>;

class Scheme
{
public:
    Scheme() = default;
    explicit Scheme(Schemas schemas) : m_schemas(std::move(schemas)) {}
    virtual ~Scheme() = default;

    const Schemas &schemas() const { return m_schemas; }
    bool has_table(const QString &table) const { return m_schemas.contains(table); }
    // The table's schema; DbError for a table the schemas lack.
    const TableSchema &table_schema(const QString &table) const;
    // Column names of the schema, in table order.
    QStringList schema_cols(const QString &table) const;
    // Key columns (CF_PK), in column order.
    QStringList table_pks(const QString &table) const;

    // Every column's default in column order, with `update` put over it.
    Record get_table_default_rec(const QString &table, const Record &update = {}) const;

    // "create table t(c1 integer,c2 text,primary key(c1))"; the inline form puts
    // every flag word into its column; `ext_tlcons` is one more last item.
    SqlStmt sql_create_table(const QString &table, bool inline_pk = false,
                             const QString &ext_tlcons = {}) const;
    // "alter table t add column c type", one statement per named column.
    QList<SqlStmt> sql_add_table_cols(const QString &table, const QStringList &newcols) const;
    // "insert into t values(?,...)" bound to every default in column order.
    SqlStmt sql_insert_defaults(const QString &table) const;
    // "update t set c1=?,c2=?" bound to the named columns' defaults (every row).
    SqlStmt sql_update_defaults(const QString &table, const SqlNames &cols) const;

    // Checks one record against the table's schema. Each problem
    // "<table>.<column>=<value> <reason>" is reported as one line on the
    // diagnostic output and returned; problems never stop the caller. An
    // error raised while testing a value is reported as "VERIFY-ERROR:" and
    // passed on as DbError. Password columns show "****".
    QStringList verify_table(const QString &table, const Record &rec) const;

private:
    Schemas m_schemas;
};
