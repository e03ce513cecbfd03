/*
 * Checks the simulator's frame codec against a shared file of golden frames and against the
 * station's own frame splitter. initTestCase loads the golden list once, and every other test
 * reads it. encode_golden compares each encoded frame with its recorded bytes. decode_every_cut
 * feeds the joined stream to a Decoder in two pieces at every split point. faults checks that each
 * injected fault is refused or held back by both separate_frames and the Decoder.
 */
#include "../link/golden_frames.h"
#include "link/tool_frame.h"
#include "toolsim/simframe.h"

#include <QDir>
#include <QTest>

using namespace simframe;

class TstSimFrame : public QObject
{
    Q_OBJECT

private:
    QList<GoldenFrame> golden;

private slots:
    void initTestCase()
    {
        golden = load_golden_frames(
            QDir::cleanPath(QStringLiteral(TAVO_TEST_DATA "/../../link/data/golden_frames.txt")));
        // Thirteen frames are expected; a failure in initTestCase makes Qt Test skip every other
        // test function.
        QCOMPARE(golden.size(), 13);
    }

    void encode_golden_data()
    {
        QTest::addColumn<int>("msgid");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("frame");
        for (const GoldenFrame &g : golden)
            QTest::newRow(qPrintable(g.name)) << int(g.msgid) << g.data << g.frame;
    }

    void encode_golden()
    {
        QFETCH(int, msgid);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, frame);
        QCOMPARE(encode(uint8_t(msgid), data).toHex(' '), frame.toHex(' '));
    }

    void decode_every_cut()
    {
        QByteArray stream;
        for (const GoldenFrame &g : golden)
            stream += g.frame;
        // cut runs from 0 up to the full size inclusive, so an empty first piece and an empty
        // second piece are both fed, and every byte position, inside or between frames, is a split
        // point once.
        for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
            Decoder d;
            QList<Frame> got = d.feed(stream.left(cut));
            got += d.feed(stream.mid(cut));
            QCOMPARE(got.size(), golden.size());
            for (qsizetype i = 0; i < got.size(); ++i) {
                QCOMPARE(got.at(i).msgid, golden.at(i).msgid);
                QCOMPARE(got.at(i).raw, golden.at(i).frame);
                // The payload is only checked as a prefix, so the decoded data may carry more
                // bytes than the golden record lists.
                QVERIFY(got.at(i).data.startsWith(golden.at(i).data));
            }
            // Whatever the split, nothing may stay buffered once the whole stream is fed.
            QCOMPARE(d.buffered(), 0);
        }
    }

    // Spoiled frames are what the station's splitter must refuse or wait for.
    void faults_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("station_kind"); // empty: the station waits for more
        QTest::addColumn<QString>("sim_error");
        QTest::newRow("bad prefix") << int(Fault::BadPrefix) << "PREAMBLE"
                                    << "bad prefix 3b2e";
        QTest::newRow("bad checksum") << int(Fault::BadChecksum) << "CRC"
                                      << "bad checksum";
        QTest::newRow("oversize length") << int(Fault::OversizeLength) << QString() << QString();
    }

    void faults()
    {
        QFETCH(int, fault);
        QFETCH(QString, station_kind);
        QFETCH(QString, sim_error);
        // The same five-byte payload with msgid 3 is spoiled by each fault in turn.
        const QByteArray f = encode(3, QByteArray("\x09\x00\x00\x10\x00", 5), Fault(fault));
        const FrameSplit s = separate_frames(f);
        QVERIFY(s.frames.isEmpty());
        // For the oversize length the splitter reports no fault and keeps the whole frame as
        // leftover, waiting for the bytes the length promises.
        if (station_kind.isEmpty()) {
            QVERIFY(!s.fault);
            QCOMPARE(s.leftover, f);
        } else {
            QVERIFY(s.fault);
            QCOMPARE(s.fault->kind, station_kind);
        }
        Decoder d;
        QVERIFY(d.feed(f).isEmpty());
        // The Decoder's error text must match the row exactly; in the oversize row it must have
        // none.
        QCOMPARE(d.error(), sim_error);
    }
};

QTEST_GUILESS_MAIN(TstSimFrame)
#include "tst_simframe.moc"
