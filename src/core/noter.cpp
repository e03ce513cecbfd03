#include "core/noter.h"

#include "core/env.h"
#include "core/logwriter.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>

#include <algorithm>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>
#include <vector>

#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Log files hold the plant's production data: their owner alone reads them.
constexpr mode_t LOG_FILE_MODE = 0600;
// Records a buffered file holds at most before the logging thread writes
// them itself.
constexpr size_t MAX_PENDING = 16384;

// A record's instant. Local time is a conversion of the formatter, which
// takes the offset once a second: asking the system for local time reads
// the zone file's status on every call.
QDateTime system_now()
{
    return QDateTime::currentDateTimeUtc();
}

// The local offset from UTC, in seconds, at the instant `utc_secs`.
int local_offset_secs(qint64 utc_secs)
{
    thread_local qint64 cached_secs = LLONG_MIN;
    thread_local int cached_offset = 0;
    if (utc_secs != cached_secs) {
        // A zone changed while running shows from the next second on.
        ::tzset();
        const time_t t = time_t(utc_secs);
        struct tm parts;
        cached_offset = ::localtime_r(&t, &parts) ? int(parts.tm_gmtoff) : 0;
        cached_secs = utc_secs;
    }
    return cached_offset;
}

constexpr int LOG_TIME_CHARS = 12; // "HH:MM:SS.mmm"

// Writes "HH:MM:SS.mmm" of `t` in local time at `p`; nothing for an
// invalid instant. Returns the end.
char *put_log_time(char *p, const QDateTime &t)
{
    if (!t.isValid()) return p;
    const qint64 utc_ms = t.toMSecsSinceEpoch();
    const qint64 utc_secs = utc_ms >= 0 ? utc_ms / 1000 : (utc_ms - 999) / 1000;
    const qint64 local_ms = utc_ms + qint64(local_offset_secs(utc_secs)) * 1000;
    qint64 day_ms = local_ms % 86400000;
    if (day_ms < 0) day_ms += 86400000;
    const int ms = int(day_ms % 1000);
    const int secs = int(day_ms / 1000);
    const auto two = [&p](int v) {
        *p++ = char('0' + v / 10);
        *p++ = char('0' + v % 10);
    };
    two(secs / 3600);
    *p++ = ':';
    two(secs / 60 % 60);
    *p++ = ':';
    two(secs % 60);
    *p++ = '.';
    *p++ = char('0' + ms / 100);
    two(ms % 100);
    return p;
}

