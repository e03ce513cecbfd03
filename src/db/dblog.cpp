/*
 * Maps each database log level onto the matching diagnostic print level, and formats name lists
 * for log lines as bracketed, quoted, comma-separated text.
 */
#include "db/dblog.h"

#include "core/debug.h"

void db_log(DbLogLevel level, const QString &text)
{
    switch (level) {
    case DbLogLevel::Debug:
        PeekFrame::print(LogLevel::Debug, text);
        break;
    case DbLogLevel::Info:
        PeekFrame::print(LogLevel::Info, text);
        break;
    case DbLogLevel::Warning:
        PeekFrame::print(LogLevel::Warning, text);
        break;
    case DbLogLevel::Error:
        PeekFrame::print(LogLevel::Error, text);
        break;
    }
}

QString db_log_names(const QStringList &names)
{
    QStringList q;
    for (const QString &n : names)
        q.append(QLatin1Char('\'') + n + QLatin1Char('\''));
    // An empty list yields [], and the names a, b yield ['a', 'b'].
    return QLatin1Char('[') + q.join(QStringLiteral(", ")) + QLatin1Char(']');
}
