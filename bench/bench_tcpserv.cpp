// Tool server throughput over loopback: clients each write a burst of 16-byte
// keep-alive frames; one server pass loop cuts them. Reports frames handled
// per second of passes, with 1 and 8 clients.
#include "link/tcpserv.h"
#include "link/tool_codes.h"
#include "link/tool_frame.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>
#include <vector>

namespace {

// Connection handler that counts every frame the server cuts from the bytes it receives.
class CountingHandler : public ConnDumper
{
public:
    // Its logger drops every record: the figure is the server's, not logging's.
    CountingHandler()
        : ConnDumper(QStringLiteral("Bench"), 0,
                     std::make_shared<Logger>(QStringLiteral("bench"), LogLevel::Critical + 1))
    {
    }
    // Splits the raw bytes with separate_frames and counts the frames before checking for a fault,
    // so frames split out of a faulty read are still counted; the leftover bytes are returned for
    // the next pass.
    std::optional<QByteArray> resolve(Conn &conn, const QByteArray &raw) override
    {
        const FrameSplit s = split_raw(conn, raw, separate_frames);
        frames += s.frames.size();
        if (s.fault) return std::nullopt;
        return s.leftover;
    }
    // Running total across all iterations, read by the timing loop on the thread that runs the
    // server passes.
    int64_t frames = 0;
};

SocketFd connect_loopback(int port)
{
    SocketFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) fd.reset();
    return fd;
}

void BM_ServerFrames(benchmark::State &state)
{
    const int clients = int(state.range(0));
    const int per_burst = 4096;
    CountingHandler h;
    TcpServerOptions o = TcpServerOptions::defaults(false);
    TcpServer serv({&h}, h.logr(), nullptr, QStringLiteral("127.0.0.1"), o);
    if (!serv.open()) {
        state.SkipWithError("server did not open");
        return;
    }
    std::vector<SocketFd> socks;
    for (int i = 0; i < clients; ++i)
        socks.push_back(connect_loopback(serv.listening_port(&h)));
    // Zero-timeout passes until the server has accepted every client, so timing starts with all
    // connections in place.
    while (int(serv.pool().size()) < clients)
        serv.select(0);
    serv.tmrque().clear();

    QByteArray burst;
    const QByteArray ka = make_ccmd(CMSG_TOOLREQ, QByteArray("\x03\x00\x00\x00\x00", 5));
    for (int i = 0; i < per_burst; ++i)
        burst += ka;

    for (auto _ : state) {
        // Target total for this iteration; with 8 clients, 8 × 4096 = 32768 frames past the
        // previous count.
        const int64_t want = h.frames + int64_t(clients) * per_burst;
        std::vector<std::thread> writers;
        // One writer thread per socket, so this thread can run server passes while the clients
        // write; each writer resends the rest after a partial send.
        for (auto &s : socks)
            writers.emplace_back([&s, &burst] {
                qsizetype done = 0;
                while (done < burst.size()) {
                    const ssize_t n = ::send(s.get(), burst.constData() + done,
                                             size_t(burst.size() - done), MSG_NOSIGNAL);
                    if (n <= 0) return;
                    done += n;
                }
            });
        // The server is driven only here, on this thread, until every frame of the burst has been
        // counted.
        while (h.frames < want)
            serv.select(1);
        for (auto &w : writers)
            w.join();
    }
    // A rate counter: all frames across every iteration, divided by the run's elapsed time.
    state.counters["frames_per_s"] = benchmark::Counter(
        double(state.iterations()) * clients * per_burst, benchmark::Counter::kIsRate);
}

} // namespace

// Real time is measured because the work is spread across the writer threads.
BENCHMARK(BM_ServerFrames)->Arg(1)->Arg(8)->UseRealTime();
BENCHMARK_MAIN();
