#include "modbus/mbus_dblk.h"

#include "modbus/mbus_data.h"

#include <QElapsedTimer>

#include <QVarLengthArray>

#include <charconv>
#include <cstring>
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

MbusDataBlock::~MbusDataBlock()
{
    log_held();
}

void MbusDataBlock::log_held()
{
    if (!m_held) return;
    // The text is made by the thread that writes it, not by the server's.
    m_logr->log(m_held->level, [addr = m_held->addr, cnt = m_held->cnt, words = m_held->words] {
        return mbus_traffic_text(addr, cnt, words);
    });
    m_held.reset();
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

namespace {

// Room for "[w, w, ...]" of `n` words: five digits and ", " each.
qsizetype mbus_words_room(qsizetype n)
{
    return 2 + 7 * n;
}

// Writes the decimal digits of `v` at `p`, two at a time from a table (the
// log writer writes some hundred words a request); returns their end.
char *mbus_put_word(char *p, unsigned v)
{
    static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324"
                                    "25262728293031323334353637383940414243444546474849"
                                    "50515253545556575859606162636465666768697071727374"
                                    "75767778798081828384858687888990919293949596979899";
    if (v < 10) {
        *p = char('0' + v);
        return p + 1;
    }
    if (v < 100) {
        std::memcpy(p, pairs + 2 * v, 2);
        return p + 2;
    }
    if (v < 1000) {
        *p = char('0' + v / 100);
        std::memcpy(p + 1, pairs + 2 * (v % 100), 2);
        return p + 3;
    }
    if (v >= 10000) {
        *p++ = char('0' + v / 10000);
        v %= 10000;
    }
    std::memcpy(p, pairs + 2 * (v / 100), 2);
    std::memcpy(p + 2, pairs + 2 * (v % 100), 2);
    return p + 4;
}

// Writes "[1, 2, 3]" at `p`, which has the room; returns its end.
char *mbus_put_words(char *p, const Words &words)
{
    *p++ = '[';
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i) {
            *p++ = ',';
            *p++ = ' ';
        }
        p = mbus_put_word(p, words[i]);
    }
    *p++ = ']';
    return p;
}

} // namespace

QString mbus_words_text(const Words &words)
{
    // Digits straight into one buffer: a read of 125 words is logged whole.
    QVarLengthArray<char, 1024> b(mbus_words_room(words.size()));
    const char *end = mbus_put_words(b.data(), words);
    return QString::fromLatin1(b.data(), end - b.data());
}

QString mbus_traffic_text(int addr, int cnt, const Words &words)
{
    // Made in one pass: the log writer makes one of these for every request.
    constexpr int INT_ROOM = 11;
    QVarLengthArray<char, 1024> b(32 + 2 * INT_ROOM + mbus_words_room(words.size()));
    char *p = b.data();
    const auto put = [&p](QLatin1String text) {
        std::memcpy(p, text.data(), size_t(text.size()));
        p += text.size();
    };
    put(QLatin1String("addr="));
    p = std::to_chars(p, p + INT_ROOM, addr).ptr;
    put(QLatin1String(" cnt="));
    p = std::to_chars(p, p + INT_ROOM, cnt).ptr;
    put(QLatin1String(" data="));
    p = mbus_put_words(p, words);
    return QString::fromLatin1(b.data(), p - b.data());
}

MbRead MbusDataBlock::read(int addr, int cnt)
{
    log_held();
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
        m_held = Held{LogLevel::ModbusRead, addr, cnt, r.words};
    }
    return r;
}

MbExc MbusDataBlock::write(int addr, const Words &words)
{
    log_held();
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
        m_held = Held{LogLevel::ModbusWrite, addr, int(words.size()), words};
    }
    return exc;
}
