#pragma once
// The one way out for the database layer's log lines and diagnostic print
// (statement failures, open/close, synchronisation steps, verification
// problems). It writes through Qt's logging under the category "tavo.db";
// when the station's own loggers take Qt's messages, these lines follow.
// Any thread.

#include <QString>

enum class DbLogLevel { Debug, Info, Warning, Error };

void db_log(DbLogLevel level, const QString &text);
