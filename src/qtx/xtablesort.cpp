/*
 * Compares cell values for the list table and turns those comparisons into row ranks, and also
 * shares a width among columns. compare_values orders values by kind first: NULL, then numbers,
 * then strings, then others. compare_natural reads texts as alternating text and digit runs.
 * compare_sort_rows and rank_rows both break ties by base rank, so rows with equal values keep the
 * base order in either direction.
 */
#include "qtx/xtablesort.h"

#include "core/numfmt.h"

#include <algorithm>
#include <cmath>
#include <numeric>

XSortKind xsort_kind_of(const std::optional<QString> &s)
{
    if (!s) return XSortKind::None;
    if (*s == QLatin1String("value")) return XSortKind::Value;
    if (*s == QLatin1String("sort")) return XSortKind::Sort;
    if (*s == QLatin1String("custom")) return XSortKind::Custom;
    return XSortKind::Natural;
}

namespace {

// UTF-16 code units put in code point order: surrogates (code points above
// U+FFFF) must come after U+E000..U+FFFF.
int codepoint_rank(char16_t c)
{
    // Units below the surrogates rank as themselves. U+E000..U+FFFF drop by 0x800 to
    // 0xD800..0xF7FF, and surrogates rise by 0x2000 to 0xF800..0xFFFF. For example, U+FFFF ranks
    // 0xF7FF while the lead surrogate 0xD83D ranks 0xF83D, so it sorts after.
    if (c < 0xD800) return c;
    return c >= 0xE000 ? c - 0x800 : c + 0x2000;
}

bool is_digit(QChar c)
{
    return c.isDigit();
}

qsizetype skip_text(QStringView s, qsizetype i)
{
    while (i < s.size() && !is_digit(s[i]))
        ++i;
    return i;
}

qsizetype skip_digits(QStringView s, qsizetype i)
{
    while (i < s.size() && is_digit(s[i]))
        ++i;
    return i;
}

// Whole-number order of two runs of decimal digits of any length.
int compare_digit_runs(QStringView a, QStringView b)
{
    // Leading zeros are dropped so that the run with more digits is the larger: "007" and "7" both
    // become "7" and are equal, and "10" beats "9" on length alone.
    while (!a.isEmpty() && a.front().digitValue() == 0)
        a = a.sliced(1);
    while (!b.isEmpty() && b.front().digitValue() == 0)
        b = b.sliced(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const int da = a[i].digitValue();
        const int db = b[i].digitValue();
        if (da != db) return da < db ? -1 : 1;
    }
    return 0;
}

int number_rank(const QVariant &v)
{
    if (!v.isValid()) return 0;
    if (is_integer_variant(v) || is_real_variant(v) || v.typeId() == QMetaType::Bool) return 1;
    if (v.typeId() == QMetaType::QString) return 2;
    return 3;
}

int compare_numbers(const QVariant &a, const QVariant &b)
{
    // Two non-reals compare as 64-bit integers, with a bool counting as 0 or 1. A real on either
    // side sends both through double, so 3 against 2.5 compares 3.0 > 2.5, and NaN ties only with
    // NaN.
    const bool ai = !is_real_variant(a);
    const bool bi = !is_real_variant(b);
    if (ai && bi) {
        const qint64 x = a.toLongLong();
        const qint64 y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const double x = a.toDouble();
    const double y = b.toDouble();
    // NaN last, so that the order stays total.
    const bool xn = std::isnan(x);
    const bool yn = std::isnan(y);
    if (xn || yn) return xn == yn ? 0 : (xn ? 1 : -1);
    return x < y ? -1 : (x > y ? 1 : 0);
}

} // namespace

int compare_codepoints(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y) return codepoint_rank(x) < codepoint_rank(y) ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

int compare_natural(QStringView a, QStringView b)
{
    // Both texts are read as text run, digit run, text run, ... (the first
    // text run may be empty), so runs of one kind always meet.
    qsizetype i = 0;
    qsizetype j = 0;
    // Trace of "T2" against "T10": the text runs "T" and "T" are equal, then the digit runs "2"
    // and "10" differ in length, so the result is -1. For "10" against "A", the empty first text
    // run meets "A" and gives -1.
    for (bool digits = false;; digits = !digits) {
        const qsizetype ie = digits ? skip_digits(a, i) : skip_text(a, i);
        const qsizetype je = digits ? skip_digits(b, j) : skip_text(b, j);
        const QStringView ra = a.sliced(i, ie - i);
        const QStringView rb = b.sliced(j, je - j);
        if (const int c = digits ? compare_digit_runs(ra, rb) : compare_codepoints(ra, rb); c != 0)
            return c;
        i = ie;
        j = je;
        const bool a_end = i == a.size();
        const bool b_end = j == b.size();
        // A list of runs that ends first is the smaller; after a digit run
        // the next text run (perhaps empty) still follows.
        if (!digits && (a_end || b_end)) return a_end == b_end ? 0 : (a_end ? -1 : 1);
    }
}

QString natural_text(const QVariant &v)
{
    return value_text(v);
}

int compare_values(const QVariant &a, const QVariant &b)
{
    const int ra = number_rank(a);
    const int rb = number_rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
    case 0:
        return 0;
    case 1:
        return compare_numbers(a, b);
    case 2:
        return compare_codepoints(a.toString(), b.toString());
    default:
        return compare_codepoints(value_text(a), value_text(b));
    }
}

