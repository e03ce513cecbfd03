#include "shell/peekcon.h"

#include "core/env.h"
#include "qtx/base/peekconhandler.h"
#include "qtx/fontset.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

// ---- PeekCon ------------------------------------------------------------------

PeekCon::PeekCon(QWidget *parent, int width, int height, const QString &title, int max_blocks,
                 const QString &style, const QString &text_style)
    : QDialog(parent), m_text(new QPlainTextEdit(this)), m_max_blocks(std::max(1, max_blocks))
{
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(title);
    resize(width, height);
    setStyleSheet(style);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(m_text);
    m_text->setReadOnly(true);
    m_text->setUndoRedoEnabled(false);
    m_text->setWordWrapMode(QTextOption::WrapAnywhere);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_text->setMaximumBlockCount(m_max_blocks);
    // Log lines need no complex shaping: each line laid out costs a
    // fraction without it, and a flood brings thousands a second.
    QFont font = fontset()[12];
    font.setStyleStrategy(QFont::PreferNoShaping);
    m_text->setFont(font);
    if (!text_style.isEmpty()) m_text->setStyleSheet(text_style);
}

QPlainTextEdit *PeekCon::text_area()
{
    show_pending();
    return m_text;
}

void PeekCon::pop_up()
{
    show();
    raise();
    activateWindow();
}

void PeekCon::log(const QString &text, const QString &color)
{
    if (m_frozen || text.isEmpty()) return;
    add_piece({text, color, int(text.count(QLatin1Char('\n'))), std::nullopt});
    if (isVisible()) show_pending();
}

void PeekCon::hold(std::vector<ConsoleQueue::Held> texts)
{
    if (m_frozen) return;
    for (ConsoleQueue::Held &h : texts) {
        if (h.rec) {
            QString color = h.color;
            add_piece({QString(), std::move(color), 1, std::move(h)});
            continue;
        }
        const QString text = h.make();
        if (!text.isEmpty())
            add_piece({text, h.color, int(text.count(QLatin1Char('\n'))), std::nullopt});
    }
    if (isVisible()) show_pending();
}

void PeekCon::add_piece(Piece piece)
{
    m_pending_breaks += piece.breaks;
    m_pending.push_back(std::move(piece));
    // Texts whose lines the block limit would drop anyway are dropped now
    // (a held record counts the one line it has at least).
    while (m_pending.size() > 1 && m_pending_breaks - m_pending.front().breaks >= m_max_blocks) {
        m_pending_breaks -= m_pending.front().breaks;
        m_pending.pop_front();
    }
}

const QTextCharFormat &PeekCon::format_of(const QString &color)
{
    const QString key = color.isEmpty() ? DEFAULT_COLOR : color;
    auto it = m_formats.find(key);
    if (it == m_formats.end()) {
        QTextCharFormat f;
        f.setForeground(QColor(key));
        it = m_formats.insert(key, f);
    }
    return *it;
}

void PeekCon::show_pending()
{
    if (m_pending.empty()) return;
    QScrollBar *bar = m_text->verticalScrollBar();
    const bool at_end = bar->value() >= bar->maximum();
    const int keep = bar->value();
    QTextCursor cur(m_text->document());
    // One edit: the view lays out and drops its oldest lines once. Inside
    // it the cursor moves without laying out the line it lands on.
    cur.beginEditBlock();
    cur.movePosition(QTextCursor::End);
    // Texts of one colour go in as one insertion.
    QString run;
    const QString *run_color = nullptr;
    const auto put = [&] {
        if (!run.isEmpty()) cur.insertText(run, format_of(run_color ? *run_color : QString()));
        run.clear();
    };
    for (Piece &p : m_pending) {
        if (p.held) {
            p.text = p.held->make();
            p.held.reset();
            if (p.text.isEmpty()) continue;
        }
        if (run_color && p.color != *run_color) put();
        run_color = &p.color;
        QStringView text(p.text);
        if (m_break_due) {
            run += QLatin1Char('\n');
            m_break_due = false;
        }
        if (text.endsWith(QLatin1Char('\n'))) {
            text.chop(1);
            m_break_due = true;
        }
        run += text;
    }
    put();
    cur.endEditBlock();
    m_pending.clear();
    m_pending_breaks = 0;
    bar->setValue(at_end ? bar->maximum() : keep);
}

void PeekCon::write_sepline()
{
    log(time_sepline() + QLatin1Char('\n'));
}

void PeekCon::clear_text()
{
    m_pending.clear();
    m_pending_breaks = 0;
    m_break_due = false;
    m_text->clear();
}

void PeekCon::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    scroll_to_bottom();
}

