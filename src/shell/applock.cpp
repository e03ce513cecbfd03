#include "shell/applock.h"

#include "core/debug.h"
#include "core/safefs.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

SingletonAppLock::SingletonAppLock(const QString &folder, const QString &name)
{
    const QString fname = QLatin1Char('.') + name + QStringLiteral(".lock");
    FileFd fd;
    try {
        const SafeDir dir = SafeDir::open(folder);
        m_path = dir.file_path(fname);
        // Non-blocking: a named pipe planted at the name must not hold the
        // start; it is refused below.
        fd = dir.open_file(fname, O_RDWR | O_CREAT | O_NONBLOCK, 0600);
        struct stat st
        {
        };
        struct stat dst
        {
        };
        if (::fstat(fd.get(), &st) != 0 || ::fstat(dir.fd(), &dst) != 0)
            throw SafeFsError(sys_error_text(errno, m_path), errno);
        // Only a file of the folder's owner (or of this user) counts: a file
        // of anybody else is no lock of this station's.
        if (!S_ISREG(st.st_mode) || (st.st_uid != dst.st_uid && st.st_uid != ::geteuid()))
            throw SafeFsError(QStringLiteral("'%1' is not the station's lock file").arg(m_path));
    } catch (const SafeFsError &e) {
        // Nothing can be checked; the station starts, as the data folder's
        // own errors are reported where the files are used.
        peekwarn("single-instance lock not taken:", e.message());
        return;
    }
    int rc;
    do {
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == EWOULDBLOCK) {
            m_running = true;
        } else {
            peekwarn("single-instance lock not taken:", sys_error_text(errno, m_path));
        }
        return;
    }
    m_fd = fd.release();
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
