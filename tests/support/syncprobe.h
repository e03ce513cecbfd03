#pragma once
// A stand-in for fdatasync that the journal, the yearly files' logs and the
// replay take in its place: it counts the flushes, tells which thread asked,
// and reports a failed writeback of a file as Linux does: once (EIO) to each
// descriptor that was open on the file when it happened, and to a
// descriptor opened later only while nobody has been told of it yet; any
// other flush succeeds, though the pages that failed never reached the disk.
// A writeback fails when the test says so (fail), or just before each of
// the next flushes of files it is told to fail (`failures`). Descriptors
// whose flushes are not the code's under test (SQLite's own, another
// program's) are told through report(). The descriptors open on a file are
// read from /proc/self/fd, and each that owes a report is marked through its
// open file description (F_SETSIG, which does nothing without O_ASYNC), so
// a descriptor number closed and used again is not taken for the old one.
// Shared by the hook and the test, so any thread may call.

#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct SyncProbe
{
    // Flushes of files still to meet a failed writeback of their file just
    // before they ask; negative: every one.
    std::atomic<int> failures{0};
    // Flushes of files, and of folders.
    std::atomic<int> calls{0};
    std::atomic<int> folder_calls{0};
    // Calls from another thread than the one that made the probe.
    std::atomic<int> elsewhere{0};
    std::thread::id maker = std::this_thread::get_id();
    // Whether a flush that succeeds is a real one (else it does nothing).
    bool real = true;
    // Called first on every flush of a file, with its descriptor; set before
    // the hook runs.
    std::function<void(int fd)> seen;

    static std::shared_ptr<SyncProbe> make(int failures = 0, bool real = true)
    {
        auto p = std::make_shared<SyncProbe>();
        p->failures = failures;
        p->real = real;
        return p;
    }

    // The hook; it keeps the probe alive.
    static std::function<int(int fd)> hook(const std::shared_ptr<SyncProbe> &p)
    {
        return [p](int fd) {
            struct stat st
            {
            };
            const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
            ++(folder ? p->folder_calls : p->calls);
            if (std::this_thread::get_id() != p->maker) ++p->elsewhere;
            if (!folder) {
                if (p->seen) p->seen(fd);
                int left = p->failures.load();
                while (left != 0 &&
                       !p->failures.compare_exchange_weak(left, left > 0 ? left - 1 : left)) {
                }
                if (left != 0) p->fail(fd);
            }
            if (p->report(fd) != 0) return -1;
            if (!p->real) return 0;
            return folder ? ::fsync(fd) : ::fdatasync(fd);
        };
    }

    // A writeback of the file open as `fd` fails now.
    void fail(int fd)
    {
        struct stat st
        {
        };
        if (::fstat(fd, &st) == 0) fail_file({st.st_dev, st.st_ino});
    }
    void fail(const QString &path)
    {
        struct stat st
        {
        };
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            fail_file({st.st_dev, st.st_ino});
    }

    // What a flush through `fd` is told now: 0, or -1 with errno EIO. It
    // flushes and counts nothing.
    int report(int fd)
    {
        struct stat st
        {
        };
        if (::fstat(fd, &st) != 0) return 0;
        const Key key{st.st_dev, st.st_ino};
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_files.find(key);
        if (it == m_files.end()) return 0;
        FileState &f = it->second;
        const bool owed = f.owed.erase(fd) > 0 && marked(fd);
        if (!owed && f.seen) return 0;
        if (!f.seen) {
            // Told for the first time: a descriptor opened since the
            // failure, before now, was opened while nobody had heard of it,
            // and is told too; one opened from now on is not.
            f.seen = true;
            for (const int other : open_on(key))
                if (other != fd) owe(f, other);
        }
        errno = EIO;
        return -1;
    }

private:
    using Key = std::pair<dev_t, ino_t>;
    struct FileState
    {
        // Descriptors that have a failure still to be told of.
        std::set<int> owed;
        // Whether anyone was told of the last failure.
        bool seen = true;
    };

    // The mark of a descriptor owed a report: a signal number on its open
    // file description, which a new opening of the same number lacks.
    static int mark() { return SIGRTMAX; }
    static bool marked(int fd) { return ::fcntl(fd, F_GETSIG) == mark(); }
    static void owe(FileState &f, int fd)
    {
        if (::fcntl(fd, F_SETSIG, mark()) == 0) f.owed.insert(fd);
    }

    // The descriptors of this process open on the file.
    static std::vector<int> open_on(const Key &key)
    {
        std::vector<int> out;
        DIR *d = ::opendir("/proc/self/fd");
        if (!d) return out;
        const int own = ::dirfd(d);
        while (const dirent *e = ::readdir(d)) {
            char *end = nullptr;
            const long fd = std::strtol(e->d_name, &end, 10);
            if (end == e->d_name || *end != '\0' || fd == own) continue;
            struct stat st
            {
            };
            if (::fstat(int(fd), &st) == 0 && st.st_dev == key.first && st.st_ino == key.second)
                out.push_back(int(fd));
        }
        ::closedir(d);
        return out;
    }

    void fail_file(const Key &key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        FileState &f = m_files[key];
        f.seen = false;
        for (const int fd : open_on(key))
            owe(f, fd);
    }

    std::mutex m_mutex;
    std::map<Key, FileState> m_files;
};
