#pragma once
// Folders and files below the station's data folders, opened level by level
// without following symbolic links (openat with O_NOFOLLOW), so that a link
// planted below a data folder can neither redirect a write outside it nor make
// the station read, overwrite or delete the file it points to. A data folder
// itself is opened as configured: the administrator may have put it on another
// disk through a link. A link where a folder or file of the station should be
// is refused with an error naming it.
// Each object belongs to the thread that uses it; the functions are reentrant.

#include "core/error.h"
#include "core/filefd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>

class SafeFsError : public TavoError
{
public:
    explicit SafeFsError(QString message, int err = 0) : TavoError(std::move(message)), m_err(err)
    {
    }
    // The system's error number, 0 for a refusal of the station's own.
    int sys_errno() const { return m_err; }

private:
    int m_err;
};

// The system's text for an error number ("No space left on device").
QString sys_reason(int err);
// "[Errno <n>] <system's text>: '<path>'".
QString sys_error_text(int err, const QString &path);
// "'<path>' is a symbolic link: refused".
QString link_refused_text(const QString &path);

// Creates a folder with its missing parents, links followed (an existing
// folder is no error); throws SafeFsError naming the level that failed.
void make_dirs(const QString &path);

class SafeDir
{
public:
    enum class Kind { Missing, File, Dir, Link, Other };

    SafeDir() = default;
    SafeDir(SafeDir &&) noexcept = default;
    SafeDir &operator=(SafeDir &&) noexcept = default;

    // Opens the data folder `root` (made with its parents when `create`), then
    // each level of `rel` ("a/b") below it without following links, making a
    // missing level with `mode` when `create`. Throws SafeFsError.
    static SafeDir open(const QString &root, const QString &rel = {}, bool create = false,
                        mode_t mode = 0777);
    // The sub-folder `name` (one level), opened and made the same way.
    SafeDir sub(const QString &name, bool create = false, mode_t mode = 0777) const;

    bool valid() const { return m_fd.valid(); }
    int fd() const { return m_fd.get(); }
    const QString &path() const { return m_path; }
    QString file_path(const QString &name) const;

    // What `name` is, the link itself not followed; `st` receives its status.
    Kind kind(const QString &name, struct stat *st = nullptr) const;
    // Opens `name` with `flags` (O_NOFOLLOW and O_CLOEXEC added); a link is
    // refused. Throws SafeFsError.
    FileFd open_file(const QString &name, int flags, mode_t mode = 0666) const;
    // The whole content of the regular file `name`; throws SafeFsError.
    QByteArray read_file(const QString &name) const;
    // Names of the folder's entries ("." and ".." left out), unsorted.
    QStringList entry_names() const;
    // Deletes the file or link `name` (never what a link points to); false
    // with the system's reason in `error`.
    bool remove_file(const QString &name, QString *error = nullptr) const;
    // Removes the empty sub-folder `name`.
    bool remove_dir(const QString &name, QString *error = nullptr) const;
    // Renames `from` to `to` within the folder; a link at `to` is replaced,
    // never followed.
    bool rename(const QString &from, const QString &to, QString *error = nullptr) const;

private:
    SafeDir(FileFd fd, QString path) : m_fd(std::move(fd)), m_path(std::move(path)) {}

    FileFd m_fd;
    QString m_path;
};

// The modification time of a status.
QDateTime stat_mtime(const struct stat &st);

// Creates the file `path` owner-only, or empties it when it is a regular
// file already; a link is refused. Throws SafeFsError.
void create_private_file(const QString &path);
// Creates the empty file `path` owner-only when nothing is at the name yet;
// anything there (a file, a link) is left as it is. True when it made the
// file. Throws SafeFsError for any other failure.
bool create_private_file_once(const QString &path);

// A file written under a temporary name in a SafeDir and renamed over its own
// name on commit, so that a reader never sees it half written. A link at the
// name is refused. The folder must outlive the writer. Errors are the
// system's reasons ("No space left on device"), as errorString().
class SafeSaveFile
{
public:
    SafeSaveFile(const SafeDir &dir, const QString &name, mode_t mode = 0666);
    ~SafeSaveFile();
    SafeSaveFile(const SafeSaveFile &) = delete;
    SafeSaveFile &operator=(const SafeSaveFile &) = delete;

    bool open();
    // Off: commit() leaves flushing the file to disk to the caller, who
    // flushes many files at once (by default each commit flushes its file).
    void set_sync(bool on) { m_sync = on; }
    // Writes all of `data`; -1 on failure.
    qint64 write(QByteArrayView data);
    // Flushes to disk and renames into place; false on failure (the temporary
    // file is then removed).
    bool commit();
    // Drops what was written.
    void cancelWriting();
    QString errorString() const { return m_error; }
    // The path the file gets on commit.
    QString fileName() const;

private:
    bool fail(const QString &why);

    const SafeDir &m_dir;
    QString m_name;
    QString m_tmp;
    mode_t m_mode;
    FileFd m_fd;
    QString m_error;
    bool m_write_failed = false;
    bool m_sync = true;
};
