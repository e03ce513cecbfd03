#pragma once
// Diagnostic print used across the station. In the developer tree, or until
// PeekFrame::use_logr() is called, lines go to the standard output; after it
// they go to that logger (debug, warning, error). Callable from any thread.

#include "core/noter.h"

#include <QDebug>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <exception>
#include <string>
#include <type_traits>

class Record;

// Writes one line on the standard output (whole lines, any thread).
void console_print(const QString &line);

class PeekFrame
{
public:
    // Rebinds peek, peekwarn and peekerr to `logr`; null returns them to the
    // console.
    static void use_logr(const LoggerPtr &logr);
    static LoggerPtr logr();
    // One diagnostic line at a log level (Debug, Warning or Error).
    static void print(int level, const QString &text);
};

namespace peek_detail {

QString text_of(const QString &v);
QString text_of(const char *v);
QString text_of(const std::string &v);
QString text_of(const QByteArray &v);
QString text_of(const QVariant &v);
QString text_of(const Record &v);
QString text_of(const QStringList &v);
QString text_of(const std::exception &v);
QString text_of(bool v);
QString text_of(double v);
inline QString text_of(float v)
{
    return text_of(static_cast<double>(v));
}
inline QString text_of(QChar v)
{
    return QString(v);
}
inline QString text_of(char v)
{
    return QString(QLatin1Char(v));
}
inline QString text_of(QLatin1StringView v)
{
    return QString(v);
}
inline QString text_of(QStringView v)
{
    return v.toString();
}

template <typename T> QString text_of(const T &v)
{
    if constexpr (std::is_integral_v<T>) {
        return QString::number(v);
    } else if constexpr (std::is_enum_v<T>) {
        return QString::number(static_cast<long long>(v));
    } else if constexpr (std::is_base_of_v<std::exception, T>) {
        return text_of(static_cast<const std::exception &>(v));
    } else {
        QString s;
        QDebug(&s).noquote().nospace() << v;
        return s;
    }
}

template <typename... A> QString join(const A &...args)
{
    QStringList parts;
    (parts << ... << text_of(args));
    return parts.join(QLatin1Char(' '));
}

} // namespace peek_detail

// The arguments' text forms joined by single blanks.
template <typename... A> void peek(const A &...args)
{
    PeekFrame::print(LogLevel::Debug, peek_detail::join(args...));
}

// On the console the line starts with "!!! WARNING !!!".
template <typename... A> void peekwarn(const A &...args)
{
    PeekFrame::print(LogLevel::Warning, peek_detail::join(args...));
}

// On the console the line starts with "!!! ERROR !!!".
template <typename... A> void peekerr(const A &...args)
{
    PeekFrame::print(LogLevel::Error, peek_detail::join(args...));
}
