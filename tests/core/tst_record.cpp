#include "core/record.h"

#include <QtTest>

class TstRecord : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsInsertionOrder();
    void absentNullAndEmptyDiffer();
    void updateKeepsOrderAndAppends();
    void equalityIsOrderedAndNullAware();
    void lookupsHoldAtEverySize_data();
    void lookupsHoldAtEverySize();
    void copiesGoTheirOwnWay();
    void sharedOnlyUntilAChange();
    void sameKeys();
    void shapedSharesTheKeys();
    void lookupsAcrossLayouts();
    void extendToTakesTheShapesKeys();
};

namespace {

QString key_of(int i)
{
    return QStringLiteral("k%1").arg(i);
}

// Every key's place and value, as a plain list scan finds them.
void check_lookups(const Record &r)
{
    for (qsizetype i = 0; i < r.size(); ++i) {
        const QString &key = r.at(i).first;
        QCOMPARE(r.indexOf(key), i);
        QCOMPARE(r.value(key), r.at(i).second);
        QVERIFY(r.contains(key));
    }
    QVERIFY(!r.contains(QStringLiteral("absent")));
    QCOMPARE(r.indexOf(QStringLiteral("absent")), qsizetype(-1));
}

} // namespace

void TstRecord::keepsInsertionOrder()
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

void TstRecord::absentNullAndEmptyDiffer()
{
    Record r{{QStringLiteral("n"), Record::null()}, {QStringLiteral("e"), QString()}};
    QVERIFY(r.contains(QStringLiteral("n")));
    QVERIFY(r.isNull(QStringLiteral("n")));
    QVERIFY(!r.isNull(QStringLiteral("e")));
    QVERIFY(r.value(QStringLiteral("e")).isValid());
    QVERIFY(!r.contains(QStringLiteral("absent")));
    QVERIFY(!r.isNull(QStringLiteral("absent")));
    QCOMPARE(r.value(QStringLiteral("absent"), 7).toInt(), 7);
    QVERIFY(
        !r.value(QStringLiteral("n"), 7).isValid()); // present NULL is not replaced by the default
    QVERIFY(r != (Record{{QStringLiteral("n"), QString()}, {QStringLiteral("e"), QString()}}));
}

void TstRecord::updateKeepsOrderAndAppends()
{
    Record a{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}};
    a.update(Record{{QStringLiteral("c"), 3}, {QStringLiteral("a"), 10}});
    QCOMPARE(a.keys(), (QStringList{"a", "b", "c"}));
    QCOMPARE(a.value(QStringLiteral("a")).toInt(), 10);
    a[QStringLiteral("d")] = QStringLiteral("x");
    QCOMPARE(a.keys().last(), QStringLiteral("d"));
    QCOMPARE(a.toString(), QStringLiteral("{a: 10, b: 2, c: 3, d: 'x'}"));
}

void TstRecord::equalityIsOrderedAndNullAware()
{
    const Record a{{QStringLiteral("a"), 1}, {QStringLiteral("b"), Record::null()}};
    const Record b{{QStringLiteral("b"), Record::null()}, {QStringLiteral("a"), 1}};
    QVERIFY(a != b);
    QVERIFY(a == (Record{{QStringLiteral("a"), 1}, {QStringLiteral("b"), Record::null()}}));
    QVERIFY(a != (Record{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 0}}));
}

// Small and large records (with their index) answer alike through inserts,
// replacements, removals from any place and appends by operator[].
void TstRecord::lookupsHoldAtEverySize_data()
{
    QTest::addColumn<int>("size");
    for (const int n : {1, 5, int(Record::INDEXED_FROM) - 1, int(Record::INDEXED_FROM),
                        int(Record::INDEXED_FROM) + 1, 60})
        QTest::addRow("%d keys", n) << n;
}

void TstRecord::lookupsHoldAtEverySize()
{
    QFETCH(int, size);
    Record r;
    for (int i = 0; i < size; ++i)
        r.insert(key_of(i), i);
    check_lookups(r);
    r.insert(key_of(0), QStringLiteral("replaced"));
    QCOMPARE(r.size(), qsizetype(size));
    QCOMPARE(r.value(key_of(0)).toString(), QStringLiteral("replaced"));
    if (size > 1) {
        QVERIFY(r.remove(key_of(size / 2)));
        QVERIFY(!r.remove(key_of(size / 2)));
        check_lookups(r);
    }
    QCOMPARE(r.take(key_of(0)).toString(), QStringLiteral("replaced"));
    check_lookups(r);
    r[QStringLiteral("new")] = 7;
    QCOMPARE(r.keys().last(), QStringLiteral("new"));
    check_lookups(r);
    for (int i = 0; i < size; ++i)
        r.remove(key_of(i));
    QCOMPARE(r.keys(), QStringList{QStringLiteral("new")});
    check_lookups(r);
}

