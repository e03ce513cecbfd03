// The register map: where each block starts and ends for reads and writes
// (first and last word, one past, runs across blocks and sub-blocks), the
// start rules of the handlers, and what the plain blocks hold and take.
#include "core/textlit.h"
#include "modbus/mbus_data.h"
#include "modbus/mbus_dmap.h"
#include "store/store.h"
#include "support/fakeconn.h"
#include "support/logcapture.h"

#include <QtTest>

namespace {

// A logger whose output is not captured, for tests that never inspect the log.
LoggerPtr quiet()
{
    return std::make_shared<Logger>(S("test"));
}

// Returns n consecutive words starting at `first`. For example, seq(7) is 1 to 7, which fills a
// write of an exact length.
Words seq(int n, quint16 first = 1)
{
    Words w;
    for (int i = 0; i < n; ++i)
        w.append(quint16(first + i));
    return w;
}

} // namespace

class TstMbusDmap : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mapsSortedApart();
    void reads_data();
    void reads();
    void writes_data();
    void writes();
    void startState();
    void barcodeBuffer();
    void processRegisters();
    void staging();
    void commandBlockChecksFirst();
    void toolSettings();
    void blockAddresses();
};

// Each map entry must end at or before the start of the next one, so the entries are sorted by
// address and never overlap.
void TstMbusDmap::mapsSortedApart()
{
    for (std::size_t i = 1; i < MbusReadMap.size(); ++i)
        QVERIFY2(MbusReadMap[i - 1].start + MbusReadMap[i - 1].extent <= MbusReadMap[i].start,
                 MbusReadMap[i].name);
    for (std::size_t i = 1; i < MbusWriteMap.size(); ++i)
        QVERIFY2(MbusWriteMap[i - 1].start + MbusWriteMap[i - 1].extent <= MbusWriteMap[i].start,
                 MbusWriteMap[i].name);
}

// Reads must start at a block's first word unless the block allows inner starts. Process, sequence
// and step-register reads can start inside. Blocks whose data is not present yet answer DeviceBusy
// instead of IllegalAddress.
void TstMbusDmap::reads_data()
{
    QTest::addColumn<int>("addr");
    QTest::addColumn<int>("cnt");
    QTest::addColumn<int>("exc");
    // The exception kinds are stored as ints so they fit the int column, and are cast back when
    // compared.
    const int ok = int(MbExc::None), ia = int(MbExc::IllegalAddress), busy = int(MbExc::DeviceBusy);
    struct Row
    {
        const char *name;
        int addr, cnt, exc;
    };
    // A fresh gateway: no tool mapped, no result stored, no settings fetched,
    // no record loaded.
    const Row rows[] = {
        {"0", 0, 1, ia},
        {"rst6 whole", 1, 6, ok},
        {"rst6 first", 1, 1, ok},
        {"rst6 seven", 1, 7, ia},
        {"rst6 not at start", 2, 1, ia},
        {"rst6 last word alone", 6, 1, ia},
        {"7", 7, 1, ia},
        {"289", 289, 1, ia},
        {"toolcfg whole", 290, 21, busy},
        {"toolcfg last", 310, 1, busy},
        {"toolcfg and one more", 290, 22, ia},
        {"311", 311, 1, ia},
        {"395", 395, 1, ia},
        {"barcode whole", 396, 50, ok},
        {"barcode 51", 396, 51, ia},
        {"barcode not at start", 397, 1, ia},
        {"barcode last", 445, 1, ia},
        {"446", 446, 1, ia},
        {"460", 460, 1, ia},
        {"460 into 461", 460, 2, ia},
        {"process whole", 461, 5, ok},
        {"process last", 465, 1, ok},
        {"process past end", 465, 2, ia},
        {"466", 466, 1, ia},
        {"4095", 4095, 1, ia},
        {"4095 into 4096", 4095, 2, ia},
        {"fasndata 125", 4096, 125, busy},
        {"fasndata last", 4241, 1, busy},
        {"fasndata into sfd 1", 4241, 2, ia},
        {"sfd 1", 4242, 20, busy},
        {"sfd 1 last", 4261, 1, busy},
        {"sfd 1 and one more", 4242, 21, ia},
        {"4262", 4262, 1, ia},
        {"4487", 4487, 1, ia},
        {"sfd 2", 4488, 20, busy},
        {"sfd 2 and one more", 4488, 21, ia},
        {"after sfd 2", 4508, 1, ia},
        {"before sfd 3", 4607, 1, ia},
        {"sfd 3", 4608, 20, busy},
        {"sfd 31", 7968, 20, busy},
        {"sfd 31 last", 7987, 1, busy},
        {"7988", 7988, 1, ia},
        {"beyond sfd 31", 8088, 20, ia},
        {"29999", 29999, 1, ia},
        {"fasndata_ex 1", 30000, 125, busy},
        {"fasndata_ex 1 offset 200 x 20", 30200, 20, ia},
        {"fasndata_ex 1 last", 30209, 1, busy},
        {"fasndata_ex 1 gap", 30210, 1, ia},
        {"fasndata_ex 1 into gap", 30209, 2, ia},
        {"fasndata_ex 2", 30250, 125, busy},
        {"fasndata_ex 32", 37750, 125, busy},
        {"fasndata_ex 32 last", 37959, 1, busy},
        {"37960", 37960, 1, ia},
        {"37999", 37999, 1, ia},
        {"sfd 32", 38000, 20, busy},
        {"38020", 38020, 1, ia},
        {"38199", 38199, 1, ia},
        {"hist", 38200, 125, busy},
        {"hist last", 38409, 1, busy},
        {"38410", 38410, 1, ia},
        {"reset word", 40000, 1, ia},
        {"job", 40001, 9, ok},
        {"job and one more", 40001, 10, ia},
        {"40010", 40010, 1, ia},
        {"40058", 40058, 1, ia},
        {"seq", 40059, 28, ok},
        {"seq inner", 40060, 6, ok},
        {"40087", 40087, 1, ia},
        {"40186", 40186, 1, ia},
        {"step 1", 40187, 51, ok},
        {"step 1 and one more", 40187, 52, ia},
        {"step 1 gap", 40238, 1, ia},
        {"step 1 offset 13 x 51", 40200, 51, ia},
        {"step 2", 40338, 51, ok},
        {"step 5", 40791, 51, ok},
        {"step 5 last", 40841, 1, ok},
        {"40842", 40842, 1, ia},
        {"65535", 65535, 1, ia},
    };
    // Each table row becomes one named data row.
    for (const Row &r : rows)
        QTest::newRow(r.name) << r.addr << r.cnt << r.exc;
}

