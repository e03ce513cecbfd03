// The MBAP codec from byte tables: each request frame, served over a plain
// 65,536-word space, gives exactly the answer frame of the table.
#include "modbus/mbap.h"

#include <QtTest>

#include <vector>

namespace {

// A plain register space that remembers what was written, and refuses or
// misbehaves where a test asks it to.
class Space : public MbDataAccess
{
public:
    // Every word starts at zero except those set below, so the fc3 read of 125 words that ends at
    // 65535 answers 250 zero bytes.
    Space() : words(MB_SPACE_WORDS, 0)
    {
        // Words 100..115 hold 0x1000 to 0x100f, so an fc3 read at 0x0064 (100) of two words
        // answers 1000 1001.
        for (int i = 0; i < 16; ++i)
            words[std::size_t(100 + i)] = quint16(0x1000 + i);
        // With 200 = 1, 202 = 7 and 209 = 1, the ten bits from 200 pack as 05 02: bits 0 and 2 in
        // the first byte, and bit 9 as bit 1 of the second.
        words[200] = 1;
        words[202] = 7;
        words[209] = 1;
    }
    MbRead read(int addr, int cnt) override
    {
        // Counted so that a test can show a request never read the space, as the fc6 case needs.
        ++reads;
        // Address 900 is 0x0384, the "read refused busy" row, which answers exception 6.
        if (addr == 900) return {{}, MbExc::DeviceBusy};
        // Address 901 is 0x0385: a two-word read gets one word back, and serving answers exception
        // 4.
        if (addr == 901) return {Words{1}, MbExc::None}; // one word short for 2
        return {Words(words.begin() + addr, words.begin() + addr + cnt), MbExc::None};
    }
    MbExc write(int addr, const Words &w) override
    {
        // writesReachSpace resets and checks this count; last_addr and last keep only the latest
        // write.
        ++writes;
        last_addr = addr;
        last = w;
        // Address 910 is 0x038e; the refusal is answered as exception 3, and nothing is stored.
        if (addr == 910) return MbExc::IllegalValue;
        std::copy(w.begin(), w.end(), words.begin() + addr);
        // Register 920 reads back as something else than was written.
        if (addr == 920) words[920] = 0xDEAD;
        return MbExc::None;
    }
    std::vector<quint16> words;
    int reads = 0, writes = 0, last_addr = -1;
    Words last;
};

// Spaces only group the bytes for reading; they are removed before decoding, so "0102 0000" and
// "01020000" give the same four bytes.
QByteArray hex(const char *s)
{
    return QByteArray::fromHex(QByteArray(s).replace(' ', ""));
}

} // namespace

class TstMbap : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs serve once for each row that serve_data adds, and cut once for each row of
    // cut_data, fetching the columns by name.
    void serve_data();
    void serve();
    void cut_data();
    void cut();
    void writesReachSpace();
    void functionSixNoReadback();
    void oddReadAnswersDeviceFailure();
    void excNames();
};

