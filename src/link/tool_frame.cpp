/*
 * Builds tool-link frames and takes received ones apart. make_ccmd writes the head, the data, the
 * zero fill sized by frame_fill, and a closing frame_checksum. separate_frames walks a received
 * buffer frame by frame, checking preamble and checksum, and records each complete frame as a
 * position and size in a FrameList that shares the buffer. frame_data_area gives the decoders the
 * bytes between head and checksum, and the hex helpers turn bytes into log text.
 */
#include "link/tool_frame.h"

#include "link/tool_codes.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

uint8_t frame_checksum(const char *data, qsizetype size)
{
    // The sum of the bytes modulo 256. Every result frame is summed twice
    // (cut on arrival, made for an answer): sixteen bytes a step where the
    // processor has SSE2, whose sum of absolute differences against zero adds
    // eight bytes at once; an 8-bit accumulator wraps exactly like the modulo.
    const auto *p = reinterpret_cast<const uint8_t *>(data);
    uint8_t sum = 0;
    qsizetype i = 0;
#ifdef __SSE2__
    __m128i acc = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16)
        acc = _mm_add_epi64(acc,
                            _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)),
                                         _mm_setzero_si128()));
    // Each 64-bit lane holds the sum of eight bytes per block. Only the low 8 bits of the total
    // survive the cast, so adding just the low 32 bits of the two lanes gives the same result.
    sum = uint8_t(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(acc, acc)));
#endif
    // These are the bytes left after the last whole 16-byte block, or every byte when SSE2 is
    // absent.
    for (; i < size; ++i)
        sum = uint8_t(sum + p[i]);
    return sum;
}

QByteArrayView frame_data_area(QByteArrayView frame, const char *what)
{
    if (frame.size() < FRAME_OVERHEAD)
        throw FrameError(QStringLiteral("%1: frame too short (%2 bytes)")
                             .arg(QLatin1String(what))
                             .arg(frame.size()));
    const qsizetype length = frame_u16(frame, 3);
    // The end stops one byte short of the frame's last byte, so the checksum is never part of the
    // area. Example: a 20-byte frame claiming L = 100 gives end = min(105, 19) = 19 and a 14-byte
    // area.
    const qsizetype end = std::min<qsizetype>(FRAME_HEAD_SIZE + length, frame.size() - 1);
    return frame.sliced(FRAME_HEAD_SIZE, end - FRAME_HEAD_SIZE);
}

int frame_fill(qsizetype data_size)
{
    // Example with 6 bytes of overhead and an alignment of 8: 5 data bytes make 11, and 11 % 8 =
    // 3, so 5 fill bytes bring the frame to 16. With 2 data bytes the frame is already 8, and the
    // outer % turns 8 - 0 into 0.
    return int((FRAME_ALIGN - (data_size + FRAME_OVERHEAD) % FRAME_ALIGN) % FRAME_ALIGN);
}

QByteArray make_ccmd(uint8_t msgid, QByteArrayView data)
{
    const qsizetype n = data.size();
    const int fill = frame_fill(n);
    const qsizetype length = n + fill;
    if (length > FRAME_MAX_LENGTH)
        throw FrameError(
            QStringLiteral("frame data too long: %1 bytes (at most %2)")
                .arg(n)
                .arg(FRAME_MAX_LENGTH - (FRAME_MAX_LENGTH + FRAME_OVERHEAD) % FRAME_ALIGN));
    QByteArray frame(length + FRAME_OVERHEAD, '\0');
    char *p = frame.data();
    p[0] = char(PREAMBLE_0);
    p[1] = char(PREAMBLE_1);
    p[2] = char(msgid);
    p[3] = char(length & 0xFF);
    p[4] = char((length >> 8) & 0xFF);
    if (n) std::memcpy(p + FRAME_HEAD_SIZE, data.data(), size_t(n));
    p[FRAME_HEAD_SIZE + length] = char(frame_checksum(p, FRAME_HEAD_SIZE + length));
    return frame;
}

QList<QByteArray> FrameList::toList() const
{
    QList<QByteArray> out;
    out.reserve(size());
    for (const QByteArrayView part : *this)
        out.append(part.toByteArray());
    return out;
}

FrameSplit separate_frames(const QByteArray &raw)
{
    FrameSplit out;
    out.frames = FrameList(raw);
    const auto *p = reinterpret_cast<const uint8_t *>(raw.constData());
    const qsizetype size = raw.size();
    qsizetype pos = 0;
    // Five bytes are the fewest that hold the preamble, the message id and both length bytes. With
    // four or fewer the loop stops and the bytes wait as leftover.
    while (size - pos > 4) {
        const uint8_t *f = p + pos;
        if (f[0] != PREAMBLE_0 || f[1] != PREAMBLE_1) {
            // A bad preamble ends the cut. The frames found before it are kept, and everything
            // from this position on goes into the fault, leaving the leftover empty.
            out.fault = FrameFault{QStringLiteral("PREAMBLE"),
                                   QStringLiteral("PREAMBLE 錯誤: ") +
                                       hex_pairs(QByteArrayView(raw).sliced(pos, 2)),
                                   raw.sliced(pos)};
            return out;
        }
        const qsizetype length = qsizetype(f[3]) | (qsizetype(f[4]) << 8);
        const qsizetype frame_size = length + FRAME_OVERHEAD;
        // A frame that runs past the buffer's end stops the cut without a fault, and its bytes
        // become the leftover.
        if (size - pos < frame_size) break;
        const uint8_t calc = frame_checksum(reinterpret_cast<const char *>(f), frame_size - 1);
        const uint8_t got = f[frame_size - 1];
        if (calc != got) {
            out.fault = FrameFault{QStringLiteral("CRC"),
                                   QStringLiteral("CRC 錯誤: calc-checksum=0x%1, raw-checksum=0x%2")
                                       .arg(calc, 2, 16, QLatin1Char('0'))
                                       .arg(got, 2, 16, QLatin1Char('0')),
                                   raw.sliced(pos)};
            return out;
        }
        // A stream of one frame size (keep-alives, curve points) is cut
        // without growing the list again and again.
        if (pos == 0) out.frames.reserve((size + frame_size - 1) / frame_size);
        out.frames.append(pos, frame_size);
        pos += frame_size;
    }
    if (pos == 0)
        out.leftover = raw;
    else if (pos < size)
        out.leftover = raw.sliced(pos);
    return out;
}

QString hex_pairs(QByteArrayView bytes, char sep)
{
    QString out;
    append_hex_pairs(out, bytes, sep);
    return out;
}

void append_hex_pairs(QString &out, QByteArrayView bytes, char sep)
{
    if (bytes.isEmpty()) return;
    static constexpr char digits[] = "0123456789abcdef";
    const qsizetype at = out.size();
    // A separator of '\0' joins the pairs without one, as QByteArray::toHex does.
    out.resize(at + bytes.size() * (sep ? 3 : 2) - (sep ? 1 : 0));
    QChar *p = out.data() + at;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i > 0 && sep) *p++ = QLatin1Char(sep);
        const auto b = uchar(bytes[i]);
        *p++ = QLatin1Char(digits[b >> 4]);
        *p++ = QLatin1Char(digits[b & 15]);
    }
}

QString hex_dump(QByteArrayView bytes, qsizetype cap)
{
    if (bytes.size() <= cap) return hex_pairs(bytes);
    // A negative cap counts as 0. Example: 300 bytes with the default cap of 256 give 256 pairs
    // followed by " ... 300 bytes".
    return hex_pairs(bytes.first(std::max<qsizetype>(cap, 0))) +
           QStringLiteral(" ... %1 bytes").arg(bytes.size());
}
