#pragma once
// Marks every run of characters outside printable ASCII (0x20..0x7E) and
// counts the runs of the block highlighted last. GUI thread only.

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <optional>

class PrintableAsciiHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    // Without a format, a marked run is red on "#ddd".
    explicit PrintableAsciiHighlighter(QTextDocument *doc,
                                       std::optional<QTextCharFormat> invfmt = std::nullopt);

    const QTextCharFormat &invfmt() const { return m_invfmt; }
    // Runs, not characters, in the block highlighted last.
    int invalid_count() const { return m_invalid_count; }

protected:
    void highlightBlock(const QString &text) override;

private:
    QRegularExpression m_pattern;
    QTextCharFormat m_invfmt;
    int m_invalid_count = 0;
};