// Each header is transaction, protocol 0 and a length that counts the unit id and PDU: two words
// read by fc3 answer length 7 (unit, function, byte count and four data bytes).
void TstMbap::serve_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");

    // Transaction 0x0102, unit id as given; the answer echoes both.
    QTest::newRow("fc3 two words unit 1")
        << hex("0102 0000 0006 01 03 0064 0002") << hex("0102 0000 0007 01 03 04 1000 1001");
    QTest::newRow("fc4 same space unit 7")
        << hex("0102 0000 0006 07 04 0065 0001") << hex("0102 0000 0005 07 04 02 1001");
    QTest::newRow("fc3 unit 0") << hex("0001 0000 0006 00 03 0064 0001")
                                << hex("0001 0000 0005 00 03 02 1000");
    QTest::newRow("fc3 unit 255") << hex("0001 0000 0006 ff 03 0064 0001")
                                  << hex("0001 0000 0005 ff 03 02 1000");
    // Words 200..209 = 1 0 7 0 0 0 0 0 0 1: every non-zero word is an ON bit.
    QTest::newRow("fc1 ten bits") << hex("0003 0000 0006 01 01 00c8 000a")
                                  << hex("0003 0000 0005 01 01 02 05 02");
    QTest::newRow("fc2 three bits")
        << hex("0003 0000 0006 01 02 00c8 0003") << hex("0003 0000 0004 01 02 01 05");
    // 0xff83 is 65411; with 125 words it ends exactly at 65536, so it is served with byte count
    // 0xfa = 250 and length 0xfd = 253.
    QTest::newRow("fc3 125 words at the end")
        << hex("0004 0000 0006 01 03 ff83 007d")
        << (hex("0004 0000 00fd 01 03 fa") + QByteArray(250, '\0'));
    QTest::newRow("fc6 echo") << hex("0005 0000 0006 01 06 0190 abcd")
                              << hex("0005 0000 0006 01 06 0190 abcd");
    QTest::newRow("fc5 on") << hex("0006 0000 0006 01 05 012c ff00")
                            << hex("0006 0000 0006 01 05 012c ff00");
    QTest::newRow("fc5 off") << hex("0006 0000 0006 01 05 012c 0000")
                             << hex("0006 0000 0006 01 05 012c 0000");
    // Data bytes 02 01 set coils 1 and 8 of nine, which writesReachSpace checks as the words
    // written at 300.
    QTest::newRow("fc15 nine coils")
        << hex("0007 0000 0009 01 0f 012c 0009 02 02 01") << hex("0007 0000 0006 01 0f 012c 0009");
    QTest::newRow("fc16 two words") << hex("0008 0000 000b 01 10 0190 0002 04 0001 0002")
                                    << hex("0008 0000 0006 01 10 0190 0002");

    // Exception 1: functions the gateway does not serve.
    QTest::newRow("fc7 unknown") << hex("0009 0000 0002 01 07") << hex("0009 0000 0003 01 87 01");
    QTest::newRow("fc23 unknown") << hex("0009 0000 000f 01 17 0000 0001 0000 0001 02 0000 0000")
                                  << hex("0009 0000 0003 01 97 01");
    QTest::newRow("fc0x2b unknown")
        << hex("0009 0000 0005 01 2b 0e 01 00") << hex("0009 0000 0003 01 ab 01");

    // Exception 3: quantity, byte count, coil value, PDU length.
    QTest::newRow("fc3 quantity 0")
        << hex("000a 0000 0006 01 03 0000 0000") << hex("000a 0000 0003 01 83 03");
    // A quantity of 0x7e = 126 is one more than the fc3 read at the end that is served.
    QTest::newRow("fc3 quantity 126")
        << hex("000a 0000 0006 01 03 0000 007e") << hex("000a 0000 0003 01 83 03");
    QTest::newRow("fc1 quantity 2001")
        << hex("000a 0000 0006 01 01 0000 07d1") << hex("000a 0000 0003 01 81 03");
    QTest::newRow("fc16 quantity 124")
        << hex("000a 0000 0009 01 10 0000 007c 02 0001") << hex("000a 0000 0003 01 90 03");
    QTest::newRow("fc16 odd byte count")
        << hex("000a 0000 000a 01 10 0000 0002 03 0001 00") << hex("000a 0000 0003 01 90 03");
    QTest::newRow("fc16 count not 2n")
        << hex("000a 0000 000b 01 10 0000 0002 02 0001 0002") << hex("000a 0000 0003 01 90 03");
    QTest::newRow("fc16 short data")
        << hex("000a 0000 0009 01 10 0000 0002 04 0001") << hex("000a 0000 0003 01 90 03");
    // Nine coils take two data bytes, so a byte count of 01 is refused.
    QTest::newRow("fc15 count wrong")
        << hex("000a 0000 0009 01 0f 0000 0009 01 ff 01") << hex("000a 0000 0003 01 8f 03");
    // A coil value of 0x0001 is neither ff00 nor 0000.
    QTest::newRow("fc5 value 1") << hex("000a 0000 0006 01 05 0000 0001")
                                 << hex("000a 0000 0003 01 85 03");
    // Length 4 leaves two bytes after the function code, too few for address and quantity.
    QTest::newRow("fc3 short pdu")
        << hex("000a 0000 0004 01 03 0000") << hex("000a 0000 0003 01 83 03");
    // Length 7 leaves one byte over fc6's address and value.
    QTest::newRow("fc6 long pdu") << hex("000a 0000 0007 01 06 0000 0001 00")
                                  << hex("000a 0000 0003 01 86 03");

    // Exception 2: address plus quantity past 65,536.
    QTest::newRow("fc3 past the end")
        << hex("000b 0000 0006 01 03 ffff 0002") << hex("000b 0000 0003 01 83 02");
    // 0xfc00 (64512) plus 2000 bits is 66512, and 0xffff plus two words in the row above is 65537;
    // both pass the end, so exception 2.
    QTest::newRow("fc1 past the end")
        << hex("000b 0000 0006 01 01 fc00 07d0") << hex("000b 0000 0003 01 81 02");
    QTest::newRow("fc16 past the end")
        << hex("000b 0000 000b 01 10 ffff 0002 04 0001 0002") << hex("000b 0000 0003 01 90 02");
    // The data block's own refusals.
    QTest::newRow("read refused busy")
        << hex("000c 0000 0006 01 03 0384 0001") << hex("000c 0000 0003 01 83 06");
    // 0x038e is 910, refused by Space with IllegalValue.
    QTest::newRow("write refused value")
        << hex("000c 0000 0006 01 06 038e 0001") << hex("000c 0000 0003 01 86 03");

    // Not Modbus: no answer at all.
    QTest::newRow("protocol id 1") << hex("000d 0001 0006 01 03 0064 0001") << QByteArray();
}