// The UTF-8 bytes of `text` appended to `out`, encoded by Qt straight into
// the room of `out`, without a temporary. A text with a lone surrogate goes
// through QString::toUtf8() instead: the encoder writes U+FFFD for it where
// toUtf8() writes '?', and the line must be the same either way.
void append_utf8_of(QByteArray &out, QStringView text)
{
    thread_local QStringEncoder enc(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    enc.resetState();
    const qsizetype at = out.size();
    out.resize(at + enc.requiredSpace(text.size()));
    const char *end = enc.appendToBuffer(out.data() + at, text);
    out.resize(end - out.constData());
    if (enc.hasError()) {
        out.resize(at);
        out += text.toUtf8();
    }
}

// make_line()'s line as UTF-8, appended to `out` without a text on the way.
void append_line_utf8(const LogRecord &r, bool pad, QByteArray &out)
{
    const QString name = log_level_name(r.level);
    char head[1 + LOG_TIME_CHARS + 1 + 7];
    char *p = head;
    *p++ = '[';
    p = put_log_time(p, r.time);
    *p++ = ' ';
    if (pad && name.size() < 7) {
        std::memset(p, ' ', size_t(7 - name.size()));
        p += 7 - name.size();
    }
    out.append(head, p - head);
    append_utf8_of(out, name);
    out.append("] ", 2);
    append_utf8_of(out, r.text());
    if (!r.traceback.isEmpty()) {
        out += '\n';
        append_utf8_of(out, r.traceback);
    }
}

// Base64 digits by pairs: the two digits of each 12 bits, as they lie in
// memory.
struct LogBase64Pairs
{
    quint16 at[4096];
    LogBase64Pairs()
    {
        static constexpr char digits[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int v = 0; v < 4096; ++v) {
            const char two[2] = {digits[v >> 6], digits[v & 63]};
            std::memcpy(&at[v], two, 2);
        }
    }
};

QString make_line(const LogRecord &r, bool pad)
{
    const QString name = log_level_name(r.level);
    const QString message = r.text();
    QString line;
    line.reserve(24 + message.size() + (r.traceback.isEmpty() ? 0 : r.traceback.size() + 1));
    line += QLatin1Char('[');
    line += log_time_text(r.time);
    line += QLatin1Char(' ');
    if (pad && name.size() < 7) line += QString(7 - name.size(), QLatin1Char(' '));
    line += name;
    line += QLatin1String("] ");
    line += message;
    if (!r.traceback.isEmpty()) {
        line += QLatin1Char('\n');
        line += r.traceback;
    }
    return line;
}

QString demangled(const char *name)
{
    int status = 0;
    char *out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    QString text = QString::fromUtf8(status == 0 && out ? out : name);
    std::free(out);
    return text;
}

// strftime over the fields a kept-name pattern uses.
QString format_time_pattern(const QString &patn, const QDateTime &t)
{
    QString out;
    for (qsizetype i = 0; i < patn.size(); ++i) {
        const QChar c = patn.at(i);
        if (c != QLatin1Char('%') || i + 1 >= patn.size()) {
            out += c;
            continue;
        }
        const QChar f = patn.at(++i);
        switch (f.unicode()) {
        case 'y':
            out += t.toString(QStringLiteral("yy"));
            break;
        case 'Y':
            out += t.toString(QStringLiteral("yyyy"));
            break;
        case 'm':
            out += t.toString(QStringLiteral("MM"));
            break;
        case 'd':
            out += t.toString(QStringLiteral("dd"));
            break;
        case 'H':
            out += t.toString(QStringLiteral("HH"));
            break;
        case 'M':
            out += t.toString(QStringLiteral("mm"));
            break;
        case 'S':
            out += t.toString(QStringLiteral("ss"));
            break;
        case '%':
            out += QLatin1Char('%');
            break;
        default:
            out += c;
            out += f;
            break;
        }
    }
    return out;
}

QString time_pattern_regex(const QString &patn)
{
    QString out;
    for (qsizetype i = 0; i < patn.size(); ++i) {
        const QChar c = patn.at(i);
        if (c != QLatin1Char('%') || i + 1 >= patn.size()) {
            out += QRegularExpression::escape(QString(c));
            continue;
        }
        const QChar f = patn.at(++i);
        if (f == QLatin1Char('Y'))
            out += QStringLiteral("\\d{4}");
        else if (QStringLiteral("ymdHMS").contains(f))
            out += QStringLiteral("\\d{2}");
        else
            out += QRegularExpression::escape(f == QLatin1Char('%') ? QStringLiteral("%")
                                                                    : QString(c) + f);
    }
    return out;
}

std::mutex g_loggers_mutex;
QHash<QString, LoggerPtr> g_loggers;

} // namespace

QString log_level_name(int level)
{
    switch (level) {
    case LogLevel::Debug:
        return QStringLiteral("DEBUG");
    case LogLevel::Info:
        return QStringLiteral("INFO");
    case LogLevel::ModbusRead:
        return QStringLiteral("ModbusRead");
    case LogLevel::ModbusWrite:
        return QStringLiteral("ModbusWrite");
    case LogLevel::Warning:
        return QStringLiteral("WARNING");
    case LogLevel::Error:
        return QStringLiteral("ERROR");
    case LogLevel::Critical:
        return QStringLiteral("CRITICAL");
    default:
        return QStringLiteral("Level %1").arg(level);
    }
}

