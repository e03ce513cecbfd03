/*
 * Checks the current year's fastening database before the main window opens it and settles any
 * file that no longer fits. startup_proc first classifies the file with check_startup_fasndb, then
 * counts its result rows with count_fasndb_rows. A file with zero rows is deleted after a Yes, a
 * file without its version row is repaired, and any other case is renamed to a time-tagged backup
 * after a Yes. The questions come from the three-language Question tables, and the caller's
 * StartupUi shows them, so the flow itself holds no widgets.
 */
#include "shell/startupcheck.h"

#include "core/debug.h"
#include "core/safefs.h"
#include "db/dberror.h"
#include "db/sql.h"
#include "store/fasndb.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// One question in three languages, indexed by language id.
struct Question
{
    std::array<const char *, 3> texts;
};

const Question SCHEMA_CHANGED{{
    "The history database schema has changed.\nThe old database must be removed. Continue?",
    "歷史資料庫結構已變更。\n必須刪除舊資料庫，要繼續嗎？",
    "历史数据库结构已变更。\n必须删除旧数据库，要继续吗？",
}};

const Question VERSION_MISMATCH{{
    "The history database version mismatch.\nThe old database must be removed. Continue?",
    "歷史資料庫版本不合。\n必須刪除舊資料庫，要繼續嗎？",
    "历史数据库版本不合。\n必须删除旧数据库，要继续吗？",
}};

// The same cases for a file that holds results, kept as a backup; {path} is
// the backup's path.
const Question SCHEMA_BACKUP{{
    "The history database schema has changed and cannot be repaired.\n"
    "The old database will be kept as:\n{path}\nA new database will be started. Continue?",
    "歷史資料庫結構已變更，且無法修復。\n舊資料庫將保留為：\n{path}\n並建立新的資料庫，要繼續嗎？",
    "历史数据库结构已变更，且无法修复。\n旧数据库将保留为：\n{path}\n并建立新的数据库，要继续吗？",
}};

const Question VERSION_BACKUP{{
    "The history database version mismatch.\n"
    "The old database will be kept as:\n{path}\nA new database will be started. Continue?",
    "歷史資料庫版本不合。\n舊資料庫將保留為：\n{path}\n並建立新的資料庫，要繼續嗎？",
    "历史数据库版本不合。\n旧数据库将保留为：\n{path}\n并建立新的数据库，要继续吗？",
}};

QString text_of(const Question &q, int langid)
{
    // A language id outside 0..2 falls back to index 0, so -1 or 5 both give texts[0].
    const int id = langid >= 0 && langid < 3 ? langid : 0;
    return QString::fromUtf8(q.texts[std::size_t(id)]);
}

// Suffixes of the write-ahead log and its shared-memory index; these files are removed or renamed
// together with the database file.
const char *const COMPANIONS[] = {"-wal", "-shm"};

// Brings a file without its `info` row in line with the schema, as the main
// window's first opening would; false (logged) when that fails.
bool repair_fasndb(const QString &folder, int year)
{
    try {
        // FasnDbSetup::Sync brings the file in line with the schema as it opens, and the
        // connection is closed at once because only that effect matters.
        std::unique_ptr<Dbi> dbi = get_fasn_dbi(folder, year, FasnDbSetup::Sync, true);
        if (!dbi) return false;
        dbi->close();
    } catch (const DbError &e) {
        peekwarn("startup: the fastening database of", year, "cannot be repaired:", e.message());
        return false;
    }
    // A repair counts only when a fresh check then finds the file fitting; a file that is still of
    // another version fails here.
    return check_startup_fasndb(folder, year) == StartupCase::Fits;
}

} // namespace

StartupCase check_startup_fasndb(const QString &folder, int year)
{
    // Missing counts as fitting because the main window creates the file. Corrupt, and any value
    // outside the switch, ends as Unreadable.
    switch (check_fasndb_ver(folder, year)) {
    case FasnDbVer::Missing:
    case FasnDbVer::Ok:
        return StartupCase::Fits;
    case FasnDbVer::NoInfo:
        return StartupCase::SchemaChanged;
    case FasnDbVer::Mismatch:
        return StartupCase::VersionMismatch;
    case FasnDbVer::Corrupt:
        break;
    }
    return StartupCase::Unreadable;
}

std::optional<qint64> count_fasndb_rows(const QString &folder, int year)
{
    try {
        // FasnDbSetup::None, so counting changes nothing in the file. A null handle is taken as no
        // file, which means zero rows.
        std::unique_ptr<Dbi> dbi = get_fasn_dbi(folder, year, FasnDbSetup::None, true);
        if (!dbi) return qint64(0);
        qint64 rows = 0;
        for (const QString &t : dbi->get_tables()) {
            // The version table and SQLite's own tables hold no results, so their rows are not
            // counted.
            if (t == QLatin1String("info") || t.startsWith(QLatin1String("sqlite_"))) continue;
            const auto n = dbi->fetchone_col0(
                SqlStmt(QStringLiteral("select count(*) from %1").arg(sql_name(t))));
            if (n) rows += n->toLongLong();
        }
        dbi->close();
        return rows;
    } catch (const DbError &e) {
        peekwarn("startup: the rows of the fastening database of", year,
                 "cannot be counted:", e.message());
        return std::nullopt;
    }
}

