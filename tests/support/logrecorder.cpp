/*
 * write appends records under the mutex; records copies them and take swaps them out. lines,
 * levels, count and take_levelled each work on such a snapshot, so the lock is never held while
 * text is formatted.
 */
#include "support/logrecorder.h"

namespace {

QString line_of(const LogRecord &r)
{
    return r.traceback.isEmpty() ? r.text() : r.text() + QLatin1Char('\n') + r.traceback;
}

} // namespace

QList<LogRecord> LogRecorder::records() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

QList<LogRecord> LogRecorder::take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Swapping in an empty list means records logged after this call start a fresh batch, and none
    // is returned twice.
    return std::exchange(m_records, {});
}

QStringList LogRecorder::lines() const
{
    QStringList out;
    for (const LogRecord &r : records())
        out << line_of(r);
    return out;
}

QList<int> LogRecorder::levels() const
{
    QList<int> out;
    for (const LogRecord &r : records())
        out << r.level;
    return out;
}

QStringList LogRecorder::take_levelled(int min_level)
{
    QStringList out;
    for (const LogRecord &r : take())
        if (r.level >= min_level) out << log_level_name(r.level) + QStringLiteral(": ") + r.text();
    return out;
}

int LogRecorder::count(const QString &part) const
{
    int n = 0;
    // Counts lines, not occurrences: a line holding part twice adds one.
    for (const QString &l : lines())
        n += l.contains(part) ? 1 : 0;
    return n;
}

void LogRecorder::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
}

void LogRecorder::write(const QString &, const LogRecord &r)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records << r;
}
