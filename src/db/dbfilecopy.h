#pragma once
// Whole database files handled from outside the station's own connections:
// a consistent copy of a database that other connections may be writing,
// and a read-only look into a file that came from elsewhere.
// Each object belongs to the thread that made it; the functions are reentrant.

#include "db/sqlite_raii.h"

#include <QString>
#include <QVariant>

#include <optional>

// Copies the database `src` into the file `dst` through SQLite's online
// backup, so the copy is the database as one transaction left it, never a
// file torn by a write running meanwhile. `dst` is made owner-only (a link
// at its name is refused) and replaced when it exists; on failure it may
// hold a part of the copy, so callers write to a temporary name. Throws
// DbError.
void backup_db_file(const QString &src, const QString &dst);

// The text every masked password value reads.
inline constexpr QLatin1StringView DB_PWD_MASK{"****"};

// Like backup_db_file, but every column whose name ends in "pwd" reads
// DB_PWD_MASK in every row of the copy. The copy is made and masked in
// memory and then written once, so no page of `dst`, nor any journal beside
// it, ever held a password. `dst` is made owner-only (a link at its name is
// refused); callers remove it on failure. Throws DbError.
void backup_db_file_masked(const QString &src, const QString &dst);

// A read-only connection to an existing file, with the station's defensive
// settings: the file's own schema runs no SQL of its own, and nothing is
// written into the file (not even a hot journal rolled back).
class DbReader
{
public:
    // Throws DbError when the file cannot be opened.
    explicit DbReader(const QString &path);

    // "pragma schema_version", or none when the file is not a database.
    std::optional<qint64> schema_version() const;
    // The first column of the statement's first row, none without a row;
    // DbError when the statement fails (a missing table).
    std::optional<QVariant> first_value(const QString &sql) const;

private:
    SqliteConn m_conn;
};
