/*
 * Implements the element types of the packed record codec: a constant table of per-type widths,
 * format codes and integer ranges, the checks that turn an incoming value into its held form, and
 * the byte-level packing and unpacking of one element. mdtype_pack expects a value that has
 * already passed mdtype_normalize, and it converts without checking. mdtype_unpack is its inverse,
 * and for text it ends in safety_bytes_decode and is_valid_utf8. Byte order is applied by shifting
 * one byte at a time, so the host's own order never matters.
 */
#include "tooldata/mdtype.h"

#include "core/numfmt.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Upper bound for unsigned 64-bit inputs: a larger value cannot become a qint64, so it is refused
// before conversion.
constexpr qint64 I64MAX = std::numeric_limits<qint64>::max();

// The rows must stay in the order of the MdType enumerators, because mdtype_spec indexes this
// array by the enum's numeric value. Only the integer rows use min and max, and the LL suffix
// keeps the u32 maximum inside qint64.
const MdTypeSpec kSpecs[] = {
    {MdType::u8, "u8", 1, true, false, false, 'B', 0, 255},
    {MdType::i8, "i8", 1, true, true, false, 'b', -128, 127},
    {MdType::u16, "u16", 2, true, false, false, 'H', 0, 65535},
    {MdType::i16, "i16", 2, true, true, false, 'h', -32768, 32767},
    {MdType::u32, "u32", 4, true, false, false, 'I', 0, 4294967295LL},
    {MdType::i32, "i32", 4, true, true, false, 'i', -2147483648LL, 2147483647LL},
    {MdType::f32, "f32", 4, false, true, true, 'f', 0, 0},
    {MdType::f64, "f64", 8, false, true, true, 'd', 0, 0},
    {MdType::zstr, "zstr", 1, false, false, false, 's', 0, 0},
    {MdType::bytes, "bytes", 1, false, false, false, 's', 0, 0},
};

// Names the kind of a rejected value for error messages. The specific types are tested first, so a
// bool or double never reaches the generic integer test, and any other type falls back to Qt's
// type name.
QString kind_name(const QVariant &v)
{
    if (!v.isValid()) return QStringLiteral("null");
    switch (v.typeId()) {
    case QMetaType::QString:
        return QStringLiteral("text");
    case QMetaType::QByteArray:
        return QStringLiteral("bytes");
    case QMetaType::Double:
    case QMetaType::Float:
        return QStringLiteral("real");
    case QMetaType::Bool:
        return QStringLiteral("bool");
    case QMetaType::QVariantList:
        return QStringLiteral("list");
    default:
        break;
    }
    if (is_integer_variant(v)) return QStringLiteral("integer");
    return QString::fromLatin1(v.typeName());
}

// Writes the low `width` bytes of u, and shift picks the byte for slot i. Example: u = 0x1234 with
// width 2 gives 34 12 in Little order and 12 34 in Big. Higher bytes of u are dropped, which is
// how a negative integer ends up as its two's-complement pattern.
void put_uint(quint64 u, int width, ByteOrder order, char *dst)
{
    for (int i = 0; i < width; ++i) {
        const int shift = 8 * (order == ByteOrder::Little ? i : width - 1 - i);
        dst[i] = static_cast<char>((u >> shift) & 0xFF);
    }
}

// Inverse of put_uint: assembles width bytes into an unsigned value with no sign extension. Each
// byte is read as unsigned char, so a byte such as 0xFF does not spread sign bits.
quint64 get_uint(const char *src, int width, ByteOrder order)
{
    quint64 u = 0;
    for (int i = 0; i < width; ++i) {
        const int shift = 8 * (order == ByteOrder::Little ? i : width - 1 - i);
        u |= quint64(static_cast<unsigned char>(src[i])) << shift;
    }
    return u;
}

} // namespace

const MdTypeSpec &mdtype_spec(MdType type)
{
    // There is no bounds check here, so type must be one of the enumerators.
    return kSpecs[static_cast<int>(type)];
}

std::optional<MdType> mdtype_from_name(const QString &name)
{
    // Linear search with an exact comparison, so the case of the name matters.
    for (const auto &s : kSpecs)
        if (name == QLatin1String(s.name)) return s.type;
    return std::nullopt;
}

