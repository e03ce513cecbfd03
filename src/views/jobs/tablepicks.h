#pragma once
// Row picks of the job pages' list tables: a click on a row number toggles
// that row's pick, the corner button picks every row or clears the picks,
// and the page's buttons follow each change. GUI thread only.

#include <functional>

class XTable;
struct XTableOptions;

// Row-number clicks and the corner pick button of a table made with `opts`;
// after each change of the picks the button is updated and `after` runs.
void setup_row_picks(XTableOptions &opts, std::function<XTable *()> table,
                     std::function<void()> after);

// After two rows exchanged their records: the current row and a pick held
// by one of them follow the record; the table scrolls to row1.
void follow_swapped_rows(XTable *tb, int row0, int row1);
