#pragma once
// Numbers as text and integer arithmetic with floor semantics, shared by
// every CSV, log and glossary writer.

#include <QString>
#include <QVariant>

#include <cstdint>

// Shortest round-trip digits with at least one decimal ("2.0", "0.1"),
// fixed notation for decimal exponents -4 to 15, exponent form outside
// ("1e-05", "1e+16"); "nan", "inf", "-inf" for the special values.
QString fmt_real(double v);

// An integer with a comma between groups of three digits ("12,300", "-1,000").
QString fmt_int_grouped(qint64 n);

// The most characters fmt_real writes.
inline constexpr int FMT_REAL_MAX = 32;
// fmt_real's text written to `out`, which has room for FMT_REAL_MAX
// characters, without allocating; returns the end of the text.
char *fmt_real_to(char *out, double v);

// Integers as decimal, reals through fmt_real, texts as they are, NULL as "".
QString value_text(const QVariant &v);

// Like value_text but texts quoted with '…' and NULL as "null" (log forms).
QString value_repr(const QVariant &v);
// value_repr(v) appended to `out`, numbers without a text of their own in
// between (the records a worker logs hold dozens).
void append_value_repr(QString &out, const QVariant &v);

// "[<value_repr>, ...]" of a list of values, for log lines.
QString values_repr(const QVariantList &vals);

// Floor division and modulo (the result of floormod has the divisor's sign).
// The divisor must not be 0.
constexpr int64_t floordiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

constexpr int64_t floormod(int64_t a, int64_t b)
{
    return a - floordiv(a, b) * b;
}

// True when the variant holds an integer type (bool excluded).
bool is_integer_variant(const QVariant &v);
// True when the variant holds a floating-point number.
bool is_real_variant(const QVariant &v);
// The qint64 or the double that `v` holds, or nullptr when it holds another
// type: the types decoded blocks hold, read without a conversion.
inline const qint64 *int64_in(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<qint64>()
               ? static_cast<const qint64 *>(v.constData())
               : nullptr;
}
inline const double *double_in(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<double>()
               ? static_cast<const double *>(v.constData())
               : nullptr;
}
