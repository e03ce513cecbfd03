#pragma once
// Small helpers shared by the store modules and the pages that list tools.
// Pure functions; any thread.

#include "core/record.h"

#include <QString>

// The first `n` Unicode code points of `s` (a surrogate pair is never split).
QString left_chars(const QString &s, qsizetype n);

// Selection text of a tool in the pages' lists: "<repr_name> (<ip>)" from a
// connection record.
QString make_tool_selitem_text(const Record &auth);
