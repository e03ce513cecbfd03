#include "qtx/base/peekconhandler.h"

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

PeekConHandler::PeekConHandler(QMap<int, QString> colors, int level, LogFormatterPtr fmtr)
    : LogHandler(level, std::move(fmtr)), m_colors(std::move(colors))
{
}

void PeekConHandler::write(const QString &text, const LogRecord &r)
{
    emit signal_log(text + QLatin1Char('\n'), m_colors.value(r.level));
}