QString log_prefixed(const QString &prefix, const QString &msg)
{
    QString out;
    out.reserve(prefix.size() + 1 + msg.size());
    out += prefix;
    out += QLatin1Char(' ');
    out += msg;
    return out;
}

QString LogRecord::text() const
{
    if (!make_text) return message;
    const auto make = [this] {
        return prefix.isEmpty() ? make_text() : log_prefixed(prefix, make_text());
    };
    if (!lines) return make();
    return lines->text.get(make);
}

QString log_time_text(const QDateTime &t)
{
    char b[LOG_TIME_CHARS];
    const char *end = put_log_time(b, t);
    return QString::fromLatin1(b, end - b);
}

QString LineFormatter::format(const LogRecord &r) const
{
    if (!r.lines) return make_line(r, m_pad);
    LogLines &l = *r.lines;
    if (m_pad) return l.padded.get([&] { return make_line(r, true); });
    return l.plain.get([&] { return make_line(r, false); });
}

QString EncodeFormatter::format(const LogRecord &r) const
{
    return QString::fromLatin1(format_utf8(r));
}

QByteArray EncodeFormatter::format_utf8(const LogRecord &r) const
{
    return log_base64(default_fmtr()->format(r).toUtf8());
}

void LineFormatter::append_utf8(const LogRecord &r, QByteArray &out) const
{
    // A line already made for a console is the one the file gets.
    if (r.lines && (m_pad ? r.lines->padded : r.lines->plain).done()) {
        out += format(r).toUtf8();
        return;
    }
    append_line_utf8(r, m_pad, out);
}

void EncodeFormatter::append_utf8(const LogRecord &r, QByteArray &out) const
{
    // The plain line's bytes in a buffer of the thread's that keeps its room.
    thread_local QByteArray plain;
    plain.resize(0);
    default_fmtr()->append_utf8(r, plain);
    log_base64_append(plain, out);
    if (plain.capacity() > 65536) plain = QByteArray(); // a long line's room is not kept
}

QByteArray log_base64(QByteArrayView bytes)
{
    QByteArray out;
    log_base64_append(bytes, out);
    return out;
}

void log_base64_append(QByteArrayView bytes, QByteArray &out)
{
    static const LogBase64Pairs pairs;
    const qsizetype n = bytes.size();
    const qsizetype at = out.size();
    out.resize(at + (n + 2) / 3 * 4);
    const auto *in = reinterpret_cast<const uchar *>(bytes.data());
    char *o = out.data() + at;
    qsizetype i = 0;
    // Six bytes at a time from one eight-byte load, while eight are there.
    for (; i + 8 <= n; i += 6, o += 8) {
        quint64 x;
        std::memcpy(&x, in + i, 8);
        x = qFromBigEndian(x);
        std::memcpy(o, &pairs.at[(x >> 52) & 0xfff], 2);
        std::memcpy(o + 2, &pairs.at[(x >> 40) & 0xfff], 2);
        std::memcpy(o + 4, &pairs.at[(x >> 28) & 0xfff], 2);
        std::memcpy(o + 6, &pairs.at[(x >> 16) & 0xfff], 2);
    }
    for (; i + 3 <= n; i += 3, o += 4) {
        const quint32 v = quint32(in[i]) << 16 | quint32(in[i + 1]) << 8 | in[i + 2];
        std::memcpy(o, &pairs.at[v >> 12], 2);
        std::memcpy(o + 2, &pairs.at[v & 0xfff], 2);
    }
    if (i < n) {
        const bool two = i + 1 < n;
        const quint32 v = quint32(in[i]) << 16 | (two ? quint32(in[i + 1]) << 8 : 0);
        std::memcpy(o, &pairs.at[v >> 12], 2);
        if (two)
            std::memcpy(o + 2, &pairs.at[v & 0xfff], 1);
        else
            o[2] = '=';
        o[3] = '=';
    }
}

