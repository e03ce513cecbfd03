#include "core/record.h"

#include "core/numfmt.h"

Record::Record(std::initializer_list<Item> items)
{
    m_items.reserve(qsizetype(items.size()));
    for (const auto &it : items)
        insert(it.first, it.second);
}

qsizetype Record::indexOf(const QString &key) const
{
    if (!m_index.isEmpty()) return m_index.value(key, -1);
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i].first == key) return i;
    return -1;
}

void Record::append_new(const QString &key, const QVariant &value)
{
    m_items.append({key, value});
    if (!m_index.isEmpty())
        m_index.insert(key, m_items.size() - 1);
    else if (m_items.size() >= INDEXED_FROM)
        reindex();
}

void Record::reindex()
{
    m_index.clear();
    if (m_items.size() < INDEXED_FROM) return;
    m_index.reserve(m_items.size());
    for (qsizetype i = 0; i < m_items.size(); ++i)
        m_index.insert(m_items[i].first, i);
}

void Record::drop_place(const QString &key, qsizetype i)
{
    if (m_index.isEmpty()) return;
    if (m_items.size() < INDEXED_FROM) {
        m_index.clear();
        return;
    }
    m_index.remove(key);
    for (qsizetype j = i; j < m_items.size(); ++j)
        m_index[m_items[j].first] = j;
}

bool Record::isNull(const QString &key) const
{
    const qsizetype i = indexOf(key);
    return i >= 0 && !m_items[i].second.isValid();
}

QVariant Record::value(const QString &key, const QVariant &def) const
{
    const qsizetype i = indexOf(key);
    return i >= 0 ? m_items[i].second : def;
}

void Record::insert(const QString &key, const QVariant &value)
{
    const qsizetype i = indexOf(key);
    if (i >= 0)
        m_items[i].second = value;
    else
        append_new(key, value);
}

QVariant &Record::operator[](const QString &key)
{
    qsizetype i = indexOf(key);
    if (i < 0) {
        append_new(key, QVariant());
        i = m_items.size() - 1;
    }
    return m_items[i].second;
}

bool Record::remove(const QString &key)
{
    const qsizetype i = indexOf(key);
    if (i < 0) return false;
    m_items.removeAt(i);
    drop_place(key, i);
    return true;
}

QVariant Record::take(const QString &key)
{
    const qsizetype i = indexOf(key);
    if (i < 0) return QVariant();
    QVariant v = m_items.takeAt(i).second;
    drop_place(key, i);
    return v;
}

void Record::update(const Record &other)
{
    for (const auto &it : other.m_items)
        insert(it.first, it.second);
}

QStringList Record::keys() const
{
    QStringList out;
    out.reserve(m_items.size());
    for (const auto &it : m_items)
        out.append(it.first);
    return out;
}

QVariantList Record::values() const
{
    QVariantList out;
    out.reserve(m_items.size());
    for (const auto &it : m_items)
        out.append(it.second);
    return out;
}

static bool sameValue(const QVariant &a, const QVariant &b)
{
    if (!a.isValid() || !b.isValid()) return a.isValid() == b.isValid();
    return a == b;
}

bool Record::operator==(const Record &other) const
{
    if (m_items.size() != other.m_items.size()) return false;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].first != other.m_items[i].first) return false;
        if (!sameValue(m_items[i].second, other.m_items[i].second)) return false;
    }
    return true;
}

QString Record::toString() const
{
    qsizetype guess = 2;
    for (const auto &it : m_items)
        guess += it.first.size() + 16;
    QString out;
    out.reserve(guess);
    out += QLatin1Char('{');
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (i) out += QLatin1String(", ");
        out += m_items[i].first;
        out += QLatin1String(": ");
        append_value_repr(out, m_items[i].second);
    }
    out += QLatin1Char('}');
    return out;
}
