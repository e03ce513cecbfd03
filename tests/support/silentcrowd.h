#pragma once
// A crowd of sockets from one or many loopback addresses that connect to a
// server's port and never say anything, holding its places as a host that
// only opens sockets does (or many such hosts, or the hosts behind one
// address-translating access point); with `reopen`, a thread of its own
// opens each one again the moment the server closes it. What the server
// sends them is read and dropped. Header only: the black-box tests and the
// benchmarks of the station program use it. The thread that makes it ends
// it.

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
    // `count` sockets to 127.0.0.1:`port`, from `addrs` addresses that
    // follow one another from `from` (such as "127.0.0.2"; "127.0.0.1" is
    // the address a tool on this host connects from), socket i from the
    // (i mod `addrs`)th.
    SilentCrowd(int port, int count, const char *from, bool reopen, int addrs = 1) : m_port(port)
    {
        m_low = client_ports_low();
        m_ports = ephemeral_low() - m_low;
        in_addr first{};
        if (addrs < 1 || ::inet_pton(AF_INET, from, &first) != 1) return;
        if (!raise_fd_limit(rlim_t(count) + 512)) return;
        m_fds.reserve(size_t(count));
        m_from.reserve(size_t(count));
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
        return fd;
    }

    // Reads what each socket is sent; one the server closed is opened again.
    void run()
    {
        std::vector<pollfd> p(m_fds.size());
        char buf[4096];
        while (!m_stop.load()) {
            for (size_t i = 0; i < m_fds.size(); ++i)
                p[i] = {m_fds[i], POLLIN, 0};
            if (::poll(p.data(), nfds_t(p.size()), 10) <= 0) continue;
            for (size_t i = 0; i < p.size() && !m_stop.load(); ++i) {
                if (!p[i].revents) continue;
                const ssize_t n = ::recv(m_fds[i], buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) continue;
                ::close(m_fds[i]);
                m_fds[i] = open_one(m_from[i]);
                if (m_fds[i] >= 0) m_reopened.fetch_add(1);
            }
        }
    }

    int m_port;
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
