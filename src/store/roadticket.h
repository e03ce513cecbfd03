#pragma once
// A result's claim on the road from the tool's frame to the year's file:
// the journal records it stands for, the year it belongs to and the bytes it
// counts in the road load. Every step of the road hands the ticket on with
// the result; nobody else adds to the load or releases the journal's records
// for it.
//
// - Issued when the frame's records are in the journal (or, without a
//   journal, when the result is received): the year is decided then, once,
//   and every later step (commit, the window's fallback commit) uses it.
// - release_records(): the rows are committed and on disk, or the records
//   were never to be stored; they leave the journal. At most once, whoever
//   calls it.
// - Dropped (the last copy gone): its bytes leave the road load. Dropped
//   without its records released (a stop, a crash of its holder, a
//   failure, a refused flush), its records stay in the journal and are
//   stored at the next start.
//
// Copies share one claim (a message queue copies what it carries): the
// bytes leave when the last copy goes. A holder on one thread at a time;
// the claim may be dropped on any thread.

#include <QtGlobal>

#include <memory>

class ResultJournal;
class RoadLoad;

class RoadTicket
{
public:
    // Holds nothing.
    RoadTicket() = default;
    // `count` records from `first` in `journal` (none: first 0, or no
    // journal), of the station's year `year`, counted `bytes` in `load`
    // (added here).
    RoadTicket(RoadLoad &load, std::shared_ptr<ResultJournal> journal, quint64 first, int count,
               int year, qint64 bytes);

    explicit operator bool() const { return bool(m_claim); }
    // The journal's number of the first record (0: not journalled).
    quint64 jseq() const;
    int count() const;
    int year() const;
    qint64 bytes() const;

    // The first `n` records and `bytes` of the count, as a ticket of their
    // own; this one keeps the rest (of the same year).
    RoadTicket take_front(int n, qint64 bytes);
    // What the claim holds now counts `bytes`.
    void reweigh(qint64 bytes);
    // On disk in the year's file, or never to be stored: the records leave
    // the journal (ResultJournal::release).
    void release_records();

private:
    struct Claim;
    std::shared_ptr<Claim> m_claim;
};
