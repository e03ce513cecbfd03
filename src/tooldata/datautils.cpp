/*
 * Implements the byte, Modbus word, number and text helpers. Words are built through
 * bytes_to_words and read back through words_bytes, which both ASCII readers share, so trailing
 * NULs are trimmed in one place. The two-word integer helpers pack and unpack a 32-bit value in
 * either word order. suid holds the one shared counter.
 */
#include "tooldata/datautils.h"

#include "core/numfmt.h"
#include "tooldata/units.h"

#include <atomic>
#include <cmath>

namespace {

quint16 word_of(const char *p, bool big)
{
    const auto hi = static_cast<unsigned char>(p[big ? 0 : 1]);
    const auto lo = static_cast<unsigned char>(p[big ? 1 : 0]);
    return quint16((hi << 8) | lo);
}

QByteArray words_bytes(const Words &words, bool big)
{
    QByteArray out;
    out.reserve(words.size() * 2);
    for (quint16 w : words) {
        const char hi = char(w >> 8), lo = char(w & 0xFF);
        out.append(big ? hi : lo);
        out.append(big ? lo : hi);
    }
    // Only trailing NULs are dropped, and a NUL inside stays: words [0x4100, 0x4200] with big give
    // "A\0B".
    while (!out.isEmpty() && out.back() == '\0')
        out.chop(1);
    return out;
}

} // namespace

Words bytes_to_words(QByteArrayView d, int nw, bool big)
{
    Words out;
    out.reserve(qMax(0, nw));
    for (int i = 0; i < nw; ++i) {
        const qsizetype at = qsizetype(i) * 2;
        // Past the data a word is 0, and an odd last byte pairs with NUL: "ABC" with nw 3 and big
        // gives 0x4142, 0x4300, 0.
        if (at >= d.size()) {
            out.append(0);
            continue;
        }
        const char pair[2] = {d[at], at + 1 < d.size() ? d[at + 1] : '\0'};
        out.append(word_of(pair, big));
    }
    return out;
}

Words ascii_to_words(const QString &s, int nw, bool big)
{
    // One "?" per character: a character outside the BMP is two UTF-16 units
    // but still one character.
    QByteArray b;
    b.reserve(s.size());
    for (char32_t c : s.toUcs4())
        b.append(c < 0x80 ? char(c) : '?');
    return bytes_to_words(b, nw, big);
}

Words int_to_w2(qint64 v, bool big)
{
    // Keeps the low 32 bits of the two's-complement form: -1 gives [0xFFFF, 0xFFFF], and
    // 0x100000005 gives [0, 5] with big.
    const quint32 u = quint32(quint64(v) & 0xFFFFFFFFu);
    const quint16 hi = quint16(u >> 16), lo = quint16(u & 0xFFFF);
    return big ? Words{hi, lo} : Words{lo, hi};
}

Words val_to_w2(double v, bool big)
{
    return int_to_w2(fround_int(v), big);
}

Words val_to_w2(const QVariant &v, bool big)
{
    if (is_integer_variant(v) || v.typeId() == QMetaType::Bool)
        return int_to_w2(v.toLongLong(), big);
    return val_to_w2(v.toDouble(), big);
}

qint64 w2_to_int(quint16 w0, quint16 w1, bool is_signed, bool big)
{
    const quint32 u = big ? (quint32(w0) << 16) | w1 : (quint32(w1) << 16) | w0;
    // Subtracting 2^32 turns bit 31 into the sign, so 0xFFFFFFFE becomes -2.
    if (is_signed && (u & 0x80000000u)) return qint64(u) - (qint64(1) << 32);
    return qint64(u);
}

qint64 w2_to_int(const Words &w, bool is_signed, bool big)
{
    return w2_to_int(w.value(0), w.value(1), is_signed, big);
}

QString words_to_ascii(const Words &words, bool big)
{
    const QByteArray b = words_bytes(words, big);
    QString out(b.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < b.size(); ++i) {
        const auto c = static_cast<unsigned char>(b[i]);
        out[i] = c < 0x80 ? QChar(c) : QChar(QChar::ReplacementCharacter);
    }
    return out;
}

QByteArray words_to_ascii_bytes(const Words &words, bool big)
{
    QByteArray b = words_bytes(words, big);
    for (char &c : b) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126) c = '?';
    }
    return b;
}

QByteArray fixed_bytes(QByteArrayView d, int l)
{
    QByteArray out = d.first(qMin<qsizetype>(d.size(), qMax(0, l))).toByteArray();
    if (out.size() < l) out.append(QByteArray(l - out.size(), '\0'));
    return out;
}

qint64 bytes_int(QByteArrayView b, ByteOrder order, bool is_signed)
{
    const qsizetype n = qMin<qsizetype>(b.size(), 8);
    quint64 u = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // Little reads the bytes from last to first, so [0x01, 0x02] gives 0x0201 and Big gives
        // 0x0102; bytes past the eighth are ignored.
        const qsizetype at = order == ByteOrder::Little ? n - 1 - i : i;
        u = (u << 8) | static_cast<unsigned char>(b[at]);
    }
    // Sign extension applies only to 1 to 7 bytes, because with 8 the cast already carries the
    // sign; signed [0xFF] gives 255 - 256 = -1.
    if (is_signed && n > 0 && n < 8 && (u >> (8 * n - 1)) & 1)
        return qint64(u) - (qint64(1) << (8 * n));
    return qint64(u);
}

QDateTime dtnow()
{
    return QDateTime::currentDateTime();
}

int find_val_level(double val, const QList<double> &levels, bool descending)
{
    for (qsizetype i = 0; i < levels.size(); ++i)
        if (descending ? val >= levels[i] : val <= levels[i]) return int(i);
    return int(levels.size());
}

QString nums_repr(const QVariantList &nums, int n, const QString &sep, const QString &ellipsis)
{
    QStringList parts;
    // With n 3, four numbers print whole, while [1, 2, 3, 4, 5] gives "1, 2, ..., 5".
    if (nums.size() <= n + 1) {
        for (const QVariant &v : nums)
            parts.append(value_text(v));
        return parts.join(sep);
    }
    for (int i = 0; i < n - 1; ++i)
        parts.append(value_text(nums.at(i)));
    return parts.join(sep) + ellipsis + value_text(nums.last());
}

QString smart_capitalize(const QString &s)
{
    QStringList words = s.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (QString &w : words)
        if (w != w.toUpper() && !w.contains(u'.')) w = w.toLower();
    QString out = words.join(u' ');
    if (!out.isEmpty()) out[0] = out[0].toUpper();
    return out;
}

qint64 suid()
{
    // The atomic increment gives each call its own number, from 1 up, even across threads.
    static std::atomic<qint64> counter{0};
    return ++counter;
}
