/*
 * Tests FloodGate. It lets the first event of a cause through at once and then at most one a
 * second, and returns how many events each pass stands for. Held events return no value and are
 * counted per cause.
 */
#include "core/floodgate.h"

#include <QTest>

class TstFloodGate : public QObject
{
    Q_OBJECT

private slots:
    // Events of one cause at the given times: which pass, with what count.
    void once_a_period_with_the_count_data()
    {
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<QList<qint64>>("passed"); // 0: held back
        QTest::newRow("first passes at once") << QList<double>{5.0} << QList<qint64>{1};
        QTest::newRow("a flood within a second")
            << QList<double>{5.0, 5.1, 5.2, 5.9} << QList<qint64>{1, 0, 0, 0};
        // 5.0 passes; 5.1 and 5.2 are held; 6.0 comes a second after 5.0 and passes with 3 (itself
        // plus the two held); 6.5 is held; 7.5 passes with 2.
        QTest::newRow("the next after a second carries the held ones")
            << QList<double>{5.0, 5.1, 5.2, 6.0, 6.5, 7.5} << QList<qint64>{1, 0, 0, 3, 0, 2};
        QTest::newRow("sparse events all pass")
            << QList<double>{1.0, 3.0, 9.0} << QList<qint64>{1, 1, 1};
        // 2.0 is earlier than the last pass at 5.0; it passes at once and carries the held 5.5,
        // giving 2.
        QTest::newRow("a clock set back lets the next through")
            << QList<double>{5.0, 5.5, 2.0} << QList<qint64>{1, 0, 2};
    }

    void once_a_period_with_the_count()
    {
        QFETCH(QList<double>, times);
        QFETCH(QList<qint64>, passed);
        FloodGate gate;
        for (qsizetype i = 0; i < times.size(); ++i)
            QCOMPARE(gate.pass(QStringLiteral("limit"), times.at(i)).value_or(0), passed.at(i));
    }

    // Each cause keeps its own time and held count: a held a leaves b at 0.
    void causes_are_apart()
    {
        FloodGate gate;
        QCOMPARE(gate.pass(QStringLiteral("a"), 1.0), std::optional<qint64>(1));
        QCOMPARE(gate.pass(QStringLiteral("b"), 1.0), std::optional<qint64>(1));
        QCOMPARE(gate.pass(QStringLiteral("a"), 1.5), std::nullopt);
        QCOMPARE(gate.held(QStringLiteral("a")), qint64(1));
        QCOMPARE(gate.held(QStringLiteral("b")), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TstFloodGate)
#include "tst_floodgate.moc"
