// The gateway as a Modbus client meets it: the worker's server on a free
// loopback port, spoken to through libmodbus, a client library of its own,
// for every function code and the unit ids 0, 1, 7 and 255; and the worker's
// life: its queue, a port it cannot bind, a stop with clients connected.
#include "core/textlit.h"
#include "gateway.h"
#include "modbus/mbus_worker.h"
#include "store/store.h"
#include "support/logcapture.h"
#include "support/mbusctx.h"

#include <QTcpServer>
#include <QtTest>

#include <cerrno>
#include <memory>

namespace {

// The raw answer to a raw request (PDU with the unit id in front).
QByteArray raw_exchange(modbus_t *ctx, const QByteArray &req)
{
    if (modbus_send_raw_request(ctx, reinterpret_cast<const uint8_t *>(req.constData()),
                                int(req.size())) < 0)
        return {};
    uint8_t rsp[MODBUS_TCP_MAX_ADU_LENGTH];
    const int n = modbus_receive_confirmation(ctx, rsp);
    if (n < 0) return QByteArray("errno ") + QByteArray::number(errno);
    return QByteArray(reinterpret_cast<const char *>(rsp), n);
}

QByteArray hex(const char *s)
{
    return QByteArray::fromHex(s);
}

} // namespace

class TstMbusWorker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void functionCodes_data();
    void functionCodes();
    void exceptions_data();
    void exceptions();
    void functionSixEchoed();
    void trafficLogged();
    void onlyRefusalsWithTrafficOff();
    void queueServed();
    void portTaken();
    void stopWithClients();
    void idleGatewaySleeps();
};

void TstMbusWorker::functionCodes_data()
{
    QTest::addColumn<int>("uid");
    for (int uid : {0, 1, 7, 255})
        QTest::addRow("unit %d", uid) << uid;
}

void TstMbusWorker::functionCodes()
{
    QFETCH(int, uid);
    Gateway g(true);
    QTRY_VERIFY_WITH_TIMEOUT(g.worker->port() != 0, 10000);
    const MbusCtx ctx = connect_mbus_client(g.worker->port(), uid);
    QVERIFY(ctx);
    modbus_t *c = ctx.get();

    // Right after start the process block reads 65535, 0, 1, 1, 65535 in
    // every table.
    uint16_t regs[8] = {};
    QCOMPARE(modbus_read_registers(c, 461, 5, regs), 5);
    QCOMPARE(Words(regs, regs + 5), Words({65535, 0, 1, 1, 65535}));
    std::fill(std::begin(regs), std::end(regs), 0);
    QCOMPARE(modbus_read_input_registers(c, 461, 5, regs), 5);
    QCOMPARE(Words(regs, regs + 5), Words({65535, 0, 1, 1, 65535}));
    uint8_t bits[8] = {};
    QCOMPARE(modbus_read_bits(c, 461, 5, bits), 5);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(bits), 5), hex("0100010101"));
    std::fill(std::begin(bits), std::end(bits), 0);
    QCOMPARE(modbus_read_input_bits(c, 461, 5, bits), 5);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(bits), 5), hex("0100010101"));

    // Function 5: the enable wish.
    QCOMPARE(modbus_write_bit(c, 461, FALSE), 1);
    QCOMPARE(modbus_read_registers(c, 461, 1, regs), 1);
    QCOMPARE(regs[0], uint16_t(0));
    QCOMPARE(modbus_write_bit(c, 461, TRUE), 1);
    QCOMPARE(modbus_read_registers(c, 461, 1, regs), 1);
    QCOMPARE(regs[0], uint16_t(1));
    // Function 15: one coil at 463 is the job block 1 with sequence 1.
    const uint8_t one[] = {1};
    QCOMPARE(modbus_write_bits(c, 463, 1, one), 1);
    QCOMPARE(modbus_read_registers(c, 463, 2, regs), 2);
    QCOMPARE(Words(regs, regs + 2), Words({1, 1}));
    // Function 6 and 16.
    QCOMPARE(modbus_write_register(c, 463, 3), 1);
    QCOMPARE(modbus_read_registers(c, 463, 2, regs), 2);
    QCOMPARE(Words(regs, regs + 2), Words({3, 1}));
    const uint16_t pair[] = {28, 4};
    QCOMPARE(modbus_write_registers(c, 463, 2, pair), 2);
    QCOMPARE(modbus_read_input_registers(c, 463, 2, regs), 2);
    QCOMPARE(Words(regs, regs + 2), Words({28, 4}));
    // A barcode of 125 registers' reach: the whole 50-word buffer and the
    // result block it sets.
    uint16_t bc[50];
    for (int i = 0; i < 50; ++i)
        bc[i] = uint16_t(0x4100 + i);
    QCOMPARE(modbus_write_registers(c, 396, 50, bc), 50);
    uint16_t back[50] = {};
    QCOMPARE(modbus_read_registers(c, 396, 50, back), 50);
    QVERIFY(std::equal(std::begin(bc), std::end(bc), std::begin(back)));
    QCOMPARE(modbus_read_registers(c, 1, 6, regs), 6);
    QCOMPARE(Words(regs, regs + 6), Words({101, 0, 0, 0, 0, 0}));
    // The staging area at the top of the space, 125 words at once.
    uint16_t steps[125] = {};
    QCOMPARE(modbus_read_registers(c, 40187, 51, steps), 51);
    QCOMPARE(Words(steps, steps + 51), MbusData::default_step221(1));
}

