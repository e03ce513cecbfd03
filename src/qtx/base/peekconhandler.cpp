/*
 * Builds the consoles' colour map and a handler that either writes each formatted record through
 * an output function or, when it has a queue, hands the shared record with its formatter and level
 * colour to that queue to be formatted later.
 */
#include "qtx/base/peekconhandler.h"

#include "qtx/base/peekconbridge.h"

#include <cstdio>

QMap<int, QString> console_color_map()
{
    return {
        {LogLevel::Debug, QStringLiteral("#aaa")},
        {LogLevel::Info, QStringLiteral("#89C4F4")},
        {LogLevel::ModbusRead, QStringLiteral("#eee")},
        {LogLevel::ModbusWrite, QStringLiteral("#F7CA18")},
        {LogLevel::Warning, QStringLiteral("#E08A1E")},
        {LogLevel::Error, QStringLiteral("#F40")},
        {LogLevel::Critical, QStringLiteral("#F40")},
    };
}

PeekConHandler::PeekConHandler(Output output, QMap<int, QString> colors, int level,
                               LogFormatterPtr fmtr)
    : LogHandler(level, std::move(fmtr)), m_colors(std::move(colors)), m_output(std::move(output))
{
}

PeekConHandler::PeekConHandler(const PeekConBridge &bridge, QMap<int, QString> colors, int level,
                               LogFormatterPtr fmtr)
    : PeekConHandler(bridge.queue(), std::move(colors), level, std::move(fmtr))
{
}

// With a queue, the Output stays empty, so write() does nothing and every record takes the queue
// path.
PeekConHandler::PeekConHandler(std::shared_ptr<ConsoleQueue> queue, QMap<int, QString> colors,
                               int level, LogFormatterPtr fmtr)
    : LogHandler(level, std::move(fmtr)), m_colors(std::move(colors)), m_queue(std::move(queue))
{
}

void PeekConHandler::handle(const LogRecord &r)
{
    if (!m_queue) {
        LogHandler::handle(r);
        return;
    }
    if (r.level < level()) return;
    // One copy into a shared record lets the queue keep it after this call returns.
    handle_shared(std::make_shared<const LogRecord>(r));
}

void PeekConHandler::handle_shared(const LogRecordPtr &r)
{
    if (!m_queue) {
        LogHandler::handle(*r);
        return;
    }
    if (r->level < level()) return;
    try {
        // The queue keeps the logger's record itself, not a copy.
        static const QString no_color;
        // A level missing from the map gets the static empty string, a reference that outlives the
        // push.
        const auto color = m_colors.constFind(r->level);
        with_formatter([&](const LogFormatterPtr &fmtr) {
            m_queue->push_record(r, fmtr, color != m_colors.cend() ? *color : no_color);
        });
    } catch (const std::exception &e) {
        // A failure to push is reported on stderr and not thrown into the logging thread.
        std::fprintf(stderr, "--- Logging error: %s\n", e.what());
    }
}

void PeekConHandler::write(const QString &text, const LogRecord &r)
{
    if (m_output) m_output(text + QLatin1Char('\n'), m_colors.value(r.level));
}