void TstMbusDmap::reads()
{
    QFETCH(int, addr);
    QFETCH(int, cnt);
    QFETCH(int, exc);
    Store st;
    MbusData d(st, quiet(), {S("STATION"), {}, {}});
    // Every row gets a fresh gateway, so earlier rows cannot fill a block and change its busy
    // answer.
    const MbRead r = d.read(addr, cnt);
    // The exception names are compared rather than the values, so a failure shows readable names.
    QCOMPARE(mb_exc_name(r.exc), mb_exc_name(MbExc(exc)));
    // Words come back only on success, and then exactly cnt of them.
    QCOMPARE(int(r.words.size()), r.exc == MbExc::None ? cnt : 0);
}

void TstMbusDmap::writes_data()
{
    QTest::addColumn<int>("addr");
    QTest::addColumn<Words>("words");
    QTest::addColumn<int>("exc");
    const int ok = int(MbExc::None), ia = int(MbExc::IllegalAddress), iv = int(MbExc::IllegalValue);
    struct Row
    {
        const char *name;
        int addr;
        Words words;
        int exc;
    };
    // Writes must hit a block start with an allowed length. A value outside its range gives
    // IllegalValue: a calling job outside 1 to 28, a calling sequence outside 1 to 4, a reset
    // other than 1, a job word other than 221, or a sequence number outside 1 to 4.
    const Row rows[] = {
        {"0", 0, {1}, ia},
        {"5", 5, {1}, ia},
        {"command 1 word", 6, {0}, ok},
        {"command 7 words", 6, seq(7), ok},
        {"command 8 words", 6, seq(8), ia},
        {"command not at start", 7, {1}, ia},
        {"command last", 12, {1}, ia},
        {"13", 13, {1}, ia},
        {"395", 395, {1}, ia},
        {"barcode 1 word", 396, {0x4142}, ok},
        {"barcode 50 words", 396, seq(50), ok},
        {"barcode 51 words", 396, seq(51), ia},
        {"barcode not at start", 397, {1}, ia},
        {"457", 457, {1}, ia},
        {"confirm", 458, {1}, ok},
        {"confirm 2 words", 458, {1, 1}, ia},
        {"tr clear", 459, {0}, ok},
        {"seq clear", 460, {7}, ok},
        {"enable", 461, {5}, ok},
        {"enable 2 words", 461, {1, 1}, ia},
        {"462", 462, {1}, ia},
        {"calljob 1 word", 463, {3}, ok},
        {"calljob pair", 463, {28, 4}, ok},
        {"calljob job 29", 463, {29, 1}, iv},
        {"calljob job 0", 463, {0}, iv},
        {"calljob seq 5", 463, {1, 5}, iv},
        {"calljob seq 0", 463, {1, 0}, iv},
        {"calljob 3 words", 463, {1, 1, 1}, ia},
        {"464", 464, {1}, ia},
        {"465", 465, {1}, ia},
        {"467", 467, {1}, ia},
        {"seq skip", 468, {1}, ok},
        {"469", 469, {1}, ia},
        {"39999", 39999, {1}, ia},
        {"reset", 40000, {1}, ok},
        {"reset 2", 40000, {2}, iv},
        {"reset 2 words", 40000, {1, 1}, ia},
        {"job 221", 40001, {221}, ok},
        {"job 220", 40001, {220}, iv},
        {"job name alone", 40002, seq(6), ok},
        {"job whole", 40001, Words{221} + seq(8), ok},
        {"job and one more", 40001, Words{221} + seq(9), ia},
        {"40010", 40010, {1}, ia},
        {"seq 4", 40059, {4}, ok},
        {"seq 0", 40059, {0}, iv},
        {"seq 5", 40059, {5}, iv},
        {"seq tail", 40060, seq(27), ok},
        {"40087", 40087, {1}, ia},
        {"step 1 whole", 40187, seq(51), ok},
        {"step 1 and one more", 40187, seq(52), ia},
        {"step 1 gap", 40238, {1}, ia},
        {"step 5 whole", 40791, seq(51), ok},
        {"40842", 40842, {1}, ia},
        {"65535", 65535, {1}, ia},
    };
    for (const Row &r : rows)
        QTest::newRow(r.name) << r.addr << r.words << r.exc;
}

