#pragma once
// Stands in for a full disk: while it lives, no file this process writes may
// grow past the cap (RLIMIT_FSIZE, with SIGXFSZ ignored), so a write past it
// fails with the system's EFBIG, as a write to a full disk fails with ENOSPC.
// For the thread that holds it; it covers the whole process.

#include <sys/resource.h>

class FileSizeCap
{
public:
    explicit FileSizeCap(rlim_t bytes);
    ~FileSizeCap();
    FileSizeCap(const FileSizeCap &) = delete;
    FileSizeCap &operator=(const FileSizeCap &) = delete;

private:
    rlimit m_old{};
    void (*m_old_handler)(int) = nullptr;
};
