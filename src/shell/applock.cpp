#include "shell/applock.h"

#include <QByteArray>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

SingletonAppLock::SingletonAppLock(const QString &name)
{
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        // Without a socket nothing can be checked; the station starts.
        return;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray bytes = name.toUtf8();
    const std::size_t n =
        std::min<std::size_t>(std::size_t(bytes.size()), sizeof(addr.sun_path) - 1);
    // sun_path[0] stays 0: the abstract namespace.
    std::memcpy(addr.sun_path + 1, bytes.constData(), n);
    const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n);
    if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&addr), len) != 0) {
        m_running = true;
        ::close(m_fd);
        m_fd = -1;
    }
}

SingletonAppLock::~SingletonAppLock()
{
    release();
}

void SingletonAppLock::release()
{
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}
