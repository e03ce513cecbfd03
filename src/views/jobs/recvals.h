#pragma once
// The integer value of a record's column as the job pages read it: 0 when
// the column is absent or NULL. Any thread.

#include "core/record.h"

inline qint64 rec_ival(const Record &r, const char *key)
{
    return r.value(QString::fromUtf8(key)).toLongLong();
}

inline qint64 rec_ival(const Record &r, const QString &key)
{
    return r.value(key).toLongLong();
}
