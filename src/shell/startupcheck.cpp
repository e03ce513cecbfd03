#include "shell/startupcheck.h"

#include "core/debug.h"
#include "store/fasndb.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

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

} // namespace

StartupCase check_startup_fasndb(const QString &folder, int year)
{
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

QString startup_question(StartupCase c, int langid)
{
    const Question *q = c == StartupCase::SchemaChanged     ? &SCHEMA_CHANGED
                        : c == StartupCase::VersionMismatch ? &VERSION_MISMATCH
                                                            : nullptr;
    if (!q) return {};
    const int id = langid >= 0 && langid < 3 ? langid : 0;
    return QString::fromUtf8(q->texts[std::size_t(id)]);
}

std::optional<QString> remove_fasndb_files(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (std::remove(native.constData()) != 0 && errno != ENOENT)
        return QString::fromLocal8Bit(std::strerror(errno));
    for (const char *suffix : {"-wal", "-shm"}) {
        const QByteArray side = native + suffix;
        std::remove(side.constData());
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
    if (c == StartupCase::Fits) return true;
    if (!ui.ask || !ui.ask(startup_question(c, langid))) return false;
    const QString path = fasndb_path(folder, year);
    if (const auto err = remove_fasndb_files(path)) {
        if (ui.error) ui.error(*err);
        return false;
    }
    peek("startup: removed", path);
    return true;
}
