/*
 * Connects an XTable's row-number clicks and corner pick button to pick toggling, refreshing the
 * button and calling back after each change. When two rows exchange records, it keeps the current
 * row and a single pick with the record.
 */
#include "views/jobs/tablepicks.h"

#include "qtx/xtable.h"

void setup_row_picks(XTableOptions &opts, std::function<XTable *()> table,
                     std::function<void()> after)
{
    opts.pickbtn = true;
    opts.vh_clicked = [table, after](int row) {
        XTable *tb = table();
        if (tb->picked(row))
            tb->unpick_row(row);
        else
            tb->pick_row(row);
        tb->update_pickbtn();
        after();
    };
    opts.pickbtn_pickall = [after](XTable *tb) {
        for (int r = 0; r < tb->row_cnt(); ++r)
            tb->pick_row(r);
        tb->update_pickbtn();
        after();
    };
    opts.pickbtn_clear = [after](XTable *tb) {
        tb->clear_picked_rows();
        tb->update_pickbtn();
        after();
    };
}

void follow_swapped_rows(XTable *tb, int row0, int row1)
{
    const int cur = tb->get_currow();
    if (cur == row0)
        tb->set_currow(row1);
    else if (cur == row1)
        tb->set_currow(row0);
    // A pick moves only when exactly one of the two rows is picked. For example, if row 2 is
    // picked and row 3 is not, swapping them unpicks 2 and picks 3.
    if (tb->picked(row0) != tb->picked(row1)) {
        const int from = tb->picked(row0) ? row0 : row1;
        tb->unpick_row(from);
        tb->pick_row(from == row0 ? row1 : row0);
    }
    tb->refresh_rows({row0, row1});
    tb->scroll_to_row(row1);
}