std::optional<QVariant> mdtype_normalize(MdType type, const QVariant &value, QString *why)
{
    const MdTypeSpec &spec = mdtype_spec(type);
    const int tid = value.isValid() ? value.typeId() : QMetaType::UnknownType;
    auto fail = [&](const QString &reason) -> std::optional<QVariant> {
        if (why) *why = reason;
        return std::nullopt;
    };

    if (spec.integer) {
        qint64 iv = 0;
        // A bool counts as 0 or 1.
        if (tid == QMetaType::Bool) {
            iv = value.toBool() ? 1 : 0;
        } else if (tid == QMetaType::ULongLong || tid == QMetaType::ULong) {
            const quint64 u = value.toULongLong();
            // Tested against I64MAX before the cast, because a larger value would wrap negative
            // and could then pass the range check below.
            if (u > quint64(I64MAX))
                return fail(QStringLiteral("%1 is out of range for %2 (%3..%4)")
                                .arg(u)
                                .arg(QLatin1String(spec.name))
                                .arg(spec.min)
                                .arg(spec.max));
            iv = qint64(u);
        } else if (is_integer_variant(value)) {
            iv = value.toLongLong();
        } else if (tid == QMetaType::Double || tid == QMetaType::Float) {
            const double d = value.toDouble();
            // A real must be finite and whole: 3.0 becomes 3, while 3.5 and NaN fail.
            if (!std::isfinite(d) || d != std::floor(d))
                return fail(QStringLiteral("an integer is required, got real %1").arg(fmt_real(d)));
            // The range is checked while the value is still a double, so the qint64 cast below
            // never sees an out-of-range value; for example, 300.0 for u8 fails here.
            if (d < double(spec.min) || d > double(spec.max))
                return fail(QStringLiteral("%1 is out of range for %2 (%3..%4)")
                                .arg(fmt_real(d))
                                .arg(QLatin1String(spec.name))
                                .arg(spec.min)
                                .arg(spec.max));
            iv = qint64(d);
        } else {
            return fail(QStringLiteral("an integer is required, got %1").arg(kind_name(value)));
        }
        // One range test covers every accepted source: -1 for u8 fails and 255 passes.
        if (iv < spec.min || iv > spec.max)
            return fail(QStringLiteral("%1 is out of range for %2 (%3..%4)")
                            .arg(iv)
                            .arg(QLatin1String(spec.name))
                            .arg(spec.min)
                            .arg(spec.max));
        // Every integer type is held as qint64, whatever its width.
        return QVariant(iv);
    }
    if (spec.real) {
        double d = 0;
        // Integers and bools are widened to double for the real types.
        if (tid == QMetaType::Double || tid == QMetaType::Float || tid == QMetaType::Bool ||
            is_integer_variant(value) || tid == QMetaType::ULongLong)
            d = value.toDouble();
        else
            return fail(QStringLiteral("a number is required, got %1").arg(kind_name(value)));
        // Only finite values above the float limit fail. Infinities and NaN pass and later pack as
        // their float counterparts.
        if (type == MdType::f32 && std::isfinite(d) && std::fabs(d) > double(FLT_MAX))
            return fail(QStringLiteral("%1 is out of range for f32").arg(fmt_real(d)));
        return QVariant(d);
    }
    // Text and bytes are returned unchanged. Their length is not checked here, because packing
    // cuts them to the field's count.
    if (type == MdType::zstr) {
        if (tid != QMetaType::QString)
            return fail(QStringLiteral("a text is required, got %1").arg(kind_name(value)));
        return value;
    }
    if (tid != QMetaType::QByteArray)
        return fail(QStringLiteral("bytes are required, got %1").arg(kind_name(value)));
    return value;
}

QByteArray utf8_cut(const QString &text, int limit)
{
    QByteArray b = text.toUtf8();
    if (b.size() <= limit) return b;
    // Example: "aé" is 61 C3 A9. With limit 2, k starts at 2 on A9, a continuation byte, and steps
    // back to the lead byte C3 at 1, so the result is the single byte 61.
    qsizetype k = limit;
    // Step back over continuation bytes so that no character is split.
    while (k > 0 && (static_cast<unsigned char>(b[k]) & 0xC0) == 0x80)
        --k;
    b.truncate(k);
    return b;
}