LogFormatterPtr default_fmtr()
{
    static const LogFormatterPtr f = std::make_shared<LineFormatter>(true);
    return f;
}

LogFormatterPtr default_fmtr_c()
{
    static const LogFormatterPtr f = std::make_shared<LineFormatter>(false);
    return f;
}

LogFormatterPtr encode_fmtr()
{
    static const LogFormatterPtr f = std::make_shared<EncodeFormatter>();
    return f;
}

QString decode_log_line(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty()) return line;
    const auto res =
        QByteArray::fromBase64Encoding(trimmed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!res || trimmed.size() % 4 != 0) return line;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(*res);
    if (utf8.hasError()) return line;
    return text;
}

LogHandler::LogHandler(int level, LogFormatterPtr fmtr)
    : m_level(level), m_fmtr(fmtr ? std::move(fmtr) : default_fmtr())
{
}

LogHandler::~LogHandler() = default;

LogFormatterPtr LogHandler::formatter() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fmtr;
}

void LogHandler::set_formatter(LogFormatterPtr fmtr)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fmtr = fmtr ? std::move(fmtr) : default_fmtr();
}

void LogHandler::handle(const LogRecord &r)
{
    if (r.level < level()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
        write(m_fmtr->format(r), r);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "--- Logging error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "--- Logging error\n");
    }
}

StreamLogHandler::StreamLogHandler(FILE *stream, int level, LogFormatterPtr fmtr)
    : LogHandler(level, std::move(fmtr)), m_stream(stream)
{
}

void StreamLogHandler::write(const QString &text, const LogRecord &)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_stream);
    std::fflush(m_stream);
}

TimedRotatingFileHandler::TimedRotatingFileHandler(const QString &folder, const QString &stem,
                                                   const QString &ext, LogFormatterPtr fmtr)
    : TimedRotatingFileHandler(folder, stem, ext, std::move(fmtr), Options())
{
}

TimedRotatingFileHandler::TimedRotatingFileHandler(const QString &folder, const QString &stem,
                                                   const QString &ext, LogFormatterPtr fmtr,
                                                   Options opts)
    : LogHandler(0, std::move(fmtr)), m_folder(QDir::cleanPath(folder)), m_stem(stem), m_ext(ext),
      m_opts(std::move(opts))
{
    if (m_opts.interval_secs <= 0) m_opts.interval_secs = 3600;
    try {
        m_dir = SafeDir::open(m_folder, {}, true);
    } catch (const SafeFsError &e) {
        throw NoterError(e.message());
    }
    m_path = m_dir.file_path(m_stem + m_ext);
    struct stat st;
    const qint64 start = m_dir.kind(m_stem + m_ext, &st) == SafeDir::Kind::File
                             ? stat_mtime(st).toMSecsSinceEpoch()
                             : now_ms();
    m_rollover_ms = start + m_opts.interval_secs * 1000;
    open_file();
}

TimedRotatingFileHandler::~TimedRotatingFileHandler()
{
    if (!m_opts.buffered) return;
    LogWriter::instance().cancel(this);
    flush();
}

