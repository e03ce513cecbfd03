#include "link/pollwait.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>

#include <sys/timerfd.h>
#include <unistd.h>

int poll_retrying(pollfd *fds, std::size_t n, int timeout_ms)
{
    int r;
    do
        r = ::poll(fds, nfds_t(n), timeout_ms);
    while (r < 0 && errno == EINTR);
    return r;
}

void drain_wake_fd(int fd)
{
    // An eventfd is read empty in one read; a pipe holds at most what was
    // written since the last wait, a few bytes.
    uint64_t drained = 0;
    [[maybe_unused]] const ssize_t r = ::read(fd, &drained, sizeof drained);
}

int poll_wait_ms(double due, double now, int cap_ms)
{
    const double secs = due - now;
    if (!(secs < double(cap_ms) / 1000.0)) return cap_ms;
    if (secs <= 0) return 0;
    return int(std::floor(secs * 1000.0)) + 1;
}

PollDeadline::PollDeadline() : m_fd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
{
}

void PollDeadline::set(double due, double now)
{
    if (!m_fd.valid() || due == m_due) return;
    m_due = due;
    itimerspec spec{};
    if (std::isfinite(due)) {
        // A microsecond beyond: a timer runs once the clock has passed its time.
        const double secs = std::max(due - now, 0.0) + 1e-6;
        const auto ns = int64_t(std::ceil(secs * 1e9));
        spec.it_value.tv_sec = time_t(ns / 1000000000);
        spec.it_value.tv_nsec = long(ns % 1000000000);
    }
    ::timerfd_settime(m_fd.get(), 0, &spec, nullptr);
}

void PollDeadline::fired()
{
    drain_wake_fd(m_fd.get());
    m_due = std::numeric_limits<double>::quiet_NaN();
}
