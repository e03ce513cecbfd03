/*
 * Tests for the MemData record codec, mostly against kAll, a 43-byte table with one field of each
 * kind. Tables are checked for layout and format strings, and values for round trips through
 * hand-made byte images. Further tests cover how texts are decoded and cut to width, and how sign
 * and byte order affect integers. Refused input must throw a MemDataError of the right kind with
 * an exact message, and must leave the codec's bytes unchanged. The last tests check that
 * load_dict and load_text leave the codec's own values alone, that records outlive a codec whose
 * keys are kept forever, and that copies are deep.
 */
#include "tooldata/mdata.h"

#include <QtTest>

#include <memory>

namespace {

// A record with one field of every kind, 43 bytes.
const Fldd kAll = {
    {"a", {"", MdType::u8, 0, 1}},
    {"b", {"B_Label", MdType::i8, 0, -1}},
    {"c", {"", MdType::u16, 0, 0x1234}},
    {"d", {"", MdType::i16, 0, -2}},
    {"e", {"", MdType::u32, 0, 0xA1B2C3D4LL}},
    {"f", {"", MdType::i32, 0, -3}},
    {"g", {"", MdType::f32, 0, 1.5}},
    {"h", {"", MdType::f64, 0, -2.0}},
    {"name", {"", MdType::zstr, 6, "AB"}},
    {"raw", {"", MdType::bytes, 4, QByteArray("\x01\x02", 2)}},
    {"arr", {"Arr", MdType::u8, 3, QVariantList{7, 8, 9}}},
    {"sarr", {"", MdType::i16, 2, QVariantList{-1, 256}}},
};

// Spaces are only for reading and are stripped before decoding, so "3412 feff" gives four bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Lets a data row name only some fields; the golden "defaults" row passes an empty Record, so
// update leaves every default in place.
Record rec(std::initializer_list<Record::Item> items)
{
    return Record(items);
}

} // namespace

// Each *_data slot feeds rows to the slot of the same name without the suffix.
class TstMdata : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layout();
    void entryItems();
    void golden_data();
    void golden();
    void zstrDecode_data();
    void zstrDecode();
    void zstrPack_data();
    void zstrPack();
    void signedness();
    void bigEndian();
    void littleMatchesBig();
    void badValues_data();
    void badValues();
    void arrayLength();
    void updateIsAllOrNothing();
    void unknownKey();
    void shortInput();
    void loadDictLeavesValues();
    void loadTextIsTheRecordsText();
    void keysKeptForever();
    void fieldRaw();
    void copyIsDeep();
};

// Offsets are running sums of widths with no padding: h is an f64 at 18, so name starts at 26. An
// array takes length times width: arr is 3 bytes at 36, and sarr is 2 x 2 bytes at 39, ending at
// 43.
void TstMdata::layout()
{
    MemData md(kAll);
    QCOMPARE(md.size(), 43);
    QCOMPARE(md.calc_size(), 43);
    QCOMPARE(md.keys(),
             QStringList({"a", "b", "c", "d", "e", "f", "g", "h", "name", "raw", "arr", "sarr"}));
    const QList<int> offsets = {0, 1, 2, 4, 6, 10, 14, 18, 26, 32, 36, 39};
    for (int i = 0; i < offsets.size(); ++i)
        QCOMPARE(md.fields()[size_t(i)].offset, offsets[i]);
    QCOMPARE(md.field("b").name, QString("B_Label"));
    // An empty label falls back to the key.
    QCOMPARE(md.field("a").name, QString("a"));
    // Formats read like struct codes: '<' for little-endian, then a count for arrays and texts,
    // then the type letter.
    QCOMPARE(md.field("arr").format(), QString("<3B"));
    QCOMPARE(md.field("name").format(), QString("<6s"));
    QCOMPARE(md.field("d").format(), QString("<h"));
    // Only array fields get a sub-table; it is keyed by index, and each label adds "[i]" to the
    // array's label.
    QVERIFY(md.field("arr").ext());
    QCOMPARE(md.field("arr").ext()->keys(), QStringList({"0", "1", "2"}));
    QCOMPARE(md.field("arr").ext()->field("2").name, QString("Arr[2]"));
    QVERIFY(!md.field("a").ext());
    // An empty text or byte field still takes one byte.
    QCOMPARE(MemData(Fldd{{"z", {"", MdType::zstr, 0, ""}}}).size(), 1);
}

