/*
 * Tests the tool frame layer: building frames with make_ccmd against a set of golden frames read
 * from a data file, the fill and length rules, refusal of over-long data, splitting byte streams
 * into frames however they are cut, fault reports for a bad preamble or checksum, frames that stay
 * valid after the received bytes are gone, capped hex dumps and the checksum against a plain byte
 * sum. The feed helper plays a connection's receive loop by joining each piece to the leftover of
 * the previous split. QtTest runs initTestCase first, so every other slot can rely on `golden`
 * being loaded.
 */
#include "golden_frames.h"
#include "link/tool_codes.h"
#include "link/tool_frame.h"

#include <QTest>

class TstToolFrame : public QObject
{
    Q_OBJECT

private:
    // Filled once by initTestCase; the build rows and both split tests over the whole stream are
    // built from it.
    QList<GoldenFrame> golden;

    // Feeds `stream` in pieces cut at `cuts`, carrying the leftover of each cut
    // into the next, as a connection joins its kept partial frame.
    static QList<QByteArray> feed(const QByteArray &stream, const QList<qsizetype> &cuts,
                                  QByteArray *rest)
    {
        QList<QByteArray> frames;
        QByteArray kept;
        qsizetype from = 0;
        // The stream's size is added as a last end so the final piece runs to the end of the
        // stream; the cuts are taken to be ascending.
        QList<qsizetype> ends = cuts;
        ends.append(stream.size());
        for (qsizetype to : ends) {
            // Joining the kept bytes to the next piece rebuilds a frame cut across pieces: a cut
            // at 3 gives no frame and a 3-byte leftover, and the next split sees those 3 bytes
            // followed by the rest of the stream.
            const FrameSplit s = separate_frames(kept + stream.mid(from, to - from));
            // The golden stream should never fault, so any fault stops the whole run.
            if (s.fault) qFatal("unexpected fault: %s", qPrintable(s.fault->message));
            frames += s.frames.toList();
            kept = s.leftover;
            from = to;
        }
        *rest = kept;
        return frames;
    }

private slots:
    void initTestCase()
    {
        golden = load_golden_frames(QStringLiteral(TAVO_TEST_DATA "/golden_frames.txt"));
        // Checks the count of 13 so that a truncated or changed data file fails here, not in the
        // rows built from it.
        QCOMPARE(golden.size(), 13);
    }

    void build_data()
    {
        QTest::addColumn<int>("msgid");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("frame");
        for (const GoldenFrame &g : golden)
            QTest::newRow(qPrintable(g.name)) << int(g.msgid) << g.data << g.frame;
    }

