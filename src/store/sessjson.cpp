/*
 * Converts session values to and from JSON text. Writing walks a QVariant recursively: dump()
 * picks a branch by the variant's type and appends everything to one output string, with helpers
 * for escaped texts, arrays and "key: value" pairs. Reading is a recursive-descent Reader that
 * moves one index through a borrowed string. It accepts exactly one value, optionally surrounded
 * by whitespace, and keeps integers apart from reals by how each number was written.
 * sess_json_loads returns an invalid QVariant whenever parsing fails.
 */
#include "store/sessjson.h"

#include "core/numfmt.h"
#include "core/record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <cmath>

namespace {

void dump(const QVariant &v, QString &out);

void dump_string(const QString &s, QString &out)
{
    static const char hex[] = "0123456789abcdef";
    out += QLatin1Char('"');
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        switch (u) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        default:
            if (u < 0x20 || u > 0x7e) {
                // UTF-16 code units, so characters beyond the BMP become a
                // surrogate pair of escapes.
                out += QLatin1String("\\u");
                for (int shift = 12; shift >= 0; shift -= 4)
                    out += QLatin1Char(hex[(u >> shift) & 0xf]);
            } else {
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
}

void dump_object_item(bool first, const QString &key, const QVariant &val, QString &out)
{
    // Separators carry a blank, matching the array writer.
    if (!first) out += QLatin1String(", ");
    dump_string(key, out);
    out += QLatin1String(": ");
    dump(val, out);
}

void dump_list(const QVariantList &list, QString &out)
{
    out += QLatin1Char('[');
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i) out += QLatin1String(", ");
        dump(list.at(i), out);
    }
    out += QLatin1Char(']');
}

void dump(const QVariant &v, QString &out)
{
    // A variant holding no value is written as null before any type test.
    if (!v.isValid() || v.isNull()) {
        out += QLatin1String("null");
        return;
    }
    const int type = v.typeId();
    // Bool is tested before the integer branch so that it is always written as true or false.
    if (type == QMetaType::Bool) {
        out += v.toBool() ? QLatin1String("true") : QLatin1String("false");
    } else if (is_integer_variant(v)) {
        out += value_text(v);
    } else if (is_real_variant(v)) {
        const double d = v.toDouble();
        // JSON has no NaN or infinity, so a non-finite real is written as null and comes back as
        // null.
        out += std::isfinite(d) ? fmt_real(d) : QStringLiteral("null");
    } else if (type == QMetaType::QString) {
        dump_string(v.toString(), out);
    } else if (type == QMetaType::QStringList || type == QMetaType::QVariantList) {
        // A QStringList converts to a list of string variants, so it is written as an array of
        // strings.
        dump_list(v.toList(), out);
    } else if (type == QMetaType::QVariantMap) {
        const QVariantMap m = v.toMap();
        out += QLatin1Char('{');
        bool first = true;
        // QMap iterates in ascending key order, so object keys come out sorted.
        for (auto it = m.cbegin(); it != m.cend(); ++it, first = false)
            dump_object_item(first, it.key(), it.value(), out);
        out += QLatin1Char('}');
    } else if (type == QMetaType::QVariantHash) {
        // Converting to a map sorts the hash's keys, so equal hashes always produce the same text.
        dump(QVariant(v.toMap()), out);
    } else if (v.metaType() == QMetaType::fromType<Record>()) {
        const Record rec = v.value<Record>();
        out += QLatin1Char('{');
        bool first = true;
        for (const auto &[key, val] : rec) {
            dump_object_item(first, key, val, out);
            first = false;
        }
        out += QLatin1Char('}');
    } else if (type == QMetaType::QJsonValue) {
        dump(v.value<QJsonValue>().toVariant(), out);
    } else if (type == QMetaType::QJsonArray) {
        dump(v.value<QJsonArray>().toVariantList(), out);
    } else if (type == QMetaType::QJsonObject) {
        dump(v.value<QJsonObject>().toVariantMap(), out);
    } else if (type == QMetaType::QJsonDocument) {
        const QJsonDocument doc = v.value<QJsonDocument>();
        // A document that is not an array goes through object(); an empty or null document is
        // written as {}.
        dump(doc.isArray() ? QVariant(doc.array().toVariantList())
                           : QVariant(doc.object().toVariantMap()),
             out);
    } else {
        // Any remaining type is written as null rather than failing.
        out += QLatin1String("null");
    }
}

// Strict JSON reader. Numbers written without a fraction or exponent are
// integers and the others reals, as they were written (Qt's own reader turns
// 2.0 into an integer and takes no scalar at the top).
class Reader
{
public:
    // Keeps a reference to the text, so the string must outlive the reader. sess_json_loads uses
    // the reader only for the length of the call.
    explicit Reader(const QString &text) : m_s(text) {}

    bool parse(QVariant &out)
    {
        skip_ws();
        if (!value(out, 0)) return false;
        skip_ws();
        // After trailing whitespace the whole text must be used up; "1 2" therefore fails.
        return m_i == m_s.size();
    }

private:
    // Bounds the recursion: a value nested under more than this many containers is refused.
    static constexpr int MAX_DEPTH = 256;

    bool at_end() const { return m_i >= m_s.size(); }
    // Yields NUL at the end, which matches no case in value() and no digit, so input that stops
    // mid-value fails.
    char16_t peek() const { return at_end() ? u'\0' : m_s.at(m_i).unicode(); }

    void skip_ws()
    {
        while (!at_end()) {
            const char16_t c = peek();
            // Only the four whitespace characters that JSON permits are skipped.
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') break;
            ++m_i;
        }
    }

