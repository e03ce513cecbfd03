/*
 * Keeps the list of grid sizes, the paging arithmetic and the conversion between a size and its
 * session value. grid_size_choices builds the list once in row-major order, and the default index
 * and stored-value lookup are positions in that list. grid_size_index accepts only a two-element
 * list of whole numbers that names a listed size.
 */
#include "views/live/gridsizes.h"

#include "core/appdefs.h"

#include <cmath>

const QList<GridDim> &grid_size_choices()
{
    // Built once on the first call; the language initialises a function-local static only once,
    // even when first calls overlap.
    static const QList<GridDim> choices = [] {
        QList<GridDim> l;
        for (int r = MIN_GRID_INFO_ROWS; r <= MAX_GRID_INFO_ROWS; ++r)
            for (int c = MIN_GRID_INFO_COLS; c <= MAX_GRID_INFO_COLS; ++c)
                l.append({r, c});
        return l;
    }();
    return choices;
}

int default_grid_size_index()
{
    // indexOf yields -1 when the default pair is not among the choices.
    return int(grid_size_choices().indexOf(GridDim{DEFAULT_GRID_RC.first, DEFAULT_GRID_RC.second}));
}

QString grid_size_text(const GridDim &dim)
{
    return QStringLiteral("%1 x %2").arg(dim.rows).arg(dim.cols);
}

bool grid_compact_tiles(const GridDim &dim)
{
    // Only the widest column count takes the compact form.
    return dim.cols >= MAX_GRID_INFO_COLS;
}

int grid_page_count(const GridDim &dim)
{
    const int n = dim.tiles();
    // Ceiling division: with 6 tiles a page, (MAX_INFOWXS + 5) / 6 counts a partly filled last
    // page; a size with no tiles gives 0 pages instead of dividing by zero.
    return n > 0 ? (MAX_INFOWXS + n - 1) / n : 0;
}

namespace {

// A whole number from a decoded JSON value; none for texts, booleans,
// fractions and everything else.
std::optional<int> whole_number(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const qint64 n = v.toLongLong();
        // The ±1000 bound keeps the int conversion in range, so large stored numbers are rejected
        // rather than wrapped.
        if (n < -1000 || n > 1000) return std::nullopt;
        return int(n);
    }
    case QMetaType::Double: {
        const double d = v.toDouble();
        // A double counts only when finite and whole: 3.0 gives 3, while 3.5, NaN and infinities
        // give none.
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1000) return std::nullopt;
        return int(d);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

int grid_size_index(const QVariant &stored)
{
    if (stored.typeId() != QMetaType::QVariantList) return -1;
    const QVariantList l = stored.toList();
    if (l.size() != 2) return -1;
    const std::optional<int> r = whole_number(l.at(0));
    const std::optional<int> c = whole_number(l.at(1));
    if (!r || !c) return -1;
    // Whole numbers that name no listed size also give -1 through indexOf.
    return int(grid_size_choices().indexOf(GridDim{*r, *c}));
}

QVariant grid_size_value(const GridDim &dim)
{
    return QVariantList{dim.rows, dim.cols};
}
