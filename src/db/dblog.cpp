#include "db/dblog.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTavoDb, "tavo.db")

void db_log(DbLogLevel level, const QString &text)
{
    switch (level) {
    case DbLogLevel::Debug:
        qCDebug(lcTavoDb).noquote() << text;
        break;
    case DbLogLevel::Info:
        qCInfo(lcTavoDb).noquote() << text;
        break;
    case DbLogLevel::Warning:
        qCWarning(lcTavoDb).noquote() << text;
        break;
    case DbLogLevel::Error:
        qCCritical(lcTavoDb).noquote() << text;
        break;
    }
}
