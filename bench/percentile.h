#pragma once
// The nearest-rank percentile the benchmarks report latencies and backlogs
// with, and the median their closing lines report over repetitions.

#include <algorithm>
#include <cstddef>
#include <utility>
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

// The median of values in any order, the mean of the middle two for an even
// count, as the benchmark library's own median of repetitions; 0 when there
// are none.
inline double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median over runs of one figure of each run (`figure` picks it).
template <typename Run, typename Figure>
double median_of(const std::vector<Run> &runs, Figure figure)
{
    std::vector<double> values;
    values.reserve(runs.size());
    for (const Run &r : runs)
        values.push_back(double(figure(r)));
    return median(std::move(values));
}
