// Fastening results through the station: each tool sends one fastening-data
// frame and waits for its acknowledgement, over and over, with 1 and 8 tools
// online at once; beside it, the same traffic against a minimal poll() echo
// server on the same machine. `ratio` is the station's round trip over the
// echo's (lower is better).
//
// The station acknowledges a result only once its journal record is on
// disk, so its baseline is the durable echo (`ratio_durable`): the same echo
// flushing a page appended to a file before each pass's answers. Beside it
// (`ratio_floor`), the echo that overwrites a page of a file it wrote ahead
// (no change of the file's size, as the result journal now writes its
// records) and flushes it: the physical floor of a durable acknowledgement
// on this disk.
//
// The headline figures come from the real program (BM_station_ack_round_trip):
// the station program as it ships (support/stationproc.h: its home page
// showing the first tool in the single-tool view or all of them in the grid,
// its logging and consoles as they are, storing every result), the tools
// played from threads of this process (playedtools.h). TAVO_STATION_EXE
// names another build of the program to measure.
//
// A tool behind sockets that only hold the tool port's places
// (BM_tool_online_behind_silent_sockets): the program as it ships, a
// thousand sockets that connect and say nothing (opened again the moment
// the station closes them, with reopen 1) from one other address, from 200
// or from the tool's own (shape 0, 1, 2), and a played tool that connects
// after them all; the time until it is online.
//
// Then the tool server alone, in this process (its name says so): the
// station side logs as the program ships (shipped_logs.h): every result
// and every answer is logged at DEBUG and INFO into the Base64 file and the
// output console. With the journal (second argument 1), the records of the
// frames each server pass receives are appended to a result journal in a
// temporary data folder, in one write, and flushed before their
// acknowledgements, as the main worker does (the echo then flushes a page
// before its answers too), and released at once (the program releases
// them once the writer's log is flushed after their commit). Left out: the
// main worker's posts to the GUI and the store, the window, and the worker
// loop around the server's poll. Both servers run in this process on the
// same CPUs (run it under taskset to choose them) with the same tool
// threads; the station's log writer and GUI thread share those CPUs with its
// server, as in the program. The closing lines give the server-alone cases'
// figures as the median over their repetitions (--benchmark_repetitions).
#include "percentile.h"
#include "playedstation.h"
#include "shipped_logs.h"

#include "core/dumper.h"
#include "link/tcpserv.h"
#include "link/tool_ccmd.h"
#include "link/tool_codes.h"
#include "link/tool_frame.h"
#include "link/tool_msgs.h"
#include "store/resjournal.h"
#include "support/silentcrowd.h"
#include "tooldata/mdata.h"
#include "tooldata/tool_mdata.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <ctime>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRoundTrips = 200; // per tool and iteration

// The calling thread's CPU time: a server's own work per frame, which the
// other programs on a busy machine do not change as they change latency.
double thread_cpu_secs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

class AcceptAll : public ToolConnHooks
{
public:
    void post_serv_conn_limit_reached(const QString &, int, qint64) override {}
    void post_serv_same_tool_conn(const QString &, const QString &) override {}
    std::optional<QString> verify_tool_conn(const ToolConnSp &, const Record &) override
    {
        return {};
    }
    ToolConnAccept add_tool_conn(const ToolConnSp &) override { return {}; }
    void remove_tool_conn(const ToolConnSp &c) override { tool_texts.forget(c->conn_id()); }
    void post_fasn_data(const ToolConnSp &, const Record &) override { ++results; }
    void post_fasn_resent_data(const ToolConnSp &, const QByteArray &) override {}
    void post_fasn_curve(const ToolConnSp &, const QByteArray &) override {}
    void post_seq_onset(const ToolConnSp &, const Record &) override {}
    void post_synmsg(const ToolConnSp &, uint32_t, const std::optional<QString> &) override {}
    // With a journal: the records of all the frames a pass received appended
    // to it in one write before their acknowledgements, one record per
    // result, as the main worker writes them.
    void keep_fasn_frames(std::span<FasnFrameKeep> frames) override
    {
        for (FasnFrameKeep &f : frames)
            f.kept = true;
        if (!journal) return;
        metas.assign(frames.size(), JournalRec());
        jframes.clear();
        for (size_t i = 0; i < frames.size(); ++i) {
            const FasnFrameKeep &f = frames[i];
            JournalRec &m = metas[i];
            m.device_id = 1;
            m.year = 2026;
            jframes.push_back({&m, f.current, f.cur, f.resent, f.nres,
                               tool_texts.text(f.conn->conn_id(), f.conn->auth())});
        }
        std::optional<quint64> first =
            journal->append_frames(jframes.data(), qsizetype(jframes.size()));
        // On disk before the answers leave, as the main worker does.
        if (first && !journal->flush()) first.reset();
        qint64 count = 0;
        for (FasnFrameKeep &f : frames) {
            f.kept = bool(first);
            count += f.cur + f.nres;
        }
        if (first) journal->release(*first, int(count));
    }
    std::vector<JournalRec> metas;
    std::vector<JournalFrame> jframes;
    JournalToolTexts tool_texts;
    std::unique_ptr<ResultJournal> journal;
    std::atomic<int64_t> results{0};
};

