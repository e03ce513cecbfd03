// The Modbus gateway under polling clients: function-3 reads of 125 words
// (the last stored result block) and function-16 writes of 50 words (the
// barcode buffer) per second, from 1, 4 and 16 libmodbus clients at once,
// with the traffic log on (as shipped: every request logged at INFO into the
// Base64 application log, the output console and the Modbus console,
// shipped_logs.h) or off. Beside it, in the same iteration, the same clients
// and requests against a plain libmodbus server over a modbus_mapping (one
// thread, poll() over its sockets), which does no more than copy words, the
// two servers taking turns at running first: `ratio` is the gateway's rate
// over libmodbus's (higher is better), what the gateway's routing, logging
// and serving loop cost against the bare protocol. The gateway has the
// limits it ships with (its places, and the share of them one address may
// hold), all its clients being of one host. Its closing lines give each
// case's rates as the median over the repetitions (--benchmark_repetitions).
//
// Then a PLC behind squatters (BM_PlcRead_behind_squatters): 1,000 sockets
// from one or five other addresses that connect and say nothing, or dribble
// a request a byte at a time and never finish it, and (third argument 1)
// connect again at once whenever the gateway closes them; meanwhile a PLC
// (libmodbus, from an address of its own, connected after them) reads the
// last stored result block every 10 ms. Its read times, the first included:
//   read_p50_ms, read_p99_ms, read_max_ms (lower is better; the goal: every
//   read within 100 ms), first_read_ms, failed_reads (0), and the squatters'
//   sockets the gateway still held at the end.
#include "shipped_logs.h"

#include "core/noter.h"
#include "modbus/mbus_worker.h"
#include "store/fasnrec.h"
#include "store/store.h"

#include <QApplication>

#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include "percentile.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRequests = 4000; // per iteration, shared by the clients
constexpr int kReadAddr = 4096;
constexpr int kReadWords = 125;
constexpr int kWriteAddr = 396;
constexpr int kWriteWords = 50;

// Each case's rates (gateway, libmodbus), one entry a repetition.
std::map<std::string, std::vector<std::pair<double, double>>> g_rates;

