#pragma once
// Loggers with pluggable handlers, the station's line formats, the hourly
// rotating log file and the Noter factory that puts them together.
// Every Logger and LogHandler may be called from any thread: a handler
// formats and writes a whole record under its own lock. A record is built
// only when a handler at its level listens, once, and shared by the
// handlers that keep it for later (a buffered file, a console's queue);
// each of its lines is formatted once for all of them.

#include "core/error.h"
#include "core/safefs.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

class Env;

struct LogLevel
{
    static constexpr int Debug = 10;
    static constexpr int Info = 20;
    static constexpr int ModbusRead = 21; // Modbus traffic read by a client
    static constexpr int ModbusWrite = 22;
    static constexpr int Warning = 30;
    static constexpr int Error = 40;
    static constexpr int Critical = 50;
};

// "DEBUG", "INFO", "ModbusRead", ...; "Level <n>" for a number without a name.
QString log_level_name(int level);

// Kept log files whose last change is older than this are deleted.
inline constexpr int LOG_KEEPPING_HOURS = 168;
// A log file that would grow past this size is rotated at once, so that a
// flood of records cannot make one file fill the disk.
inline constexpr qint64 LOG_MAX_FILE_BYTES = qint64(64) << 20;
// The files of one logger, the current one and the kept ones, stay within
// this size together: at each rotation the oldest kept files are deleted
// until they leave room for a full current file.
inline constexpr qint64 LOG_MAX_TOTAL_BYTES = qint64(1) << 30;

using LogClock = std::function<QDateTime()>;

// A message made only when a handler writes it (on the handler's thread).
using LogText = std::function<QString()>;

// A text made once, on first use, by whichever thread first needs it; the
// others wait for it. (std::call_once would do, but glibc ends every first
// call with a futex wake-up: a system call per line on the hot paths.)
class LazyText
{
public:
    template <class Make> const QString &get(Make &&make)
    {
        if (!m_done.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_done.load(std::memory_order_relaxed)) {
                m_text = make();
                m_done.store(true, std::memory_order_release);
            }
        }
        return m_text;
    }
    // Whether the text is made (it no longer changes then).
    bool done() const { return m_done.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_done{false};
    std::mutex m_mutex;
    QString m_text;
};

// The texts of one record: its message when it is made late, and the lines
// LineFormatter makes of it, padded and not.
struct LogLines
{
    LazyText text, padded, plain;
};

struct LogRecord
{
    QDateTime time; // the instant (UTC as a logger stamps it); shown in local time
    int level = LogLevel::Debug;
    QString logger;
    QString message;   // the message, unless it is made late:
    LogText make_text; // what makes it then (with `lines`),
    QString prefix;    // after this and a space, when not empty
    QString traceback; // empty, or the exception that was being handled
    // Shared by the record's copies, which handlers may format later on
    // other threads; a record made without it is formatted every time.
    std::shared_ptr<LogLines> lines;

    // The message, made now when it is made late.
    QString text() const;
};
// "<prefix> <message>", in one allocation: a Dumper's line.
QString log_prefixed(const QString &prefix, const QString &msg);

// A record as a logger hands it to its handlers: made once, kept by
// reference by those that write it later.
using LogRecordPtr = std::shared_ptr<const LogRecord>;

// "HH:MM:SS.mmm" of an instant in local time. The local offset is taken
// once per second of the instants seen (per thread), not per call.
QString log_time_text(const QDateTime &t);

class LogFormatter
{
public:
    virtual ~LogFormatter() = default;
    virtual QString format(const LogRecord &r) const = 0;
    // The formatted line as a file holds it: its UTF-8 bytes.
    virtual QByteArray format_utf8(const LogRecord &r) const { return format(r).toUtf8(); }
    // Appends format_utf8(r) to `out`; the file writer's call, which the
    // station's formatters answer without a text of their own on the way.
    virtual void append_utf8(const LogRecord &r, QByteArray &out) const { out += format_utf8(r); }
};

