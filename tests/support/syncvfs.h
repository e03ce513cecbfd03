#pragma once
// SQLite's own flushes of the write-ahead logs, heard through a SyncProbe:
// while a SyncVfs lives, the connections opened get a default VFS that
// passes everything to SQLite's own, except that before it flushes a log
// (at a commit with synchronous=FULL, at a merge) it asks the probe what a
// flush through SQLite's descriptor is told (SyncProbe::report), and when
// that is EIO gives SQLite the I/O error instead (SQLITE_IOERR_FSYNC). The
// probe knows SQLite's descriptor by one this opens on the same file just
// after SQLite does, so open since the same moment. One at a time; made
// before the connections opened under it, which close before it ends (a
// local declared first). Header only: the test links SQLite.

#include "support/syncprobe.h"

#include <sqlite3.h>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

class SyncVfs
{
public:
    explicit SyncVfs(std::shared_ptr<SyncProbe> probe) : m_probe(std::move(probe))
    {
        m_inner = sqlite3_vfs_find(nullptr);
        m_vfs = *m_inner;
        m_vfs.pNext = nullptr;
        m_vfs.zName = "tavo_syncvfs";
        m_vfs.szOsFile = int(sizeof(File)) + m_inner->szOsFile;
        m_vfs.xOpen = &SyncVfs::open;
        self() = this;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~SyncVfs()
    {
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(m_inner, 1);
        self() = nullptr;
    }
    SyncVfs(const SyncVfs &) = delete;
    SyncVfs &operator=(const SyncVfs &) = delete;

private:
    // SQLite's file, with the log's stand-in descriptor, before the inner
    // VFS's own file.
    struct File
    {
        sqlite3_file base;
        int shadow;
        sqlite3_file *inner() { return reinterpret_cast<sqlite3_file *>(this + 1); }
    };

    static SyncVfs *&self()
    {
        static SyncVfs *s = nullptr;
        return s;
    }
    static sqlite3_file *in(sqlite3_file *f) { return reinterpret_cast<File *>(f)->inner(); }

    static int open(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *out)
    {
        SyncVfs *vfs = self();
        auto *f = reinterpret_cast<File *>(file);
        f->base.pMethods = nullptr;
        f->shadow = -1;
        f->inner()->pMethods = nullptr;
        const int rc = vfs->m_inner->xOpen(vfs->m_inner, name, f->inner(), flags, out);
        if (rc != SQLITE_OK) {
            if (f->inner()->pMethods) f->inner()->pMethods->xClose(f->inner());
            return rc;
        }
        if ((flags & SQLITE_OPEN_WAL) && name) f->shadow = ::open(name, O_RDONLY | O_CLOEXEC);
        f->base.pMethods = &methods();
        return SQLITE_OK;
    }

    static int close(sqlite3_file *file)
    {
        auto *f = reinterpret_cast<File *>(file);
        const int rc = f->inner()->pMethods->xClose(f->inner());
        if (f->shadow >= 0) ::close(f->shadow);
        f->shadow = -1;
        return rc;
    }

    static int sync(sqlite3_file *file, int flags)
    {
        auto *f = reinterpret_cast<File *>(file);
        if (f->shadow >= 0 && self() && self()->m_probe->report(f->shadow) != 0)
            return SQLITE_IOERR_FSYNC;
        return f->inner()->pMethods->xSync(f->inner(), flags);
    }

    static const sqlite3_io_methods &methods()
    {
        static const sqlite3_io_methods m = {
            3,
            &SyncVfs::close,
            [](sqlite3_file *f, void *b, int n, sqlite3_int64 at) {
                return in(f)->pMethods->xRead(in(f), b, n, at);
            },
            [](sqlite3_file *f, const void *b, int n, sqlite3_int64 at) {
                return in(f)->pMethods->xWrite(in(f), b, n, at);
            },
            [](sqlite3_file *f, sqlite3_int64 size) {
                return in(f)->pMethods->xTruncate(in(f), size);
            },
            &SyncVfs::sync,
            [](sqlite3_file *f, sqlite3_int64 *size) {
                return in(f)->pMethods->xFileSize(in(f), size);
            },
            [](sqlite3_file *f, int lock) { return in(f)->pMethods->xLock(in(f), lock); },
            [](sqlite3_file *f, int lock) { return in(f)->pMethods->xUnlock(in(f), lock); },
            [](sqlite3_file *f, int *out) {
                return in(f)->pMethods->xCheckReservedLock(in(f), out);
            },
            [](sqlite3_file *f, int op, void *arg) {
                return in(f)->pMethods->xFileControl(in(f), op, arg);
            },
            [](sqlite3_file *f) { return in(f)->pMethods->xSectorSize(in(f)); },
            [](sqlite3_file *f) { return in(f)->pMethods->xDeviceCharacteristics(in(f)); },
            [](sqlite3_file *f, int page, int size, int extend, void volatile **out) {
                return in(f)->pMethods->xShmMap(in(f), page, size, extend, out);
            },
            [](sqlite3_file *f, int at, int n, int flags) {
                return in(f)->pMethods->xShmLock(in(f), at, n, flags);
            },
            [](sqlite3_file *f) { in(f)->pMethods->xShmBarrier(in(f)); },
            [](sqlite3_file *f, int drop) { return in(f)->pMethods->xShmUnmap(in(f), drop); },
            [](sqlite3_file *f, sqlite3_int64 at, int n, void **out) {
                return in(f)->pMethods->xFetch(in(f), at, n, out);
            },
            [](sqlite3_file *f, sqlite3_int64 at, void *p) {
                return in(f)->pMethods->xUnfetch(in(f), at, p);
            },
        };
        return m;
    }

    std::shared_ptr<SyncProbe> m_probe;
    sqlite3_vfs *m_inner = nullptr;
    sqlite3_vfs m_vfs{};
};
