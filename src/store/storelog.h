#pragma once
// Diagnostic output of the store modules at debug, warning and error level.
// One place to route them, so the store never picks its own sink.

#include <QString>

void store_peek(const QString &msg);
void store_peekwarn(const QString &msg);
void store_peekerr(const QString &msg);
