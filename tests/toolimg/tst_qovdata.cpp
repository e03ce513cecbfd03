/*
 * Checks the QOVD container codec: an eight-byte header made of the tag "QOV", an algorithm byte
 * and a four-byte checksum area, then a body of at least one byte. Golden headers pin the exact
 * bytes for each algorithm, and each golden case also packs, unpacks and compares the parts.
 * unpack_error runs both qovd_body and qovd_unpack on the same bytes, so every refusal case also
 * checks that the two readers agree. Further tests cover size limits, which damage a byte sum can
 * and cannot see, salts, text bodies, and the fast byte sum against a plain loop.
 */
#include "toolimg/qovdata.h"

#include <QSet>
#include <QtTest>

namespace {

QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

// Returns the empty string when both readers accept and the shared message when both refuse alike.
// Whenever the two disagree it returns the body reader's message prefixed "body: ", so a mismatch
// fails the comparison instead of hiding.
QString unpack_error(const QByteArray &raw)
{
    QString body_error;
    try {
        const QByteArrayView body = qovd_body(raw);
        // The body view must point into raw just past the eight-byte header, not at a copy.
        if (body.data() != raw.constData() + 8) return QStringLiteral("body not in place");
    } catch (const QovdError &e) {
        body_error = e.message();
    }
    try {
        qovd_unpack(raw);
    } catch (const QovdError &e) {
        // The body view refuses what the unpack refuses, in its words.
        return e.message() == body_error ? e.message() : QStringLiteral("body: ") + body_error;
    }
    // Reached only when qovd_unpack accepted, so any body-view refusal here is a disagreement.
    return body_error.isEmpty() ? QString() : QStringLiteral("body: ") + body_error;
}

// The byte sum the plain way.
quint64 byte_sum_plain(QByteArrayView b)
{
    quint64 s = 0;
    // Reference for qovd_byte_sum: each byte is added as unsigned, so 0xFF counts 255, not -1.
    for (const char c : b)
        s += static_cast<uint8_t>(c);
    return s;
}

} // namespace

class TstQovdata : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void goldenHeaders_data();
    void goldenHeaders();
    void algorithmNames();
    void sizeEdges();
    void refusals_data();
    void refusals();
    void checksumSeesValuesNotOrder();
    void zeroBodies();
    void uncheckedAlgorithms();
    void wideChecksumValues();
    void textBodies();
    void randomSalt();
    void byteSumOfAnyLength();
};

void TstQovdata::goldenHeaders_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("algo");
    QTest::addColumn<qint64>("salt"); // -1: none given
    QTest::addColumn<QByteArray>("head");

    // abc: S = 0x61 + 0x62 + 0x63 = 0x126.
    QTest::newRow("sum abc") << QByteArray("abc") << "sum" << qint64(-1) << hex("514f560126010000");
    // Salt 0x1234 is stored little-endian in bytes 4..5, then S ^ salt = 0x0126 ^ 0x1234 = 0x1312
    // in bytes 6..7, after algorithm byte 0x88.
    QTest::newRow("sumxor abc salt 0x1234")
        << QByteArray("abc") << "sumxor" << qint64(0x1234) << hex("514f568834121213");
    QTest::newRow("sumxor salt cut to 16 bits")
        << QByteArray("abc") << "sumxor" << qint64(0x7A1234) << hex("514f568834121213");
    // 0x10000 cut to 16 bits is salt 0, so the checksum word is S itself.
    QTest::newRow("sumxor salt 0 stores plain S")
        << QByteArray("abc") << "sumxor" << qint64(0x10000) << hex("514f568800002601");
    // With no algorithm, byte 3 is 0, yet bytes 4..7 still carry S as 32 bits and no salt is
    // stored.
    QTest::newRow("none carries S unchecked")
        << QByteArray("abc") << "" << qint64(-1) << hex("514f560026010000");
    // Names are matched exactly; an unknown one falls back to no check, and its salt is dropped.
    QTest::newRow("unknown name is none")
        << QByteArray("abc") << "crc32" << qint64(5) << hex("514f560026010000");
    // 300 bytes of 0xFF: S = 76,500 = 0x12AD4, beyond 16 bits.
    QTest::newRow("sum of 300 x 0xFF")
        << QByteArray(300, '\xff') << "sum" << qint64(-1) << hex("514f5601d42a0100");
    // The low 16 bits of S, 0x2AD4, xor 0x00FF give 0x2A2B.
    QTest::newRow("sumxor of 300 x 0xFF")
        << QByteArray(300, '\xff') << "sumxor" << qint64(0x00FF) << hex("514f5688ff002b2a");
}

void TstQovdata::goldenHeaders()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, algo);
    QFETCH(qint64, salt);
    QFETCH(QByteArray, head);
    const std::optional<qint64> s = salt < 0 ? std::nullopt : std::optional<qint64>(salt);
    QCOMPARE(qovd_head(body, algo, s), head);
    const QByteArray packed = qovd_pack(body, algo, s);
    QCOMPARE(packed, head + body);
    // Round trip: the header comes back as given and the body intact.
    const auto [h, b] = qovd_unpack(packed);
    QCOMPARE(h, head);
    QCOMPARE(b, body);
}

