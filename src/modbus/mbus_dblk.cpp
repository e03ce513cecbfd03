#include "modbus/mbus_dblk.h"

#include "modbus/mbus_data.h"

#include <QElapsedTimer>

#include <charconv>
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
    // Digits straight into one buffer: a read of 125 words is logged whole.
    QByteArray b;
    b.reserve(2 + 7 * words.size());
    b += '[';
    char digits[8];
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i) b += ", ";
        const char *end = std::to_chars(digits, digits + sizeof digits, words[i]).ptr;
        b.append(digits, end - digits);
    }
    b += ']';
    return QString::fromLatin1(b);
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
    } else if (m_logr->listens(LogLevel::ModbusRead)) {
        // The text is made by the thread that writes it, not by the server's.
        m_logr->log(LogLevel::ModbusRead, [addr, cnt, words = r.words] {
            return QStringLiteral("addr=%1 cnt=%2 data=%3")
                .arg(addr)
                .arg(cnt)
                .arg(mbus_words_text(words));
        });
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
    } else if (m_logr->listens(LogLevel::ModbusWrite)) {
        m_logr->log(LogLevel::ModbusWrite, [addr, words] {
            return QStringLiteral("addr=%1 cnt=%2 data=%3")
                .arg(addr)
                .arg(words.size())
                .arg(mbus_words_text(words));
        });
    }
    return exc;
}
