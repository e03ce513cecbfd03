/*
 * Exercises the tool image file end to end: its byte layout inside a sum-xor QOVD container,
 * saving and reading back, the load errors and their detail texts, refused paths and writes, and
 * the findings from checking an image's settings and jobs. Images come from the shared fixture.
 * patched writes bytes at a file offset and reseals the container, so only the field under test is
 * wrong. A failed load must carry no spec, and a failed open must leave the caller's held image as
 * it was. SPEC_AT, ID1_AT and JOBS_AT follow the block order: container header, spec, ID1, then
 * the job blocks.
 */
#include "timg_fixture.h"

#include "core/lang.h"
#include "core/safefs.h"
#include "support/filesizecap.h"
#include "tooldata/units.h"
#include "toolimg/timg_check.h"
#include "toolimg/timg_file.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

QByteArray file_bytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

// The image with `bytes` written at file offset `at`, resealed.
QByteArray patched(qsizetype at, const QByteArray &bytes)
{
    QByteArray f = fixture::image();
    f.replace(at, bytes.size(), bytes);
    // Resealing recomputes the header over the changed body with the fixture serial's salt, so the
    // container check passes and the loader reaches the patched field.
    return fixture::reseal(f);
}

// The spec block starts right after the eight-byte container header; each later block starts where
// the previous one ends.
constexpr qsizetype SPEC_AT = 8;
constexpr qsizetype ID1_AT = SPEC_AT + BLK_TIMG_SPEC_SIZE;
constexpr qsizetype JOBS_AT = ID1_AT + BLK_TOOL_SIZE;

QByteArray le16(quint16 v)
{
    // Two bytes, low byte first, the order in which the header words and block fields are stored.
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char(v >> 8);
    return b;
}

qsizetype id1_field_at(const char *key)
{
    // File offset of an ID1 field: the block's start plus the field's offset in the codec's
    // definition.
    return ID1_AT + MemData(ID1_Tool_fldd()).field(key).offset;
}

} // namespace

class TstTimgFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fileLayout();
    void writeReadCompare();
    void loadErrors_data();
    void loadErrors();
    void unreadableFile();
    void notARegularFile_data();
    void notARegularFile();
    void heldImageKeptOnFailure();
    void findings();
    void findingsInCnm();
    void writeRefusals();
    void rulesDecide();

private:
    QTemporaryDir m_dir;
};

void TstTimgFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The messages and findings compared below are English text, so the language is set once
    // before the tests.
    lang().setup(LANG_EN);
}

void TstTimgFile::fileLayout()
{
    const QByteArray f = fixture::image();
    // 8 bytes of container header plus a 57,651-byte body.
    QCOMPARE(f.size(), 57659);
    QCOMPARE(f.first(4), QByteArray("QOV\x88"));
    // The salt is the serial's byte sum: "TS-0001" = 0x54 0x53 0x2d 0x30 0x30 0x30 0x31.
    const quint16 salt = 0x54 + 0x53 + 0x2d + 0x30 + 0x30 + 0x30 + 0x31;
    QCOMPARE(timg_salt("TS-0001"), qint64(salt));
    // Bytes 4..5 hold the salt, 0x54 + 0x53 + 0x2d + 3 × 0x30 + 0x31 = 405 = 0x195, little-endian;
    // bytes 6..7 hold the body's sum xor that salt.
    QCOMPARE(f.sliced(4, 2), le16(salt));
    const quint16 word = quint16((qovd_byte_sum(f.sliced(8)) & 0xFFFF) ^ salt);
    QCOMPARE(f.sliced(6, 2), le16(word));
    QCOMPARE(f.sliced(8, 8), QByteArray("tavotimg"));
    // Right after the eight-byte image tag comes the image version, 1, little-endian.
    QCOMPARE(f.sliced(16, 2), QByteArray("\x01\x00", 2));
    QVERIFY(qovd_unpack(f).second.size() == 57651);
    // Two backups of the same tool carry the same header.
    QCOMPARE(fixture::image().first(8), f.first(8));
    // The salt of a long serial comes from all of its bytes, not the 20 kept.
    const QString long_sn = QStringLiteral("LONG-SERIAL-0123456789");
    Record spec = make_timg_spec(fixture::auth(long_sn));
    const QByteArray g = make_toolimg(spec, fixture::id1(), fixture::jobs());
    QCOMPARE(g.sliced(4, 2), le16(quint16(timg_salt(long_sn))));
}

