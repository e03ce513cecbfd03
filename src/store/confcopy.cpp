/*
 * Copies, backs up, examines, replaces and deletes the configuration database file. Each copy runs
 * SQLite's backup into a dot-prefixed temporary name inside a SafeDir and renames it onto the
 * final name; on any failure the temporary file and its journal are dropped.
 * remove_old_conf_backups matches the names that conf_backup_path builds. examine_conf_file vets
 * an offered file before import_conf_db may replace the live one, whose leftover journals are
 * removed first.
 */
#include "store/confcopy.h"

#include "core/appdefs.h"
#include "core/safefs.h"
#include "core/safepath.h"
#include "db/dberror.h"
#include "db/dbfilecopy.h"
#include "db/dbi.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Side files SQLite may leave beside a database; a stale one would be applied to whatever file
// takes the name.
const QStringList CONFCOPY_JOURNALS = {QStringLiteral("-journal"), QStringLiteral("-wal"),
                                       QStringLiteral("-shm")};

SafeDir confcopy_open_dir(const QString &folder, bool create)
{
    try {
        // SafeFsError is turned into ConfCopyError, so callers catch a single type.
        return SafeDir::open(folder, {}, create);
    } catch (const SafeFsError &e) {
        throw ConfCopyError(e.message());
    }
}

// A temporary name in `dir` for `name`, unique for this process.
QString confcopy_tmp_name(const QString &name)
{
    // The process id separates processes and the atomic counter separates calls within one, so
    // name "x.CFG" in process 42 gives ".x.CFG.42-1.tmp" first, then "-2".
    static std::atomic<int> seq{0};
    return QStringLiteral(".%1.%2-%3.tmp").arg(name).arg(::getpid()).arg(++seq);
}

void confcopy_drop_tmp(const SafeDir &dir, const QString &tmp)
{
    // The temporary file's own journal is removed too, in case the backup left one.
    for (const QString &suffix : QStringList{QString(), QStringLiteral("-journal")})
        if (dir.kind(tmp + suffix) != SafeDir::Kind::Missing) dir.remove_file(tmp + suffix);
}

// The online copy of `src` renamed into `name` of `dir`.
QString confcopy_into(const QString &src, const SafeDir &dir, const QString &name)
{
    // The name must be one path component that safe_path_component leaves unchanged, and it must
    // not start with a dot, the prefix the temporary names use.
    if (name.isEmpty() || name != safe_path_component(name) || name.startsWith(QLatin1Char('.')))
        throw ConfCopyError(QStringLiteral("'%1' is no plain file name").arg(name));
    const QString tmp = confcopy_tmp_name(name);
    try {
        backup_db_file(src, dir.file_path(tmp));
    } catch (const DbError &e) {
        confcopy_drop_tmp(dir, tmp);
        throw ConfCopyError(e.message());
    }
    QString err;
    // The rename replaces an existing file of that name, so readers see either the old or the new
    // copy.
    if (!dir.rename(tmp, name, &err)) {
        confcopy_drop_tmp(dir, tmp);
        throw ConfCopyError(err);
    }
    return dir.file_path(name);
}

void confcopy_drop_journals(const SafeDir &dir, const QString &name)
{
    // The first journal that cannot be removed stops the loop and throws.
    for (const QString &suffix : CONFCOPY_JOURNALS) {
        QString err;
        if (dir.kind(name + suffix) != SafeDir::Kind::Missing &&
            !dir.remove_file(name + suffix, &err))
            throw ConfCopyError(err);
    }
}

// A file the user chose, a link resolved: SQLite opens it without
// following links.
QString confcopy_target(const QString &path)
{
    // canonicalFilePath is empty for a path that does not exist; the path is then used as given.
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? path : real;
}

} // namespace