qint64 TimedRotatingFileHandler::now_ms() const
{
    return m_opts.clock ? m_opts.clock().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

void TimedRotatingFileHandler::open_file()
{
    try {
        FileFd fd = m_dir.open_file(m_stem + m_ext, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK,
                                    LOG_FILE_MODE);
        struct stat st;
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            throw SafeFsError(QStringLiteral("'%1' is not a file").arg(m_path));
        // A file an earlier version made readable by others is closed to them.
        if ((st.st_mode & 077) != 0) (void)::fchmod(fd.get(), LOG_FILE_MODE);
        m_size = qint64(st.st_size);
        if (!m_file.open(fd.get(), QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text,
                         QFileDevice::AutoCloseHandle))
            throw SafeFsError(m_file.errorString());
        (void)fd.release();
    } catch (const SafeFsError &e) {
        throw NoterError(
            QStringLiteral("Cannot open the log file '%1': %2").arg(m_path, e.message()));
    }
}

QString TimedRotatingFileHandler::kept_name(const QDateTime &start, int counter) const
{
    const QString more = counter > 1 ? QStringLiteral("-%1").arg(counter) : QString();
    return m_stem + format_time_pattern(m_opts.ft_patn, start) + more + m_ext;
}

int TimedRotatingFileHandler::kept_counter(const QString &name) const
{
    const QRegularExpression re(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(m_stem) + time_pattern_regex(m_opts.ft_patn) +
        QStringLiteral("(?:-([1-9][0-9]{0,8}))?") + QRegularExpression::escape(m_ext)));
    const QRegularExpressionMatch m = re.match(name);
    if (!m.hasMatch()) return 0;
    return m.hasCaptured(1) ? m.captured(1).toInt() : 1;
}

bool TimedRotatingFileHandler::is_kept_name(const QString &name) const
{
    return kept_counter(name) > 0;
}

void TimedRotatingFileHandler::write(const QString &text, const LogRecord &)
{
    QByteArray bytes = text.toUtf8();
    bytes += '\n'; // Text mode writes the platform's line end
    std::lock_guard<std::mutex> lock(m_file_mutex);
    begin_run();
    put_line(bytes);
    end_run();
}

void TimedRotatingFileHandler::handle(const LogRecord &r)
{
    if (!m_opts.buffered) {
        LogHandler::handle(r);
        return;
    }
    if (r.level < level()) return;
    handle_shared(std::make_shared<const LogRecord>(r));
}

void TimedRotatingFileHandler::handle_shared(const LogRecordPtr &r)
{
    if (!m_opts.buffered) {
        LogHandler::handle(*r);
        return;
    }
    if (r->level < level()) return;
    const bool urgent = r->level >= LogLevel::Error;
    bool schedule = urgent;
    try {
        bool behind = false;
        {
            std::lock_guard<std::mutex> lock(m_pend_mutex);
            m_pending.push_back(r);
            if (!m_scheduled) schedule = true;
            m_scheduled = true;
            behind = m_pending.size() >= MAX_PENDING;
        }
        // A flood the writer cannot keep up with is written by the threads
        // that make it, as an unbuffered file is: memory stays bounded and
        // no record is lost.
        // A critical record may be the last the process writes: it leaves
        // now, from the thread that logs it, with what waited before it.
        if (behind || r->level >= LogLevel::Critical)
            flush();
        else if (schedule)
            LogWriter::instance().schedule(this, urgent);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "--- Logging error: %s\n", e.what());
    }
}

void TimedRotatingFileHandler::flush()
{
    std::lock_guard<std::mutex> lock(m_file_mutex);
    // The records change places with the spare list, which keeps its room
    // from one flush to the next.
    {
        std::lock_guard<std::mutex> pend(m_pend_mutex);
        m_spare.swap(m_pending);
        m_scheduled = false;
    }
    if (m_spare.empty()) return;
    try {
        const LogFormatterPtr fmtr = formatter();
        // Each line is made in one buffer that keeps its room, straight into
        // the bytes the file gets; a record is let go once written.
        constexpr size_t BATCH = 256; // lines between two looks at the clock
        for (size_t i = 0; i < m_spare.size(); ++i) {
            if (i % BATCH == 0) {
                if (i > 0) end_run();
                begin_run();
            }
            m_line.resize(0);
            fmtr->append_utf8(*m_spare[i], m_line);
            m_line += '\n';
            m_spare[i].reset();
            put_line(m_line);
        }
        end_run();
        m_spare.clear();
    } catch (const std::exception &e) {
        m_spare.clear();
        m_run.resize(0);
        std::fprintf(stderr, "--- Logging error: %s\n", e.what());
    }
    // A burst's line does not keep its room.
    if (m_line.capacity() > 65536) m_line = QByteArray();
}