// A FieldEntry is read by position through the FLD_* indexes. A position past the stored items
// gives an invalid QVariant instead of throwing, and a fifth item is kept at index 4.
void TstMdata::entryItems()
{
    const FieldEntry &e = kAll["arr"];
    QCOMPARE(e[FLD_NAME].toString(), QString("Arr"));
    QCOMPARE(e[FLD_DTYPE].toString(), QString("u8"));
    QCOMPARE(e[FLD_LEN].toLongLong(), 3);
    QCOMPARE(e[FLD_DEFAULT].toList().size(), 3);
    QVERIFY(!e[7].isValid());
    const FieldEntry x{"", MdType::u8, 0, 1, {QString("extra")}};
    QCOMPARE(x[4].toString(), QString("extra"));
}

// Each row is a full 43-byte image. For example, c's default 0x1234 packs little-endian as 34 12,
// d = -2 as fe ff, and name "AB" in 6 bytes as 41 42 followed by four zero bytes.
void TstMdata::golden_data()
{
    QTest::addColumn<Record>("values");
    QTest::addColumn<QByteArray>("bytes");
    // Worked out by hand from the table: little-endian, no gaps.
    QTest::newRow("defaults") << Record()
                              << hex("01 ff 3412 feff d4c3b2a1 fdffffff 0000c03f 00000000000000c0"
                                     " 414200000000 01020000 070809 ffff 0001");
    // "ABCDEF" fills name exactly, so no NUL follows it. raw is given five bytes, and the image
    // keeps only the first four.
    QTest::newRow("extremes") << rec({{"a", 255},
                                      {"b", -128},
                                      {"c", 65535},
                                      {"d", -32768},
                                      {"e", qint64(4294967295LL)},
                                      {"f", qint64(-2147483648LL)},
                                      {"g", 0.0},
                                      {"h", 1.0},
                                      {"name", "ABCDEF"},
                                      {"raw", QByteArray("\x00\x01\x02\x03\x04", 5)},
                                      {"arr", QVariantList{0, 0, 255}},
                                      {"sarr", QVariantList{-32768, 32767}}})
                              << hex("ff 80 ffff 0080 ffffffff 00000080 00000000 000000000000f03f"
                                     " 414243444546 00010203 0000ff 0080 ff7f");
    QTest::newRow("zeros") << rec({{"a", 0},
                                   {"b", 0},
                                   {"c", 0},
                                   {"d", 0},
                                   {"e", 0},
                                   {"f", 0},
                                   {"g", 0.0},
                                   {"h", 0.0},
                                   {"name", ""},
                                   {"raw", QByteArray()},
                                   {"arr", QVariantList{0, 0, 0}},
                                   {"sarr", QVariantList{0, 0}}})
                           << QByteArray(43, '\0');
}

// Hex dumps with spaces are compared so that a failure shows which byte differs.
void TstMdata::golden()
{
    QFETCH(Record, values);
    QFETCH(QByteArray, bytes);
    QCOMPARE(bytes.size(), 43);
    MemData md(kAll);
    QCOMPARE(md.update(values).dumps().toHex(' '), bytes.toHex(' '));

    MemData back(kAll);
    const Record d = back.loads(bytes).dict();
    const Record expect = MemData(kAll).update(values).dict();
    // The raw field reads back NUL-filled to its width.
    QCOMPARE(d.value("raw").toByteArray(), bytes.mid(32, 4));
    // raw is left out here because it was already checked against the image above.
    for (const char *k : {"a", "b", "c", "d", "e", "f", "g", "h", "name", "arr", "sarr"})
        QCOMPARE(d.value(k), expect.value(k));
    // load_dict must give the same record that loads followed by dict gives.
    QCOMPARE(back.load_dict(bytes), d);
}

