#pragma once
// The sizes the tool grid offers and its paging arithmetic. Pure functions;
// any thread.

#include <QList>
#include <QString>
#include <QVariant>

struct GridDim
{
    int rows = 0;
    int cols = 0;
    int tiles() const { return rows * cols; }
    bool operator==(const GridDim &) const = default;
};

// The 12 choices in selector order: rows 2 to 4, each with columns 1 to 4.
const QList<GridDim> &grid_size_choices();
// Index of the default size (3 rows, 2 columns) among the choices.
int default_grid_size_index();
// "<rows> x <cols>", the same in every language.
QString grid_size_text(const GridDim &dim);
// Whether the tiles of a size take their compact form: four tiles of the
// full form (at least 360 px) and the grid's gaps are wider than the home
// page (1,218 px), which keeps its width.
bool grid_compact_tiles(const GridDim &dim);
// Pages needed to show every tile that can be online: ceil(8 / tiles).
int grid_page_count(const GridDim &dim);
// The choice a stored value names: a list of two whole numbers that is one of
// the choices; -1 for anything else (another size, another type, no value).
int grid_size_index(const QVariant &stored);
// The stored form of a size: [rows, cols].
QVariant grid_size_value(const GridDim &dim);