    void build()
    {
        QFETCH(int, msgid);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, frame);
        const QByteArray built = make_ccmd(quint8(msgid), data);
        QCOMPARE(built.toHex(' '), frame.toHex(' '));
        // The head (preamble, id, two-byte little-endian length) plus the checksum add 6 bytes:
        // the 16-byte frame `a` below has a length of 10.
        QCOMPARE(built.size() % 8, 0);
        const int length = uchar(built[3]) | (uchar(built[4]) << 8);
        QCOMPARE(length + 6, built.size());
    }

    void fill_and_length_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("fill");
        QTest::addColumn<int>("length");
        // Fill pads the data so that data + fill + 6 is a multiple of 8: 7 + 3 + 6 = 16, 0 + 2 + 6
        // = 8, 1094 + 4 + 6 = 1104, 65525 + 5 + 6 = 65536.
        QTest::newRow("10 bytes, no fill") << 10 << 0 << 10;
        QTest::newRow("7 bytes, 3 fill") << 7 << 3 << 10;
        QTest::newRow("0 bytes, 2 fill") << 0 << 2 << 2;
        QTest::newRow("1089-byte chunk write") << 1094 << 4 << 1098;
        QTest::newRow("largest, no fill") << 65530 << 0 << 65530;
        QTest::newRow("largest with fill") << 65525 << 5 << 65530;
    }

    void fill_and_length()
    {
        QFETCH(int, n);
        QFETCH(int, fill);
        QFETCH(int, length);
        QCOMPARE(frame_fill(n), fill);
        const QByteArray f = make_ccmd(CMSG_C_WRITE, QByteArray(n, '\x5A'));
        QCOMPARE(f.size(), length + 6);
        QCOMPARE(uchar(f[3]) | (uchar(f[4]) << 8), length);
    }

    void build_too_long()
    {
        try {
            // One byte over the limit; 65530 bytes of data already make a frame of 65536 bytes.
            make_ccmd(CMSG_C_WRITE, QByteArray(65531, 'x'));
            QFAIL("no error");
        } catch (const FrameError &e) {
            QCOMPARE(e.message(),
                     QStringLiteral("frame data too long: 65531 bytes (at most 65530)"));
        }
    }

    void split_every_cut()
    {
        QByteArray stream;
        QList<QByteArray> expect;
        for (const GoldenFrame &g : golden) {
            stream += g.frame;
            expect += g.frame;
        }
        // Cuts at 0 and at the stream's size each leave an empty piece, so both ends are covered
        // along with every point inside.
        for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
            QByteArray rest;
            const QList<QByteArray> got = feed(stream, {cut}, &rest);
            if (got != expect || !rest.isEmpty())
                QFAIL(qPrintable(QStringLiteral("cut at %1").arg(cut)));
        }
    }

    void split_byte_by_byte()
    {
        QByteArray stream;
        QList<QByteArray> expect;
        QList<qsizetype> cuts;
        for (const GoldenFrame &g : golden) {
            stream += g.frame;
            expect += g.frame;
        }
        // Every piece is one byte, so the leftover passes through each partial head and body.
        for (qsizetype i = 1; i < stream.size(); ++i)
            cuts.append(i);
        QByteArray rest;
        QCOMPARE(feed(stream, cuts, &rest), expect);
        QVERIFY(rest.isEmpty());
    }

    void split_cases_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("rest"); // the fault's bytes, or the leftover

        // `a` is a 16-byte frame whose length is 10; `b` is an 8-byte frame whose length is 2 and
        // whose checksum is 6A.
        const QByteArray a = golden_bytes("3B 2C 03 0A 00 09 00 00 10 00 00*5 8D");
        const QByteArray b = golden_bytes("3B 2C 01 02 00 00 00 6A");
        QTest::newRow("two frames and 3 bytes of a third")
            << a + b + a.left(3) << 2 << QString() << QString() << a.left(3);
        // Four trailing bytes are only kept, not judged, even though they are not 3B 2C; the next
        // row shows that a whole 8-byte frame with a wrong preamble does fault.
        QTest::newRow("four bytes wait, even a bad preamble")
            << a + QByteArray("\x01\x02\x03\x04", 4) << 1 << QString() << QString()
            << QByteArray("\x01\x02\x03\x04", 4);
        QTest::newRow("frame then bad preamble")
            << a + golden_bytes("3B 2D 01 02 00 00 00 6B") << 1 << "PREAMBLE"
            << "PREAMBLE 錯誤: 3b-2d" << golden_bytes("3B 2D 01 02 00 00 00 6B");
        QByteArray bad = b;
        // Changing the checksum to 6B makes `b` fail; the fault's rest holds the bad frame and
        // everything after it, so the good frame `a` that follows is not returned.
        bad[7] = '\x6B';
        QTest::newRow("frame then bad checksum hides nothing before it")
            << a + bad + a << 1 << "CRC"
            << "CRC 錯誤: calc-checksum=0x6a, raw-checksum=0x6b" << bad + a;
        // A length of 1 gives 7 bytes, which the splitter accepts even though make_ccmd always
        // pads frames to a multiple of 8.
        QTest::newRow("size not a multiple of 8 accepted")
            << golden_bytes("3B 2C 01 01 00 00 69") << 1 << QString() << QString() << QByteArray();
        // A length of 0xFFFF with only two data bytes present: nothing is cut and all bytes stay
        // as leftover.
        QTest::newRow("largest length waits, nothing read past the end")
            << golden_bytes("3B 2C 03 FF FF 00 01") << 0 << QString() << QString()
            << golden_bytes("3B 2C 03 FF FF 00 01");
        QTest::newRow("five bytes: a head alone waits")
            << golden_bytes("3B 2C 03 00 00") << 0 << QString() << QString()
            << golden_bytes("3B 2C 03 00 00");
        QTest::newRow("empty") << QByteArray() << 0 << QString() << QString() << QByteArray();
    }

    void split_cases()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, frames);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(QByteArray, rest);
        const FrameSplit s = separate_frames(raw);
        QCOMPARE(s.frames.size(), frames);
        // Rows without a fault compare the leftover; rows with a fault compare the fault's rest
        // and require an empty leftover.
        if (kind.isEmpty()) {
            QVERIFY(!s.fault);
            QCOMPARE(s.leftover.toHex(' '), rest.toHex(' '));
        } else {
            QVERIFY(s.fault);
            QCOMPARE(s.fault->kind, kind);
            QCOMPARE(s.fault->message, message);
            QCOMPARE(s.fault->rest.toHex(' '), rest.toHex(' '));
            QVERIFY(s.leftover.isEmpty());
        }
    }

    // A frame of the largest length arrives in many receives and is cut once.
    void split_largest_frame()
    {
        // The receiver takes any length up to 65,535, a multiple of 8 or not.
        QByteArray big = golden_bytes("3B 2C 03 FF FF") + QByteArray(65535, '\x11');
        // The checksum covers the head and the data: 5 + 65535 + 1 = 65541 bytes.
        big.append(char(frame_checksum(big.constData(), big.size())));
        QCOMPARE(big.size(), 65541);
        QByteArray rest;
        QList<qsizetype> cuts;
        // Cuts every 8192 bytes, the last at 65536, so the frame arrives in nine pieces and the
        // last piece also carries the two extra bytes.
        for (qsizetype at = 8192; at < big.size(); at += 8192)
            cuts.append(at);
        const QList<QByteArray> got = feed(big + big.left(2), cuts, &rest);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first(), big);
        // The two bytes after the frame are the start of the next frame and come back as leftover.
        QCOMPARE(rest, big.left(2));
    }

    void split_frames_outlive_the_received_bytes()
    {
        // The receive buffer is reused for the next read while the frames of
        // the last one are still being handled: they must not follow it.
        QByteArray received = golden.first().frame + golden.last().frame + QByteArray("\x3B", 1);
        FrameSplit s = separate_frames(received);
        // Zeroing the storage before clearing it makes any frame still pointing into those bytes
        // compare unequal.
        received.fill('\0');
        received.clear();
        QCOMPARE(s.frames.size(), 2);
        QCOMPARE(s.frames.at(0), QByteArrayView(golden.first().frame));
        QCOMPARE(s.frames.at(1), QByteArrayView(golden.last().frame));
        QCOMPARE(s.leftover, QByteArray("\x3B", 1));
        // The copy must keep its frames after the original is reset, so the frames cannot depend
        // on the split they came from.
        const FrameSplit copy = s;
        s = FrameSplit();
        QCOMPARE(copy.frames.toList(),
                 (QList<QByteArray>{golden.first().frame, golden.last().frame}));
    }

    // A logged dump shows at most the first bytes, then the size.
    void hex_dump_is_capped_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("cap");
        QTest::addColumn<QString>("dump");
        QTest::newRow("empty") << QByteArray() << 4 << QString();
        QTest::newRow("under the cap")
            << QByteArray("\x01\xab\x10", 3) << 4 << QStringLiteral("01-ab-10");
        QTest::newRow("at the cap")
            << QByteArray("\x01\x02\x03\x04", 4) << 4 << QStringLiteral("01-02-03-04");
        // Past the cap of 4 only the first four bytes are shown, followed by the total count.
        QTest::newRow("over the cap") << QByteArray("\x01\x02\x03\x04\x05", 5) << 4
                                      << QStringLiteral("01-02-03-04 ... 5 bytes");
    }

    void hex_dump_is_capped()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, cap);
        QFETCH(QString, dump);
        QCOMPARE(hex_dump(bytes, cap), dump);
    }

    // The sum is taken sixteen bytes a step: every length around the steps,
    // from every alignment, against the byte-by-byte sum.
    void checksum_every_length_and_alignment()
    {
        QByteArray bytes(64 + 16, '\0');
        // A fixed seed gives varied but repeatable bytes, so a failure can be reproduced.
        quint32 x = 0x9e3779b9u;
        for (char &c : bytes) {
            x = x * 1664525u + 1013904223u;
            c = char(x >> 24);
        }
        // 16 start offsets by 65 lengths; the 80-byte buffer covers the largest from + n, which is
        // 79.
        for (qsizetype from = 0; from < 16; ++from)
            for (qsizetype n = 0; n <= 64; ++n) {
                uint8_t expect = 0;
                for (qsizetype i = 0; i < n; ++i)
                    expect = uint8_t(expect + uint8_t(bytes[from + i]));
                QCOMPARE(frame_checksum(bytes.constData() + from, n), expect);
            }
        // Bytes of 0xff in every place: sums that carry far in each lane.
        const QByteArray ones(300, '\xff');
        // 300 × 255 = 76500, and 76500 mod 256 = 212.
        QCOMPARE(frame_checksum(ones.constData(), ones.size()), uint8_t(300 * 255 % 256));
    }

    void hex_pairs_append()
    {
        QString out = QStringLiteral("RESP:");
        append_hex_pairs(out, QByteArray("\x00\x9f\xff", 3));
        QCOMPARE(out, QStringLiteral("RESP:00-9f-ff"));
        append_hex_pairs(out, QByteArray());
        QCOMPARE(out, QStringLiteral("RESP:00-9f-ff"));
        QCOMPARE(hex_pairs(QByteArray("\x0a\xb0", 2), ' '), QStringLiteral("0a b0"));
        // A separator of '\0' gives no separator at all.
        QCOMPARE(hex_pairs(QByteArray("\x0a\xb0", 2), '\0'), QStringLiteral("0ab0"));
    }

    void hex_dump_default_cap()
    {
        const QString dump = hex_dump(QByteArray(65536, '\x7f'));
        // Each of LOG_DUMP_BYTES bytes takes two hex digits plus one separator, with no separator
        // after the last, so 3n − 1 characters come before the suffix.
        QCOMPARE(dump.size(), LOG_DUMP_BYTES * 3 - 1 + QStringLiteral(" ... 65536 bytes").size());
        QVERIFY(dump.endsWith(QStringLiteral("7f ... 65536 bytes")));
    }
};

// The moc include is needed because a Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstToolFrame)
#include "tst_tool_frame.moc"
