#pragma once
// The consoles: a dialog that shows coloured lines (the process's output,
// the application log, the Modbus traffic; qtx/base/peekconhandler.h feeds
// one from a logger), and the buffered writer that stands in for the
// standard output and error.

#include "core/noter.h"
#include "qtx/base/consolequeue.h"

#include <QDialog>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextCharFormat>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QPlainTextEdit;
class QTimer;

// A console window with one read-only text area that keeps at most its
// number of lines (text blocks), the oldest dropped. Texts are appended as
// plain text in their colour, in one edit a call. While the console is
// hidden nothing is laid out: it only keeps the texts its last lines need
// and shows them when it is shown (or when text_area() is asked for).
// GUI thread; log() also from others through a queued call
// (PeekConBridge's signal, BufferedOutput's).
class PeekCon : public QDialog
{
    Q_OBJECT

public:
    explicit PeekCon(QWidget *parent = nullptr, int width = 1024, int height = 768,
                     const QString &title = QStringLiteral("Output Console"), int max_blocks = 1024,
                     const QString &style = QStringLiteral("background:#222;"),
                     const QString &text_style = DEFAULT_TEXT_STYLE);

    // The text view with every kept line in it.
    QPlainTextEdit *text_area();
    int max_blocks() const { return m_max_blocks; }
    bool frozen() const { return m_frozen; }
    void set_frozen(bool on) { m_frozen = on; }
    // Shows, raises and activates the console.
    void pop_up();

    static inline const QString DEFAULT_COLOR = QStringLiteral("#aaa");
    static inline const QString DEFAULT_TEXT_STYLE =
        QStringLiteral("QPlainTextEdit{background:#111;color:#ccc;padding:4px 8px;}"
                       "QScrollBar{width:20px;height:20px;}");
    static inline const QString WARN_COLOR = QStringLiteral("#E08A1E");
    static inline const QString ERROR_COLOR = QStringLiteral("#F40");

public slots:
    // Appends the text, which carries its own line breaks, in the colour
    // (the default one when empty); the view follows the end only when it
    // was there. Nothing while frozen.
    void log(const QString &text, const QString &color = QString());
    // Keeps texts taken from a stream (BufferedOutput's) as log() would,
    // each in its colour; a record is formatted only when the console
    // shows it, so a hidden console fed a steady stream of log lines makes
    // none of them.
    void hold(std::vector<ConsoleQueue::Held> texts);
    void error(const QString &text) { log(text, ERROR_COLOR); }
    void warn(const QString &text) { log(text, WARN_COLOR); }
    // A line of 35 "-", the time and 35 "-".
    void write_sepline();
    // Moves the view to its last line (done on every show).
    void scroll_to_bottom();
    void clear_text();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Piece
    {
        QString text;
        QString color;
        int breaks; // line breaks in the text (at least, while held)
        // A record not formatted yet: its text is made when shown.
        std::optional<ConsoleQueue::Held> held;
    };
    void add_piece(Piece piece);
    // Puts the waiting texts into the view.
    void show_pending();
    const QTextCharFormat &format_of(const QString &color);

    QPlainTextEdit *m_text;
    const int m_max_blocks;
    bool m_frozen = false;
    std::deque<Piece> m_pending;
    qint64 m_pending_breaks = 0;
    // The view's last line is whole: its line break goes in before the next
    // text, so that the view holds no empty line after it.
    bool m_break_due = false;
    QHash<QString, QTextCharFormat> m_formats;
};

// What stands in for the standard output and error: write() keeps the text
// (at most 257 wait, the oldest dropped, each cut to its limit), and a
// 100 ms timer of the owner's thread hands the joined text to the console
// through signal_output, or, while the console is hidden, the texts as they
// came, its records unformatted (PeekCon::hold). write() and flush() from
// any thread.
class BufferedOutput : public QObject
{
    Q_OBJECT

public:
    // More texts than this waiting, the oldest is dropped before a new one
    // joins them.
    static constexpr int MAX_PIECES = 256;
    static constexpr int FLUSH_MSECS = 100;
    // piece_limit: 256, or 1024 in in-house mode.
    explicit BufferedOutput(PeekCon *console, int piece_limit = 256, QObject *parent = nullptr);

    void write(const QString &text);
    // Hands what is pending to the console now (the timer's step).
    void flush();
    int pending() const;
    // Texts dropped for room since the stream was made.
    qint64 dropped() const;
    // A log handler writing each record as a line into this stream (the
    // application log's console sink); a record is formatted at the flush,
    // if it is among the texts kept then. The handler keeps the stream's
    // queue, not the stream, so that it may outlive it.
    LogHandlerPtr make_log_handler(int level = 0, LogFormatterPtr fmtr = nullptr) const;

signals:
    void signal_output(const QString &text);

private:
    std::shared_ptr<ConsoleQueue> m_queue;
    QTimer *m_timer;
    QPointer<PeekCon> m_console;
};

// Sends the process's standard output and error (file descriptors 1 and 2)
// into a BufferedOutput through a pipe that a thread of its own reads; the
// original descriptors come back when it is destroyed, and the reader stops
// then even while a child process still holds the pipe. Owner's thread.
class StdioRedirect
{
public:
    explicit StdioRedirect(BufferedOutput *out);
    ~StdioRedirect();
    StdioRedirect(const StdioRedirect &) = delete;
    StdioRedirect &operator=(const StdioRedirect &) = delete;

    bool active() const { return m_active; }

private:
    struct Impl;
    Impl *m_impl;
    bool m_active = false;
};