// "[HH:MM:SS.mmm LEVEL] message": with `pad` the level name is right-aligned
// in 7 characters (longer names are written whole); a traceback follows on
// further lines.
class LineFormatter : public LogFormatter
{
public:
    explicit LineFormatter(bool pad = true) : m_pad(pad) {}
    QString format(const LogRecord &r) const override;
    void append_utf8(const LogRecord &r, QByteArray &out) const override;

private:
    bool m_pad;
};

// The padded line as the Base64 text of its UTF-8 bytes: one line per record
// whatever line breaks the message holds.
class EncodeFormatter : public LogFormatter
{
public:
    QString format(const LogRecord &r) const override;
    // The Base64 bytes, made without a detour through a QString.
    QByteArray format_utf8(const LogRecord &r) const override;
    void append_utf8(const LogRecord &r, QByteArray &out) const override;
};

// Standard Base64 (RFC 4648, with padding) of `bytes`, as QByteArray::toBase64
// makes it, in one pass over a buffer sized once.
QByteArray log_base64(QByteArrayView bytes);
// The same appended to `out`.
void log_base64_append(QByteArrayView bytes, QByteArray &out);

using LogFormatterPtr = std::shared_ptr<const LogFormatter>;
LogFormatterPtr default_fmtr();   // files in plain text and console copies
LogFormatterPtr default_fmtr_c(); // the Modbus console: no padding
LogFormatterPtr encode_fmtr();    // files outside the developer tree

// A line of a log file as written: Base64 lines decode back to their text, a
// line that is not valid Base64 of UTF-8 text is returned as it is.
QString decode_log_line(const QString &line);

class LogHandler
{
public:
    explicit LogHandler(int level = 0, LogFormatterPtr fmtr = nullptr);
    virtual ~LogHandler();
    LogHandler(const LogHandler &) = delete;
    LogHandler &operator=(const LogHandler &) = delete;

    int level() const { return m_level.load(); }
    void set_level(int level) { m_level.store(level); }
    LogFormatterPtr formatter() const;
    void set_formatter(LogFormatterPtr fmtr);

    // Formats and writes the record when its level reaches the handler's.
    // Write failures stay here: logging never fails its caller. A handler
    // that writes later (a buffered file, a console's queue) keeps a copy of
    // the record instead and formats it then, on another thread.
    virtual void handle(const LogRecord &r);
    // A logger's call, with the record it shares among its handlers: a
    // handler that keeps records for later keeps this reference rather than
    // a copy. The others are handed the record itself (handle()).
    virtual void handle_shared(const LogRecordPtr &r) { handle(*r); }

protected:
    // Called under the handler's lock with the formatted text (no line end).
    virtual void write(const QString &text, const LogRecord &r) = 0;
    // `use(formatter)` under the handler's lock: a handler that hands its
    // formatter on with every record does not copy it for each.
    template <class Use> decltype(auto) with_formatter(Use &&use) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return use(m_fmtr);
    }

private:
    std::atomic<int> m_level;
    mutable std::mutex m_mutex;
    LogFormatterPtr m_fmtr;
};
using LogHandlerPtr = std::shared_ptr<LogHandler>;

// Writes each record as a line to a C stream (standard error by default).
class StreamLogHandler : public LogHandler
{
public:
    explicit StreamLogHandler(FILE *stream = stderr, int level = 0, LogFormatterPtr fmtr = nullptr);

protected:
    void write(const QString &text, const LogRecord &r) override;

private:
    FILE *m_stream;
};

class NoterError : public TavoError
{
public:
    using TavoError::TavoError;
};

