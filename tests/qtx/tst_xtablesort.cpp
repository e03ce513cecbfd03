/*
 * Tests for the table-sorting helpers: natural text order, natural text made from values, the
 * order of compare_values across null, numbers and text, row ranks with their tie breaks,
 * sort-kind words, and stretch-column widths. Each private slot is a separate Qt Test function. A
 * slot ending in _data fills a table, and Qt Test runs the slot of the same name once per row. No
 * state is shared between slots.
 */
#include "core/textlit.h"
#include "qtx/xtablesort.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

class TstXTableSort : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives two texts and the sign that compare_natural(a, b) must return; natural_pairs
    // also checks the swapped call, so every row checks both directions.
    void natural_pairs_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("T2 before T10") << "T2"
                                       << "T10" << -1;
        QTest::newRow("digits before letters") << "10"
                                               << "A" << -1;
        QTest::newRow("upper case before lower case") << "B"
                                                      << "a" << -1;
        // Leading zeros are ignored, so "02" and "2" tie, and a tie in every run makes the whole
        // comparison 0.
        QTest::newRow("leading zeros count by value") << "T02"
                                                      << "T2" << 0;
        QTest::newRow("empty text first") << ""
                                          << "0" << -1;
        QTest::newRow("shorter run list first") << "T"
                                                << "T2" << -1;
        QTest::newRow("text after the number") << "10"
                                               << "10A" << -1;
        // The first numbers tie at 9, so the comparison goes on to the later runs, where "1" and
        // "01" also tie by value.
        QTest::newRow("second number decides") << "x9y1"
                                               << "x9y01" << 0;
        QTest::newRow("dotted numbers by parts") << "1.9"
                                                 << "1.10" << -1;
        // Twenty nines against one followed by twenty zeros: both numbers are beyond the qint64
        // range, yet the row still requires order by value.
        QTest::newRow("numbers longer than 64 bits") << "99999999999999999999"
                                                     << "100000000000000000000" << -1;
        QTest::newRow("text runs by code point") << "a1"
                                                 << "ab" << -1;
        // A character above U+FFFF is a surrogate pair in UTF-16, and its first unit is below
        // U+FFFD; the row requires code point order, not UTF-16 unit order.
        QTest::newRow("above U+FFFF after U+FFFD")
            << QString::fromUtf8("\xef\xbf\xbd") << QString::fromUtf8("\xf0\x9f\x98\x80") << -1;
        QTest::newRow("equal") << "Job 7"
                               << "Job 7" << 0;
    }
    void natural_pairs()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        // Equal texts give 0 both ways, since -0 is 0.
        QCOMPARE(compare_natural(a, b), sign);
        QCOMPARE(compare_natural(b, a), -sign);
    }

    // std::sort needs a strict less-than, so the lambda turns the three-way result into "< 0"; the
    // expected list puts empty text first, then numbers by value, upper case before lower case,
    // and b9 before b10.
    void natural_order_of_a_list()
    {
        QStringList texts{"T10", "a", "B", "T2", "10", "A", "T1", "2", "", "b10", "b9"};
        std::sort(texts.begin(), texts.end(),
                  [](const QString &x, const QString &y) { return compare_natural(x, y) < 0; });
        QCOMPARE(texts,
                 QStringList({"", "2", "10", "A", "B", "T1", "T2", "T10", "a", "b9", "b10"}));
    }

    // natural_text writes an integer as its decimal digits and a null variant as a null string, so
    // numbers then sort by natural order: 9 before 10, and both before letters.
    void numbers_sort_like_their_digits()
    {
        QCOMPARE(natural_text(QVariant(qint64(12))), QStringLiteral("12"));
        QCOMPARE(natural_text(QVariant()), QString());
        QVERIFY(compare_natural(natural_text(9), natural_text(10)) < 0);
        QVERIFY(compare_natural(natural_text(10), QStringLiteral("A")) < 0);
    }

    // The list is in strictly ascending order. The nested loops check every element against itself
    // and every pair in both directions: null first, numbers by value across int, double and
    // qint64, NaN after those numbers, then text with upper case first.
    void value_order()
    {
        const QVariantList ordered{
            QVariant(),         -5, 1, 2.5, qint64(3), std::nan(""), QStringLiteral("B"),
            QStringLiteral("a")};
        for (int i = 0; i < ordered.size(); ++i) {
            QCOMPARE(compare_values(ordered[i], ordered[i]), 0);
            for (int j = i + 1; j < ordered.size(); ++j) {
                QCOMPARE(compare_values(ordered[i], ordered[j]), -1);
                QCOMPARE(compare_values(ordered[j], ordered[i]), 1);
            }
        }
        // An int and a double with the same value tie.
        QCOMPARE(compare_values(2, 2.0), 0);
        // qint64 max and max - 1 both round to 2^63 as doubles, so this row requires an exact
        // integer comparison.
        QCOMPARE(compare_values(std::numeric_limits<qint64>::max(),
                                std::numeric_limits<qint64>::max() - 1),
                 1);
    }

    // rank_rows gives each row its position in the sorted order. Natural trace: null 0, "T2" 1,
    // "T10" 2, "a" 3, then the two "b" rows 4 and 5 in row order.
    void ranks_break_ties_by_previous_row()
    {
        const QVariantList values{QStringLiteral("b"), QStringLiteral("a"),   QStringLiteral("b"),
                                  QVariant(),          QStringLiteral("T10"), QStringLiteral("T2")};
        QCOMPARE(rank_rows(XSortKind::Natural, values), QList<qint64>({4, 3, 5, 0, 2, 1}));
        // Value order: "T10" before "T2" character by character.
        QCOMPARE(rank_rows(XSortKind::Sort, values), QList<qint64>({4, 3, 5, 0, 1, 2}));
        // The two 1s tie, and row order breaks the tie: row 1 gets 0 and row 3 gets 1, then 2 gets
        // 2 and 3 gets 3.
        QCOMPARE(rank_rows(XSortKind::Sort, {3, 1, 2, 1}), QList<qint64>({3, 0, 2, 1}));
        // No values give no ranks.
        QVERIFY(rank_rows(XSortKind::Natural, {}).isEmpty());
    }

    void ranks_break_ties_by_base_rank_in_both_directions()
    {
        // Ascending trace: the 1s at rows 1 and 3 have base 3 and 1, so row 3 comes first; the 2s
        // come in base order 0, 2, 4, which is rows 4, 2, 0.
        const QVariantList values{2, 1, 2, 1, 2};
        const QList<qint64> base{4, 3, 2, 1, 0};
        QCOMPARE(rank_rows(XSortKind::Value, values, base), QList<qint64>({4, 1, 3, 0, 2}));
        // In descending order the 2s come first, but the tied rows still go by ascending base
        // (rows 4, 2, 0), so only the value order is reversed.
        QCOMPARE(rank_rows(XSortKind::Value, values, base, true), QList<qint64>({2, 4, 1, 3, 0}));
        const QVariantList names{"T2", "T10", "t2", "T02", "T2"};
        // Descending natural order: lower-case "t2" first, then "T10", then the three equal
        // "T2"/"T02" rows by base: rows 4, 3, 0.
        QCOMPARE(rank_rows(XSortKind::Natural, names, base, true), QList<qint64>({4, 1, 0, 3, 2}));
        // Each pair is a value and a base rank; in descending order "T10" comes before "T2", so
        // the left row comes later.
        QCOMPARE(compare_sort_rows(XSortKind::Natural, true, {S("T2"), 5}, {S("T10"), 1}), 1);
        // "T2" and "T02" tie naturally, so base 5 against 1 decides, and this is not reversed by
        // the descending flag.
        QCOMPARE(compare_sort_rows(XSortKind::Natural, true, {S("T2"), 5}, {S("T02"), 1}), 1);
        QCOMPARE(compare_sort_rows(XSortKind::Value, true, {S("T2"), 1}, {S("T2"), 5}), -1);
        QCOMPARE(compare_sort_rows(XSortKind::Sort, false, {3, 1}, {3, 1}), 0);
        // The null value comes before 3 even though its base, 9, is larger.
        QCOMPARE(compare_sort_rows(XSortKind::Sort, false, {QVariant(), 9}, {3, 1}), -1);
    }

    void sort_kinds_by_text()
    {
        // No text gives None; each known word maps to its kind, and any other text falls back to
        // Natural.
        QCOMPARE(xsort_kind_of(std::nullopt), XSortKind::None);
        QCOMPARE(xsort_kind_of(QStringLiteral("value")), XSortKind::Value);
        QCOMPARE(xsort_kind_of(QStringLiteral("sort")), XSortKind::Sort);
        QCOMPARE(xsort_kind_of(QStringLiteral("custom")), XSortKind::Custom);
        QCOMPARE(xsort_kind_of(QStringLiteral("natsort")), XSortKind::Natural);
        QCOMPARE(xsort_kind_of(QStringLiteral("anything")), XSortKind::Natural);
    }

    void stretch_layout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("1228") << 1228 << QList<int>({516, 171, 100, 100, 180, 160});
        // At 600 the 0.10 shares come to 60, below the least width, and the expected widths raise
        // them to 64.
        QTest::newRow("600") << 600 << QList<int>({210, 84, 64, 64, 94, 82});
    }
    void stretch_layout()
    {
        QFETCH(int, width);
        QFETCH(QList<int>, widths);
        // Widths 360 (stretch, maxw 2048), 140 (maxw 180), 100, 100,
        // 160 (maxw 180), 140 (maxw 160); least width 64.
        const QList<XColShare> cols{{0.36, 64, 2048}, {0.14, 64, 180}, {0.10, 64, 100},
                                    {0.10, 64, 100},  {0.16, 64, 180}, {0.14, 64, 160}};
        // Column 0 stretches. At 1228 the 0.10, 0.16 and last shares pass their maxw and stop at
        // 100, 180 and 160.
        QCOMPARE(stretch_widths(width, cols, 0), widths);
    }

    void stretch_column_keeps_its_limits()
    {
        // Here column 1 stretches; column 0's share is capped at 100 when wide and raised to 64
        // when narrow.
        const QList<XColShare> cols{{0.5, 64, 100}, {0.5, 50, 300}};
        // Wide: the others are capped, the stretch column at its maxw.
        QCOMPARE(stretch_widths(1000, cols, 1), QList<int>({100, 300}));
        // Narrow: the stretch column is raised to its minw.
        QCOMPARE(stretch_widths(100, cols, 1), QList<int>({64, 50}));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstXTableSort)
#include "tst_xtablesort.moc"
