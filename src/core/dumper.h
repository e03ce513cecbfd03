#pragma once
// Named logging facade: every message is written after a prefix. The tool
// server, the connection handlers and the tool connection manager derive from
// it and override dumps() to add their own context.
// A Dumper may be used from any thread once constructed.

#include "core/noter.h"

#include <QString>

#include <atomic>
#include <mutex>

class Dumper
{
public:
    // Name: the given one, else the class name of the most derived object.
    // Prefix: the given one, else the name. Logger: the given one, else the
    // default logger as it is now, else the process-wide logger of the name.
    explicit Dumper(const QString &name = {}, LoggerPtr logr = nullptr, const QString &prefix = {});
    virtual ~Dumper();
    Dumper(const Dumper &) = delete;
    Dumper &operator=(const Dumper &) = delete;

    QString name() const;
    QString prefix() const;
    LoggerPtr logr() const;
    void set_logr(LoggerPtr logr);
    Dumper &set_prefix(const QString &prefix);

    // "<prefix> <msg>".
    virtual QString dumps(const QString &msg) const;

    // Whether a message of `level` would be written: a caller on a hot path
    // asks before building a costly message.
    bool logs(int level) const;

    // A message of `level` made only when a handler writes it (on its own
    // thread), after the prefix as it is now: for the long texts of a hot
    // path. What `make` captures must be copies.
    void log_with(int level, LogText make) const;

    // A message at `level` (LogLevel); info, warn, error, debug and fatal
    // are this at theirs.
    void log(int level, const QString &msg) const;
    void info(const QString &msg) const;
    void warn(const QString &msg) const;
    void error(const QString &msg) const;
    void debug(const QString &msg) const;
    // Error level with the exception being handled (call inside a catch).
    void trace(const QString &msg) const;
    void fatal(const QString &msg) const;

    // The logger Dumpers made without one take (none at first).
    static void set_default_logr(LoggerPtr logr);
    static LoggerPtr default_logr();

private:
    void resolve() const;
    void write(int level, const QString &msg, const QString &traceback = {}) const;

    // The class name is known only once the most derived object exists, so
    // the name and what depends on it are settled on first use. (A flag of
    // its own rather than std::call_once, which costs a call and thread-local
    // stores on every line logged.)
    mutable std::atomic<bool> m_resolved{false};
    mutable std::mutex m_mutex;
    mutable QString m_name;
    mutable QString m_prefix;
    mutable LoggerPtr m_logr;
    bool m_prefix_given = false;
};
