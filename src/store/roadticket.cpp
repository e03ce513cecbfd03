/*
 * Each ticket shares one Claim holding bytes counted in a RoadLoad and a span of journal sequence
 * numbers. Constructing adds the bytes, and destroying the last ticket of a claim takes them off.
 * release_records() hands the span to the journal at most once per claim. take_front() splits off
 * the leading records and bytes as a new claim, so the load is unchanged.
 */
#include "store/roadticket.h"

#include "store/resjournal.h"
#include "store/roadload.h"

#include <algorithm>
#include <utility>

struct RoadTicket::Claim
{
    RoadLoad *load = nullptr;
    std::shared_ptr<ResultJournal> journal;
    quint64 first = 0;
    int count = 0;
    int year = 0;
    qint64 bytes = 0;
    bool released = false;

    ~Claim()
    {
        if (load && bytes != 0) load->sub(bytes);
    }
};

RoadTicket::RoadTicket(RoadLoad &load, std::shared_ptr<ResultJournal> journal, quint64 first,
                       int count, int year, qint64 bytes)
    : m_claim(std::make_shared<Claim>())
{
    Claim &c = *m_claim;
    c.load = &load;
    // A first of 0 means no journal records, so no journal is kept and jseq() reads 0.
    c.journal = first != 0 ? std::move(journal) : nullptr;
    c.first = c.journal ? first : 0;
    c.count = count;
    c.year = year;
    c.bytes = bytes;
    if (bytes != 0) load.add(bytes);
}

quint64 RoadTicket::jseq() const
{
    return m_claim ? m_claim->first : 0;
}

int RoadTicket::count() const
{
    return m_claim ? m_claim->count : 0;
}

int RoadTicket::year() const
{
    return m_claim ? m_claim->year : 0;
}

qint64 RoadTicket::bytes() const
{
    return m_claim ? m_claim->bytes : 0;
}

RoadTicket RoadTicket::take_front(int n, qint64 bytes)
{
    RoadTicket out;
    if (!m_claim) return out;
    Claim &c = *m_claim;
    n = std::clamp(n, 0, c.count);
    bytes = std::clamp<qint64>(bytes, 0, c.bytes);
    out.m_claim = std::make_shared<Claim>();
    Claim &o = *out.m_claim;
    // The bytes move from one claim to the other: the load stays as it is.
    o.load = c.load;
    o.journal = c.journal;
    o.first = c.first;
    o.count = n;
    o.year = c.year;
    o.bytes = bytes;
    // A split part inherits released, so records already released are never released twice.
    o.released = c.released;
    c.bytes -= bytes;
    c.count -= n;
    // Example: first 10, count 5, take_front(2) gives 10..11 and leaves 12..14.
    if (c.first != 0) c.first += quint64(n);
    return out;
}

void RoadTicket::reweigh(qint64 bytes)
{
    if (!m_claim || !m_claim->load) return;
    Claim &c = *m_claim;
    if (bytes > c.bytes)
        c.load->add(bytes - c.bytes);
    else if (bytes < c.bytes)
        c.load->sub(c.bytes - bytes);
    c.bytes = bytes;
}

void RoadTicket::release_records()
{
    if (!m_claim) return;
    Claim &c = *m_claim;
    // Copies share the claim, so only the first call on any copy releases.
    if (std::exchange(c.released, true)) return;
    if (c.journal && c.count > 0) c.journal->release(c.first, c.count);
}
