// The command block end to end: the gateway hands its commands to a running
// main worker, the main worker to a simulated tool, and the answers come back
// through the Modbus queue to the result block; last, the gateway's own
// worker serves it all to a client of its own (libmodbus).
#include "core/textlit.h"
#include "db/database.h"
#include "db/sql.h"
#include "modbus/mbus_data.h"
#include "modbus/mbus_dmap.h"
#include "modbus/mbus_worker.h"
#include "store/fasndb.h"
#include "store/schemas.h"
#include "support/mbusctx.h"
#include "support/workers/workerstation.h"
#include "tooldata/tool_mdata.h"
#include "toolsim/simclient.h"
#include "workers/dataresync.h"
#include "workers/mainworker.h"
#include "workers/workerstop.h"

#include <QThreadPool>
#include <QtTest>

namespace {

using Id = WorkerMsgId;
constexpr int kWait = 20000;
const QString kSn = S("SN0000020");

Words rst(quint16 op, quint16 st, quint16 reason = 0, quint16 v = 0)
{
    return {op, st, reason, v, 0, 0};
}

// A station with its main worker, one simulated tool online and mapped to
// Modbus id 1, and the gateway linked to the main worker.
struct Station : WorkerStation
{
    std::unique_ptr<MbusData> d;
    QList<WorkerMsg> posts;
    SimClient sim;

    Station()
        : sim([] {
              SimIdentity id;
              id.sn = kSn;
              id.name = S("T-020");
              id.ctrl_mode = 1;
              return id;
          }())
    {
        d = std::make_unique<MbusData>(
            store, std::make_shared<Logger>(S("t_mbus")),
            MbusData::Options{S("STATION"), dir.path(), [this] { return year.load(); }});
        d->setup_worker(
            {.tool_worker = main.get(),
             .get_tool_conn = [this](const QString &sn) { return main->get_tool_conn(sn); },
             .post = [this](const WorkerMsg &m) { posts.append(m); }});
    }
    ~Station()
    {
        stop();
        d->deinit();
    }
    bool start()
    {
        if (!WorkerStation::start(kWait)) return false;
        sim.connect_to(S("127.0.0.1"), quint16(main->tool_port()));
        if (!QTest::qWaitFor([this] { return sim.is_online() && main->get_tool_conn(kSn); }, kWait))
            return false;
        const auto guard = store.mutex.scope();
        store.mbus_cid_tools[1] = Record{{S("conf_id"), qint64(1)}, {S("tool_sn"), kSn}};
        store.syn_info.insert(kSn, SynInfo{});
        return true;
    }
    // Gives a command and waits until the result block leaves busy, taking
    // the main worker's answers as the Modbus worker does.
    Words run(const Words &req)
    {
        d->write(6, req);
        return wait();
    }
    Words wait()
    {
        (void)QTest::qWaitFor(
            [this] {
                for (const WorkerMsg &m : mbus->take_all())
                    d->handle_conn_rsp(m);
                return d->rst6[1] != CST_BUSY;
            },
            kWait);
        return d->read(1, 6).words;
    }
};

} // namespace

class TstMbusE2e : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void operationsThroughTheTool();
    void toolGoesWhileCommandPending();
    void burstLeavesOneRequestQueued();
    void answerOfReplacedCommandDropped();
    void clientOfItsOwnAgainstTheGateway();
};

namespace {

// The process-control requests the tool has received.
int proc_requests(SimClient &sim)
{
    int n = 0;
    for (const simframe::Frame &f : sim.tool().received)
        if (f.msgid == SimTool::CTRL && !f.data.isEmpty() &&
            uint8_t(f.data[0]) == SimTool::CTRL_PROC)
            ++n;
    return n;
}

// `n` holding registers from `adr`, in reads of at most 125 words; empty
// when the gateway answers with an exception.
Words read_words(modbus_t *c, int adr, int n)
{
    Words w(n, 0);
    for (int at = 0; at < n; at += 125) {
        const int k = std::min(125, n - at);
        if (modbus_read_registers(c, adr + at, k, w.data() + at) != k) return {};
    }
    return w;
}

// The gateway's own worker serving the station's state on a free loopback
// port, linked to its main worker as the station links them.
struct Gateway
{
    explicit Gateway(Station &st)
        : worker(*st.d, ModbusWorkerOptions{QHostAddress::LocalHost, 0, MSEC_MBUS_POLL})
    {
        worker.link(*st.main);
        worker.start();
    }
    ~Gateway()
    {
        worker.stop();
        worker.wait_finished();
    }
    ModbusWorker worker;
};

} // namespace

