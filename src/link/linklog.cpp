/*
 * Sends link log messages to a caller-supplied sink or, without one, to the "tavo.link" category
 * at the matching Qt level. LinkDumper puts its prefix in front of each message before passing it
 * to its logger.
 */
#include "link/linklog.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLink, "tavo.link")

LinkLogger::LinkLogger(Sink sink) : m_sink(std::move(sink)) {}

void LinkLogger::log(LinkLogLevel level, const QString &text) const
{
    if (m_sink) {
        m_sink(level, text);
        return;
    }
    switch (level) {
    case LinkLogLevel::Debug:
        qCDebug(lcLink).noquote() << text;
        break;
    case LinkLogLevel::Info:
        qCInfo(lcLink).noquote() << text;
        break;
    case LinkLogLevel::Warning:
        qCWarning(lcLink).noquote() << text;
        break;
    case LinkLogLevel::Error:
    // Error and Critical both go out through qCCritical, because the category has only debug,
    // info, warning and critical.
    case LinkLogLevel::Critical:
        qCCritical(lcLink).noquote() << text;
        break;
    }
}

// An empty prefix falls back to the name. This relies on m_name being declared before m_prefix, so
// it is already set here.
LinkDumper::LinkDumper(QString name, LinkLogger logr, QString prefix)
    : m_name(std::move(name)), m_logr(std::move(logr)),
      m_prefix(prefix.isEmpty() ? m_name : std::move(prefix))
{
}

QString LinkDumper::dumps(const QString &msg) const
{
    // After set_prefix with an empty string, messages pass through unchanged.
    return m_prefix.isEmpty() ? msg : m_prefix + QLatin1Char(' ') + msg;
}