int compare_sort_rows(XSortKind kind, bool descending, const XSortRow &a, const XSortRow &b)
{
    int c = kind == XSortKind::Natural
                ? compare_natural(natural_text(a.value), natural_text(b.value))
                : compare_values(a.value, b.value);
    // Only the value comparison is turned round; the base tie-break below stays ascending.
    if (descending) c = -c;
    if (c != 0) return c;
    return a.base < b.base ? -1 : (a.base > b.base ? 1 : 0);
}

QList<qint64> rank_rows(XSortKind kind, const QList<QVariant> &values, const QList<qint64> &base,
                        bool descending)
{
    const qsizetype n = values.size();
    QList<qsizetype> order(n);
    std::iota(order.begin(), order.end(), 0);
    const auto base_of = [&base](qsizetype row) {
        // A row past the end of `base` uses its own index, so an empty `base` ranks row 3 as 3.
        return row < base.size() ? base[row] : qint64(row);
    };
    const auto by_base = [&base_of](qsizetype x, qsizetype y) {
        const qint64 bx = base_of(x);
        const qint64 by = base_of(y);
        // The row index settles equal bases, which keeps the comparator a strict total order even
        // when `base` repeats values.
        return bx < by || (bx == by && x < y);
    };
    const int dir = descending ? -1 : 1;
    if (kind == XSortKind::Natural) {
        QStringList texts;
        texts.reserve(n);
        for (const QVariant &v : values)
            texts << natural_text(v);
        std::sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
            const int c = dir * compare_natural(texts[x], texts[y]);
            return c < 0 || (c == 0 && by_base(x, y));
        });
    } else {
        std::sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
            const int c = dir * compare_values(values[x], values[y]);
            return c < 0 || (c == 0 && by_base(x, y));
        });
    }
    QList<qint64> ranks(n);
    // Inverts the sorted order. For values [30,10,20] ascending, order is [1,2,0] and ranks become
    // [2,0,1].
    for (qsizetype pos = 0; pos < n; ++pos)
        ranks[order[pos]] = pos;
    return ranks;
}

QList<int> stretch_widths(int width, const QList<XColShare> &cols, int stretch_col)
{
    // Worked example: width 1000, A (share 0.2, min 300), C (share 0.3, max 1000), B stretching.
    // A's 200 is raised to 300 and the total falls to 900. C then takes 270, and B gets the 430
    // that is left.
    QList<int> widths(cols.size(), 0);
    double total = width;
    double rest = width;
    for (qsizetype c = 0; c < cols.size(); ++c) {
        if (c == stretch_col) continue;
        const XColShare &col = cols[c];
        double w = total * col.share;
        if (w < col.minw) {
            total -= col.minw - w;
            w = col.minw;
        } else if (w > col.maxw) {
            total += w - col.maxw;
            w = col.maxw;
        }
        rest -= w;
        widths[c] = int(w);
    }
    // std::clamp needs its low bound no higher than its high bound, hence the max with minw. A
    // stretch_col out of range leaves the rest unassigned.
    if (stretch_col >= 0 && stretch_col < cols.size()) {
        const XColShare &col = cols[stretch_col];
        widths[stretch_col] =
            int(std::clamp(rest, double(col.minw), double(std::max(col.minw, col.maxw))));
    }
    return widths;
}
