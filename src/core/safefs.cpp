/*
 * Works on files below a root without following symbolic links past it. SafeDir holds a directory
 * descriptor and its path text. Each deeper level is opened relative to the one above with
 * O_NOFOLLOW, and files are opened, listed, renamed and removed relative to that descriptor.
 * SafeSaveFile writes a hidden temporary file in such a directory; commit syncs it, closes it and
 * renames it over the target, so the target is replaced only by a complete file. Opening failures
 * throw SafeFsError with "[Errno N] reason: 'path'" texts, while the remove, rename and
 * SafeSaveFile calls return false.
 */
#include "core/safefs.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray native(const QString &name)
{
    return QFile::encodeName(name);
}

// A name of one level: no separator, not "." or "..", not empty.
void check_level_name(const QString &name, const QString &where)
{
    // A NUL would cut the native name short, and a slash or dot name would reach another level, so
    // each is refused before any system call.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        throw SafeFsError(QStringLiteral("'%1' is not a name in '%2'").arg(name, where));
}

// Why opening `name` in `dirfd` failed with `err`: a link gets the refusal,
// anything else the system's text.
SafeFsError open_error(int dirfd, const QString &name, const QString &path, int err)
{
    struct stat st;
    // Only the errors a refused link can show are examined; fstatat without following then tells
    // whether the name really is a link.
    if ((err == ELOOP || err == ENOTDIR || err == EMLINK) &&
        ::fstatat(dirfd, native(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
        return SafeFsError(link_refused_text(path), err);
    return SafeFsError(sys_error_text(err, path), err);
}

int open_retry(int dirfd, const char *name, int flags, mode_t mode)
{
    int fd;
    do
        fd = ::openat(dirfd, name, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

QString sys_reason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString sys_error_text(int err, const QString &path)
{
    return QStringLiteral("[Errno %1] %2: '%3'").arg(err).arg(sys_reason(err), path);
}

QString link_refused_text(const QString &path)
{
    return QStringLiteral("'%1' is a symbolic link: refused").arg(path);
}

void make_dirs(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    // Each level is created in turn: "/x/y" tries "/x", then "/x/y". A relative "a//b/../c" cleans
    // to "a/c", whose levels are "a" and "a/c".
    QString cur = clean.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    for (const QString &part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!cur.isEmpty() && !cur.endsWith(QLatin1Char('/'))) cur += QLatin1Char('/');
        cur += part;
        const QByteArray n = native(cur);
        if (::mkdir(n.constData(), 0777) == 0) continue;
        const int err = errno;
        struct stat st;
        // An existing directory is accepted. An existing non-directory is reported with ENOTDIR's
        // text, while the exception keeps EEXIST.
        if (err == EEXIST && ::stat(n.constData(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        throw SafeFsError(sys_error_text(err == EEXIST ? ENOTDIR : err, cur), err);
    }
}

SafeDir SafeDir::open(const QString &root, const QString &rel, bool create, mode_t mode)
{
    const QString base = QDir::cleanPath(root);
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // The root itself is opened following links; only the levels of `rel` below it go through sub
    // with O_NOFOLLOW.
    FileFd fd(open_retry(AT_FDCWD, native(base).constData(), flags, 0));
    if (!fd.valid()) {
        const int err = errno;
        if (!create) throw SafeFsError(sys_error_text(err, base), err);
        // Names the level that is missing or in the way.
        make_dirs(base);
        fd = FileFd(open_retry(AT_FDCWD, native(base).constData(), flags, 0));
        if (!fd.valid()) throw SafeFsError(sys_error_text(errno, base), errno);
    }
    SafeDir dir(std::move(fd), base);
    for (const QString &part : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        dir = dir.sub(part, create, mode);
    return dir;
}

SafeDir SafeDir::sub(const QString &name, bool create, mode_t mode) const
{
    check_level_name(name, m_path);
    const QString path = file_path(name);
    const QByteArray n = native(name);
    // EEXIST is accepted so an existing level is reused; whether it is a directory and not a link
    // is left to the open below.
    if (create && ::mkdirat(fd(), n.constData(), mode) != 0 && errno != EEXIST)
        throw SafeFsError(sys_error_text(errno, path), errno);
    FileFd next(
        open_retry(fd(), n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!next.valid()) throw open_error(fd(), name, path, errno);
    return SafeDir(std::move(next), path);
}

QString SafeDir::file_path(const QString &name) const
{
    return m_path.endsWith(QLatin1Char('/')) ? m_path + name : m_path + QLatin1Char('/') + name;
}

SafeDir::Kind SafeDir::kind(const QString &name, struct stat *st) const
{
    struct stat s;
    // Any fstatat failure, a permission error among them, reads as Missing, and `st` is filled
    // only when the name was found.
    if (::fstatat(fd(), native(name).constData(), &s, AT_SYMLINK_NOFOLLOW) != 0)
        return Kind::Missing;
    if (st) *st = s;
    if (S_ISLNK(s.st_mode)) return Kind::Link;
    if (S_ISREG(s.st_mode)) return Kind::File;
    if (S_ISDIR(s.st_mode)) return Kind::Dir;
    return Kind::Other;
}

FileFd SafeDir::open_file(const QString &name, int flags, mode_t mode) const
{
    check_level_name(name, m_path);
    // O_NOFOLLOW is added to the caller's flags, so the last component is never followed as a
    // link.
    FileFd f(open_retry(fd(), native(name).constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!f.valid()) throw open_error(fd(), name, file_path(name), errno);
    return f;
}

QByteArray SafeDir::read_file(const QString &name) const
{
    // Non-blocking, so that a pipe planted at the name cannot hang the reader.
    FileFd f = open_file(name, O_RDONLY | O_NONBLOCK);
    const QString path = file_path(name);
    struct stat st;
    if (::fstat(f.get(), &st) != 0) throw SafeFsError(sys_error_text(errno, path), errno);
    // The check runs on the open descriptor, so the test and the read concern the same file; a
    // directory or device is refused here.
    if (!S_ISREG(st.st_mode)) throw SafeFsError(QStringLiteral("'%1' is not a file").arg(path));
    QByteArray out;
    // st_size only sizes the buffer. Reading continues until read returns 0, so a file that grew
    // meanwhile is read to its end.
    out.reserve(qsizetype(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(f.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw SafeFsError(sys_error_text(errno, path), errno);
        }
        out.append(buf, n);
    }
    return out;
}

QStringList SafeDir::entry_names() const
{
    QStringList names;
    // The listing gets a descriptor of its own: closedir closes it.
    const int dupfd = ::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dupfd < 0) throw SafeFsError(sys_error_text(errno, m_path), errno);
    DIR *d = ::fdopendir(dupfd);
    // When fdopendir fails, the descriptor still belongs to this function and is closed by hand.
    if (!d) {
        const int err = errno;
        ::close(dupfd);
        throw SafeFsError(sys_error_text(err, m_path), err);
    }
    while (const dirent *e = ::readdir(d)) {
        const QString n = QFile::decodeName(e->d_name);
        if (n != QLatin1String(".") && n != QLatin1String("..")) names.append(n);
    }
    ::closedir(d);
    return names;
}

bool SafeDir::remove_file(const QString &name, QString *error) const
{
    if (::unlinkat(fd(), native(name).constData(), 0) == 0) return true;
    // These calls report failure by their return value and the system's reason without the path,
    // rather than by throwing.
    if (error) *error = sys_reason(errno);
    return false;
}

bool SafeDir::remove_dir(const QString &name, QString *error) const
{
    if (::unlinkat(fd(), native(name).constData(), AT_REMOVEDIR) == 0) return true;
    if (error) *error = sys_reason(errno);
    return false;
}

bool SafeDir::rename(const QString &from, const QString &to, QString *error) const
{
    if (::renameat(fd(), native(from).constData(), fd(), native(to).constData()) == 0) return true;
    if (error) *error = sys_reason(errno);
    return false;
}

QDateTime stat_mtime(const struct stat &st)
{
    // The result is in whole milliseconds, with the nanoseconds truncated: 12 s and 999,999,999 ns
    // give 12999 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 +
                                          st.st_mtim.tv_nsec / 1000000);
}

void create_private_file(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    // "/f" has its slash at 0 and is opened in "/"; the file itself is then opened with
    // O_NOFOLLOW.
    const SafeDir dir = SafeDir::open(slash > 0 ? clean.left(slash) : QStringLiteral("/"));
    const QString name = clean.mid(slash + 1);
    // O_NONBLOCK keeps a FIFO at the name from blocking the open, and O_TRUNC empties an existing
    // file.
    FileFd f = dir.open_file(name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0600);
    struct stat st;
    if (::fstat(f.get(), &st) != 0) throw SafeFsError(sys_error_text(errno, clean), errno);
    if (!S_ISREG(st.st_mode)) throw SafeFsError(QStringLiteral("'%1' is not a file").arg(clean));
    // The creation mode applies only to a new file, so an existing one is also set to 0600 here.
    if (::fchmod(f.get(), 0600) != 0) throw SafeFsError(sys_error_text(errno, clean), errno);
}

bool create_private_file_once(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    const SafeDir dir = SafeDir::open(slash > 0 ? clean.left(slash) : QStringLiteral("/"));
    const QString name = clean.mid(slash + 1);
    // Any entry already there, a link included, means no new file. O_EXCL then turns a creation
    // that races with another into EEXIST, and so into false.
    if (dir.kind(name) != SafeDir::Kind::Missing) return false;
    try {
        (void)dir.open_file(name, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK, 0600);
    } catch (const SafeFsError &e) {
        if (e.sys_errno() == EEXIST) return false;
        throw;
    }
    return true;
}

SafeSaveFile::SafeSaveFile(const SafeDir &dir, const QString &name, mode_t mode)
    : m_dir(dir), m_name(name), m_mode(mode)
{
}

SafeSaveFile::~SafeSaveFile()
{
    cancelWriting();
}

QString SafeSaveFile::fileName() const
{
    return m_dir.file_path(m_name);
}

bool SafeSaveFile::fail(const QString &why)
{
    m_error = why;
    return false;
}

bool SafeSaveFile::open()
{
    cancelWriting();
    m_error.clear();
    m_write_failed = false;
    try {
        check_level_name(m_name, m_dir.path());
    } catch (const SafeFsError &e) {
        return fail(e.message());
    }
    // A link at the target is refused before any temporary file is made.
    if (m_dir.kind(m_name) == SafeDir::Kind::Link) return fail(link_refused_text(fileName()));
    // Each attempt takes a new random name, such as ".cfg.json.1a2b3c4d.tmp" for cfg.json. O_EXCL
    // and O_NOFOLLOW ensure an entry already at that name is never reused, and after 100 clashes
    // the EEXIST reason is reported.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString tmp =
            QStringLiteral(".%1.%2.tmp")
                .arg(m_name)
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const int fd = open_retry(m_dir.fd(), native(tmp).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, m_mode);
        if (fd >= 0) {
            m_fd = FileFd(fd);
            m_tmp = tmp;
            return true;
        }
        if (errno != EEXIST) return fail(sys_reason(errno));
    }
    return fail(sys_reason(EEXIST));
}

qint64 SafeSaveFile::write(QByteArrayView data)
{
    if (!m_fd.valid()) {
        if (m_error.isEmpty()) m_error = QStringLiteral("file not open");
        return -1;
    }
    const char *p = data.data();
    qsizetype left = data.size();
    // Partial writes continue until every byte is out; a failure sets m_write_failed, which commit
    // reads.
    while (left > 0) {
        const ssize_t n = ::write(m_fd.get(), p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            m_error = sys_reason(errno);
            m_write_failed = true;
            return -1;
        }
        p += n;
        left -= n;
    }
    return data.size();
}

bool SafeSaveFile::commit()
{
    if (!m_fd.valid()) return fail(m_error.isEmpty() ? QStringLiteral("file not open") : m_error);
    // What failed to be written is never put in place half written.
    if (m_write_failed) {
        cancelWriting();
        return false;
    }
    const bool synced = !m_sync || ::fdatasync(m_fd.get()) == 0;
    const int sync_err = errno;
    const int fd = m_fd.release();
    const bool closed = ::close(fd) == 0;
    const int close_err = errno;
    // Failures are weighed in order: sync, then close (where EINTR counts as closed), then a link
    // found at the target name.
    QString why;
    // A file system that cannot sync (EINVAL, EROFS) still holds the data.
    if (!synced && sync_err != EINVAL && sync_err != EROFS)
        why = sys_reason(sync_err);
    else if (!closed && close_err != EINTR)
        why = sys_reason(close_err);
    else if (m_dir.kind(m_name) == SafeDir::Kind::Link)
        why = link_refused_text(fileName());
    if (why.isEmpty() && m_dir.rename(m_tmp, m_name, &why)) {
        m_tmp.clear();
        return true;
    }
    // On any failure the temporary file is removed, its own removal error is ignored, and the
    // target is left as it was.
    m_dir.remove_file(m_tmp);
    m_tmp.clear();
    return fail(why);
}

void SafeSaveFile::cancelWriting()
{
    m_fd.reset();
    // m_tmp is cleared, so a later call, such as the destructor's after a commit, removes nothing.
    if (!m_tmp.isEmpty()) m_dir.remove_file(m_tmp);
    m_tmp.clear();
}
