#pragma once
// Tools played from threads of a benchmark against the station program (the
// tests' support/stationproc.h runs it): each one a blocking loopback socket
// that answers the station through the simulator's protocol side (SimTool,
// with its own frame codec), pushes what the benchmark asks for and waits
// for the station's acknowledgements. Beside them the least a server can do,
// a poll() echo, for the round trips to be compared with. Header only: the
// benchmarks that run the program include it. One PlayedTool per thread.

#include "toolsim/simframe.h"
#include "toolsim/simtool.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// A connected loopback socket (TCP_NODELAY), closed with the object.
class LoopSocket
{
public:
    explicit LoopSocket(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~LoopSocket()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    LoopSocket(const LoopSocket &) = delete;
    LoopSocket &operator=(const LoopSocket &) = delete;

    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

    bool send_all(const QByteArray &b) const
    {
        qsizetype done = 0;
        while (done < b.size()) {
            const ssize_t n =
                ::send(m_fd, b.constData() + done, size_t(b.size() - done), MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += n;
        }
        return true;
    }
    // What arrives within `ms` (at least 1 byte), empty on a timeout, none
    // when the connection ended.
    std::optional<QByteArray> recv_some(int ms) const
    {
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, ms);
        if (r < 0) return std::nullopt;
        if (r == 0) return QByteArray();
        char buf[16384];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) return std::nullopt;
        return QByteArray(buf, n);
    }

private:
    int m_fd = -1;
};

// One tool: connects, answers every frame of the station as the simulator
// does, and pushes frames of its own once online.
class PlayedTool
{
public:
    PlayedTool(int port, const SimIdentity &id) : tool(id), m_port(port) {}

    using Clock = std::chrono::steady_clock;

