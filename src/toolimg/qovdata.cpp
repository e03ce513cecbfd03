/*
 * Builds and checks the QOV container, a header of tag, algorithm byte and checksum field followed
 * by the body unchanged. Packing sums the body with qovd_byte_sum and make_qovd_head lays that sum
 * into the header. Unpacking goes through qovd_body, which checks size, tag and checksum before
 * anything is copied, and the text variants add only UTF-8 encoding going in and a UTF-8 check
 * coming out.
 */
#include "toolimg/qovdata.h"

#include "tooldata/mdtype.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <cstring>

namespace {

// Little-endian field access at a byte offset with no bounds check; callers use only offsets 4 and
// 6 of a header already known to be 8 bytes long.
void put_u16(QByteArray &b, int at, quint16 v)
{
    qToLittleEndian<quint16>(v, b.data() + at);
}

void put_u32(QByteArray &b, int at, quint32 v)
{
    qToLittleEndian<quint32>(v, b.data() + at);
}

quint16 get_u16(QByteArrayView b, int at)
{
    return qFromLittleEndian<quint16>(b.data() + at);
}

quint32 get_u32(QByteArrayView b, int at)
{
    return qFromLittleEndian<quint32>(b.data() + at);
}

} // namespace

quint64 qovd_byte_sum(QByteArrayView data)
{
    // Eight bytes at a time: each word's bytes are added in four 16-bit
    // lanes, which cannot overflow within 128 words (2 x 255 a word).
    constexpr quint64 LANES = 0x00FF00FF00FF00FFULL;
    const char *p = data.data();
    qsizetype n = data.size();
    quint64 s = 0;
    // Byte order inside a word does not matter, since every byte lands in some lane and all lanes
    // are added; a lane gains at most 2 x 255 per word, so 128 words reach 65,280, under 65,536,
    // before the lanes are folded into s.
    while (n >= 8) {
        quint64 lanes = 0;
        for (int k = 0; k < 128 && n >= 8; ++k, p += 8, n -= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            lanes += (w & LANES) + ((w >> 8) & LANES);
        }
        s += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
    }
    for (; n > 0; --n, ++p)
        s += static_cast<uint8_t>(*p);
    return s;
}

uint8_t qovd_algo_byte(const QString &algo)
{
    if (algo == QLatin1StringView(QOVD_ALGO_SUMXOR)) return QOVD_CS_SUMXOR;
    if (algo == QLatin1StringView(QOVD_ALGO_SUM)) return QOVD_CS_SUM;
    return QOVD_CS_NONE;
}

QByteArray make_qovd_head(quint64 csval, const QString &algo, std::optional<qint64> salt)
{
    QByteArray head(QOVD_HEAD_SIZE, '\0');
    std::memcpy(head.data(), QOVD_TAG, QOVD_TAG_SIZE);
    const uint8_t cs = qovd_algo_byte(algo);
    head[QOVD_TAG_SIZE] = static_cast<char>(cs);
    // Sum-xor keeps 16 bits: bytes 4-5 hold the salt, bytes 6-7 the sum's low 16 bits XOR the
    // salt, so sum 0x1234 with salt 0x00FF stores 0x12CB. A negative salt is masked as well, so -1
    // becomes 0xFFFF.
    if (cs == QOVD_CS_SUMXOR) {
        // The salt only varies the stored word; anyone can recompute it.
        const quint16 k = salt
                              ? static_cast<quint16>(static_cast<quint64>(*salt) & 0xFFFF)
                              : static_cast<quint16>(QRandomGenerator::global()->bounded(1, 65536));
        put_u16(head, 4, k);
        put_u16(head, 6, static_cast<quint16>((csval & 0xFFFF) ^ k));
    } else {
        // Both sum and none store the low 32 bits of the sum here; under none the field is written
        // but qovd_body never compares it.
        put_u32(head, 4, static_cast<quint32>(csval & 0xFFFFFFFF));
    }
    return head;
}

QByteArray qovd_head(QByteArrayView data, const QString &algo, std::optional<qint64> salt)
{
    return make_qovd_head(qovd_byte_sum(data), algo, salt);
}

QByteArray qovd_pack(QByteArrayView data, const QString &algo, std::optional<qint64> salt)
{
    QByteArray out = qovd_head(data, algo, salt);
    out.append(data);
    return out;
}

QByteArray qovd_pack_text(const QString &text, const QString &algo, std::optional<qint64> salt)
{
    return qovd_pack(text.toUtf8(), algo, salt);
}

std::pair<QByteArray, QByteArray> qovd_unpack(QByteArrayView raw)
{
    // qovd_body runs first, so raw.first(QOVD_HEAD_SIZE) is taken only once the size is known to
    // exceed the header.
    const QByteArrayView body = qovd_body(raw);
    return {raw.first(QOVD_HEAD_SIZE).toByteArray(), body.toByteArray()};
}

QByteArrayView qovd_body(QByteArrayView raw)
{
    // Exactly 8 bytes, a header with an empty body, is refused too.
    if (raw.size() <= QOVD_HEAD_SIZE) throw QovdError(QStringLiteral("invalid qovd size"));
    if (raw.first(QOVD_TAG_SIZE) != QByteArrayView(QOVD_TAG, QOVD_TAG_SIZE))
        throw QovdError(QStringLiteral("invalid qovd tag"));
    const QByteArrayView body = raw.sliced(QOVD_HEAD_SIZE);
    const quint64 s = qovd_byte_sum(body);
    switch (static_cast<uint8_t>(raw[QOVD_TAG_SIZE])) {
    case QOVD_CS_SUMXOR:
        if (get_u16(raw, 6) != ((s & 0xFFFF) ^ get_u16(raw, 4)))
            throw QovdError(QStringLiteral("invalid qovd sumxor checksum"));
        break;
    case QOVD_CS_SUM:
        if (get_u32(raw, 4) != (s & 0xFFFFFFFF))
            throw QovdError(QStringLiteral("invalid qovd checksum"));
        break;
    default:
        break;
    }
    return body;
}

std::pair<QByteArray, QString> qovd_unpack_text(QByteArrayView raw)
{
    auto [head, body] = qovd_unpack(raw);
    // Checked before decoding because QString::fromUtf8 would replace malformed sequences rather
    // than fail.
    if (!is_valid_utf8(body.constData(), body.size()))
        throw QovdError(QStringLiteral("invalid UTF-8 in the qovd body"));
    return {head, QString::fromUtf8(body)};
}