// The current file <stem><ext> in `folder`, appended to in UTF-8. One interval
// after the file was opened (or last changed, when it existed) and every
// interval of running after that, or as soon as a record would take it past
// max_bytes, it is closed and kept as <stem><time pattern of the period's
// start><ext> (with "-2", "-3", ... before the extension when that name is
// taken); kept files of this stem older than keep_count intervals are then
// deleted, and the oldest others while the logger's files would pass
// max_total_bytes. The folder is opened once; the files in it are opened,
// moved and deleted without following links, and a link at the current
// file's name is refused; new files are readable by their owner only.
//
// Buffered (Options::buffered), a record only joins the handler's pending
// records: the process's one log writer thread (logwriter.h) formats and
// writes them a few milliseconds later in one go, at once for an error; a
// critical record is written by the thread that logs it, and flush() or the
// handler's end writes what is left. A logging thread otherwise neither
// formats for the file nor waits for the disk.
class TimedRotatingFileHandler : public LogHandler
{
public:
    struct Options
    {
        QString ft_patn = QStringLiteral(".%y%m%d-%H%M");
        qint64 interval_secs = 3600;
        int keep_count = LOG_KEEPPING_HOURS;
        qint64 max_bytes = LOG_MAX_FILE_BYTES;        // 0: no size cap per file
        qint64 max_total_bytes = LOG_MAX_TOTAL_BYTES; // 0: no cap in total
        LogClock clock;                               // current time; the system clock when empty
        bool buffered = false;                        // written by the log writer thread
    };
    // Opens (creating the folder); throws NoterError with the system's text.
    TimedRotatingFileHandler(const QString &folder, const QString &stem, const QString &ext,
                             LogFormatterPtr fmtr, Options opts);
    TimedRotatingFileHandler(const QString &folder, const QString &stem, const QString &ext,
                             LogFormatterPtr fmtr = nullptr);
    ~TimedRotatingFileHandler() override;

    QString path() const { return m_path; }
    // The file name a period that began at `start` is kept under.
    QString kept_name(const QDateTime &start, int counter = 1) const;
    // True when `name` reads as one of this handler's kept file names.
    bool is_kept_name(const QString &name) const;
    // The counter of a kept file name (1 when it has none), 0 for another name.
    int kept_counter(const QString &name) const;
    bool buffered() const { return m_opts.buffered; }
    // Writes the pending records of a buffered handler now; any thread.
    void flush();
    void handle(const LogRecord &r) override;
    void handle_shared(const LogRecordPtr &r) override;

protected:
    void write(const QString &text, const LogRecord &r) override;

private:
    friend class LogWriter;
    qint64 now_ms() const;
    void open_file();
    void rotate(qint64 now_ms);
    void delete_old_files(const QDateTime &now);
    // Under m_file_mutex: lines (each with its line end) go to the file in
    // runs, rotating on time and size: begin_run(), put_line() for each,
    // end_run().
    void begin_run();
    void put_line(const QByteArray &bytes);
    void end_run();
    void write_run();
    bool over_cap(qsizetype more) const;

    QString m_folder, m_stem, m_ext, m_path;
    Options m_opts;
    std::mutex m_file_mutex; // the file and its state below
    SafeDir m_dir;
    QFile m_file;
    qint64 m_size = 0;
    qint64 m_rollover_ms = 0;
    std::vector<LogRecordPtr> m_spare; // the records being written
    QByteArray m_line;                 // the line being made
    QByteArray m_run;                  // the lines of one write
    qint64 m_run_ms = 0;               // the time the run rotates by
    bool m_run_rotated = false;
    std::mutex m_pend_mutex; // the pending records of a buffered handler
    std::vector<LogRecordPtr> m_pending;
    bool m_scheduled = false;
};

class Logger
{
public:
    explicit Logger(QString name, int level = LogLevel::Debug);

    QString name() const { return m_name; }
    int level() const { return m_level.load(); }
    void set_level(int level) { m_level.store(level); }
    // File extension of the logger's file (".x", ".log"), for readers.
    QString ext() const;
    void set_ext(const QString &ext);
    // Time source of the records (the system clock when empty).
    void set_clock(LogClock clock);

