#pragma once
// Owner of one file or socket descriptor: closed exactly once, on reset or
// destruction. Belongs to the thread of its owner.

#include <unistd.h>

#include <utility>

class FileFd
{
public:
    FileFd() = default;
    explicit FileFd(int fd) : m_fd(fd) {}
    FileFd(const FileFd &) = delete;
    FileFd &operator=(const FileFd &) = delete;
    FileFd(FileFd &&o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
    FileFd &operator=(FileFd &&o) noexcept
    {
        if (this != &o) reset(std::exchange(o.m_fd, -1));
        return *this;
    }
    ~FileFd() { reset(); }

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
