// The command block over a gateway with a fake main worker: the checks that
// come first, the operations that finish at once, the tool commands and the
// answers that end them (matched by connection and by the answer expected),
// staging validation against a tool's limits and the chunks of a job write.
#include "core/textlit.h"
#include "modbus/mbus_data.h"
#include "store/fasndb.h"
#include "store/fasnrec.h"
#include "store/store.h"
#include "support/fakeconn.h"
#include "support/logcapture.h"
#include "tooldata/mdata.h"
#include "tooldata/tool_mdata.h"

#include <QtTest>

namespace {

// Collects every message handed to the tool worker so a test can check what was sent and reuse its
// cmd value when faking the answer.
struct Sink : WorkerMsgSink
{
    // Kept in arrival order, so index 0 is the first command handed over and index 1 the second.
    QList<WorkerMsg> got;
    void put_msg(const WorkerMsg &m) override { got.append(m); }
};

// Splits a 32-bit value into two registers, high word first. For example, 70000 gives w[off] = 1
// and w[off + 1] = 4464. The cast to quint64 keeps the low 32 bits of a negative value, so -1
// gives 0xFFFF twice.
void set2(Words &w, int off, qint64 v)
{
    w[off] = quint16((quint64(v) >> 16) & 0xFFFF);
    w[off + 1] = quint16(quint64(v) & 0xFFFF);
}

// A tool in N.m: torque range 0.5 to 5.05 N.m (500 to 5050 in registers, so
// the least torque step is 50.5, rounded to 51), speed 100 to 1000.
Record tool_auth(const QString &sn)
{
    const Record tool{{S("Torque_Unit"), qint64(1)}, {S("Trigger_Source"), qint64(1)}};
    // These limits are ten times smaller than the register values the validation rows use: 50 and
    // 505 bound torque registers 500 to 5050, so 499 and 5051 fall just outside.
    const Record sys{{S("Min_Torque"), qint64(50)},
                     {S("Max_Torque"), qint64(505)},
                     {S("Min_RPM"), qint64(100)},
                     {S("Max_RPM"), qint64(1000)}};
    // Tool settings and system limits are nested as QVariant records under their own keys. The
    // fake connection and verify_jss221 both take this record.
    return Record{{S("sn"), sn},
                  {S("tool"), QVariant::fromValue(tool)},
                  {S("sys"), QVariant::fromValue(sys)}};
}

// A gateway with tools A (map id 1) and B (map id 2) online, C (map id 3)
// mapped but offline, and the fake main worker and GUI.
struct Rig
{
    // Shared state seen by the gateway: map ids, live connections and per-tool sync info. Tests
    // change it directly to set up each case.
    Store st;
    LogCapture log{LogCapture::LoggerOnly};
    // Built in the constructor from st and log. Both are declared above it, so they already exist
    // when the gateway takes them.
    MbusData d;
    Sink worker;
    // Messages the gateway sends through the post callback. toolCommands counts them to tell which
    // commands also notify the GUI.
    QList<WorkerMsg> posts;
    // Kept as members so that answers can carry the exact connection object. The gateway only
    // accepts answers from the connection that is current for that tool.
    std::shared_ptr<FakeToolConn> a = std::make_shared<FakeToolConn>(tool_auth(S("A")));
    std::shared_ptr<FakeToolConn> b = std::make_shared<FakeToolConn>(tool_auth(S("B")));

    // The default options have a station name and two empty values. loadStoredRecord shows these
    // are the database directory and the year function, so by default no record store is read.
    explicit Rig(MbusData::Options opts = {S("STATION"), {}, {}})
        : d(st, log.logr(), std::move(opts))
    {
        // Map ids 1 to 3 point to serials A, B and C. Only A and B get connections below, which is
        // what makes C offline.
        const char *sns[] = {"A", "B", "C"};
        for (int i = 0; i < 3; ++i)
            st.mbus_cid_tools[std::size_t(i + 1)] =
                Record{{S("conf_id"), qint64(i + 1)}, {S("tool_sn"), S(sns[i])}};
        st.tool_conns = {a, b};
        // Each connected tool gets default sync info. The immediate rows replace A's entry or
        // remove it to test the confirm and unknown-status paths.
        st.syn_info.insert(S("A"), SynInfo{});
        st.syn_info.insert(S("B"), SynInfo{});
        // The lookup callback is what makes a tool count as connected. Without it,
        // commandBlockChecksFirst shows that every mapped tool is treated as offline.
        d.setup_worker({.tool_worker = &worker,
                        .get_tool_conn =
                            [this](const QString &sn) {
                                // The guard holds the store's mutex for the whole lookup, because
                                // the _locked lookup is called while the mutex is held.
                                const auto guard = st.mutex.scope();
                                return st.tool_conn_locked(sn);
                            },
                        .post = [this](const WorkerMsg &m) { posts.append(m); }});
    }
    // Writes the request at the command register 6 and reads back the six result words at 1 to 6.
    // Both calls run synchronously, so anything that finishes at once is already in the result.
    Words cmd(const Words &req)
    {
        d.write(6, req);
        return d.read(1, 6).words;
    }
};

// Builds an expected result row: operation, status, reason, value, then two zeros. For example,
// rst(104, 1, 13, 458) is {104, 1, 13, 458, 0, 0}.
Words rst(quint16 op, quint16 st, quint16 reason = 0, quint16 v = 0)
{
    return {op, st, reason, v, 0, 0};
}

} // namespace

