/*
 * Tests for the tool image layout and codecs. They pin the spec block's size, field order, offsets
 * and defaults, then build a spec from a connection's authentication record and round-trip it
 * through the shared spec codec, including how text fields are cut at 20 bytes. An image body is
 * split into spec, id1 and job-block parts two ways: timg_src_unpack copies the parts while
 * timg_src_views points into the caller's buffer. Both must accept and refuse the same inputs with
 * the same messages: a bad tag or version throws TavoError and a short body throws MemDataError.
 * The empty image's defaults end the tests.
 */
#include "timg_fixture.h"

#include "toolimg/tool_img.h"

#include <QtTest>

namespace {

// A body of `size` bytes that starts like an image: tag, version 1, zeros.
QByteArray body(qsizetype size)
{
    // The tag and version together are ten bytes; resize pads with zeros, or truncates when size
    // is smaller.
    QByteArray b = QByteArray(TIMG_TAG) + TIMG_VER_BYTES;
    b.resize(size, '\0');
    return b;
}

QString unpack_error(const QByteArray &b)
{
    // Returns the TavoError message, or an empty string when the body is accepted.
    try {
        timg_src_unpack(b);
    } catch (const TavoError &e) {
        return e.message();
    }
    return QString();
}

// The error of the views, which must refuse what the unpack refuses.
QString views_error(const QByteArray &b)
{
    try {
        timg_src_views(b);
    } catch (const TavoError &e) {
        return e.message();
    }
    return QString();
}

} // namespace

class TstToolImg : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layout();
    void specFromConnection();
    void specCodecRoundTrip();
    void textsCutAtTwentyBytes();
    void srcUnpackSplits();
    void srcUnpackRefusals_data();
    void srcUnpackRefusals();
    void shortBody();
    void emptyImage();
};

void TstToolImg::layout()
{
    // The spec block is 63 bytes and the id1 block 48, so the job block starts at 63 + 48 = 111.
    QCOMPARE(BLK_TIMG_SPEC_SIZE, 63);
    QCOMPARE(timg_spec_md().calc_size(), BLK_TIMG_SPEC_SIZE);
    QCOMPARE(timg_id1_md().calc_size(), BLK_TOOL_SIZE);
    QCOMPARE(timg_src_md().calc_size(), 57651);
    QCOMPARE(TIMG_FILE_SIZE, 57659);
    QCOMPARE(timg_spec_fldd().keys(),
             (QStringList{"tag", "ver", "fwv", "fwv_sa", "model", "sn", "min_sp", "max_sp",
                          "min_tor", "max_tor", "ds_sp_pct"}));
    QCOMPARE(timg_spec_md().field("sn").offset, 34);
    QCOMPARE(timg_spec_md().field("ds_sp_pct").offset, 62);
    QCOMPARE(timg_src_md().field("jblk").offset, 111);
    // The codec's defaults are the default tool.
    const Record d = MemData(timg_spec_fldd()).dict();
    QCOMPARE(d.value("tag"), QVariant(QByteArray("tavotimg")));
    QCOMPARE(d.value("ver"), QVariant(qint64(1)));
    QCOMPARE(d.value("min_sp"), QVariant(qint64(60)));
    QCOMPARE(d.value("max_sp"), QVariant(qint64(700)));
    QCOMPARE(d.value("min_tor"), QVariant(qint64(120)));
    QCOMPARE(d.value("max_tor"), QVariant(qint64(1200)));
}

