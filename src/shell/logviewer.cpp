/*
 * Shows the tail of a journal or log file as text. read_tail_bytes reads blocks backwards from the
 * file's end, read_tail splits them into at most MAX_LOG_LINES lines up to the first byte that is
 * not UTF-8 and decodes each, and show_lines hands them to flush_silo, which appends
 * MAX_DUMP_LINES of them per turn of the event loop. load_files refills the file list from the
 * folder the radio buttons choose, and dump_file or a drop shows one file. open_db_file writes a
 * database copy into a per-user folder under the temporary path, and m_db_copied tells
 * remove_db_copy, run on close and on destruction, whether there is a copy to delete.
 */
#include "shell/logviewer.h"

#include "core/appdefs.h"
#include "core/env.h"
#include "core/filefd.h"
#include "core/hostutils.h"
#include "core/noter.h"
#include "core/safefs.h"
#include "core/textlit.h"
#include "db/dbfilecopy.h"
#include "qtx/fontset.h"
#include "qtx/wxutils.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Offset of the first byte that does not belong to valid UTF-8 (overlong
// forms, surrogates and code points past U+10FFFF refused), or the size.
qsizetype logviewer_utf8_error_at(const unsigned char *p, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Each lead byte fixes the sequence length and the allowed range of its second byte; the
        // later bytes only need the 10xxxxxx form. For example E0 80 80 stops at its E0, since
        // after E0 the second byte must lie in A0..BF (lower ones are overlong forms); ED caps it
        // at 9F (surrogates) and F4 at 8F (past U+10FFFF).
        int len = 0;
        unsigned lo = 0x80;
        unsigned hi = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            if (c == 0xe0) lo = 0xa0;
            if (c == 0xed) hi = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            if (c == 0xf0) lo = 0x90;
            if (c == 0xf4) hi = 0x8f;
        } else {
            // Continuation bytes, the overlong leads C0 and C1, and F5..FF never start a
            // character, so the scan ends on them.
            return i;
        }
        // A sequence cut off by the end of the buffer counts as invalid at its lead byte.
        if (i + len > n) return i;
        if (p[i + 1] < lo || p[i + 1] > hi) return i;
        for (int k = 2; k < len; ++k)
            if ((p[i + k] & 0xc0) != 0x80) return i;
        i += len;
    }
    return n;
}

void logviewer_to_stderr(const QString &text)
{
    // Flushed at once so that the line is out before any later output.
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

} // namespace

LogViewerPaths LogViewerPaths::from_env()
{
    // Without an environment every path is empty.
    if (!has_env()) return {};
    const Env &e = env();
    return {e.DPO_APP_EVENTS, e.DPO_APP_LOGS, e.PATH_DATABASE, QDir::tempPath()};
}

LogViewer::LogViewer(const QStringList &exts, bool on_top,
                     std::function<void(LogViewer *)> on_close, LogViewerPaths paths)
    : m_exts(exts), m_paths(std::move(paths)), m_on_close(std::move(on_close)),
      m_opener([](const QString &path) { start_file(path); })
{
    m_ui.setupUi(this);
    // Missing extensions are padded with ".log" so that load_files and dump_file can always take
    // at(0) and at(1).
    while (m_exts.size() < 2)
        m_exts.append(S(".log"));
    Qt::WindowFlags flags = Qt::Window | Qt::WindowCloseButtonHint;
    if (on_top)
        flags |=
            Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
    setFont(fontset()[12]);
    // The text area itself keeps at most MAX_LOG_LINES blocks, dropping the oldest.
    m_ui.txtLog->setMaximumBlockCount(MAX_LOG_LINES);
    // toggled fires both when rbEvents is checked and when it is unchecked, so switching to either
    // folder reloads the list.
    connect(m_ui.rbEvents, &QRadioButton::toggled, this, [this] { load_files(); });
    connect(m_ui.cbFiles, &QComboBox::currentIndexChanged, this, [this](int i) { dump_file(i); });
    connect(m_ui.btnOpenDb, &QPushButton::clicked, this, &LogViewer::open_db_file);
}

LogViewer::~LogViewer()
{
    // Removes the copy when the viewer is destroyed without being closed; one already removed by
    // reject is skipped through m_db_copied.
    remove_db_copy();
}

