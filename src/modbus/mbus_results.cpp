// The result blocks: the last stored result of any tool, the last result of
// each map id and its step results. Each block is built once per result
// record and then served from its cache; partial reads are slices.
#include "modbus/mbus_data.h"

#include "store/fasnrec.h"
#include "store/store.h"

namespace {

qint64 device_id_locked(const Store &store)
{
    return store.device.value(QStringLiteral("device_id")).toLongLong();
}

} // namespace

MbRead MbusData::dump_fasndata(const MbusAt &at)
{
    Record rec;
    qint64 devid = 0;
    {
        const auto guard = store.mutex.scope();
        rec = store.last_fasndata[0];
        devid = device_id_locked(store);
    }
    if (rec.isEmpty()) return mb_busy();
    MbusCache &c = fasn_cache[0];
    // A record copied from the same store entry shares its data, so the
    // comparison is cheap while nothing new has arrived.
    if (!c.filled || !(c.rec.isSharedWith(rec) || c.rec == rec)) {
        QStringList faults;
        c.words = fasndata_words(rec, {device_sn, devid}, &faults);
        c.rec = rec;
        c.filled = true;
        log_faults(faults, QStringLiteral("last stored result"));
    }
    return mb_slice(c.words, at);
}

MbRead MbusData::dump_fasndata_ex(const MbusAt &at)
{
    std::optional<Record> rec;
    QString sn;
    qint64 devid = 0;
    {
        const auto guard = store.mutex.scope();
        const Record &map = store.mbus_cid_tools[std::size_t(at.id)];
        if (map.isEmpty()) return mb_busy();
        sn = map.value(QStringLiteral("tool_sn")).toString();
        const Record &last = store.last_fasndata[std::size_t(at.id)];
        if (!last.isEmpty()) rec = last;
        devid = device_id_locked(store);
    }
    return mb_slice(cached_words(fasn_cache[std::size_t(at.id)], rec, at.id, sn, devid, false), at);
}

MbRead MbusData::dump_sfd(const MbusAt &at)
{
    std::optional<Record> rec;
    QString sn;
    qint64 devid = 0;
    {
        const auto guard = store.mutex.scope();
        const Record &map = store.mbus_cid_tools[std::size_t(at.id)];
        if (map.isEmpty()) return mb_busy();
        sn = map.value(QStringLiteral("tool_sn")).toString();
        const auto it = store.fasn_data.constFind(sn);
        if (it != store.fasn_data.constEnd()) rec = *it;
        devid = device_id_locked(store);
    }
    return mb_slice(cached_words(sfd_cache[std::size_t(at.id)], rec, at.id, sn, devid, true), at);
}

const Words &MbusData::cached_words(MbusCache &cache, const std::optional<Record> &rec, int id,
                                    const QString &sn, qint64 devid, bool step_results)
{
    // Words built while another tool was mapped to the id are not this
    // tool's: they go, and the placeholder stands in until its first result.
    if (cache.filled && cache.sn != sn) cache = MbusCache();
    const bool stored = rec && rec->value(QStringLiteral("system_sn")).toLongLong() != 0;
    if (stored && cache.filled && (cache.rec.isSharedWith(*rec) || cache.rec == *rec))
        return cache.words;
    // A READY result, or one not written yet, leaves the words of the last
    // stored one; the placeholder stands in only until there is one.
    if (!stored && cache.filled) return cache.words;
    const Record src = stored ? *rec : empty_mbus_fasndata(devid);
    QStringList faults;
    cache.words = step_results
                      ? sfd_words(src, &faults)
                      : fasnrec_words(src, FasnSource::Live, id, {device_sn, devid}, &faults);
    cache.rec = src;
    cache.sn = sn;
    cache.filled = true;
    log_faults(faults, QStringLiteral("result of map id %1").arg(id));
    return cache.words;
}