void TstToolImg::specFromConnection()
{
    // Serial and model come from the authentication record and the keys follow the codec's field
    // order.
    const Record spec = make_timg_spec(fixture::auth("SN-9", "TM-7"));
    QCOMPARE(spec.keys(), timg_spec_fldd().keys());
    QCOMPARE(spec.value("tag"), QVariant(QByteArray("tavotimg")));
    QCOMPARE(spec.value("fwv"), QVariant(qint64(1013)));
    QCOMPARE(spec.value("fwv_sa"), QVariant(qint64(7)));
    QCOMPARE(spec.value("model"), QVariant("TM-7"));
    QCOMPARE(spec.value("sn"), QVariant("SN-9"));
    QCOMPARE(spec.value("max_tor"), QVariant(qint64(1200)));
    QCOMPARE(spec.value("ds_sp_pct"), QVariant(qint64(10)));

    Record no_sys = fixture::auth();
    no_sys.remove("sys");
    // An authentication record without "sys" is refused with TimgError.
    QVERIFY_THROWS_EXCEPTION(TimgError, make_timg_spec(no_sys));
}

void TstToolImg::specCodecRoundTrip()
{
    const Record spec = make_timg_spec(fixture::auth());
    const QByteArray raw = timg_spec_md().update(spec).dumps();
    QCOMPARE(raw.size(), 63);
    // The first bytes are the tag followed by version 1 as two bytes, low byte first.
    QCOMPARE(raw.first(10), QByteArray("tavotimg\x01\x00", 10));
    QCOMPARE(timg_spec_md().load_dict(raw), spec);
    // Reading leaves the codec's values as they were.
    const Record other = make_timg_spec(fixture::auth("X", "Y"));
    timg_spec_md().load_dict(timg_spec_md().update(other).dumps());
    timg_spec_md().load_dict(raw);
    QCOMPARE(timg_spec_md().value("sn"), QVariant("X"));
}

void TstToolImg::textsCutAtTwentyBytes()
{
    // Eight CJK characters are 24 UTF-8 bytes: the 20-byte field keeps six
    // (18 bytes) and never cuts inside a character.
    const QString model = QString::fromUtf8("電動起子測試機型");
    Record spec = make_timg_spec(fixture::auth());
    spec.insert("model", model);
    spec.insert("sn", QStringLiteral("0123456789ABCDEFGHIJKL"));
    // A fresh MemData encodes, so the shared codec's values stay untouched.
    const QByteArray raw = MemData(timg_spec_fldd()).update(spec).dumps();
    // The model field starts at byte 14; six characters take 18 bytes and the last two are zero
    // padding.
    QCOMPARE(raw.sliced(14, 20), model.left(6).toUtf8() + QByteArray(2, '\0'));
    const Record back = timg_spec_md().load_dict(raw);
    QCOMPARE(back.value("model").toString(), model.left(6));
    // An ASCII serial is simply cut to its first 20 characters.
    QCOMPARE(back.value("sn").toString(), QStringLiteral("0123456789ABCDEFGHIJ"));

    // A field cut inside a character (as a writer that cuts bytes would
    // leave it) reads as ASCII with "?" for every other byte.
    QByteArray cut = raw;
    // The first 20 raw bytes end inside the seventh character; all of them are non-ASCII, so the
    // field reads as 20 "?".
    cut.replace(14, 20, model.toUtf8().first(20));
    const QString expected = QString(20, u'?');
    QCOMPARE(timg_spec_md().load_dict(cut).value("model").toString(), expected);
}

void TstToolImg::srcUnpackSplits()
{
    QByteArray b = body(57651);
    // Markers on both sides of each part boundary make any shifted slice show.
    b[62] = '\x09';    // last spec byte
    b[63] = '\x05';    // first id1 byte
    b[111] = '\x0f';   // first job block byte
    b[57650] = '\x7e'; // last byte
    const Record parts = timg_src_unpack(b);
    QCOMPARE(parts.keys(), (QStringList{"spec", "id1", "jblk"}));
    QCOMPARE(parts.value("spec").toByteArray(), b.first(63));
    QCOMPARE(parts.value("id1").toByteArray(), b.sliced(63, 48));
    QCOMPARE(parts.value("jblk").toByteArray(), b.sliced(111));
    // Bytes past the image are ignored.
    const Record longer = timg_src_unpack(b + QByteArray("\x01", 1));
    QCOMPARE(longer, parts);
    // The views are the same bytes, in place.
    for (const QByteArray &img : {b, b + QByteArray("\x01", 1)}) {
        const TimgSrcViews v = timg_src_views(img);
        QCOMPARE(v.spec.toByteArray(), b.first(63));
        QCOMPARE(v.id1.toByteArray(), b.sliced(63, 48));
        QCOMPARE(v.jblk.toByteArray(), b.sliced(111));
        // The job-block view points into img's own buffer at offset 111.
        QCOMPARE(v.jblk.data(), img.constData() + 111);
    }
}