class TstMbusCmd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void immediate_data();
    void immediate();
    void toolCommands_data();
    void toolCommands();
    void answerMatchedByToolAndKind();
    void laterCommandReplacesPending();
    void validation_data();
    void validation();
    void chunks_data();
    void chunks();
    void jobWriteBusyUntilLastChunk();
    void answerOfReplacedCommandOfSameKind();
    void requestRefusedByLink();
    void negativeJointOffsetReachesTool();
    void validatedForOtherToolNotWritten();
    void reloadSaved();
    void loadStoredRecord();
};

// Requests that end without waiting for the worker: bad map ids, offline or unmapped tools,
// malformed arguments and state checks. Every row aims at map id 1, tool A, unless the id itself
// is under test.
void TstMbusCmd::immediate_data()
{
    QTest::addColumn<Words>("req");
    QTest::addColumn<int>("flag"); // -1: status unknown
    QTest::addColumn<bool>("cfm");
    QTest::addColumn<Words>("want");
    // Map ids 0 and 33 fall outside the mapped range and give reason 6, the same reason as an id
    // with no tool behind it.
    QTest::newRow("id 0") << Words{103, 0} << 0 << false << rst(103, 1, 6);
    QTest::newRow("id 33") << Words{103, 33} << 0 << false << rst(103, 1, 6);
    QTest::newRow("unmapped") << Words{101, 4} << 0 << false << rst(101, 1, 6);
    QTest::newRow("offline") << Words{101, 3} << 0 << false << rst(101, 1, 5);
    QTest::newRow("unknown op") << Words{103, 1} << 0 << false << rst(103, 1, 0);
    // A 104 request without its action word ends with reason 4, and the value word echoes the
    // missing action as 0.
    QTest::newRow("104 short") << Words{104, 1} << 0 << false << rst(104, 1, 4, 0);
    QTest::newRow("101 empty") << Words{101, 1} << 0 << false << rst(101, 1, 3);
    QTest::newRow("102 no bc") << Words{102, 1} << 0 << false << rst(102, 1, 3);
    QTest::newRow("102 unknown") << Words{102, 1} << -1 << false << rst(102, 1, 4);
    // For 104, a refusal that depends on A's sync state gives reason 13 and echoes the action in
    // the value word.
    QTest::newRow("458 no cfm") << Words{104, 1, 458} << 0 << false << rst(104, 1, 13, 458);
    QTest::newRow("461 no wish") << Words{104, 1, 461} << 0 << false << rst(104, 1, 13, 461);
    QTest::newRow("459 cfm") << Words{104, 1, 459} << 16 << true << rst(104, 1, 13, 459);
    QTest::newRow("459 unknown") << Words{104, 1, 459} << -1 << false << rst(104, 1, 13, 459);
    QTest::newRow("463 blocked") << Words{104, 1, 463} << 512 << false << rst(104, 1, 13, 463);
    QTest::newRow("104 462") << Words{104, 1, 462} << 0 << false << rst(104, 1, 4, 462);
    QTest::newRow("105 462") << Words{105, 1, 462} << 0 << false << rst(105, 1, 4, 462);
    QTest::newRow("105 463") << Words{105, 1, 463} << 0 << false << rst(105, 0);
    QTest::newRow("107") << Words{107, 1} << 0 << false << rst(107, 0);
    // For 109, a bad argument gives reason 3. The value word is 8 for the job block or 9 for the
    // sequence. For an unvalidated sequence it is 40059, the sequence image's first register.
    QTest::newRow("109 jblk 29") << Words{109, 1, 29, 1} << 0 << false << rst(109, 1, 3, 8);
    QTest::newRow("109 seq 5") << Words{109, 1, 1, 5} << 0 << false << rst(109, 1, 3, 9);
    QTest::newRow("109 seq 2") << Words{109, 1, 1, 2} << 0 << false << rst(109, 1, 3, 40059);
    QTest::newRow("109 keep") << Words{109, 1, 0, 1} << 0 << false << rst(109, 0);
    QTest::newRow("109 write cfm") << Words{109, 1, 3, 1} << 16 << true << rst(109, 1, 13);
    QTest::newRow("109 write locked")
        << Words{109, 1, 3, 1} << 512 << false << rst(109, 65535); // the lock does not block
    QTest::newRow("109 seq 3 alone") << Words{109, 1, 3, 3} << 0 << false << rst(109, 1, 3, 40059);
    // Reloading with 110 needs a set saved earlier by a 109 write. On a fresh rig nothing is
    // saved, so the result is reason 4.
    QTest::newRow("110 never saved") << Words{110, 1, 0, 1} << 0 << false << rst(110, 1, 4);
    QTest::newRow("110 seq 0") << Words{110, 1, 0, 0} << 0 << false << rst(110, 1, 3, 9);
}

