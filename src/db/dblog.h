#pragma once
// The one way out for the database layer's log lines and diagnostic print
// (statement failures, open/close, synchronisation steps, verification
// problems): the station's diagnostic print (peek, peekwarn, peekerr), which
// goes to the application log once the main window has bound it.
// Any thread.

#include <QString>
#include <QStringList>

enum class DbLogLevel { Debug, Info, Warning, Error };

void db_log(DbLogLevel level, const QString &text);

// Names as the log lines show them: ['a', 'b'].
QString db_log_names(const QStringList &names);
