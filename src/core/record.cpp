#include "core/record.h"

#include "core/numfmt.h"

Record::Record(std::initializer_list<Item> items)
{
    for (const auto &it : items)
        insert(it.first, it.second);
}

qsizetype Record::indexOf(const QString &key) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i].first == key)
            return i;
    return -1;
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
        m_items.append({key, value});
}

QVariant &Record::operator[](const QString &key)
{
    qsizetype i = indexOf(key);
    if (i < 0) {
        m_items.append({key, QVariant()});
        i = m_items.size() - 1;
    }
    return m_items[i].second;
}

bool Record::remove(const QString &key)
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        return false;
    m_items.removeAt(i);
    return true;
}

QVariant Record::take(const QString &key)
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        return QVariant();
    return m_items.takeAt(i).second;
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
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    return a == b;
}

bool Record::operator==(const Record &other) const
{
    if (m_items.size() != other.m_items.size())
        return false;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].first != other.m_items[i].first)
            return false;
        if (!sameValue(m_items[i].second, other.m_items[i].second))
            return false;
    }
    return true;
}

QString Record::toString() const
{
    QStringList parts;
    for (const auto &it : m_items)
        parts.append(it.first + QStringLiteral(": ") + value_repr(it.second));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}
