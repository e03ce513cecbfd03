#include "core/record.h"

#include <QtTest>

class TestRecord : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsInsertionOrder();
    void absentNullAndEmptyDiffer();
    void updateKeepsOrderAndAppends();
    void equalityIsOrderedAndNullAware();
};

void TestRecord::keepsInsertionOrder()
{
    Record r;
    r.insert(QStringLiteral("zeta"), 1);
    r.insert(QStringLiteral("alpha"), 2);
    r.insert(QStringLiteral("mid"), 3);
    r.insert(QStringLiteral("alpha"), 20); // replace keeps the first place
    QCOMPARE(r.keys(), (QStringList{"zeta", "alpha", "mid"}));
    QCOMPARE(r.value(QStringLiteral("alpha")).toInt(), 20);
    r.remove(QStringLiteral("zeta"));
    QCOMPARE(r.keys(), (QStringList{"alpha", "mid"}));
}

void TestRecord::absentNullAndEmptyDiffer()
{
    Record r{{QStringLiteral("n"), Record::null()}, {QStringLiteral("e"), QString()}};
    QVERIFY(r.contains(QStringLiteral("n")));
    QVERIFY(r.isNull(QStringLiteral("n")));
    QVERIFY(!r.isNull(QStringLiteral("e")));
    QVERIFY(r.value(QStringLiteral("e")).isValid());
    QVERIFY(!r.contains(QStringLiteral("absent")));
    QVERIFY(!r.isNull(QStringLiteral("absent")));
    QCOMPARE(r.value(QStringLiteral("absent"), 7).toInt(), 7);
    QVERIFY(!r.value(QStringLiteral("n"), 7).isValid()); // present NULL is not replaced by the default
    QVERIFY(r != (Record{{QStringLiteral("n"), QString()}, {QStringLiteral("e"), QString()}}));
}

void TestRecord::updateKeepsOrderAndAppends()
{
    Record a{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}};
    a.update(Record{{QStringLiteral("c"), 3}, {QStringLiteral("a"), 10}});
    QCOMPARE(a.keys(), (QStringList{"a", "b", "c"}));
    QCOMPARE(a.value(QStringLiteral("a")).toInt(), 10);
    a[QStringLiteral("d")] = QStringLiteral("x");
    QCOMPARE(a.keys().last(), QStringLiteral("d"));
    QCOMPARE(a.toString(), QStringLiteral("{a: 10, b: 2, c: 3, d: 'x'}"));
}

void TestRecord::equalityIsOrderedAndNullAware()
{
    const Record a{{QStringLiteral("a"), 1}, {QStringLiteral("b"), Record::null()}};
    const Record b{{QStringLiteral("b"), Record::null()}, {QStringLiteral("a"), 1}};
    QVERIFY(a != b);
    QVERIFY(a == (Record{{QStringLiteral("a"), 1}, {QStringLiteral("b"), Record::null()}}));
    QVERIFY(a != (Record{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 0}}));
}

QTEST_GUILESS_MAIN(TestRecord)
#include "tst_record.moc"
