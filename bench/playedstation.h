#pragma once
// The station program as it ships (support/stationproc.h: offscreen, its own
// data folder, its logging and consoles as they are) with played tools online
// (playedtools.h), its home page shown in the single-tool view or in the
// grid, and what it costs read from /proc: the CPU of the process and of its
// GUI thread, and its resident memory. Header only, for the benchmarks that
// measure the real program. Main thread of a benchmark.

#include "playedtools.h"

#include "core/textlit.h"
#include "db/dbi.h"
#include "store/localsess.h"
#include "support/stationproc.h"

#include <QTest>
#include <QVariantList>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

enum class HomeView { Single, Grid };

class PlayedStation
{
public:
    // The program `exe` (TAVO_STATION_EXE names another build), its home
    // page on `view`; in the grid, `tools` tools are chosen on the 4 x 4
    // page's tiles, each on two of them.
    PlayedStation(const QString &exe, HomeView view, int tools, const QString &sn_prefix)
        : station(station_exe(exe)), m_prefix(sn_prefix), m_tools(tools)
    {
        auto dbi = Dbi::open(station.env.PATH_SESSDB);
        LocalSess sess(*dbi);
        sess.set(S("sa_home/grid_mode"), view == HomeView::Grid);
        if (view == HomeView::Grid) {
            sess.set(S("sa_home/grid_dim"), QVariantList{qint64(4), qint64(4)});
            for (int t = 0; t < 16 && tools > 0; ++t) {
                const QString sn = played_identity(m_prefix, t % tools).sn;
                sess.set(S("sa_home/sn%1").arg(t, 2, 10, QLatin1Char('0')), S("%1;%1").arg(sn));
            }
        }
    }
    ~PlayedStation() { station.stop(20000); }

    // Starts the program and brings the tools online, each on a thread of
    // its own (their handshakes side by side); false with `error` set when
    // either failed.
    bool start()
    {
        if (!station.start(false)) {
            error = "the station did not start";
            return false;
        }
        for (int i = 0; i < m_tools; ++i)
            tools.push_back(
                std::make_unique<PlayedTool>(station.port, played_identity(m_prefix, i)));
        std::vector<std::thread> th;
        std::vector<char> ok(size_t(m_tools), 0);
        for (int i = 0; i < m_tools; ++i)
            th.emplace_back([this, i, &ok] { ok[size_t(i)] = tools[size_t(i)]->come_online(); });
        for (auto &t : th)
            t.join();
        for (char o : ok)
            if (!o) {
                error = "a tool did not come online";
                return false;
            }
        return true;
    }

    // Lets the tools answer, with a keep-alive each a second, for `ms` (the
    // station's pages and first reads settle).
    bool idle(int ms)
    {
        std::vector<std::chrono::steady_clock::time_point> due(tools.size(),
                                                               std::chrono::steady_clock::now());
        return run_tools(ms, [&due](size_t i, PlayedTool &t, int left) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= due[i]) {
                if (!t.send(t.tool.make_keepalive())) return false;
                due[i] = now + std::chrono::seconds(1);
            }
            return t.pump(std::min(left, 100));
        });
    }

    // Runs `step(index, tool, ms left)` on each tool's thread until `ms`
    // passed or a step returned false; true when none did.
    template <typename Step> bool run_tools(int ms, Step step)
    {
        std::atomic<bool> failed{false};
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::vector<std::thread> th;
        for (size_t i = 0; i < tools.size(); ++i)
            th.emplace_back([&, i] {
                PlayedTool &tool = *tools[i];
                for (;;) {
                    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             end - std::chrono::steady_clock::now())
                                             .count());
                    if (left <= 0) return;
                    if (!step(i, tool, left)) {
                        failed = true;
                        return;
                    }
                }
            });
        for (auto &t : th)
            t.join();
        return !failed;
    }

    // CPU seconds of the process, and of its GUI thread (the first thread,
    // whose id is the process's).
    double cpu_secs() const { return station.cpu_secs(); }
    double gui_cpu_secs() const { return station.gui_cpu_secs(); }
    // Resident memory in MiB, -1 when it cannot be read.
    double rss_mib() const { return station.rss_mb(); }

    StationProc station;
    std::vector<std::unique_ptr<PlayedTool>> tools;
    const char *error = "";

private:
    QString m_prefix;
    int m_tools;
};