void TstMbusWorker::exceptions_data()
{
    QTest::addColumn<QByteArray>("req"); // unit id and PDU
    QTest::addColumn<QByteArray>("rsp"); // unit id and PDU
    QTest::newRow("function 7") << hex("0107") << hex("018701");
    QTest::newRow("function 43") << hex("012b0e0100") << hex("01ab01");
    QTest::newRow("read at 2") << hex("010300020001") << hex("018302");
    QTest::newRow("read 7 at 1") << hex("040300010007") << hex("048302");
    QTest::newRow("read at 65535 x 2") << hex("0703ffff0002") << hex("078302");
    QTest::newRow("read quantity 0") << hex("010300010000") << hex("018303");
    QTest::newRow("read quantity 126") << hex("01030001007e") << hex("018303");
    QTest::newRow("coils 2001") << hex("0101000107d1") << hex("018103");
    QTest::newRow("coil value 0x1234") << hex("0105 01cd 1234") << hex("018503");
    QTest::newRow("write 29, 1 at 463") << hex("011001cf000204001d0001") << hex("019003");
    QTest::newRow("byte count not 2n") << hex("011001cf000203001d00") << hex("019003");
    QTest::newRow("write at 6000") << hex("010617700001") << hex("018602");
    QTest::newRow("write 2 at 40000") << hex("01069c400002") << hex("018603");
    QTest::newRow("unmapped id busy") << hex("ff047530000a") << hex("ff8406");
}

void TstMbusWorker::exceptions()
{
    QFETCH(QByteArray, req);
    QFETCH(QByteArray, rsp);
    Gateway g(true);
    QTRY_VERIFY_WITH_TIMEOUT(g.worker->port() != 0, 10000);
    const MbusCtx ctx = connect_mbus_client(g.worker->port(), uint8_t(req[0]));
    QVERIFY(ctx);
    // libmodbus puts its own transaction id and length in front.
    QCOMPARE(raw_exchange(ctx.get(), req).mid(6), rsp);
    // The connection goes on being served.
    uint16_t regs[6];
    QCOMPARE(modbus_read_registers(ctx.get(), 1, 6, regs), 6);
}

void TstMbusWorker::functionSixEchoed()
{
    Gateway g(true);
    QTRY_VERIFY_WITH_TIMEOUT(g.worker->port() != 0, 10000);
    const MbusCtx ctx = connect_mbus_client(g.worker->port(), 1);
    QVERIFY(ctx);
    // The command block cannot be read back, yet the write is echoed:
    // address 6, value 109.
    QCOMPARE(raw_exchange(ctx.get(), hex("01060006006d")).mid(6), hex("01060006006d"));
    uint16_t regs[6];
    QCOMPARE(modbus_read_registers(ctx.get(), 1, 6, regs), 6);
    QCOMPARE(Words(regs, regs + 6), Words({109, 1, 6, 0, 0, 0}));
    // 0 at 461 answers 461 and 0.
    QCOMPARE(raw_exchange(ctx.get(), hex("010601cd0000")).mid(6), hex("010601cd0000"));
}

void TstMbusWorker::trafficLogged()
{
    Gateway g(true);
    QTRY_VERIFY_WITH_TIMEOUT(g.worker->port() != 0, 10000);
    const MbusCtx ctx = connect_mbus_client(g.worker->port(), 1);
    QVERIFY(ctx);
    uint16_t regs[5];
    QCOMPARE(modbus_read_registers(ctx.get(), 461, 5, regs), 5);
    QCOMPARE(modbus_write_register(ctx.get(), 461, 5), 1);
    QCOMPARE(modbus_write_register(ctx.get(), 6000, 1), -1);
    QCOMPARE(errno, int(EMBXILADD));
    const QStringList lines = g.log.recorder().take_levelled(LogLevel::ModbusRead);
    QVERIFY2(lines.contains(S("ModbusRead: addr=461 cnt=5 data=[65535, 0, 1, 1, 65535]")),
             qPrintable(lines.join('\n')));
    QVERIFY(lines.contains(S("ModbusWrite: addr=461 cnt=1 data=[5]")));
    QVERIFY(lines.contains(S("ERROR: ModbusWrite addr=6000 cnt=1 data=[1] ILLEGAL_ADDRESS")));
}

