/*
 * Tests for the helpers that pack text and integers into 16-bit words and bytes and unpack them,
 * covering both word orders, plus record, list and text utilities. Each slot checks one group of
 * helpers with fixed inputs, including refusals for values that have no whole-number form.
 */
#include "core/record.h"
#include "tooldata/datautils.h"
#include "tooldata/units.h"

#include <QtTest>

#include <cmath>

class TstUnitsData : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void words();
    void wordsLittle();
    void wordsToText();
    void bytesHelpers();
    void collections();
    void texts();
};

void TstUnitsData::words()
{
    // Two characters go into each word, the first in the high byte. Unused bytes and extra words
    // up to the count are 0.
    QCOMPARE(ascii_to_words("ABC", 3), Words({0x4142, 0x4300, 0}));
    // A non-ASCII character becomes '?' (0x3F), and the output stops at the requested word count.
    QCOMPARE(ascii_to_words(QString::fromUtf8("A中B"), 2), Words({0x413F, 0x4200}));
    // A character outside the BMP is one character, so one "?".
    QCOMPARE(ascii_to_words(QString::fromUtf8("A😀B"), 2), Words({0x413F, 0x4200}));
    QCOMPARE(bytes_to_words(QByteArray("ABCDEF"), 2), Words({0x4142, 0x4344}));
    // Empty input still yields the requested number of zero words.
    QCOMPARE(bytes_to_words(QByteArray(), 2), Words({0, 0}));
    // The high word comes first; -1 fills both words with 0xFFFF.
    QCOMPARE(int_to_w2(-1), Words({65535, 65535}));
    QCOMPARE(int_to_w2(0x12345678), Words({0x1234, 0x5678}));
    // The third argument requests a signed result. Without it the same words read as 4294967295.
    QCOMPARE(w2_to_int(65535, 65535, true), -1);
    QCOMPARE(w2_to_int(65535, 65535), 4294967295LL);
    QCOMPARE(w2_to_int(Words{0x8000, 0}, true), -2147483648LL);
    // The value is rounded half away from zero before splitting, so 2.5 gives 3 and -2.5 gives -3.
    QCOMPARE(val_to_w2(2.5), Words({0, 3}));
    QCOMPARE(val_to_w2(-2.5), int_to_w2(-3));
    // 70000 = 1 × 65536 + 4464.
    QCOMPARE(val_to_w2(QVariant(qint64(70000))), Words({1, 4464}));
    QCOMPARE(val_to_w2(QVariant(1.5)), Words({0, 2}));
    // Values with no whole-number form are refused, never cast blindly.
    try {
        val_to_w2(std::nan(""));
        QFAIL("no error");
    } catch (const RoundError &e) {
        QCOMPARE(e.message(), QString("cannot round nan to a whole number"));
    }
    QVERIFY_THROWS_EXCEPTION(RoundError, val_to_w2(HUGE_VAL));
    // 1e19 is beyond qint64's range of about 9.22e18, so it is refused, while -9.2e18 fits.
    QVERIFY_THROWS_EXCEPTION(RoundError, fround_int(1e19));
    QCOMPARE(fround_int(-9.2e18), qint64(-9200000000000000000LL));
}

void TstUnitsData::wordsLittle()
{
    // false selects little word order, with the low word first.
    QCOMPARE(int_to_w2(0x12345678, false), Words({0x5678, 0x1234}));
    QCOMPARE(w2_to_int(0x5678, 0x1234, false, false), 0x12345678);
    // In little order the first byte goes into the low byte of the word.
    QCOMPARE(bytes_to_words(QByteArray("AB"), 1, false), Words({0x4241}));
    QCOMPARE(words_to_ascii(Words{0x4241}, false), QString("AB"));
}

void TstUnitsData::wordsToText()
{
    // A 0xFF byte and a zero byte inside the text both become '?'. Trailing zeros are dropped.
    QCOMPARE(words_to_ascii_bytes(Words{0x41FF, 0x4200}), QByteArray("A?B"));
    QCOMPARE(words_to_ascii_bytes(Words{0x4100, 0x4200}), QByteArray("A?B"));
    QCOMPARE(words_to_ascii(Words{0x4142, 0x4300, 0}), QString("ABC"));
    // Unlike the byte form, the string form maps a non-ASCII byte to U+FFFD.
    QCOMPARE(words_to_ascii(Words{0x41FF}), QString("A") + QChar(QChar::ReplacementCharacter));
    QCOMPARE(words_to_ascii(Words{0, 0}), QString());
}

