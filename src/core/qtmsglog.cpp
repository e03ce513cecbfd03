/*
 * Sends Qt's messages to a logger through one process-wide route, which install and remove change
 * under a mutex. The handler copies the logger and the previous handler under that lock, then logs
 * outside it. When there is no logger at all, it hands the message to the previous handler, or
 * prints Qt's formatted line on standard error.
 */
#include "core/qtmsglog.h"

#include "core/dumper.h"

#include <cstdio>
#include <mutex>

namespace {

struct Route
{
    std::mutex mutex;
    bool installed = false;
    LoggerPtr logr;
    QtMessageHandler prev = nullptr;
};

// Never destroyed: Qt may still send messages while statics are torn down.
Route &route()
{
    static Route *const r = new Route;
    return *r;
}

void pass_on(QtMessageHandler prev, QtMsgType type, const QMessageLogContext &ctx,
             const QString &msg)
{
    if (prev) {
        prev(type, ctx, msg);
        return;
    }
    const QByteArray line = qFormatLogMessage(type, ctx, msg).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

void handle(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    LoggerPtr logr;
    QtMessageHandler prev = nullptr;
    {
        Route &r = route();
        // Only copies are taken under the lock, so a slow logger never holds up install, remove or
        // messages from other threads.
        std::lock_guard<std::mutex> lock(r.mutex);
        logr = r.logr;
        prev = r.prev;
    }
    if (!logr) logr = Dumper::default_logr();
    if (!logr) {
        pass_on(prev, type, ctx, msg);
        return;
    }
    // A message raised while the logger writes (a failing file, say) does
    // not come back here: Qt prints it on standard error itself.
    logr->log(qt_msg_level(type), qt_msg_text(ctx, msg));
}

} // namespace

void install_qt_message_handler(LoggerPtr logr)
{
    Route &r = route();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.logr = std::move(logr);
    // A second install only swaps the logger. Installing the handler again would return the
    // handler itself as the previous one, and messages would loop back into it.
    if (r.installed) return;
    r.prev = qInstallMessageHandler(handle);
    r.installed = true;
}

void remove_qt_message_handler()
{
    Route &r = route();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.installed) return;
    qInstallMessageHandler(r.prev);
    r.installed = false;
    r.prev = nullptr;
    r.logr.reset();
}

int qt_msg_level(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return LogLevel::Debug;
    case QtInfoMsg:
        return LogLevel::Info;
    case QtWarningMsg:
        return LogLevel::Warning;
    case QtCriticalMsg:
        return LogLevel::Error;
    case QtFatalMsg:
        return LogLevel::Critical;
    }
    // Reached only for a value outside the five QtMsgType cases.
    return LogLevel::Warning;
}

QString qt_msg_text(const QMessageLogContext &ctx, const QString &msg)
{
    if (!ctx.category || qstrcmp(ctx.category, "default") == 0) return msg;
    return QString::fromUtf8(ctx.category) + QStringLiteral(": ") + msg;
}
