/*
 * Formats diagnostic values as text and sends each line either to a bound logger or to the
 * standard output. PeekFrame::print reads the logger bound by use_logr() under a mutex and uses it
 * unless the run is in the developer tree. Otherwise it writes through console_print, adding a
 * warning or error banner by level. The text_of overloads give each argument type its text form
 * for the peek helpers.
 */
#include "core/debug.h"

#include "core/env.h"
#include "core/numfmt.h"
#include "core/record.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_console_mutex;
std::mutex g_frame_mutex;
LoggerPtr g_logr;

} // namespace

void console_print(const QString &line)
{
    // The newline is added before taking the lock, and the whole line goes out in one fwrite under
    // the mutex, so lines from different threads never interleave.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::lock_guard<std::mutex> lock(g_console_mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void PeekFrame::use_logr(const LoggerPtr &logr)
{
    std::lock_guard<std::mutex> lock(g_frame_mutex);
    g_logr = logr;
}

LoggerPtr PeekFrame::logr()
{
    std::lock_guard<std::mutex> lock(g_frame_mutex);
    // A copy of the shared pointer is returned, so a later use_logr() cannot free the logger while
    // print() is using it.
    return g_logr;
}

void PeekFrame::print(int level, const QString &text)
{
    const LoggerPtr l = logr();
    // has_env() is checked first because env() throws before set_env(), and print() may run that
    // early.
    const bool in_coding = has_env() && env().ENV_IN_CODING;
    if (l && !in_coding) {
        l->log(level, text);
        return;
    }
    if (level >= LogLevel::Error)
        console_print(QStringLiteral("!!! ERROR !!! ") + text);
    else if (level >= LogLevel::Warning)
        console_print(QStringLiteral("!!! WARNING !!! ") + text);
    else
        console_print(text);
}

namespace peek_detail {

QString text_of(const QString &v)
{
    return v;
}

QString text_of(const char *v)
{
    // A null pointer prints as "None" rather than failing.
    return v ? QString::fromUtf8(v) : QStringLiteral("None");
}

QString text_of(const std::string &v)
{
    return QString::fromStdString(v);
}

QString text_of(const QByteArray &v)
{
    // Bytes print as space-separated hex pairs.
    return QString::fromLatin1(v.toHex(' '));
}

QString text_of(const QVariant &v)
{
    return value_text(v);
}

QString text_of(const Record &v)
{
    return v.toString();
}

QString text_of(const QStringList &v)
{
    return QLatin1Char('[') + v.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString text_of(const std::exception &v)
{
    if (const auto *t = dynamic_cast<const TavoError *>(&v)) return t->message();
    return QString::fromUtf8(v.what());
}

QString text_of(bool v)
{
    return v ? QStringLiteral("True") : QStringLiteral("False");
}

QString text_of(double v)
{
    return fmt_real(v);
}

} // namespace peek_detail
