/*
 * Builds and parses the simulator's frames. encode lays out head, data, zero fill and checksum and
 * can spoil one part on request. Decoder::feed cuts a byte stream back into checked frames, using
 * the same little-endian helpers.
 */
#include "toolsim/simframe.h"

namespace simframe {

void put16(QByteArray &b, qsizetype at, uint16_t v)
{
    b[at] = char(v);
    b[at + 1] = char(v >> 8);
}

void put32(QByteArray &b, qsizetype at, uint32_t v)
{
    put16(b, at, uint16_t(v));
    put16(b, at + 2, uint16_t(v >> 16));
}

uint16_t get16(const QByteArray &b, qsizetype at)
{
    // Bytes are read as unsigned so values above 127 are not sign-extended.
    return uint16_t(uint8_t(b[at]) + 256 * uint8_t(b[at + 1]));
}

uint32_t get32(const QByteArray &b, qsizetype at)
{
    return get16(b, at) + 65536u * get16(b, at + 2);
}

void put_text(QByteArray &b, qsizetype at, const QString &text, int size)
{
    QByteArray u = text.toUtf8();
    // Cut on a character boundary: drop continuation bytes left dangling.
    if (u.size() > size) {
        qsizetype n = size;
        // If the byte at the cut is a continuation byte, the character straddles the cut and is
        // dropped whole: a 2-byte "é" cut to 1 byte leaves nothing.
        while (n > 0 && (uint8_t(u[n]) & 0xC0) == 0x80)
            --n;
        u.truncate(n);
    }
    for (int i = 0; i < size; ++i)
        b[at + i] = i < u.size() ? u[i] : '\0';
}

QByteArray encode(uint8_t msgid, const QByteArray &data, Fault fault)
{
    qsizetype total = 5 + data.size() + 1;
    // A 5-byte head plus the checksum, rounded up to 8: 3 data bytes give 9, so 16 in all and a
    // length field of 10.
    while (total % 8)
        ++total;
    QByteArray f(total, '\0');
    f[0] = ';';
    f[1] = ',';
    f[2] = char(msgid);
    put16(f, 3, uint16_t(total - 6));
    f.replace(5, data.size(), data);
    // Faults are applied before the sum is taken, so only BadChecksum leaves a wrong checksum.
    if (fault == Fault::OversizeLength) put16(f, 3, 0xFFFF);
    if (fault == Fault::BadPrefix) f[1] = '.';
    unsigned sum = 0;
    for (qsizetype i = 0; i + 1 < f.size(); ++i)
        sum += uint8_t(f[i]);
    f[f.size() - 1] = char(sum % 256 + (fault == Fault::BadChecksum ? 1 : 0));
    return f;
}

QList<Frame> Decoder::feed(const QByteArray &bytes)
{
    QList<Frame> out;
    // After an error nothing more is taken until reset.
    if (!m_error.isEmpty()) return out;
    m_buf += bytes;
    while (m_buf.size() >= 6) {
        if (m_buf[0] != ';' || m_buf[1] != ',') {
            m_error =
                QStringLiteral("bad prefix %1").arg(QString::fromLatin1(m_buf.left(2).toHex()));
            return out;
        }
        const qsizetype size = get16(m_buf, 3) + 6;
        // An incomplete frame stays buffered for the next call; a length of 0xFFFF waits for 65541
        // bytes.
        if (m_buf.size() < size) break;
        unsigned sum = 0;
        for (qsizetype i = 0; i + 1 < size; ++i)
            sum += uint8_t(m_buf[i]);
        if (uint8_t(sum) != uint8_t(m_buf[size - 1])) {
            m_error = QStringLiteral("bad checksum");
            // Frames decoded earlier in this call are still returned.
            return out;
        }
        out.append({uint8_t(m_buf[2]), m_buf.mid(5, size - 6), m_buf.left(size)});
        m_buf.remove(0, size);
    }
    return out;
}

void Decoder::reset()
{
    m_buf.clear();
    m_error.clear();
}

} // namespace simframe
