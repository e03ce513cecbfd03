#pragma once
// Plain text edits that hold at most max_length characters (code points):
// a paste is cut to the room left, and any other edit that would exceed the
// limit is undone to the last good text, cursor and scroll position. The
// "no enter" form also ignores Return and Enter and pastes line breaks away,
// so its text stays one line. GUI thread only.

#include <QPlainTextEdit>
#include <QString>

#include <functional>
#include <optional>

class LimitedTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int DEFAULT_MAX_LENGTH = 65536;

    explicit LimitedTextEdit(QWidget *parent = nullptr);

    // Takes a new limit when given; the current text, cursor position and
    // scroll value become the restore point.
    void reset(std::optional<int> max_length = std::nullopt);

    int max_length() const { return m_max_length; }
    // Called just before an over-long text is undone (signals are blocked).
    void set_before_restore_text(std::function<void()> fn) { m_before_restore = std::move(fn); }

    const QString &prev_text() const { return m_prev_text; }
    int prev_curs_pos() const { return m_prev_curs_pos; }
    int prev_vscrl_val() const { return m_prev_vscrl_val; }

    // Length in code points, and `text` cut to at most `n` code points.
    static int text_length(const QString &text);
    static QString cut_text(const QString &text, int n);

protected:
    void insertFromMimeData(const QMimeData *source) override;
    // The text a paste inserts before it is cut to the room left.
    virtual QString paste_text(const QString &text) const { return text; }

private:
    void on_cursor_moved();
    void take_restore_point();

    int m_max_length = DEFAULT_MAX_LENGTH;
    std::function<void()> m_before_restore;
    QString m_prev_text;
    int m_prev_curs_pos = 0;
    int m_prev_vscrl_val = 0;
};

class NoEnterLimitedTextEdit : public LimitedTextEdit
{
    Q_OBJECT

public:
    using LimitedTextEdit::LimitedTextEdit;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    QString paste_text(const QString &text) const override;
};
