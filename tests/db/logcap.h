/*
 * Each LogCapture creates one Logger named dbtest, whose only handler is a Sink, and binds it
 * through PeekFrame::use_logr for as long as the LogCapture lives; destruction binds nullptr. The
 * Sink appends each record's message under its mutex, and lines() returns a copy taken under the
 * same lock.
 */
#pragma once
// Collects the diagnostic lines (peek and the database layer's log) while
// alive, by binding the diagnostic print to an in-memory logger.

#include "core/debug.h"
#include "core/noter.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class LogCapture
{
public:
    LogCapture() : m_sink(std::make_shared<Sink>()), m_logr(std::make_shared<Logger>("dbtest"))
    {
        m_logr->add_handler(m_sink);
        PeekFrame::use_logr(m_logr);
    }
    ~LogCapture() { PeekFrame::use_logr(nullptr); }

    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(m_sink->mutex);
        return m_sink->lines;
    }
    QString all() const { return lines().join(QLatin1Char('\n')); }
    // Counts matching lines, not occurrences: a line that holds part twice adds one.
    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &l : lines())
            n += l.contains(part) ? 1 : 0;
        return n;
    }

private:
    struct Sink : LogHandler
    {
        mutable std::mutex mutex;
        QStringList lines;

    protected:
        void write(const QString &, const LogRecord &r) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            lines.append(r.message);
        }
    };
    std::shared_ptr<Sink> m_sink;
    LoggerPtr m_logr;
};
