#pragma once
// Logging of the tool link: a named facade whose messages carry a prefix
// ("<prefix> <message>"), writing through a replaceable sink. Stands in for the
// station-wide Dumper until the link is moved onto it; the default sink writes
// to the "tavo.link" logging category.
// A LinkLogger may be shared by threads only if its sink is thread-safe; each
// LinkDumper belongs to one thread.

#include <QString>

#include <functional>
#include <memory>

enum class LinkLogLevel { Debug, Info, Warning, Error, Critical };

class LinkLogger
{
public:
    using Sink = std::function<void(LinkLogLevel, const QString &)>;

    // Without a sink, messages go to the "tavo.link" logging category.
    explicit LinkLogger(Sink sink = {});
    void log(LinkLogLevel level, const QString &text) const;

private:
    Sink m_sink;
};

class LinkDumper
{
public:
    explicit LinkDumper(QString name, LinkLogger logr = LinkLogger(), QString prefix = QString());
    virtual ~LinkDumper() = default;

    const QString &name() const { return m_name; }
    const QString &prefix() const { return m_prefix; }
    LinkDumper &set_prefix(const QString &prefix)
    {
        m_prefix = prefix;
        return *this;
    }
    const LinkLogger &logr() const { return m_logr; }
    void set_logr(LinkLogger logr) { m_logr = std::move(logr); }

    virtual QString dumps(const QString &msg) const;
    void debug(const QString &msg) const { m_logr.log(LinkLogLevel::Debug, dumps(msg)); }
    void info(const QString &msg) const { m_logr.log(LinkLogLevel::Info, dumps(msg)); }
    void warn(const QString &msg) const { m_logr.log(LinkLogLevel::Warning, dumps(msg)); }
    void error(const QString &msg) const { m_logr.log(LinkLogLevel::Error, dumps(msg)); }
    // Error level, for use while an exception is being handled: the caller
    // passes the exception's text.
    void trace(const QString &msg) const { m_logr.log(LinkLogLevel::Error, dumps(msg)); }
    void fatal(const QString &msg) const { m_logr.log(LinkLogLevel::Critical, dumps(msg)); }

private:
    QString m_name;
    LinkLogger m_logr;
    QString m_prefix;
};
