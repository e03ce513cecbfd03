#pragma once
// Texts on their way to a console: pushed from any thread, taken whole by
// the console's thread at its flush. At most a number of texts wait, the
// oldest dropped first, so a burst of output costs a bounded amount of
// memory and of console time; a text may be cut to a number of characters
// and then ends in " ...\n". A text may also be pushed as the function that
// makes it, or as a log record with its formatter: it is made only if it is
// still there when taken, on the taking thread. Waiting texts lie in a ring
// made once, so that a hidden console fed by a flood keeps its last texts
// without an allocation for each. Any thread.

#include "core/noter.h"

#include <QList>
#include <QString>

#include <functional>
#include <mutex>
#include <vector>

class ConsoleQueue
{
public:
    // Texts of one colour that came one after the other, joined.
    struct Run
    {
        QString text;
        QString color;
    };
    using Maker = std::function<QString()>;

    // max_waiting: texts that may wait at once (at least 1); piece_chars: the
    // characters kept of one text, 0 for all.
    explicit ConsoleQueue(int max_waiting, int piece_chars = 0);

    void push(const QString &text, const QString &color = {});
    void push_lazy(Maker make, const QString &color = {});
    // The record's line as `fmtr` formats it, with a line break after it.
    void push_record(const LogRecordPtr &rec, const LogFormatterPtr &fmtr,
                     const QString &color = {});
    // A waiting text as it was pushed, made by make(): a record is formatted
    // only then, and its text ends in a line break, cut or not.
    struct Held
    {
        QString text;
        QString color;
        LogRecordPtr rec;
        LogFormatterPtr fmtr;
        int cut = 0;
        // The text as take() gives it (cut and marked when longer than the
        // queue's limit); empty for none.
        QString make() const;
    };

    // Every waiting text in order, as runs of one colour; the queue is empty
    // afterwards.
    QList<Run> take();
    // Every waiting text in order, made later (a function pushed is made
    // now); the queue is empty afterwards.
    std::vector<Held> take_held();
    int pending() const;
    // Texts dropped for room since the queue was made.
    qint64 dropped() const;

private:
    struct Entry
    {
        QString text;
        QString color;
        Maker make;
        LogRecordPtr rec;
        LogFormatterPtr fmtr;
    };
    void add(Entry e);
    // The place the next text goes to, the oldest let go of when the ring is
    // full; under the lock.
    Entry &next_place();

    const int m_max;
    const int m_cut;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_ring; // m_max places once the first text came
    int m_first = 0;           // the oldest waiting text's place
    int m_count = 0;
    qint64 m_dropped = 0;
};
