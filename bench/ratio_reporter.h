#pragma once
// The console table of Google Benchmark, followed by each measurement over
// its baseline, one line each: "<measurement> / <baseline> = <ratio>". A
// comparison names the measurements by a prefix and the baseline by its
// name; a measurement whose name goes on past the prefix ("/64") is held
// against the baseline of the same ending when there is one, else against the
// baseline itself. Main thread only.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    enum class Clock { Cpu, Real };

    struct Ratio
    {
        std::string ours; // prefix of the measurements' names
        std::string base; // name of the baseline
    };

    RatioReporter(Clock clock, std::vector<Ratio> ratios, int decimals = 2)
        : m_clock(clock), m_ratios(std::move(ratios)), m_decimals(decimals)
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            m_times[r.benchmark_name()] =
                m_clock == Clock::Cpu ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime();
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const Ratio &q : m_ratios)
            for (const auto &[name, t] : m_times) {
                if (name.rfind(q.ours, 0) != 0) continue;
                auto base = m_times.find(q.base + name.substr(q.ours.size()));
                if (base == m_times.end()) base = m_times.find(q.base);
                if (base == m_times.end() || base->first == name || base->second <= 0) continue;
                std::printf("%s / %s = %.*f\n", name.c_str(), base->first.c_str(), m_decimals,
                            t / base->second);
            }
    }

    // Runs the benchmarks the command line selects with this reporter.
    static void run(int &argc, char **argv, Clock clock, std::vector<Ratio> ratios,
                    int decimals = 2)
    {
        benchmark::Initialize(&argc, argv);
        RatioReporter reporter(clock, std::move(ratios), decimals);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
    }

private:
    Clock m_clock;
    std::vector<Ratio> m_ratios;
    int m_decimals;
    std::map<std::string, double> m_times;
};