void PeekCon::scroll_to_bottom()
{
    show_pending();
    QScrollBar *bar = m_text->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void PeekCon::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F9) {
        const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
        if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
            clear_text();
            return;
        }
        if (mods == Qt::NoModifier) {
            write_sepline();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

// ---- BufferedOutput ---------------------------------------------------------------

BufferedOutput::BufferedOutput(PeekCon *console, int piece_limit, QObject *parent)
    : QObject(parent), m_queue(std::make_shared<ConsoleQueue>(MAX_PIECES + 1, piece_limit)),
      m_timer(new QTimer(this)), m_console(console)
{
    if (console)
        connect(this, &BufferedOutput::signal_output, console,
                [console](const QString &t) { console->log(t); });
    connect(m_timer, &QTimer::timeout, this, &BufferedOutput::flush);
    m_timer->start(FLUSH_MSECS);
}

void BufferedOutput::write(const QString &text)
{
    m_queue->push(text);
}

void BufferedOutput::flush()
{
    // A hidden console keeps what came as it came: the log records are
    // formatted only if it is opened while it still keeps them. From
    // another thread the text goes through the signal, queued.
    if (m_console && m_console->thread() == QThread::currentThread() && !m_console->isVisible()) {
        m_console->hold(m_queue->take_held());
        return;
    }
    QString text;
    for (const ConsoleQueue::Run &run : m_queue->take())
        text += run.text;
    if (!text.isEmpty()) emit signal_output(text);
}

int BufferedOutput::pending() const
{
    return m_queue->pending();
}

qint64 BufferedOutput::dropped() const
{
    return m_queue->dropped();
}

LogHandlerPtr BufferedOutput::make_log_handler(int level, LogFormatterPtr fmtr) const
{
    // The stream's text has no colour of its own: the console's default.
    return std::make_shared<PeekConHandler>(m_queue, QMap<int, QString>(), level,
                                            fmtr ? std::move(fmtr) : default_fmtr());
}

// ---- StdioRedirect ----------------------------------------------------------------

struct StdioRedirect::Impl
{
    int saved_out = -1;
    int saved_err = -1;
    int pipe_w = -1;
    // Written once to stop the reader: a child process that inherited the
    // pipe's write end keeps it open, so the end of the pipe may never come.
    int stop_r = -1;
    int stop_w = -1;
    std::thread reader;
};

namespace {

void close_fd(int &fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads the pipe until its end or until stopped; once stopped, what is
// already in the pipe is still taken (the read end is non-blocking), up to a
// bound, so that a child that keeps writing cannot hold the reader.
void read_pipe(int rd, int stop, BufferedOutput *out)
{
    QStringDecoder dec(QStringDecoder::Utf8);
    char buf[4096];
    bool stopping = false;
    int left = 64;
    for (;;) {
        if (stopping && --left < 0) break;
        if (!stopping) {
            pollfd fds[2] = {{rd, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            stopping = fds[1].revents != 0;
            if (!stopping && fds[0].revents == 0) continue;
        }
        const ssize_t n = ::read(rd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN && !stopping) continue;
            break;
        }
        const QString text = dec.decode(QByteArrayView(buf, n));
        if (!text.isEmpty()) out->write(text);
    }
    ::close(rd);
}

} // namespace

StdioRedirect::StdioRedirect(BufferedOutput *out) : m_impl(new Impl)
{
    int fds[2];
    int stop[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    std::fflush(stdout);
    std::fflush(stderr);
    m_impl->saved_out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    m_impl->saved_err = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (m_impl->saved_out < 0 || m_impl->saved_err < 0 || ::dup2(fds[1], 1) < 0 ||
        ::dup2(fds[1], 2) < 0) {
        if (m_impl->saved_out >= 0) ::dup2(m_impl->saved_out, 1);
        if (m_impl->saved_err >= 0) ::dup2(m_impl->saved_err, 2);
        for (int fd : {fds[0], fds[1], stop[0], stop[1]})
            ::close(fd);
        return;
    }
    m_impl->pipe_w = fds[1];
    m_impl->stop_r = stop[0];
    m_impl->stop_w = stop[1];
    m_impl->reader = std::thread(read_pipe, fds[0], stop[0], out);
    m_active = true;
}

StdioRedirect::~StdioRedirect()
{
    if (m_active) {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_impl->saved_out, 1);
        ::dup2(m_impl->saved_err, 2);
        close_fd(m_impl->pipe_w);
        // The reader takes what is left in the pipe and ends, whether or
        // not a child still holds a write end.
        const char byte = 1;
        while (::write(m_impl->stop_w, &byte, 1) < 0 && errno == EINTR) {
        }
        m_impl->reader.join();
    }
    close_fd(m_impl->stop_r);
    close_fd(m_impl->stop_w);
    close_fd(m_impl->saved_out);
    close_fd(m_impl->saved_err);
    delete m_impl;
}