QString conf_export_name()
{
    // Runs of whitespace become one "_", and leading or trailing whitespace is dropped.
    const QStringList words = QString::fromUtf8(APP_NAME).split(
        QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return words.join(QLatin1Char('_')) + QStringLiteral(".CFG");
}

QString conf_time_tag(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyMMdd_HHmmss"));
}

QString conf_backup_path(const QString &live, const QDateTime &t)
{
    // "/c/conf.db" gives "/c/conf.db.<tag>.backup", where tag is the time tag.
    return QStringLiteral("%1.%2.backup").arg(live, conf_time_tag(t));
}

QString export_conf_db(const QString &live, const QString &folder, const QString &name)
{
    const SafeDir dir = confcopy_open_dir(folder, true);
    return confcopy_into(live, dir, name);
}

QString backup_conf_db(const QString &live, const QDateTime &now)
{
    const QFileInfo fi(live);
    const SafeDir dir = confcopy_open_dir(fi.path(), false);
    return confcopy_into(live, dir, QFileInfo(conf_backup_path(live, now)).fileName());
}

std::optional<ConfCleanFail> remove_old_conf_backups(const QString &live, const QDateTime &now)
{
    const QFileInfo fi(live);
    SafeDir dir;
    try {
        dir = SafeDir::open(fi.path());
    } catch (const SafeFsError &e) {
        return ConfCleanFail{fi.path(), e.message()};
    }
    // The live name is escaped, so its dots match only dots. The group captures a tag of six
    // characters, "_", and six characters.
    const QRegularExpression re(QStringLiteral("^%1\\.(.{6}_.{6})\\.backup$")
                                    .arg(QRegularExpression::escape(fi.fileName())));
    // Fixed-width tags compare as strings in time order, so any tag below the cut-off is older
    // than CONF_BACKUP_KEEP_DAYS days.
    const QString cut = conf_time_tag(now.addDays(-CONF_BACKUP_KEEP_DAYS));
    QStringList names = dir.entry_names();
    // Sorting by name puts one file's backups oldest first, so the first failure leaves only newer
    // backups.
    names.sort();
    for (const QString &name : std::as_const(names)) {
        const QRegularExpressionMatch m = re.match(name);
        if (!m.hasMatch() || m.captured(1) >= cut) continue;
        QString err;
        if (!dir.remove_file(name, &err)) return ConfCleanFail{dir.file_path(name), err};
    }
    return std::nullopt;
}

ConfCheck examine_conf_file(const QString &offered, const QString &live)
{
    ConfCheck c;
    // The file the user chose, through a link too; the live one is told by
    // its identity below.
    const QString path = confcopy_target(offered);
    // A missing header, or a file that cannot be read, is refused just the same.
    const std::optional<bool> magic = has_sqlite_magic_header(path);
    if (!magic.value_or(false)) {
        c.reason = QStringLiteral("not a slite file");
        return c;
    }
    try {
        const DbReader db(path);
        if (!db.schema_version()) {
            c.reason = QStringLiteral("no schema version");
            return c;
        }
        const std::optional<QVariant> ver =
            db.first_value(QStringLiteral("select db_version from device"));
        if (!ver) {
            c.reason = QStringLiteral("no row in table device");
            return c;
        }
        c.version = ver->toString();
        if (*c.version != QString::fromLatin1(APP_CONF_VER)) {
            c.reason = QStringLiteral("version mismatch");
            return c;
        }
    } catch (const DbError &e) {
        c.reason = e.message();
        return c;
    }
    struct stat a
    {
    };
    struct stat b
    {
    };
    // The live file is recognised by device and inode, whatever path leads to it. If either stat
    // fails, the file is not marked live.
    if (::stat(QFile::encodeName(path).constData(), &a) == 0 &&
        ::stat(QFile::encodeName(live).constData(), &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino) {
        c.live = true;
        return c;
    }
    c.accepted = true;
    return c;
}

void import_conf_db(const QString &source, const QString &live)
{
    const QFileInfo fi(live);
    const SafeDir dir = confcopy_open_dir(fi.path(), false);
    const QString tmp = confcopy_tmp_name(fi.fileName());
    try {
        // A link to the source is resolved, because SQLite opens files without following links.
        backup_db_file(confcopy_target(source), dir.file_path(tmp));
    } catch (const DbError &e) {
        confcopy_drop_tmp(dir, tmp);
        throw ConfCopyError(QStringLiteral("cannot copy %1: %2").arg(source, e.message()));
    }
    QString err;
    try {
        // Journals of the live name go before the rename, so they cannot be rolled into the new
        // file; on failure the temporary copy is dropped before rethrowing.
        confcopy_drop_journals(dir, fi.fileName());
    } catch (const ConfCopyError &) {
        confcopy_drop_tmp(dir, tmp);
        throw;
    }
    if (!dir.rename(tmp, fi.fileName(), &err)) {
        confcopy_drop_tmp(dir, tmp);
        throw ConfCopyError(QStringLiteral("cannot replace %1: %2").arg(live, err));
    }
}

void reset_conf_db(const QString &live)
{
    const QFileInfo fi(live);
    const SafeDir dir = confcopy_open_dir(fi.path(), false);
    confcopy_drop_journals(dir, fi.fileName());
    QString err;
    // A live file that is already missing is no failure.
    if (dir.kind(fi.fileName()) != SafeDir::Kind::Missing && !dir.remove_file(fi.fileName(), &err))
        throw ConfCopyError(QStringLiteral("cannot delete %1: %2").arg(live, err));
}
