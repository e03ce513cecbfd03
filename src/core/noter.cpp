#include "core/noter.h"

#include "core/env.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cxxabi.h>
#include <exception>
#include <typeinfo>

namespace {

QDateTime system_now()
{
    return QDateTime::currentDateTime();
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

QString LineFormatter::format(const LogRecord &r) const
{
    const QString name = log_level_name(r.level);
    // Records carry local time; a clock handing out UTC still logs local.
    QString line = QLatin1Char('[') +
                   r.time.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz")) +
                   QLatin1Char(' ') + (m_pad ? name.rightJustified(7, QLatin1Char(' ')) : name) +
                   QStringLiteral("] ") + r.message;
    if (!r.traceback.isEmpty()) line += QLatin1Char('\n') + r.traceback;
    return line;
}

QString EncodeFormatter::format(const LogRecord &r) const
{
    return QString::fromLatin1(LineFormatter(true).format(r).toUtf8().toBase64());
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
        make_folder_path(m_folder);
    } catch (const EnvError &e) {
        throw NoterError(e.message());
    }
    m_path = m_folder + QLatin1Char('/') + m_stem + m_ext;
    const QFileInfo info(m_path);
    const qint64 start =
        info.exists() ? info.lastModified().toMSecsSinceEpoch() : now().toMSecsSinceEpoch();
    m_rollover_ms = start + m_opts.interval_secs * 1000;
    open_file();
}

TimedRotatingFileHandler::~TimedRotatingFileHandler() = default;

QDateTime TimedRotatingFileHandler::now() const
{
    return m_opts.clock ? m_opts.clock() : system_now();
}

void TimedRotatingFileHandler::open_file()
{
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        throw NoterError(
            QStringLiteral("Cannot open the log file '%1': %2").arg(m_path, m_file.errorString()));
}

QString TimedRotatingFileHandler::kept_name(const QDateTime &start) const
{
    return m_stem + format_time_pattern(m_opts.ft_patn, start) + m_ext;
}

bool TimedRotatingFileHandler::is_kept_name(const QString &name) const
{
    const QRegularExpression re(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(m_stem) + time_pattern_regex(m_opts.ft_patn) +
        QRegularExpression::escape(m_ext)));
    return re.match(name).hasMatch();
}

void TimedRotatingFileHandler::write(const QString &text, const LogRecord &)
{
    const QDateTime t = now();
    if (t.toMSecsSinceEpoch() >= m_rollover_ms) rotate(t);
    if (!m_file.isOpen()) open_file();
    m_file.write(text.toUtf8());
    m_file.write("\n"); // Text mode writes the platform's line end
    m_file.flush();
}

void TimedRotatingFileHandler::rotate(const QDateTime &t)
{
    m_file.close();
    const qint64 interval_ms = m_opts.interval_secs * 1000;
    QDateTime start = QDateTime::fromMSecsSinceEpoch(m_rollover_ms - interval_ms);
    const bool dst_now = t.isDaylightTime();
    if (dst_now != start.isDaylightTime()) start = start.addSecs(dst_now ? 3600 : -3600);
    const QString kept = m_folder + QLatin1Char('/') + kept_name(start);

    if (QFile::exists(m_path)) {
        if (!QFile::exists(kept)) {
            QFile::rename(m_path, kept);
        } else {
            // The name is taken (a clock set back, a second writer): add this
            // period to it instead of replacing what it holds.
            QFile dst(kept);
            QFile src(m_path);
            if (dst.open(QIODevice::WriteOnly | QIODevice::Append) &&
                src.open(QIODevice::ReadOnly)) {
                bool ok = true;
                while (ok && !src.atEnd()) {
                    const QByteArray chunk = src.read(1 << 16);
                    ok = dst.write(chunk) == chunk.size();
                }
                src.close();
                if (ok && dst.flush()) QFile::remove(m_path);
            }
        }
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
    const QDir dir(m_folder);
    const QFileInfoList files =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo &f : files) {
        if (!is_kept_name(f.fileName())) continue;
        const QDateTime mtime = f.lastModified();
        if (mtime.isValid() && mtime.toMSecsSinceEpoch() < limit) QFile::remove(f.filePath());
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

void Logger::log(int level, const QString &msg, const QString &traceback)
{
    if (level < m_level.load()) return;
    QList<LogHandlerPtr> hs;
    LogRecord r;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hs = m_handlers;
        r.time = m_clock ? m_clock() : system_now();
    }
    r.level = level;
    r.logger = m_name;
    r.message = msg;
    r.traceback = traceback;
    for (const LogHandlerPtr &h : hs)
        h->handle(r);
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
        fo.clock = opts.clock;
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
