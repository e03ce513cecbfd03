#include "modbus/mbus_dblk.h"

#include "modbus/mbus_data.h"

#include <QElapsedTimer>

#include <memory>

MbusDataBlock::MbusDataBlock(MbusData &data, LoggerPtr logr, std::function<double()> clock)
    : m_data(data), m_logr(std::move(logr)), m_clock(std::move(clock))
{
    if (!m_clock) {
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        m_clock = [since] { return double(since->nsecsElapsed()) / 1e9; };
    }
}

template <typename LineFn> void MbusDataBlock::refused(LineFn line_fn)
{
    // Counted before anything is formatted: a flood costs a lookup a request.
    const auto count = m_refusals.pass(m_client, m_clock());
    if (!count) return;
    const QString line = line_fn();
    if (*count > 1)
        m_logr->error(
            line +
            QStringLiteral(" (%1 refused from %2 since the last line)").arg(*count).arg(m_client));
    else
        m_logr->error(line);
}

QString mbus_words_text(const Words &words)
{
    QString s;
    s.reserve(2 + 7 * words.size());
    s += QLatin1Char('[');
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i) s += QLatin1String(", ");
        s += QString::number(words[i]);
    }
    s += QLatin1Char(']');
    return s;
}

MbRead MbusDataBlock::read(int addr, int cnt)
{
    MbRead r;
    try {
        r = m_data.read(addr, cnt);
    } catch (...) {
        // A fault of one request answers that request; the server goes on.
        refused([&] {
            return QStringLiteral("ModbusRead addr=%1 cnt=%2 failed: %3")
                .arg(addr)
                .arg(cnt)
                .arg(current_exception_text());
        });
        return {{}, MbExc::DeviceFailure};
    }
    if (r.exc != MbExc::None) {
        refused([&] {
            return QStringLiteral("ModbusRead addr=%1 cnt=%2 %3")
                .arg(addr)
                .arg(cnt)
                .arg(mb_exc_name(r.exc));
        });
    } else if (m_logr->level() <= LogLevel::ModbusRead) {
        m_logr->log(LogLevel::ModbusRead, QStringLiteral("addr=%1 cnt=%2 data=%3")
                                              .arg(addr)
                                              .arg(cnt)
                                              .arg(mbus_words_text(r.words)));
    }
    return r;
}

MbExc MbusDataBlock::write(int addr, const Words &words)
{
    MbExc exc;
    try {
        exc = m_data.write(addr, words);
    } catch (...) {
        refused([&] {
            return QStringLiteral("ModbusWrite addr=%1 cnt=%2 data=%3 failed: %4")
                .arg(addr)
                .arg(words.size())
                .arg(mbus_words_text(words), current_exception_text());
        });
        return MbExc::DeviceFailure;
    }
    if (exc != MbExc::None) {
        refused([&] {
            return QStringLiteral("ModbusWrite addr=%1 cnt=%2 data=%3 %4")
                .arg(addr)
                .arg(words.size())
                .arg(mbus_words_text(words), mb_exc_name(exc));
        });
    } else if (m_logr->level() <= LogLevel::ModbusWrite) {
        m_logr->log(LogLevel::ModbusWrite, QStringLiteral("addr=%1 cnt=%2 data=%3")
                                               .arg(addr)
                                               .arg(words.size())
                                               .arg(mbus_words_text(words)));
    }
    return exc;
}
