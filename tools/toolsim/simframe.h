#pragma once
// The simulator's own frame codec (written apart from the station's on purpose).
// Frame: 0x3B 0x2C, message id, length (uint16 LE: data + zero fill), data,
// zero fill to a multiple of 8, byte-sum checksum.
// Pure functions and a small stream decoder; each decoder belongs to one thread.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace simframe {

// Ways to spoil a frame on purpose.
enum class Fault { None, BadPrefix, BadChecksum, OversizeLength };

QByteArray encode(uint8_t msgid, const QByteArray &data, Fault fault = Fault::None);

// Fields of one whole frame.
struct Frame
{
    uint8_t msgid = 0;
    QByteArray data; // data and fill, without head and checksum
    QByteArray raw;  // the whole frame
};

// Collects received bytes and gives back whole, checked frames. A bad prefix
// or checksum stops it: error() is set and later bytes are ignored.
class Decoder
{
public:
    QList<Frame> feed(const QByteArray &bytes);
    const QString &error() const { return m_error; }
    qsizetype buffered() const { return m_buf.size(); }
    void reset();

private:
    QByteArray m_buf;
    QString m_error;
};

// Little-endian helpers shared by the simulator.
void put16(QByteArray &b, qsizetype at, uint16_t v);
void put32(QByteArray &b, qsizetype at, uint32_t v);
uint16_t get16(const QByteArray &b, qsizetype at);
uint32_t get32(const QByteArray &b, qsizetype at);
// A text NUL-filled (and cut) to `size` bytes at `at`.
void put_text(QByteArray &b, qsizetype at, const QString &text, int size);

} // namespace simframe
