/*
 * Checks strfmtd, which fills {name} placeholders in a text from a hash of values. replace_data
 * builds a table with one row per case, and replace fetches each row's text, values and expected
 * result and compares them. The rows fix the rules. A placeholder whose name is absent, whose
 * modifier is unknown or does not apply, or whose braces hold a blank stays as written. Values are
 * inserted once and not scanned again. Reals print in shortest round-trip form, keep a .0 when
 * whole, and switch to exponent form below 1e-4 and from 1e16. A further slot checks that S()
 * literals are read as UTF-8.
 */
#include "core/strfmt.h"
#include "core/textlit.h"

#include <QtTest>

class TstStrFmt : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void replace_data();
    void replace();
    void source_literals_are_utf8();
};

void TstStrFmt::replace_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantHash>("values");
    QTest::addColumn<QString>("expected");

    // An empty hash, for the last row: with no values at all every placeholder is left as written.
    const QVariantHash none;
    QTest::newRow("no placeholders") << "plain text" << QVariantHash{{"a", 1}} << "plain text";
    QTest::newRow("text value") << "{vname} added successfully" << QVariantHash{{"vname", "Job"}}
                                << "Job added successfully";
    QTest::newRow("several, left to right")
        << "#{val1} and #{val2}." << QVariantHash{{"val1", 1}, {"val2", 3}} << "#1 and #3.";
    QTest::newRow("repeated name") << "{a}{a}" << QVariantHash{{"a", "x"}} << "xx";
    QTest::newRow("missing name stays") << "{a} {b}" << QVariantHash{{"a", "x"}} << "x {b}";
    // Only vname2 has a value, so the vname1 placeholder survives together with its :.lower
    // suffix, while the whole text of vname2 is lowered, not just its first letter.
    QTest::newRow("missing name keeps modifier")
        << "When the {vname1:.lower} is set, the {vname2:.lower} must not be zero"
        << QVariantHash{{"vname2", "Master Downshift Speed"}}
        << "When the {vname1:.lower} is set, the master downshift speed must not be zero";
    QTest::newRow("lower") << "Config {act:.lower} done" << QVariantHash{{"act", "Export"}}
                           << "Config export done";
    // The .lower modifier applies only to text: on an integer value the whole placeholder is kept,
    // not the number.
    QTest::newRow("lower on a number stays")
        << "{n:.lower}" << QVariantHash{{"n", 5}} << "{n:.lower}";
    QTest::newRow("unknown modifier stays")
        << "{act:.upper}" << QVariantHash{{"act", "x"}} << "{act:.upper}";
    // Only a colon followed by a dot and a word counts as a modifier; a second colon, a bang, a
    // bare colon or a bare dot leave the placeholder untouched.
    QTest::newRow("modifier lead colon")
        << "{act::lower}" << QVariantHash{{"act", "x"}} << "{act::lower}";
    QTest::newRow("modifier lead bang") << "{act:!r}" << QVariantHash{{"act", "x"}} << "{act:!r}";
    QTest::newRow("blank inside braces") << "{a b}" << QVariantHash{{"a b", "x"}} << "{a b}";
    QTest::newRow("colon with nothing after") << "{a:}" << QVariantHash{{"a", "x"}} << "{a:}";
    QTest::newRow("lead without word") << "{a:.}" << QVariantHash{{"a", "x"}} << "{a:.}";
    QTest::newRow("unclosed") << "{a" << QVariantHash{{"a", "x"}} << "{a";
    // The inner {a} is replaced and the outer braces stay, so doubled braces are not an escape.
    QTest::newRow("double brace") << "{{a}}" << QVariantHash{{"a", "x"}} << "{x}";
    // The empty string is a valid key: {} takes the value stored under it when the hash has one,
    // and stays as written otherwise.
    QTest::newRow("empty name") << "{}" << QVariantHash{{"", "e"}} << "e";
    QTest::newRow("empty name absent") << "{}" << QVariantHash{{"a", "x"}} << "{}";
    QTest::newRow("name punctuation")
        << "{<a>(b)[c]*#@_}" << QVariantHash{{"<a>(b)[c]*#@_", "ok"}} << "ok";
    QTest::newRow("cjk name") << "【{條碼}】" << QVariantHash{{"條碼", "A1"}} << "【A1】";
    // A single code point outside the BMP, which is two UTF-16 units in a QString, must match as
    // one name.
    QTest::newRow("name outside the BMP")
        << "{\U0001D400}" << QVariantHash{{"\U0001D400", "v"}} << "v";
    // The value {b} of a is written out literally even though b has a value, because replacement
    // runs over the original text only.
    QTest::newRow("values not rescanned")
        << "{a}{b}" << QVariantHash{{"a", "{b}"}, {"b", "B"}} << "{b}B";
    QTest::newRow("value with braces") << "[{a}]" << QVariantHash{{"a", "{a}"}} << "[{a}]";
    QTest::newRow("integer") << "{n}" << QVariantHash{{"n", qint64(-12300)}} << "-12300";
    // Whole reals keep their .0, and 0.1 + 0.2 shows all the digits needed to read back the same
    // double.
    QTest::newRow("real whole") << "{v}" << QVariantHash{{"v", 5.0}} << "5.0";
    QTest::newRow("real fraction") << "{v}" << QVariantHash{{"v", 0.25}} << "0.25";
    QTest::newRow("real shortest")
        << "{v}" << QVariantHash{{"v", 0.1 + 0.2}} << "0.30000000000000004";
    // The exponent form starts below 1e-4 and at 1e16: 1e-05 and 1e+16 use it, while 0.0001 and
    // 1e15 stay fixed.
    QTest::newRow("real small exponent") << "{v}" << QVariantHash{{"v", 0.00001}} << "1e-05";
    QTest::newRow("real 1e-4 fixed") << "{v}" << QVariantHash{{"v", 0.0001}} << "0.0001";
    QTest::newRow("real 1e16 exponent") << "{v}" << QVariantHash{{"v", 1e16}} << "1e+16";
    QTest::newRow("real below 1e16 fixed")
        << "{v}" << QVariantHash{{"v", 1e15}} << "1000000000000000.0";
    // A null QVariant fills the placeholder with nothing, unlike an absent name, which keeps the
    // placeholder.
    QTest::newRow("null value") << "[{v}]" << QVariantHash{{"v", QVariant()}} << "[]";
    QTest::newRow("no values at all") << "{a}" << none << "{a}";
}

void TstStrFmt::replace()
{
    QFETCH(QString, text);
    QFETCH(QVariantHash, values);
    QFETCH(QString, expected);
    QCOMPARE(strfmtd(text, values), expected);
}

// S() on a non-ASCII literal must give the same QString as QStringLiteral. The third check shows
// that a placeholder inside such a literal is still found next to the CJK text.
void TstStrFmt::source_literals_are_utf8()
{
    QCOMPARE(S("通用讀取資料不匹配"), QStringLiteral("通用讀取資料不匹配"));
    QCOMPARE(S("{name} 名稱"), QStringLiteral("{name} 名稱"));
    QCOMPARE(strfmtd(S("{n} 名稱"), {{"n", "x"}}), QStringLiteral("x 名稱"));
    QCOMPARE(S("plain"), QStringLiteral("plain"));
}

QTEST_GUILESS_MAIN(TstStrFmt)
#include "tst_strfmt.moc"
