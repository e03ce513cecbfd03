#include "workers/promptstop.h"

#include <atomic>
#include <cstdint>

#include <unistd.h>

namespace {

// Lock-free atomics only: they are touched from a signal handler.
std::atomic_bool g_stop{false};
std::atomic_int g_wake_fd{-1};
static_assert(std::atomic_bool::is_always_lock_free && std::atomic_int::is_always_lock_free);

} // namespace

void request_prompt_stop() noexcept
{
    g_stop.store(true);
    const int fd = g_wake_fd.load();
    if (fd >= 0) {
        const uint64_t one = 1;
        // A full eventfd or pipe already wakes its reader: nothing to retry.
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    }
}

bool prompt_stop_requested() noexcept
{
    return g_stop.load();
}

void clear_prompt_stop() noexcept
{
    g_stop.store(false);
}

void set_prompt_stop_wake_fd(int fd) noexcept
{
    g_wake_fd.store(fd);
}
