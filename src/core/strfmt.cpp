#include "core/strfmt.h"

#include "core/numfmt.h"

namespace {

// The code point at `i` and its length in UTF-16 units (1 or 2).
char32_t code_point_at(const QString &s, qsizetype i, qsizetype *len)
{
    const QChar c = s.at(i);
    if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
        *len = 2;
        return QChar::surrogateToUcs4(c, s.at(i + 1));
    }
    *len = 1;
    return c.unicode();
}

bool is_name_char(char32_t c)
{
    switch (c) {
    case U'_':
    case U'<':
    case U'>':
    case U'(':
    case U')':
    case U'[':
    case U']':
    case U'*':
    case U'#':
    case U'@':
        return true;
    default:
        return QChar::isLetterOrNumber(c);
    }
}

bool is_modifier_char(char32_t c)
{
    return c == U'_' || QChar::isLetterOrNumber(c);
}

// Length of the run of characters accepted by `pred` starting at `i`.
template <typename Pred> qsizetype run_length(const QString &s, qsizetype i, Pred pred)
{
    qsizetype j = i;
    while (j < s.size()) {
        qsizetype len = 0;
        if (!pred(code_point_at(s, j, &len))) break;
        j += len;
    }
    return j - i;
}

struct Placeholder
{
    QString name;
    QString modifier;  // with its lead character; empty when none
    qsizetype end = 0; // index just past the closing brace
};

// Parses a placeholder whose "{" stands at `open`; false when the text
// there is not one.
bool parse_placeholder(const QString &s, qsizetype open, Placeholder *ph)
{
    qsizetype j = open + 1;
    const qsizetype name_len = run_length(s, j, is_name_char);
    ph->name = s.mid(j, name_len);
    j += name_len;
    ph->modifier.clear();
    if (j < s.size() && s.at(j) == QLatin1Char(':')) {
        const qsizetype mod_start = ++j;
        if (j < s.size() && (s.at(j) == QLatin1Char('.') || s.at(j) == QLatin1Char(':') ||
                             s.at(j) == QLatin1Char('!')))
            ++j;
        const qsizetype word = run_length(s, j, is_modifier_char);
        if (word == 0) return false;
        j += word;
        ph->modifier = s.mid(mod_start, j - mod_start);
    }
    if (j >= s.size() || s.at(j) != QLatin1Char('}')) return false;
    ph->end = j + 1;
    return true;
}

// The replacement text, or false when the modifier does not apply.
bool render_value(const QVariant &v, const QString &modifier, QString *out)
{
    if (modifier.isEmpty()) {
        *out = value_text(v);
        return true;
    }
    if (modifier == QLatin1String(".lower") && v.typeId() == QMetaType::QString) {
        *out = v.toString().toLower();
        return true;
    }
    return false;
}

} // namespace

QString strfmtd(const QString &text, const GlosValues &values)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    Placeholder ph;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), i);
        if (open < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, open - i);
        if (!parse_placeholder(text, open, &ph)) {
            out += QLatin1Char('{');
            i = open + 1;
            continue;
        }
        const auto it = values.constFind(ph.name);
        QString rendered;
        if (it != values.constEnd() && render_value(it.value(), ph.modifier, &rendered))
            out += rendered;
        else
            out += QStringView(text).mid(open, ph.end - open);
        i = ph.end;
    }
    return out;
}
