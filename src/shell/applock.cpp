/*
 * Takes the single-instance lock. It opens or creates the hidden lock file through a SafeDir
 * handle on the data folder. It then checks that the file is a plain file owned by the folder's
 * owner or this user, and asks for a non-blocking exclusive flock. Each obstacle is recorded
 * through fail() as a Fault with its message, and refusal_text turns that fault into the box text.
 * A held descriptor is closed by release(), which the destructor also calls.
 */
#include "shell/applock.h"

#include "core/debug.h"
#include "core/safefs.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace {

using Texts = std::array<const char *, 3>;

const Texts REFUSAL{{
    "The application cannot take its lock on the data folder, so it cannot tell whether "
    "another copy of it uses the folder:\n{path}\n{reason}\n"
    "Remove what stands at this path, then start the application again.",
    "應用程式無法取得資料夾的鎖定，因此無法確認是否有另一個應用程式正在使用該資料夾：\n{path}\n{"
    "reason}\n"
    "請移除此路徑上的項目，再重新啟動應用程式。",
    "应用程序无法取得数据文件夹的锁定，因此无法确认是否有另一个应用程序正在使用该文件夹：\n{path}"
    "\n{reason}\n"
    "请移除此路径上的项目，再重新启动应用程序。",
}};

const Texts FOLDER{{"A folder stands there.", "該處是一個資料夾。", "该处是一个文件夹。"}};
const Texts LINK{{"A symbolic link stands there.", "該處是一個符號連結。", "该处是一个符号链接。"}};
const Texts NOT_FILE{
    {"Something that is not a file stands there.", "該處不是一般檔案。", "该处不是普通文件。"}};
const Texts OWNER{
    {"The file belongs to another user.", "該檔案屬於其他使用者。", "该文件属于其他用户。"}};

QString text_of(const Texts &t, int langid)
{
    // Any id outside 0..2, such as -1 or 3, reads index 0.
    const int id = langid >= 0 && langid < 3 ? langid : 0;
    return QString::fromUtf8(t[std::size_t(id)]);
}

} // namespace

SingletonAppLock::SingletonAppLock(const QString &folder, const QString &name)
{
    // Set before anything is opened, so a folder that fails to open still leaves a path for the
    // box; file_path replaces it once the folder is open.
    const QString fname = QLatin1Char('.') + name + QStringLiteral(".lock");
    m_path = folder + QLatin1Char('/') + fname;
    SafeDir dir;
    FileFd fd;
    try {
        dir = SafeDir::open(folder);
        m_path = dir.file_path(fname);
        // Non-blocking: a named pipe planted at the name must not hold the
        // start; it is refused below.
        fd = dir.open_file(fname, O_RDWR | O_CREAT | O_NONBLOCK, 0600);
    } catch (const SafeFsError &e) {
        // What stands in the way, when something does.
        switch (dir.valid() ? dir.kind(fname) : SafeDir::Kind::Missing) {
        case SafeDir::Kind::Dir:
            fail(Fault::Folder, e.message());
            break;
        case SafeDir::Kind::Link:
            fail(Fault::Link, e.message());
            break;
        case SafeDir::Kind::Other:
            fail(Fault::NotFile, e.message());
            break;
        default:
            fail(Fault::System, e.message());
            break;
        }
        return;
    }
    struct stat st
    {
    };
    struct stat dst
    {
    };
    // The folder's own stat supplies the owner for the ownership check below.
    if (::fstat(fd.get(), &st) != 0 || ::fstat(dir.fd(), &dst) != 0) {
        fail(Fault::System, sys_error_text(errno, m_path));
        return;
    }
    // The open succeeded, but only a regular file serves as the lock; anything else is refused
    // here with the same faults the catch uses.
    if (S_ISDIR(st.st_mode)) {
        fail(Fault::Folder, QStringLiteral("'%1' is a folder").arg(m_path));
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        fail(Fault::NotFile, QStringLiteral("'%1' is not a file").arg(m_path));
        return;
    }
    // Only a file of the folder's owner (or of this user) counts: a file
    // of anybody else is no lock of this station's.
    if (st.st_uid != dst.st_uid && st.st_uid != ::geteuid()) {
        fail(Fault::Owner, QStringLiteral("'%1' belongs to user %2").arg(m_path).arg(st.st_uid));
        return;
    }
    int rc;
    // Retried only on EINTR; any other result ends the loop.
    do {
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Another holder is not a fault, so failed() stays false. m_fd stays -1, so held() is
        // false.
        if (errno == EWOULDBLOCK)
            m_running = true;
        else
            fail(Fault::System, sys_error_text(errno, m_path));
        return;
    }
    // The descriptor now belongs to this object until release().
    m_fd = fd.release();
}

SingletonAppLock::~SingletonAppLock()
{
    release();
}

void SingletonAppLock::fail(Fault fault, const QString &error)
{
    m_fault = fault;
    m_error = error;
    peekwarn("single-instance lock not taken:", error);
}

void SingletonAppLock::release()
{
    // A value of -1 means nothing is held, which makes every call after the first a no-op.
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}

QString SingletonAppLock::refusal_text(int langid) const
{
    QString reason;
    switch (m_fault) {
    case Fault::Folder:
        reason = text_of(FOLDER, langid);
        break;
    case Fault::Link:
        reason = text_of(LINK, langid);
        break;
    case Fault::NotFile:
        reason = text_of(NOT_FILE, langid);
        break;
    case Fault::Owner:
        reason = text_of(OWNER, langid);
        break;
    case Fault::System:
    // These two take the stored message as the reason instead of a fixed sentence.
    case Fault::None:
        reason = m_error;
        break;
    }
    QString text = text_of(REFUSAL, langid);
    text.replace(QStringLiteral("{path}"), m_path);
    text.replace(QStringLiteral("{reason}"), reason);
    return text;
}