void TstTimgFile::writeReadCompare()
{
    const QByteArray f = fixture::image();
    const QString path = m_dir.filePath("TM-12 tool.IMG");
    // Success is an empty error string.
    QCOMPARE(save_toolimg_file(path, f), QString());
    QCOMPARE(file_bytes(path), f);

    const TimgLoad r = read_toolimg_file(path, fixture::rules());
    QVERIFY2(r.ok(), qPrintable(r.detail));
    const ToolImage &img = r.img;
    // fname holds the bare file name and dpo the folder.
    QCOMPARE(img.fname, QStringLiteral("TM-12 tool.IMG"));
    QCOMPARE(img.dpo, m_dir.path());
    QCOMPARE(img.sn, QStringLiteral("TS-0001"));
    QCOMPARE(img.spec, make_timg_spec(fixture::auth()));
    QCOMPARE(img.id1, fixture::id1());
    QCOMPARE(img.jobs.size(), 28);
    QVERIFY(img.errs.isEmpty());
    QVERIFY(img.chkr);
    // The ID1 defaults give N.m as the checker's torque unit.
    QCOMPARE(img.chkr->tor_unit(), TOR_UNIT_NM);

    // Packing what was read gives the same file, byte for byte.
    QList<QByteArray> blocks;
    for (const TimgJob &j : img.jobs)
        blocks.append(pack_job_block(j.job, j.fw_seqs, j.fw_steps));
    QCOMPARE(make_toolimg(img.spec, img.id1, blocks), f);
    // Block 1 has two sequences, the second with two steps.
    QCOMPARE(img.jobs[0].seqs.size(), 2);
    QCOMPARE(img.jobs[0].steps[1].size(), 2);

    // Saving again replaces the file whole.
    const QByteArray g = fixture::image({{"Language", qint64(2)}});
    // Language 2 gives a different file, so the replacement can be seen.
    QCOMPARE(save_toolimg_file(path, g), QString());
    QCOMPARE(file_bytes(path), g);
}

void TstTimgFile::loadErrors_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("detail");

    const QByteArray good = fixture::image();
    // NOT_TOOLIMG_FILE covers the wrong size, container tag or checksum, image tag or version;
    // TOOLIMG_CONTENT_ERROR covers a field value that the codec or the checks refuse.
    const QString not_img = NOT_TOOLIMG_FILE;
    const QString content = TOOLIMG_CONTENT_ERROR;

    QTest::newRow("one byte short")
        << good.first(57658) << not_img << "57658 bytes, a tool image has 57659";
    QTest::newRow("one byte long")
        << fixture::reseal(good + '\0') << not_img << "57660 bytes, a tool image has 57659";
    QTest::newRow("empty") << QByteArray() << not_img << "0 bytes, a tool image has 57659";
    QByteArray tag = good;
    // Replaces the 'O' of "QOV".
    tag[1] = 'A';
    QTest::newRow("container tag") << tag << not_img << "invalid qovd tag";
    QByteArray damaged = good;
    // One bit is flipped without resealing, so the sum-xor check catches it.
    damaged[20000] = char(damaged[20000] ^ 0x10);
    QTest::newRow("damaged body") << damaged << not_img << "invalid qovd sumxor checksum";
    // Offset 7 of the spec block is the last byte of "tavotimg".
    QTest::newRow("image tag") << patched(SPEC_AT + 7, "X") << not_img
                               << "invalid tool image tag: b'tavotimX'";
    // Sets the version bytes, file offsets 16..17, to 2.
    QTest::newRow("image version") << patched(SPEC_AT + 8, QByteArray("\x02\x00", 2)) << not_img
                                   << "invalid tool image version: b'\\x02\\x00'";

    QTest::newRow("torque unit 9") << patched(id1_field_at("Torque_Unit"), QByteArray(1, '\x09'))
                                   << content << "field 'Torque_Unit' out of range: 9";
    QTest::newRow("language 3") << patched(id1_field_at("Language"), QByteArray(1, '\x03'))
                                << content
                                << "settings give the tool language 3, outside "
                                   "['LANG_EN', 'LANG_ZHTW', 'LANG_ZHCN']";
    // 0x0709 little-endian is 7 × 256 + 9 = 1801, one over the 1800 maximum.
    QTest::newRow("lcd off 1801 s")
        << patched(id1_field_at("Auto_LCD_Off"), QByteArray("\x09\x07", 2)) << content
        << "settings give the tool lcd_outage_time 1801, outside ValueRange(0, 1800)";
    // The start of block 5 (index 4), whose first two bytes are Seq_En; 0x1f sets bit 4, a fifth
    // sequence slot.
    QTest::newRow("job block 5, Seq_En 31")
        << patched(JOBS_AT + 4 * BLK_JOB_FULL_SIZE, QByteArray("\x1f\x00", 2)) << content
        << "job block Seq_En 31 marks sequence slots beyond the 4";
}