void TstMbusCmd::immediate()
{
    QFETCH(Words, req);
    QFETCH(int, flag);
    QFETCH(bool, cfm);
    QFETCH(Words, want);
    Rig r;
    // A negative flag removes A's sync info altogether. Any other value replaces it with that flag
    // and confirm setting.
    if (flag < 0) {
        r.st.syn_info.remove(S("A"));
    } else {
        SynInfo s;
        s.flag = uint32_t(flag);
        s.cfm_req = cfm;
        r.st.syn_info[S("A")] = s;
    }
    QCOMPARE(r.cmd(req), want);
    // A command that ended at once must not have handed anything to the tool worker.
    if (want[1] != CST_BUSY) QVERIFY(r.worker.got.isEmpty());
}

// Each row sends one request to tool A and checks the message handed over. It then feeds back an
// answer of the given kind and answer byte, and compares the final result.
void TstMbusCmd::toolCommands_data()
{
    QTest::addColumn<Words>("req");
    QTest::addColumn<bool>("cfm");
    QTest::addColumn<int>("sent"); // WorkerMsgId
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("gui");
    QTest::addColumn<int>("answer"); // WorkerMsgId
    QTest::addColumn<int>("answerByte");
    QTest::addColumn<Words>("want");
    using Id = WorkerMsgId;
    // The message ids are stored as ints because the data columns are int. The test casts them
    // back when comparing.
    const int bc = int(Id::mbus_input_barcode), pc = int(Id::mbus_set_procctrl),
              sw = int(Id::mbus_switch_sa_job);
    const int bcr = int(Id::input_barcode_rsp), pcr = int(Id::procctrl_set_done),
              swr = int(Id::sa_job_switched), disc = int(Id::tool_disconn);
    QTest::newRow("barcode taken")
        << Words{101, 1} << false << bc << 0 << false << bcr << 1 << rst(101, 0);
    // A barcode answer whose nine bytes are all 0 counts as refused and ends with reason 13.
    QTest::newRow("barcode refused")
        << Words{101, 1} << false << bc << 0 << false << bcr << 0 << rst(101, 1, 13);
    QTest::newRow("TR clear") << Words{104, 1, 459} << false << pc << 9 << true << pcr << 9
                              << rst(104, 0);
    QTest::newRow("seq clear") << Words{104, 1, 460} << false << pc << 10 << true << pcr << 10
                               << rst(104, 0);
    QTest::newRow("skip") << Words{104, 1, 468} << false << pc << 11 << true << pcr << 11
                          << rst(104, 0);
    QTest::newRow("confirm") << Words{104, 1, 458} << true << pc << 8 << true << pcr << 8
                             << rst(104, 0);
    // An answer byte that differs from the action sent ends with reason 8. Here 108 is answered to
    // action 8.
    QTest::newRow("confirm refused")
        << Words{104, 1, 458} << true << pc << 8 << true << pcr << 108 << rst(104, 1, 8);
    QTest::newRow("switch job") << Words{104, 1, 463} << false << sw << 0 << true << swr << 0
                                << rst(104, 0);
    // A disconnect from the tool that is waiting ends the command as offline, with reason 5.
    QTest::newRow("tool goes") << Words{104, 1, 459} << false << pc << 9 << true << disc << 0
                               << rst(104, 1, 5);
}

void TstMbusCmd::toolCommands()
{
    QFETCH(Words, req);
    QFETCH(bool, cfm);
    QFETCH(int, sent);
    QFETCH(int, action);
    QFETCH(bool, gui);
    QFETCH(int, answer);
    QFETCH(int, answerByte);
    QFETCH(Words, want);
    Rig r;
    // Only the confirm rows need A's confirm request set. Without it, 458 is refused at once, as
    // in the immediate rows.
    r.st.syn_info[S("A")].cfm_req = cfm;
    // The barcode message carries the buffer's bytes up to the first zero byte, so the test
    // expects exactly "ABC".
    r.d.write(396, {0x4142, 0x4300}); // "ABC"
    // Stores the calling job pair, job 7 and sequence 3, which the switch-job command passes on
    // and records under map id 1.
    r.d.write(463, {7, 3});
    QCOMPARE(r.cmd(req), rst(req[0], CST_BUSY));
    QCOMPARE(r.worker.got.size(), 1);
    const WorkerMsg &m = r.worker.got[0];
    QCOMPARE(int(m.id), sent);
    QCOMPARE(m.sn, S("A"));
    QCOMPARE(m.action, action);
    if (m.id == WorkerMsgId::mbus_input_barcode) QCOMPARE(m.data, QByteArray("ABC"));
    if (m.id == WorkerMsgId::mbus_switch_sa_job) {
        QCOMPARE(m.job, 7);
        QCOMPARE(m.seq, 3);
        QCOMPARE(r.d.calling_job[1], (CallingJob{7, 3}));
    }
    // Only the process-control and job-switch commands post to the GUI. The barcode command does
    // not.
    QCOMPARE(r.posts.size(), gui ? 1 : 0);

    // The cmd value is how an answer is tied to the command that is waiting, so it must be set.
    QVERIFY(m.cmd != 0);
    // The answer reuses A's current connection and the sent cmd, so it matches the waiting
    // command.
    WorkerMsg ans{.id = WorkerMsgId(answer),
                  .conn = r.a,
                  .sn = S("A"),
                  .action = action,
                  .answer = answerByte,
                  .cmd = m.cmd};
    // Only the barcode answer carries data: nine bytes, each set to the answer byte.
    if (ans.id == WorkerMsgId::input_barcode_rsp) ans.data = QByteArray(9, char(answerByte));
    r.d.handle_conn_rsp(ans);
    QCOMPARE(r.d.read(1, 6).words, want);
    QVERIFY(!r.d.pending);
    // A second answer finds nothing pending.
    r.d.handle_conn_rsp(ans);
    QCOMPARE(r.d.read(1, 6).words, want);
}

