#pragma once
// The configuration database: a Dbi that creates every table of a new file
// (or brings an existing file in line with its schemas), then loads the
// single-row settings tables and the preloaded tables, verifying each row.
// Threads: the connection side is Dbi's (the opening thread only); the schema
// operations inherited from Scheme are pure and any thread may call them.

#include "core/record.h"
#include "db/dbi.h"
#include "db/scheme.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class Database : public Dbi, public Scheme
{
public:
    // A table to load at open: all rows, or those matching a condition (the
    // program's own condition text).
    struct Preload
    {
        QString table;
        SqlWhere where;
        Preload(const char *t) : table(QString::fromUtf8(t)) {}
        Preload(QString t, SqlWhere w = {}) : table(std::move(t)), where(std::move(w)) {}
    };

    Database(QString path, Schemas schemas, QStringList settings);

    // Creates or synchronises, then loads (setup). The file counts as new when
    // missing or empty; a new file is created readable by its owner only (it
    // holds passwords).
    Database &open(const QList<Preload> &preloads = {}, const QStringList &skip_verify = {},
                   bool wal_mode = false);
    // Loads the settings rows ("rowid" first, then the columns) and the
    // preloaded tables, verifying every row unless its table is in
    // `skip_verify`. A settings table without a row is a DbError.
    void setup(const QList<Preload> &preloads, const QStringList &skip_verify = {});
    // Forgets preloaded tables once their rows were taken. Naming a settings
    // table is a programming error (asserted, and ignored).
    void delete_tables(const QStringList &names);

    bool is_new() const { return m_is_new; }
    const QStringList &settings() const { return m_settings; }
    // The loaded row of a settings table (empty when not loaded).
    Record setting_row(const QString &table) const { return m_setting_rows.value(table); }
    // The loaded rows of a preloaded table.
    QList<Record> preloaded(const QString &table) const { return m_preloads.value(table); }
    bool has_preloaded(const QString &table) const { return m_preloads.contains(table); }

private:
    void create_all();

    QStringList m_settings;
    bool m_is_new = false;
    QString m_db_path;
    QHash<QString, Record> m_setting_rows;
    QHash<QString, QList<Record>> m_preloads;
};
