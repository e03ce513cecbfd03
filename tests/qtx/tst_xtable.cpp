/*
 * Tests XTable's row handling: the sorting cycle driven by header clicks, ties that keep the base
 * order recorded by init_sorting, insertion into a sorted place, picks that follow their rows,
 * errors for out-of-range operations, header setup, column stretching and the pick button. Helpers
 * fill rows from value lists, read a column back as text, click a header section at its centre,
 * and turn a thrown XTableError into its message. Most tests start from sample(), whose four rows
 * are in an order that no sort kind keeps, so every sort visibly moves rows.
 */
#include "qtx/xtable.h"
#include "support/logcapture.h"

#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// Key column 0 sorts by value, 1 naturally, 2 not at all, 3 by value then
// previous row.
QList<XColumn> columns()
{
    return {
        {.t = "ID", .a = Qt::AlignRight, .w = 80, .s = "value"},
        {.t = "NAME", .a = Qt::AlignLeft, .w = 160, .s = "natsort"},
        {.t = "NOTE", .w = 120},
        {.t = "SEQ", .w = 80, .s = "sort"},
    };
}

void fill(XTable &t, const QList<QVariantList> &rows)
{
    for (const QVariantList &row : rows) {
        // insert_row returns the new row count, so subtracting one gives the index of the appended
        // row.
        const int r = t.insert_row() - 1;
        for (int c = 0; c < row.size(); ++c)
            if (row[c].isValid()) t.set_item(r, c, row[c]);
    }
}

QStringList column(const XTable &t, int c)
{
    QStringList out;
    for (int r = 0; r < t.row_cnt(); ++r) {
        const QTableWidgetItem *it = t.item(r, c);
        // "-" stands for a missing item, so taken or empty rows still show up in comparisons.
        out << (it ? it->text() : QStringLiteral("-"));
    }
    return out;
}

void click_header(XTable &t, int col)
{
    QHeaderView *hh = t.horizontalHeader();
    // sectionViewportPosition includes any horizontal scrolling, so the point stays at the middle
    // of the section as seen.
    const QPoint p(hh->sectionViewportPosition(col) + hh->sectionSize(col) / 2, hh->height() / 2);
    QTest::mouseClick(hh->viewport(), Qt::LeftButton, {}, p);
}

// Returns the message of an XTableError thrown by fn, or "no error" when nothing is thrown; other
// exception types propagate.
QString error_of(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const XTableError &e) {
        return e.message();
    }
    return QStringLiteral("no error");
}

} // namespace

class TstXTable : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<XTable> make(XTableOptions opts = {})
    {
        // No sorting is set up and the table is not shown; tests that need geometry or a base
        // order add them.
        auto t = std::make_unique<XTable>(nullptr, columns(), opts);
        t->resize(800, 400);
        return t;
    }

    // Rows with names in an order none of the sorts keep.
    std::unique_ptr<XTable> sample(XTableOptions opts = {})
    {
        auto t = make(std::move(opts));
        t->init_sorting(0);
        // IDs 3,1,4,2 and names T10,a,B,T2 are out of order for value, natural and seq sorting
        // alike.
        fill(*t, {{3, "T10", "c", 2}, {1, "a", "a", 1}, {4, "B", "d", 2}, {2, "T2", "b", 1}});
        t->show();
        if (!QTest::qWaitForWindowExposed(t.get())) qWarning("table not exposed");
        return t;
    }