void TstMbusCmd::answerMatchedByToolAndKind()
{
    Rig r;
    // One barcode word is enough to stop the 101 request from being refused with reason 3 for an
    // empty buffer.
    r.d.write(396, {0x4142});
    QCOMPARE(r.cmd({101, 1}), rst(101, CST_BUSY));
    // This command's id is reused in the decoy answers below, so that only the tool, the
    // connection or the kind differs.
    const quint64 cmd = r.worker.got.at(0).cmd;
    // Another tool's news and answers change nothing.
    r.d.handle_conn_rsp({.id = WorkerMsgId::tool_disconn, .conn = r.b, .sn = S("B")});
    r.d.handle_conn_rsp({.id = WorkerMsgId::input_barcode_rsp,
                         .conn = r.b,
                         .sn = S("B"),
                         .data = QByteArray(9, '\1'),
                         .cmd = cmd});
    QCOMPARE(r.d.read(1, 6).words, rst(101, CST_BUSY));
    // The same tool's answer of another kind (an earlier command's) neither.
    r.d.handle_conn_rsp({.id = WorkerMsgId::procctrl_set_done,
                         .conn = r.a,
                         .sn = S("A"),
                         .action = 9,
                         .answer = 9,
                         .cmd = cmd});
    r.d.handle_conn_rsp(
        {.id = WorkerMsgId::sa_job_switched, .conn = r.a, .sn = S("A"), .cmd = cmd});
    QCOMPARE(r.d.read(1, 6).words, rst(101, CST_BUSY));
    // An answer from an older connection of the same tool neither.
    auto old = std::make_shared<FakeToolConn>(tool_auth(S("A")));
    r.d.handle_conn_rsp({.id = WorkerMsgId::input_barcode_rsp,
                         .conn = old,
                         .sn = S("A"),
                         .data = QByteArray(9, '\1'),
                         .cmd = cmd});
    QCOMPARE(r.d.read(1, 6).words, rst(101, CST_BUSY));
    // Only a disconnect on A's current connection ends the barcode command, with reason 5.
    r.d.handle_conn_rsp({.id = WorkerMsgId::tool_disconn, .conn = r.a, .sn = S("A")});
    QCOMPARE(r.d.read(1, 6).words, rst(101, 1, 5));
}

void TstMbusCmd::laterCommandReplacesPending()
{
    Rig r;
    QCOMPARE(r.cmd({104, 1, 459}), rst(104, CST_BUSY));
    // A second tool command replaces the first; the first's answer is dropped.
    QCOMPARE(r.cmd({104, 2, 460}), rst(104, CST_BUSY));
    // An answer carrying the first command's cmd is dropped because a newer command has replaced
    // it.
    r.d.handle_conn_rsp({.id = WorkerMsgId::procctrl_set_done,
                         .conn = r.a,
                         .sn = S("A"),
                         .action = 9,
                         .answer = 9,
                         .cmd = r.worker.got.at(0).cmd});
    QCOMPARE(r.d.read(1, 6).words, rst(104, CST_BUSY));
    // A command that finishes at once replaces it too: the late answer never
    // shows under the newer operation word.
    QCOMPARE(r.cmd({105, 2, 463}), rst(105, 0));
    // B's answer to the replaced 104 command leaves the 105 result untouched.
    r.d.handle_conn_rsp({.id = WorkerMsgId::procctrl_set_done,
                         .conn = r.b,
                         .sn = S("B"),
                         .action = 10,
                         .answer = 99,
                         .cmd = r.worker.got.at(1).cmd});
    QCOMPARE(r.d.read(1, 6).words, rst(105, 0));
    // The tool went offline just before the hand-over: nothing is sent.
    r.st.tool_conns.removeAll(r.b);
    r.worker.got.clear();
    QCOMPARE(r.cmd({104, 2, 459}), rst(104, 1, 5));
    QVERIFY(r.worker.got.isEmpty());
}

