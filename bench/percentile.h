#pragma once
// The nearest-rank percentile the benchmarks report latencies and backlogs
// with.

#include <algorithm>
#include <cstddef>
#include <vector>

// The nearest-rank percentile `p` (0 to 100) of sorted values; 0 when there
// are none.
inline double percentile(const std::vector<double> &sorted, double p)
{
    if (sorted.empty()) return 0;
    const auto at =
        std::size_t(std::clamp(p / 100.0 * double(sorted.size()), 1.0, double(sorted.size()))) - 1;
    return sorted[at];
}