// The rows expect trailing NULs to be dropped and inner NULs kept. Each byte of an invalid UTF-8
// sequence becomes one '?': the overlong c0 80 gives two, and the surrogate ed a0 80 gives three.
// A leading BOM stays in the text.
void TstMdata::zstrDecode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("trailing nuls") << QByteArray("JOB-1\0\0\0\0\0\0\0", 12) << "JOB-1";
    QTest::newRow("inner nul kept")
        << QByteArray("AB\0C\0\0", 6) << QString::fromUtf16(u"AB\0C", 4);
    QTest::newRow("bad byte") << hex("41ff42") << "A?B";
    QTest::newRow("all nul") << QByteArray(4, '\0') << "";
    QTest::newRow("utf8") << QByteArray("\xe4\xb8\xad\xe6\x96\x87") << QString::fromUtf8("中文");
    QTest::newRow("cut char") << hex("41e4b8") << "A??";
    QTest::newRow("overlong") << hex("c080") << "??";
    QTest::newRow("surrogate") << hex("eda080") << "???";
    QTest::newRow("above max") << hex("f4908080") << "????";
    // Zero fill and plain ASCII are taken eight bytes at a time: rows whose
    // text, fill and faults fall across those steps.
    QTest::newRow("long fill") << (QByteArray("BC-12") + QByteArray(95, '\0')) << "BC-12";
    QTest::newRow("text to a step's end")
        << (QByteArray("ABCDEFGH") + QByteArray(16, '\0')) << "ABCDEFGH";
    // Nine inner NULs cross an eight-byte step and must still be kept, because a B follows them.
    QTest::newRow("inner nul run kept")
        << (QByteArray("A") + QByteArray(9, '\0') + QByteArray("B") + QByteArray(8, '\0'))
        << QString::fromUtf16(u"A\0\0\0\0\0\0\0\0\0B", 11);
    QTest::newRow("bad byte after a step") << (QByteArray("ABCDEFGHI") + hex("ff")) << "ABCDEFGHI?";
    QTest::newRow("bad byte in a step")
        << (QByteArray("ABC") + hex("ff") + QByteArray("DEFGHIJK")) << "ABC?DEFGHIJK";
    QTest::newRow("utf8 after a step")
        << (QByteArray("ABCDEFGH") + QByteArray("\xe4\xb8\xad") + QByteArray(5, '\0'))
        << QString::fromUtf8("ABCDEFGH中");
    // The two leftover bytes of a cut character each give a '?', even at the end of a step.
    QTest::newRow("cut char at the end of a step")
        << (QByteArray("ABCDEFG") + hex("e4b8")) << "ABCDEFG??";
    QTest::newRow("bom kept") << hex("efbbbf41")
                              << QString::fromUtf8("\xef\xbb\xbf"
                                                   "A");
}

// The free decoder and a zstr field exactly as wide as the bytes must agree.
void TstMdata::zstrDecode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(safety_bytes_decode(bytes), text);
    MemData md(Fldd{{"s", {"", MdType::zstr, int(bytes.size()), ""}}});
    QCOMPARE(md.loads(bytes).value("s").toString(), text);
}

// The field is 12 bytes wide. Shorter text is NUL-padded, text of exactly 12 bytes takes the whole
// width with no NUL, and longer text is cut at a character boundary.
void TstMdata::zstrPack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("readback");
    QTest::newRow("short") << "JOB-1" << QByteArray("JOB-1\0\0\0\0\0\0\0", 12) << "JOB-1";
    QTest::newRow("exact no nul") << "ABCDEFGHIJKL" << QByteArray("ABCDEFGHIJKL") << "ABCDEFGHIJKL";
    QTest::newRow("13 letters") << "ABCDEFGHIJKLM" << QByteArray("ABCDEFGHIJKL") << "ABCDEFGHIJKL";
    // Four 3-byte characters fill 12 bytes; the fifth does not fit.
    QTest::newRow("chinese") << QString::fromUtf8("鎖附工作名稱")
                             << QString::fromUtf8("鎖附工作").toUtf8()
                             << QString::fromUtf8("鎖附工作");
    // 1 + 3 x 4 = 13 bytes: the last character is dropped whole, never split.
    QTest::newRow("chinese offset") << QString::fromUtf8("A鎖附工作")
                                    << QString::fromUtf8("A鎖附工").toUtf8() + QByteArray(2, '\0')
                                    << QString::fromUtf8("A鎖附工");
    // The emoji needs 4 bytes but only one is left after 11 letters. It is dropped and the last
    // byte stays NUL.
    QTest::newRow("4-byte char") << QString::fromUtf8("ABCDEFGHIJK😀")
                                 << QByteArray("ABCDEFGHIJK\0", 12) << "ABCDEFGHIJK";
}

