#pragma once
// The configuration database as a whole file: its copies under a user's
// name, its dated backups beside it, the examination of a file offered for
// import, and the replacement or removal that an import or a reset makes
// once the station has closed every connection to it.
// Copies are consistent (SQLite's online backup, never a file torn by a
// write running meanwhile), written under a temporary name and renamed into
// place, and readable by their owner only: the database holds passwords.
// Reentrant; each call belongs to the thread that makes it (the GUI, and the
// final clean-up of a restart).

#include "core/error.h"

#include <QDateTime>
#include <QString>

#include <optional>

class ConfCopyError : public TavoError
{
public:
    using TavoError::TavoError;
};

inline constexpr int CONF_BACKUP_KEEP_DAYS = 30;

// The default name of a configuration copy: the application name's words
// joined by "_", then ".CFG" ("TAVO_BENCH.CFG").
QString conf_export_name();
// "yymmdd_HHMMSS" of a local time.
QString conf_time_tag(const QDateTime &t);
// "<live>.<time tag>.backup".
QString conf_backup_path(const QString &live, const QDateTime &t);

// Copies the database `live` to `name` in `folder` (made when missing),
// replacing a file of that name; its full path. `name` must be one plain
// file name. Throws ConfCopyError.
QString export_conf_db(const QString &live, const QString &folder, const QString &name);
// The dated backup of `live` beside it; its full path. Throws ConfCopyError.
QString backup_conf_db(const QString &live, const QDateTime &now);

struct ConfCleanFail
{
    QString path;
    QString error;
};
// Deletes the backups of `live` whose time tag lies more than
// CONF_BACKUP_KEEP_DAYS days before `now`, oldest first; the first that
// cannot be deleted ends the clean-up and is answered.
std::optional<ConfCleanFail> remove_old_conf_backups(const QString &live, const QDateTime &now);

// What the examination of an offered file found.
struct ConfCheck
{
    bool accepted = false; // a configuration of this version, not the live file
    bool live = false;     // the live database itself, by any path
    std::optional<QString> version;
    QString reason; // why it was refused (empty when accepted or live)
};
// Tests the file in this order, through a read-only connection: the SQLite
// header, a schema version, the configuration version in `device`, and the
// file's identity (device and inode) against `live`.
ConfCheck examine_conf_file(const QString &path, const QString &live);

// The pending actions of an import and a reset, run when nothing holds the
// database open. The import copies `source` to a temporary file beside
// `live` and renames it over `live`; the reset deletes `live` (a missing
// file is no failure). Both drop a journal left beside `live`, which would
// otherwise be rolled into the new file. Throw ConfCopyError.
void import_conf_db(const QString &source, const QString &live);
void reset_conf_db(const QString &live);