void TstMbusE2e::operationsThroughTheTool()
{
    Station st;
    QVERIFY(st.start());

    QCOMPARE(st.run({101, 1}), rst(101, 1, 3));
    st.d->write(396, {0x4142, 0x4300});
    QCOMPARE(st.run({101, 1}), rst(101, 0));

    QCOMPARE(st.run({104, 1, 459}), rst(104, 0));
    st.sim.tool().refused_actions.insert(10);
    QCOMPARE(st.run({104, 1, 460}), rst(104, 1, 8));

    st.d->write(463, {3, 2});
    QCOMPARE(st.run({104, 1, 463}), rst(104, 0));
    QCOMPARE(st.posts.size(), 3);
    QCOMPARE(st.posts.last().id, Id::mbus_switch_sa_job);

    QCOMPARE(st.run({107, 1}), rst(107, 0));
    QCOMPARE(st.d->read(290, 21).exc, MbExc::None);

    // A job of two sequences written into job block 4: one chunk.
    // The simulated tool reaches 12 N.m: the least step is 0.12 N.m, so the
    // default high torque of 1.6 N.m over a target of 1.5 is refused.
    QCOMPARE(st.run({109, 1, 0, 1}), rst(109, 1, 3, 40213));
    st.d->step221[0][27] = 2000;
    QCOMPARE(st.run({109, 1, 0, 1}), rst(109, 0));
    st.d->seq221[0] = 2;
    QCOMPARE(st.run({109, 1, 4, 2}), rst(109, 0));
    const QByteArray job = st.sim.tool().memory().job(3);
    QCOMPARE(job.mid(BLK_JOB_SIZE + BLK_SEQ_FULL_SIZE, BLK_SEQ_SIZE + BLK_STEP_SIZE),
             st.d->dump_jss221_fwraw(2, kSn)->first().data.mid(BLK_JOB_SIZE + BLK_SEQ_FULL_SIZE));

    // Four sequences: two chunks, busy until the second is written.
    for (quint16 q = 3; q <= 4; ++q) {
        st.d->seq221[0] = q;
        QCOMPARE(st.run({109, 1, 0, q}), rst(109, 0));
    }
    QCOMPARE(st.run({109, 1, 5, 4}), rst(109, 0));
    const auto chunks = st.d->dump_jss221_fwraw(4, kSn);
    QCOMPARE(chunks->size(), 2);
    QCOMPARE(st.sim.tool().memory().job(4).mid(JOB_BLOCK_PART1_SIZE, chunks->at(1).data.size()),
             chunks->at(1).data);
}

void TstMbusE2e::toolGoesWhileCommandPending()
{
    Station st;
    QVERIFY(st.start());
    st.sim.set_silent(true);
    st.d->write(6, {104, 1, 459});
    QCOMPARE(st.d->read(1, 6).words, rst(104, CST_BUSY));
    st.sim.disconnect_from();
    QCOMPARE(st.wait(), rst(104, 1, 5));
}

// A client that rewrites "sequence skip" a thousand times in a burst: the
// tool is asked once for the command in flight and once for the last one,
// never a thousand times long after.
void TstMbusE2e::burstLeavesOneRequestQueued()
{
    Station st;
    QVERIFY(st.start());
    // The first request is still unanswered when the burst has been taken in.
    st.sim.set_answer_delay_ms(300);
    const int before = proc_requests(st.sim);
    for (int i = 0; i < 1000; ++i)
        st.d->write(6, {104, 1, 468});
    QCOMPARE(st.wait(), rst(104, 0));
    // Whatever was still queued would reach the tool now.
    QTest::qWait(300);
    QVERIFY2(proc_requests(st.sim) - before <= 2,
             qPrintable(QString::number(proc_requests(st.sim) - before)));
}

