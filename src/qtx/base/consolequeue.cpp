#include "qtx/base/consolequeue.h"

#include <algorithm>
#include <utility>

ConsoleQueue::ConsoleQueue(int max_waiting, int piece_chars)
    : m_max(std::max(1, max_waiting)), m_cut(std::max(0, piece_chars))
{
}

void ConsoleQueue::push(const QString &text, const QString &color)
{
    if (!text.isEmpty()) add({text, color, {}, {}, {}});
}

void ConsoleQueue::push_lazy(Maker make, const QString &color)
{
    if (make) add({{}, color, std::move(make), {}, {}});
}

void ConsoleQueue::push_record(const LogRecordPtr &rec, const LogFormatterPtr &fmtr,
                               const QString &color)
{
    if (!rec || !fmtr) return;
    // What the place lets go of ends after the lock: the last reference to
    // a record may be the one dropped.
    LogRecordPtr old_rec;
    QString old_text;
    Maker old_make;
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry &place = next_place();
    old_rec = std::exchange(place.rec, rec);
    if (!place.text.isNull()) old_text = std::exchange(place.text, QString());
    if (place.make) old_make = std::exchange(place.make, Maker());
    // A place keeps the formatter and colour of the record it held: the
    // records of a handler come with the same ones, which are then not
    // copied for each.
    if (place.fmtr != fmtr) place.fmtr = fmtr;
    if (!place.color.isSharedWith(color)) place.color = color;
}

ConsoleQueue::Entry &ConsoleQueue::next_place()
{
    if (m_ring.empty()) m_ring.resize(size_t(m_max));
    if (m_count == m_max) {
        Entry &oldest = m_ring[size_t(m_first)];
        m_first = (m_first + 1) % m_max;
        ++m_dropped;
        return oldest;
    }
    return m_ring[size_t((m_first + m_count++) % m_max)];
}

void ConsoleQueue::add(Entry e)
{
    // What a full ring lets go of ends after the lock.
    Entry old;
    std::lock_guard<std::mutex> lock(m_mutex);
    old = std::exchange(next_place(), std::move(e));
}

std::vector<ConsoleQueue::Held> ConsoleQueue::take_held()
{
    std::vector<Entry> texts;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        texts.reserve(size_t(m_count));
        for (int i = 0; i < m_count; ++i) {
            Entry &place = m_ring[size_t((m_first + i) % m_max)];
            // The place keeps its formatter and colour for the next record.
            Entry t;
            t.rec = std::exchange(place.rec, nullptr);
            t.text = std::exchange(place.text, QString());
            t.make = std::exchange(place.make, Maker());
            t.color = place.color;
            if (t.rec) t.fmtr = place.fmtr;
            texts.push_back(std::move(t));
        }
        m_first = 0;
        m_count = 0;
    }
    std::vector<Held> held;
    held.reserve(texts.size());
    for (Entry &t : texts) {
        Held h;
        h.color = std::move(t.color);
        h.cut = m_cut;
        if (t.rec) {
            h.rec = std::move(t.rec);
            h.fmtr = std::move(t.fmtr);
        } else {
            h.text = t.make ? t.make() : std::move(t.text);
        }
        held.push_back(std::move(h));
    }
    return held;
}

QString ConsoleQueue::Held::make() const
{
    QString out = rec ? fmtr->format(*rec) + QLatin1Char('\n') : text;
    if (cut > 0 && out.size() > cut) out = out.left(cut) + QStringLiteral(" ...\n");
    return out;
}

QList<ConsoleQueue::Run> ConsoleQueue::take()
{
    QList<Run> runs;
    for (const Held &h : take_held()) {
        QString text = h.make();
        if (text.isEmpty()) continue;
        if (!runs.isEmpty() && runs.last().color == h.color)
            runs.last().text += text;
        else
            runs.append({std::move(text), h.color});
    }
    return runs;
}

int ConsoleQueue::pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

qint64 ConsoleQueue::dropped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}
