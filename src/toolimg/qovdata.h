#pragma once
// Packed-data container: an 8-byte header (the tag "QOV", an algorithm byte
// and 4 checksum bytes) in front of an unchanged body. The checksum is a plain
// byte sum: it finds a changed, lost or added byte, never who wrote the file.
// Its salt (the sum-xor variant's 16-bit mixing value) stands in the header
// in the clear, so a container whose checksum holds is intact, not trusted.
// Pure functions; any thread (the random salt draws from the shared generator).

#include "core/error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

inline constexpr char QOVD_TAG[] = "QOV"; // three bytes, no terminator in the header
constexpr int QOVD_TAG_SIZE = 3;
constexpr int QOVD_HEAD_SIZE = 8;

// Algorithm bytes.
constexpr uint8_t QOVD_CS_NONE = 0x00;   // checksum bytes carried, never checked
constexpr uint8_t QOVD_CS_SUM = 0x01;    // 32-bit byte sum
constexpr uint8_t QOVD_CS_SUMXOR = 0x88; // 16-bit salt, then the 16-bit byte sum XOR the salt

// Algorithm names.
inline constexpr char QOVD_ALGO_SUMXOR[] = "sumxor";
inline constexpr char QOVD_ALGO_SUM[] = "sum";
inline const QString DEFAULT_ALGO = QString::fromLatin1(QOVD_ALGO_SUMXOR);

// A container refused by qovd_unpack; the text is for the log.
class QovdError : public TavoError
{
public:
    using TavoError::TavoError;
};

// The sum of all bytes, each 0..255, without overflow for any real body.
quint64 qovd_byte_sum(QByteArrayView data);

// "sumxor" -> 0x88, "sum" -> 0x01, anything else (an empty name too) -> 0x00.
uint8_t qovd_algo_byte(const QString &algo);

// The header for the checksum value `csval`, cut to the field width of the
// algorithm. Under sum-xor the salt is `salt` AND 0xFFFF (0 included), or a
// random 1..65535 when no salt is given; the other algorithms ignore it.
QByteArray make_qovd_head(quint64 csval = 0, const QString &algo = DEFAULT_ALGO,
                          std::optional<qint64> salt = std::nullopt);

// The header for the body `data`: make_qovd_head over its byte sum.
QByteArray qovd_head(QByteArrayView data, const QString &algo = DEFAULT_ALGO,
                     std::optional<qint64> salt = std::nullopt);

// The header followed by the body; a text body is packed as its UTF-8 bytes.
QByteArray qovd_pack(QByteArrayView data, const QString &algo = DEFAULT_ALGO,
                     std::optional<qint64> salt = std::nullopt);
QByteArray qovd_pack_text(const QString &text, const QString &algo = DEFAULT_ALGO,
                          std::optional<qint64> salt = std::nullopt);

// Checks a whole container and splits it into (header, body). Checks, in this
// order: more than 8 bytes ("invalid qovd size"), the tag ("invalid qovd
// tag"), then the checksum of sum-xor ("invalid qovd sumxor checksum") or sum
// ("invalid qovd checksum"); any other algorithm byte passes unchecked.
// Throws QovdError.
std::pair<QByteArray, QByteArray> qovd_unpack(QByteArrayView raw);
// The same checks; the body as a view into `raw`, nothing copied.
QByteArrayView qovd_body(QByteArrayView raw);

// qovd_unpack with the body decoded as UTF-8; malformed UTF-8 throws QovdError.
std::pair<QByteArray, QString> qovd_unpack_text(QByteArrayView raw);
