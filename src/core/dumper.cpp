/*
 * Gives each logging object a name, a prefix and a logger, settled lazily on first use because the
 * class name is only known once the most derived object exists. resolve() fills whatever the
 * constructor left empty, under a double-checked flag. After that each accessor copies its field
 * under m_mutex. Writes go through write(), which asks the logger whether the level is taken
 * before building the prefixed text with the virtual dumps(). log_with() instead defers making the
 * text to the logger. The default logger is process-wide state under its own mutex.
 */
#include "core/dumper.h"

#include <cxxabi.h>
#include <typeinfo>

namespace {

std::mutex g_default_mutex;
LoggerPtr g_default_logr;

QString class_name_of(const std::type_info &ti)
{
    int status = 0;
    // Demangling may fail; then the raw type name is used, and free() accepts the null result.
    char *out = abi::__cxa_demangle(ti.name(), nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && out ? out : ti.name());
    std::free(out);
    const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
    // Only the last scope is kept: "ns::ToolServer" becomes "ToolServer".
    return colons >= 0 ? name.mid(colons + 2) : name;
}

} // namespace

Dumper::Dumper(const QString &name, LoggerPtr logr, const QString &prefix)
    : m_name(name), m_prefix(prefix), m_prefix_given(!prefix.isEmpty())
{
    // The default logger is read now, so a later set_default_logr() does not reach this object; if
    // it is still null, resolve() falls back to the name's own logger.
    m_logr = logr ? std::move(logr) : default_logr();
}

Dumper::~Dumper() = default;

void Dumper::resolve() const
{
    // The acquire load pairs with the release store below, so a thread that sees the flag also
    // sees the settled fields without locking.
    if (m_resolved.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_resolved.load(std::memory_order_relaxed)) return;
    // typeid on *this gives the dynamic type only after construction ends, which is why this runs
    // on first use.
    if (m_name.isEmpty()) m_name = class_name_of(typeid(*this));
    // An empty prefix passed to the constructor counts as not given, so it becomes the name.
    if (!m_prefix_given && m_prefix.isEmpty()) m_prefix = m_name;
    if (!m_logr) m_logr = get_logger(m_name);
    m_resolved.store(true, std::memory_order_release);
}

QString Dumper::name() const
{
    resolve();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_name;
}

QString Dumper::prefix() const
{
    resolve();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_prefix;
}

LoggerPtr Dumper::logr() const
{
    resolve();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_logr;
}

void Dumper::set_logr(LoggerPtr logr)
{
    // Null means the default logger, then the logger of this object's name.
    if (!logr) logr = default_logr();
    if (!logr) {
        resolve();
        logr = get_logger(name());
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logr = std::move(logr);
}

Dumper &Dumper::set_prefix(const QString &prefix)
{
    // Resolving first keeps resolve() from later replacing the prefix set here.
    resolve();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_prefix = prefix;
    return *this;
}

QString Dumper::dumps(const QString &msg) const
{
    return log_prefixed(prefix(), msg);
}

bool Dumper::logs(int level) const
{
    return logr()->listens(level);
}

void Dumper::write(int level, const QString &msg, const QString &traceback) const
{
    const LoggerPtr l = logr();
    // The prefix is built only for a message a handler takes.
    if (!l->listens(level)) return;
    // dumps() is virtual, so a subclass's added context appears in every written line.
    l->log(level, dumps(msg), traceback);
}

void Dumper::log_with(int level, LogText make) const
{
    if (!make) return;
    resolve();
    LoggerPtr l;
    QString p;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        l = m_logr;
        p = m_prefix;
    }
    // The record carries the prefix: the message is joined to it when made.
    // (The logger makes none when no handler takes it.)
    l->log(level, p, std::move(make));
}

void Dumper::log(int level, const QString &msg) const
{
    write(level, msg);
}

void Dumper::info(const QString &msg) const
{
    write(LogLevel::Info, msg);
}

void Dumper::warn(const QString &msg) const
{
    write(LogLevel::Warning, msg);
}

void Dumper::error(const QString &msg) const
{
    write(LogLevel::Error, msg);
}

void Dumper::debug(const QString &msg) const
{
    write(LogLevel::Debug, msg);
}

void Dumper::trace(const QString &msg) const
{
    // The traceback is the text of the exception being handled, so outside a catch it carries
    // nothing useful.
    write(LogLevel::Error, msg, current_exception_text());
}

void Dumper::fatal(const QString &msg) const
{
    write(LogLevel::Critical, msg);
}

void Dumper::set_default_logr(LoggerPtr logr)
{
    std::lock_guard<std::mutex> lock(g_default_mutex);
    g_default_logr = std::move(logr);
}

LoggerPtr Dumper::default_logr()
{
    std::lock_guard<std::mutex> lock(g_default_mutex);
    return g_default_logr;
}