// Lines go out in runs that fit the file, one write for each run (a megabyte
// at most: the run's room is kept for the next time).
void TimedRotatingFileHandler::begin_run()
{
    m_run_ms = now_ms();
    m_run_rotated = false;
    m_run.resize(0);
}

bool TimedRotatingFileHandler::over_cap(qsizetype more) const
{
    return m_opts.max_bytes > 0 && m_size + m_run.size() > 0 &&
           m_size + m_run.size() + more > m_opts.max_bytes;
}

void TimedRotatingFileHandler::write_run()
{
    if (m_run.isEmpty()) return;
    const qint64 n = m_file.write(m_run);
    m_file.flush();
    if (n > 0) m_size += n;
    m_run.resize(0);
}

void TimedRotatingFileHandler::put_line(const QByteArray &bytes)
{
    constexpr qsizetype RUN_BYTES = qsizetype(1) << 20;
    if ((!m_run_rotated && m_run_ms >= m_rollover_ms) || over_cap(bytes.size())) {
        write_run();
        rotate(m_run_ms);
        m_run_rotated = true;
    }
    if (!m_file.isOpen()) open_file();
    // A file that could not be moved aside takes no more: the cap holds.
    if (over_cap(bytes.size())) return;
    if (m_run.size() + bytes.size() > RUN_BYTES) write_run();
    m_run += bytes;
}

void TimedRotatingFileHandler::end_run()
{
    write_run();
}

void TimedRotatingFileHandler::rotate(qint64 now)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(now);
    m_file.close();
    const qint64 interval_ms = m_opts.interval_secs * 1000;
    QDateTime start = QDateTime::fromMSecsSinceEpoch(m_rollover_ms - interval_ms);
    const bool dst_now = t.isDaylightTime();
    if (dst_now != start.isDaylightTime()) start = start.addSecs(dst_now ? 3600 : -3600);

    const QString current = m_stem + m_ext;
    if (m_dir.kind(current) == SafeDir::Kind::File) {
        // A name already taken (a clock set back, a second writer, more than
        // one rotation by size in a minute) gets a counter, so that no kept
        // file is replaced or grows past the size cap. The counter goes on
        // from the highest one of the period, never back to a freed one: files
        // changed within one tick of the file system's clock are told apart by
        // their counters, and a reused low counter would make the newest file
        // look like the oldest, the first one the size cap drops.
        int top = 0;
        try {
            for (const QString &name : m_dir.entry_names()) {
                const int c = kept_counter(name);
                if (c > top && name == kept_name(start, c)) top = c;
            }
        } catch (const SafeFsError &) {
        }
        int n = top + 1;
        QString kept = kept_name(start, n);
        while (m_dir.kind(kept) != SafeDir::Kind::Missing)
            kept = kept_name(start, ++n);
        m_dir.rename(current, kept);
    }
    delete_old_files(t);
    qint64 next = t.toMSecsSinceEpoch() + interval_ms;
    while (next <= t.toMSecsSinceEpoch())
        next += interval_ms;
    m_rollover_ms = next;
    open_file();
}

