#include "tooldata/specs.h"

#include "core/appdefs.h"

// The home grid has one tile per tool that can be online.
static_assert(MAX_INFOWXS == MAX_TOOL_CONNS);

QString def_name(const char *patn, qint64 number)
{
    QString out = QString::fromLatin1(patn);
    out.replace(QLatin1String("{}"), QString::number(number));
    return out;
}
