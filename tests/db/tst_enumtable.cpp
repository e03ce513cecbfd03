// An enumeration's table: the checked conversions from stored values, the
// labels with their fallback, and the column options in their stored form.

#include "core/textlit.h"
#include "db/enumtable.h"

#include <QTest>

#include <limits>

namespace {

// Values 0 and 1: contiguous from zero, the case zero_based reports as true.
enum class Shade { SHADE_DARK = 0, SHADE_LIGHT = 1 };
inline constexpr EnumTable<Shade, 2> SHADES{
    {{ENUM_ITEM(Shade, SHADE_DARK), ENUM_ITEM(Shade, SHADE_LIGHT)}}};

// Values 1 and 3 leave 2 as a gap that names no member.
enum class Level { LEVEL_LOW = 1, LEVEL_HIGH = 3 };
inline constexpr EnumTable<Level, 2> LEVELS{
    {{ENUM_ITEM(Level, LEVEL_LOW), ENUM_ITEM(Level, LEVEL_HIGH)}}};

// Checked at compile time too: a table is usable in constant expressions.
static_assert(LEVELS.from_int(3) == Level::LEVEL_HIGH);
// 2 lies between the two members but names neither, so from_int gives an empty optional.
static_assert(!LEVELS.from_int(2));
static_assert(SHADES.zero_based() && !LEVELS.zero_based());

} // namespace

class TstEnumTable : public QObject
{
    Q_OBJECT

private slots:
    void from_int_data();
    void from_int();
    void from_value_data();
    void from_value();
    void labels();
    void options();
};

void TstEnumTable::from_int_data()
{
    // Each row gives a stored integer, whether it names a member, and that member's value when it
    // does.
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<bool>("member");
    QTest::addColumn<int>("level");
    QTest::newRow("first") << qint64(1) << true << int(Level::LEVEL_LOW);
    QTest::newRow("last") << qint64(3) << true << int(Level::LEVEL_HIGH);
    QTest::newRow("gap") << qint64(2) << false << 0;
    QTest::newRow("below") << qint64(0) << false << 0;
    QTest::newRow("negative") << qint64(-1) << false << 0;
    // The largest qint64 is rejected rather than mapped onto a member.
    QTest::newRow("huge") << std::numeric_limits<qint64>::max() << false << 0;
}

void TstEnumTable::from_int()
{
    QFETCH(qint64, stored);
    QFETCH(bool, member);
    QFETCH(int, level);
    const std::optional<Level> e = LEVELS.from_int(stored);
    QCOMPARE(e.has_value(), member);
    QCOMPARE(LEVELS.contains(stored), member);
    if (member) QCOMPARE(int(*e), level);
}

void TstEnumTable::from_value_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("member");
    // Only numeric variants holding a whole member value convert. Text "1", NaN, a fraction and
    // null are refused.
    QTest::newRow("integer") << QVariant(qint64(1)) << true;
    QTest::newRow("int") << QVariant(int(1)) << true;
    QTest::newRow("whole real") << QVariant(1.0) << true;
    QTest::newRow("fraction") << QVariant(1.5) << false;
    QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN()) << false;
    QTest::newRow("text") << QVariant(S("1")) << false;
    QTest::newRow("null") << QVariant() << false;
    QTest::newRow("no member") << QVariant(qint64(7)) << false;
}

void TstEnumTable::from_value()
{
    QFETCH(QVariant, value);
    QFETCH(bool, member);
    const std::optional<Shade> e = SHADES.from_value(value);
    QCOMPARE(e.has_value(), member);
    // Every accepting row holds 1, so the member must be SHADE_LIGHT.
    if (member) QCOMPARE(*e, Shade::SHADE_LIGHT);
}

void TstEnumTable::labels()
{
    QCOMPARE(SHADES.label(Shade::SHADE_LIGHT), S("SHADE_LIGHT"));
    QCOMPARE(SHADES.labels(), (QStringList{S("SHADE_DARK"), S("SHADE_LIGHT")}));
    QCOMPARE(LEVELS.values(), (QList<qint64>{1, 3}));
    QCOMPARE(LEVELS.label_of(3), S("LEVEL_HIGH"));
    // A stored value that names no member gives the caller's fallback,
    // never a neighbour's label.
    QCOMPARE(LEVELS.label_of(2, S("LEVEL_2")), S("LEVEL_2"));
    // Without a fallback, an unknown value gives an empty string.
    QCOMPARE(SHADES.label_of(-1), QString());
    // index is the position in the table, not the stored value: LEVEL_HIGH stores 3 but sits at
    // index 1.
    QCOMPARE(SHADES.index(Shade::SHADE_LIGHT), std::size_t(1));
    QCOMPARE(LEVELS.index(Level::LEVEL_HIGH), std::size_t(1));
    QCOMPARE(enum_value(Level::LEVEL_HIGH), qint64(3));
}

void TstEnumTable::options()
{
    // A zero-based table gives its options as a name list indexed by value.
    const ColOptions list = SHADES.options();
    QVERIFY(list.name_list());
    QCOMPARE(list.toString(), S("['SHADE_DARK', 'SHADE_LIGHT']"));
    // A table with gaps gives a map keyed by the stored values, 1 and 3.
    const ColOptions map = LEVELS.options();
    QVERIFY(map.enum_map());
    QCOMPARE(map.toString(), S("{1: 'LEVEL_LOW', 3: 'LEVEL_HIGH'}"));
}

QTEST_GUILESS_MAIN(TstEnumTable)
#include "tst_enumtable.moc"
