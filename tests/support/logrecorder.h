#pragma once
// A log handler that keeps every record it is given, for a test to read back.
// Any thread may log through it while the test reads.

#include "core/noter.h"

#include <QList>
#include <QStringList>

#include <mutex>

class LogRecorder : public LogHandler
{
public:
    QList<LogRecord> records() const;
    // The records so far; they are forgotten here.
    QList<LogRecord> take();
    // Each record's message, its traceback on further lines when it has one.
    QStringList lines() const;
    QList<int> levels() const;
    // "<LEVEL>: <message>" of the records at `min_level` or above; every
    // record so far is forgotten.
    QStringList take_levelled(int min_level = LogLevel::Debug);
    // How many lines contain `part`.
    int count(const QString &part) const;
    bool has(const QString &part) const { return count(part) > 0; }
    void clear();

protected:
    void write(const QString &text, const LogRecord &r) override;

private:
    mutable std::mutex m_mutex;
    QList<LogRecord> m_records;
};