// Staged images changed from their defaults; `reg` the first bad register
// (0: valid). Step 1 is torque-targeted at 1500 with high 1600 and low 0.
void TstMbusCmd::validation_data()
{
    QTest::addColumn<int>("step"); // 1..5, 0 the sequence image, -1 the job image
    QTest::addColumn<int>("off");  // word offset
    QTest::addColumn<int>("nw");   // 1 or 2 words
    QTest::addColumn<qlonglong>("v");
    QTest::addColumn<int>("step2"); // a second change, or 0
    QTest::addColumn<int>("off2");
    QTest::addColumn<qlonglong>("v2");
    QTest::addColumn<int>("reg");
    // Rewriting step 1's target type with its default value 2 leaves every image at its default,
    // and the defaults pass.
    QTest::newRow("defaults") << 1 << 9 << 1 << 2LL << 0 << 0 << 0LL << 0;
    // A bad register is the image's base address plus the word offset: step 1 starts at 40187, the
    // sequence at 40059 and the job at 40001. An enable word other than 1 leaves no enabled step,
    // so the step start is reported.
    QTest::newRow("no step") << 1 << 0 << 1 << 0LL << 0 << 0 << 0LL << 40187;
    QTest::newRow("enable 2") << 1 << 0 << 1 << 2LL << 0 << 0 << 0LL << 40187;
    // 40187 + 9 = 40196, the target-type word.
    QTest::newRow("target type 3") << 1 << 9 << 1 << 3LL << 0 << 0 << 0LL << 40196;
    QTest::newRow("torque below range") << 1 << 12 << 2 << 499LL << 0 << 0 << 0LL << 40199;
    QTest::newRow("torque above range") << 1 << 12 << 2 << 5051LL << 0 << 0 << 0LL << 40199;
    QTest::newRow("rpm below") << 1 << 22 << 1 << 99LL << 0 << 0 << 0LL << 40209;
    QTest::newRow("acc slope") << 1 << 36 << 1 << 1LL << 0 << 0 << 0LL << 40223;
    // d = 50.5 rounds away from zero to 51.
    QTest::newRow("high t+50") << 1 << 26 << 2 << 1550LL << 0 << 0 << 0LL << 40213;
    QTest::newRow("high t+51") << 1 << 26 << 2 << 1551LL << 0 << 0 << 0LL << 0;
    // H = 5050 x 1.1 = 5555.
    QTest::newRow("high 5555") << 1 << 26 << 2 << 5555LL << 0 << 0 << 0LL << 0;
    QTest::newRow("high 5556") << 1 << 26 << 2 << 5556LL << 0 << 0 << 0LL << 40213;
    QTest::newRow("low t-51") << 1 << 28 << 2 << 1449LL << 0 << 0 << 0LL << 0;
    QTest::newRow("low t-50") << 1 << 28 << 2 << 1450LL << 0 << 0 << 0LL << 40215;
    // Target 1505: 0.3 t = 451.5, bounds -452 and 452.
    QTest::newRow("offset +452") << 1 << 12 << 2 << 1505LL << 1 << 24 << 452LL << 0;
    QTest::newRow("offset +453") << 1 << 12 << 2 << 1505LL << 1 << 24 << 453LL << 40211;
    QTest::newRow("offset -452") << 1 << 12 << 2 << 1505LL << 1 << 24 << -452LL << 0;
    QTest::newRow("offset -453") << 1 << 12 << 2 << 1505LL << 1 << 24 << -453LL << 40211;
    // Angle target: bounds max(-1515, 0.7 x 500 - 1600) = -1250 and 1515.
    QTest::newRow("angle offset -1250") << 1 << 9 << 1 << 1LL << 1 << 24 << -1250LL << 0;
    QTest::newRow("angle offset -1251") << 1 << 9 << 1 << 1LL << 1 << 24 << -1251LL << 40211;
    QTest::newRow("angle offset 1515") << 1 << 9 << 1 << 1LL << 1 << 24 << 1515LL << 0;
    QTest::newRow("angle offset 1516") << 1 << 9 << 1 << 1LL << 1 << 24 << 1516LL << 40211;
    // With an angle target, a low value of 1801 above the default angle target of 1800 fails at
    // 40187 + 33 = 40220.
    QTest::newRow("angle low above target") << 1 << 9 << 1 << 1LL << 1 << 33 << 1801LL << 40220;
    // Threshold rows in both steps 1 and 2 fail on step 2's word: 40338 + 38 = 40376.
    QTest::newRow("two thresholds") << 1 << 38 << 1 << 1LL << 2 << 38 << 1LL << 40376;
    // A downshift in step 1 is refused while step 2 is enabled, because it is not the last step.
    // It fails at 40187 + 45.
    QTest::newRow("downshift not last") << 1 << 45 << 1 << 1LL << 2 << 0 << 1LL << 40232;
    // A downshift speed of 1001 exceeds the tool's Max_RPM of 1000.
    QTest::newRow("downshift speed") << 1 << 45 << 1 << 1LL << 1 << 50 << 1001LL << 40237;
    // A threshold torque equal to the 1500 target fails at 40187 + 39 = 40226.
    QTest::newRow("threshold torque at t") << 1 << 38 << 1 << 2LL << 1 << 39 << 1500LL << 40226;
    QTest::newRow("seq rev rpm") << 0 << 14 << 1 << 99LL << 0 << 0 << 0LL << 40073;
    QTest::newRow("seq rev torque") << 0 << 18 << 2 << 5051LL << 0 << 0 << 0LL << 40077;
    // Sequence words 24 and 26 both set to 100 are reported at 40059 + 24.
    QTest::newRow("seq angles") << 0 << 24 << 2 << 100LL << 0 << 26 << 100LL << 40083;
    QTest::newRow("seq repeat 0") << 0 << 7 << 1 << 0LL << 0 << 0 << 0LL << 40066;
    QTest::newRow("job ok 2") << -1 << 7 << 1 << 2LL << 0 << 0 << 0LL << 40008;
}

