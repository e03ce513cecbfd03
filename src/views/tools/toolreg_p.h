#pragma once
// Helpers the tool register tab's source files share; not for other users.
// GUI thread only.

#include "core/record.h"
#include "core/textlit.h"

#include <QString>

class DimIconBtn;

namespace toolreg_p {

// The style property that marks a paging button waiting for its tool, and
// its value then.
inline constexpr char PAGING_PROP[] = "stat";
inline constexpr char PAGING_WAIT[] = "setting";

inline bool ctrl_of(const Record &auth)
{
    return auth.value(S("ctrl_mode")).toLongLong() != 0;
}

inline QString sn_of(const Record &auth)
{
    return auth.value(S("sn")).toString();
}

// An icon button filling a table cell, drawn dimmed while disabled.
DimIconBtn *cell_icon_button(const QString &icon, int side);

} // namespace toolreg_p