// Checking that the readback has no '?' shows that the cut never leaves part of a character
// behind.
void TstMdata::zstrPack()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, readback);
    MemData md(Fldd{{"s", {"", MdType::zstr, 12, ""}}});
    const QByteArray packed = md.set("s", text).dumps();
    QCOMPARE(packed.toHex(' '), bytes.toHex(' '));
    QCOMPARE(md.load_dict(packed).value("s").toString(), readback);
    QVERIFY(!md.load_dict(packed).value("s").toString().contains(u'?'));
}

// The same ff ff is -1 as i16 and 65535 as u16, and 0x80 is -128 as i8. Every integer comes back
// as a qint64.
void TstMdata::signedness()
{
    const Fldd t = {{"s", {"", MdType::i16, 0, 0}},
                    {"u", {"", MdType::u16, 0, 0}},
                    {"s8", {"", MdType::i8, 0, 0}},
                    {"s32", {"", MdType::i32, 0, 0}}};
    const Record d = MemData(t).load_dict(hex("ffff ffff 80 feffffff"));
    QCOMPARE(d.value("s").toLongLong(), -1);
    QCOMPARE(d.value("u").toLongLong(), 65535);
    QCOMPARE(d.value("s8").toLongLong(), -128);
    QCOMPARE(d.value("s32").toLongLong(), -2);
    QCOMPARE(d.value("s").typeId(), int(QMetaType::LongLong));
}

// raw is set to its full four bytes so that the round-trip compare of dict holds. The two-byte
// default would read back padded to four.
void TstMdata::bigEndian()
{
    MemData md(kAll, ByteOrder::Big);
    md.set("raw", QByteArray("\x01\x02\x00\x00", 4));
    QCOMPARE(md.byteorder(), ByteOrder::Big);
    QCOMPARE(md.field("sarr").format(), QString(">2h"));
    const QByteArray b = md.dumps();
    QCOMPARE(b.mid(2, 2).toHex(), QByteArray("1234"));
    QCOMPARE(b.mid(6, 4).toHex(), QByteArray("a1b2c3d4"));
    QCOMPARE(b.mid(14, 4).toHex(), QByteArray("3fc00000"));
    // sarr {-1, 256} in big-endian is ff ff 01 00.
    QCOMPARE(b.mid(39, 4).toHex(), QByteArray("ffff0100"));
    QCOMPARE(MemData(kAll, ByteOrder::Big).load_dict(b), md.dict());
}

// Little-endian integers (read straight) hold the values the same bytes
// reversed give big-endian (read byte by byte), at every width and sign.
void TstMdata::littleMatchesBig()
{
    // The patterns touch zero, all ones and the sign bit at each end. first(w) takes the leading w
    // bytes for narrow types.
    const QList<QByteArray> patterns = {hex("00000000"), hex("ffffffff"), hex("7f000080"),
                                        hex("80000000"), hex("0100007f"), hex("fe7fff80"),
                                        hex("12345678"), hex("a1b2c3d4")};
    for (const MdType t :
         {MdType::u8, MdType::i8, MdType::u16, MdType::i16, MdType::u32, MdType::i32}) {
        const int w = mdtype_spec(t).width;
        // A scalar followed by a 2-element array of the same type, so three copies of the pattern
        // fill the record exactly.
        const Fldd table = {{"v", {"", t, 0, 0}}, {"arr", {"", t, 2, 0}}};
        for (const QByteArray &p : patterns) {
            const QByteArray le = p.first(w);
            // Built with an explicit size so that the reversed bytes keep any zero bytes.
            const QByteArray be(std::string(le.rbegin(), le.rend()).c_str(), w);
            const QVariant v = mdtype_unpack(t, le.constData(), w, ByteOrder::Little);
            QCOMPARE(v, mdtype_unpack(t, be.constData(), w, ByteOrder::Big));
            QCOMPARE(v.typeId(), int(QMetaType::LongLong));
            const Record d = MemData(table).load_dict(le + le + le);
            QCOMPARE(d.value("v"), v);
            QCOMPARE(d.value("arr"), QVariant(QVariantList{v, v}));
            QCOMPARE(MemData(table, ByteOrder::Big).load_dict(be + be + be), d);
        }
    }
}