void TimedRotatingFileHandler::delete_old_files(const QDateTime &t)
{
    const qint64 limit =
        t.toMSecsSinceEpoch() - qint64(m_opts.keep_count) * m_opts.interval_secs * 1000;
    struct Kept
    {
        QString name;
        QString period; // the name without its counter
        int counter;
        qint64 mtime;
        qint64 size;
    };
    std::vector<Kept> kept;
    QStringList names;
    try {
        names = m_dir.entry_names();
    } catch (const SafeFsError &) {
        return;
    }
    for (const QString &name : std::as_const(names)) {
        struct stat st;
        const int counter = kept_counter(name);
        if (counter < 1 || m_dir.kind(name, &st) != SafeDir::Kind::File) continue;
        const qint64 mtime = stat_mtime(st).toMSecsSinceEpoch();
        if (mtime < limit && m_dir.remove_file(name)) continue;
        // "<stem><stamp>-<counter><ext>" without "-<counter>".
        const qsizetype suffix = counter > 1 ? QString::number(counter).size() + 1 : 0;
        const QString period = name.chopped(m_ext.size() + suffix);
        kept.push_back({name, period, counter, mtime, qint64(st.st_size)});
    }
    if (m_opts.max_total_bytes <= 0) return;
    // Room is left for a full current file.
    const qint64 budget = m_opts.max_total_bytes - std::max<qint64>(m_opts.max_bytes, 0);
    qint64 total = 0;
    for (const Kept &k : kept)
        total += k.size;
    // Oldest first: by the last change, and for files changed within the
    // file system's clock tick, by the period in the name and its counter.
    std::sort(kept.begin(), kept.end(), [](const Kept &a, const Kept &b) {
        if (a.mtime != b.mtime) return a.mtime < b.mtime;
        if (a.period != b.period) return a.period < b.period;
        return a.counter < b.counter;
    });
    for (const Kept &k : kept) {
        if (total <= budget) break;
        if (m_dir.remove_file(k.name)) total -= k.size;
    }
}

Logger::Logger(QString name, int level) : m_name(std::move(name)), m_level(level) {}

QString Logger::ext() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ext;
}

void Logger::set_ext(const QString &ext)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ext = ext;
}

void Logger::set_clock(LogClock clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = std::move(clock);
}

void Logger::add_handler(const LogHandlerPtr &h)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (h && !m_handlers.contains(h)) m_handlers.append(h);
}

bool Logger::remove_handler(const LogHandlerPtr &h)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handlers.removeAll(h) > 0;
}

QList<LogHandlerPtr> Logger::handlers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handlers;
}

bool Logger::listens(int level) const
{
    if (level < m_level.load()) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const LogHandlerPtr &h : m_handlers)
        if (level >= h->level()) return true;
    return false;
}

void Logger::log(int level, LogText make)
{
    if (!make) return;
    deliver(level, [&](LogRecord &r) { r.make_text = std::move(make); });
}

void Logger::log(int level, const QString &prefix, LogText make)
{
    if (!make) return;
    deliver(level, [&](LogRecord &r) {
        r.make_text = std::move(make);
        r.prefix = prefix;
    });
}

void Logger::log(int level, const QString &msg, const QString &traceback)
{
    deliver(level, [&](LogRecord &r) {
        r.message = msg;
        r.traceback = traceback;
    });
}

template <class Fill> void Logger::deliver(int level, Fill &&fill)
{
    if (level < m_level.load()) return;
    QList<LogHandlerPtr> hs;
    QDateTime time;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Nothing is made for a record no handler takes.
        const bool taken =
            std::any_of(m_handlers.cbegin(), m_handlers.cend(),
                        [level](const LogHandlerPtr &h) { return level >= h->level(); });
        if (!taken) return;
        hs = m_handlers;
        time = m_clock ? m_clock() : system_now();
    }
    // One record for every handler, made in its place: those that write
    // later keep it.
    auto r = std::make_shared<LogRecord>();
    fill(*r);
    r->time = std::move(time);
    r->lines = std::make_shared<LogLines>();
    r->level = level;
    r->logger = m_name;
    const LogRecordPtr shared = std::move(r);
    for (const LogHandlerPtr &h : std::as_const(hs))
        if (level >= h->level()) h->handle_shared(shared);
}

void Logger::trace(const QString &msg)
{
    log(LogLevel::Error, msg, current_exception_text());
}

