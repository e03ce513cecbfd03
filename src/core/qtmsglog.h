#pragma once
// Qt's own messages (qDebug, qInfo, qWarning, qCritical, qFatal and those of
// logging categories) written into the station's loggers with their level,
// so that a Qt or plug-in warning lands in the log a user sends in. The
// program entry installs the handler once, before the application object is
// made; messages may then come from any thread.

#include "core/noter.h"

#include <QString>
#include <QtGlobal>

// Routes Qt's messages to `logr`; without one, to the Dumper default logger
// of the moment of each message. While there is no logger, Qt's previous
// handler takes them.
void install_qt_message_handler(LoggerPtr logr = nullptr);
// Gives Qt's messages back to the handler installed before.
void remove_qt_message_handler();

// Debug, Info, Warning, Error (qCritical) or Critical (qFatal).
int qt_msg_level(QtMsgType type);
// The message, after "<category>: " for a category other than "default".
QString qt_msg_text(const QMessageLogContext &ctx, const QString &msg);