bool LogViewer::read_tail_bytes(int fd, qint64 size, const QString &path, QByteArray *data,
                                qint64 *offset, QString *error)
{
    // Blocks are read from the end backwards until they hold more line ends
    // than lines are shown (the first, partial line is dropped below), the
    // byte cap is reached, or the file's start.
    QList<QByteArray> blocks;
    qint64 start = size;
    qsizetype line_ends = 0;
    // With 64 KiB blocks and a 100,000-byte file, the first block covers offsets 34,464 to
    // 100,000. If it holds at most 4,096 line ends, the second block is the remaining 34,464 bytes
    // from offset 0, and the loop ends at the start. The byte cap stops the loop after 128 blocks.
    while (start > 0 && line_ends <= MAX_LOG_LINES && size - start < MAX_TAIL_BYTES) {
        const qint64 n = qMin(qint64(TAIL_BLOCK), start);
        start -= n;
        QByteArray block(n, Qt::Uninitialized);
        // pread may return fewer bytes than asked, so it is called again until the block is full;
        // EINTR repeats the same call.
        for (qint64 got = 0; got < n;) {
            const ssize_t r = ::pread(fd, block.data() + got, size_t(n - got), off_t(start + got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                *error = sys_error_text(errno, path);
                return false;
            }
            // Zero bytes before the block is full means the file shrank after fstat gave its size.
            if (r == 0) {
                *error = S("'%1' was cut short while it was read").arg(path);
                return false;
            }
            got += r;
        }
        line_ends += block.count('\n');
        // Prepending keeps the blocks in file order, since each one is read before the block that
        // precedes it.
        blocks.prepend(std::move(block));
    }
    data->clear();
    data->reserve(size - start);
    for (const QByteArray &b : std::as_const(blocks))
        data->append(b);
    *offset = start;
    if (start > 0) {
        // The first line read began before the first byte read: with enough
        // lines after it, it is dropped; at the byte cap, it shows from its
        // first whole character.
        qsizetype cut = 0;
        // Skipping continuation bytes at the byte cap keeps a character split at the cut from
        // being reported by read_tail as invalid UTF-8.
        if (line_ends > MAX_LOG_LINES)
            cut = data->indexOf('\n') + 1;
        else
            while (cut < data->size() && (uchar(data->at(cut)) & 0xc0) == 0x80)
                ++cut;
        data->remove(0, cut);
        *offset += cut;
    }
    return true;
}

QStringList LogViewer::read_tail(const QString &path, const QString &head)
{
    std::deque<QByteArrayView> ring;
    QStringList out;
    QString error;
    QByteArray data;
    qint64 offset = 0;
    {
        // Never blocks on a named pipe or a device: only a plain file is read.
        FileFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        struct stat st
        {
        };
        // Each failure leaves data empty, so only the error line (after the head, if any) is
        // shown. The descriptor closes at the end of this block, before decoding.
        if (!fd.valid()) {
            error = sys_error_text(errno, path);
        } else if (::fstat(fd.get(), &st) != 0) {
            error = sys_error_text(errno, path);
        } else if (!S_ISREG(st.st_mode)) {
            error = S("'%1' is not a plain file").arg(path);
        } else {
            read_tail_bytes(fd.get(), qint64(st.st_size), path, &data, &offset, &error);
        }
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    // bad equals data.size() when every byte is valid.
    const qsizetype bad = logviewer_utf8_error_at(bytes, data.size());
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype end = data.indexOf('\n', pos);
        if (end < 0) end = data.size();
        // The line holding the first invalid byte, and every line after it, is left out, while the
        // lines before it still show. A line end is ASCII, so bad never falls on one.
        if (end > bad) break;
        ring.push_back(QByteArrayView(data.constData() + pos, end - pos));
        // The ring holds views into data, which lives until return, and keeps only the newest
        // MAX_LOG_LINES of them.
        if (qsizetype(ring.size()) > MAX_LOG_LINES) ring.pop_front();
        pos = end + 1;
    }
    // The offset reported is within the file: a tail read from offset 34,464 whose bad byte is at
    // 10 reports 34,474.
    if (bad < data.size() && error.isEmpty())
        error = S("'%1' is not UTF-8 text: byte 0x%2 at offset %3")
                    .arg(path, QString::number(bytes[bad], 16).rightJustified(2, QLatin1Char('0')))
                    .arg(offset + bad);
    // One line is kept free for the error, so the lines and the error together never pass
    // MAX_LOG_LINES.
    const qsizetype room = MAX_LOG_LINES - (error.isEmpty() ? 0 : 1);
    while (qsizetype(ring.size()) > room)
        ring.pop_front();
    // The path heads the lines when the whole file fits below it.
    if (!head.isEmpty() && offset == 0 && qsizetype(ring.size()) < room) out.append(head);
    for (const QByteArrayView line : ring)
        out.append(decode_log_line(QString::fromUtf8(line).trimmed()));
    if (!error.isEmpty()) out.append(error);
    return out;
}

void LogViewer::load_files()
{
    const bool logs = m_ui.rbLogs->isChecked();
    const QString folder = logs ? m_paths.logs : m_paths.events;
    const QString ext = logs ? m_exts.at(1) : m_exts.at(0);
    m_files = list_files(folder, QLatin1Char('*') + ext, true);
    {
        // The blocker keeps clear and addItems from firing currentIndexChanged, so the chosen file
        // is dumped once, below, rather than on each change.
        const QSignalBlocker block(m_ui.cbFiles);
        m_ui.cbFiles->clear();
        m_ui.cbFiles->addItems(m_files);
        m_ui.cbFiles->setCurrentIndex(m_files.isEmpty() ? -1 : 0);
    }
    dump_file(m_ui.cbFiles->currentIndex());
}

void LogViewer::dump_file(int index)
{
    // An empty list gives -1, and any index out of range clears the view.
    if (index < 0 || index >= m_files.size()) {
        show_lines({});
        return;
    }
    const bool logs = m_ui.rbLogs->isChecked();
    const QString folder = logs ? m_paths.logs : m_paths.events;
    const QString ext = logs ? m_exts.at(1) : m_exts.at(0);
    show_lines(read_tail(folder + QLatin1Char('/') + m_files.at(index) + ext));
}

void LogViewer::dump_path(const QString &path)
{
    // A dropped file's own path serves as its heading.
    show_lines(read_tail(path, path));
}

void LogViewer::show_lines(QStringList lines)
{
    m_ui.txtLog->clear();
    // assign replaces any lines of an earlier file that were not yet flushed.
    m_silo.assign(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    // m_flush_due keeps a second flush from being queued while one waits; the waiting flush takes
    // the new silo.
    if (!m_silo.empty() && !m_flush_due) {
        m_flush_due = true;
        next_tick([this] { flush_silo(); }, this);
    }
}

void LogViewer::flush_silo()
{
    m_flush_due = false;
    // For example, 4,096 lines take 64 turns of 64 lines each.
    for (int i = 0; i < MAX_DUMP_LINES && !m_silo.empty(); ++i) {
        m_ui.txtLog->appendPlainText(m_silo.front());
        m_silo.pop_front();
    }
    if (!m_silo.empty()) {
        m_flush_due = true;
        next_tick([this] { flush_silo(); }, this);
    }
}

QString LogViewer::copy_dir_name()
{
    // The effective user id separates users in the shared temporary folder: uid 1000 gives the app
    // tag followed by "-1000".
    return QString::fromUtf8(VENDOR_CONFIG.app_tag) + QLatin1Char('-') +
           QString::number(::geteuid());
}

QString LogViewer::db_copy_dir() const
{
    return m_paths.temp + QLatin1Char('/') + copy_dir_name();
}

QString LogViewer::db_copy_path() const
{
    return db_copy_dir() + QLatin1Char('/') + DB_COPY_NAME;
}

SafeDir LogViewer::open_copy_dir() const
{
    // The system's temporary folder is shared: the station's own folder in
    // it is made owner-only, and one that another user made (or one that is
    // a link) is refused.
    SafeDir dir = SafeDir::open(m_paths.temp, copy_dir_name(), true, 0700);
    struct stat st
    {
    };
    if (::fstat(dir.fd(), &st) != 0) throw SafeFsError(sys_error_text(errno, dir.path()), errno);
    // The owner is checked on the descriptor that was opened, so what is checked is the folder
    // actually used.
    if (st.st_uid != ::geteuid())
        throw SafeFsError(S("'%1' belongs to another user: refused").arg(dir.path()));
    // A folder with mode 0755 gives 0755 & 077 = 055, which is not zero, so it is reset to 0700.
    if ((st.st_mode & 077) != 0 && ::fchmod(dir.fd(), 0700) != 0)
        throw SafeFsError(sys_error_text(errno, dir.path()), errno);
    return dir;
}

void LogViewer::open_db_file()
{
    try {
        const SafeDir dir = open_copy_dir();
        // A copy left by an earlier Open DB is removed before the new one is written.
        dir.remove_file(DB_COPY_NAME);
        // Set before copying, so that a failure part-way still has remove_db_copy delete whatever
        // was written.
        m_db_copied = true;
        // The copy is for looking at the configuration: the passwords in it
        // read as the debug console shows them.
        backup_db_file_masked(m_paths.database, db_copy_path());
    } catch (const std::exception &e) {
        remove_db_copy();
        logviewer_to_stderr(
            S("Open DB: the database could not be copied: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    try {
        // If the copy cannot be opened, it still stays in place until the viewer closes.
        m_opener(db_copy_path());
    } catch (const std::exception &e) {
        logviewer_to_stderr(S("Open DB: %1").arg(QString::fromUtf8(e.what())));
    }
}

void LogViewer::remove_db_copy()
{
    if (!m_db_copied) return;
    // Cleared first, so reject followed by the destructor removes the files only once.
    m_db_copied = false;
    try {
        // With what a program that opened the copy may have left beside it.
        const SafeDir dir = SafeDir::open(m_paths.temp, copy_dir_name());
        // The empty suffix is the copy itself; the others are SQLite's journal and write-ahead-log
        // side files.
        for (const char *end : {"", "-journal", "-wal", "-shm"})
            dir.remove_file(DB_COPY_NAME + QLatin1String(end));
    } catch (const SafeFsError &) {
    }
}

void LogViewer::reject()
{
    if (m_on_close) m_on_close(this);
    // A flush already queued then finds the silo empty and appends nothing.
    m_silo.clear();
    m_ui.txtLog->clear();
    remove_db_copy();
    QDialog::reject();
}

void LogViewer::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The list is reloaded on each show, so files written while the viewer was hidden appear.
    load_files();
}

void LogViewer::dragEnterEvent(QDragEnterEvent *event)
{
    // Any drag carrying URLs is accepted; what the file holds is checked only by read_tail.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void LogViewer::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) return;
    // Only the first URL is shown.
    dump_path(urls.first().toLocalFile());
    event->acceptProposedAction();
}