void TstTimgFile::loadErrors()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, err);
    QFETCH(QString, detail);
    const TimgLoad r = load_toolimg(raw, fixture::rules());
    QCOMPARE(r.err, err);
    QCOMPARE(r.detail, detail);
    // A failed load carries no spec.
    QVERIFY(!r.img.has_spec());

    // The same through a device.
    QBuffer buf(&raw);
    QVERIFY(buf.open(QIODevice::ReadOnly));
    // Reading from a device must sort the bytes into the same error.
    QCOMPARE(read_toolimg(buf, fixture::rules()).err, err);
}

void TstTimgFile::unreadableFile()
{
    const TimgLoad missing = read_toolimg_file(m_dir.filePath("missing.IMG"), fixture::rules());
    QCOMPARE(missing.err, QStringLiteral("READ_FILE_FAIL"));
    QVERIFY(!missing.detail.isEmpty());

    // A QBuffer that was never opened cannot be read.
    QBuffer closed;
    QCOMPARE(read_toolimg(closed, fixture::rules()).err, QStringLiteral("READ_FILE_FAIL"));

    // A large file is not read whole to find out that it is no image.
    const QString big = m_dir.filePath("big.IMG");
    QFile f(big);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A new 64 MiB file, zero-filled by the resize.
    QVERIFY(f.resize(64 * 1024 * 1024));
    f.close();
    const TimgLoad r = read_toolimg_file(big, fixture::rules());
    QCOMPARE(r.err, QStringLiteral("NOT_TOOLIMG_FILE"));
    // The reader stops one byte past the image size, so it reports 57,660 bytes, not the 64 MiB.
    QCOMPARE(r.detail, QStringLiteral("57660 bytes, a tool image has 57659"));
}

void TstTimgFile::notARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << QStringLiteral("fifo");
    QTest::newRow("folder") << QStringLiteral("dir");
}

// A named pipe nobody writes to would block the open and the read for ever;
// neither it nor a folder is read.
void TstTimgFile::notARegularFile()
{
    QFETCH(QString, kind);
    const QString path = m_dir.filePath(QStringLiteral("odd-%1.IMG").arg(kind));
    // mkfifo makes the pipe with owner read and write; the folder case creates a directory under
    // the same name.
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkpath(path));
    const TimgLoad r = read_toolimg_file(path, fixture::rules());
    QCOMPARE(r.err, QStringLiteral("READ_FILE_FAIL"));
    // Both kinds give the same error and name the path.
    QCOMPARE(r.detail, QStringLiteral("'%1' is not a regular file").arg(path));
}