void TstMbusDmap::writes()
{
    QFETCH(int, addr);
    QFETCH(Words, words);
    QFETCH(int, exc);
    Store st;
    MbusData d(st, quiet(), {S("STATION"), {}, {}});
    // Each write goes to a fresh gateway, so only the rule for that one address and length is
    // tested.
    QCOMPARE(mb_exc_name(d.write(addr, words)), mb_exc_name(MbExc(exc)));
}

void TstMbusDmap::startState()
{
    Store st;
    MbusData d(st, quiet(), {S("STATION"), {}, {}});
    QCOMPARE(d.read(1, 6).words, Words(6, 0));
    // The process block of a fresh gateway reads 65535, 0, 1, 1, 65535. Later tests write over
    // these values.
    QCOMPARE(d.read(461, 5).words, Words({65535, 0, 1, 1, 65535}));
    QCOMPARE(d.read(396, 3).words, Words(3, 0));
}

void TstMbusDmap::barcodeBuffer()
{
    Store st;
    MbusData d(st, quiet(), {S("STATION"), {}, {}});
    // A barcode write also puts operation 101 with status 0 in the result block, as the check two
    // lines down shows.
    QCOMPARE(d.write(396, {0x4142}), MbExc::None);
    QCOMPARE(d.read(396, 3).words, Words({0x4142, 0, 0}));
    QCOMPARE(d.read(1, 6).words, Words({101, 0, 0, 0, 0, 0}));
    // A shorter write shortens the buffer; a read shorter than it cuts it.
    d.write(396, {1, 2, 3});
    // The buffer takes exactly the words written, so three words replace the single earlier one.
    QCOMPARE(d.bc_buf, Words({1, 2, 3}));
    QCOMPARE(d.read(396, 2).words, Words({1, 2}));
    // A refused write changes nothing.
    QCOMPARE(d.write(397, {9}), MbExc::IllegalAddress);
    QCOMPARE(d.bc_buf, Words({1, 2, 3}));
}

