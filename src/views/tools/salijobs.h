#pragma once
// The job list info of a standalone tool (its memory block 10): the head of
// the job record and of each used sequence slot of its 28 job blocks, the
// rule that tells a block holding a usable job from an uninitialised or
// empty one, and the cache a page keeps of it per tool while it is shown,
// asking each tool once. GUI thread only.

#include "core/record.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

// One job block as the list info shows it: the job head (Seq_En, Seq_Count,
// Job_Name, Job_Id) and the heads (Step_En, Sequence_Name, Sequence_Id,
// Sequence_Type, Tightening_Repeat) of the slots Seq_En marks, in slot order.
struct LiJobEnt
{
    Record job;
    QList<Record> seqs;
};
using LiJobs = QList<LiJobEnt>;

// The 28 entries of a list info answer; nullopt for an answer shorter than
// the list (a short answer is dropped, never half read).
std::optional<LiJobs> parse_lijobs(QByteArrayView data);

// The glossary key of an entry's state: "UNINITIALIZED" for a block whose
// head cannot be a job of the station (an id outside the job range other than
// the staged job's, a name read from erased memory, slot bits beyond the four
// slots, a sequence count beyond the sequence range), "NO_SEQ" for a job
// without sequences, else empty (a usable job).
QString lijob_state(const LiJobEnt &e);

class SaLiJobs
{
public:
    // A read asked and not answered is asked again after this long. The link
    // closes a tool's connection when a request stays unanswered for 5 s, and
    // the disconnection drops the mark; so a mark this old on a live
    // connection belongs to an answer that came and was dropped as short.
    static constexpr double REASK_SECS = 3.0;

    // `ask` sends the read of a tool's list info; `clock` gives monotonic seconds.
    explicit SaLiJobs(std::function<void(const QString &sn)> ask,
                      std::function<double()> clock = {});

    // True when the tool's list info is at hand; else false, after asking
    // for it unless a read is already under way.
    bool request(const QString &sn);
    // Takes an answer, for any tool; false (nothing changes) when it is short.
    bool take(const QString &sn, QByteArrayView data);

    // The tool's 28 entries, or nullptr while they are not at hand.
    const LiJobs *lijobs(const QString &sn) const;
    LiJobEnt *entry(const QString &sn, int jblk);
    bool pending(const QString &sn) const;
    bool contains(const QString &sn) const { return m_cache.contains(sn); }
    void drop(const QString &sn) { m_cache.remove(sn); }
    void clear() { m_cache.clear(); }

private:
    std::function<void(const QString &)> m_ask;
    std::function<double()> m_clock;
    // A parsed list, or the time a read was asked.
    QHash<QString, std::variant<LiJobs, double>> m_cache;
};
