#pragma once
// Orderings and the width layout of the list table, apart from the widget so
// that they can be checked and measured on their own. Pure functions.

#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <optional>

// How a column orders its rows. Rows of equal value keep the base order
// in both directions, so a sort never depends on where rows stood before,
// and a row inserted later takes the place a full sort would give it.
enum class XSortKind {
    None,    // the header does not sort the column
    Value,   // by value
    Natural, // natural order
    Sort,    // by value (the name pages use for a second value column)
    Custom,  // ranked by the page's own ordering
};

// The kind a column's sort text names: "value", "sort", "custom"; any other
// text (such as "natsort") is natural order; no text is no kind.
XSortKind xsort_kind_of(const std::optional<QString> &s);

// -1, 0 or 1 for texts compared character by character by Unicode code point.
int compare_codepoints(QStringView a, QStringView b);

// Natural order: runs of decimal digits compare by their whole-number value,
// other runs by code point (so upper case comes before lower case); a text
// that begins with digits comes before one that begins with anything else.
// "T2" < "T10", "10" < "A", "B" < "a"; "T2" and "T02" are equal.
int compare_natural(QStringView a, QStringView b);

// The text a value sorts by in natural order: numbers as their digits,
// texts as they are, NULL as the empty text.
QString natural_text(const QVariant &v);

// Value order: NULL first, then numbers by value, then texts by code point;
// other kinds by their text.
int compare_values(const QVariant &a, const QVariant &b);

// A row as a sort sees it: the value of its cell in the sort column and its
// rank in the base order.
struct XSortRow
{
    QVariant value;
    qint64 base = 0;
};

// -1, 0 or 1: the order of two rows in a sort of kind Value, Natural or
// Sort: by value, turned round when `descending`, then by base rank,
// ascending in both directions.
int compare_sort_rows(XSortKind kind, bool descending, const XSortRow &a, const XSortRow &b);

// Positions of the rows in a sort of kind Value, Natural or Sort: pos[row]
// is where the row stands when the rows are put in the order of
// compare_sort_rows. `base` gives each row's base rank (the row's own index
// when empty).
QList<qint64> rank_rows(XSortKind kind, const QList<QVariant> &values,
                        const QList<qint64> &base = {}, bool descending = false);

// One column in the stretch layout: its share of the total width and its
// least and greatest widths.
struct XColShare
{
    double share = 0;
    int minw = 0;
    int maxw = 0;
};

// Column widths for a viewport `width` wide: every column but `stretch_col`
// takes its share of a running total that grows or shrinks by what its limits
// add or cut, the stretch column takes what is left within its own limits.
// Widths are worked out in fractions and truncated to whole pixels.
QList<int> stretch_widths(int width, const QList<XColShare> &cols, int stretch_col);