void mdtype_pack(MdType type, const QVariant &value, int count, ByteOrder order, char *dst)
{
    const MdTypeSpec &spec = mdtype_spec(type);
    // No type or range check happens here, because the value is assumed to be normalized already.
    if (spec.integer) {
        // A negative value becomes its two's-complement pattern cut to the width: -2 as
        // little-endian i16 is FE FF.
        put_uint(static_cast<quint64>(value.toLongLong()), spec.width, order, dst);
    } else if (type == MdType::f32) {
        // The real types copy their IEEE bit pattern with memcpy, then go through the same
        // byte-order writer as the integers.
        const float f = static_cast<float>(value.toDouble());
        quint32 u;
        std::memcpy(&u, &f, 4);
        put_uint(u, 4, order, dst);
    } else if (type == MdType::f64) {
        const double d = value.toDouble();
        quint64 u;
        std::memcpy(&u, &d, 8);
        put_uint(u, 8, order, dst);
    } else {
        // Text and bytes always fill exactly count bytes: the cut keeps at most count and memset
        // NUL-fills the rest, so a value of exactly count bytes carries no terminator.
        const QByteArray b = type == MdType::zstr ? utf8_cut(value.toString(), count)
                                                  : value.toByteArray().left(count);
        std::memcpy(dst, b.constData(), size_t(b.size()));
        std::memset(dst + b.size(), 0, size_t(count - b.size()));
    }
}

QVariant mdtype_unpack(MdType type, const char *src, int count, ByteOrder order)
{
    // The tools' own blocks: little-endian integers, read without the
    // byte-by-byte loop below (same values).
    if (qint64 v; mdtype_unpack_le_int(type, src, order, &v)) return QVariant(v);
    const MdTypeSpec &spec = mdtype_spec(type);
    // General integer path, reached only for big-endian order.
    if (spec.integer) {
        const quint64 u = get_uint(src, spec.width, order);
        if (!spec.is_signed) return QVariant(qint64(u));
        const int bits = 8 * spec.width;
        const quint64 sign = quint64(1) << (bits - 1);
        // Sign extension by subtracting 2^bits when the top bit is set: an i16 read as 0xFFFE
        // gives 65534 - 65536 = -2.
        return QVariant(qint64(u & sign ? qint64(u) - (qint64(1) << bits) : qint64(u)));
    }
    if (type == MdType::f32) {
        const quint32 u = quint32(get_uint(src, 4, order));
        float f;
        std::memcpy(&f, &u, 4);
        // f32 is widened to double, the held form of every real.
        return QVariant(double(f));
    }
    if (type == MdType::f64) {
        const quint64 u = get_uint(src, 8, order);
        double d;
        std::memcpy(&d, &u, 8);
        return QVariant(d);
    }
    // zstr drops its trailing NULs and decodes the rest, while bytes keeps all count bytes, NULs
    // included.
    if (type == MdType::zstr) return QVariant(safety_bytes_decode(QByteArrayView(src, count)));
    return QVariant(QByteArray(src, count));
}

bool is_valid_utf8(const char *data, qsizetype size)
{
    const auto *s = reinterpret_cast<const unsigned char *>(data);
    qsizetype i = 0;
    while (i < size) {
        // Plain ASCII, the usual text, eight bytes a step.
        if (uint64_t w;
            size - i >= 8 && (std::memcpy(&w, s + i, 8), (w & 0x8080808080808080u) == 0)) {
            i += 8;
            continue;
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // n is the number of continuation bytes after the lead. lo..hi bounds only the first of
        // them, and the others must lie in 0x80..0xBF.
        int n;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0)
                lo = 0xA0; // no overlong forms
            else if (c == 0xED)
                hi = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F; // nothing above U+10FFFF
        } else {
            // Bytes 0x80..0xC1 and 0xF5..0xFF never start a character here, including the overlong
            // two-byte leads 0xC0 and 0xC1.
            return false;
        }
        // The whole sequence must fit: a lead at i needs bytes i+1..i+n, so a character cut off at
        // the end of the data fails.
        if (size - i <= n) return false;
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (int k = 2; k <= n; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

QString safety_bytes_decode(QByteArrayView b)
{
    // Text fields are mostly zero fill: it is passed over eight bytes a step.
    qsizetype n = b.size();
    for (uint64_t w; n >= 8 && (std::memcpy(&w, b.data() + n - 8, 8), w == 0);)
        n -= 8;
    // The remaining zero bytes are trimmed one at a time, and NULs inside the text stay.
    while (n > 0 && b[n - 1] == '\0')
        --n;
    if (is_valid_utf8(b.constData(), n)) return QString::fromUtf8(b.constData(), n);
    // Fallback for invalid UTF-8: one character per byte, with '?' for every byte of 0x80 or
    // above, so the text's length equals n.
    QString out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(b[i]);
        out[i] = c < 0x80 ? QChar(c) : QChar(u'?');
    }
    return out;
}