double secs_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A libmodbus server answering every client from one mapping, on its own
// thread.
class PlainServer
{
public:
    PlainServer()
    {
        m_ctx = modbus_new_tcp("127.0.0.1", 0);
        m_map = modbus_mapping_new(0, 0, 65536, 0);
        m_listen = modbus_tcp_listen(m_ctx, 64);
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        if (m_listen >= 0 && ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
            m_port = ntohs(sa.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~PlainServer()
    {
        m_stop = true;
        m_thread.join();
        for (const pollfd &p : m_fds)
            ::close(p.fd);
        modbus_mapping_free(m_map);
        modbus_free(m_ctx);
    }
    int port() const { return m_port; }
    // The server thread's CPU time so far, in seconds.
    double cpu_secs() const
    {
        QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(m_tid.load()));
        if (!stat.open(QIODevice::ReadOnly)) return 0;
        return QString::fromLatin1(stat.readAll()).section(QLatin1Char(' '), 0, 0).toDouble() *
               1e-9;
    }

private:
    void serve()
    {
        m_tid.store(int(::gettid()));
        m_fds.push_back({m_listen, POLLIN, 0});
        uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        while (!m_stop) {
            if (::poll(m_fds.data(), m_fds.size(), 20) <= 0) continue;
            if (m_fds[0].revents & POLLIN) {
                const int fd = ::accept(m_listen, nullptr, nullptr);
                if (fd >= 0) m_fds.push_back({fd, POLLIN, 0});
            }
            for (std::size_t i = 1; i < m_fds.size();) {
                if (!(m_fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                    ++i;
                    continue;
                }
                modbus_set_socket(m_ctx, m_fds[i].fd);
                const int rc = modbus_receive(m_ctx, query);
                if (rc > 0) modbus_reply(m_ctx, query, rc, m_map);
                if (rc < 0) {
                    ::close(m_fds[i].fd);
                    m_fds.erase(m_fds.begin() + std::ptrdiff_t(i));
                    continue;
                }
                ++i;
            }
        }
    }

    modbus_t *m_ctx = nullptr;
    modbus_mapping_t *m_map = nullptr;
    int m_listen = -1;
    int m_port = 0;
    std::vector<pollfd> m_fds;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_tid{0};
    std::thread m_thread;
};

const ShippedLogs *g_logs = nullptr;

// The gateway: store with a last stored result, gateway state and worker.
struct Gateway
{
    explicit Gateway(bool traffic_log)
    {
        logr = std::make_shared<Logger>(QStringLiteral("ModbusWorker"));
        Record last = empty_mbus_fasndata(1);
        last.insert(QStringLiteral("system_sn"), qint64(1));
        st.last_fasndata[0] = last;
        data = std::make_unique<MbusData>(st, logr,
                                          MbusData::Options{QStringLiteral("BENCH"), {}, {}});
        // The server's limits as shipped.
        worker = std::make_unique<ModbusWorker>(
            *data, ModbusWorkerOptions{QHostAddress::LocalHost, 0, MSEC_MBUS_POLL}, logr,
            MbusServerOptions{});
        // As the main window sets the worker's logger up.
        worker->init(g_logs->logs().mbus_handlers());
        if (!traffic_log) logr->set_level(LogLevel::Warning);
        worker->start();
        for (int i = 0; i < 5000 && worker->port() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Gateway()
    {
        worker->stop();
        worker->wait_finished();
    }
    Store st;
    LoggerPtr logr;
    std::unique_ptr<MbusData> data;
    std::unique_ptr<ModbusWorker> worker;
};

struct Clients
{
    Clients(int port, int n)
    {
        for (int i = 0; i < n; ++i) {
            modbus_t *c = modbus_new_tcp("127.0.0.1", port);
            modbus_set_response_timeout(c, 10, 0);
            if (modbus_connect(c) != 0) ok = false;
            ctx.push_back(c);
        }
    }
    ~Clients()
    {
        for (modbus_t *c : ctx) {
            modbus_close(c);
            modbus_free(c);
        }
    }
    // Every client makes its share of the requests; the seconds taken, or
    // -1 when a request failed.
    double run(bool write) const
    {
        std::atomic<bool> failed{false};
        const int each = kRequests / int(ctx.size());
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (modbus_t *c : ctx)
            threads.emplace_back([c, each, write, &failed] {
                uint16_t words[kReadWords] = {};
                for (int i = 0; i < kWriteWords; ++i)
                    words[i] = uint16_t(0x4142);
                for (int r = 0; r < each && !failed; ++r) {
                    const int rc = write ? modbus_write_registers(c, kWriteAddr, kWriteWords, words)
                                         : modbus_read_registers(c, kReadAddr, kReadWords, words);
                    if (rc != (write ? kWriteWords : kReadWords)) failed = true;
                }
            });
        for (std::thread &t : threads)
            t.join();
        return failed ? -1 : secs_since(t0);
    }
    std::vector<modbus_t *> ctx;
    bool ok = true;
};

void BM_Mbus_ratio_higher_is_better(benchmark::State &state)
{
    const bool write = state.range(0) == 16;
    const int nclients = int(state.range(1));
    const bool traffic_log = state.range(2) != 0;
    Gateway gw(traffic_log);
    PlainServer plain;
    if (gw.worker->port() == 0 || plain.port() == 0) {
        state.SkipWithError("a server did not start");
        return;
    }
    const Clients to_gw(gw.worker->port(), nclients);
    const Clients to_plain(plain.port(), nclients);
    if (!to_gw.ok || !to_plain.ok) {
        state.SkipWithError("a client did not connect");
        return;
    }
    double gw_secs = 0, plain_secs = 0, gw_cpu = 0, writer_cpu = 0, plain_cpu = 0;
    ThreadsCpu gw_threads(QStringLiteral("ModbusThread")), writers(QStringLiteral("LogWriter"));
    int64_t reqs = 0;
    bool plain_first = false;
    for (auto _ : state) {
        double g = -1, p = -1;
        run_serving_events([&] {
            const auto run_plain = [&] {
                const double p0 = plain.cpu_secs();
                p = to_plain.run(write);
                plain_cpu += plain.cpu_secs() - p0;
            };
            // Whichever server runs first in an iteration runs slower (by
            // 15-20 % here: the cores come out of their rest between
            // iterations), so the two take turns at going first.
            if (plain_first) run_plain();
            gw_threads.mark();
            writers.mark();
            g = to_gw.run(write);
            gw_cpu += gw_threads.since_mark();
            writer_cpu += writers.since_mark();
            if (!plain_first) run_plain();
        });
        if (g < 0 || p < 0) {
            state.SkipWithError("a request failed");
            return;
        }
        state.SetIterationTime(g);
        gw_secs += g;
        plain_secs += p;
        reqs += kRequests / nclients * nclients;
        plain_first = !plain_first;
    }
    const double gw_rate = double(reqs) / gw_secs;
    const double plain_rate = double(reqs) / plain_secs;
    state.counters["gateway_req_per_s"] = gw_rate;
    state.counters["libmodbus_req_per_s"] = plain_rate;
    state.counters["ratio"] = gw_rate / plain_rate;
    // The servers' own work per request, which a busy machine does not
    // change as it changes the rates; the log writer's apart.
    const double n = double(reqs);
    state.counters["gateway_cpu_us_per_req"] = gw_cpu / n * 1e6;
    state.counters["log_writer_cpu_us_per_req"] = writer_cpu / n * 1e6;
    state.counters["libmodbus_cpu_us_per_req"] = plain_cpu / n * 1e6;
    state.SetItemsProcessed(reqs);
    char key[64];
    std::snprintf(key, sizeof key, "fc %2d, %2d client(s), traffic log %s", write ? 16 : 3,
                  nclients, traffic_log ? "on " : "off");
    g_rates[key].push_back({gw_rate, plain_rate});
}

// ---- A PLC behind squatters ---------------------------------------------------

constexpr int kSquatters = 1000;
constexpr int kPlcReads = 100; // per iteration, 10 ms apart
// The squatters' descriptors lie from here up, out of the way of the low
// ones: libmodbus waits with select(), which takes none above 1023.
constexpr int kHighFd = 2048;

// A read of one register, which a dribbler sends all but its last two bytes
// of.
const QByteArray &squat_request()
{
    static const QByteArray req = QByteArray::fromHex("000100000006010301cd0001");
    return req;
}

// A socket that holds a place of the gateway and never asks anything whole:
// idle, or dribbling a request a byte at a time. Non-blocking, connected
// from a loopback address of its own choosing.
class Squatter
{
public:
    Squatter(bool dribble, const QByteArray &from) : m_dribble(dribble)
    {
        ::inet_pton(AF_INET, from.constData(), &m_from);
    }
    ~Squatter() { drop(); }
    Squatter(const Squatter &) = delete;
    Squatter &operator=(const Squatter &) = delete;

    // Connects (again); false when no socket could be made.
    bool open(int port)
    {
        drop();
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return false;
        m_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, kHighFd);
        ::close(fd);
        if (m_fd < 0) return false;
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr = m_from;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
            (::connect(m_fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 &&
             errno != EINPROGRESS)) {
            drop();
            return false;
        }
        m_sent = 0;
        return true;
    }
    // True while the gateway keeps the connection open.
    bool held()
    {
        if (m_fd < 0) return false;
        char buf[256];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) return true;
        drop();
        return false;
    }
    // A dribbler's next byte.
    void dribble()
    {
        if (!m_dribble || m_fd < 0 || m_sent + 2 >= squat_request().size()) return;
        if (::send(m_fd, squat_request().constData() + m_sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
            ++m_sent;
    }

private:
    void drop()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    bool m_dribble;
    in_addr m_from{};
    int m_fd = -1;
    qsizetype m_sent = 0;
};

// Room for the squatters' descriptors above kHighFd; false when the hard
// limit leaves none.
bool room_for_squatters()
{
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
    const rlim_t need = rlim_t(kHighFd + kSquatters + 256);
    if (lim.rlim_cur >= need) return true;
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < need) return false;
    lim.rlim_cur = need;
    return ::setrlimit(RLIMIT_NOFILE, &lim) == 0;
}

void BM_PlcRead_behind_squatters(benchmark::State &state)
{
    const bool dribble = state.range(0) != 0;
    const int addrs = int(state.range(1));
    const bool reopen = state.range(2) != 0;
    if (!room_for_squatters()) {
        state.SkipWithError("too few descriptors allowed for the squatters");
        return;
    }
    Gateway gw(true);
    const int port = int(gw.worker->port());
    if (port == 0) {
        state.SkipWithError("the gateway did not start");
        return;
    }
    std::vector<std::unique_ptr<Squatter>> squat;
    for (int i = 0; i < kSquatters; ++i) {
        squat.push_back(std::make_unique<Squatter>(dribble, QByteArray("127.0.0.") +
                                                                QByteArray::number(2 + i % addrs)));
        if (!squat.back()->open(port)) {
            state.SkipWithError("a squatter could not connect");
            return;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::unique_ptr<modbus_t, void (*)(modbus_t *)> plc(modbus_new_tcp("127.0.0.1", port),
                                                        [](modbus_t *c) {
                                                            modbus_close(c);
                                                            modbus_free(c);
                                                        });
    modbus_set_response_timeout(plc.get(), 2, 0);
    if (modbus_connect(plc.get()) != 0) {
        state.SkipWithError("the PLC could not connect");
        return;
    }
    // The squatters' turn between two reads: a dribbler's next byte, and,
    // with `reopen`, a closed one connecting again.
    const auto squatters_turn = [&] {
        for (auto &s : squat) {
            if (s->held())
                s->dribble();
            else if (reopen)
                s->open(port);
        }
    };
    std::vector<double> ms;
    int failed = 0;
    for (auto _ : state) {
        double secs = 0;
        run_serving_events([&] {
            uint16_t words[kReadWords] = {};
            for (int r = 0; r < kPlcReads; ++r) {
                squatters_turn();
                const auto t0 = std::chrono::steady_clock::now();
                if (modbus_read_registers(plc.get(), kReadAddr, kReadWords, words) != kReadWords)
                    ++failed;
                const double s = secs_since(t0);
                secs += s;
                ms.push_back(s * 1e3);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        state.SetIterationTime(secs);
    }
    int held = 0;
    for (auto &s : squat)
        held += s->held() ? 1 : 0;
    const double first = ms.empty() ? 0 : ms.front();
    std::sort(ms.begin(), ms.end());
    state.counters["read_p50_ms"] = percentile(ms, 50);
    state.counters["read_p99_ms"] = percentile(ms, 99);
    state.counters["read_max_ms"] = ms.empty() ? 0 : ms.back();
    state.counters["first_read_ms"] = first;
    state.counters["failed_reads"] = failed;
    state.counters["squatters_held"] = held;
    state.SetLabel(std::string(dribble ? "dribbling" : "idle") + (reopen ? ", reopening" : ""));
}

} // namespace

BENCHMARK(BM_Mbus_ratio_higher_is_better)
    ->ArgsProduct({{3, 16}, {1, 4, 16}, {0, 1}})
    ->ArgNames({"fc", "clients", "log"})
    ->Iterations(4) // an even count: each server goes first as often
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PlcRead_behind_squatters)
    ->ArgsProduct({{0, 1}, {1, 5}, {0, 1}})
    ->ArgNames({"dribble", "addrs", "reopen"})
    ->Iterations(3)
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
    using Rates = std::pair<double, double>;
    for (const auto &[key, runs] : g_rates)
        std::printf("%s, median of %zu run(s): gateway %.0f req/s, libmodbus mapping %.0f req/s, "
                    "ratio %.2f\n",
                    key.c_str(), runs.size(),
                    median_of(runs, [](const Rates &r) { return r.first; }),
                    median_of(runs, [](const Rates &r) { return r.second; }),
                    median_of(runs, [](const Rates &r) { return r.first / r.second; }));
    return 0;
}
