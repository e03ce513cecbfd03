#pragma once
// The integer value of a record's column as the job pages read it: 0 when
// the column is absent or NULL; a stored number as an editor's field shows
// it. Any thread.

#include "core/numfmt.h"
#include "core/record.h"

inline qint64 rec_ival(const Record &r, const char *key)
{
    return r.value(QString::fromUtf8(key)).toLongLong();
}

inline qint64 rec_ival(const Record &r, const QString &key)
{
    return r.value(key).toLongLong();
}

// A stored number as a field's text: empty for NULL, a real through the
// station's real format, an integer as it is.
inline QString rec_num_text(const QVariant &v, bool real)
{
    if (v.isNull()) return QString();
    return real ? fmt_real(v.toDouble()) : QString::number(v.toLongLong());
}