// Messages name the key, the value and the type's range. Array elements add their index, and a
// value of the wrong kind names the kind that was given.
void TstMdata::badValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("error");
    QTest::newRow("u8 256") << "a" << QVariant(256)
                            << "field['a']: 256 is out of range for u8 (0..255)";
    QTest::newRow("u8 -1") << "a" << QVariant(-1)
                           << "field['a']: -1 is out of range for u8 (0..255)";
    QTest::newRow("i8 128") << "b" << QVariant(128)
                            << "field['b']: 128 is out of range for i8 (-128..127)";
    QTest::newRow("u32 2^32") << "e" << QVariant(qint64(4294967296LL))
                              << "field['e']: 4294967296 is out of range for u32 (0..4294967295)";
    QTest::newRow("i32 low")
        << "f" << QVariant(qint64(-2147483649LL))
        << "field['f']: -2147483649 is out of range for i32 (-2147483648..2147483647)";
    QTest::newRow("real in int") << "c" << QVariant(1.5)
                                 << "field['c']: an integer is required, got real 1.5";
    QTest::newRow("text in int") << "c" << QVariant("12")
                                 << "field['c']: an integer is required, got text";
    QTest::newRow("null in int") << "c" << QVariant()
                                 << "field['c']: an integer is required, got null";
    QTest::newRow("int in zstr") << "name" << QVariant(5)
                                 << "field['name']: a text is required, got integer";
    QTest::newRow("text in bytes")
        << "raw" << QVariant("x") << "field['raw']: bytes are required, got text";
    QTest::newRow("text in real") << "g" << QVariant("x")
                                  << "field['g']: a number is required, got text";
    QTest::newRow("f32 overflow") << "g" << QVariant(1e39)
                                  << "field['g']: 1e+39 is out of range for f32";
    QTest::newRow("array element") << "arr" << QVariant(QVariantList{1, 300, 2})
                                   << "field['arr'][1]: 300 is out of range for u8 (0..255)";
    QTest::newRow("array scalar") << "arr" << QVariant(1) << "field['arr']: a list is required";
}

// A refused set must leave the packed image byte for byte as it was, with kind BadValue.
void TstMdata::badValues()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, error);
    MemData md(kAll);
    const QByteArray before = md.dumps();
    try {
        md.set(key, value);
        QFAIL("no error");
    } catch (const MemDataError &e) {
        QCOMPARE(e.message(), error);
        QCOMPARE(e.kind(), MemDataError::BadValue);
    }
    QCOMPARE(md.dumps(), before);
}

// A list of the wrong length gives BadLength. A QByteArray of exactly the right length is taken
// element by element.
void TstMdata::arrayLength()
{
    MemData md(Fldd{{"mac", {"", MdType::u8, 6, QVariantList{0, 0, 0, 0, 0, 0}}}});
    try {
        md.set("mac", QVariantList{1, 2, 3, 4, 5});
        QFAIL("no error");
    } catch (const MemDataError &e) {
        QCOMPARE(e.message(), QString("value-length(5) must be equal to field['mac'].length(6)"));
        QCOMPARE(e.kind(), MemDataError::BadLength);
    }
    md.set("mac", QByteArray("\x01\x02\x03\x04\x05\x06", 6));
    QCOMPARE(md.dumps().toHex(), QByteArray("010203040506"));
    QCOMPARE(md.value("mac").toList().at(5).toLongLong(), 6);
    // Whole-valued reals and booleans are integers.
    md.set("mac", QVariantList{1.0, true, false, 4, 5, 6});
    QCOMPARE(md.dumps().toHex(), QByteArray("010100040506"));
}