QString current_exception_text()
{
    const std::exception_ptr p = std::current_exception();
    if (!p) return {};
    try {
        std::rethrow_exception(p);
    } catch (const TavoError &e) {
        return demangled(typeid(e).name()) + QStringLiteral(": ") + e.message();
    } catch (const std::exception &e) {
        return demangled(typeid(e).name()) + QStringLiteral(": ") + QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

LoggerPtr get_logger(const QString &name)
{
    std::lock_guard<std::mutex> lock(g_loggers_mutex);
    LoggerPtr &l = g_loggers[name];
    if (!l) l = std::make_shared<Logger>(name);
    return l;
}

Noter::Noter(const QString &name_, const std::optional<QString> &dpo, NoterOptions opts)
{
    name = name_.isEmpty() ? QStringLiteral("noter") : name_;
    ext = opts.ext;
    logr = get_logger(name);
    logr->set_level(opts.level);
    logr->set_ext(ext);
    if (opts.clock) logr->set_clock(opts.clock);
    const LogFormatterPtr fmtr = opts.fmtr ? opts.fmtr : default_fmtr();

    const QString folder = dpo ? *dpo : QDir::current().filePath(QStringLiteral("logs"));
    if (!folder.isEmpty()) {
        qint64 unit = 3600;
        if (opts.keep_time_unit.compare(QLatin1String("S"), Qt::CaseInsensitive) == 0)
            unit = 1;
        else if (opts.keep_time_unit.compare(QLatin1String("M"), Qt::CaseInsensitive) == 0)
            unit = 60;
        else if (opts.keep_time_unit.compare(QLatin1String("D"), Qt::CaseInsensitive) == 0)
            unit = 86400;
        TimedRotatingFileHandler::Options fo;
        fo.ft_patn = opts.ft_patn;
        fo.interval_secs = unit * std::max(1, opts.keep_interval);
        fo.keep_count = opts.keep_count;
        fo.max_bytes = opts.max_bytes;
        fo.max_total_bytes = opts.max_total_bytes;
        fo.clock = opts.clock;
        fo.buffered = opts.buffered;
        hlog = std::make_shared<TimedRotatingFileHandler>(folder, name, ext, fmtr, fo);
        hlog->set_level(opts.log_level.value_or(opts.level));
        logr->add_handler(hlog);
    }

    const LogFormatterPtr con_fmtr = opts.con_fmtr ? opts.con_fmtr : fmtr;
    const int con_level = opts.con_level.value_or(opts.level);
    if (const bool *on = std::get_if<bool>(&opts.disp)) {
        if (*on) hcon = std::make_shared<StreamLogHandler>(stderr, con_level, con_fmtr);
    } else if (FILE *const *stream = std::get_if<FILE *>(&opts.disp)) {
        if (*stream) hcon = std::make_shared<StreamLogHandler>(*stream, con_level, con_fmtr);
    } else {
        hcon = std::get<LogHandlerPtr>(opts.disp);
    }
    if (hcon) logr->add_handler(hcon);
}

Noter make_app_noter(const Env &e, const LogHandlerPtr &console, LogClock clock)
{
    NoterOptions o;
    o.clock = std::move(clock);
    // The workers log every result and every Modbus request: the file is
    // written by the log writer, never by them.
    o.buffered = true;
    if (e.ENV_IN_CODING) {
        o.disp = true;
        return Noter(QStringLiteral("app"), e.DPO_APP_LOGS, o);
    }
    o.ext = QStringLiteral(".x");
    o.fmtr = e.ENV_QOV ? default_fmtr() : encode_fmtr();
    o.con_fmtr = default_fmtr();
    o.disp = console ? NoterConsole(console) : NoterConsole(false);
    return Noter(QStringLiteral("L0"), e.DPO_APP_LOGS, o);
}

Noter make_events_noter(const Env &e, LogClock clock)
{
    NoterOptions o;
    o.clock = std::move(clock);
    o.disp = false;
    if (e.ENV_IN_CODING) return Noter(QStringLiteral("events"), e.DPO_APP_EVENTS, o);
    o.ext = QStringLiteral(".x");
    o.fmtr = encode_fmtr();
    return Noter(QStringLiteral("E1"), e.DPO_APP_EVENTS, o);
}
