/*
 * Reads a tool's job list info and keeps it per tool. parse_lijobs loads each job block's head and
 * the heads of its used sequence slots from fixed offsets; lijob_state judges whether a parsed
 * block holds a usable job. SaLiJobs keeps per serial either the parsed list or the time a read
 * was asked: request asks once, asks again only after REASK_SECS, and take replaces the mark with
 * the parsed list.
 */
#include "views/tools/salijobs.h"

#include "core/textlit.h"
#include "store/recdefs.h"
#include "tooldata/jobchunks.h"
#include "tooldata/specs.h"
#include "tooldata/tool_mdata.h"

#include <QElapsedTimer>
#include <QtGlobal>

namespace {

double salijobs_monotonic()
{
    // The static timer starts on the first call, so the clock counts seconds from then.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Nanoseconds to seconds.
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

std::optional<LiJobs> parse_lijobs(QByteArrayView data)
{
    // An answer shorter than the whole block is rejected entirely, never read in part.
    if (data.size() < BLK_SA_LIJOBS_SIZE) return std::nullopt;
    LiJobs out;
    out.reserve(SA_JOBS);
    for (int k = 0; k < SA_JOBS; ++k) {
        LiJobEnt e;
        e.job = lijob_md().load_dict(data, lijob_offset(k));
        // sa_seq_slots turns the Seq_En bits into slot numbers; only those slots are loaded, in
        // the order it yields them.
        for (int q : sa_seq_slots(e.job.value(S("Seq_En")).toLongLong()))
            e.seqs.append(liseq_md().load_dict(data, liseq_offset(k, q)));
        out.append(std::move(e));
    }
    return out;
}

QString lijob_state(const LiJobEnt &e)
{
    const qint64 jid = e.job.value(S("Job_Id")).toLongLong();
    const qint64 top_job = RNG_JOB.end().toLongLong();
    const qint64 top_seq = RNG_SEQ.end().toLongLong();
    // Any one failed check makes the block UNINITIALIZED: an id below 1, an id above RNG_JOB other
    // than ID_JOB221, a "?" in the name, Seq_En above MAX_SA_JOB_SEQEN_VAL, or Seq_Count above
    // RNG_SEQ.
    if (jid < 1 || (jid > top_job && jid != ID_JOB221) ||
        e.job.value(S("Job_Name")).toString().contains(u'?') ||
        e.job.value(S("Seq_En")).toLongLong() > MAX_SA_JOB_SEQEN_VAL ||
        e.job.value(S("Seq_Count")).toLongLong() > top_seq)
        return S("UNINITIALIZED");
    // Checked only after the head passed, so a bad head always reads as UNINITIALIZED.
    if (e.seqs.isEmpty()) return S("NO_SEQ");
    return {};
}

SaLiJobs::SaLiJobs(std::function<void(const QString &)> ask, std::function<double()> clock)
    : m_ask(std::move(ask)), m_clock(clock ? std::move(clock) : salijobs_monotonic)
{
}

bool SaLiJobs::request(const QString &sn)
{
    const auto it = m_cache.constFind(sn);
    if (it != m_cache.cend()) {
        if (std::holds_alternative<LiJobs>(*it)) return true;
        // Asked at 10.0: a request at 12.0 returns false without asking; at 13.5 the mark is 3.5 s
        // old, so it warns, marks 13.5 and asks again.
        if (m_clock() - std::get<double>(*it) < REASK_SECS) return false;
        qWarning("req_tool_lijobs timeout !!!!");
    }
    // Overwrites an older mark.
    m_cache.insert(sn, m_clock());
    if (m_ask) m_ask(sn);
    return false;
}

bool SaLiJobs::take(const QString &sn, QByteArrayView data)
{
    // Accepted for any serial, even one never requested or already dropped; it replaces a mark or
    // an older list.
    std::optional<LiJobs> parsed = parse_lijobs(data);
    if (!parsed) {
        qCritical("job list info of %s: %d bytes, short of %d, dropped", qUtf8Printable(sn),
                  int(data.size()), BLK_SA_LIJOBS_SIZE);
        return false;
    }
    m_cache.insert(sn, std::move(*parsed));
    return true;
}

const LiJobs *SaLiJobs::lijobs(const QString &sn) const
{
    const auto it = m_cache.constFind(sn);
    if (it == m_cache.cend()) return nullptr;
    // nullptr while only the time mark is stored.
    return std::get_if<LiJobs>(&*it);
}

LiJobEnt *SaLiJobs::entry(const QString &sn, int jblk)
{
    const auto it = m_cache.find(sn);
    if (it == m_cache.end()) return nullptr;
    auto *list = std::get_if<LiJobs>(&*it);
    // jblk is 1-based: block 1 is index 0.
    if (!list || jblk < 1 || jblk > list->size()) return nullptr;
    return &(*list)[jblk - 1];
}

bool SaLiJobs::pending(const QString &sn) const
{
    const auto it = m_cache.constFind(sn);
    return it != m_cache.cend() && std::holds_alternative<double>(*it);
}