QString startup_question(StartupCase c, int langid)
{
    // Only the two cases that ask a question have texts; Fits and Unreadable give an empty string.
    const Question *q = c == StartupCase::SchemaChanged     ? &SCHEMA_CHANGED
                        : c == StartupCase::VersionMismatch ? &VERSION_MISMATCH
                                                            : nullptr;
    return q ? text_of(*q, langid) : QString();
}

QString startup_backup_question(StartupCase c, int langid, const QString &backup)
{
    const Question *q = c == StartupCase::SchemaChanged     ? &SCHEMA_BACKUP
                        : c == StartupCase::VersionMismatch ? &VERSION_BACKUP
                                                            : nullptr;
    // The backup path is substituted for every {path} placeholder in the chosen text.
    return q ? text_of(*q, langid).replace(QStringLiteral("{path}"), backup) : QString();
}

std::optional<QString> remove_fasndb_files(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // errno is read right after remove; ENOENT is no failure, because a file that is already gone
    // needs no deleting.
    if (std::remove(native.constData()) != 0 && errno != ENOENT)
        return QString::fromLocal8Bit(std::strerror(errno));
    for (const char *suffix : COMPANIONS) {
        const QByteArray side = native + suffix;
        // Failures here are not checked, because the side files need not exist.
        std::remove(side.constData());
    }
    return std::nullopt;
}

QString fasndb_backup_path(const QString &path, const QString &stamp)
{
    const QFileInfo fi(path);
    // completeBaseName drops only the last suffix, so "/d/x.db" with stamp S gives "/d/x-S.db",
    // and a name with no suffix gets no dot.
    const QString base = fi.dir().filePath(fi.completeBaseName() + QLatin1Char('-') + stamp);
    const QString ext = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    QString out = base + ext;
    // If "/d/x-S.db" is taken, the next tries are "/d/x-S-2.db", then "-3", and so on. A dangling
    // link counts as taken even though exists() follows it and reports false.
    for (int n = 2; QFileInfo::exists(out) || QFileInfo(out).isSymLink(); ++n)
        out = base + QLatin1Char('-') + QString::number(n) + ext;
    return out;
}

std::optional<QString> rename_fasndb_files(const QString &path, const QString &backup)
{
    try {
        // Within the data folder, links neither followed nor replaced.
        const SafeDir dir = SafeDir::open(QFileInfo(path).path());
        const QString from = QFileInfo(path).fileName();
        const QString to = QFileInfo(backup).fileName();
        QString err;
        // A target of any kind already present refuses the rename with EEXIST text, so nothing is
        // overwritten.
        if (dir.kind(to) != SafeDir::Kind::Missing) return sys_error_text(EEXIST, backup);
        // Only a failed rename of the database file itself is returned; a side file that cannot be
        // renamed is only logged.
        if (!dir.rename(from, to, &err)) return err;
        // The write-ahead log holds results not yet in the file: it goes
        // with it, under the name SQLite looks for beside the backup.
        for (const char *suffix : COMPANIONS) {
            const QString side = from + QLatin1String(suffix);
            if (dir.kind(side) == SafeDir::Kind::Missing) continue;
            if (!dir.rename(side, to + QLatin1String(suffix), &err))
                peekwarn("startup:", side, "not renamed:", err);
        }
    } catch (const SafeFsError &e) {
        return e.message();
    }
    return std::nullopt;
}

bool startup_proc(const QString &folder, int year, int langid, const StartupUi &ui)
{
    peek("======== Startup process =======");
    const StartupCase c = check_startup_fasndb(folder, year);
    if (c == StartupCase::Unreadable) {
        // Never deleted without a question the user could understand; the
        // main window reports it when it cannot open the year's database.
        peekwarn("startup: the fastening database of", year, "cannot be read; left as it is");
        return true;
    }
    // Rows are counted only for a file that does not fit.
    if (c == StartupCase::Fits) return true;
    const QString path = fasndb_path(folder, year);
    const std::optional<qint64> rows = count_fasndb_rows(folder, year);

    // Only a count of exactly zero takes this branch; a failed count goes on to the path that
    // keeps results.
    if (rows == std::optional<qint64>(0)) {
        // Nothing to lose: the file goes, as the user agrees.
        if (!ui.ask || !ui.ask(startup_question(c, langid))) return false;
        if (const auto err = remove_fasndb_files(path)) {
            if (ui.error) ui.error(*err);
            return false;
        }
        peek("startup: removed", path);
        return true;
    }

    // Results are never deleted.
    if (c == StartupCase::SchemaChanged && repair_fasndb(folder, year)) {
        peekwarn("startup: the fastening database of", year, "had no version row: repaired,",
                 rows ? QString::number(*rows) : QStringLiteral("?"), "rows kept");
        return true;
    }
    // The stamp uses local time in the same format as the header describes, so the backup name
    // sorts by time.
    const QString backup = fasndb_backup_path(
        path, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // Declining the backup ends the start and leaves the file untouched.
    if (!ui.ask || !ui.ask(startup_backup_question(c, langid, backup))) return false;
    if (const auto err = rename_fasndb_files(path, backup)) {
        if (ui.error) ui.error(*err);
        return false;
    }
    peekwarn("startup:", path, "kept as", backup, "; a new file is started");
    return true;
}