void TstQovdata::algorithmNames()
{
    QCOMPARE(DEFAULT_ALGO, QStringLiteral("sumxor"));
    QCOMPARE(qovd_algo_byte("sumxor"), QOVD_CS_SUMXOR);
    QCOMPARE(qovd_algo_byte("sum"), QOVD_CS_SUM);
    QCOMPARE(qovd_algo_byte(QString()), QOVD_CS_NONE);
    // The name match is case-sensitive.
    QCOMPARE(qovd_algo_byte("SUM"), QOVD_CS_NONE);
    // The default algorithm is sum-xor.
    QCOMPARE(uint8_t(make_qovd_head(0)[3]), QOVD_CS_SUMXOR);
}

void TstQovdata::sizeEdges()
{
    // A correct header for an empty body is still refused; one body byte is enough.
    const QByteArray empty = make_qovd_head(0, "sum");
    QCOMPARE(empty.size(), 8);
    QCOMPARE(unpack_error(empty), QStringLiteral("invalid qovd size"));
    QCOMPARE(unpack_error(QByteArray()), QStringLiteral("invalid qovd size"));
    const QByteArray nine = qovd_pack(QByteArray("x"), "sumxor", 77);
    QCOMPARE(nine.size(), 9);
    QCOMPARE(qovd_unpack(nine).second, QByteArray("x"));
}

void TstQovdata::refusals_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("error");
    const QByteArray sum = qovd_pack(QByteArray("abc"), "sum");
    const QByteArray sx = qovd_pack(QByteArray("abc"), "sumxor", 0x1234);

    // Each row breaks one thing in an otherwise valid container; here byte 2, the 'V' of the tag.
    QByteArray tag = sum;
    tag[2] = 'W';
    QTest::newRow("tag") << tag << "invalid qovd tag";
    // The size is checked before the tag.
    QTest::newRow("8 bytes, bad tag") << QByteArray("XYZ\x01\0\0\0\0", 8) << "invalid qovd size";
    QByteArray body = sum;
    // 'a' becomes 'b', so S rises by one.
    body[8] = 'b';
    QTest::newRow("sum, changed byte") << body << "invalid qovd checksum";
    QTest::newRow("sum, added byte") << sum + QByteArray(1, '\1') << "invalid qovd checksum";
    // Dropping the final 'c' lowers S by 0x63.
    QTest::newRow("sum, lost byte") << sum.first(10) << "invalid qovd checksum";
    body = sx;
    body[10] = 'd';
    QTest::newRow("sumxor, changed byte") << body << "invalid qovd sumxor checksum";
    QByteArray salt = sx;
    // The salt's low byte moves from 0x34 to 0x35, so salt xor stored word no longer gives S, and
    // the message names the sum-xor check.
    salt[4] = '\x35';
    QTest::newRow("sumxor, changed salt") << salt << "invalid qovd sumxor checksum";
}

void TstQovdata::refusals()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, error);
    QCOMPARE(unpack_error(raw), error);
}

void TstQovdata::checksumSeesValuesNotOrder()
{
    // A byte sum finds damage to values only: swapped bytes, or changes that
    // keep the sum in the checked width, pass.
    const QByteArray body("\x10\x20\x30\x40", 4);
    for (const char *algo : {"sum", "sumxor"}) {
        const QByteArray raw = qovd_pack(body, algo, 9);
        QByteArray swapped = raw;
        // Swaps the first and last body bytes.
        std::swap(swapped[8], swapped[11]);
        QVERIFY(unpack_error(swapped).isEmpty());
        QByteArray shifted = raw;
        // 0x10 + 1 and 0x20 - 1 leave the sum unchanged.
        shifted[8] = '\x11';
        shifted[9] = '\x1f';
        QVERIFY(unpack_error(shifted).isEmpty());
    }
    // Under sum-xor only the low 16 bits count: 257 bytes of 0xFF added to a
    // body of one 0x01 byte change S by 65,535 + 1.
    const QByteArray raw = qovd_pack(QByteArray(1, '\x01'), "sumxor", 3);
    const QByteArray longer = raw.first(8) + QByteArray(257, '\xff') + QByteArray(1, '\x02');
    // 257 × 255 + 2 = 65,537 = 0x10001, whose low 16 bits are 0x0001, the same as before.
    QCOMPARE(qovd_byte_sum(longer.sliced(8)), quint64(1) + 0x10000);
    QVERIFY(unpack_error(longer).isEmpty());
}

void TstQovdata::zeroBodies()
{
    const QByteArray zeros(16, '\0');
    const QByteArray sx = qovd_head(zeros, "sumxor", 0xBEEF);
    // S of an all-zero body is 0, so the checksum word is salt ^ 0.
    QCOMPARE(sx.sliced(4, 2), sx.sliced(6, 2)); // both words are the salt
    QCOMPARE(sx.sliced(4, 2), hex("efbe"));
    // Under sum no salt is stored: all four bytes hold S = 0.
    QCOMPARE(qovd_head(zeros, "sum").sliced(4), QByteArray(4, '\0'));
}