// update checks every value before writing any. So a = 9 and name = "XY", which come before the
// bad c, are not applied, and an unknown key likewise leaves a at 1.
void TstMdata::updateIsAllOrNothing()
{
    MemData md(kAll);
    const QByteArray before = md.dumps();
    try {
        md.update(rec({{"a", 9}, {"name", "XY"}, {"c", 70000}, {"d", 5}}));
        QFAIL("no error");
    } catch (const MemDataError &e) {
        QCOMPARE(e.message(), QString("field['c']: 70000 is out of range for u16 (0..65535)"));
    }
    QCOMPARE(md.dumps(), before);
    try {
        md.update(rec({{"a", 9}, {"nope", 1}}));
        QFAIL("no error");
    } catch (const MemDataError &e) {
        QCOMPARE(e.message(), QString("unknown field 'nope'"));
    }
    QCOMPARE(md.value("a").toLongLong(), 1);
    md.update(rec({{"a", 9}, {"name", "XY"}}));
    QCOMPARE(md.value("a").toLongLong(), 9);
    QCOMPARE(md.value("name").toString(), QString("XY"));
}

// Reading, setting, and indexing the table itself all throw for an unknown key. contains answers
// without throwing.
void TstMdata::unknownKey()
{
    MemData md(kAll);
    try {
        md.value("zz");
        QFAIL("no error");
    } catch (const MemDataError &e) {
        QCOMPARE(e.message(), QString("unknown field 'zz'"));
        QCOMPARE(e.kind(), MemDataError::NoField);
    }
    QVERIFY_THROWS_EXCEPTION(MemDataError, md.set("zz", 1));
    QVERIFY_THROWS_EXCEPTION(MemDataError, kAll["zz"]);
    QVERIFY(!md.contains("zz"));
}

// The message gives the size needed, the offset and the bytes left. At offset 8 of 43 bytes, 35
// are left; past the end, 0 is reported, never a negative count.
void TstMdata::shortInput()
{
    MemData md(kAll);
    const QByteArray full = MemData(kAll).update(rec({{"a", 77}})).dumps();
    const QByteArray before = md.dumps();
    try {
        md.loads(full.left(42));
        QFAIL("no error");
    } catch (const MemDataError &e) {
        QCOMPARE(e.message(),
                 QString("short data: the record needs 43 bytes from offset 0, 42 available"));
        QCOMPARE(e.kind(), MemDataError::ShortData);
    }
    // A refused loads keeps the previous bytes.
    QCOMPARE(md.dumps(), before);
    try {
        md.load_dict(full, 8);
        QFAIL("no error");
    } catch (const MemDataError &e) {
        QCOMPARE(e.message(),
                 QString("short data: the record needs 43 bytes from offset 8, 35 available"));
    }
    try {
        md.load_dict(full, 100);
        QFAIL("no error");
    } catch (const MemDataError &e) {
        QCOMPARE(e.message(),
                 QString("short data: the record needs 43 bytes from offset 100, 0 available"));
    }
    try {
        md.loads(full, -1);
        QFAIL("no error");
    } catch (const MemDataError &e) {
        // A negative offset has its own message instead of a short-data one.
        QCOMPARE(e.message(), QString("bad offset -1 for a record of 43 bytes"));
    }
    // Bytes after the record are ignored; an offset reads from there.
    const QByteArray framed = QByteArray(8, 'x') + full + QByteArray(5, 'y');
    QCOMPARE(md.loads(framed, 8).value("a").toLongLong(), 77);
}

// load_dict decodes into a new Record and leaves the codec's own values, set here by loads, as
// they were.
void TstMdata::loadDictLeavesValues()
{
    MemData md(kAll);
    md.loads(MemData(kAll).update(rec({{"a", 5}, {"arr", QVariantList{1, 2, 3}}})).dumps());
    const Record before = md.dict();
    const Record other = md.load_dict(QByteArray(43, '\0'));
    QCOMPARE(other.value("a").toLongLong(), 0);
    QCOMPARE(other.value("arr").toList(), QVariantList({qint64(0), qint64(0), qint64(0)}));
    QCOMPARE(md.dict(), before);
    QCOMPARE(md.value("a").toLongLong(), 5);
}

