/*
 * Greys out and strikes through the text of each block that lies outside a 1-based character
 * window, then lets the base class format on top. update_curb moves the window and may redraw at
 * once.
 */
#include "views/jobs/curbhighlighter.h"

#include <QColor>

CurbHighlighter::CurbHighlighter(QTextDocument *doc, int start, int length)
    : PrintableAsciiHighlighter(doc), m_start(start), m_length(length)
{
    m_curb_tcfmt.setForeground(QColor(QStringLiteral("#ccc")));
    m_curb_tcfmt.setFontStrikeOut(true);
}

void CurbHighlighter::update_curb(int start, int length, bool refresh)
{
    m_start = start;
    m_length = length;
    if (refresh) rehighlight();
}

void CurbHighlighter::highlightBlock(const QString &text)
{
    // Positions count UTF-16 units here, as the document's formats do; the
    // window is counted in characters, so it is mapped through the text.
    const QList<uint> ucs = text.toUcs4();
    const int n = int(ucs.size());
    // Turns a character count into UTF-16 units: a character beyond the BMP counts 2.
    auto unit_pos = [&](int chars) {
        int pos = 0;
        for (int i = 0; i < chars && i < n; ++i)
            pos += QChar::requiresSurrogates(ucs.at(i)) ? 2 : 1;
        return pos;
    };
    // With start 3, length 4 and a 10-character block, head is 2 and tail is 6, so characters 0–1
    // and 6–9 are struck; both are clamped to the block.
    const int head = std::clamp(m_start - 1, 0, n);
    const int tail = std::clamp(m_start - 1 + m_length, head, n);
    if (head > 0) setFormat(0, unit_pos(head), m_curb_tcfmt);
    if (tail < n) {
        const int from = unit_pos(tail);
        setFormat(from, int(text.size()) - from, m_curb_tcfmt);
    }
    PrintableAsciiHighlighter::highlightBlock(text);
}
