#pragma once
// Ordered record: a map keyed by column or field name that keeps its keys in
// insertion (column) order and tells an absent key, a NULL value and an empty
// text apart. NULL is an invalid QVariant (Record::null()).
// Looking a key up, and inserting one, takes constant time: a record of many
// keys keeps an index of their places, shared between copies until one of
// them gets a new key (records decoded from one layout share one index).
// Not thread-safe; copy it to hand it to another thread (const use of one
// record from several threads is safe: lookups never change it).

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <tuple>
#include <utility>

class Record
{
public:
    using Item = std::pair<QString, QVariant>;
    using const_iterator = QList<Item>::const_iterator;
    // Changes the values in place; a key must never be changed through it.
    using iterator = QList<Item>::iterator;
    // Records of this many keys and more keep their index.
    static constexpr qsizetype INDEXED_FROM = 12;

    Record() = default;
    Record(std::initializer_list<Item> items);

    // A record of `shape`'s keys in its order, the value at each place `i`
    // given by `fill(i, put)`, which calls `put(value)` exactly once with
    // anything a QVariant is made of (called place by place, first to last).
    // The value is made in its place, and the record shares the shape's key
    // index: no key is looked up or hashed.
    template <class Fill> static Record shaped(const Record &shape, Fill &&fill)
    {
        Record out;
        out.m_items.reserve(shape.m_items.size());
        for (qsizetype i = 0; i < shape.m_items.size(); ++i) {
            const QString &key = shape.m_items.at(i).first;
            fill(i, [&](auto &&value) {
                out.m_items.emplaceBack(
                    std::piecewise_construct, std::forward_as_tuple(key),
                    std::forward_as_tuple(std::forward<decltype(value)>(value)));
            });
        }
        Q_ASSERT(out.m_items.size() == shape.m_items.size());
        out.m_index = shape.m_index;
        return out;
    }

    static QVariant null() { return QVariant(); }

    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    bool contains(const QString &key) const { return indexOf(key) >= 0; }
    // Whether `other` holds the same keys in the same places, values aside.
    // Records that still share one key index (copied from one record, or
    // made from one shape, and given or robbed of no key since) tell so at
    // once; others are compared key by key.
    bool sameKeys(const Record &other) const;
    // True when the key is present and holds NULL.
    bool isNull(const QString &key) const;
    qsizetype indexOf(const QString &key) const;

    // The value, or `def` when the key is absent (a present NULL is returned as NULL).
    QVariant value(const QString &key, const QVariant &def = QVariant()) const;
    // Replaces the value in place, or appends the key at the end.
    void insert(const QString &key, const QVariant &value);
    // Reference to the value, appending a NULL entry when the key is absent.
    QVariant &operator[](const QString &key);
    QVariant operator[](const QString &key) const { return value(key); }
    bool remove(const QString &key);
    QVariant take(const QString &key);
    void clear()
    {
        m_items.clear();
        m_index.clear();
    }
    // Room for `n` keys without growing again, in the index too once the
    // record keeps one.
    void reserve(qsizetype n)
    {
        m_items.reserve(n);
        if (!m_index.isEmpty() && n > m_index.size()) m_index.reserve(n);
    }

    // Gives the record the keys of `shape`, whose first keys must be this
    // record's own in the same places: the keys it lacks follow with NULL
    // values, and it shares `shape`'s key index, so adding them hashes no
    // key and copies no index (a record decoded from a layout completed with
    // the same keys every time). False, and nothing changes, when this
    // record's keys are not the first of `shape`'s.
    bool extendTo(const Record &shape);

    // Inserts or replaces every item of `other`, keeping this record's order.
    void update(const Record &other);

    QStringList keys() const;
    QVariantList values() const;
    const Item &at(qsizetype i) const { return m_items.at(i); }

    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    iterator begin() { return m_items.begin(); }
    iterator end() { return m_items.end(); }

    // Same keys in the same order with equal values; NULL equals only NULL.
    bool operator==(const Record &other) const;
    // True when both are copies of one record that neither changed since: a
    // test of a pointer, for a cache that keeps a copy of what it was made
    // from.
    bool isSharedWith(const Record &other) const { return m_items.isSharedWith(other.m_items); }
    bool operator!=(const Record &other) const { return !(*this == other); }

    // Debug form: {key: value, ...} with texts quoted and NULL as null.
    QString toString() const;

private:
    // Whether this record's keys are the first of `other`'s, in their places.
    bool keysLead(const Record &other) const;
    // Appends a key the record does not hold.
    void append_new(const QString &key, const QVariant &value);
    // Builds the index (or empties it below the size).
    void reindex();
    // The index after the key at place `i` left.
    void drop_place(const QString &key, qsizetype i);

    QList<Item> m_items;
    QHash<QString, qsizetype> m_index; // key -> place, for INDEXED_FROM keys and more
};

Q_DECLARE_METATYPE(Record)
