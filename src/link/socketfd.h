#pragma once
// Owner of one socket descriptor: closed exactly once, on reset or destruction.
// Belongs to the thread of its owner.

#include <unistd.h>

#include <utility>

class SocketFd
{
public:
    SocketFd() = default;
    explicit SocketFd(int fd) : m_fd(fd) {}
    SocketFd(const SocketFd &) = delete;
    SocketFd &operator=(const SocketFd &) = delete;
    SocketFd(SocketFd &&o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
    SocketFd &operator=(SocketFd &&o) noexcept
    {
        if (this != &o) reset(std::exchange(o.m_fd, -1));
        return *this;
    }
    ~SocketFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        // close() is not retried on EINTR: on Linux the descriptor is gone either way.
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};
