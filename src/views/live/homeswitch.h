#pragma once
// What the live views ask of the home page that hosts them: switch between
// the tile grid and the single-tool view, handing a tool's display over.
// GUI thread only.

#include "store/fasnstat.h"

#include <optional>

class HomeSwitch
{
public:
    virtual ~HomeSwitch() = default;
    // Grid mode on, or the single-tool view showing `fasn_stat`'s tool (none:
    // the view's own choice).
    virtual void set_grid_style(bool grid_mode = true,
                                const std::optional<FasnStat> &fasn_stat = std::nullopt) = 0;
};
