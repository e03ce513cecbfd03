/*
 * Reuses the learnt places while records keep the same keys, else learns them from r and swaps
 * them in under the lock.
 */
#include "core/keyplaces.h"

KeyPlaces::Places KeyPlaces::of(const Record &r) const
{
    Places out;
    {
        const std::lock_guard lock(m_mx);
        out.m_l = m_learnt;
    }
    if (out.m_l && r.sameKeys(out.m_l->keys)) return out;
    auto l = std::make_shared<Places::Learnt>();
    l->place.reserve(m_keys.size());
    for (const QString &k : m_keys) {
        const qsizetype i = r.indexOf(k);
        // A missing key gives null places, and nothing learnt is kept.
        if (i < 0) return Places();
        l->place.append(i);
    }
    l->keys = r;
    out.m_l = l;
    const std::lock_guard lock(m_mx);
    m_learnt = std::move(l);
    return out;
}