    void add_handler(const LogHandlerPtr &h);
    bool remove_handler(const LogHandlerPtr &h);
    QList<LogHandlerPtr> handlers() const;
    // Whether a record of `level` would reach a handler: the logger's level
    // lets it through and a handler at or below it listens. A caller on a
    // hot path asks before building a costly message.
    bool listens(int level) const;

    void log(int level, const QString &msg, const QString &traceback = {});
    // The message is made by `make` only when a handler writes the record,
    // on its own thread (a buffered file, a console): what `make` captures
    // must be copies.
    void log(int level, LogText make);
    // The same, the message made after `prefix` and a space (a Dumper's).
    void log(int level, const QString &prefix, LogText make);
    void debug(const QString &msg) { log(LogLevel::Debug, msg); }
    void info(const QString &msg) { log(LogLevel::Info, msg); }
    void warning(const QString &msg) { log(LogLevel::Warning, msg); }
    void warn(const QString &msg) { log(LogLevel::Warning, msg); }
    void error(const QString &msg) { log(LogLevel::Error, msg); }
    void critical(const QString &msg) { log(LogLevel::Critical, msg); }
    void fatal(const QString &msg) { log(LogLevel::Critical, msg); }
    // Error level with the exception being handled (call inside a catch).
    void trace(const QString &msg);

private:
    // Makes the record (`fill` sets its message) only when a handler takes
    // it, and hands it to them.
    template <class Fill> void deliver(int level, Fill &&fill);

    const QString m_name;
    std::atomic<int> m_level;
    mutable std::mutex m_mutex;
    QList<LogHandlerPtr> m_handlers;
    QString m_ext;
    LogClock m_clock;
};
using LoggerPtr = std::shared_ptr<Logger>;

// The process-wide logger of that name, made on first use without handlers.
LoggerPtr get_logger(const QString &name);

// "<Type>: <text>" of the exception being handled, "" outside a handler.
QString current_exception_text();

// Console copy of a Noter: true = standard error, a stream, a ready handler,
// or false = none.
using NoterConsole = std::variant<bool, FILE *, LogHandlerPtr>;

struct NoterOptions
{
    NoterConsole disp = true;
    LogFormatterPtr fmtr;         // default_fmtr() when empty
    int level = LogLevel::Debug;  // the logger's level
    std::optional<int> log_level; // the file's level; `level` when unset
    LogFormatterPtr con_fmtr;     // `fmtr` when empty
    std::optional<int> con_level; // `level` when unset
    QString ext = QStringLiteral(".log");
    QString ft_patn = QStringLiteral(".%y%m%d-%H%M");
    int keep_count = LOG_KEEPPING_HOURS;
    qint64 max_bytes = LOG_MAX_FILE_BYTES;
    qint64 max_total_bytes = LOG_MAX_TOTAL_BYTES;
    int keep_interval = 1;
    QString keep_time_unit = QStringLiteral("H"); // S, M, H or D
    LogClock clock;
    bool buffered = false; // the file written by the log writer thread
};

// Makes (or extends: loggers are shared by name) a logger with an hourly
// rotating file in `dpo` and an optional console copy. `dpo` unset means the
// folder "logs" under the working folder, empty means no file.
class Noter
{
public:
    explicit Noter(const QString &name = QStringLiteral("noter"),
                   const std::optional<QString> &dpo = std::nullopt, NoterOptions opts = {});

    QString name;
    LoggerPtr logr;
    std::shared_ptr<TimedRotatingFileHandler> hlog;
    LogHandlerPtr hcon;
    QString ext;
};

// The application log: "app" (app.log, plain, copy on standard error) in the
// developer tree, else "L0" (L0.x, Base64 unless in-house mode, copied to
// `console` when given). Its file is buffered (flush() writes it now).
Noter make_app_noter(const Env &e, const LogHandlerPtr &console = nullptr, LogClock clock = {});
// The event journal: "events" (events.log, plain) in the developer tree, else
// "E1" (E1.x, Base64); no console copy.
Noter make_events_noter(const Env &e, LogClock clock = {});