void TstTimgFile::heldImageKeptOnFailure()
{
    const QString good = m_dir.filePath("good.IMG");
    const QString bad = m_dir.filePath("bad.IMG");
    QCOMPARE(save_toolimg_file(good, fixture::image()), QString());
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Only the first 1000 bytes, too short to be an image.
    f.write(fixture::image().first(1000));
    f.close();

    ToolImage held = EMPTY_TIMG;
    QString detail;
    // An empty error means success, and held is filled.
    QCOMPARE(open_toolimg_file(good, held, fixture::rules(), &detail), QString());
    QVERIFY(held.has_spec());
    QCOMPARE(held.fname, QStringLiteral("good.IMG"));

    // A short file and a missing one each fail with a detail, while held keeps the good image's
    // name and spec.
    for (const QString &path : {bad, m_dir.filePath("none.IMG")}) {
        const QString err = open_toolimg_file(path, held, fixture::rules(), &detail);
        QVERIFY(!err.isEmpty());
        QVERIFY(!detail.isEmpty());
        QCOMPARE(held.fname, QStringLiteral("good.IMG"));
        QCOMPARE(held.spec, make_timg_spec(fixture::auth()));
    }
}

void TstTimgFile::findings()
{
    // Settings: a 12.5 N.m filter on a 12 N.m tool. Block 3: a high torque
    // over the limit in its second sequence. Block 7: a sequence without
    // steps is not checked.
    QList<QByteArray> blocks = fixture::jobs();
    // Index 2 is block 3: its second sequence has one step with Torque_High 13210, that is 13.21
    // N.m at ×1000.
    blocks[2] = fixture::job_block({{1, {}, {}}, {1, {}, {{"Torque_High", qint64(13210)}}}});
    // Index 6 is block 7: Rev_Rpm 5 in a sequence with no steps.
    blocks[6] = fixture::job_block({{0, {{"Rev_Rpm", qint64(5)}}, {}}});
    // Torque_Disp_Filter 12500 is 12.5 N.m, against a max of 1200 cN.m = 12.0 N.m.
    const TimgLoad r = load_toolimg(fixture::image({{"Torque_Disp_Filter", qint64(12500)}}, blocks),
                                    fixture::rules());
    QVERIFY2(r.ok(), qPrintable(r.detail));
    const ToolImage &img = r.img;
    // One entry per entity with findings: first the settings as TOOL, then blocks by their 1-based
    // number.
    QCOMPARE(img.errs.size(), 2);
    QCOMPARE(img.errs[0].ent(), QStringLiteral("TOOL"));
    QCOMPARE(img.chkr->dump_errs(img.errs[0].errs),
             (QList<std::pair<QString, QString>>{
                 {"Torque Filter", "The torque filter 12.5 is higher than max torque 12.0 N.m"}}));
    QCOMPARE(img.errs[1].ent(), QStringLiteral("3"));
    QCOMPARE(img.chkr->dump_errs(img.errs[1].errs),
             (QList<std::pair<QString, QString>>{
                 {"Seq-2 Step-1", "The high torque 13.21 exceeds the high limit 13.2 N.m"}}));
    // Block 7's sequence has no steps and yields no finding.
    QVERIFY(img.jobs[6].steps[0].isEmpty());
}

void TstTimgFile::findingsInCnm()
{
    // Checked in the unit of the image's settings: cN.m keeps the spec whole.
    QList<QByteArray> blocks = fixture::jobs();
    blocks[0] = fixture::job_block(
        {{1, {}, {{"Target_Torque", qint64(12100)}, {"Torque_High", qint64(12200)}}}});
    const TimgLoad r = load_toolimg(fixture::image({{"Torque_Unit", qint64(TOR_UNIT_CNM)}}, blocks),
                                    fixture::rules());
    QVERIFY2(r.ok(), qPrintable(r.detail));
    // The specs come straight from auth: min and max rpm, min and max torque in cN.m, and the 10 %
    // downshift, with no conversion.
    QCOMPARE(r.img.chkr->specs(),
             (QVariantList{qint64(60), qint64(700), qint64(120), qint64(1200), qint64(10)}));
    QCOMPARE(r.img.errs.size(), 1);
    // Target 12100 = 12.1 N.m shows as 1210.0 cN.m, over the 1200 maximum.
    QCOMPARE(r.img.chkr->dump_errs(r.img.errs[0].errs).first().second,
             QStringLiteral("The target torque 1210.0 is out of 120 to 1200 cN.m"));
}

