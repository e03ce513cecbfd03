/*
 * Turns database cells or QVariants into comma-separated fields, appended to one growing string
 * one line at a time. Both put overloads go through put_cell. It writes numbers, texts and blobs
 * directly and hands the seven coded columns to put_coded. That function keeps the finished,
 * quoted rendering of each whole-number code and of NULL per column, so a repeated code costs one
 * map look-up. Texts pass through put_text, which re-decodes invalid UTF-8 and adds a leading
 * quote to formula-like text. Columns must be put in order from 0, because every column but 0 is
 * preceded by a comma, and end_line follows the last column.
 */
#include "store/fasnline.h"

#include "core/numfmt.h"
#include "store/curvefile.h"

#include <QByteArray>

#include <charconv>

namespace {

// Renderings kept per coded column: a file holding many distinct codes
// renders the others each time instead of growing the table.
constexpr size_t kMaxCodeTexts = 256;

// The slot of a coded column, or -1 for a column written as it is.
int coded_slot(int pos)
{
    // The slots run from 0 to 6, one per entry of m_coded, so adding a coded column needs both a
    // case here and a larger array.
    switch (pos) {
    case 9: // tool_status
        return 0;
    case 16: // torque_unit
        return 1;
    case 20: // count_direction
        return 2;
    case 23: // fasten_status
        return 3;
    case 24: // error_message
        return 4;
    case 26: // target_type
        return 5;
    case 27: // tool_direction
        return 6;
    default:
        return -1;
    }
}

QString code_text(const QVariant &v, const std::function<QString(qint64)> &fn)
{
    bool ok = false;
    const qint64 c = v.toLongLong(&ok);
    // A value that is not a whole number, is null, or has no renderer is written as plain text;
    // for example, text "abc" fails toLongLong and goes to value_text.
    if (!ok || !v.isValid() || v.isNull() || !fn) return value_text(v);
    return fn(c);
}

bool is_zero(const QVariant &v)
{
    bool ok = false;
    const double x = v.toDouble(&ok);
    // NULL or non-numeric input is not zero here. So a NULL count_direction gives "Increment" and
    // a NULL tool_direction gives "CCW", while tool_status tests for null first and gives
    // "Disable".
    return ok && v.isValid() && !v.isNull() && x == 0;
}

// A coded column's text in an export line.
QString coded_text(int pos, const QVariant &v, const FasnOutTexts &t)
{
    switch (pos) {
    case 9:
        return (v.isNull() || !v.isValid() || is_zero(v)) ? QStringLiteral("Disable")
                                                          : QStringLiteral("Enable");
    case 16:
        if (const auto name = curve_unit_name(v)) return *name;
        return value_text(v);
    case 20:
        return is_zero(v) ? QStringLiteral("Decrease") : QStringLiteral("Increment");
    case 23:
        return code_text(v, t.stcode);
    case 24:
        return code_text(v, t.errmsg);
    case 26:
        // Only the value 2 reads as Torque; 1, 0, NULL or text all give "Angle".
        return v.toLongLong() == 2 && !v.isNull() ? QStringLiteral("Torque")
                                                  : QStringLiteral("Angle");
    case 27:
        return is_zero(v) ? QStringLiteral("CW") : QStringLiteral("CCW");
    default:
        return value_text(v);
    }
}

QVariant cell_variant(const SqliteCell &c)
{
    switch (c.type) {
    case SqliteCell::Integer:
        return QVariant(c.i);
    case SqliteCell::Real:
        return QVariant(c.d);
    case SqliteCell::Text:
        return QVariant(QString::fromUtf8(c.bytes));
    case SqliteCell::Blob:
        return QVariant(c.bytes.toByteArray());
    default:
        return QVariant();
    }
}

bool needs_quotes(std::string_view text)
{
    for (const char c : text)
        if (c == ',' || c == '"' || c == '\n' || c == '\r') return true;
    return false;
}

// Quoted when it holds a comma, a quote or a line break, inner quotes doubled.
void append_field(std::string &out, std::string_view text, bool formula_guard)
{
    // The guard quote goes inside the double quotes, so =a,b becomes "'=a,b".
    if (!needs_quotes(text)) {
        if (formula_guard) out += '\'';
        out.append(text);
        return;
    }
    out += '"';
    if (formula_guard) out += '\'';
    for (const char c : text) {
        // Each inner quote is doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

bool starts_formula(std::string_view text)
{
    if (text.empty()) return false;
    switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return true;
    default:
        return false;
    }
}

std::string_view view_of(const QByteArray &b)
{
    return std::string_view(b.constData(), size_t(b.size()));
}

} // namespace

FasnLineWriter::FasnLineWriter(FasnOutTexts texts) : m_texts(std::move(texts)) {}

void FasnLineWriter::put(int pos, const SqliteCell &cell)
{
    put_cell(pos, cell, false);
}

void FasnLineWriter::put(int pos, const QVariant &v)
{
    SqliteCell c;
    QByteArray bytes;
    if (!v.isValid() || v.isNull()) {
        c.type = SqliteCell::Null;
    } else if (is_integer_variant(v)) {
        c.type = SqliteCell::Integer;
        c.i = v.toLongLong();
    } else if (is_real_variant(v)) {
        c.type = SqliteCell::Real;
        c.d = v.toDouble();
    } else if (v.typeId() == QMetaType::QByteArray) {
        bytes = v.toByteArray();
        c.type = SqliteCell::Blob;
        c.bytes = bytes;
    } else {
        // Texts, and any other value in its text form.
        bytes = value_text(v).toUtf8();
        c.type = SqliteCell::Text;
        c.bytes = bytes;
    }
    // The bytes here come from QString::toUtf8, so they are valid UTF-8 and put_text skips its
    // check.
    put_cell(pos, c, true);
}

void FasnLineWriter::end_line()
{
    // Every line ends with CRLF, including the last.
    m_out += "\r\n";
}

void FasnLineWriter::put_cell(int pos, const SqliteCell &c, bool decoded)
{
    // Column 0 opens the line, so only later columns get a comma.
    if (pos) m_out += ',';
    if (coded_slot(pos) >= 0) {
        put_coded(pos, c, decoded);
        return;
    }
    switch (c.type) {
    case SqliteCell::Null:
        break;
    case SqliteCell::Integer: {
        char buf[24];
        // 24 bytes hold any qint64 in decimal, which needs at most 20 characters including the
        // sign.
        m_out.append(buf, std::to_chars(buf, buf + sizeof buf, c.i).ptr);
        break;
    }
    case SqliteCell::Real: {
        char buf[FMT_REAL_MAX];
        m_out.append(buf, fmt_real_to(buf, c.d));
        break;
    }
    case SqliteCell::Text:
        put_text(std::string_view(c.bytes.data(), size_t(c.bytes.size())), decoded);
        break;
    case SqliteCell::Blob: {
        // Each byte becomes two lowercase hex digits, high nibble first; byte 0xA5 becomes "a5".
        static constexpr char hex[] = "0123456789abcdef";
        for (const char b : c.bytes) {
            m_out += hex[(uchar(b) >> 4) & 0xF];
            m_out += hex[uchar(b) & 0xF];
        }
        break;
    }
    }
}

void FasnLineWriter::put_coded(int pos, const SqliteCell &c, bool decoded)
{
    CodeTexts &slot = m_coded[coded_slot(pos)];
    // Only whole numbers and NULL are cached. After kMaxCodeTexts distinct codes in a column,
    // further codes are rendered and quoted on every call.
    if (c.type == SqliteCell::Integer || c.type == SqliteCell::Null) {
        const bool null = c.type == SqliteCell::Null;
        if (null && slot.null) {
            m_out += *slot.null;
            return;
        }
        if (!null) {
            const auto it = slot.codes.find(c.i);
            if (it != slot.codes.end()) {
                m_out += it->second;
                return;
            }
        }
        std::string text;
        const QByteArray rendered =
            coded_text(pos, null ? QVariant() : QVariant(c.i), m_texts).toUtf8();
        // No formula guard is applied, because the rendering comes from fixed words or the code
        // renderers rather than from a cell's own text.
        append_field(text, view_of(rendered), false);
        m_out += text;
        if (null)
            slot.null = std::move(text);
        else if (slot.codes.size() < kMaxCodeTexts)
            slot.codes.emplace(c.i, std::move(text));
        return;
    }
    // Reals, texts and blobs in a coded column come only from files written
    // elsewhere: rendered each time, and a text is still a text.
    const QVariant v = decoded && c.type == SqliteCell::Text ? QVariant(QString::fromUtf8(c.bytes))
                                                             : cell_variant(c);
    const QByteArray rendered = coded_text(pos, v, m_texts).toUtf8();
    // A text cell's rendering goes through put_text and so gets the formula guard; reals and blobs
    // get quoting only.
    if (c.type == SqliteCell::Text)
        put_text(view_of(rendered), true);
    else
        append_field(m_out, view_of(rendered), false);
}

void FasnLineWriter::put_text(std::string_view text, bool decoded)
{
    if (!decoded) {
        bool ascii = true;
        for (const char c : text)
            if (uchar(c) >= 0x80) {
                ascii = false;
                break;
            }
        // Bytes that are not UTF-8 (or begin with a byte-order mark, which
        // decoding drops) are written as the station reads them: decoded,
        // with a replacement character for each bad sequence.
        if (!ascii && (!QByteArrayView(text.data(), qsizetype(text.size())).isValidUtf8() ||
                       text.starts_with("\xEF\xBB\xBF"))) {
            const QByteArray fixed =
                QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8();
            append_field(m_out, view_of(fixed), starts_formula(view_of(fixed)));
            return;
        }
    }
    append_field(m_out, text, starts_formula(text));
}