    // Connects and answers the station until it acknowledged the tool
    // (online), within `ms`. A connection the station closes before saying
    // anything (refused at the door while others of this address still
    // identify themselves) is tried again 300 ms later, as a tool does.
    bool come_online(int ms = 60000)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        const auto left = [&end] {
            return int(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        };
        while (left() > 0) {
            sock = std::make_unique<LoopSocket>(m_port);
            dec.reset();
            tool.new_session();
            m_heard = 0;
            while (sock->valid() && !tool.acknowledged() && left() > 0)
                if (!pump(left())) break;
            if (tool.acknowledged()) return true;
            if (m_heard > 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return false;
    }

    // Takes what arrives within `ms` and answers it; false when the
    // connection ended or a frame was bad.
    bool pump(int ms)
    {
        const std::optional<QByteArray> got = sock->recv_some(ms);
        m_received = Clock::now();
        if (!got) return false;
        if (got->isEmpty()) return true;
        for (const simframe::Frame &f : dec.feed(*got)) {
            ++m_heard;
            for (const QByteArray &a : tool.handle(f))
                if (!a.isEmpty() && !sock->send_all(a)) return false;
        }
        // What the tool keeps of the station's frames is not wanted here.
        tool.received.clear();
        tool.station_answers.clear();
        return dec.error().isEmpty();
    }

    bool send(const QByteArray &frame) { return sock->send_all(frame); }

    // Sends one result and answers the station until its acknowledgement
    // came: the round trip in seconds, none on a failure or after 5 s. The
    // frame is made before the clock starts, as a tool has it ready, and the
    // clock stops when the bytes that held the acknowledgement arrived, not
    // once this tool has decoded them: what is timed is the station's part,
    // as an echo's round trip ends with the echo's last byte.
    std::optional<double> result_round_trip(const simrec::FasnResult &r = {})
    {
        const qsizetype acked = tool.acks.size();
        const QByteArray frame = tool.make_result(r);
        const auto t0 = Clock::now();
        if (!send(frame)) return std::nullopt;
        const auto end = t0 + std::chrono::seconds(5);
        while (tool.acks.size() == acked) {
            if (Clock::now() > end || !pump(5000)) return std::nullopt;
        }
        // Acknowledged results are not kept for re-sending.
        tool.acks.clear();
        return std::chrono::duration<double>(m_received - t0).count();
    }

    SimTool tool;
    simframe::Decoder dec;
    std::unique_ptr<LoopSocket> sock;

private:
    int m_port;
    qint64 m_heard = 0;           // frames taken on the current connection
    Clock::time_point m_received; // when the last bytes arrived (pump)
};

// The identity of played tool number `i` (from 0): serial and MAC its own.
inline SimIdentity played_identity(const QString &prefix, int i)
{
    SimIdentity id;
    id.sn = QStringLiteral("%1%2").arg(prefix).arg(i + 1, 3, 10, QLatin1Char('0'));
    id.mac[5] = uint8_t(i + 1);
    return id;
}

// What a server must do at the least before it may acknowledge anything it
// keeps: append a page to a file and flush it (fdatasync), once for all the
// answers of a pass. The file starts again once long enough, as a journal
// does. Written ahead (`ahead`): the file's whole size is written with zeros
// and flushed first, and each page then overwrites the next page of it, so
// that no flush waits for a change of the file's size, as the result
// journal's files are made: the least a durable acknowledgement costs on
// the disk. No file named: nothing.
class PageSync
{
public:
    explicit PageSync(const QString &file = QString(), bool ahead = false) : m_ahead(ahead)
    {
        if (file.isEmpty()) return;
        m_fd = ::open(QFile::encodeName(file).constData(),
                      O_WRONLY | (ahead ? 0 : O_APPEND) | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (m_fd < 0 || !ahead) return;
        const QByteArray zeros(1024 * 1024, '\0');
        for (qint64 at = 0; at < kSize; at += zeros.size())
            if (::pwrite(m_fd, zeros.constData(), size_t(zeros.size()), off_t(at)) != zeros.size())
                break;
        ::fdatasync(m_fd);
    }
    ~PageSync()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    PageSync(const PageSync &) = delete;
    PageSync &operator=(const PageSync &) = delete;

    void flush_page()
    {
        if (m_fd < 0) return;
        static const QByteArray page(4096, '\x5A');
        if (m_written >= kSize) {
            if (!m_ahead) {
                [[maybe_unused]] const int t = ::ftruncate(m_fd, 0);
            }
            m_written = 0;
        }
        const ssize_t n =
            m_ahead ? ::pwrite(m_fd, page.constData(), size_t(page.size()), off_t(m_written))
                    : ::write(m_fd, page.constData(), size_t(page.size()));
        if (n == page.size()) m_written += page.size();
        ::fdatasync(m_fd);
    }

private:
    static constexpr qint64 kSize = 16 * 1024 * 1024;
    int m_fd = -1;
    bool m_ahead = false;
    qint64 m_written = 0;
};

// The least a server can do: echo every byte back, one poll() loop on a
// thread of its own. Durable (a file named): what a server must do at the
// least before it may acknowledge anything it keeps: each pass appends a
// page to the file (or, written ahead, overwrites the next page of it) and
// flushes it (fdatasync), once for all the sockets the pass read, before it
// answers them.
class PollEcho
{
public:
    explicit PollEcho(const QString &sync_file = QString(), bool ahead = false)
        : m_sync(sync_file, ahead)
    {
        m_lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(m_lfd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_lfd, 64);
        ::getsockname(m_lfd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        m_loop = std::thread([this] { run(); });
    }
    ~PollEcho()
    {
        m_stop.store(true);
        m_loop.join();
        ::close(m_lfd);
    }
    PollEcho(const PollEcho &) = delete;
    PollEcho &operator=(const PollEcho &) = delete;

    int port = 0;

private:
    void run()
    {
        std::vector<int> conns;
        std::vector<std::pair<int, QByteArray>> read;
        char buf[8192];
        while (!m_stop.load()) {
            std::vector<pollfd> fds{{m_lfd, POLLIN, 0}};
            for (int c : conns)
                fds.push_back({c, POLLIN, 0});
            if (::poll(fds.data(), nfds_t(fds.size()), 5) <= 0) continue;
            if (fds[0].revents) {
                const int fd = ::accept4(m_lfd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    const int one = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    conns.push_back(fd);
                }
            }
            read.clear();
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                if (n > 0) read.emplace_back(fds[i].fd, QByteArray(buf, n));
            }
            if (!read.empty()) m_sync.flush_page();
            for (const auto &[fd, bytes] : read) {
                qsizetype done = 0;
                while (done < bytes.size()) {
                    const ssize_t w = ::send(fd, bytes.constData() + done,
                                             size_t(bytes.size() - done), MSG_NOSIGNAL);
                    if (w <= 0) break;
                    done += w;
                }
            }
        }
        for (int c : conns)
            ::close(c);
    }

    int m_lfd = -1;
    PageSync m_sync;
    std::atomic<bool> m_stop{false};
    std::thread m_loop;
};

// Echo round trips of `frame` from a socket of its own: seconds, none on a
// failure.
inline std::optional<double> echo_round_trip(const LoopSocket &s, const QByteArray &frame)
{
    const auto t0 = std::chrono::steady_clock::now();
    if (!s.send_all(frame)) return std::nullopt;
    qsizetype got = 0;
    while (got < frame.size()) {
        const std::optional<QByteArray> b = s.recv_some(5000);
        if (!b || b->isEmpty()) return std::nullopt;
        got += b->size();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