void TstTimgFile::writeRefusals()
{
    const QString path = m_dir.filePath("keep.IMG");
    QCOMPARE(save_toolimg_file(path, fixture::image()), QString());
    // A short image is not written and the file stays.
    QVERIFY(!save_toolimg_file(path, fixture::image().first(100)).isEmpty());
    QCOMPARE(file_bytes(path), fixture::image());
    // A folder that does not exist is the system's error.
    QVERIFY(!save_toolimg_file(m_dir.filePath("no/such/dir/x.IMG"), fixture::image()).isEmpty());
    // A full disk gives the system's reason and leaves the earlier file.
    {
        // While cap lives, a write past 4096 bytes fails, and the expected reason is the system
        // text for EFBIG.
        const FileSizeCap cap(4096);
        QCOMPARE(save_toolimg_file(path, patched(JOBS_AT, QByteArray(4, '\x01'))),
                 sys_reason(EFBIG));
    }
    // The refused image differed from the saved one, so finding the old bytes shows the write did
    // not land.
    QCOMPARE(file_bytes(path), fixture::image());
    // A link at the name is refused; the file it points to stays.
    const QString link = m_dir.filePath("link.IMG");
    // link.IMG points at keep.IMG.
    QVERIFY(QFile::link(path, link));
    QCOMPARE(save_toolimg_file(link, patched(JOBS_AT, QByteArray(4, '\x01'))),
             QStringLiteral("'%1' is a symbolic link: refused").arg(link));
    QCOMPARE(file_bytes(path), fixture::image());

    QList<QByteArray> blocks = fixture::jobs();
    // 27 blocks instead of 28.
    blocks.removeLast();
    QVERIFY_THROWS_EXCEPTION(TimgError,
                             make_toolimg(make_timg_spec(fixture::auth()), fixture::id1(), blocks));
    blocks = fixture::jobs();
    // Block 4 is one byte short.
    blocks[3].chop(1);
    QVERIFY_THROWS_EXCEPTION(TimgError,
                             make_toolimg(make_timg_spec(fixture::auth()), fixture::id1(), blocks));
    // Language 256 cannot be packed by the ID1 codec.
    QVERIFY_THROWS_EXCEPTION(MemDataError, make_toolimg(make_timg_spec(fixture::auth()),
                                                        fixture::id1({{"Language", qint64(256)}}),
                                                        fixture::jobs()));
}

void TstTimgFile::rulesDecide()
{
    // The record definitions handed in judge the settings and make the
    // check records; what they refuse is a content error.
    TimgRecordRules rules = fixture::rules();
    // A settings check that throws becomes a content error carrying its message.
    rules.check_settings = [](const Record &) { throw TimgError("settings refused"); };
    TimgLoad r = load_toolimg(fixture::image(), rules);
    QCOMPARE(r.err, QStringLiteral("TOOLIMG_CONTENT_ERROR"));
    QCOMPARE(r.detail, QStringLiteral("settings refused"));

    rules = fixture::rules();
    // A step check record without step_id is refused as a content error naming that key.
    rules.step_chk_rec = [](const Record &, int) { return Record(); };
    r = load_toolimg(fixture::image(), rules);
    QCOMPARE(r.err, QStringLiteral("TOOLIMG_CONTENT_ERROR"));
    QVERIFY(r.detail.contains("step_id"));
}

QTEST_GUILESS_MAIN(TstTimgFile)
#include "tst_timg_file.moc"