void TstMbap::serve()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    // The cut must take each whole request as one frame, including the protocol-id-1 row, which is
    // cut and then answered with nothing.
    const MbapCut cut = mbap_cut(request);
    QCOMPARE(cut.kind, MbapCut::Frame);
    QCOMPARE(cut.size, request.size());
    Space space;
    // Compared as spaced hex so that a failure prints both frames byte by byte.
    QCOMPARE(serve_mb_request(parse_mb_request(request), space).toHex(' '), answer.toHex(' '));
}

void TstMbap::cut_data()
{
    QTest::addColumn<QByteArray>("buf");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("size");

    // Partial rows report size 0; only a Frame carries a size.
    QTest::newRow("empty") << QByteArray() << int(MbapCut::Partial) << 0;
    QTest::newRow("header part") << hex("0001 0000 00") << int(MbapCut::Partial) << 0;
    QTest::newRow("body part") << hex("0001 0000 0006 01 03 00") << int(MbapCut::Partial) << 0;
    // Length 2 makes an 8-byte frame, and the two bytes after it are left for the next cut.
    QTest::newRow("whole and more")
        << hex("0001 0000 0002 01 07 0002 00") << int(MbapCut::Frame) << 8;
    // Lengths 0 and 1 are Bad; 254 is accepted and gives 6 + 254 = 260 bytes, and 255 is refused
    // from the header alone.
    QTest::newRow("length 0") << hex("0001 0000 0000") << int(MbapCut::Bad) << 0;
    QTest::newRow("length 1") << hex("0001 0000 0001 01") << int(MbapCut::Bad) << 0;
    QTest::newRow("length 254") << (hex("0001 0000 00fe 01 03") + QByteArray(252, '\0'))
                                << int(MbapCut::Frame) << 260;
    QTest::newRow("length 255") << hex("0001 0000 00ff") << int(MbapCut::Bad) << 0;
    QTest::newRow("length 300") << hex("0001 0000 012c 01 03") << int(MbapCut::Bad) << 0;
}

void TstMbap::cut()
{
    QFETCH(QByteArray, buf);
    QFETCH(int, kind);
    QFETCH(int, size);
    const MbapCut c = mbap_cut(buf);
    QCOMPARE(int(c.kind), kind);
    QCOMPARE(int(c.size), size);
    // An error text comes with Bad and only with Bad.
    QCOMPARE(c.error.isEmpty(), kind != MbapCut::Bad);
}

void TstMbap::writesReachSpace()
{
    Space space;
    // The fc15 bits reach the space as one word per coil, 0 or 1.
    serve_mb_request(parse_mb_request(hex("0001 0000 0009 01 0f 012c 0009 02 02 01")), space);
    QCOMPARE(space.last_addr, 300);
    QCOMPARE(space.last, Words({0, 1, 0, 0, 0, 0, 0, 0, 1}));
    // Coil value ff00 is written as the single word 1.
    serve_mb_request(parse_mb_request(hex("0001 0000 0006 01 05 012c ff00")), space);
    QCOMPARE(space.last, Words({1}));
    // 0xffff with one word is the last address, and it is served.
    serve_mb_request(parse_mb_request(hex("0001 0000 0009 01 10 ffff 0001 02 beef")), space);
    QCOMPARE(space.last_addr, 65535);
    QCOMPARE(space.words[65535], quint16(0xbeef));
    // A refused request never reaches the space.
    space.writes = 0;
    // 0xffff with two words passes the end, so the request is answered with exception 2 before any
    // write.
    serve_mb_request(parse_mb_request(hex("0001 0000 000b 01 10 ffff 0002 04 0001 0002")), space);
    QCOMPARE(space.writes, 0);
}

void TstMbap::functionSixNoReadback()
{
    Space space;
    // 0x0398 is 920, where Space changes the stored word; the answer is still the echoed request,
    // and no read is made.
    const QByteArray req = hex("0001 0000 0006 01 06 0398 0000");
    QCOMPARE(serve_mb_request(parse_mb_request(req), space), req);
    QCOMPARE(space.reads, 0);
    QCOMPARE(space.words[920], quint16(0xDEAD));
}

void TstMbap::oddReadAnswersDeviceFailure()
{
    Space space;
    // 0x0385 is 901, where Space returns one word for a two-word read; the request is answered
    // with exception 4, not with a short answer.
    QCOMPARE(serve_mb_request(parse_mb_request(hex("0001 0000 0006 01 03 0385 0002")), space),
             hex("0001 0000 0003 01 83 04"));
}

void TstMbap::excNames()
{
    QCOMPARE(mb_exc_name(MbExc::IllegalAddress), QString("ILLEGAL_ADDRESS"));
    QCOMPARE(mb_exc_name(MbExc::IllegalValue), QString("ILLEGAL_VALUE"));
    QCOMPARE(mb_exc_name(MbExc::DeviceBusy), QString("DEVICE_BUSY"));
    // A code without a name is named by its number.
    QCOMPARE(mb_exc_name(MbExc(9)), QString("EXCEPTION_9"));
}

// Runs the slots under a core application with no GUI.
QTEST_GUILESS_MAIN(TstMbap)
#include "tst_mbap.moc"
