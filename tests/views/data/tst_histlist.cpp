// The history page over a fixture year of stored results: the newest
// hundred, the OK and NG filters, live results past the cap with the current
// row kept or cleared, the field switches, the cell texts in every language,
// opening a curve (its file's own interval, a missing and a damaged file, a
// row that cannot name one) and coming back to the same row and scroll.
// With TAVO_GRAB_DIR set the page is written there as a picture in each
// language.

#include "datafixture.h"

#include "core/lang.h"
#include "qtx/xtable.h"
#include "tooldata/msgcode.h"
#include "views/data/histcols.h"
#include "views/data/histlist.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

using namespace datafix;

namespace {

// Row i: status NG every 10th, NS every 25th, else OK, OK-SEQ, OK-JOB in turn.
qint64 status_of(int i)
{
    // The NS test runs before the NG test, so a row divisible by both, such as 50, 100 or 150,
    // counts as NS. Any other row steps through ST_OK plus i % 3, so row 7 gets ST_OK + 1 and row
    // 9 gets ST_OK.
    if (i % 25 == 0) return ST_NS;
    if (i % 10 == 0) return ST_NG;
    return ST_OK + i % 3;
}

// Every history switch starts at 0, then eleven named ones are set to 1, and those later inserts
// overwrite the zeros. init() assigns this before each test because fieldSwitchesHideColumns
// rewrites store().datafield.
Record default_fields()
{
    Record r;
    for (const HistField &f : HIST_FIELDS)
        r.insert(S(f.name), qint64(0));
    for (const char *on : {"job_name", "sequence_name", "tool_name", "step_id", "torque", "unit",
                           "step_angle", "total_angle", "count", "total_count", "status"})
        r.insert(S(on), qint64(1));
    return r;
}

// Reads the serial column from top to bottom, so a comparison of its result checks the displayed
// order as well as which rows are present.
QList<qint64> table_sns(XTable *tb)
{
    QList<qint64> out;
    for (int r = 0; r < tb->row_cnt(); ++r)
        out << tb->get_item_value(r, C_SN).toLongLong();
    return out;
}

// A cell without an item yields an empty string, so a comparison fails instead of dereferencing
// null.
QString cell(XTable *tb, int row, int col)
{
    const XTableItem *it = tb->get_item(row, col);
    return it ? it->text() : QString();
}

// What the station emits for a row it stored: the row as a record.
Record stored_record(qint64 sn)
{
    // Pairs each stored value with the column name at the same index of fasn_row_cols(), giving
    // the record that the stored signal carries.
    const QVariantList row = FasnYear::stored(sn);
    Record r;
    for (qsizetype i = 0; i < row.size(); ++i)
        r.insert(fasn_row_cols().at(i), row.at(i));
    return r;
}

} // namespace

