#pragma once
// Orderings and the width layout of the list table, apart from the widget so
// that they can be checked and measured on their own. Pure functions.

#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <optional>

// How a column orders its rows.
enum class XSortKind {
    None,    // the header does not sort the column
    Value,   // by value; equal values keep their previous order both ways
    Natural, // natural order, then previous row; descending reverses the ranks
    Sort,    // by value, then previous row; descending reverses the ranks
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

// Ranks of the rows for a sort of kind Natural or Sort: rank[row] is the
// row's position when the rows are put in order by (value, previous row).
QList<qint64> rank_rows(XSortKind kind, const QList<QVariant> &values);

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