// A copy shares the original's keys until one of them changes its keys.
void TstRecord::copiesGoTheirOwnWay()
{
    Record a;
    for (int i = 0; i < 40; ++i)
        a.insert(key_of(i), i);
    Record b = a;
    b.insert(QStringLiteral("only_b"), 1);
    b.remove(key_of(3));
    auto it = b.begin();
    it->second = QStringLiteral("changed in b");
    QVERIFY(!a.contains(QStringLiteral("only_b")));
    QCOMPARE(a.indexOf(key_of(3)), qsizetype(3));
    QCOMPARE(a.value(key_of(0)).toInt(), 0);
    QCOMPARE(b.indexOf(key_of(4)), qsizetype(3));
    QCOMPARE(b.value(key_of(0)).toString(), QStringLiteral("changed in b"));
    check_lookups(a);
    check_lookups(b);
    b.clear();
    QVERIFY(b.isEmpty());
    QVERIFY(!b.contains(key_of(4)));
}

// A cache may take "shared" for "equal": a copy is shared with its source
// until either changes, an equal record built apart never is.
void TstRecord::sharedOnlyUntilAChange()
{
    Record a{{QStringLiteral("x"), 1}, {QStringLiteral("y"), qQNaN()}};
    const Record copy = a;
    QVERIFY(copy.isSharedWith(a));
    const Record apart{{QStringLiteral("x"), 1}, {QStringLiteral("y"), qQNaN()}};
    QVERIFY(!apart.isSharedWith(a));
    a.insert(QStringLiteral("x"), 2);
    QVERIFY(!copy.isSharedWith(a));
    Record b = copy;
    b.begin()->second = 1;
    QVERIFY(!b.isSharedWith(copy));
}

// Same keys in the same places, whether the records share their index or not.
void TstRecord::sameKeys()
{
    Record a;
    for (int i = 0; i < 20; ++i)
        a.insert(key_of(i), i);
    Record b = a;
    QVERIFY(a.sameKeys(b));
    b.begin()->second = QStringLiteral("value only");
    QVERIFY(a.sameKeys(b));

    Record apart; // the same keys, built on its own
    for (int i = 0; i < 20; ++i)
        apart.insert(key_of(i), -i);
    QVERIFY(a.sameKeys(apart));

    Record grown = a;
    grown.insert(QStringLiteral("more"), 1);
    QVERIFY(!a.sameKeys(grown));
    Record shrunk = a;
    shrunk.remove(key_of(19));
    QVERIFY(!a.sameKeys(shrunk));
    // Robbed of one key and given another: the same size, other keys.
    shrunk.insert(QStringLiteral("other"), 1);
    QCOMPARE(shrunk.size(), a.size());
    QVERIFY(!a.sameKeys(shrunk));
    QVERIFY(!shrunk.sameKeys(a));
    Record moved = a;
    const QVariant v = moved.take(key_of(0));
    moved.insert(key_of(0), v); // now last
    QVERIFY(!a.sameKeys(moved));

    const Record small{{QStringLiteral("x"), 1}, {QStringLiteral("y"), 2}};
    QVERIFY(small.sameKeys(Record{{QStringLiteral("x"), 3}, {QStringLiteral("y"), 4}}));
    QVERIFY(!small.sameKeys(Record{{QStringLiteral("y"), 3}, {QStringLiteral("x"), 4}}));
    QVERIFY(Record().sameKeys(Record()));
}

// A record made from a shape has its keys, in order, with the values given.
void TstRecord::shapedSharesTheKeys()
{
    for (const int n : {0, 3, 30}) {
        Record shape;
        for (int i = 0; i < n; ++i)
            shape.insert(key_of(i), Record::null());
        Record r = Record::shaped(shape, [](qsizetype i, auto put) {
            if (i % 2)
                put(QString::number(i));
            else
                put(qint64(i));
        });
        QCOMPARE(r.keys(), shape.keys());
        QVERIFY(r.sameKeys(shape));
        for (int i = 0; i < n; ++i)
            QCOMPARE(r.value(key_of(i)),
                     i % 2 ? QVariant(QString::number(i)) : QVariant(qint64(i)));
        check_lookups(r);
        check_lookups(shape);
        r.insert(QStringLiteral("more"), 1);
        QVERIFY(!r.sameKeys(shape));
        check_lookups(r);
        check_lookups(shape);
    }
}