void TstMbusWorker::onlyRefusalsWithTrafficOff()
{
    Gateway g(true);
    QTRY_VERIFY_WITH_TIMEOUT(g.worker->port() != 0, 10000);
    const MbusCtx ctx = connect_mbus_client(g.worker->port(), 1);
    QVERIFY(ctx);
    uint16_t regs[5];
    // The server logs the connection once it accepts it, which may come
    // after the client's connect returned: that line first, then the level.
    QTRY_VERIFY_WITH_TIMEOUT(g.log.has(S("modbus client connected")), 10000);
    g.log.logr()->set_level(LogLevel::Warning);
    g.log.recorder().take_levelled(); // the connection's debug lines
    QCOMPARE(modbus_read_registers(ctx.get(), 461, 5, regs), 5);
    QCOMPARE(modbus_read_registers(ctx.get(), 2, 1, regs), -1);
    QCOMPARE(g.log.recorder().take_levelled(),
             QStringList{S("ERROR: ModbusRead addr=2 cnt=1 ILLEGAL_ADDRESS")});
}

void TstMbusWorker::queueServed()
{
    Gateway g(true);
    g.worker->queue()->put_msg({.id = WorkerMsgId::tool_disconn, .sn = S("SN1")});
    g.worker->put_msg({.id = WorkerMsgId::ready});
    QTRY_VERIFY_WITH_TIMEOUT(g.log.has(S("unknown modbus req msg=ready")), 10000);
    QVERIFY(g.log.has(S("modbus on_req msg=tool_disconn")));
}

void TstMbusWorker::portTaken()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    Store st;
    LogCapture log(LogCapture::LoggerOnly, S("ModbusWorker"));
    log.logr()->set_level(LogLevel::Debug);
    MbusData data(st, log.logr(), {S("STATION"), {}, {}});
    ModbusWorker w(data, {QHostAddress::LocalHost, holder.serverPort(), MSEC_MBUS_POLL},
                   log.logr());
    w.start();
    QTRY_VERIFY_WITH_TIMEOUT(log.has(S("modbus server error: ")), 10000);
    QCOMPARE(w.port(), quint16(0));
    // The main worker's answers are still taken.
    w.put_msg({.id = WorkerMsgId::sa_job_switched, .sn = S("SN2")});
    QTRY_VERIFY_WITH_TIMEOUT(log.has(S("modbus on_req msg=sa_job_switched")), 10000);
    w.stop();
    w.wait_finished();
    QVERIFY(log.has(S("ModbusWorker mainloop ended")));
}

void TstMbusWorker::stopWithClients()
{
    Gateway g(true);
    QTRY_VERIFY_WITH_TIMEOUT(g.worker->port() != 0, 10000);
    const MbusCtx a = connect_mbus_client(g.worker->port(), 1);
    const MbusCtx b = connect_mbus_client(g.worker->port(), 7);
    QVERIFY(a && b);
    uint16_t regs[6];
    QCOMPARE(modbus_read_registers(a.get(), 1, 6, regs), 6);
    g.worker->stop();
    g.worker->wait_finished();
    QVERIFY(g.log.has(S("process_mq mainloop break")));
    QVERIFY(g.log.has(S("modbus server shutdown")));
    QCOMPARE(g.worker->port(), quint16(0));
    // The clients find their connections closed.
    QCOMPARE(modbus_read_registers(b.get(), 1, 6, regs), -1);
}

namespace {

// The CPU time of the gateway's thread so far, in seconds, from the
// scheduler's own account; -1 when it is not found.
double mbus_thread_cpu_secs()
{
    const QDir tasks(S("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(tid + S("/comm")));
        if (!name.open(QIODevice::ReadOnly) ||
            QString::fromUtf8(name.readAll()).trimmed() != S("ModbusThread"))
            continue;
        QFile stat(tasks.filePath(tid + S("/schedstat")));
        if (stat.open(QIODevice::ReadOnly))
            return QString::fromLatin1(stat.readAll()).section(QLatin1Char(' '), 0, 0).toDouble() *
                   1e-9;
    }
    return -1;
}

} // namespace

// With a client connected and nothing asked, the gateway's thread sleeps in
// its poll: a loop that came back without sleeping would take the whole
// second.
void TstMbusWorker::idleGatewaySleeps()
{
    Gateway g(true);
    QTRY_VERIFY_WITH_TIMEOUT(g.worker->port() != 0, 10000);
    const MbusCtx ctx = connect_mbus_client(g.worker->port(), 1);
    QVERIFY(ctx);
    uint16_t regs[6];
    QCOMPARE(modbus_read_registers(ctx.get(), 1, 6, regs), 6);
    const double before = mbus_thread_cpu_secs();
    QVERIFY(before >= 0);
    QTest::qWait(1000);
    const double used = mbus_thread_cpu_secs() - before;
    QVERIFY2(used < 0.1, qPrintable(QString::number(used)));
    // And it still answers at once.
    QCOMPARE(modbus_read_registers(ctx.get(), 1, 6, regs), 6);
}

QTEST_GUILESS_MAIN(TstMbusWorker)
#include "tst_mbus_worker.moc"
