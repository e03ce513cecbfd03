/*
 * Fills each "{}" of a Latin-1 pattern with a number: "T{}", 3 gives "T3".
 */
#include "core/specs.h"

QString def_name(const char *patn, qint64 number)
{
    QString out = QString::fromLatin1(patn);
    out.replace(QLatin1String("{}"), QString::number(number));
    return out;
}