private slots:
    void header_clicks_cycle_and_restore_the_base_order()
    {
        QList<XSortState> seen;
        XTableOptions opts;
        opts.hh_clicked = [&seen](XTable *, int, XSortState st) { seen << st; };
        auto t = sample(opts);
        QHeaderView *hh = t->horizontalHeader();

        // Natural order puts T2 before T10 and, in this data, the uppercase names before "a".
        click_header(*t, 1);
        QCOMPARE(column(*t, 1), QStringList({"B", "T2", "T10", "a"}));
        QVERIFY(hh->isSortIndicatorShown());
        QCOMPARE(hh->sortIndicatorSection(), 1);
        QCOMPARE(hh->sortIndicatorOrder(), Qt::AscendingOrder);

        click_header(*t, 1);
        QCOMPARE(column(*t, 1), QStringList({"a", "T10", "T2", "B"}));
        QCOMPARE(hh->sortIndicatorOrder(), Qt::DescendingOrder);

        // The third click returns to the base order (IDs 3,1,4,2 as filled) and hides the
        // indicator, while sortcol stays 1.
        click_header(*t, 1);
        QCOMPARE(column(*t, 0), QStringList({"3", "1", "4", "2"}));
        QVERIFY(!hh->isSortIndicatorShown());

        click_header(*t, 1);
        QCOMPARE(column(*t, 1), QStringList({"B", "T2", "T10", "a"}));
        // hh_clicked gets the state after each click, so the third and fourth entries record none
        // and then ascending again.
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen[2].order, QSORT_NONE);
        QCOMPARE(seen[3].order, QSORT_ASC);
        QCOMPARE(t->sortcol(), 1);
    }

    void each_column_keeps_its_place_in_the_cycle()
    {
        auto t = sample();
        click_header(*t, 0);
        QCOMPARE(column(*t, 0), QStringList({"1", "2", "3", "4"}));
        click_header(*t, 1);
        // Column 0 continues its own cycle from ascending to descending instead of restarting, and
        // column 1 keeps ascending.
        click_header(*t, 0);
        QCOMPARE(t->sortst(0).order, QSORT_DES);
        QCOMPARE(column(*t, 0), QStringList({"4", "3", "2", "1"}));
        QCOMPARE(t->sortst(1).order, QSORT_ASC);
    }

    void a_column_without_sort_kind_sorts_nothing()
    {
        QList<int> cols;
        QList<XSortKind> kinds;
        XTableOptions opts;
        opts.hh_clicked = [&](XTable *, int col, XSortState st) {
            cols << col;
            kinds << st.kind;
        };
        auto t = sample(opts);
        click_header(*t, 0);
        const QStringList before = column(*t, 0);
        // Column 2 has no sort kind: the click is still reported with kind None, but the rows,
        // indicator and sortcol keep column 0's sort.
        click_header(*t, 2);
        QCOMPARE(column(*t, 0), before);
        QCOMPARE(cols, QList<int>({0, 2}));
        QCOMPARE(kinds, QList<XSortKind>({XSortKind::Value, XSortKind::None}));
        QHeaderView *hh = t->horizontalHeader();
        QVERIFY(hh->isSortIndicatorShown());
        QCOMPARE(hh->sortIndicatorSection(), 0);
        QCOMPARE(hh->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(t->sortcol(), 0);
    }

    void equal_values_by_kind()
    {
        // Equal IDs and equal names; column 2 tells the rows apart.
        auto t = make();
        // Column 2 becomes the key column, and its notes a to d identify the rows.
        t->init_sorting(2);
        fill(*t, {{2, "x", "a"}, {1, "y", "b"}, {2, "x", "c"}, {1, "y", "d"}});
        // Ascending: ID 1 rows b,d, then ID 2 rows a,c. Descending gives a,c,b,d, because the ties
        // are not reversed.
        t->sort_rows(0, QSORT_ASC);
        QCOMPARE(column(*t, 2), QStringList({"b", "d", "a", "c"}));
        // Going through NONE between sorts restores the base order first.
        t->sort_rows(0, QSORT_NONE);
        t->sort_rows(0, QSORT_DES);
        QCOMPARE(column(*t, 2), QStringList({"a", "c", "b", "d"}));
        // Equal names keep the base order descending too.
        t->sort_rows(0, QSORT_NONE);
        t->sort_rows(1, QSORT_DES);
        QCOMPARE(column(*t, 2), QStringList({"b", "d", "a", "c"}));
    }

    // Equal values keep the base order in both directions, wherever the
    // rows stood before the sort.
    void ties_keep_the_base_order_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("notes");
        // Base order a, b, c, d, e; IDs 2 1 2 1 2; names x y x y x; seq 1 1 2 2 1.
        QTest::newRow("value ascending")
            << 0 << QSORT_ASC << QStringList({"b", "d", "a", "c", "e"});
        QTest::newRow("value descending")
            << 0 << QSORT_DES << QStringList({"a", "c", "e", "b", "d"});
        QTest::newRow("natural ascending")
            << 1 << QSORT_ASC << QStringList({"a", "c", "e", "b", "d"});
        QTest::newRow("natural descending")
            << 1 << QSORT_DES << QStringList({"b", "d", "a", "c", "e"});
        QTest::newRow("sort ascending") << 3 << QSORT_ASC << QStringList({"a", "b", "e", "c", "d"});
        QTest::newRow("sort descending")
            << 3 << QSORT_DES << QStringList({"c", "d", "a", "b", "e"});
    }
    void ties_keep_the_base_order()
    {
        QFETCH(int, col);
        // Orders travel as int, so the QSORT constants can be mixed with plain numbers.
        QFETCH(int, order);
        QFETCH(QStringList, notes);
        auto t = make();
        t->init_sorting(2);
        fill(*t, {{2, "x", "a", 1},
                  {1, "y", "b", 1},
                  {2, "x", "c", 2},
                  {1, "y", "d", 2},
                  {2, "x", "e", 1}});
        // Whatever sort came before, in either direction.
        for (int before : {0, 1, 3})
            for (int o : {QSORT_ASC, QSORT_DES}) {
                // A different earlier sort, in either direction, must not change the result, and
                // sorting twice by the same column must change nothing.
                t->sort_rows(before, o);
                t->sort_rows(col, order);
                QCOMPARE(column(*t, 2), notes);
                t->sort_rows(col, order);
                QCOMPARE(column(*t, 2), notes);
            }
    }

    // A row inserted in its place stands where a full sort puts it: in
    // every sort, in both directions, first or last in the base order.
    void an_inserted_row_takes_its_sorted_place_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("order");
        QTest::addColumn<bool>("base_first");
        // Three columns, three orders and two base placements give 18 data rows.
        for (int col : {0, 1, 3})
            for (int order : {QSORT_NONE, QSORT_ASC, QSORT_DES})
                for (bool first : {false, true})
                    QTest::addRow("col %d order %d %s", col, order, first ? "first" : "last")
                        << col << order << first;
    }
    void an_inserted_row_takes_its_sorted_place()
    {
        QFETCH(int, col);
        QFETCH(int, order);
        QFETCH(bool, base_first);
        auto t = make();
        t->init_sorting(2);
        t->sort_rows(col, order);
        QSignalSpy sorts(t->model(), &QAbstractItemModel::layoutChanged);
        const QStringList names{"T10", "a", "B", "T2", "a", "T2", "b", "T02", "10"};
        // Every sort column repeats values: i=6 gives ID 2, name "b", note n06 and seq 2. The
        // zero-padded notes n00 to n39 are unique and name each row.
        for (int i = 0; i < 40; ++i) {
            const QVariantList values{(i * 7) % 5, names[i % names.size()],
                                      QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0')),
                                      (i * 3) % 4};
            // Returns the row where the new row landed; base_first decides whether it goes before
            // or after the existing rows in the base order.
            const int row = t->insert_sorted_row(values, base_first);
            QCOMPARE(t->get_item_value(row, 2), values[2]);
        }
        // No layoutChanged signal means no full sort ran while the rows were inserted.
        QCOMPARE(sorts.size(), 0);
        const QStringList placed = column(*t, 2);
        // A full sort afterwards must leave every row where insertion put it.
        t->sort_rows(col, order);
        QCOMPARE(placed, column(*t, 2));
        // Without sorting, base_first puts the last inserted row (n39) first; otherwise the first
        // inserted row (n00) stays first.
        if (order == QSORT_NONE)
            QCOMPARE(placed.first(), base_first ? QStringLiteral("n39") : QStringLiteral("n00"));
    }

    void rows_without_an_item_come_last_both_ways()
    {
        auto t = make();
        t->init_sorting(2);
        fill(*t, {{2, "b", "r0"},
                  {QVariant(), QVariant(), "r1"},
                  {1, "a", "r2"},
                  {QVariant(), QVariant(), "r3"}});
        // Both the value and natural columns put r1 and r3 last in either direction; descending
        // gives r0 (2, "b") before r2 (1, "a").
        for (int col : {0, 1}) {
            t->sort_rows(col, QSORT_ASC);
            QCOMPARE(column(*t, 2).mid(2), QStringList({"r1", "r3"}));
            t->sort_rows(col, QSORT_DES);
            QCOMPARE(column(*t, 2), QStringList({"r0", "r2", "r1", "r3"}));
            t->sort_rows(col, QSORT_NONE);
        }
    }

    void custom_kind_ranks_by_the_page_order()
    {
        QList<XColumn> cols = columns();
        cols[2].s = QStringLiteral("custom");
        XTableOptions opts;
        // Longest note first.
        opts.sorting = [](const QList<XSortPair> &pairs) {
            QList<XSortPair> out = pairs;
            std::stable_sort(out.begin(), out.end(), [](const XSortPair &a, const XSortPair &b) {
                return a.first.toString().size() > b.first.toString().size();
            });
            return out;
        };
        XTable t(nullptr, cols, opts);
        t.init_sorting(0);
        fill(t, {{1, "", "aa"}, {2, "", "a"}, {3, "", "aaa"}});
        t.sort_rows(2, QSORT_ASC);
        // Ascending follows the page's order, aaa, aa, a, which gives IDs 3,1,2; descending
        // reverses it to 2,1,3.
        QCOMPARE(column(t, 0), QStringList({"3", "1", "2"}));
        t.sort_rows(2, QSORT_DES);
        QCOMPARE(column(t, 0), QStringList({"2", "1", "3"}));
    }

    void sort_callbacks_and_current_row()
    {
        QStringList calls;
        XTableOptions opts;
        opts.before_sorting = [&calls](XTable *, int col, int order) {
            calls << QStringLiteral("before %1 %2").arg(col).arg(order);
        };
        opts.after_sorting = [&calls](XTable *t) {
            calls << QStringLiteral("after %1").arg(t->get_currow());
        };
        auto t = sample(opts);
        // ID 4 is row 2 in sample(); after the descending sort by ID it is row 0, and the current
        // row follows it.
        t->set_currow(t->find_row(4));
        QCOMPARE(t->get_currow(), 2);
        t->sort_rows(0, QSORT_DES);
        QCOMPARE(t->get_currow(), 0);
        // The order arrives as an int, shown here as 1 for descending, and after_sorting already
        // sees the moved current row.
        QCOMPARE(calls, QStringList({"before 0 1", "after 0"}));
        // clear_currow returns true only when a row was current.
        QVERIFY(t->clear_currow());
        QCOMPARE(t->get_currow(), -1);
        QVERIFY(!t->clear_currow());
    }

    void sort_rows_remembers_the_order()
    {
        auto t = sample();
        t->sort_rows(1, QSORT_DES);
        // Sorting column 0 with NONE sets sortcol to 0, and remove_all keeps both sortcol and the
        // key column.
        t->sort_rows(0, QSORT_NONE);
        t->remove_all();
        QCOMPARE(t->sortcol(), 0);
        QCOMPARE(t->keycol(), 0);
        fill(*t, {{5, "b"}, {6, "a"}});
        // With no order given, the remembered NONE is reused, so b,a stay in base order instead of
        // becoming a,b.
        t->sort_rows(1);
        QCOMPARE(column(*t, 1), QStringList({"b", "a"}));
        QCOMPARE(t->sortcol(), 1);
        QCOMPARE(t->orig_rowidxs_cnt(), 2);
    }

    void init_sorting_with_an_order_sorts()
    {
        auto t = make();
        fill(*t, {{2, "x"}, {1, "y"}, {3, "z"}});
        // keycol() reports 0 for this negative column, and the rows are sorted descending straight
        // away.
        t->init_sorting(-4, QSORT_DES);
        QCOMPARE(t->keycol(), 0);
        QCOMPARE(column(*t, 0), QStringList({"3", "2", "1"}));
        // The base order is the order the rows had at init_sorting.
        t->sort_rows(0, QSORT_NONE);
        QCOMPARE(column(*t, 0), QStringList({"2", "1", "3"}));
    }

    void picks_follow_their_rows()
    {
        auto t = sample();
        // pick_row returns false for a row that is already picked.
        QVERIFY(t->pick_row(t->find_row(4)));
        QVERIFY(!t->pick_row(t->find_row(4)));
        QVERIFY(t->pick_row(t->find_row(1)));
        const auto picked_ids = [&t] {
            QStringList ids;
            for (int r : t->picked_row_list())
                ids << t->get_item(r)->text();
            ids.sort();
            return ids;
        };
        // A sort, removing another row and inserting at row 0 all leave the picks on rows 1 and 4.
        t->sort_rows(1, QSORT_DES);
        QCOMPARE(picked_ids(), QStringList({"1", "4"}));
        t->remove_row(t->find_row(2));
        QCOMPARE(picked_ids(), QStringList({"1", "4"}));
        t->insert_row(0);
        QCOMPARE(t->picked_cnt(), 2);
        QCOMPARE(picked_ids(), QStringList({"1", "4"}));
        const int a = t->find_row(4);
        const int b = t->find_row(3);
        // Swapping items moves the pick with the key item, from row a to row b.
        t->swap_row_items(a, b);
        QVERIFY(t->picked(b));
        QVERIFY(!t->picked(a));
        QCOMPARE(picked_ids(), QStringList({"1", "4"}));
        QVERIFY(t->unpick_row(b));
        QVERIFY(!t->unpick_row(b));
        QCOMPARE(picked_ids(), QStringList({"1"}));
        // Removing the last picked row brings the count and the item set to zero.
        t->remove_row(t->find_row(1));
        QCOMPARE(t->picked_cnt(), 0);
        QVERIFY(t->picked_items().isEmpty());
    }

    // What an action on rows takes: the picks, else the current row.
    void picked_or_current_rows()
    {
        auto t = sample();
        QVERIFY(t->picked_or_current_rows().isEmpty());
        t->set_currow(2);
        QCOMPARE(t->picked_or_current_rows(), QList<int>({2}));
        t->pick_row(3);
        t->pick_row(0);
        // Picks replace the current row and come back in ascending row order, even though row 3
        // was picked first.
        QCOMPARE(t->picked_or_current_rows(), QList<int>({0, 3}));
    }

    void a_page_moves_a_pick_by_exchanging_key_items()
    {
        auto t = sample();
        t->pick_row(0);
        const XItemId first = t->get_item(0)->uid();
        const XItemId second = t->get_item(1)->uid();
        // picked_items holds the key items' uids; after it is edited directly, arrange_picked_rows
        // rebuilds the row list.
        t->picked_items().remove(first);
        t->picked_items().insert(second);
        t->arrange_picked_rows();
        QCOMPARE(t->picked_row_list(), QList<int>({1}));
    }

    void insert_at_the_end_leaves_the_picks_alone()
    {
        auto t = sample();
        // A pick the table has not derived yet shows whether it re-derives.
        t->picked_items().insert(t->get_item(1)->uid());
        // Appending at the end leaves the derived picks alone, so the count stays 0 while the set
        // holds a uid.
        t->insert_row();
        QCOMPARE(t->picked_cnt(), 0);
        // Inserting at row 0 derives the picks again, shifting the picked item from row 1 to row
        // 2.
        t->insert_row(0);
        QCOMPARE(t->picked_row_list(), QList<int>({2}));
    }

    void row_operations_keep_the_count()
    {
        auto t = sample();
        // An empty list removes nothing and returns the count, 4; each call returns the row count
        // afterwards.
        QCOMPARE(t->remove_rows({}), 4);
        QCOMPARE(t->append_rows(2), 6);
        // The duplicate 5 removes one row only, so 6 drops to 4.
        QCOMPARE(t->remove_rows({5, 4, 5}), 4);
        QCOMPARE(t->remove_row(), 3);
        QCOMPARE(t->rowCount(), 3);
        // take_row keeps the row but empties it, so the count stays 3 and the key item is gone.
        t->take_row(0);
        QCOMPARE(t->row_cnt(), 3);
        QVERIFY(!t->get_item(0));
        t->remove_all();
        QCOMPARE(t->row_cnt(), 0);
        QVERIFY(t->orig_rowidxs().isEmpty());
        QCOMPARE(t->orig_rowidxs_cnt(), 0);
    }

    void take_row_keeps_cell_widgets()
    {
        auto t = sample();
        auto *btn = new QPushButton(QStringLiteral("x"));
        t->set_cell_layout(1, 2)->addWidget(btn);
        t->pick_row(1);
        // take_row keeps the cell widget but drops the row's pick.
        t->take_row(1);
        QVERIFY(t->cellWidget(1, 2));
        QCOMPARE(t->picked_cnt(), 0);
        // Swapping moves items, not the widgets.
        t->swap_row_items(1, 2);
        QVERIFY(t->cellWidget(1, 2));
        QVERIFY(!t->cellWidget(2, 2));
        QVERIFY(t->get_item(1));
        QVERIFY(!t->get_item(2));
    }

    void errors_as_written_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("message");
        QTest::newRow("insert") << 0 << QStringLiteral("指定的 insert row 值 5 超過範圍 4");
        QTest::newRow("remove") << 1 << QStringLiteral("指定的 remove row 值 4 超過範圍 3");
        QTest::newRow("remove rows") << 2 << QStringLiteral("指定的 remove rows [7, 1] 超過範圍 3");
        QTest::newRow("take") << 3 << QStringLiteral("指定的 take row 值 -1 超過範圍 3");
        QTest::newRow("append") << 4 << QStringLiteral("rows must > 0");
        QTest::newRow("sort to none")
            << 5 << QStringLiteral("sortItems(col, QSORT_NONE) 之前要先做 init_sorting()");
    }
    void errors_as_written()
    {
        QFETCH(int, op);
        QFETCH(QString, message);
        auto t = make();
        fill(*t, {{1}, {2}, {3}, {4}});
        const std::function<void()> ops[] = {
            [&] { t->insert_row(5); },       [&] { t->remove_row(4); },
            [&] { t->remove_rows({1, 7}); }, [&] { t->take_row(-1); },
            [&] { t->append_rows(0); },      [&] { t->sort_rows(0, QSORT_NONE); },
        };
        // op indexes the ops array; a failing operation must leave all four rows untouched.
        QCOMPARE(error_of(ops[op]), message);
        QCOMPARE(t->row_cnt(), 4);
        QCOMPARE(column(*t, 0), QStringList({"1", "2", "3", "4"}));
    }

    void renumbered_base_order_puts_new_keys_last()
    {
        auto t = make();
        t->init_sorting(0);
        fill(*t, {{3}, {1}, {2}});
        // Renumbering the base order by ascending key makes NONE show 1,2,3; a row added later,
        // with key 0, is still placed after them.
        t->resort_orig_rowidxs();
        t->sort_rows(0, QSORT_NONE);
        QCOMPARE(column(*t, 0), QStringList({"1", "2", "3"}));
        fill(*t, {{0}});
        t->sort_rows(0, QSORT_NONE);
        QCOMPARE(column(*t, 0), QStringList({"1", "2", "3", "0"}));
        // descending_keys renumbers all four rows, the new one included, into 3,2,1,0.
        t->resort_orig_rowidxs(XTable::descending_keys);
        t->sort_rows(0, QSORT_NONE);
        QCOMPARE(column(*t, 0), QStringList({"3", "2", "1", "0"}));
    }

    void items_and_search()
    {
        auto t = sample();
        XTableItem *it = t->get_item(t->find_row(2));
        // The value keeps its int type apart from its text, the item is not editable, and the
        // alignment is the column's combined with VCenter.
        QCOMPARE(it->value(), QVariant(2));
        QCOMPARE(it->text(), QStringLiteral("2"));
        QVERIFY(!(it->flags() & Qt::ItemIsEditable));
        QCOMPARE(it->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
        QCOMPARE(it->table(), t.get());
        // find_attr_row looks for the attribute on the key item it was set on and returns -1 when
        // no row matches.
        it->set_attr(QStringLiteral("rec_id"), 42);
        QCOMPARE(t->find_attr_row(QStringLiteral("rec_id"), 42), t->find_row(2));
        QCOMPARE(t->find_attr_row(QStringLiteral("rec_id"), 43), -1);
        // Several found again at once; those without a row are left out.
        QCOMPARE(t->find_rows({4, 99, 1}), QList<int>({t->find_row(4), t->find_row(1)}));
        QCOMPARE(t->find_attr_rows(QStringLiteral("rec_id"), {43, 42}),
                 QList<int>({t->find_row(2)}));
        QCOMPARE(t->find_row(QStringLiteral("T2"), 1), t->find_row(2));
        QCOMPARE(t->find_row(99), -1);
        QCOMPARE(t->get_item_value(t->find_row(2), 1), QVariant(QStringLiteral("T2")));
        // Setting a value again keeps the item.
        QCOMPARE(t->set_item(0, 1, 2.5), t->get_item(0, 1));
        QCOMPARE(t->get_item(0, 1)->text(), QStringLiteral("2.5"));
        // The limits in the message are the last valid row and column, 3 and 3 for four rows and
        // four columns.
        QCOMPARE(error_of([&] { t->set_item(9, 0, 1); }),
                 QStringLiteral("指定的 set_item 位置 (9, 0) 超過範圍 (3, 3)"));
    }

    void headers_and_retranslation()
    {
        QString lang = QStringLiteral("en");
        XTableOptions opts;
        // fent turns each header key into its shown text, so the language prefix shows whether
        // retranslate used it again.
        opts.fent = [&lang](const QString &key) { return lang + QLatin1Char(':') + key; };
        QList<XColumn> cols = columns();
        cols[2].t.reset();
        XTable t(nullptr, cols, opts);
        QCOMPARE(t.horizontalHeaderItem(0)->text(), QStringLiteral("en:ID"));
        QCOMPARE(t.horizontalHeaderItem(1)->textAlignment(), int(Qt::AlignLeft | Qt::AlignVCenter));
        // A column whose title was reset gets no header item at all.
        QVERIFY(!t.horizontalHeaderItem(2));
        lang = QStringLiteral("zh_tw");
        t.retranslate();
        QCOMPARE(t.horizontalHeaderItem(1)->text(), QStringLiteral("zh_tw:NAME"));
        QCOMPARE(t.verticalHeader()->width(), 52);
        QCOMPARE(t.horizontalHeader()->height(), 40);
        QCOMPARE(t.verticalHeader()->defaultSectionSize(), 40);
        QCOMPARE(t.focusPolicy(), Qt::NoFocus);
    }

    void stretch_layout_on_resize()
    {
        const QList<XColumn> cols{
            {.t = "A", .w = 360, .maxw = 2048},
            {.t = "B", .w = 140, .maxw = 180},
            {.t = "C", .w = 100},
            {.t = "D", .w = 100},
            {.t = "E", .w = 160, .maxw = 180},
            {.t = "F", .w = 140, .maxw = 160},
        };
        XTableOptions opts;
        opts.stretch_col = -6;
        opts.vscrl = Qt::ScrollBarAlwaysOff;
        opts.hscrl = Qt::ScrollBarAlwaysOff;
        XTable t(nullptr, cols, opts);
        t.setFrameShape(QFrame::NoFrame);
        // With no frame, no scrollbars and the 52-pixel vertical header, the viewport is exactly
        // 1228 wide.
        t.resize(1228 + 52, 300);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        QCOMPARE(t.viewport()->width(), 1228);
        // The first five widths add up to 1067, which leaves 161 for F; the narrow widths add up
        // to 516, which leaves 84 of 600.
        const QList<int> expected{516, 171, 100, 100, 180};
        for (int c = 0; c < expected.size(); ++c)
            QCOMPARE(t.columnWidth(c), expected[c]);
        // The last column also reaches the header's end.
        QVERIFY(t.columnWidth(5) >= 160);
        t.resize(600 + 52, 300);
        QTRY_COMPARE(t.viewport()->width(), 600);
        const QList<int> narrow{210, 84, 64, 64, 94};
        for (int c = 0; c < narrow.size(); ++c)
            QCOMPARE(t.columnWidth(c), narrow[c]);
        QVERIFY(t.columnWidth(5) >= 82);
        QVERIFY(t.horizontalHeader()->cascadingSectionResizes());
    }

    void pick_button()
    {
        int pickable = 0;
        int pickall_calls = 0;
        int clear_calls = 0;
        QAbstractButton *after_init = nullptr;
        XTableOptions opts;
        opts.pickbtn = true;
        // The pick button is enabled only when count_pickable returns more than zero, and
        // update_pickbtn checks it again.
        opts.count_pickable = [&pickable] { return pickable; };
        opts.pickbtn_pickall = [&pickall_calls](XTable *t) {
            ++pickall_calls;
            for (int r = 0; r < t->row_cnt(); ++r)
                t->pick_row(r);
        };
        opts.pickbtn_clear = [&clear_calls](XTable *t) {
            ++clear_calls;
            t->clear_picked_rows();
        };
        opts.pickbtn_after_init = [&after_init](QAbstractButton *b, XTable *) { after_init = b; };
        auto t = sample(opts);
        QAbstractButton *btn = t->pickbtn();
        QVERIFY(btn);
        QCOMPARE(after_init, btn);
        QCOMPARE(btn->size(), QSize(30, 30));
        QCOMPARE(btn->pos(), QPoint(11, 5));
        QCOMPARE(btn->iconSize(), QSize(22, 22));
        QCOMPARE(btn->text(), QStringLiteral(" "));
        QVERIFY(btn->icon().isNull());
        QVERIFY(!btn->isEnabled());

        pickable = 4;
        t->update_pickbtn();
        QVERIFY(btn->isEnabled());
        // In its pick-all face the click calls pickbtn_pickall; afterwards the face switches to
        // clear, with an icon and empty text.
        btn->click();
        QCOMPARE(pickall_calls, 1);
        QCOMPARE(t->picked_cnt(), 4);
        QVERIFY(t->pickbtn_to_clear());
        QVERIFY(!btn->icon().isNull());
        QVERIFY(btn->text().isEmpty());

        btn->click();
        QCOMPARE(clear_calls, 1);
        QCOMPARE(t->picked_cnt(), 0);
        QCOMPARE(btn->text(), QStringLiteral(" "));

        // Without refresh the face stays as it was.
        t->pick_row(0);
        QVERIFY(t->pickbtn_to_clear());
        // With false, clear_picked_rows leaves the button face as it was.
        t->clear_picked_rows(false);
        QVERIFY(t->pickbtn_to_clear());
        // Clear mark with nothing picked: the click asks nothing of the page.
        btn->click();
        QCOMPARE(clear_calls, 1);
        t->update_pickbtn();
        QVERIFY(!t->pickbtn_to_clear());
    }

    // The row numbers pick: a click there neither selects the row nor makes
    // it current, also when a row is current already.
    void vertical_header_click_reaches_the_page()
    {
        QList<int> rows;
        XTableOptions opts;
        opts.vh_clicked = [&rows](int row) { rows << row; };
        auto t = sample(opts);
        // A click on a row number must not change the current cell, which the spy confirms.
        QSignalSpy current(t.get(), &QTableWidget::currentCellChanged);
        QHeaderView *vh = t->verticalHeader();
        const auto click_row = [vh](int r) {
            QTest::mouseClick(vh->viewport(), Qt::LeftButton, {},
                              QPoint(vh->width() / 2, vh->sectionViewportPosition(r) + 5));
        };
        click_row(2);
        QCOMPARE(rows, QList<int>({2}));
        QCOMPARE(t->get_currow(), -1);
        QVERIFY(!t->selectionModel()->hasSelection());
        QCOMPARE(current.size(), 0);
        t->set_currow(1);
        current.clear();
        click_row(3);
        // A drag over the row numbers selects nothing either.
        QTest::mousePress(vh->viewport(), Qt::LeftButton, {},
                          QPoint(vh->width() / 2, vh->sectionViewportPosition(0) + 5));
        QMouseEvent move(QEvent::MouseMove,
                         QPointF(vh->width() / 2, vh->sectionViewportPosition(2) + 5),
                         vh->viewport()->mapToGlobal(
                             QPointF(vh->width() / 2, vh->sectionViewportPosition(2) + 5)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vh->viewport(), &move);
        QTest::mouseRelease(vh->viewport(), Qt::LeftButton, {},
                            QPoint(vh->width() / 2, vh->sectionViewportPosition(2) + 5));
        QCOMPARE(rows, QList<int>({2, 3}));
        QCOMPARE(t->get_currow(), 1);
        QCOMPARE(current.size(), 0);
        // The earlier selection of current row 1 stays the only selected row.
        QCOMPARE(t->selectionModel()->selectedRows().size(), 1);

        // A list without picks (the history) still selects by the numbers.
        auto plain = sample();
        QHeaderView *pvh = plain->verticalHeader();
        QTest::mouseClick(pvh->viewport(), Qt::LeftButton, {},
                          QPoint(pvh->width() / 2, pvh->sectionViewportPosition(2) + 5));
        QCOMPARE(plain->get_currow(), 2);
    }

    void parent_layout_takes_the_table()
    {
        QWidget page;
        auto *lay = new QVBoxLayout(&page);
        // With a parent that has a layout, the table puts itself into it at index 0.
        auto *t = new XTable(&page, columns());
        QCOMPARE(lay->indexOf(t), 0);
        // A table made without a name gets the object name "XTable".
        XTable loose(nullptr, columns());
        QCOMPARE(loose.objectName(), QStringLiteral("XTable"));
    }

    void bypassing_operations_warn()
    {
        LogCapture cap;
        auto t = make();
        // Direct QTableWidget calls still work, but each one warns and names the XTable method to
        // use.
        t->insertRow(0);
        t->setItem(0, 0, new QTableWidgetItem(QStringLiteral("x")));
        t->removeRow(0);
        QCOMPARE(cap.recorder().take_levelled(LogLevel::Warning),
                 QStringList({"WARNING: 不要直接使用此 method, 用 insert_row 替代",
                              "WARNING: 不要直接使用此 method, 用 set_item 替代",
                              "WARNING: 不要直接使用此 method, 用 remove_row 替代"}));
        QCOMPARE(t->row_cnt(), 0);
    }
};

// QTEST_MAIN creates the application and runs each private slot, running the data-driven tests
// once per data row.
QTEST_MAIN(TstXTable)
#include "tst_xtable.moc"