void TstUnitsData::bytesHelpers()
{
    // Short input is padded with zero bytes, and long input is cut to the length.
    QCOMPARE(fixed_bytes(QByteArray("\x01\x02", 2), 9), QByteArray("\x01\x02\0\0\0\0\0\0\0", 9));
    QCOMPARE(fixed_bytes(QByteArray(120, 'x'), 100).size(), 100);
    QCOMPARE(bytes_int(QByteArray("\xff\xff\xff\xff", 4), ByteOrder::Little, true), -1);
    QCOMPARE(bytes_int(QByteArray("\xff\xff\xff\xff", 4)), 4294967295LL);
    // 0xFE 0xFF read little-endian is 0xFFFE, which is -2 as a signed value.
    QCOMPARE(bytes_int(QByteArray("\xfe\xff", 2), ByteOrder::Little, true), -2);
    QCOMPARE(bytes_int(QByteArray("\x12\x34", 2), ByteOrder::Big), 0x1234);
    QCOMPARE(bytes_int(QByteArray()), 0);
    QVERIFY(dtnow().isValid());
}

void TstUnitsData::collections()
{
    const Record r{{"a", 1}, {"b", 2}, {"c", 3}};
    // The copy includes the named key. A missing key copies everything.
    QCOMPARE(copy_until_key(r, QString("b")).keys(), QStringList({"a", "b"}));
    QCOMPARE(copy_until_key(r, QString("zz")).keys(), QStringList({"a", "b", "c"}));
    // Index 2 in insertion order is "c".
    QCOMPARE(dictidx(r, 2).toInt(), 3);

    // With descending thresholds, the level is how many are above the value: 30 is below 55 only,
    // so 1. For 60 it is 0, and for 10 it is 2.
    QCOMPARE(find_val_level(30, {55, 15}, true), 1);
    QCOMPARE(find_val_level(10, {55, 15}, true), 2);
    QCOMPARE(find_val_level(60, {55, 15}, true), 0);
    // With ascending thresholds, the level is how many the value exceeds: 2 gives 1, and 11 gives
    // all 3.
    QCOMPARE(find_val_level(2, {1, 5, 10}), 1);
    QCOMPARE(find_val_level(11, {1, 5, 10}), 3);

    QCOMPARE(find_first_not_exists_in(QList<int>{1, 2, 3}, QList<int>{1, 3}),
             std::optional<int>(2));
    QCOMPARE(find_first_not_exists_in(QList<int>{1}, QList<int>{1}), std::optional<int>());
    // Only trailing matches are removed; the inner 0 stays. With no value given, null QVariants
    // are removed.
    QCOMPARE(remove_list_trailing(QList<int>{1, 0, 2, 0, 0}, 0), QList<int>({1, 0, 2}));
    QCOMPARE(remove_list_trailing(QVariantList{1, QVariant(), QVariant()}),
             QVariantList{QVariant(1)});

    QMap<int, Record> recs{{1, Record{{"t", 1}}}, {2, Record{{"t", 2}}}, {3, Record{{"t", 3}}}};
    // Entries whose "t" field is 1 or 3 are removed from the map in place.
    remove_items_by_subkey_values(recs, "t", QVariantList{1, 3});
    QCOMPARE(recs.keys(), QList<int>({2}));

    QCOMPARE(reverse_sorted(QList<int>{3, 1, 2}), QList<int>({3, 2, 1}));
    QHash<int, QString> h{{3, "c"}, {1, "a"}, {2, "b"}};
    // Values come out in key order.
    QCOMPARE(dict_to_sorted_list(h), QList<QString>({"a", "b", "c"}));

    const auto first = suid();
    // Each call returns the previous id plus one.
    QCOMPARE(suid(), first + 1);
    int hits = 0;
    auto add = [&hits](int a, int b) { hits += a + b; };
    // The arguments are bound into a callable that takes none: 2 + 3 adds 5.
    auto cb = noargs(add, 2, 3);
    cb();
    QCOMPARE(hits, 5);
}

void TstUnitsData::texts()
{
    // Five items are shortened to the first two, "...", and the last, while four are shown in
    // full.
    QCOMPARE(nums_repr(QList<int>{1, 2, 3, 4, 5}), QString("1, 2, ..., 5"));
    QCOMPARE(nums_repr(QList<int>{1, 2, 3, 4}), QString("1, 2, 3, 4"));
    QCOMPARE(nums_repr(QList<int>{}), QString());
    // Whole doubles are shown with ".0".
    QCOMPARE(nums_repr(QList<double>{1.5, 2}), QString("1.5, 2.0"));
    // The item count, separator and ellipsis can be set: six items give "1/2/3~6".
    QCOMPARE(nums_repr(QList<int>{1, 2, 3, 4, 5, 6}, 4, "/", "~"), QString("1/2/3~6"));
    // Spaces are trimmed and runs of spaces collapsed. All-caps and dotted words are kept, other
    // words are lowercased, and "hello" gets a capital.
    QCOMPARE(smart_capitalize("  hello   WORLD Foo.Bar tEST "),
             QString("Hello WORLD Foo.Bar test"));
    QCOMPARE(smart_capitalize(""), QString());
}

QTEST_GUILESS_MAIN(TstUnitsData)
#include "tst_units_data.moc"
