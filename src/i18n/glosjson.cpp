/*
 * Parses glossary JSON into a GlossTable and loads every compiled-in glossary file. glosjson_read
 * checks the whole document row by row before inserting anything, so one bad row leaves the table
 * untouched. glosjson_load_resources registers the resources, lists the JSON files of the resource
 * folder by name and feeds each to glosjson_read into one table; a later row for a key replaces
 * the texts of an earlier one.
 */
#include "i18n/glosjson.h"

#include "i18n/glossrc.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <utility>

// Compiled-in resources of a static library are registered only when the
// library itself calls Q_INIT_RESOURCE, and the macro must stand outside any
// namespace.
static void init_glossary_resources()
{
    Q_INIT_RESOURCE(glossary);
}

namespace {

const char *const RESOURCE_DIR = ":/i18n/glossary";

GlossError row_error(const QString &source, qsizetype row, const QString &what)
{
    // The loop counts rows from zero; row + 1 makes the first row read as row 1 in messages.
    return GlossError(QStringLiteral("Glossary %1, row %2: %3").arg(source).arg(row + 1).arg(what));
}

} // namespace

void glosjson_read(const QByteArray &json, const QString &source, GlossTable &table)
{
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &perr);
    if (perr.error != QJsonParseError::NoError)
        throw GlossError(QStringLiteral("Glossary %1: bad JSON at offset %2: %3")
                             .arg(source)
                             .arg(perr.offset)
                             .arg(perr.errorString()));
    if (!doc.isArray())
        throw GlossError(QStringLiteral("Glossary %1: not an array of rows").arg(source));

    const QJsonArray rows = doc.array();
    // Rows are gathered here and inserted only once all have parsed, so a malformed row throws
    // before the table changes.
    QList<std::pair<QString, QStringList>> parsed;
    parsed.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QJsonValue rv = rows.at(i);
        if (!rv.isArray()) throw row_error(source, i, QStringLiteral("not an array"));
        const QJsonArray row = rv.toArray();
        // Two items are a key and one text for every language; four are a key and three
        // per-language texts.
        if (row.size() != 2 && row.size() != 4)
            throw row_error(
                source, i,
                QStringLiteral("expected a key and 1 or 3 texts, found %1 items").arg(row.size()));
        QStringList items;
        for (const QJsonValue &v : row) {
            if (!v.isString())
                throw row_error(source, i, QStringLiteral("every item must be a text"));
            items << v.toString();
        }
        // takeFirst leaves only the texts in items, the 1 or 3 that GlossTable::insert accepts.
        const QString key = items.takeFirst();
        if (key.isEmpty()) throw row_error(source, i, QStringLiteral("empty key"));
        parsed.append({key, items});
    }
    for (const auto &[key, texts] : std::as_const(parsed))
        table.insert(key, texts);
}

GlossTable glosjson_load_resources()
{
    init_glossary_resources();
    GlossTable table;
    const QDir dir(QString::fromLatin1(RESOURCE_DIR));
    const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    // An empty listing throws rather than yielding an empty glossary.
    if (files.isEmpty()) throw GlossError(QStringLiteral("Glossary resources are missing"));
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            throw GlossError(QStringLiteral("Glossary %1: cannot be read").arg(name));
        // Each file name serves as the source in messages; a failure in any file throws out of the
        // whole load, and the partly filled local table is discarded.
        glosjson_read(f.readAll(), name, table);
    }
    return table;
}