// TR clear, then at once sequence clear, which the tool refuses: the first
// command's answer does not end the second, whose own answer is shown.
void TstMbusE2e::answerOfReplacedCommandDropped()
{
    Station st;
    QVERIFY(st.start());
    st.sim.set_answer_delay_ms(50);
    st.sim.tool().refused_actions.insert(9);
    st.d->write(6, {104, 1, 459});
    st.d->write(6, {104, 1, 460});
    QCOMPARE(st.wait(), rst(104, 0));
    st.sim.tool().refused_actions = {10};
    st.d->write(6, {104, 1, 459});
    st.d->write(6, {104, 1, 460});
    QCOMPARE(st.wait(), rst(104, 1, 8));
}

// A Modbus client of its own (libmodbus) against the running gateway, main
// worker and tool: "sequence skip" written a thousand times in a burst
// reaches the tool at most twice (the request in flight and one queued),
// and after a tool result the map id's result block equals the stored row
// as the gateway loads it back from the yearly database.
void TstMbusE2e::clientOfItsOwnAgainstTheGateway()
{
    Station st;
    Gateway gw(st);
    QVERIFY(st.start());
    QTRY_VERIFY_WITH_TIMEOUT(gw.worker.port() != 0, kWait);
    const MbusCtx ctx = connect_mbus_client(gw.worker.port(), 1);
    QVERIFY(ctx);
    modbus_t *c = ctx.get();
    const auto wait_done = [&] {
        Words w;
        (void)QTest::qWaitFor(
            [&] {
                w = read_words(c, 1, 6);
                return w.size() == 6 && w.at(1) != CST_BUSY;
            },
            kWait);
        return w;
    };

    // The tool answers late; it reads nothing while the client writes (this
    // thread runs it), so every write but the first meets a command pending.
    st.sim.set_answer_delay_ms(300);
    const int before = proc_requests(st.sim);
    const uint16_t skip[] = {104, 1, 468};
    for (int i = 0; i < 1000; ++i)
        QCOMPARE(modbus_write_registers(c, 6, 3, skip), 3);
    QCOMPARE(wait_done(), rst(104, 0));
    QTest::qWait(600);
    const int asked = proc_requests(st.sim) - before;
    QVERIFY2(asked >= 1 && asked <= 2, qPrintable(QString::number(asked)));

    // A result of the tool, mapped to id 1.
    st.sim.set_answer_delay_ms(0);
    {
        const auto guard = st.store.mutex.scope();
        st.store.mbus_tool_cids.insert(kSn, 1);
    }
    const uint32_t dsn = st.sim.send_result(2, 20);
    QTRY_COMPARE_WITH_TIMEOUT(st.gui->stored_live, 1, kWait);
    const qint64 system_sn = st.gui->stored_rows.first().at(0).toLongLong();
    // Words 87-88: system_sn; 119-120: data_sn; 68: the map id.
    const auto u32 = [](const Words &w, int at) { return (qint64(w.at(at)) << 16) | w.at(at + 1); };
    Words live;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            live = read_words(c, adr_fasndata_ex(1), SZ_FASNREC);
            return live.size() == SZ_FASNREC && u32(live, 87) == system_sn;
        }(),
        kWait);
    QCOMPARE(u32(live, 119), qint64(dsn));
    QCOMPARE(live.at(68), quint16(1));

    // The same record loaded from the database by the gateway (command 111).
    const uint16_t hist[] = {111, 1, uint16_t(dsn >> 16), uint16_t(dsn & 0xffff)};
    QCOMPARE(modbus_write_registers(c, 6, 4, hist), 4);
    QCOMPARE(wait_done(), rst(111, 0));
    QCOMPARE(read_words(c, ADR_HIST_FASNDATA, SZ_HIST_FASNDATA), live);
}

QTEST_GUILESS_MAIN(TstMbusE2e)
#include "tst_mbus_e2e.moc"
