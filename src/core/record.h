#pragma once
// Ordered record: a map keyed by column or field name that keeps its keys in
// insertion (column) order and tells an absent key, a NULL value and an empty
// text apart. NULL is an invalid QVariant (Record::null()).
// Not thread-safe; copy it to hand it to another thread.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <utility>

class Record
{
public:
    using Item = std::pair<QString, QVariant>;
    using const_iterator = QList<Item>::const_iterator;
    using iterator = QList<Item>::iterator;

    Record() = default;
    Record(std::initializer_list<Item> items);

    static QVariant null() { return QVariant(); }

    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    bool contains(const QString &key) const { return indexOf(key) >= 0; }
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
    void clear() { m_items.clear(); }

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
    bool operator!=(const Record &other) const { return !(*this == other); }

    // Debug form: {key: value, ...} with texts quoted and NULL as null.
    QString toString() const;

private:
    QList<Item> m_items;
};

Q_DECLARE_METATYPE(Record)