void TstMbusCmd::validation()
{
    QFETCH(int, step);
    QFETCH(int, off);
    QFETCH(int, nw);
    QFETCH(qlonglong, v);
    QFETCH(int, step2);
    QFETCH(int, off2);
    QFETCH(qlonglong, v2);
    QFETCH(int, reg);
    Rig r;
    // Selects the image to change: step n for a positive number, the sequence image for 0, the job
    // image for a negative number.
    const auto image = [&r](int s) -> Words & {
        return s > 0 ? r.d.step221[std::size_t(s - 1)] : s == 0 ? r.d.seq221 : r.d.job221;
    };
    const auto put = [&](int s, int o, int n, qlonglong x) {
        Words &w = image(s);
        if (s > 0 && o == 24) { // joint offset: magnitude and direction
            // A negative offset is stored as its magnitude with word 23 set to 1. For example,
            // -452 becomes 452 in words 24 and 25 with word 23 = 1.
            set2(w, 24, std::abs(x));
            w[23] = x < 0 ? 1 : 0;
        } else if (n == 2) {
            set2(w, o, x);
        } else {
            w[o] = quint16(x);
        }
    };
    put(step, off, nw, v);
    // The sequence rows use step2 = 0 with a nonzero off2, so a nonzero offset alone also triggers
    // the second change.
    if (step2 > 0 || off2) {
        // These are the step offsets that hold 32-bit values. Every other offset is written as a
        // single word.
        const bool two = off2 == 24 || off2 == 26 || off2 == 28 || off2 == 33 || off2 == 39;
        put(step2, off2, two ? 2 : 1, v2);
    }
    if (step2 == 2 && off2 == 38) r.d.step221[1][0] = 1; // step 2 enabled for the threshold row
    // Checks the staged images against tool A's limits and returns the first bad register, or
    // nothing when all pass.
    const auto bad = r.d.verify_jss221(5, 1, S("A"), tool_auth(S("A")));
    QCOMPARE(bad.value_or(0), reg);
    // Success fills both sequence slot 1 and the job record. Failure leaves slot 1 empty and
    // writes a log line.
    if (reg == 0) {
        QVERIFY(r.d.seq221_recs[1].has_value());
        QVERIFY(r.d.job221_rec.has_value());
    } else {
        QVERIFY(!r.d.seq221_recs[1].has_value());
        QVERIFY(r.log.has(S("error")) || r.log.has(S("get no step")));
    }
}

// Each row lists the expected chunk lengths and offsets of one job write. A job that does not fit
// in 1089 bytes is split, and the second chunk starts at offset 1089.
void TstMbusCmd::chunks_data()
{
    QTest::addColumn<int>("seqs");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QList<int>>("offsets");
    QTest::newRow("1 x 5") << 1 << 5 << QList<int>{606} << QList<int>{0};
    QTest::newRow("2 x 1") << 2 << 1 << QList<int>{737} << QList<int>{0};
    QTest::newRow("3 x 2") << 3 << 2 << QList<int>{825, 219} << QList<int>{0, 1089};
    QTest::newRow("4 x 5") << 4 << 5 << QList<int>{1089, 966} << QList<int>{0, 1089};
}

void TstMbusCmd::chunks()
{
    QFETCH(int, seqs);
    QFETCH(int, steps);
    QFETCH(QList<int>, sizes);
    QFETCH(QList<int>, offsets);
    Rig r;
    // Enables the first `steps` step images and disables the rest, so every sequence carries the
    // same number of steps.
    for (int n = 1; n <= STEP221_COUNT; ++n)
        r.d.step221[std::size_t(n - 1)][0] = n <= steps ? 1 : 0;
    // Earlier sequences are validated with action 0, which ends at once. The last sequence is then
    // written with action 6.
    for (int q = 1; q < seqs; ++q) {
        r.d.seq221[0] = quint16(q);
        QCOMPARE(r.cmd({109, 1, 0, quint16(q)}), rst(109, 0));
    }
    r.d.seq221[0] = quint16(seqs);
    QCOMPARE(r.cmd({109, 1, 6, quint16(seqs)}), rst(109, CST_BUSY));
    QCOMPARE(r.worker.got.size(), 1);
    const WorkerMsg &m = r.worker.got[0];
    QCOMPARE(m.id, WorkerMsgId::mbus_config_sa_job);
    QCOMPARE(m.job, 5);
    // No seq_onset entry exists for tool A, so the message goes out with onset unset.
    QVERIFY(!m.onset);
    QCOMPARE(m.chunks.size(), sizes.size());
    for (int i = 0; i < sizes.size(); ++i) {
        QCOMPARE(int(m.chunks[i].data.size()), sizes[i]);
        QCOMPARE(m.chunks[i].offset, offsets[i]);
    }
}

