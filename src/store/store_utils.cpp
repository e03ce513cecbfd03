/*
 * Code-point-aware text prefix and a tool's list label built from a connection record.
 */
#include "store/store_utils.h"

QString left_chars(const QString &s, qsizetype n)
{
    if (n <= 0) return QString();
    qsizetype units = 0;
    qsizetype chars = 0;
    while (units < s.size() && chars < n) {
        // A lone surrogate counts as one character; a valid pair advances two units, so it is
        // never split.
        const bool pair = s.at(units).isHighSurrogate() && units + 1 < s.size() &&
                          s.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
        ++chars;
    }
    return s.left(units);
}

QString make_tool_selitem_text(const Record &auth)
{
    return QStringLiteral("%1 (%2)").arg(auth.value(QStringLiteral("repr_name")).toString(),
                                         auth.value(QStringLiteral("ip")).toString());
}