class TstHistList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { livefix::init_gui(); }

    // Runs before every test function and data row. cellTexts switches the language and
    // fieldSwitchesHideColumns rewrites the switches, so both return to English and the default
    // fields here.
    void init()
    {
        lang().setup(LANG_EN);
        store().datafield = default_fields();
    }

    void newestHundredByStoringOrder()
    {
        FasnYear year;
        // Data times run backwards: the order is the storing order.
        year.add_many(150, [](int i) {
            // Row 1 gets minute 99 and row 150 gets minute 24 (99 - 75), so sorting by time would
            // reverse the list; the expected order follows the serials instead.
            return hist_row(
                i, status_of(i),
                {{S("data_time"), S("20300102 03:%1:00").arg(99 - i / 2, 2, 10, QChar(u'0'))}});
        });
        BoxAppWin aw;
        HistList page(&aw);
        page.resize(1218, 720);
        page.show();
        XTable *tb = page.tbRecs();
        // Of the 150 stored rows only the newest HIST_ROWS are loaded. want below holds the
        // hundred serials 150 down to 51, so both comparisons pass only with a cap of 100.
        QCOMPARE(tb->row_cnt(), HIST_ROWS);
        QList<qint64> want;
        for (qint64 sn = 150; sn > 50; --sn)
            want << sn;
        QCOMPARE(table_sns(tb), want);
        QCOMPARE(QList<qint64>(page.dsns().begin(), page.dsns().end()), want);
        // These rows take hist_row's default for datalog_frequency, like b in
        // liveResultsPastTheCap, which crecs also leaves out. So crecs stays empty and the curve
        // button stays off.
        QVERIFY(page.crecs().isEmpty());
        QVERIFY(!page.btnCurve->isEnabled());
        // Showing the page records it as the window's current page and registers its debug
        // variables under "histlist".
        QCOMPARE(aw.curr_pages, QList<QWidget *>{&page});
        QVERIFY(aw.debug_vars.contains(S("histlist")));
        QVERIFY(livefix::grab_in_languages(aw, &page, S("histlist")));
    }

    void filters_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QList<qint64>>("statuses");
        QTest::newRow("OK") << DATA_SEL_OK << QList<qint64>{ST_OK, ST_OK_SEQ, ST_OK_JOB};
        QTest::newRow("NG") << DATA_SEL_NG << QList<qint64>{ST_NG, ST_NS};
    }

    void filters()
    {
        QFETCH(int, filter);
        QFETCH(QList<qint64>, statuses);
        FasnYear year;
        year.add_many(400, [](int i) { return hist_row(i, status_of(i)); });
        QList<qint64> want;
        // Walks serials from 400 down and stops at HIST_ROWS matches. For NG, the multiples of 10
        // or 25 up to 400 give 40 + 16 - 8 = 48 rows, fewer than the cap; for OK the other 352 are
        // cut to 100.
        for (qint64 sn = 400; sn >= 1 && want.size() < HIST_ROWS; --sn)
            if (statuses.contains(status_of(int(sn)))) want << sn;

        BoxAppWin aw;
        HistList page(&aw);
        page.show();
        page.cbxSelSt->setCurrentIndex(filter);
        QCOMPARE(table_sns(page.tbRecs()), want);

        // A stored result of the other kind is not inserted; one of this kind is.
        const qint64 other = year.add(hist_row(401, statuses.contains(ST_OK) ? ST_NG : ST_OK));
        // Under the OK filter the other kind is NG, and under the NG filter it is OK. Serial 401
        // is stored, but the top row stays want.first().
        emit aw.signal_fasn_data_stored(stored_record(other));
        QCOMPARE(page.tbRecs()->get_item_value(0, C_SN).toLongLong(), want.first());
        // statuses.last() is ST_OK_JOB or ST_NS, a kept status other than the list's first.
        const qint64 same = year.add(hist_row(402, statuses.last()));
        emit aw.signal_fasn_data_stored(stored_record(same));
        QCOMPARE(page.tbRecs()->get_item_value(0, C_SN).toLongLong(), same);
        // With NG the table grows from 48 to 49 rows. With OK it already held 100, so the oldest
        // row drops and the count stays 100.
        QCOMPARE(page.tbRecs()->row_cnt(), int(std::min<qsizetype>(want.size() + 1, HIST_ROWS)));

        // Back to All: every result again.
        page.cbxSelSt->setCurrentIndex(DATA_SEL_ALL);
        // All shows the newest hundred of the 402 stored rows, with the last stored serial on top.
        QCOMPARE(page.tbRecs()->row_cnt(), HIST_ROWS);
        QCOMPARE(page.tbRecs()->get_item_value(0, C_SN).toLongLong(), same);
    }

    void emptyYearThenOneResult()
    {
        FasnYear year;
        BoxAppWin aw;
        HistList page(&aw);
        page.show();
        QCOMPARE(page.tbRecs()->row_cnt(), 0);
        QVERIFY(!page.btnCurve->isEnabled());
        // With datalog_frequency 1 the row enters crecs, and selecting it enables the curve
        // button, which was off on the empty table.
        const qint64 sn = year.add(hist_row(1, ST_OK, {{S("datalog_frequency"), qint64(1)}}));
        emit aw.signal_fasn_data_stored(stored_record(sn));
        QCOMPARE(table_sns(page.tbRecs()), QList<qint64>{sn});
        QVERIFY(page.crecs().contains(sn));
        page.tbRecs()->set_currow(0);
        QVERIFY(page.btnCurve->isEnabled());
    }

    void liveResultsPastTheCap()
    {
        FasnYear year;
        year.add_many(120, [](int i) { return hist_row(i, ST_OK); });
        BoxAppWin aw;
        HistList page(&aw);
        page.resize(1218, 720);
        page.show();
        XTable *tb = page.tbRecs();

        // The current row is the oldest held: it leaves, no row is current.
        const qint64 oldest = page.dsns().back();
        // 120 rows are stored and 100 held, serials 21 to 120, so the oldest held is 120 - 100 + 1
        // = 21.
        QCOMPARE(oldest, 21);
        tb->set_currow(tb->find_row(oldest, C_SN));
        const qint64 a = year.add(hist_row(121, ST_OK, {{S("datalog_frequency"), qint64(1)}}));
        // The new row goes on top and the cap pushes out serial 21, taking the current row with
        // it. The table then reports no current row and the curve button turns off.
        emit aw.signal_fasn_data_stored(stored_record(a));
        QCOMPARE(tb->row_cnt(), HIST_ROWS);
        QCOMPARE(tb->find_row(oldest, C_SN), -1);
        QCOMPARE(tb->get_currow(), -1);
        QVERIFY(!page.btnCurve->isEnabled());
        QCOMPARE(table_sns(tb).first(), a);

        // Another current row stays current and in view.
        tb->set_currow(tb->find_row(qint64(60), C_SN));
        // Serial 60 sits mid-list, so pushing out 22 keeps it held; it stays current even though
        // the insertion at the top shifts it down one row.
        const qint64 b = year.add(hist_row(122, ST_NG));
        emit aw.signal_fasn_data_stored(stored_record(b));
        QCOMPARE(tb->row_cnt(), HIST_ROWS);
        QCOMPARE(tb->get_item_value(tb->get_currow(), C_SN).toLongLong(), 60);
        QCOMPARE(page.dsns().front(), b);
        // After a and b, serials 21 and 22 are gone, so the oldest held is 23 and dsns still has
        // exactly HIST_ROWS entries.
        QCOMPARE(page.dsns().back(), 23);
        QCOMPARE(page.dsns().size(), size_t(HIST_ROWS));
        QVERIFY(page.crecs().contains(a));
        // a was stored with datalog_frequency 1 and b was not, so only a is in crecs.
        QVERIFY(!page.crecs().contains(b));

        // A re-sent result gets a higher serial: on top, whatever its time.
        const qint64 c = year.add(hist_row(
            5, ST_OK, {{S("data_time"), S("20300101 00:00:00")}, {S("tool_sn"), S("SN9")}}));
        // c repeats row 5 with an earlier time and another tool, yet year.add gives it serial 123,
        // and the list orders live rows by serial.
        emit aw.signal_fasn_data_stored(stored_record(c));
        QCOMPARE(table_sns(tb).first(), c);
    }

    void sortedByToolNameAndUnsortableColumns()
    {
        FasnYear year;
        year.add_many(12, [](int i) {
            return hist_row(i, ST_OK, {{S("tool_name"), S("Tool %1").arg(i % 4 + 1)}});
        });
        BoxAppWin aw;
        HistList page(&aw);
        page.show();
        XTable *tb = page.tbRecs();
        QHeaderView *hh = tb->horizontalHeader();
        // Torque does not sort.
        const QList<qint64> before = table_sns(tb);
        // Clicking the torque header leaves the order unchanged, row for row.
        emit hh->sectionClicked(C_Q);
        QCOMPARE(table_sns(tb), before);
        // Tool name ascending; a new "Tool 10" lands after "Tool 4" (natural order).
        emit hh->sectionClicked(C_TN);
        QCOMPARE(cell(tb, 0, C_TN), S("Tool 1"));
        tb->set_currow(0);
        // With 12 rows the list is under the cap, so this row is added rather than swapped for the
        // oldest, and the count rises to 13.
        const qint64 sn = year.add(hist_row(13, ST_OK, {{S("tool_name"), S("Tool 10")}}));
        emit aw.signal_fasn_data_stored(stored_record(sn));
        QCOMPARE(cell(tb, tb->row_cnt() - 1, C_TN), S("Tool 10"));
        QCOMPARE(cell(tb, tb->row_cnt() - 2, C_TN), S("Tool 4"));
        QCOMPARE(cell(tb, tb->get_currow(), C_TN), S("Tool 1"));
        // The filter and sort stay for the next show.
        page.hide();
        // Hiding empties the table and dsns. The next show reloads from the store and applies the
        // same filter and sort again.
        QCOMPARE(tb->row_cnt(), 0);
        QVERIFY(page.dsns().empty());
        page.show();
        QCOMPARE(cell(tb, 0, C_TN), S("Tool 1"));
    }

    // Rows of one tool (or of one second) stay newest first in both
    // directions, those stored before the header click and after it alike.
    void sortedTiesKeepTimeOrder_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("clicks");
        QTest::newRow("tool name ascending") << int(C_TN) << 1;
        QTest::newRow("tool name descending") << int(C_TN) << 2;
        QTest::newRow("data time ascending") << int(C_DT) << 1;
        QTest::newRow("data time descending") << int(C_DT) << 2;
    }
    void sortedTiesKeepTimeOrder()
    {
        QFETCH(int, col);
        QFETCH(int, clicks);
        FasnYear year;
        QMap<qint64, int> group_of;
        // Both the tool name and the seconds of data_time come from g = i % 3 + 1, so sorting by
        // either column forms the same three groups. group_of records each serial's group for
        // building want.
        const auto add = [&](int i) {
            const int g = i % 3 + 1;
            const qint64 sn =
                year.add(hist_row(i, ST_OK,
                                  {{S("tool_name"), S("Tool %1").arg(g)},
                                   {S("data_time"), S("20300102 03:04:0%1").arg(g)}}));
            group_of.insert(sn, g);
            return sn;
        };
        for (int i = 1; i <= 9; ++i)
            add(i);
        BoxAppWin aw;
        HistList page(&aw);
        page.show();
        XTable *tb = page.tbRecs();
        for (int i = 0; i < clicks; ++i)
            emit tb->horizontalHeader()->sectionClicked(col);
        // Rows 10 to 15 arrive as live results after the header clicks, so each must be placed
        // into the already sorted table.
        for (int i = 10; i <= 15; ++i)
            emit aw.signal_fasn_data_stored(stored_record(add(i)));
        QList<qint64> want;
        // Groups run 1, 2, 3 after one click and 3, 2, 1 after two. Within a group the map is
        // walked from its end, newest serial first, so the ascending case starts 15, 12, 9, 6, 3
        // for group 1.
        for (int g : clicks == 1 ? QList<int>{1, 2, 3} : QList<int>{3, 2, 1})
            for (auto it = group_of.cend(); it != group_of.cbegin();)
                if (--it; it.value() == g) want << it.key();
        QCOMPARE(table_sns(tb), want);
        // The same order as a sort of the whole list.
        tb->sort_rows();
        // Sorting all rows again must leave the same order, so live placement matches a full sort,
        // ties included.
        QCOMPARE(table_sns(tb), want);
    }

    void fieldSwitchesHideColumns()
    {
        FasnYear year;
        year.add(hist_row(1, ST_OK));
        BoxAppWin aw;
        HistList page(&aw);
        page.show();
        XTable *tb = page.tbRecs();
        for (int c = 0; c < COL_CNT; ++c) {
            // Columns below FIXED_COLS always show. A column c beyond them maps to HIST_FIELDS[c -
            // FIXED_COLS] and hides when that switch is 0 or absent, since an absent value
            // converts to 0.
            const QVariant sw =
                c < FIXED_COLS
                    ? QVariant(qint64(1))
                    : store().datafield.value(S(HIST_FIELDS[size_t(c - FIXED_COLS)].name));
            QCOMPARE(tb->isColumnHidden(c), sw.toLongLong() == 0);
        }
        // Every switch off: the three fixed columns, the last one stretched.
        for (const HistField &f : HIST_FIELDS)
            store().datafield.insert(S(f.name), qint64(0));
        store().datafield.insert(S("barcode"), qint64(1));
        // Switches are read when the page is shown, so each change is followed by hide and show.
        page.hide();
        page.show();
        for (int c = 0; c < COL_CNT; ++c)
            QCOMPARE(tb->isColumnHidden(c), c >= FIXED_COLS && c != C_BC);
        for (const HistField &f : HIST_FIELDS)
            store().datafield.insert(S(f.name), qint64(0));
        page.hide();
        page.show();
        for (int c = 0; c < COL_CNT; ++c)
            QCOMPARE(tb->isColumnHidden(c), c >= FIXED_COLS);
        QVERIFY(tb->horizontalHeader()->stretchLastSection());
    }

    void cellTexts()
    {
        FasnYear year;
        // Row 1 carries status, unit and error codes that the page shows in a raw fallback form.
        // The table lists newest first, so row 1 is table row 1 and row 2 is table row 0.
        year.add(hist_row(1, 150,
                          {{S("torque_unit"), qint64(7)},
                           {S("error_message"), qint64(30)},
                           {S("fasten_torque"), 12.0},
                           {S("tool_direction"), qint64(1)},
                           {S("barcode"), S("=cmd")}}));
        year.add(hist_row(2, ST_NG,
                          {{S("torque_unit"), qint64(2)},
                           {S("error_message"), qint64(5)},
                           {S("fasten_torque"), 0.1 + 0.2}}));
        BoxAppWin aw;
        HistList page(&aw);
        page.show();
        XTable *tb = page.tbRecs();
        QCOMPARE(cell(tb, 1, C_UNIT), S("Unit(7)"));
        QCOMPARE(cell(tb, 1, C_ST), S("ST-150"));
        QCOMPARE(cell(tb, 1, C_ERR), S("ERR-30"));
        // Torque 12.0 keeps one decimal, and 0.1 + 0.2 is shown at full precision as
        // 0.30000000000000004 rather than rounded.
        QCOMPARE(cell(tb, 1, C_Q), S("12.0"));
        QCOMPARE(cell(tb, 1, C_DIR), S("CCW"));
        QCOMPARE(cell(tb, 1, C_BC), S("=cmd"));
        QCOMPARE(cell(tb, 0, C_UNIT), S("Kgf.cm"));
        QCOMPARE(cell(tb, 0, C_ST), S("NG"));
        QCOMPARE(cell(tb, 0, C_ERR), S("ERR-HIGH-TORQUE"));
        QCOMPARE(cell(tb, 0, C_Q), S("0.30000000000000004"));
        // Row 2 leaves tool_direction at hist_row's default, which the page shows as CW.
        QCOMPARE(cell(tb, 0, C_DIR), S("CW"));
        QCOMPARE(cell(tb, 0, C_DT), S("20300102 03:04:02"));

        // While shown: headers, filter, direction, unit and error change.
        lang().setup(LANG_ZH_TW);
        emit aw.signal_lang_changed();
        // Raw code texts stay the same in every language. Named values, headers and filter labels
        // switch while the page is shown.
        QCOMPARE(cell(tb, 1, C_UNIT), S("Unit(7)"));
        QCOMPARE(cell(tb, 1, C_ST), S("ST-150"));
        QCOMPARE(cell(tb, 0, C_DIR), fent(S("DIR_CW")));
        QVERIFY(cell(tb, 0, C_DIR) != S("CW"));
        QCOMPARE(cell(tb, 0, C_UNIT), fent(S("TOR_UNIT_KGFCM")));
        QCOMPARE(cell(tb, 0, C_ERR), fent_errmsg(5));
        QCOMPARE(tb->horizontalHeaderItem(C_TN)->text(), fent(S("TOOL_NAME")));
        QCOMPARE(page.cbxSelSt->itemText(DATA_SEL_NG), fent(S("DATA_SEL_NG")));
        QCOMPARE(page.lbSelSt->text(), fent(S("DATA_ST")));

        // Hidden during a change: all in the new language at the next show.
        page.hide();
        lang().setup(LANG_ZH_CN);
        emit aw.signal_lang_changed();
        page.show();
        // Row 1's direction and the data time header show that the hidden page took the new
        // language when shown again.
        QCOMPARE(cell(tb, 1, C_DIR), fent(S("DIR_CCW")));
        QCOMPARE(tb->horizontalHeaderItem(C_DT)->text(), fent(S("DATA_DT")));
        lang().setup(LANG_EN);
    }

    void openCurveAtTheFilesOwnInterval()
    {
        FasnYear year;
        // The station logs at 5 ms; the tool samples at 2 ms: the file holds
        // every 2nd point, 4 ms apart.
        const qint64 sn = year.add(hist_row(7, ST_OK,
                                            {{S("datalog_frequency"), qint64(3)},
                                             {S("high_torque"), 2.55555},
                                             {S("low_torque"), 1.0},
                                             {S("downshift_torque"), 0.8}}));
        // write_curve's last argument gives the file its own interval. Of 40 points the file holds
        // 20, at 15 bytes each, and curve_sr then reads 4.0 rather than a value from
        // datalog_frequency.
        QVERIFY(!FasnYear::write_curve(sn, {curve_points(40)}, 2).isEmpty());
        // Thirty newer rows push the test row below the 400-pixel view, so the table can scroll.
        year.add_many(30, [](int i) { return hist_row(100 + i, ST_OK); });

        BoxAppWin aw;
        HistList page(&aw);
        page.resize(1218, 400);
        page.show();
        QCoreApplication::processEvents(); // the table laid out at its size
        XTable *tb = page.tbRecs();
        const int r = tb->find_row(sn, C_SN);
        QVERIFY(r >= 0);
        tb->set_currow(r);
        QVERIFY(page.btnCurve->isEnabled());
        // Scrolling to the end gives a nonzero position, so its later restoration can be told
        // apart from the default of zero.
        tb->verticalScrollBar()->setValue(tb->verticalScrollBar()->maximum());
        const int vscrl = tb->verticalScrollBar()->value();
        QVERIFY(vscrl > 0);
        page.btnCurve->click();
        QVERIFY2(aw.errors.isEmpty(), qPrintable(aw.errors.join(S("|"))));
        QCOMPARE(aw.curves.size(), 1);
        const FasnStat &st = *aw.curves.first();
        QCOMPARE(st.curve_sr, 4.0);
        QCOMPARE(st.tool_sn, std::optional<QString>(S("SN0001")));
        QCOMPARE(st.tool_text, S("Tool 1"));
        QCOMPARE(st.tor_unit.toLongLong(), 1);
        QVERIFY(!st.seq_onset);
        QVERIFY(st.done_curve_rawdata);
        qsizetype bytes = 0;
        for (const QByteArray &c : *st.done_curve_rawdata)
            bytes += c.size();
        QCOMPARE(bytes, 20 * 15);
        const Record d = *st.fasn_data;
        QCOMPARE(d.value(S("system_sn")).toLongLong(), sn);
        QCOMPARE(d.value(S("db_ttag")).toString(), S("20300102 03:04:07"));
        // Limits stored as decimals reach the record scaled by 10000 and rounded: 2.55555 gives
        // 25556, 1.0 gives 10000 and 0.8 gives 8000.
        QCOMPARE(d.value(S("high_torque")), QVariant(qint64(25556)));
        QCOMPARE(d.value(S("low_torque")), QVariant(qint64(10000)));
        QCOMPARE(d.value(S("downshift_torque")), QVariant(qint64(8000)));
        // The scroll position rides in the record under _vscrl_pos, and the page reads it back
        // when shown with the record as page_args.
        QCOMPARE(d.value(S("_vscrl_pos")).toInt(), vscrl);

        // The curve page's Close brings back the row and the scroll position.
        page.hide();
        // Passing the record back through page_args makes show select the row by system_sn and set
        // the scroll bar.
        aw.page_args = QVariant::fromValue(d);
        page.show();
        QCOMPARE(tb->get_item_value(tb->get_currow(), C_SN).toLongLong(), sn);
        QCOMPARE(tb->verticalScrollBar()->value(), vscrl);
        // A row that left the list meanwhile: no row, the position still.
        page.hide();
        Record gone = d;
        // Serial 9999 is not in the list, so no row is selected, but the stored scroll value 3 is
        // still applied.
        gone.insert(S("system_sn"), qint64(9999));
        gone.insert(S("_vscrl_pos"), 3);
        aw.page_args = QVariant::fromValue(gone);
        page.show();
        QCOMPARE(tb->get_currow(), -1);
        QCOMPARE(tb->verticalScrollBar()->value(), 3);

        // A double click on a row without a curve does nothing.
        emit tb->cellDoubleClicked(0, C_DT);
        QCOMPARE(aw.curves.size(), 1);
        // The test row has a curve but is not current after the last show, so this double click
        // opens nothing as well; once the row is made current, one opens.
        emit tb->cellDoubleClicked(tb->find_row(sn, C_SN), C_DT);
        QCOMPARE(aw.curves.size(), 1);
        tb->set_currow(tb->find_row(sn, C_SN));
        emit tb->cellDoubleClicked(tb->get_currow(), C_DT);
        QCOMPARE(aw.curves.size(), 2);
    }

    void curveErrors_data()
    {
        QTest::addColumn<Record>("over");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error");
        const Record tool{{S("tool_name"), S("<i>T</i> & co")},
                          {S("datalog_frequency"), qint64(1)}};
        // The file name embeds tool SN0001, the data time and serial 1 padded to ten digits.
        // curveErrors checks that the serial is 1, so this name fits.
        const QString doc = S("SN0001_20300102030407_DEVICE_%1_1.csv").arg(1, 10, 10, QChar(u'0'));
        // The tool name carries markup and an ampersand, which must appear escaped after the file
        // name in the error.
        QTest::newRow("missing")
            << tool << QByteArray()
            << S("%1<br>&lt;i&gt;T&lt;/i&gt; &amp; co graph file not exist.").arg(doc);
        // A header followed by a row with a non-numeric extra field makes the file unreadable as a
        // curve.
        QTest::newRow("damaged") << tool << QByteArray("time(ms),torque\n1,x,2\n")
                                 << S("%1<br>&lt;i&gt;T&lt;/i&gt; &amp; co graph file content "
                                      "error.")
                                        .arg(doc);
        Record unit = tool;
        unit.insert(S("torque_unit"), qint64(5));
        // A torque unit or log rate outside the page's tables is refused with a general record
        // error that names no file.
        QTest::newRow("unit past the table") << unit << QByteArray() << S("Record content error.");
        Record rate = tool;
        rate.insert(S("datalog_frequency"), qint64(7));
        QTest::newRow("rate past the table") << rate << QByteArray() << S("Record content error.");
    }

    void curveErrors()
    {
        QFETCH(Record, over);
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        FasnYear year;
        const qint64 sn = year.add(hist_row(7, ST_OK, over));
        QCOMPARE(sn, 1);
        if (!file.isEmpty()) {
            // The curve is first written at its proper path and then overwritten with the given
            // bytes, so the page finds a file that is not a valid curve.
            const QString path = FasnYear::write_curve(sn, {curve_points(3)});
            QVERIFY(!path.isEmpty());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(file);
        }
        BoxAppWin aw;
        HistList page(&aw);
        page.show();
        page.tbRecs()->set_currow(0);
        // The slot is called directly with row 0 current. The page reports one error, opens no
        // curve and keeps the row.
        page.on_curve_clicked();
        QCOMPARE(aw.curves.size(), 0);
        QCOMPARE(aw.errors.size(), 1);
        // The box renders rich text with line breaks: names are escaped.
        QCOMPARE(aw.errors.first().replace(QLatin1Char('\n'), S("<br>")), error);
        QCOMPARE(page.tbRecs()->row_cnt(), 1);
    }

    void toolNamesThatLookLikePaths()
    {
        FasnYear year;
        // A tool name with ".." and slashes still yields a curve path under curve_root, and the
        // page opens it: five points of 15 bytes in the first chunk.
        const qint64 sn = year.add(hist_row(
            1, ST_OK, {{S("tool_name"), S("../a/b")}, {S("datalog_frequency"), qint64(1)}}));
        const QString path = FasnYear::write_curve(sn, {curve_points(5)});
        QVERIFY(path.startsWith(year.curve_root() + S("/")));
        BoxAppWin aw;
        HistList page(&aw);
        page.show();
        page.tbRecs()->set_currow(0);
        page.on_curve_clicked();
        QVERIFY2(aw.errors.isEmpty(), qPrintable(aw.errors.join(S("|"))));
        QCOMPARE(aw.curves.size(), 1);
        QCOMPARE(aw.curves.first()->done_curve_rawdata->first().size(), 5 * 15);
    }
};

QTEST_MAIN(TstHistList)
#include "tst_histlist.moc"
