#pragma once
// The start-up check of the current year's fastening database, before any
// window exists. A file whose schema or major version no longer fits is
// dealt with before the main window opens it:
//   - a file without results is removed once the user agrees, so the main
//     window can create a fresh one;
//   - a file that holds results is never removed: without its `info` row it
//     is repaired (brought in line with the schema, as every opening does);
//     of another version, or beyond repair, it is renamed aside with a time
//     tag (a backup, with its "-wal" and "-shm" files) once the user agrees,
//     and the question says where it will be, so a new file is started.
// GUI thread, before the main window.

#include <QString>

#include <functional>
#include <optional>

enum class StartupCase {
    Fits,            // no file, or a file that fits: start
    SchemaChanged,   // no `info` table, or no row in it
    VersionMismatch, // `ver` of another thousand than the station's
    Unreadable,      // not a database at all: left alone, the start goes on
};

// What the check finds for the file of `year` in `folder`.
StartupCase check_startup_fasndb(const QString &folder, int year);

// The number of rows the file of `year` holds outside its `info` table;
// none when it cannot be read (which counts as holding rows).
std::optional<qint64> count_fasndb_rows(const QString &folder, int year);

// The question for a case in a language (0 English, 1 traditional and
// 2 simplified Chinese); empty for the cases that ask nothing.
QString startup_question(StartupCase c, int langid);
// The question for a file with results that is kept as `backup`.
QString startup_backup_question(StartupCase c, int langid, const QString &backup);

// Deletes the database file, then its "-wal" and "-shm" files; the system's
// error text when the database file itself cannot be deleted (the others
// need not exist).
std::optional<QString> remove_fasndb_files(const QString &path);

// The free name "<stem>-<yyyyMMdd-HHmmss>[-<n>].db" beside `path` for a
// backup made at `stamp` (local time, "yyyyMMdd-HHmmss").
QString fasndb_backup_path(const QString &path, const QString &stamp);
// Renames the database file to `backup`, then its "-wal" and "-shm" files
// to the same name with their suffix; the system's error text when the
// database file itself cannot be renamed.
std::optional<QString> rename_fasndb_files(const QString &path, const QString &backup);

struct StartupUi
{
    // Shows the question (Yes / No); true only for Yes.
    std::function<bool(const QString &question)> ask;
    // Shows an error box with the text.
    std::function<void(const QString &text)> error;
};

// The whole check; true when the station may start, false when it must end
// with status 1.
bool startup_proc(const QString &folder, int year, int langid, const StartupUi &ui);
