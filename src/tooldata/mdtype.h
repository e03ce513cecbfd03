#pragma once
// Element types of the packed record codec (MemData): their widths, value
// ranges and text names, and the per-type packing of one element.
// Pure functions and constant tables: any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

enum class MdType : uint8_t { u8, i8, u16, i16, u32, i32, f32, f64, zstr, bytes };

enum class ByteOrder : uint8_t { Little, Big };

// One row of the type table.
struct MdTypeSpec
{
    MdType type;
    const char *name; // "u8", "i16", "zstr", ...
    int width;        // bytes of one element; 1 for zstr/bytes (their count is the width)
    bool integer;     // stored as a two's-complement or unsigned integer
    bool is_signed;   // integer with a sign
    bool real;        // IEEE 754 float
    char format;      // struct-style code: B b H h I i f d s
    qint64 min;       // integer range (integers only)
    qint64 max;
};

// The type table, indexed by MdType.
const MdTypeSpec &mdtype_spec(MdType type);
// Type by its name ("u8" ...); nullopt for an unknown name.
std::optional<MdType> mdtype_from_name(const QString &name);

inline bool mdtype_is_numeric(MdType t)
{
    return t != MdType::zstr && t != MdType::bytes;
}

// Checks that `value` fits an element of type `type` (an integer in range for the
// integer types, a number for the reals, a text for zstr, bytes for bytes) and
// returns it in the form the codec holds: qint64, double, QString or QByteArray.
// A whole-valued real is accepted in an integer field. On failure returns
// nullopt and sets `why` to the reason (without the field name).
std::optional<QVariant> mdtype_normalize(MdType type, const QVariant &value, QString *why);

// Writes one normalized element at `dst` (width bytes; `count` bytes for
// zstr/bytes). A zstr text is cut at a UTF-8 character boundary, bytes cut
// plainly, both NUL-filled to `count`.
void mdtype_pack(MdType type, const QVariant &value, int count, ByteOrder order, char *dst);

// Reads one element at `src` (width bytes; `count` bytes for zstr/bytes).
QVariant mdtype_unpack(MdType type, const char *src, int count, ByteOrder order);

// The integer element at `src` when `type` is an integer type stored
// little-endian (the tools' own blocks), read straight into `out`, as
// mdtype_unpack reads it; false for any other element.
inline bool mdtype_unpack_le_int(MdType type, const char *src, ByteOrder order, qint64 *out)
{
    if (order != ByteOrder::Little) return false;
    const auto *u = reinterpret_cast<const unsigned char *>(src);
    switch (type) {
    case MdType::u8:
        *out = u[0];
        return true;
    case MdType::i8:
        *out = static_cast<signed char>(u[0]);
        return true;
    case MdType::u16:
        *out = quint16(u[0] | u[1] << 8);
        return true;
    case MdType::i16:
        *out = qint16(quint16(u[0] | u[1] << 8));
        return true;
    case MdType::u32:
        *out = quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
        return true;
    case MdType::i32:
        *out =
            qint32(quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24);
        return true;
    default:
        return false;
    }
}

// The UTF-8 bytes of `text`, at most `limit` bytes, never ending inside a
// multi-byte character.
QByteArray utf8_cut(const QString &text, int limit);

// True when `data` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(const char *data, qsizetype size);

// Text of a NUL-filled byte field from a tool: trailing NUL bytes removed
// (inner ones kept), decoded as UTF-8, or when that fails as ASCII with "?"
// for every byte outside ASCII.
QString safety_bytes_decode(QByteArrayView b);
