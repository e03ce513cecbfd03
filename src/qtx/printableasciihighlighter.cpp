/*
 * Highlights a block by running the non-printable pattern over its text and laying the invalid
 * format on every match, so each maximal run gets one setFormat call.
 */
#include "qtx/printableasciihighlighter.h"

#include <QColor>

PrintableAsciiHighlighter::PrintableAsciiHighlighter(QTextDocument *doc,
                                                     std::optional<QTextCharFormat> invfmt)
    : QSyntaxHighlighter(doc), m_pattern(QStringLiteral("[^\\x{20}-\\x{7e}]+"))
{
    if (invfmt) {
        m_invfmt = *invfmt;
    } else {
        m_invfmt.setForeground(QColor(Qt::red));
        m_invfmt.setBackground(QColor(QStringLiteral("#ddd")));
    }
}

void PrintableAsciiHighlighter::highlightBlock(const QString &text)
{
    // Counts matches, not characters: "a\t\tb\x01" gives two runs, since the adjacent tabs form
    // one.
    int count = 0;
    auto it = m_pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        setFormat(int(m.capturedStart()), int(m.capturedLength()), m_invfmt);
        ++count;
    }
    m_invalid_count = count;
}
