#pragma once
// Sleeping in poll(): what the threads that run loops of their own (the main
// worker's tool server, the Modbus worker's server) share. Such a loop polls
// its sockets and a wake-up descriptor that other threads write when they
// queue work for it, and sleeps no longer than its next timer allows, so an
// idle loop does not wake for nothing. Any thread; each call touches only
// what it is given.

#include <cstddef>

#include <poll.h>

// poll() over `fds`, begun again when a signal interrupts it: the number of
// entries with events, or -1 with errno set.
int poll_retrying(pollfd *fds, std::size_t n, int timeout_ms);

// Reads a wake-up descriptor (an eventfd, or a pipe's reading end) empty, so
// that the next poll sleeps until it is written again.
void drain_wake_fd(int fd);

// How long a poll may sleep, in ms, before a timer due at `due` (monotonic
// seconds; infinity for none) needs its loop at `now`: at most `cap_ms`, 0
// when it is due already. A timer runs only once the clock has passed its
// time, so the wait covers the whole ms beyond it.
int poll_wait_ms(double due, double now, int cap_ms);

#include "core/filefd.h"

#include <limits>

// A deadline that a poll() waits for as one of its descriptors (a timerfd),
// so that the poll itself can sleep without a timeout: a poll given one
// arms a kernel timer and reads the clock on every call, which on a virtual
// machine's clock costs a good part of serving a short request. The timer is
// set again only when the deadline moves. One thread, its owner's.
class PollDeadline
{
public:
    PollDeadline();

    // Without a descriptor (none could be made) the owner's poll takes the
    // wait as its timeout instead (poll_wait_ms).
    bool valid() const { return m_fd.valid(); }
    int fd() const { return m_fd.get(); }
    // Makes the descriptor readable once the clock that gave `now` has
    // passed `due` (monotonic seconds; infinity: never).
    void set(double due, double now);
    // Poll found it readable: read empty, and set again at the next set().
    void fired();

private:
    FileFd m_fd;
    // What it is set for; NaN when it is to be set again whatever comes.
    double m_due = std::numeric_limits<double>::infinity();
};