void TstMbusDmap::processRegisters()
{
    Store st;
    MbusData d(st, quiet(), {S("STATION"), {}, {}});
    // An enable write of 5 reads back as 1, and 0 stays 0.
    d.write(461, {5});
    QCOMPARE(d.read(461, 1).words, Words({1}));
    d.write(461, {0});
    QCOMPARE(d.read(461, 1).words, Words({0}));
    // A one-word calling-job write keeps a sequence of 1 beside the new job 3.
    d.write(463, {3});
    QCOMPARE(d.read(463, 2).words, Words({3, 1}));
    d.write(463, {28, 4});
    QCOMPARE(d.read(461, 5).words, Words({0, 0, 28, 4, 65535}));
    // A refused pair leaves the previous 28 and 4 in place.
    QCOMPARE(d.write(463, {29, 1}), MbExc::IllegalValue);
    QCOMPARE(d.read(463, 2).words, Words({28, 4}));
    // Command registers are taken and change nothing.
    d.write(458, {1});
    d.write(468, {1});
    QCOMPARE(d.read(461, 5).words, Words({0, 0, 28, 4, 65535}));
    QCOMPARE(d.read(1, 6).words, Words(6, 0));
}

void TstMbusDmap::staging()
{
    Store st;
    MbusData d(st, quiet(), {S("STATION"), {}, {}});
    // The default job image is 221, then the name "JOB-221" in six words, then 1 at offset 7.
    QCOMPARE(d.read(40001, 9).words,
             Words({221, 0x4a4f, 0x422d, 0x3232, 0x3100, 0, 0, 1, 0})); // "JOB-221"
    QCOMPARE(d.read(40059, 9).words, Words({1, 0x5345, 0x512d, 0x3100, 0, 0, 0, 1, 0})); // "SEQ-1"
    QCOMPARE(d.read(40059 + 24, 2).words, Words({0, 30600}));
    const Words step1 = d.read(40187, 51).words;
    QCOMPARE(step1.first(6), Words({1, 0x5354, 0x4550, 0x2d31, 0, 0})); // "STEP-1"
    // Step parameters start at offset 9: target type 2, a two-word value of 1800 at 10 and 11, and
    // 1500 at 12 and 13.
    QCOMPARE(step1.mid(9, 5), Words({2, 0, 1800, 0, 1500}));
    QCOMPARE(step1[22], quint16(100));
    QCOMPARE(step1.mid(26, 2), Words({0, 1600}));
    QCOMPARE(step1.mid(31, 2), Words({0, 30600}));
    QCOMPARE(step1[50], quint16(60));
    const Words step3 = d.read(adr_step221(3), 51).words;
    QCOMPARE(step3.first(4), Words({0, 0x5354, 0x4550, 0x2d33})); // "STEP-3", not enabled
    // Every step shares the same parameter defaults from offset 9 on; only the enable word and
    // name differ.
    QCOMPARE(step3.mid(9), step1.mid(9));

    // Writes land in their words and nowhere else; step values are not checked.
    QCOMPARE(d.write(40002, ascii_to_words(S("MYJOB"), 6)), MbExc::None);
    QCOMPARE(d.read(40001, 3).words, Words({221, 0x4d59, 0x4a4f}));
    // 0xFFFF is accepted in step 2 because step values are checked only when validated. Step 1's
    // words stay at their defaults.
    QCOMPARE(d.write(adr_step221(2) + 10, {0xffff, 0xffff}), MbExc::None);
    QCOMPARE(d.read(adr_step221(2) + 9, 4).words, Words({2, 0xffff, 0xffff, 0}));
    QCOMPARE(d.read(adr_step221(1) + 10, 2).words, Words({0, 1800}));
    QCOMPARE(d.write(40059, {3, 0x4142}), MbExc::None);
    QCOMPARE(d.read(40059, 3).words, Words({3, 0x4142, 0x512d}));

    // The reset word brings every image back.
    QCOMPARE(d.write(40000, {2}), MbExc::IllegalValue);
    QCOMPARE(d.read(40001, 3).words, Words({221, 0x4d59, 0x4a4f}));
    QCOMPARE(d.write(40000, {1}), MbExc::None);
    QCOMPARE(d.job221, MbusData::default_job221());
    QCOMPARE(d.seq221, MbusData::default_seq221());
    for (int n = 1; n <= 5; ++n)
        QCOMPARE(d.step221[std::size_t(n - 1)], MbusData::default_step221(n));
}