// The text made straight from the bytes is the decoded record's, whatever
// the bytes hold (texts that are not UTF-8, NaN, negative numbers, arrays),
// in both byte orders and at an offset; short data is refused alike.
void TstMdata::loadTextIsTheRecordsText()
{
    // A fixed seed makes the 200 random records the same on each run.
    QRandomGenerator gen(7);
    for (const ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        const MemData md(kAll, order);
        // Cases are all zeros, all 0xff, the packed defaults, and then the random records.
        QList<QByteArray> cases = {QByteArray(md.size(), '\0'), QByteArray(md.size(), '\xff'),
                                   MemData(kAll, order).dumps()};
        for (int i = 0; i < 200; ++i) {
            QByteArray b(md.size(), Qt::Uninitialized);
            for (char &c : b)
                c = char(gen.bounded(256));
            cases.append(b);
        }
        for (const QByteArray &b : std::as_const(cases)) {
            QCOMPARE(md.load_text(b), md.load_dict(b).toString());
            // A 5-byte prefix checks that load_text honours the offset.
            const QByteArray shifted = QByteArray(5, 'x') + b;
            QCOMPARE(md.load_text(shifted, 5), md.load_dict(b).toString());
        }
        // One byte short must throw, just as load_dict does.
        QVERIFY_THROWS_EXCEPTION(MemDataError, md.load_text(QByteArray(md.size() - 1, '\0')));
    }
}

// Records of a codec whose keys live forever read as before, and outlive
// the codec and its copies (the sanitizers see any read of freed text).
void TstMdata::keysKeptForever()
{
    const QByteArray bytes = MemData(kAll).dumps();
    const Record before = MemData(kAll).load_dict(bytes);
    Record after, copied;
    QString text;
    {
        // The records and text are made inside this block and compared after both the codec and
        // its copy are gone.
        auto md = std::make_unique<MemData>(kAll);
        md->keep_keys_forever();
        MemData copy = *md;
        after = md->load_dict(bytes);
        copied = copy.dict();
        text = md->load_text(bytes);
        QCOMPARE(md->keys(), MemData(kAll).keys());
        QCOMPARE(md->field("name").key, QString("name"));
        QCOMPARE(md->set("c", 7).value("c").toLongLong(), 7);
    }
    QCOMPARE(after, before);
    QCOMPARE(copied, MemData(kAll).dict());
    QCOMPARE(text, before.toString());
    // Both records came from codecs with the same table, so sameKeys is expected to hold.
    QVERIFY(after.sameKeys(copied));
    QCOMPARE(after.value("arr"), before.value("arr"));
    // A record still accepts new keys after its codec is destroyed, and they go at the end.
    after.insert("extra", 1);
    QCOMPARE(after.keys().constLast(), QString("extra"));
}

// raw() gives a field's bytes from the current image: "TOOL" padded to 6, and sarr {-2, 3} as fe
// ff 03 00.
void TstMdata::fieldRaw()
{
    MemData md(kAll);
    md.set("name", "TOOL").set("sarr", QVariantList{-2, 3});
    QCOMPARE(md.field("name").raw(), QByteArray("TOOL\0\0", 6));
    QCOMPARE(md.field("sarr").raw().toHex(), QByteArray("feff0300"));
    QCOMPARE(md.field("name").offset, 26);
    // items and values follow table order, where index 8 is name.
    QCOMPARE(md.items().at(8).first, QString("name"));
    QCOMPARE(md.values().at(8).toString(), QString("TOOL"));
}

// Changing the copy's array must leave the original's default 7 in place.
void TstMdata::copyIsDeep()
{
    MemData a(kAll);
    MemData b = a;
    b.set("arr", QVariantList{4, 5, 6});
    QCOMPARE(a.value("arr").toList().at(0).toLongLong(), 7);
    QCOMPARE(b.value("arr").toList().at(0).toLongLong(), 4);
}

QTEST_GUILESS_MAIN(TstMdata)
#include "tst_mdata.moc"
