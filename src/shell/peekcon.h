#pragma once
// The consoles: a dialog that shows coloured lines (the process's output,
// the application log, the Modbus traffic; qtx/base/peekconhandler.h feeds
// one from a logger), and the buffered writer that stands in for the standard output and error.

#include "core/noter.h"

#include <QDialog>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <mutex>

class QPlainTextEdit;
class QTimer;

// A console window with one read-only text area that keeps at most its
// number of blocks. GUI thread; log() also from others through a queued
// call (PeekConHandler's signal, BufferedOutput).
class PeekCon : public QDialog
{
    Q_OBJECT

public:
    explicit PeekCon(QWidget *parent = nullptr, int width = 1024, int height = 768,
                     const QString &title = QStringLiteral("Output Console"), int max_blocks = 1024,
                     const QString &style = QStringLiteral("background:#222;"),
                     const QString &text_style = {});

    QPlainTextEdit *text_area() const { return m_text; }
    bool frozen() const { return m_frozen; }
    void set_frozen(bool on) { m_frozen = on; }
    // Shows, raises and activates the console.
    void pop_up();

    static inline const QString DEFAULT_COLOR = QStringLiteral("#aaa");

public slots:
    // Appends the text (HTML-escaped; line breaks kept) in the colour; the view
    // follows the end only when it was there. Nothing while frozen.
    void log(const QString &text, const QString &color = QString());
    // A line of 35 "-", the time and 35 "-".
    void write_sepline();
    void clear_text();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPlainTextEdit *m_text;
    bool m_frozen = false;
};

// What stands in for the standard output and error: write() keeps the text
// (the oldest pieces dropped past 256, each piece cut to its limit), and a
// 100 ms timer of the owner's thread hands the joined text to the console.
// write() from any thread; the rest on the owner's (GUI) thread.
class BufferedOutput : public QObject
{
    Q_OBJECT

public:
    static constexpr int MAX_PIECES = 256;
    // piece_limit: 256, or 1024 in in-house mode.
    explicit BufferedOutput(PeekCon *console, int piece_limit = 256, QObject *parent = nullptr);

    void write(const QString &text);
    // Hands what is pending to the console now (the timer's step).
    void flush();
    int pending() const;

private:
    QPointer<PeekCon> m_console;
    const int m_piece_limit;
    mutable std::mutex m_mutex;
    QStringList m_pieces;
    QTimer *m_timer;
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
