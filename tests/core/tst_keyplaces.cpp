#include "core/keyplaces.h"

#include "core/textlit.h"

#include <QtTest>

class TstKeyPlaces : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsByPlace();
};

namespace {

Record layout(const QStringList &keys, int base)
{
    Record r;
    for (qsizetype i = 0; i < keys.size(); ++i)
        r.insert(keys.at(i), qint64(base + i));
    return r;
}

// The value of every key of `places` in `r`, read by place.
QList<qint64> read(const KeyPlaces &places, const Record &r)
{
    const KeyPlaces::Places at = places.of(r);
    if (at.isNull()) return {};
    QList<qint64> out;
    for (qsizetype n = 0; n < places.keys().size(); ++n)
        out.append(KeyPlaces::value(r, at, n).toLongLong());
    return out;
}

} // namespace

// Records of one layout, of another, copies with changed values, and records
// lacking a key, in turns: each is read at its own places.
void TstKeyPlaces::readsByPlace()
{
    QStringList keys;
    for (int i = 0; i < 16; ++i)
        keys.append(S("f%1").arg(i));
    QStringList reversed(keys.rbegin(), keys.rend());
    const KeyPlaces places({S("f3"), S("f0"), S("f15")});

    const Record a = layout(keys, 100);
    const Record b = layout(reversed, 200); // f15 first
    Record lacking = a;
    lacking.remove(S("f0"));
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(read(places, a), (QList<qint64>{103, 100, 115}));
        QCOMPARE(read(places, b), (QList<qint64>{212, 215, 200}));
        QVERIFY(places.of(lacking).isNull());
        Record changed = a;
        changed.begin()->second = qint64(-1); // f0
        QCOMPARE(read(places, changed), (QList<qint64>{103, -1, 115}));
        QCOMPARE(read(places, layout(keys, 0)), (QList<qint64>{3, 0, 15}));
    }
}

QTEST_GUILESS_MAIN(TstKeyPlaces)
#include "tst_keyplaces.moc"
