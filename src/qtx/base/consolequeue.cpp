#include "qtx/base/consolequeue.h"

#include <algorithm>

ConsoleQueue::ConsoleQueue(int max_waiting, int piece_chars)
    : m_max(std::max(1, max_waiting)), m_cut(std::max(0, piece_chars))
{
}

void ConsoleQueue::push(const QString &text, const QString &color)
{
    if (!text.isEmpty()) add({text, color, {}});
}

void ConsoleQueue::push_lazy(Maker make, const QString &color)
{
    if (make) add({{}, color, std::move(make)});
}

void ConsoleQueue::add(Entry e)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    while (int(m_texts.size()) >= m_max) {
        m_texts.pop_front();
        ++m_dropped;
    }
    m_texts.push_back(std::move(e));
}

QList<ConsoleQueue::Run> ConsoleQueue::take()
{
    std::deque<Entry> texts;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        texts.swap(m_texts);
    }
    QList<Run> runs;
    for (Entry &t : texts) {
        QString text = t.make ? t.make() : std::move(t.text);
        if (text.isEmpty()) continue;
        if (m_cut > 0 && text.size() > m_cut) text = text.left(m_cut) + QStringLiteral(" ...\n");
        if (!runs.isEmpty() && runs.last().color == t.color)
            runs.last().text += text;
        else
            runs.append({std::move(text), t.color});
    }
    return runs;
}

int ConsoleQueue::pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_texts.size());
}

qint64 ConsoleQueue::dropped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}
