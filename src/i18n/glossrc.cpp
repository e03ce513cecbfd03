/*
 * Stores glossary rows by key, answers per-language lookups, and provides the process-wide
 * compiled-in table and copies of it extended with build-time entries. Key order lives in a list
 * beside the hash, and a counter counts every insert.
 */
#include "i18n/glossrc.h"

#include "i18n/glosjson.h"

void GlossTable::insert(const QString &key, const QStringList &texts)
{
    if (texts.size() != 1 && texts.size() != 3)
        throw GlossError(QStringLiteral("Glossary entry %1 must have 1 or 3 texts, not %2")
                             .arg(key)
                             .arg(texts.size()));
    // Only a new key is appended to m_keys, so a repeated key keeps its first position while its
    // texts are replaced.
    if (!m_entries.contains(key)) m_keys.append(key);
    m_entries.insert(key, texts);
    ++m_rows;
}

QString GlossTable::text(const QString &key, int lang) const
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd()) return QString();
    const QStringList &texts = it.value();
    if (lang >= 0 && lang < texts.size()) return texts.at(lang);
    // Example: a one-text entry, or lang 5 or -1 on a three-text entry, returns the first text.
    return texts.first();
}

const GlossTable &glossrc()
{
    // A function-local static is initialised once even under concurrent first calls; if loading
    // throws, the next call tries again.
    static const GlossTable table = glosjson_load_resources();
    return table;
}

GlossTable glossrc_with_build_entries(const QStringList &qrcode_srcs,
                                      const QStringList &qrcode_urls)
{
    if (qrcode_srcs.size() != 3 || qrcode_urls.size() != 3)
        throw GlossError(
            QStringLiteral("The QR-code images and download pages need one entry per language"));
    // The shared table is copied so the build entries never reach it.
    GlossTable table = glossrc();
    table.insert(QStringLiteral("INFO_QRCODE_IMG"), qrcode_srcs);
    table.insert(QStringLiteral("INFO_URL"), qrcode_urls);
    return table;
}
