// The grid's size choices, their pages, and what a stored size may be.

#include "views/live/gridsizes.h"

#include <QJsonDocument>
#include <QtTest>

// Checks every offered grid size against a fixed table, the default choice, and which stored
// values map back to an index, where -1 means no offered size matches.
class TstGridSizes : public QObject
{
    Q_OBJECT

private slots:
    void choices_data()
    {
        QTest::addColumn<int>("idx");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tiles");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("last_tile");
        // Rows follow the order of grid_size_choices(), since each row's index is its position
        // here; last is the final tile's zero-based number, so 2 x 1 with 2 tiles on 4 pages gives
        // 4 * 2 - 1 = 7.
        const struct
        {
            const char *text;
            int tiles, pages, last;
        } rows[] = {{"2 x 1", 2, 4, 7}, {"2 x 2", 4, 2, 7},   {"2 x 3", 6, 2, 11},
                    {"2 x 4", 8, 1, 7}, {"3 x 1", 3, 3, 8},   {"3 x 2", 6, 2, 11},
                    {"3 x 3", 9, 1, 8}, {"3 x 4", 12, 1, 11}, {"4 x 1", 4, 2, 7},
                    {"4 x 2", 8, 1, 7}, {"4 x 3", 12, 1, 11}, {"4 x 4", 16, 1, 15}};
        int i = 0;
        for (const auto &r : rows) {
            QTest::newRow(r.text) << i << QString::fromLatin1(r.text) << r.tiles << r.pages
                                  << r.last;
            ++i;
        }
    }
    void choices()
    {
        QFETCH(int, idx);
        QFETCH(QString, text);
        QFETCH(int, tiles);
        QFETCH(int, pages);
        QFETCH(int, last_tile);
        // The count must match the twelve table rows, so each index names the size its row
        // describes.
        QCOMPARE(grid_size_choices().size(), 12);
        const GridDim d = grid_size_choices().at(idx);
        QCOMPARE(grid_size_text(d), text);
        QCOMPARE(d.tiles(), tiles);
        QCOMPARE(grid_page_count(d), pages);
        // Every page is full: the last page's last tile.
        QCOMPARE(pages * tiles - 1, last_tile);
        // Turning a size into its stored value and back must give the same index.
        QCOMPARE(grid_size_index(grid_size_value(d)), idx);
    }

    void default_is_three_by_two()
    {
        QCOMPARE(grid_size_text(grid_size_choices().at(default_grid_size_index())),
                 QStringLiteral("3 x 2"));
    }

    void stored_values_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("idx");
        // Index 5 is the sixth table row, 3 x 2, and index 11 the last, 4 x 4.
        QTest::newRow("3 x 2") << QByteArray("[3, 2]") << 5;
        QTest::newRow("4 x 4") << QByteArray("[4,4]") << 11;
        // Only two whole numbers naming an offered size match; 2.0 counts as whole, while 1e300,
        // 2.5, texts, booleans, three entries, an object, a bare number and null all give -1.
        QTest::newRow("whole reals") << QByteArray("[2.0, 1.0]") << 0;
        QTest::newRow("not offered") << QByteArray("[5, 5]") << -1;
        QTest::newRow("one row") << QByteArray("[1, 2]") << -1;
        QTest::newRow("fraction") << QByteArray("[2.5, 1]") << -1;
        QTest::newRow("texts") << QByteArray("[\"3\", \"2\"]") << -1;
        QTest::newRow("booleans") << QByteArray("[true, true]") << -1;
        QTest::newRow("three") << QByteArray("[3, 2, 1]") << -1;
        QTest::newRow("object") << QByteArray("{\"rows\": 3}") << -1;
        QTest::newRow("number") << QByteArray("6") << -1;
        QTest::newRow("huge") << QByteArray("[1e300, 2]") << -1;
        QTest::newRow("null") << QByteArray("null") << -1;
    }
    void stored_values()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, idx);
        QJsonParseError err;
        // Wrapping each fragment in brackets makes even a bare 6 or null a valid top-level array,
        // whose first element is the value under test.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + json + "]", &err);
        QCOMPARE(err.error, QJsonParseError::NoError);
        QCOMPARE(grid_size_index(doc.array().at(0).toVariant()), idx);
        // A string holding the same text as an accepted array still gives -1, as does an empty
        // QVariant.
        QCOMPARE(grid_size_index(QVariant(QStringLiteral("[3, 2]"))), -1);
        QCOMPARE(grid_size_index(QVariant()), -1);
    }
};

QTEST_GUILESS_MAIN(TstGridSizes)
#include "tst_gridsizes.moc"
