#include "store/roadload.h"

#include <QString>

namespace {

// A list's or a byte array's own block: its header and the allocator's share.
constexpr qint64 kBlock = 32;

} // namespace

void RoadLoad::set_waker(std::function<void()> waker)
{
    const std::lock_guard<std::mutex> lock(m_waker_mutex);
    m_room_at.store(kUnarmed, std::memory_order_relaxed);
    m_waker = std::move(waker);
}

bool RoadLoad::wake_at(qint64 at)
{
    m_room_at.store(at);
    // Taken off before the mark was set: nobody would call.
    if (m_bytes.load() > at) return true;
    m_room_at.store(kUnarmed);
    return false;
}

void RoadLoad::room()
{
    // Only the first to see the mark calls.
    if (m_room_at.exchange(kUnarmed) == kUnarmed) return;
    const std::lock_guard<std::mutex> lock(m_waker_mutex);
    if (m_waker) m_waker();
}

qint64 approx_bytes(const QVariant &v)
{
    // Counted from the value in its place: a copy out of the variant would
    // cost more than the count, which every result on the road pays.
    static const int record_type = qMetaTypeId<Record>();
    qint64 n = qint64(sizeof(QVariant));
    const int type = v.typeId();
    switch (type) {
    case QMetaType::QString:
        n += kBlock + 2 * qint64(static_cast<const QString *>(v.constData())->size());
        break;
    case QMetaType::QByteArray:
        n += kBlock + qint64(static_cast<const QByteArray *>(v.constData())->size());
        break;
    case QMetaType::QVariantList:
        n += approx_bytes(*static_cast<const QVariantList *>(v.constData()));
        break;
    default:
        if (type == record_type) n += approx_bytes(*static_cast<const Record *>(v.constData()));
        break;
    }
    return n;
}

qint64 approx_bytes(const QVariantList &vals)
{
    qint64 n = kBlock;
    for (const QVariant &v : vals)
        n += approx_bytes(v);
    return n;
}

qint64 approx_bytes(const Record &rec)
{
    qint64 n = kBlock;
    for (const auto &[key, value] : rec)
        n += qint64(sizeof(QString)) + approx_bytes(value);
    return n;
}
