/*
 * Defines the yearly database version check, the window title built from the build's name,
 * optional version and tag, and the list form of a build entry's three texts.
 */
#include "core/appdefs.h"

#include "core/appver.h"
#include "core/numfmt.h"
#include "core/vertag.h"

bool data_db_ver_compatible(long long a, long long b)
{
    // Only the thousands are compared: 1000 and 1999 both give 1 and agree, while 2000 gives 2 and
    // does not.
    return floordiv(a, 1000) == floordiv(b, 1000);
}

QString app_title()
{
    QString title = QString::fromUtf8(APP_NAME) + QLatin1Char(' ');
    if (!APP_NOVER)
        title += QStringLiteral("Ver. ") + QString::fromUtf8(APP_VER) + QLatin1Char(' ');
    return title + QString::fromUtf8(APP_VERTAG);
}

QStringList vendor_texts(const std::array<const char *, 3> &texts)
{
    QStringList out;
    for (const char *t : texts)
        out << QString::fromUtf8(t);
    return out;
}
