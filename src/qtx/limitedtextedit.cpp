/*
 * Counts and cuts text by code point, and keeps the edit within its limit in two ways: a paste is
 * trimmed before it is inserted, and every cursor move compares the text with a saved restore
 * point. When the text changed and still fits, it becomes the new restore point; when it is too
 * long, the restore point is put back. Moves that leave the text unchanged update only the saved
 * cursor and scroll values.
 */
#include "qtx/limitedtextedit.h"

#include "qtx/xdefs.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>

namespace {

// The UTF-16 index after the code point that starts at `i`.
qsizetype next_index(const QString &text, qsizetype i)
{
    // A valid surrogate pair counts as one code point; a lone surrogate counts as one unit.
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return i + 2;
    return i + 1;
}

} // namespace

int LimitedTextEdit::text_length(const QString &text)
{
    int n = 0;
    for (qsizetype i = 0; i < text.size(); i = next_index(text, i))
        ++n;
    return n;
}

QString LimitedTextEdit::cut_text(const QString &text, int n)
{
    qsizetype i = 0;
    // For example "a😀b" with n = 2 moves i through 0, 1 and 3, so the result is "a😀". An n of zero
    // or less gives an empty string.
    for (int k = 0; k < n && i < text.size(); ++k)
        i = next_index(text, i);
    return text.left(i);
}

LimitedTextEdit::LimitedTextEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &LimitedTextEdit::on_cursor_moved);
}

void LimitedTextEdit::reset(std::optional<int> max_length)
{
    if (max_length) m_max_length = *max_length;
    take_restore_point();
}

void LimitedTextEdit::take_restore_point()
{
    m_prev_text = toPlainText();
    m_prev_curs_pos = textCursor().position();
    m_prev_vscrl_val = verticalScrollBar()->value();
}

void LimitedTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText()) return;
    const QTextCursor cursor = textCursor();
    // What the paste replaces makes room too.
    const int kept = text_length(toPlainText()) - text_length(cursor.selectedText());
    const QString text = cut_text(paste_text(source->text()), m_max_length - kept);
    // A full edit, or a paste that held only line breaks, inserts nothing.
    if (text.isEmpty()) return;
    insertPlainText(text);
}

void LimitedTextEdit::on_cursor_moved()
{
    const QString text = toPlainText();
    if (text == m_prev_text) {
        m_prev_curs_pos = textCursor().position();
        m_prev_vscrl_val = verticalScrollBar()->value();
        return;
    }
    if (text_length(text) <= m_max_length) {
        take_restore_point();
        return;
    }
    // Blocking signals stops setPlainText and setTextCursor from calling this method again while
    // the old state is put back.
    const QSignalBlocker blocker(this);
    if (m_before_restore) m_before_restore();
    setPlainText(m_prev_text);
    QTextCursor cursor = textCursor();
    // Positions are in UTF-16 units, so the saved position is clamped to the restored text's
    // length.
    cursor.setPosition(std::min(m_prev_curs_pos, int(m_prev_text.size())));
    setTextCursor(cursor);
    verticalScrollBar()->setValue(m_prev_vscrl_val);
}

void NoEnterLimitedTextEdit::keyPressEvent(QKeyEvent *event)
{
    if (is_enter_key(event->key())) {
        event->accept();
        return;
    }
    LimitedTextEdit::keyPressEvent(event);
}

QString NoEnterLimitedTextEdit::paste_text(const QString &text) const
{
    QString one_line = text;
    one_line.remove(QLatin1Char('\n'));
    one_line.remove(QLatin1Char('\r'));
    one_line.remove(QChar::ParagraphSeparator);
    one_line.remove(QChar::LineSeparator);
    return one_line;
}
