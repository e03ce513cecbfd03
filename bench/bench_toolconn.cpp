// Fastening results through the tool server: each simulated tool sends one
// fastening-data frame and waits for its acknowledgement, over and over, with
// 1 and 8 tools online at once. Beside it, the same traffic against a minimal
// poll() echo server on the same machine. Reports the round-trip latency and
// the frames per second of both, and their ratio after the table. The
// journalled variant appends each frame's record to a result journal (in the
// temporary folder, on disk) before the acknowledgement, as the main worker
// does; its records are settled at once, standing in for their commit.
#include "link/tcpserv.h"
#include "link/tool_ccmd.h"
#include "link/tool_codes.h"
#include "link/tool_frame.h"
#include "link/tool_msgs.h"
#include "store/resjournal.h"
#include "tooldata/mdata.h"
#include "tooldata/tool_mdata.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRoundTrips = 200; // per tool and iteration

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
    void remove_tool_conn(const ToolConnSp &) override {}
    bool keep_fasn_frame(const ToolConnSp &conn, QByteArrayView current, int cur,
                         QByteArrayView resent, int nres) override
    {
        if (!journal) return true;
        QList<JournalRec> recs;
        for (int i = 0; i < cur + nres; ++i) {
            JournalRec r;
            r.sn = conn->mid();
            r.raw = (i < cur ? current.sliced(250 * i, 250) : resent.sliced(250 * (i - cur), 250))
                        .toByteArray();
            recs.append(std::move(r));
        }
        const std::optional<quint64> first = journal->append(recs);
        if (!first) return false;
        journal->settle(*first, int(recs.size()));
        return true;
    }
    void post_fasn_data(const ToolConnSp &, const Record &) override { ++results; }
    void post_fasn_resent_data(const ToolConnSp &, const QByteArray &) override {}
    void post_fasn_curve(const ToolConnSp &, const QByteArray &) override {}
    void post_seq_onset(const ToolConnSp &, const Record &) override {}
    void post_synmsg(const ToolConnSp &, uint32_t, const std::optional<QString> &) override {}
    std::atomic<int64_t> results{0};
    ResultJournal *journal = nullptr;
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

// The station's tool server on its own thread, polling like the main worker
// (without the worker's 1-ms sleep: poll waits for the next socket instead).
class Station
{
public:
    // `journal`: a result journal in the temporary folder keeps every record.
    explicit Station(bool journal = false)
        // A logger that drops every record: the figures are the link's, not logging's.
        : mngr(std::make_shared<Logger>(QStringLiteral("bench"), LogLevel::Critical + 1), 0),
          serv({&mngr}, mngr.logr(), &hooks, QStringLiteral("127.0.0.1"))
    {
        if (journal) {
            jfile = std::make_unique<ResultJournal>(jdir.path());
            hooks.journal = jfile.get();
        }
        ok = serv.open();
        port = serv.listening_port(&mngr);
        loop = std::thread([this] {
            while (!stop.load())
                serv.select(1);
            serv.close();
        });
    }
    ~Station()
    {
        stop.store(true);
        loop.join();
    }

    QTemporaryDir jdir;
    std::unique_ptr<ResultJournal> jfile;
    AcceptAll hooks;
    ToolConnManager mngr;
    TcpServer serv;
    bool ok = false;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread loop;
};

// The least a server can do: echo every byte back, one poll() loop.
class EchoServer
{
public:
    EchoServer()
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
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                if (n > 0) send_all(fds[i].fd, QByteArray::fromRawData(buf, n));
            }
        }
    }

    SocketFd lfd;
    std::atomic<bool> stop{false};
    std::thread loop;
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
std::map<std::string, Figures> g_figures;

// Every tool does kRoundTrips exchanges at once: the station answers each
// frame with a 16-byte acknowledgement, the echo server with the frame itself.
template <typename Connect>
void run_round_trips(benchmark::State &state, const char *label, Connect connect, bool station)
{
    const int tools = int(state.range(0));
    std::vector<std::unique_ptr<BenchTool>> peers;
    // All connect first: their start delays run side by side.
    for (int i = 0; i < tools; ++i)
        peers.push_back(connect(i));
    for (auto &p : peers)
        if (!p->fd.valid() || (station && !p->handshake())) {
            state.SkipWithError("tool could not connect");
            return;
        }
    const QByteArray frame = fasn_frame(42);
    const qsizetype reply = station ? 16 : frame.size();
    double total_secs = 0;
    int64_t exchanges = 0;
    for (auto _ : state) {
        std::atomic<bool> failed{false};
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (auto &p : peers)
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
        state.SetIterationTime(secs);
        if (failed) {
            state.SkipWithError("exchange failed");
            return;
        }
        total_secs += secs;
        exchanges += int64_t(tools) * kRoundTrips;
    }
    const Figures f{total_secs / double(exchanges / tools) * 1e6, double(exchanges) / total_secs};
    state.counters["latency_us"] = f.latency_us;
    state.counters["frames_per_s"] = f.frames_per_s;
    state.SetItemsProcessed(exchanges);
    g_figures[std::string(label) + "/" + std::to_string(tools)] = f;
}

void BM_StationFasnAck(benchmark::State &state)
{
    Station st;
    if (!st.ok) {
        state.SkipWithError("station did not open");
        return;
    }
    run_round_trips(
        state, "station", [&](int i) { return std::make_unique<BenchTool>(st.port, i); }, true);
}

void BM_StationFasnAckJournalled(benchmark::State &state)
{
    Station st(true);
    if (!st.ok || !st.jfile) {
        state.SkipWithError("station did not open");
        return;
    }
    run_round_trips(
        state, "journalled", [&](int i) { return std::make_unique<BenchTool>(st.port, i); }, true);
}

void BM_PollEcho(benchmark::State &state)
{
    EchoServer echo;
    run_round_trips(
        state, "echo", [&](int i) { return std::make_unique<BenchTool>(echo.port, i); }, false);
}

} // namespace

BENCHMARK(BM_StationFasnAck)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StationFasnAckJournalled)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollEcho)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const int tools : {1, 8}) {
        const auto s = g_figures.find("station/" + std::to_string(tools));
        const auto e = g_figures.find("echo/" + std::to_string(tools));
        if (s == g_figures.end() || e == g_figures.end()) continue;
        std::printf("%d tool(s): fastening ack %.1f us vs echo %.1f us (latency ratio %.2f); "
                    "%.0f vs %.0f frames/s (throughput ratio %.2f)\n",
                    tools, s->second.latency_us, e->second.latency_us,
                    s->second.latency_us / e->second.latency_us, s->second.frames_per_s,
                    e->second.frames_per_s, s->second.frames_per_s / e->second.frames_per_s);
        const auto j = g_figures.find("journalled/" + std::to_string(tools));
        if (j != g_figures.end())
            std::printf("%d tool(s): journalled fastening ack %.1f us vs echo %.1f us (latency "
                        "ratio %.2f)\n",
                        tools, j->second.latency_us, e->second.latency_us,
                        j->second.latency_us / e->second.latency_us);
    }
    return 0;
}