SocketFd connect_loopback(int port)
{
    SocketFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) fd.reset();
    return fd;
}

bool send_all(int fd, const QByteArray &b)
{
    qsizetype done = 0;
    while (done < b.size()) {
        const ssize_t n = ::send(fd, b.constData() + done, size_t(b.size() - done), MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// A tool over a blocking socket: answers the handshake, then plays results.
class BenchTool
{
public:
    BenchTool(int port, int index)
        : fd(connect_loopback(port)), sn(QStringLiteral("BENCH%1").arg(index))
    {
    }

    // The next whole frame, waiting up to 5 s.
    std::optional<QByteArray> frame()
    {
        for (;;) {
            const FrameSplit s = separate_frames(buf);
            if (!s.frames.isEmpty()) {
                const QByteArray f = s.frames.first().toByteArray();
                buf.remove(0, f.size());
                return f;
            }
            pollfd p{fd.get(), POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return std::nullopt;
            char tmp[16384];
            const ssize_t n = ::recv(fd.get(), tmp, sizeof tmp, 0);
            if (n <= 0) return std::nullopt;
            buf.append(tmp, n);
        }
    }

    bool handshake()
    {
        for (int i = 0; i < 4; ++i) {
            const auto f = frame();
            if (!f) return false;
            const uint8_t id = uint8_t(f->at(2));
            QByteArray answer;
            if (id == CMSG_AUTHEN) {
                MemData md(authen_rsp_fldd());
                md.set(QStringLiteral("sn"), sn);
                answer = make_ccmd(CMSG_AUTHEN, md.dumps());
            } else if (id == CMSG_C_READ) {
                const CReadArgs a = decode_c_read_args(*f);
                answer = make_ccmd(CMSG_C_READ, f->mid(5, 5) + QByteArray(a.length, '\0'));
            } else if (id == CMSG_NOTIFY) {
                answer = make_ccmd(CMSG_NOTIFY, f->mid(5, 5));
            }
            if (!send_all(fd.get(), answer)) return false;
        }
        return true;
    }

    SocketFd fd;
    QString sn;
    QByteArray buf;
};

// The station's tool server on its own thread, polling like the main worker,
// logging into the application log as shipped.
class Station
{
public:
    Station(const LoggerPtr &logr, bool journal)
        : mngr(logr, 0), serv({&mngr}, mngr.logr(), &hooks, QStringLiteral("127.0.0.1"))
    {
        if (journal) hooks.journal = std::make_unique<ResultJournal>(data.path());
        ok = serv.open();
        port = serv.listening_port(&mngr);
        loop = std::thread([this] {
            while (!stop.load()) {
                serv.select(1);
                cpu_secs.store(thread_cpu_secs());
            }
            serv.close();
        });
    }
    ~Station()
    {
        stop.store(true);
        loop.join();
    }

    QTemporaryDir data;
    AcceptAll hooks;
    ToolConnManager mngr;
    TcpServer serv;
    bool ok = false;
    int port = 0;
    std::atomic<bool> stop{false};
    std::atomic<double> cpu_secs{0}; // the server thread's CPU time so far
    std::thread loop;
};

// The least a server can do: echo every byte back, one poll() loop; durable
// (a file named), it flushes a page before each pass's answers.
class EchoServer
{
public:
    explicit EchoServer(const QString &sync_file = QString()) : m_sync(sync_file)
    {
        lfd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(lfd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(lfd.get(), 64);
        ::getsockname(lfd.get(), reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        loop = std::thread([this] { run(); });
    }
    ~EchoServer()
    {
        stop.store(true);
        loop.join();
    }

    int port = 0;

private:
    void run()
    {
        std::vector<SocketFd> conns;
        char buf[8192];
        while (!stop.load()) {
            cpu_secs.store(thread_cpu_secs());
            std::vector<pollfd> fds{{lfd.get(), POLLIN, 0}};
            for (const SocketFd &c : conns)
                fds.push_back({c.get(), POLLIN, 0});
            if (::poll(fds.data(), nfds_t(fds.size()), 1) <= 0) continue;
            if (fds[0].revents) {
                const int fd = ::accept4(lfd.get(), nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    const int one = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    conns.emplace_back(fd);
                }
            }
            std::vector<std::pair<int, QByteArray>> read;
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                if (n > 0) read.emplace_back(fds[i].fd, QByteArray(buf, n));
            }
            if (!read.empty()) m_sync.flush_page();
            for (const auto &[fd, bytes] : read)
                send_all(fd, bytes);
        }
    }

    PageSync m_sync;
    SocketFd lfd;
    std::atomic<bool> stop{false};
    std::thread loop;

public:
    std::atomic<double> cpu_secs{0};
};

QByteArray fasn_frame(uint32_t sn)
{
    MemData md(Fasn_Data_fldd());
    md.set(QStringLiteral("data_sn"), qint64(sn));
    return make_ccmd(CMSG_TOOLREQ, QByteArray("\x00\x01\x00", 3) + md.dumps());
}

struct Figures
{
    double latency_us = 0;
    double frames_per_s = 0;
};

// Every tool does kRoundTrips exchanges at once: the station answers each
// frame with a 16-byte acknowledgement, the echo server with the frame itself.
// The seconds taken, or -1 when an exchange failed.
double round_trips(const std::vector<std::unique_ptr<BenchTool>> &peers, qsizetype reply)
{
    const QByteArray frame = fasn_frame(42);
    std::atomic<bool> failed{false};
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (const auto &p : peers)
        threads.emplace_back([&p, &frame, reply, &failed] {
            char tmp[4096];
            for (int r = 0; r < kRoundTrips; ++r) {
                if (!send_all(p->fd.get(), frame)) {
                    failed = true;
                    return;
                }
                qsizetype got = 0;
                while (got < reply) {
                    const ssize_t n = ::recv(p->fd.get(), tmp, size_t(reply - got), 0);
                    if (n <= 0) {
                        failed = true;
                        return;
                    }
                    got += n;
                }
            }
        });
    for (auto &t : threads)
        t.join();
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return failed ? -1 : secs;
}

// (tools, journal): station, echo; one entry a repetition.
std::map<std::pair<int, bool>, std::vector<std::pair<Figures, Figures>>> g_figures;
const ShippedLogs *g_logs = nullptr;

// The station and the echo server side by side, one after the other in
// each iteration.
void BM_AckRoundTrip_server_alone_ratio_lower_is_better(benchmark::State &state)
{
    const int tools = int(state.range(0));
    const bool journal = state.range(1) != 0;
    Station st(g_logs->app(), journal);
    // With the journal, the station's answers wait for their flush: so do
    // the echo's.
    QTemporaryDir sync_dir;
    EchoServer echo(journal ? sync_dir.filePath(QStringLiteral("echo.jnl")) : QString());
    if (!st.ok) {
        state.SkipWithError("station did not open");
        return;
    }
    std::vector<std::unique_ptr<BenchTool>> to_station, to_echo;
    // All connect first: their start delays run side by side.
    for (int i = 0; i < tools; ++i) {
        to_station.push_back(std::make_unique<BenchTool>(st.port, i));
        to_echo.push_back(std::make_unique<BenchTool>(echo.port, i));
    }
    bool ok = true;
    run_serving_events([&] {
        for (auto &p : to_station)
            if (!p->fd.valid() || !p->handshake()) ok = false;
        for (auto &p : to_echo)
            if (!p->fd.valid()) ok = false;
    });
    if (!ok) {
        state.SkipWithError("tool could not connect");
        return;
    }
    const qsizetype echo_reply = fasn_frame(42).size();
    double st_secs = 0, echo_secs = 0, st_cpu = 0, echo_cpu = 0;
    int64_t exchanges = 0;
    for (auto _ : state) {
        double s = -1, e = -1;
        run_serving_events([&] {
            const double c0 = st.cpu_secs.load();
            s = round_trips(to_station, 16);
            // The server thread notes its time after each pass: one more.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            st_cpu += st.cpu_secs.load() - c0;
            const double e0 = echo.cpu_secs.load();
            e = round_trips(to_echo, echo_reply);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            echo_cpu += echo.cpu_secs.load() - e0;
        });
        if (s < 0 || e < 0) {
            state.SkipWithError("exchange failed");
            return;
        }
        state.SetIterationTime(s);
        st_secs += s;
        echo_secs += e;
        exchanges += int64_t(tools) * kRoundTrips;
    }
    const double per_tool = double(exchanges / tools);
    const Figures sf{st_secs / per_tool * 1e6, double(exchanges) / st_secs};
    const Figures ef{echo_secs / per_tool * 1e6, double(exchanges) / echo_secs};
    state.counters["station_latency_us"] = sf.latency_us;
    state.counters["echo_latency_us"] = ef.latency_us;
    state.counters["station_frames_per_s"] = sf.frames_per_s;
    state.counters["echo_frames_per_s"] = ef.frames_per_s;
    state.counters["ratio"] = sf.latency_us / ef.latency_us;
    // Including each server's idle passes (1 ms polls) during the iteration.
    state.counters["station_cpu_us_per_frame"] = st_cpu / double(exchanges) * 1e6;
    state.counters["echo_cpu_us_per_frame"] = echo_cpu / double(exchanges) * 1e6;
    state.SetItemsProcessed(exchanges);
    g_figures[{tools, journal}].push_back({sf, ef});
}

// ---- The real program ---------------------------------------------------------

constexpr int kStationRoundTrips = 2000; // per tool and iteration

// Seconds per round trip of each tool, every tool doing `trips` at once on a
// thread of its own; -1 when one failed.
template <typename Trip>
double trips_each(int tools, int trips, Trip trip, std::vector<double> *each = nullptr)
{
    std::vector<double> secs(size_t(tools), 0);
    std::vector<std::vector<double>> all{size_t(tools)};
    for (auto &a : all)
        a.reserve(size_t(trips));
    std::atomic<bool> failed{false};
    std::vector<std::thread> th;
    for (int i = 0; i < tools; ++i)
        th.emplace_back([&, i] {
            for (int r = 0; r < trips; ++r) {
                const std::optional<double> s = trip(i, r);
                if (!s) {
                    failed = true;
                    return;
                }
                secs[size_t(i)] += *s;
                all[size_t(i)].push_back(*s);
            }
        });
    for (auto &t : th)
        t.join();
    if (failed) return -1;
    if (each)
        for (const auto &a : all)
            each->insert(each->end(), a.begin(), a.end());
    double sum = 0;
    for (double s : secs)
        sum += s;
    return sum / tools / trips;
}

// The station program with its tools online and the same number of sockets
// to an echo server; the round trips of each, one after the other, in each
// iteration.
void BM_station_ack_round_trip(benchmark::State &state)
{
    const int tools = int(state.range(0));
    const HomeView view = state.range(1) ? HomeView::Grid : HomeView::Single;
    PlayedStation st(QStringLiteral(TAVO_BENCH_EXE), view, tools, QStringLiteral("ACK"));
    if (!st.start() || !st.idle(3000)) {
        state.SkipWithError(st.error);
        return;
    }
    PollEcho echo;
    // The durable echo's file beside where the station keeps its journal:
    // on the same file system.
    QTemporaryDir sync_dir;
    PollEcho durable(sync_dir.filePath(QStringLiteral("echo.jnl")));
    PollEcho floor(sync_dir.filePath(QStringLiteral("echo-ahead.jnl")), true);
    std::vector<std::unique_ptr<LoopSocket>> to_echo, to_durable, to_floor;
    for (int i = 0; i < tools; ++i) {
        to_echo.push_back(std::make_unique<LoopSocket>(echo.port));
        to_durable.push_back(std::make_unique<LoopSocket>(durable.port));
        to_floor.push_back(std::make_unique<LoopSocket>(floor.port));
    }
    simrec::FasnResult rec;
    rec.fasten_status = 104;
    const QByteArray echo_frame = SimTool().make_result(rec);
    const auto station_trip = [&](int i, int) {
        return st.tools[size_t(i)]->result_round_trip(rec);
    };
    const auto echo_trip = [&](int i, int) {
        return echo_round_trip(*to_echo[size_t(i)], echo_frame);
    };
    const auto durable_trip = [&](int i, int) {
        return echo_round_trip(*to_durable[size_t(i)], echo_frame);
    };
    const auto floor_trip = [&](int i, int) {
        return echo_round_trip(*to_floor[size_t(i)], echo_frame);
    };
    // The first results settle (the page's first show, the first rows stored).
    if (trips_each(tools, 50, station_trip) < 0) {
        state.SkipWithError("a round trip failed");
        return;
    }
    double st_secs = 0, echo_secs = 0, durable_secs = 0, floor_secs = 0, cpu = 0, gui = 0, wall = 0;
    int n = 0;
    std::vector<double> st_each, echo_each, durable_each, floor_each;
    for (auto _ : state) {
        const double c0 = st.cpu_secs(), g0 = st.gui_cpu_secs();
        const auto t0 = std::chrono::steady_clock::now();
        const double s = trips_each(tools, kStationRoundTrips, station_trip, &st_each);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += st.cpu_secs() - c0;
        gui += st.gui_cpu_secs() - g0;
        const double e = trips_each(tools, kStationRoundTrips, echo_trip, &echo_each);
        const double d = trips_each(tools, kStationRoundTrips, durable_trip, &durable_each);
        const double f = trips_each(tools, kStationRoundTrips, floor_trip, &floor_each);
        if (s < 0 || e < 0 || d < 0 || f < 0) {
            state.SkipWithError("a round trip failed");
            return;
        }
        state.SetIterationTime(s * kStationRoundTrips);
        st_secs += s;
        echo_secs += e;
        durable_secs += d;
        floor_secs += f;
        ++n;
    }
    state.counters["station_latency_us"] = 1e6 * st_secs / n;
    state.counters["echo_latency_us"] = 1e6 * echo_secs / n;
    state.counters["ratio"] = st_secs / echo_secs;
    std::sort(st_each.begin(), st_each.end());
    std::sort(echo_each.begin(), echo_each.end());
    const double st_p50 = percentile(st_each, 50), echo_p50 = percentile(echo_each, 50);
    state.counters["station_p50_us"] = 1e6 * st_p50;
    state.counters["echo_p50_us"] = 1e6 * echo_p50;
    state.counters["ratio_p50"] = echo_p50 > 0 ? st_p50 / echo_p50 : 0;
    state.counters["station_p99_us"] = 1e6 * percentile(st_each, 99);
    state.counters["echo_p99_us"] = 1e6 * percentile(echo_each, 99);
    // A durable echo's figures ("<name>_echo_..."), and the station's
    // against them ("ratio_<name>").
    const auto durable_baseline = [&](const std::string &name, std::vector<double> &each,
                                      double secs) {
        std::sort(each.begin(), each.end());
        const double p50 = percentile(each, 50);
        state.counters[name + "_echo_latency_us"] = 1e6 * secs / n;
        state.counters[name + "_echo_p50_us"] = 1e6 * p50;
        state.counters[name + "_echo_p99_us"] = 1e6 * percentile(each, 99);
        state.counters["ratio_" + name] = st_secs / secs;
        state.counters["ratio_" + name + "_p50"] = p50 > 0 ? st_p50 / p50 : 0;
    };
    // An acknowledgement is durable: the baseline that does the same.
    durable_baseline("durable", durable_each, durable_secs);
    // The physical floor: a page overwritten in a file written ahead.
    durable_baseline("floor", floor_each, floor_secs);
    state.counters["results_per_s"] = double(tools) * kStationRoundTrips * n / wall;
    state.counters["process_core_pct"] = 100 * cpu / wall;
    state.counters["gui_core_pct"] = 100 * gui / wall;
    state.SetLabel(view == HomeView::Grid ? "grid" : "single");
}

BENCHMARK(BM_station_ack_round_trip)
    ->ArgNames({"tools", "grid"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Each iteration a new crowd of `sockets` silent sockets (a thousand, which
// leave the tool room in the lobby, or two thousand, which do not) on the
// running station's tool port, in one of three shapes: from one other address
// (127.0.0.2), five from each of 200 addresses (127.0.0.2 on), or from the
// tool's own address (127.0.0.1: tools behind an access point that
// translates their addresses); then a tool from 127.0.0.1 that connects
// after them (a crowd that reconnects, once the station has closed each of
// its sockets once, so that the tool comes among the reconnections): the
// seconds until the station took its acknowledgement's answer (online). A tool the station turns
// away tries again 300 ms later, as a tool does: that counts in the time.
void BM_tool_online_behind_silent_sockets(benchmark::State &state)
{
    const int sockets = int(state.range(0));
    const bool reopen = state.range(1) != 0;
    const int shape = int(state.range(2));
    const char *from = shape == 2 ? "127.0.0.1" : "127.0.0.2";
    const int addrs = shape == 1 ? std::max(1, sockets / 5) : 1;
    PlayedStation st(QStringLiteral(TAVO_BENCH_EXE), HomeView::Single, 0, QStringLiteral("PAST"));
    if (!st.start()) {
        state.SkipWithError(st.error);
        return;
    }
    std::vector<double> secs;
    long long reopened = 0;
    int n = 0;
    for (auto _ : state) {
        double s = -1;
        {
            SilentCrowd crowd(st.station.port, sockets, from, reopen, addrs);
            if (!crowd.ok()) {
                state.SkipWithError("the silent sockets could not connect");
                return;
            }
            // A crowd that reconnects: the tool comes while it does, once
            // the station has closed every socket of it once (or 30 s).
            const auto round = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (reopen && crowd.reopened() < sockets && std::chrono::steady_clock::now() < round)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            PlayedTool tool(st.station.port, played_identity(QStringLiteral("PAST"), n++));
            const auto t0 = std::chrono::steady_clock::now();
            if (tool.come_online(60000))
                s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            reopened += crowd.reopened();
        }
        if (s < 0) {
            state.SkipWithError("the tool did not come online");
            return;
        }
        state.SetIterationTime(s);
        secs.push_back(s);
        // The station lets the crowd and the tool go before the next come.
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::sort(secs.begin(), secs.end());
    state.counters["online_s_p50"] = percentile(secs, 50);
    state.counters["online_s_max"] = secs.empty() ? 0 : secs.back();
    state.counters["reopened_per_try"] = secs.empty() ? 0 : double(reopened) / double(secs.size());
    state.SetLabel(shape == 0   ? "one other address"
                   : shape == 1 ? "200 addresses"
                                : "the tool's own address");
}

BENCHMARK(BM_tool_online_behind_silent_sockets)
    ->ArgNames({"sockets", "reopen", "shape"})
    ->ArgsProduct({{1000}, {0, 1}, {0, 1, 2}})
    // More than the lobby holds, going round it as it is let go.
    ->Args({2000, 1, 0})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What the two lines the station logs for each result (the decoded record,
// then the answer) cost, with the station's connection prefix, through the
// shipped logging: the CPU of every thread (the log writer's included), at
// as many results a second as the logging takes.
void BM_ResultLogLines(benchmark::State &state)
{
    MemData md(Fasn_Data_fldd());
    md.set(QStringLiteral("data_sn"), qint64(42));
    const Record rec = md.dict();
    const QByteArray answer = make_ccmd(CMSG_TOOLREQ, QByteArray(10, '\x01'));
    Dumper conn(QStringLiteral("ToolConn"), g_logs->app());
    for (auto _ : state) {
        conn.set_prefix(QStringLiteral("(ToolConn/127.0.0.1:40000)"));
        if (conn.logs(LogLevel::Debug))
            conn.debug(QStringLiteral("鎖付資料(%1): %2").arg(1).arg(rec.toString()));
        if (conn.logs(LogLevel::Info))
            conn.info(QStringLiteral("%1 [回應REQ(%2)] RESP(%3):\n%4")
                          .arg(QStringLiteral("ONLINE"))
                          .arg(0)
                          .arg(answer.size())
                          .arg(QString::fromLatin1(answer.toHex(' '))));
    }
}
BENCHMARK(BM_ResultLogLines)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// A result record as the tool server handles it: decoded with its index
// check for the owner (decode), or its log line's text made (text: from the
// frame's bytes, as the line is made; record_text: from the decoded record).
void BM_FasnRecord(benchmark::State &state)
{
    const int what = int(state.range(0));
    MemData md(Fasn_Data_fldd());
    md.set(QStringLiteral("data_sn"), qint64(42));
    md.set(QStringLiteral("job_name"), QStringLiteral("JOB-7"));
    const QByteArray bytes = md.dumps();
    const MemData &layout = fasn_data_md();
    for (auto _ : state) {
        if (what == 0) {
            const ToolRecord r = decode_checked(layout, bytes);
            benchmark::DoNotOptimize(r.rec.size());
        } else if (what == 1) {
            benchmark::DoNotOptimize(layout.load_text(bytes).size());
        } else {
            benchmark::DoNotOptimize(layout.load_dict(bytes).toString().size());
        }
    }
    state.SetLabel(what == 0 ? "decode" : what == 1 ? "text" : "record_text");
}
BENCHMARK(BM_FasnRecord)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK(BM_AckRoundTrip_server_alone_ratio_lower_is_better)
    ->ArgNames({"tools", "journal"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const ShippedLogs logs;
    g_logs = &logs;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("%s\n", ShippedLogs::left_out());
    std::printf("station round trips: the program as it ships, %d results a tool an iteration, "
                "each sent when the last was acknowledged, against a poll() echo of the same "
                "frame from as many sockets, and against that echo flushing (fdatasync) a page "
                "appended to a file before each pass's answers (ratio_durable, the baseline of "
                "an acknowledgement that means on disk), and overwriting a page of a file it "
                "wrote ahead instead (ratio_floor: no change of size, as the journal writes; "
                "the physical floor on this disk)\n",
                kStationRoundTrips);
    std::printf("server alone: the tool server and its connection manager with the result "
                "journal as the main worker keeps it; left out: the main worker's posts to the GUI "
                "and the store (bench_road measures them), its request queue around the poll\n");
    std::printf("both servers run in this one process on the CPUs it may use, one after the other, "
                "with as many tool threads; the station side's own threads (the log writer, the "
                "GUI thread's console flushes) run beside its server as shipped, and the idle "
                "server of the other side wakes every millisecond in both runs\n");
    // Over repetitions (--benchmark_repetitions), each figure's median, and
    // the median of each repetition's ratios.
    using Run = std::pair<Figures, Figures>;
    for (const auto &entry : g_figures) {
        const auto &[key, runs] = entry;
        const auto &[tools, journal] = key;
        const auto med = [&entry](auto figure) { return median_of(entry.second, figure); };
        std::printf(
            "%d tool(s)%s, median of %zu run(s): fastening ack %.1f us vs echo %.1f us (latency "
            "ratio %.2f); %.0f vs %.0f frames/s (throughput ratio %.2f)\n",
            tools, journal ? " with the result journal" : "", runs.size(),
            med([](const Run &r) { return r.first.latency_us; }),
            med([](const Run &r) { return r.second.latency_us; }),
            med([](const Run &r) { return r.first.latency_us / r.second.latency_us; }),
            med([](const Run &r) { return r.first.frames_per_s; }),
            med([](const Run &r) { return r.second.frames_per_s; }),
            med([](const Run &r) { return r.first.frames_per_s / r.second.frames_per_s; }));
    }
    return 0;
}
