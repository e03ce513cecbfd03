#pragma once
// The glossary table: every user-visible text under an upper-case key, as
// three texts (English, traditional Chinese, simplified Chinese) or as one
// text that serves every language. Read-only after loading; any thread may
// read a loaded table.

#include <QHash>
#include <QString>
#include <QStringList>

class GlossTable
{
public:
    // Adds a row. A key already present keeps its place and takes the new
    // texts (the later row wins). Throws GlossError unless there are 1 or 3 texts.
    void insert(const QString &key, const QStringList &texts);

    bool contains(const QString &key) const { return m_entries.contains(key); }
    // The entry's texts (1 or 3), empty when the key is absent.
    QStringList entry(const QString &key) const { return m_entries.value(key); }
    // The text for language index `lang`; a one-text entry, or a language
    // index the entry lacks, gives its first text. Absent key: null string.
    QString text(const QString &key, int lang) const;

    // Keys in the order of their first row.
    const QStringList &keys() const { return m_keys; }
    qsizetype size() const { return m_keys.size(); }
    // Rows inserted, repeated keys counted each time.
    qsizetype rows() const { return m_rows; }

private:
    QStringList m_keys;
    QHash<QString, QStringList> m_entries;
    qsizetype m_rows = 0;
};

// The compiled-in table, loaded once on first use (thread-safe). It holds
// neither INFO_QRCODE_IMG nor INFO_URL: those come from the build
// configuration through glossrc_with_build_entries.
const GlossTable &glossrc();

// A copy of the compiled-in table with INFO_QRCODE_IMG (QR-code image file
// per language) and INFO_URL (download page per language) appended.
// Throws GlossError unless each list holds one text per language (3).
GlossTable glossrc_with_build_entries(const QStringList &qrcode_srcs,
                                      const QStringList &qrcode_urls);
