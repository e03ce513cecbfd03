#pragma once
// The start-up check of the current year's fastening database, before any
// window exists: a file whose schema or major version no longer fits is
// removed once the user agrees, so the main window can create a fresh one.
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

// The question for a case in a language (0 English, 1 traditional and
// 2 simplified Chinese); empty for the cases that ask nothing.
QString startup_question(StartupCase c, int langid);

// Deletes the database file, then its "-wal" and "-shm" files; the system's
// error text when the database file itself cannot be deleted (the others
// need not exist).
std::optional<QString> remove_fasndb_files(const QString &path);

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