void TstMbusCmd::jobWriteBusyUntilLastChunk()
{
    Rig r;
    // Giving A a seq_onset entry is what makes the next job write carry onset.
    r.st.seq_onset.insert(S("A"), Record{{S("job_adr"), qint64(6)}});
    for (quint16 q = 1; q <= 3; ++q) {
        r.d.seq221[0] = q;
        QCOMPARE(r.cmd({109, 1, 0, q}), rst(109, 0));
    }
    r.d.seq221[0] = 4;
    QCOMPARE(r.cmd({109, 1, 6, 4}), rst(109, CST_BUSY));
    QVERIFY(r.worker.got[0].onset);
    QCOMPARE(r.worker.got[0].chunks.size(), 2);
    const quint64 cmd = r.worker.got[0].cmd;
    // Each chunk is answered by its index. Only the answer for the last index, 1, ends the
    // command.
    r.d.handle_conn_rsp(
        {.id = WorkerMsgId::sa_job_writing, .conn = r.a, .sn = S("A"), .index = 0, .cmd = cmd});
    QCOMPARE(r.d.read(1, 6).words, rst(109, CST_BUSY));
    r.d.handle_conn_rsp(
        {.id = WorkerMsgId::sa_job_writing, .conn = r.a, .sn = S("A"), .index = 1, .cmd = cmd});
    QCOMPARE(r.d.read(1, 6).words, rst(109, 0));
    QVERIFY(!r.d.pending);
}

// A command that replaces a pending one of the same kind for the same tool:
// the first one's answer is not taken for the second's.
void TstMbusCmd::answerOfReplacedCommandOfSameKind()
{
    Rig r;
    QCOMPARE(r.cmd({104, 1, 459}), rst(104, CST_BUSY));
    QCOMPARE(r.cmd({104, 1, 460}), rst(104, CST_BUSY));
    QCOMPARE(r.worker.got.size(), 2);
    // Each command handed over gets a distinct cmd. Matching answers by cmd is what separates two
    // commands of the same kind on the same tool.
    const quint64 first = r.worker.got[0].cmd, second = r.worker.got[1].cmd;
    QVERIFY(first != second);
    const auto done = [&r](quint64 cmd, int action) {
        r.d.handle_conn_rsp({.id = WorkerMsgId::procctrl_set_done,
                             .conn = r.a,
                             .sn = S("A"),
                             .action = action,
                             .answer = action,
                             .cmd = cmd});
    };
    done(first, 9);
    QCOMPARE(r.d.read(1, 6).words, rst(104, CST_BUSY));
    done(second, 10);
    QCOMPARE(r.d.read(1, 6).words, rst(104, 0));

    // Two job writes of two chunks each: the first one's last chunk does not
    // end the second before it is written.
    for (quint16 q = 1; q <= 3; ++q) {
        r.d.seq221[0] = q;
        QCOMPARE(r.cmd({109, 1, 0, q}), rst(109, 0));
    }
    r.d.seq221[0] = 4;
    // Clearing the sink lets indexes 0 and 1 refer to the two job writes below.
    r.worker.got.clear();
    // Both writes go to the same tool. The second replaces the first while it is still waiting.
    QCOMPARE(r.cmd({109, 1, 6, 4}), rst(109, CST_BUSY));
    QCOMPARE(r.cmd({109, 1, 7, 4}), rst(109, CST_BUSY));
    const auto written = [&r](quint64 cmd, int index) {
        r.d.handle_conn_rsp({.id = WorkerMsgId::sa_job_writing,
                             .conn = r.a,
                             .sn = S("A"),
                             .index = index,
                             .cmd = cmd});
    };
    written(r.worker.got[0].cmd, 0);
    written(r.worker.got[0].cmd, 1);
    QCOMPARE(r.d.read(1, 6).words, rst(109, CST_BUSY));
    written(r.worker.got[1].cmd, 0);
    QCOMPARE(r.d.read(1, 6).words, rst(109, CST_BUSY));
    written(r.worker.got[1].cmd, 1);
    QCOMPARE(r.d.read(1, 6).words, rst(109, 0));
}

// The tool link could not queue a request (its queue is full): no answer
// will come, so the command ends at once.
void TstMbusCmd::requestRefusedByLink()
{
    Rig r;
    QCOMPARE(r.cmd({104, 1, 468}), rst(104, CST_BUSY));
    // A refused request never gets a real answer. Its refusal state ends the command with reason
    // 13 and clears pending.
    r.d.handle_conn_rsp({.id = WorkerMsgId::procctrl_set_done,
                         .conn = r.a,
                         .sn = S("A"),
                         .state = MBUS_REQ_REFUSED,
                         .cmd = r.worker.got[0].cmd});
    QCOMPARE(r.d.read(1, 6).words, rst(104, 1, 13));
    QVERIFY(!r.d.pending);
}