void TstToolImg::srcUnpackRefusals_data()
{
    QTest::addColumn<QByteArray>("img");
    QTest::addColumn<QString>("error");
    QByteArray tag = body(57651);
    // Only the eighth tag byte differs, and the whole tag appears in the message.
    tag[7] = 'X';
    QTest::newRow("eighth tag byte") << tag << "invalid tool image tag: b'tavotimX'";
    QByteArray bin = body(57651);
    bin[0] = '\xff';
    bin[1] = '\n';
    // Unprintable bytes are shown as \xNN escapes, the newline as \x0a.
    QTest::newRow("unprintable tag bytes") << bin << "invalid tool image tag: b'\\xff\\x0avotimg'";
    // Four bytes, shorter than the tag, are still reported as a bad tag.
    QTest::newRow("short tag") << QByteArray("tavo") << "invalid tool image tag: b'tavo'";
    QByteArray ver = body(57651);
    ver[8] = '\x02';
    // A correct tag with version 2 is refused, showing both version bytes.
    QTest::newRow("version 2") << ver << "invalid tool image version: b'\\x02\\x00'";
}

void TstToolImg::srcUnpackRefusals()
{
    QFETCH(QByteArray, img);
    QFETCH(QString, error);
    QCOMPARE(unpack_error(img), error);
    QCOMPARE(views_error(img), error);
}

void TstToolImg::shortBody()
{
    // One byte short of the layout fails in the codec, after tag and version passed.
    QVERIFY_THROWS_EXCEPTION(MemDataError, timg_src_unpack(body(57650)));
    // A body of just the ten header bytes fails the same way.
    QVERIFY_THROWS_EXCEPTION(MemDataError, timg_src_unpack(body(10)));
    QVERIFY_THROWS_EXCEPTION(MemDataError, timg_src_views(body(57650)));
    QVERIFY_THROWS_EXCEPTION(MemDataError, timg_src_views(body(10)));
    // Both paths give the same message for the same short body.
    QCOMPARE(views_error(body(57650)), unpack_error(body(57650)));
}

void TstToolImg::emptyImage()
{
    // The empty image has no spec, no errors, 28 empty jobs, no checker and rst 0.
    QVERIFY(!EMPTY_TIMG.has_spec());
    QVERIFY(EMPTY_TIMG.spec.isEmpty());
    QVERIFY(EMPTY_TIMG.errs.isEmpty());
    QCOMPARE(EMPTY_TIMG.jobs.size(), 28);
    for (const TimgJob &j : EMPTY_TIMG.jobs)
        QVERIFY(j.job.isEmpty() && j.seqs.isEmpty() && j.chunks.isEmpty());
    QVERIFY(!EMPTY_TIMG.chkr);
    QCOMPARE(EMPTY_TIMG.rst, 0);
    QVERIFY(!EMPTY_TIMG.prev_tool_dis);

    const ToolImage img(QStringLiteral("SN-1"));
    QCOMPARE(img.sn, QStringLiteral("SN-1"));
    QCOMPARE(img.jobs.size(), 28);
    // A finding's entity is "TOOL" for TIMG_ENT_TOOL and otherwise the number as decimal text.
    QCOMPARE((TimgFinding{TIMG_ENT_TOOL, {}}.ent()), QStringLiteral("TOOL"));
    QCOMPARE((TimgFinding{12, {}}.ent()), QStringLiteral("12"));
}

QTEST_GUILESS_MAIN(TstToolImg)
#include "tst_tool_img.moc"
