#pragma once
// A crowd of sockets from one or many loopback addresses that connect to a
// server's port and never say anything of use, holding its places as a host
// that only opens sockets does (or many such hosts, or the hosts behind one
// address-translating access point): idle, or sending half a tool frame's
// head, garbage, or a frame a byte at a time that never ends; with
// `reopen`, a thread of its own opens each one again the moment the server
// closes it. What the server sends them is read and dropped. Header only:
// the black-box tests and the benchmarks of the station program use it. The
// thread that makes it ends it.

#include "support/portranges.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Raises this process's soft limit of open descriptors to at least `n`
// (at most the hard limit); false when it stays below.
inline bool raise_fd_limit(rlim_t n)
{
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0) return false;
    if (l.rlim_cur >= n) return true;
    l.rlim_cur = l.rlim_max == RLIM_INFINITY ? n : std::min(n, l.rlim_max);
    return ::setrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur >= n;
}

class SilentCrowd
{
public:
    // What each socket sends once connected: nothing; the first three bytes
    // of a tool frame; bytes no frame begins with; a tool frame's head
    // announcing 77 bytes, then one byte of them every DRIBBLE_MS, never
    // the last (the thread that reopens sockets sends them, so only with
    // `reopen`).
    enum Kind { Idle, Half, Garbage, Dribble };
    static constexpr int DRIBBLE_MS = 100;

    // `count` sockets to 127.0.0.1:`port`, from `addrs` addresses that
    // follow one another from `from` (such as "127.0.0.2"; "127.0.0.1" is
    // the address a tool on this host connects from), socket i from the
    // (i mod `addrs`)th.
    SilentCrowd(int port, int count, const char *from, bool reopen, int addrs = 1, Kind kind = Idle)
        : m_port(port), m_kind(kind)
    {
        m_low = client_ports_low();
        m_ports = ephemeral_low() - m_low;
        in_addr first{};
        if (addrs < 1 || ::inet_pton(AF_INET, from, &first) != 1) return;
        if (!raise_fd_limit(rlim_t(count) + 512)) return;
        m_fds.reserve(size_t(count));
        m_from.reserve(size_t(count));
        m_sent.assign(size_t(count), 0);
        for (int i = 0; i < count; ++i) {
            in_addr a{};
            a.s_addr = htonl(ntohl(first.s_addr) + uint32_t(i % addrs));
            m_from.push_back(a);
            const int fd = open_one(a);
            if (fd < 0) return;
            m_fds.push_back(fd);
        }
        m_ok = true;
        if (reopen) m_thread = std::thread([this] { run(); });
    }
    ~SilentCrowd()
    {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
        for (int fd : m_fds)
            if (fd >= 0) ::close(fd);
    }
    SilentCrowd(const SilentCrowd &) = delete;
    SilentCrowd &operator=(const SilentCrowd &) = delete;

    // Every socket connected at first.
    bool ok() const { return m_ok; }
    // Sockets opened again after the server closed them.
    long long reopened() const { return m_reopened.load(); }

private:
    // A blocking socket connected from `from` on one of the test clients'
    // ports below the system's ephemeral range (those free_port() hands to
    // servers stay free), or -1.
    int open_one(in_addr from)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        bool bound = false;
        for (int tries = 0; tries < m_ports && !bound; ++tries) {
            sockaddr_in b{};
            b.sin_family = AF_INET;
            b.sin_addr = from;
            b.sin_port = htons(uint16_t(m_low + m_next));
            m_next = (m_next + 1) % m_ports;
            bound = ::bind(fd, reinterpret_cast<sockaddr *>(&b), sizeof b) == 0;
            if (!bound && errno != EADDRINUSE) break;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(m_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (!bound || ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        const std::string first = opening();
        if (!first.empty()) ::send(fd, first.data(), first.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return fd;
    }

    // What a socket of the crowd's kind sends once connected.
    std::string opening() const
    {
        switch (m_kind) {
        case Half:
            return std::string(";,\x02", 3);
        case Garbage:
            return std::string("GET / HTTP/1.0\r\n\r\n");
        case Dribble:
            return std::string(";,\x02\x4d\x00", 5);
        case Idle:
            break;
        }
        return {};
    }

    // One more byte of a dribbling socket's frame, never its last.
    void dribble(size_t i)
    {
        constexpr int frame_bytes = 77 + 2; // the data and the checksum after the head
        if (m_fds[i] < 0 || m_sent[i] + 2 >= frame_bytes) return;
        const char zero = 0;
        if (::send(m_fds[i], &zero, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++m_sent[i];
    }

    // Reads what each socket is sent; one the server closed is opened again.
    void run()
    {
        std::vector<pollfd> p(m_fds.size());
        char buf[4096];
        auto next_dribble = std::chrono::steady_clock::now();
        while (!m_stop.load()) {
            if (m_kind == Dribble && std::chrono::steady_clock::now() >= next_dribble) {
                next_dribble += std::chrono::milliseconds(DRIBBLE_MS);
                for (size_t i = 0; i < m_fds.size(); ++i)
                    dribble(i);
            }
            for (size_t i = 0; i < m_fds.size(); ++i)
                p[i] = {m_fds[i], POLLIN, 0};
            if (::poll(p.data(), nfds_t(p.size()), 10) <= 0) continue;
            for (size_t i = 0; i < p.size() && !m_stop.load(); ++i) {
                if (!p[i].revents) continue;
                const ssize_t n = ::recv(m_fds[i], buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) continue;
                ::close(m_fds[i]);
                m_fds[i] = open_one(m_from[i]);
                m_sent[i] = 0;
                if (m_fds[i] >= 0) m_reopened.fetch_add(1);
            }
        }
    }

    int m_port;
    Kind m_kind;
    std::vector<int> m_sent; // each dribbling socket's bytes after the head
    int m_low = 0;
    int m_ports = 0;
    std::vector<in_addr> m_from; // each socket's address
    int m_next = 0;
    std::vector<int> m_fds;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_reopened{0};
    std::thread m_thread;
};
