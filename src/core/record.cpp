#include "core/record.h"

#include "core/numfmt.h"

#include <array>

Record::Record(std::initializer_list<Item> items)
{
    m_items.reserve(qsizetype(items.size()));
    for (const auto &it : items)
        insert(it.first, it.second);
}

namespace {

// Where recent lookups found their keys, by the address of the key's text
// and the record's size: code reads the same fields of many records of one
// layout with the same key texts (literals), and comparing one key costs far
// less than hashing it. A place is only a guess, taken when the record's key
// there equals the key (keys are unique, so it is then the key's place).
// One table per thread; a slot holds the latest lookup that fell into it.
struct RecordPlaceMemo
{
    const QChar *key = nullptr;
    qsizetype size = -1;
    qsizetype place = -1;
};
constexpr std::size_t RECORD_PLACE_MEMOS = 256;
thread_local std::array<RecordPlaceMemo, RECORD_PLACE_MEMOS> t_record_places;

RecordPlaceMemo &record_place_memo(const QChar *key, qsizetype size)
{
    const auto a = reinterpret_cast<quintptr>(key);
    const std::size_t h = std::size_t((a >> 3) ^ (a >> 11) ^ quintptr(size) * 0x9E3779B1u);
    return t_record_places[h % RECORD_PLACE_MEMOS];
}

} // namespace

qsizetype Record::indexOf(const QString &key) const
{
    const qsizetype n = m_items.size();
    RecordPlaceMemo &memo = record_place_memo(key.constData(), n);
    if (memo.key == key.constData() && memo.size == n && memo.place < n) {
        const QString &k = m_items[memo.place].first;
        if (k.constData() == key.constData() || k == key) return memo.place;
    }
    qsizetype i = -1;
    if (!m_index.isEmpty()) {
        i = m_index.value(key, -1);
    } else {
        for (qsizetype j = 0; j < n; ++j)
            if (m_items[j].first == key) {
                i = j;
                break;
            }
    }
    if (i >= 0) memo = {key.constData(), n, i};
    return i;
}

bool Record::sameKeys(const Record &other) const
{
    if (m_items.size() != other.m_items.size()) return false;
    // An index is shared only while neither record changed its keys: adding
    // or removing one changes (and so detaches) the index.
    if (!m_index.isEmpty() && m_index.isSharedWith(other.m_index)) return true;
    return keysLead(other);
}

bool Record::keysLead(const Record &other) const
{
    if (other.m_items.size() < m_items.size()) return false;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const QString &x = m_items[i].first;
        const QString &y = other.m_items[i].first;
        if (x.constData() != y.constData() && x != y) return false;
    }
    return true;
}

bool Record::extendTo(const Record &shape)
{
    if (!keysLead(shape)) return false;
    const qsizetype n = m_items.size();
    // The items move to a list of the shape's size (QList::reserve would
    // copy each); a list another record shares is copied.
    QList<Item> items;
    items.reserve(shape.m_items.size());
    if (m_items.isDetached())
        for (Item &it : m_items)
            items.emplaceBack(std::move(it));
    else
        items.append(m_items);
    for (qsizetype i = n; i < shape.m_items.size(); ++i)
        items.emplaceBack(shape.m_items[i].first, QVariant());
    m_items = std::move(items);
    m_index = shape.m_index;
    return true;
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