void TstMbusDmap::commandBlockChecksFirst()
{
    Store st;
    LogCapture log(LogCapture::LoggerOnly);
    MbusData d(st, log.logr(), {S("STATION"), {}, {}});
    // Map ids 0 and 33, and an id without a tool.
    QCOMPARE(d.write(6, {109}), MbExc::None);
    QCOMPARE(d.read(1, 6).words, Words({109, 1, 6, 0, 0, 0}));
    QVERIFY(log.has(S("(mbus) handle_req6 addr=6 vals=[109, 0, 0, 0, 0, 0, 0]")));
    d.write(6, {103, 33});
    QCOMPARE(d.read(1, 6).words, Words({103, 1, 6, 0, 0, 0}));
    d.write(6, {103, 3});
    QCOMPARE(d.read(1, 6).words, Words({103, 1, 6, 0, 0, 0}));

    // Mapping id 3 to SN3 with no connection changes the reason from 6 to 5.
    st.mbus_cid_tools[3] = Record{{S("conf_id"), qint64(3)}, {S("tool_sn"), S("SN3")}};
    d.write(6, {103, 3});
    QCOMPARE(d.read(1, 6).words, Words({103, 1, 5, 0, 0, 0}));
    st.tool_conns.append(std::make_shared<FakeToolConn>(Record{{S("sn"), S("SN3")}}));
    d.write(6, {103, 3});
    // Without the main worker's lookup no tool counts as connected.
    QCOMPARE(d.read(1, 6).words, Words({103, 1, 5, 0, 0, 0}));
    // Once the lookup is installed, SN3 counts as connected. Operation 103 then passes the tool
    // checks and ends with reason 0.
    d.setup_worker({.get_tool_conn =
                        [&st](const QString &sn) {
                            const auto guard = st.mutex.scope();
                            return st.tool_conn_locked(sn);
                        },
                    .post = {}});
    d.write(6, {103, 3});
    QCOMPARE(d.read(1, 6).words, Words({103, 1, 0, 0, 0, 0}));
}

void TstMbusDmap::toolSettings()
{
    Store st;
    MbusData d(st, quiet(), {S("STATION"), {}, {}});
    // Loading settings fills the block at 290, which otherwise answers DeviceBusy. Words 290 and
    // 295 both read 2 afterwards.
    d.load_toolcfg(Record{{S("Trigger_Source"), qint64(1)}, {S("Torque_Unit"), qint64(2)}});
    const MbRead r = d.read(290, 21);
    QCOMPARE(r.exc, MbExc::None);
    QCOMPARE(r.words[0], quint16(2));
    QCOMPARE(d.read(295, 1).words, Words({2}));
}

void TstMbusDmap::blockAddresses()
{
    QCOMPARE(adr_fasndata_ex(1), 30000);
    QCOMPARE(adr_fasndata_ex(32), 37750);
    QCOMPARE(adr_sfd(1), 4242);
    QCOMPARE(adr_sfd(2), 4488);
    QCOMPARE(adr_sfd(31), 7968);
    QCOMPARE(adr_sfd(32), 38000);
    QCOMPARE(adr_step221(5), 40791);
    // The sub-block of an access and its map id.
    const std::optional<MbusAt> at = locate(*find_read_entry(7968), 7970, 3);
    QVERIFY(at);
    QCOMPARE(at->id, 31);
    QCOMPARE(at->index, 29);
    QCOMPARE(at->offset, 2);
    QCOMPARE(locate(*find_read_entry(38000), 38000, 20)->id, 32);
    QCOMPARE(locate(*find_read_entry(30250), 30250, 1)->id, 2);
    // Step indexes count from 0, so step 2 at 40338 has index 1.
    QCOMPARE(locate(*find_read_entry(40338), 40338, 1)->index, 1);
    // Address 0 has no read entry, and address 5 has no write entry.
    QVERIFY(!find_read_entry(0));
    QVERIFY(!find_write_entry(5));
}

QTEST_GUILESS_MAIN(TstMbusDmap)
#include "tst_mbus_dmap.moc"