    bool literal(const char *word)
    {
        const QLatin1String w(word);
        if (m_s.mid(m_i, w.size()) != w) return false;
        m_i += w.size();
        return true;
    }

    bool value(QVariant &out, int depth)
    {
        if (depth > MAX_DEPTH) return false;
        switch (peek()) {
        case u'{':
            return object(out, depth + 1);
        case u'[':
            return array(out, depth + 1);
        case u'"': {
            QString s;
            if (!string(s)) return false;
            out = s;
            return true;
        }
        case u't':
            // The result is set before the literal is checked. On a mismatch such as "tru", parse
            // fails and sess_json_loads discards the value anyway.
            out = true;
            return literal("true");
        case u'f':
            out = false;
            return literal("false");
        case u'n':
            out = QVariant();
            return literal("null");
        default:
            // Anything not covered by the cases above is tried as a number, which fails on other
            // characters.
            return number(out);
        }
    }

    bool object(QVariant &out, int depth)
    {
        QVariantMap m;
        ++m_i;
        skip_ws();
        if (peek() == u'}') {
            ++m_i;
            out = m;
            return true;
        }
        for (;;) {
            skip_ws();
            QString key;
            // A key must be a quoted string, so a trailing comma as in {"a": 1,} fails here.
            if (peek() != u'"' || !string(key)) return false;
            skip_ws();
            if (peek() != u':') return false;
            ++m_i;
            skip_ws();
            QVariant v;
            if (!value(v, depth)) return false;
            // A repeated key overwrites the earlier one, so the last value wins.
            m.insert(key, v);
            skip_ws();
            if (peek() == u',') {
                ++m_i;
                continue;
            }
            if (peek() != u'}') return false;
            ++m_i;
            out = m;
            return true;
        }
    }

    bool array(QVariant &out, int depth)
    {
        QVariantList l;
        ++m_i;
        skip_ws();
        if (peek() == u']') {
            ++m_i;
            out = l;
            return true;
        }
        for (;;) {
            skip_ws();
            QVariant v;
            // A trailing comma fails here, because "]" cannot start a value.
            if (!value(v, depth)) return false;
            l.append(v);
            skip_ws();
            if (peek() == u',') {
                ++m_i;
                continue;
            }
            if (peek() != u']') return false;
            ++m_i;
            out = l;
            return true;
        }
    }

    bool string(QString &out)
    {
        // value() has already seen the quote.
        ++m_i; // opening quote
        while (!at_end()) {
            const char16_t c = peek();
            ++m_i;
            if (c == u'"') return true;
            // Raw control characters inside a string are refused; they must be written as escapes.
            if (c < 0x20) return false;
            if (c != u'\\') {
                out += QChar(c);
                continue;
            }
            if (at_end()) return false;
            const char16_t e = peek();
            ++m_i;
            switch (e) {
            case u'"':
            case u'\\':
            case u'/':
                out += QChar(e);
                break;
            case u'b':
                out += QLatin1Char('\b');
                break;
            case u'f':
                out += QLatin1Char('\f');
                break;
            case u'n':
                out += QLatin1Char('\n');
                break;
            case u'r':
                out += QLatin1Char('\r');
                break;
            case u't':
                out += QLatin1Char('\t');
                break;
            // Takes exactly four hex digits and appends the code unit on its own. A surrogate pair
            // written as two escapes therefore rebuilds the character, mirroring how dump_string
            // writes it.
            case u'u': {
                uint code = 0;
                for (int k = 0; k < 4; ++k, ++m_i) {
                    const int d = at_end() ? -1 : hex_digit(peek());
                    if (d < 0) return false;
                    code = code * 16 + uint(d);
                }
                out += QChar(char16_t(code));
                break;
            }
            default:
                return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }

    static int hex_digit(char16_t c)
    {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    }

    bool digits()
    {
        const qsizetype from = m_i;
        while (!at_end() && peek() >= u'0' && peek() <= u'9')
            ++m_i;
        return m_i > from;
    }

    bool number(QVariant &out)
    {
        const qsizetype from = m_i;
        // Follows JSON's number grammar: an optional minus, then either a single 0 or a run of
        // digits. In "01" the 1 is left unread, so the enclosing parse fails; "-", ".5" and "1."
        // fail here.
        if (peek() == u'-') ++m_i;
        if (peek() == u'0')
            ++m_i;
        else if (!digits())
            return false;
        bool real = false;
        if (peek() == u'.') {
            ++m_i;
            if (!digits()) return false;
            real = true;
        }
        if (peek() == u'e' || peek() == u'E') {
            ++m_i;
            if (peek() == u'+' || peek() == u'-') ++m_i;
            if (!digits()) return false;
            real = true;
        }
        const QString text = m_s.mid(from, m_i - from);
        bool ok = false;
        // Without a fraction or exponent the number is an integer: "2" gives qint64 2, while "2.0"
        // gives double 2.0 and "1e2" gives double 100.
        if (!real) {
            const qlonglong n = text.toLongLong(&ok);
            if (ok) {
                out = QVariant(qint64(n));
                return true;
            }
        }
        // Reals, and integers beyond 64 bits.
        const double d = text.toDouble(&ok);
        out = QVariant(d);
        return ok || std::isinf(d);
    }

    const QString &m_s;
    qsizetype m_i = 0;
};

} // namespace

QString sess_json_dumps(const QVariant &val)
{
    QString out;
    dump(val, out);
    return out;
}

QVariant sess_json_loads(const QString &text, bool *ok)
{
    QVariant out;
    const bool good = Reader(text).parse(out);
    // ok may be null when the caller only wants the value.
    if (ok) *ok = good;
    return good ? out : QVariant();
}
