#include "support/loopclient.h"

#include "support/portranges.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

// Binds `fd` to `addr` on a port below the system's ephemeral range: tests
// that open many such sockets must not take the ports that free_port()
// hands to servers started meanwhile by other tests, nor those the system
// hands to other connections.
bool bind_below_ephemeral(int fd, const in_addr &addr)
{
    static const int high = ephemeral_low();
    static const int low = client_ports_low();
    static int next = low;
    for (int tries = 0; tries < high - low; ++tries) {
        const int p = next;
        next = next + 1 < high ? next + 1 : low;
        sockaddr_in b{};
        b.sin_family = AF_INET;
        b.sin_addr = addr;
        b.sin_port = htons(uint16_t(p));
        if (::bind(fd, reinterpret_cast<sockaddr *>(&b), sizeof b) == 0) return true;
        if (errno != EADDRINUSE) return false;
    }
    return false;
}

} // namespace

bool LoopClient::connect_to(int port, int rcvbuf, const char *from)
{
    fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (rcvbuf > 0) ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    if (from) {
        in_addr a{};
        if (::inet_pton(AF_INET, from, &a) != 1 || !bind_below_ephemeral(fd.get(), a)) return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

int LoopClient::local_port() const
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

QByteArray LoopClient::local_addr() const
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr *>(&a), &len);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return QByteArray(text);
}

bool LoopClient::send(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::send(fd.get(), bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

QByteArray LoopClient::read_some(int wait_ms, bool *eof)
{
    QByteArray out;
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return out;
    char buf[65536];
    const ssize_t n = ::recv(fd.get(), buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) out.append(buf, n);
    // A reset ends the connection as a close does: the server closed it
    // with bytes of ours still unread.
    else if ((n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) && eof)
        *eof = true;
    return out;
}
