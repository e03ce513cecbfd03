#include "modbus/mbus_dblk.h"

#include "modbus/mbus_data.h"

#include <charconv>

MbusDataBlock::MbusDataBlock(MbusData &data, LoggerPtr logr) : m_data(data), m_logr(std::move(logr))
{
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
        m_logr->error(QStringLiteral("ModbusRead addr=%1 cnt=%2 failed: %3")
                          .arg(addr)
                          .arg(cnt)
                          .arg(current_exception_text()));
        return {{}, MbExc::DeviceFailure};
    }
    if (r.exc != MbExc::None) {
        m_logr->error(QStringLiteral("ModbusRead addr=%1 cnt=%2 %3")
                          .arg(addr)
                          .arg(cnt)
                          .arg(mb_exc_name(r.exc)));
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
        m_logr->error(QStringLiteral("ModbusWrite addr=%1 cnt=%2 data=%3 failed: %4")
                          .arg(addr)
                          .arg(words.size())
                          .arg(mbus_words_text(words), current_exception_text()));
        return MbExc::DeviceFailure;
    }
    if (exc != MbExc::None) {
        m_logr->error(QStringLiteral("ModbusWrite addr=%1 cnt=%2 data=%3 %4")
                          .arg(addr)
                          .arg(words.size())
                          .arg(mbus_words_text(words), mb_exc_name(exc)));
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
