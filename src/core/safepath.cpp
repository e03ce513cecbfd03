/*
 * Turns outside text into one file-name component and checks whether a path stays under a root.
 * The first makes a name from the text; the second confirms a path joined from such names.
 */
#include "core/safepath.h"

#include <QDir>
#include <QFileInfo>

QString safe_path_component(const QString &text, int max_chars)
{
    static const QString bad = QStringLiteral("/\\:*?\"<>|");
    QString out;
    out.reserve(text.size());
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        const QChar c = *it;
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || bad.contains(c))
            out += QLatin1Char('_');
        else
            out += c;
    }
    // Trailing dots and blanks are trimmed before the whole-name check, so "..." becomes empty and
    // then "_".
    while (!out.isEmpty() && (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' '))))
        out.chop(1);
    // Cap by code points, never splitting a surrogate pair.
    const QList<uint> cps = out.toUcs4();
    if (cps.size() > max_chars)
        out = QString::fromUcs4(reinterpret_cast<const char32_t *>(cps.constData()), max_chars);
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        out = QStringLiteral("_");
    return out;
}

bool path_is_under(const QString &root, const QString &path)
{
    // Both paths are made absolute against the current folder and cleaned, so "a/../.." collapses
    // before the comparison.
    const QString r = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (p == r) return true;
    // The added slash keeps root "/data" from taking "/data2/x" as inside; a root "/" already ends
    // with one.
    const QString prefix = r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/');
    return p.startsWith(prefix);
}