void TstQovdata::uncheckedAlgorithms()
{
    for (const char algo : {'\x00', '\x02', '\x7f'}) {
        // Algorithm bytes other than the two checked ones are passed through: whatever the four
        // checksum bytes hold, the header and body come back unchanged.
        QByteArray raw = QByteArray("QOV") + algo + QByteArray("\xde\xad\xbe\xef", 4) + "body";
        const auto [h, b] = qovd_unpack(raw);
        QCOMPARE(h, raw.first(8));
        QCOMPARE(b, QByteArray("body"));
    }
}

void TstQovdata::wideChecksumValues()
{
    const QByteArray body("abc");
    // csval = S + 3 x 65536: sum-xor keeps the low 16 bits and the body passes.
    const QByteArray head = make_qovd_head(0x126 + 0x30000, "sumxor", 0x55);
    // (0x30126 & 0xFFFF) ^ 0x55 = 0x0126 ^ 0x0055 = 0x0173.
    QCOMPARE(head.sliced(6, 2), hex("7301"));
    QVERIFY(unpack_error(head + body).isEmpty());
    // Sum keeps 32 bits.
    QCOMPARE(make_qovd_head(0x1'0000'0126ULL, "sum"), hex("514f560126010000"));
    QVERIFY(unpack_error(make_qovd_head(0x1'0000'0126ULL, "sum") + body).isEmpty());
    // No algorithm also keeps the low 32 bits: 0xBBCCDDEE.
    QCOMPARE(make_qovd_head(0xAABBCCDDEEULL, ""), hex("514f5600eeddccbb"));
}

void TstQovdata::textBodies()
{
    // Text is packed as its UTF-8 bytes, so ASCII text gives the same container as the byte
    // packer.
    QCOMPARE(qovd_pack_text("abc", "sum"), qovd_pack(QByteArray("abc"), "sum"));
    QCOMPARE(qovd_pack_text("abc", "sumxor", 42), qovd_pack(QByteArray("abc"), "sumxor", 42));
    const QString cjk = QString::fromUtf8("扭力設定");
    const QByteArray raw = qovd_pack_text(cjk, "sumxor", 1);
    QCOMPARE(raw.sliced(8), cjk.toUtf8());
    QCOMPARE(qovd_unpack_text(raw).second, cjk);
    try {
        // These are the first two bytes of a three-byte UTF-8 sequence: the checksum is valid, but
        // the text is not, and the error must name UTF-8.
        qovd_unpack_text(qovd_pack(QByteArray("\xe6\x89", 2), "sum"));
        QFAIL("a cut UTF-8 sequence decoded");
    } catch (const QovdError &e) {
        QVERIFY(e.message().contains("UTF-8"));
    }
}

void TstQovdata::randomSalt()
{
    // Without a salt each header draws its own from 1..65535.
    QSet<QByteArray> salts;
    // Sixty-four draws must all be nonzero and valid; at least two distinct salts shows the salt
    // is not fixed.
    for (int i = 0; i < 64; ++i) {
        const QByteArray raw = qovd_pack(QByteArray("abc"));
        const QByteArray salt = raw.sliced(4, 2);
        QVERIFY(salt != QByteArray(2, '\0'));
        QVERIFY(unpack_error(raw).isEmpty());
        salts.insert(salt);
    }
    QVERIFY(salts.size() > 1);
}

// Every length around the eight-byte steps and the 128-word rounds, at any
// alignment, and long runs of 0xFF: the sum the plain way.
void TstQovdata::byteSumOfAnyLength()
{
    QByteArray bytes(3000, '\0');
    // A fixed-seed linear congruential fill takes bits 24..31 of each state, giving the same
    // pseudo-random bytes on every run.
    quint32 x = 12345;
    for (char &c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    // Start offsets 0..7 shift the slice against any eight-byte alignment; lengths step by one up
    // to 1100, then by 97 to reach 3000 quickly.
    for (qsizetype off = 0; off < 8; ++off)
        for (qsizetype n = 0; n + off <= bytes.size(); n += (n < 1100 ? 1 : 97)) {
            const QByteArrayView b = QByteArrayView(bytes).sliced(off, n);
            QCOMPARE(qovd_byte_sum(b), byte_sum_plain(b));
        }
    const QByteArray ff(200000, '\xff');
    // A long all-0xFF run gives the largest sum per byte: 200,000 × 255 = 51,000,000.
    QCOMPARE(qovd_byte_sum(ff), quint64(200000) * 255);
    // An unaligned start at 3 with an odd length.
    QCOMPARE(qovd_byte_sum(QByteArrayView(ff).sliced(3, 1029)), quint64(1029) * 255);
    // An empty view sums to zero.
    QCOMPARE(qovd_byte_sum(QByteArrayView()), quint64(0));
}

QTEST_GUILESS_MAIN(TstQovdata)
#include "tst_qovdata.moc"
