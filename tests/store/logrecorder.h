#pragma once
// Test helper: collects the store's diagnostics of warning level and above.

#include "core/noter.h"

#include <QStringList>

class Recorder : public LogHandler
{
public:
    QStringList take()
    {
        QStringList out;
        out.swap(lines);
        return out;
    }

protected:
    void write(const QString &, const LogRecord &r) override
    {
        if (r.level >= LogLevel::Warning)
            lines << log_level_name(r.level) + QStringLiteral(": ") + r.message;
    }

private:
    QStringList lines;
};
