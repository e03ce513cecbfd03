#pragma once
// A fresh logger that records what it is given, to hand to a Dumper or a
// Noter user under test. With Peek, the diagnostic print (peek, peekwarn,
// peekerr) also writes to it while the capture lives; the print's previous
// logger is restored after.

#include "support/logrecorder.h"

#include <QString>
#include <QStringList>

#include <memory>

class LogCapture
{
public:
    enum Binding { LoggerOnly, Peek };

    explicit LogCapture(Binding binding = Peek, const QString &name = QStringLiteral("test"));
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const LoggerPtr &logr() const { return m_logr; }
    LogRecorder &recorder() const { return *m_rec; }

    QStringList lines() const { return m_rec->lines(); }
    QString all() const { return lines().join(QLatin1Char('\n')); }
    int count(const QString &part) const { return m_rec->count(part); }
    bool has(const QString &part) const { return m_rec->has(part); }

private:
    std::shared_ptr<LogRecorder> m_rec;
    LoggerPtr m_logr;
    bool m_peek;
    LoggerPtr m_prev_peek;
};
