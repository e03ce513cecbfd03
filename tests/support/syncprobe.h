#pragma once
// A stand-in for fdatasync that the journal, the yearly files' logs and the
// replay take in its place: it counts the flushes, tells which thread asked,
// and refuses the ones it is told to (EIO, as a disk whose writeback failed
// reports it once). Shared by the hook and the test, so any thread may call.

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <thread>

#include <unistd.h>

struct SyncProbe
{
    // Flushes still to refuse; negative: every one.
    std::atomic<int> refusals{0};
    std::atomic<int> calls{0};
    // Calls from another thread than the one that made the probe.
    std::atomic<int> elsewhere{0};
    std::thread::id maker = std::this_thread::get_id();
    // Whether an accepted flush is a real fdatasync (else it does nothing).
    bool real = true;
    // Called first on every flush, with its descriptor; set before the hook runs.
    std::function<void(int fd)> seen;

    static std::shared_ptr<SyncProbe> make(int refusals = 0, bool real = true)
    {
        auto p = std::make_shared<SyncProbe>();
        p->refusals = refusals;
        p->real = real;
        return p;
    }

    // The hook; it keeps the probe alive.
    static std::function<int(int fd)> hook(const std::shared_ptr<SyncProbe> &p)
    {
        return [p](int fd) {
            ++p->calls;
            if (std::this_thread::get_id() != p->maker) ++p->elsewhere;
            if (p->seen) p->seen(fd);
            int left = p->refusals.load();
            while (left != 0 &&
                   !p->refusals.compare_exchange_weak(left, left > 0 ? left - 1 : left)) {
            }
            if (left != 0) {
                errno = EIO;
                return -1;
            }
            return p->real ? ::fdatasync(fd) : 0;
        };
    }
};
