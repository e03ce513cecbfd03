/*
 * Turns numbers and QVariant values into the texts that writers and logs print. fmt_real_to does
 * the work on a caller's buffer. It takes std::to_chars' shortest scientific digits, splits them
 * into a digit string and a decimal exponent, and lays them out in fixed or exponent form.
 * fmt_real wraps that text in a QString, and append_value_repr writes it straight onto a growing
 * string. value_text gives the plain forms, value_repr the quoted log forms built on them, and
 * values_repr joins those for lists.
 */
#include "core/numfmt.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

char *put_chars(char *out, const char *text)
{
    while (*text)
        *out++ = *text++;
    return out;
}

char *put_zeros(char *out, int n)
{
    for (; n > 0; --n)
        *out++ = '0';
    return out;
}

} // namespace

char *fmt_real_to(char *out, double v)
{
    // The special values have no digits or exponent, so they are handled before the parsing below.
    if (std::isnan(v)) return put_chars(out, "nan");
    if (std::isinf(v)) return put_chars(out, v > 0 ? "inf" : "-inf");

    // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]X
    char sci[FMT_REAL_MAX];
    const char *const end =
        std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
    const char *p = sci;
    // The sign is copied out and skipped, so the scan below sees only digits, the point and the
    // exponent.
    if (*p == '-') {
        *out++ = '-';
        ++p;
    }
    char digits[FMT_REAL_MAX];
    int nd = 0;
    // Collects the significant digits without the point: "1.2345e+03" gives the digits 12345 and
    // nd 5.
    for (; p != end && *p != 'e'; ++p)
        if (*p != '.') digits[nd++] = *p;
    int exp = 0;
    if (p != end) {
        ++p; // 'e'
        const bool neg_exp = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        for (; p != end; ++p)
            exp = exp * 10 + (*p - '0');
        if (neg_exp) exp = -exp;
    }

    // Fixed form uses point = exp + 1. "1.2e-04" has point -3 and gives "0.", three zeros and
    // "12". "1e+02" has point 3, more than nd 1, and gives "100.0". "1.2345e+03" has point 4 and
    // gives "1234.5". Zero, "0e+00", gives "0.0".
    if (exp >= -4 && exp < 16) {
        const int point = exp + 1; // digits before the decimal point
        if (point <= 0) {
            out = put_chars(out, "0.");
            out = put_zeros(out, -point);
            out = std::copy(digits, digits + nd, out);
        } else if (point >= nd) {
            out = std::copy(digits, digits + nd, out);
            out = put_zeros(out, point - nd);
            out = put_chars(out, ".0");
        } else {
            out = std::copy(digits, digits + point, out);
            *out++ = '.';
            out = std::copy(digits + point, digits + nd, out);
        }
        return out;
    }
    *out++ = digits[0];
    // Exponent form keeps one digit before the point and writes a point only when more digits
    // follow, so 1e16 becomes "1e+16".
    if (nd > 1) {
        *out++ = '.';
        out = std::copy(digits + 1, digits + nd, out);
    }
    *out++ = 'e';
    *out++ = exp < 0 ? '-' : '+';
    const int a = exp < 0 ? -exp : exp;
    // The exponent gets at least two digits, as in "1e-05"; wider ones are written in full.
    if (a < 10) *out++ = '0';
    return std::to_chars(out, out + 4, a).ptr;
}

QString fmt_int_grouped(qint64 n)
{
    QString digits = QString::number(n).remove(QLatin1Char('-'));
    // Commas go in from the right every three digits, after the sign is stripped. For 1234567 one
    // goes before place 4, then one before place 1, giving "1,234,567".
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

QString fmt_real(double v)
{
    char buf[FMT_REAL_MAX];
    const char *end = fmt_real_to(buf, v);
    return QString::fromLatin1(buf, static_cast<qsizetype>(end - buf));
}

bool is_integer_variant(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool is_real_variant(const QVariant &v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

QString value_text(const QVariant &v)
{
    if (!v.isValid()) return QString();
    // Reals are tested before the generic toString so they take fmt_real's form; bools print as
    // True or False, and byte arrays as hex.
    if (is_real_variant(v)) return fmt_real(v.toDouble());
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (v.typeId() == QMetaType::QByteArray) return QString::fromLatin1(v.toByteArray().toHex());
    return v.toString();
}

void append_value_repr(QString &out, const QVariant &v)
{
    char buf[FMT_REAL_MAX];
    // Numbers go through a stack buffer straight onto `out`, so no QString is made for each value.
    // Types not listed here, the char types and bool among them, go through value_repr.
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::Short: {
        const char *end = std::to_chars(buf, buf + sizeof buf, v.toLongLong()).ptr;
        out += QLatin1StringView(buf, end);
        return;
    }
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort: {
        const char *end = std::to_chars(buf, buf + sizeof buf, v.toULongLong()).ptr;
        out += QLatin1StringView(buf, end);
        return;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const char *end = fmt_real_to(buf, v.toDouble());
        out += QLatin1StringView(buf, end);
        return;
    }
    case QMetaType::QString:
        out += QLatin1Char('\'');
        // The text is read in place from the variant rather than through toString.
        out += *static_cast<const QString *>(v.constData());
        out += QLatin1Char('\'');
        return;
    default:
        out += value_repr(v);
    }
}

QString values_repr(const QVariantList &vals)
{
    QStringList parts;
    for (const QVariant &v : vals)
        parts << value_repr(v);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString value_repr(const QVariant &v)
{
    if (!v.isValid()) return QStringLiteral("null");
    if (v.typeId() == QMetaType::QString)
        return QLatin1Char('\'') + v.toString() + QLatin1Char('\'');
    return value_text(v);
}
