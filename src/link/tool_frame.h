#pragma once
// Tool link frames: building one frame and cutting a received byte stream into
// frames. Pure functions over bytes: any thread.
//
// Frame: ";," | message id | length L (uint16 LE) | data | zero fill | checksum.
// L counts the data and the fill; the checksum is the byte sum of everything
// before it, modulo 256; the whole frame is L + 6 bytes.

#include "core/error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// A frame that cannot be built or a message body that cannot be read.
class FrameError : public TavoError
{
public:
    using TavoError::TavoError;
};

// The little-endian 16-bit value at byte `i` (the caller has checked that
// both bytes are there).
inline uint16_t frame_u16(QByteArrayView b, qsizetype i)
{
    return uint16_t(uint8_t(b[i]) | (uint8_t(b[i + 1]) << 8));
}

// The data and fill of a frame: the bytes after its head up to the checksum.
// The length field is trusted only as far as the frame really goes. Throws
// FrameError, naming `what`, for bytes too short to be a frame.
QByteArrayView frame_data_area(QByteArrayView frame, const char *what = "frame");

// Byte sum modulo 256.
uint8_t frame_checksum(const char *data, qsizetype size);

// The number of zero bytes that bring a frame with `data_size` data bytes to a
// multiple of 8 (0 to 7).
int frame_fill(qsizetype data_size);

// The frame for a message id and its data. Throws FrameError when the data
// (with its fill) does not fit the 16-bit length field.
QByteArray make_ccmd(uint8_t msgid, QByteArrayView data);

// Why the cutting stopped on bad bytes: the kind ("PREAMBLE" or "CRC"), the
// log text that names the fault, and every byte not consumed.
struct FrameFault
{
    QString kind;
    QString message;
    QByteArray rest;
};

// The complete parts of one cut, in order, each a view into the bytes that
// were cut: the list shares those bytes instead of copying every part, so a
// view stays valid as long as the list (or a copy of it) lives.
class FrameList
{
public:
    FrameList() = default;
    explicit FrameList(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    // Adds the `size` bytes at `pos` of the shared bytes as the next part.
    void append(qsizetype pos, qsizetype size) { m_parts.push_back({pos, size}); }
    void reserve(qsizetype parts) { m_parts.reserve(size_t(parts)); }

    qsizetype size() const { return qsizetype(m_parts.size()); }
    bool isEmpty() const { return m_parts.empty(); }
    QByteArrayView at(qsizetype i) const
    {
        const Part &p = m_parts[size_t(i)];
        return QByteArrayView(m_bytes.constData() + p.pos, p.size);
    }
    QByteArrayView first() const { return at(0); }
    // Every part as a byte array of its own.
    QList<QByteArray> toList() const;

    class const_iterator
    {
    public:
        const_iterator(const FrameList *list, qsizetype i) : m_list(list), m_i(i) {}
        QByteArrayView operator*() const { return m_list->at(m_i); }
        const_iterator &operator++()
        {
            ++m_i;
            return *this;
        }
        bool operator==(const const_iterator &o) const { return m_i == o.m_i; }

    private:
        const FrameList *m_list;
        qsizetype m_i;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

private:
    struct Part
    {
        qsizetype pos;
        qsizetype size;
    };
    QByteArray m_bytes;
    std::vector<Part> m_parts;
};

// What one cut yields: the complete frames in order, then either a fault or the
// leftover bytes of an incomplete frame (possibly empty). With a fault the
// leftover is empty.
struct FrameSplit
{
    FrameList frames;
    std::optional<FrameFault> fault;
    QByteArray leftover;
};

// Cuts received bytes into frames, which share `raw` (see FrameList). Never
// reads past `raw`, whatever a length field says: a frame that runs past the
// end waits as the leftover. Four or fewer bytes always wait. Neither the
// multiple of 8 nor the fill is checked.
FrameSplit separate_frames(const QByteArray &raw);

// The byte pairs of `bytes` in lower-case hexadecimal joined by `sep` (none
// for '\0').
QString hex_pairs(QByteArrayView bytes, char sep = '-');
// The same appended to `out`.
void append_hex_pairs(QString &out, QByteArrayView bytes, char sep = '-');

// The most bytes of a frame or partial frame that a log line shows.
constexpr qsizetype LOG_DUMP_BYTES = 256;
// hex_pairs of the first `cap` bytes; a longer dump ends with
// " ... <size> bytes", so that a flood of large bad frames cannot fill the log.
QString hex_dump(QByteArrayView bytes, qsizetype cap = LOG_DUMP_BYTES);