// A record extended to a shape that starts with its keys holds the shape's
// keys, NULL where it had no value, and finds every one of them; a shape
// that does not start with its keys leaves it as it was.
void TstRecord::extendToTakesTheShapesKeys()
{
    Record shape;
    for (int i = 0; i < 30; ++i)
        shape.insert(key_of(i), QVariant());
    Record r;
    for (int i = 0; i < 20; ++i)
        r.insert(key_of(i), i);
    const Record before = r;
    QVERIFY(r.extendTo(shape));
    QVERIFY(r.sameKeys(shape));
    QCOMPARE(r.size(), 30);
    for (int i = 0; i < 20; ++i)
        QCOMPARE(r.value(key_of(i)), QVariant(i));
    QVERIFY(r.isNull(key_of(25)));
    check_lookups(r);
    // The copy taken before shared the items: it keeps them.
    QCOMPARE(before.size(), 20);
    for (int i = 0; i < 20; ++i)
        QCOMPARE(before.value(key_of(i)), QVariant(i));
    // A record of its own moves its values over.
    Record own;
    for (int i = 0; i < 20; ++i)
        own.insert(key_of(i), QStringLiteral("v%1").arg(i));
    QVERIFY(own.extendTo(shape));
    for (int i = 0; i < 20; ++i)
        QCOMPARE(own.value(key_of(i)).toString(), QStringLiteral("v%1").arg(i));
    check_lookups(own);
    // Given values and a new key, it goes its own way; the shape stays.
    r.insert(key_of(25), 25);
    r.insert(QStringLiteral("more"), 1);
    check_lookups(r);
    QCOMPARE(shape.size(), 30);
    QVERIFY(shape.isNull(key_of(25)));
    check_lookups(shape);

    Record other = before;
    other.remove(key_of(3));
    other.insert(key_of(3), 3); // the same keys, one of them elsewhere
    const Record kept = other;
    QVERIFY(!other.extendTo(shape));
    QCOMPARE(other, kept);
    Record bigger = shape;
    bigger.insert(QStringLiteral("extra"), 1);
    QVERIFY(!bigger.extendTo(shape));
    QCOMPARE(bigger.size(), 31);

    // Small records keep no index: the extension still finds every key.
    Record small{{QStringLiteral("x"), 1}};
    QVERIFY(small.extendTo(
        Record{{QStringLiteral("x"), QVariant()}, {QStringLiteral("y"), QVariant()}}));
    QCOMPARE(small.keys(), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    check_lookups(small);
}

// One key text looked up in records of one size that hold it in other
// places, or not at all, finds its own place in each.
void TstRecord::lookupsAcrossLayouts()
{
    for (const int n : {5, 30}) {
        Record fwd, rev, other;
        for (int i = 0; i < n; ++i) {
            fwd.insert(key_of(i), i);
            rev.insert(key_of(n - 1 - i), n - 1 - i);
            other.insert(QStringLiteral("o%1").arg(i), i);
        }
        const QString key = QStringLiteral("k1"); // one text for every lookup
        for (int round = 0; round < 3; ++round) {
            QCOMPARE(fwd.indexOf(key), qsizetype(1));
            QCOMPARE(rev.indexOf(key), qsizetype(n - 2));
            QCOMPARE(other.indexOf(key), qsizetype(-1));
            QCOMPARE(rev.value(key).toInt(), 1);
            QCOMPARE(fwd.value(key).toInt(), 1);
        }
        // A key of another text at the same address after the first one is gone.
        for (int i = 0; i < n; ++i) {
            const QString k = key_of(i);
            QCOMPARE(fwd.indexOf(k), qsizetype(i));
            QCOMPARE(rev.indexOf(k), qsizetype(n - 1 - i));
        }
        Record shrunk = fwd;
        shrunk.remove(key_of(0));
        shrunk.insert(QStringLiteral("late"), 0);
        QCOMPARE(shrunk.indexOf(key), qsizetype(0));
        QCOMPARE(fwd.indexOf(key), qsizetype(1));
        check_lookups(fwd);
        check_lookups(rev);
        check_lookups(shrunk);
    }
}

QTEST_GUILESS_MAIN(TstRecord)
#include "tst_record.moc"
