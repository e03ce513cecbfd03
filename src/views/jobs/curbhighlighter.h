#pragma once
// The barcode editor's highlighter: the characters outside the mask window
// are drawn "#ccc" and struck out, and every run outside printable ASCII is
// drawn red over that (the base class's pass runs last). GUI thread only.

#include "qtx/printableasciihighlighter.h"

class CurbHighlighter : public PrintableAsciiHighlighter
{
    Q_OBJECT

public:
    explicit CurbHighlighter(QTextDocument *doc, int start = 1, int length = 100);

    int start() const { return m_start; }
    int length() const { return m_length; }
    const QTextCharFormat &curb_format() const { return m_curb_tcfmt; }

    // The window, 1-based; refresh redraws at once.
    void update_curb(int start, int length, bool refresh = true);

protected:
    void highlightBlock(const QString &text) override;

private:
    int m_start;
    int m_length;
    QTextCharFormat m_curb_tcfmt;
};