void TstMbusCmd::negativeJointOffsetReachesTool()
{
    Rig r;
    Words &w = r.d.step221[0];
    // Stages a joint offset of magnitude 100 with the sign word set, which means -100.
    set2(w, 24, 100);
    w[23] = 1;
    QCOMPARE(r.cmd({109, 1, 1, 1}), rst(109, CST_BUSY));
    const QByteArray chunk = r.worker.got[0].chunks[0].data;
    MemData md(ID3_Step_fldd());
    // The step record follows the job and sequence blocks in the first chunk. Decoding it shows
    // the sign word folded into a signed Torque_Offset.
    md.loads(chunk.mid(BLK_JOB_SIZE + BLK_SEQ_SIZE, BLK_STEP_SIZE));
    QCOMPARE(md.dict().value(S("Torque_Offset")).toLongLong(), -100LL);
}

void TstMbusCmd::validatedForOtherToolNotWritten()
{
    Rig r;
    // Sequence 1 checked against tool A, sequence 2 against tool B: the job
    // of both is not written into B.
    QCOMPARE(r.cmd({109, 1, 0, 1}), rst(109, 0));
    r.d.seq221[0] = 2;
    // Sequence 1 was validated only against A, so writing with map id 2 (tool B) is refused with
    // reason 4 and nothing is sent.
    QCOMPARE(r.cmd({109, 2, 5, 2}), rst(109, 1, 4));
    QVERIFY(r.worker.got.isEmpty());
    // Once sequence 1 is checked against B too, it is.
    r.d.seq221[0] = 1;
    // Validating sequence 1 against B as well lets the write with map id 2 go to B.
    QCOMPARE(r.cmd({109, 2, 0, 1}), rst(109, 0));
    r.d.seq221[0] = 2;
    QCOMPARE(r.cmd({109, 2, 5, 2}), rst(109, CST_BUSY));
    QCOMPARE(r.worker.got.size(), 1);
    QCOMPARE(r.worker.got[0].sn, S("B"));
}

void TstMbusCmd::reloadSaved()
{
    Rig r;
    r.d.step221[0][1] = 0x5859; // name "XY..."
    // Action 2 writes sequence 1 for map id 1 and keeps a copy of its images. The reset word then
    // restores the defaults, as the next check shows.
    QCOMPARE(r.cmd({109, 1, 2, 1}), rst(109, CST_BUSY));
    r.d.write(40000, {1});
    QVERIFY(r.d.step221[0][1] != 0x5859);
    // A reload needs the same sequence and map id as the saved write. Sequence 2 or map id 2 finds
    // nothing and gives reason 4.
    QCOMPARE(r.cmd({110, 1, 0, 2}), rst(110, 1, 4));
    QCOMPARE(r.cmd({110, 2, 0, 1}), rst(110, 1, 4));
    QCOMPARE(r.cmd({110, 1, 0, 1}), rst(110, 0));
    QCOMPARE(r.d.step221[0][1], quint16(0x5859));
}

void TstMbusCmd::loadStoredRecord()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        FasnDbGuard guard;
        // The year callback returns 2026, so the record goes into that year's database file.
        FasnDbConn writer(guard, dir.path(), [] { return 2026; });
        // Gives the record tool serial A and record number 70000 before it is stored.
        Record rec = empty_mbus_fasndata(1);
        rec.insert(S("tool_sn"), S("A"));
        rec.insert(S("data_sn"), qint64(70000));
        QCOMPARE(insert_fasn_row(writer.acquire(), make_fasn_rec_vals(rec)).outcome,
                 FasnInsert::Stored);
        // Closes the writer before the gateway opens the same directory.
        writer.close();
    }
    int year = 2026;
    // The year is read through a reference, so changing `year` later changes which file a new
    // query would open.
    Rig r({S("STATION"), dir.path(), [&year] { return year; }});
    // Map id 2 is tool B: its record 70000 does not exist.
    QCOMPARE(r.cmd({111, 2, 1, 4464}), rst(111, 1, 7));
    QCOMPARE(r.cmd({111, 1, 1, 4464}), rst(111, 0));
    QCOMPARE(r.d.hist_fasndata.data_sn, std::optional<qint64>(70000));
    // The loaded record is 210 words long, the same length as one fasndata_ex block (30000 to
    // 30209).
    QCOMPARE(r.d.hist_fasndata.words->size(), 210);
    QCOMPARE(r.d.hist_fasndata.words->at(68), quint16(1));
    // The held record answers without a query (one would fail now).
    year = 2027;
    QCOMPARE(r.cmd({111, 1, 1, 4464}), rst(111, 0));
    // A different number, 70001, needs a query against the 2027 file, which does not exist. It
    // fails with reason 13 and drops the held record.
    QCOMPARE(r.cmd({111, 1, 1, 4465}), rst(111, 1, 13));
    QVERIFY(!r.d.hist_fasndata.tool_sn);
    // A year without its file stays without one: the gateway only reads.
    QVERIFY(!QFileInfo::exists(fasndb_path(dir.path(), 2027)));
    r.d.deinit();
}

QTEST_GUILESS_MAIN(TstMbusCmd)
#include "tst_mbus_cmd.moc"
