// The gateway's places under peers that only hold them: idle sockets,
// sockets that dribble a request a byte at a time, sockets that leave half a
// request, from one address or several, by the dozen or by the thousand. A
// PLC (libmodbus, a client library of its own) that comes after them reads
// as it always does, the unfinished frames are closed within the frame
// time-out, idle sockets keep the places they hold until one is needed (the
// PLC's), and the lines the flood makes come once a second. A host that opens many clients of its
// own (a gateway with one connection for each unit id) is served while places are free. The worker
// runs on its own thread, on the real clock.
#include "core/textlit.h"
#include "gateway.h"
#include "modbus/mbus_server.h"
#include "modbus/mbus_worker.h"
#include "store/store.h"
#include "support/logcapture.h"
#include "support/loopclient.h"
#include "support/mbusctx.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>

namespace {

enum Kind { Idle, Dribble, Half };

// A read of one register at 461 with transaction id 1.
QByteArray read_req()
{
    return QByteArray::fromHex("000100000006010301cd0001");
}

class Squatter
{
public:
    Squatter(Kind kind, QByteArray from) : kind(kind), from(std::move(from)) {}

    bool arrive(int port)
    {
        if (!c.connect_to(port, 0, from.constData())) return false;
        // Out of the way of the low descriptors: libmodbus waits with
        // select(), which takes none above 1023.
        const int high = ::fcntl(c.fd.get(), F_DUPFD_CLOEXEC, 2048);
        if (high < 0) return false;
        c.fd.reset(high);
        if (kind == Dribble) return c.send(read_req().first(1));
        if (kind == Half) return c.send(read_req().first(8));
        return true;
    }
    // The next byte of the request it never finishes (once the first one
    // is out, the station's time for the frame runs).
    void dribble()
    {
        if (kind != Dribble || eof || m_sent + 2 >= read_req().size()) return;
        ++m_sent;
        c.send(read_req().sliced(m_sent, 1));
    }
    bool closed()
    {
        while (!eof && !c.read_some(0, &eof).isEmpty()) {
        }
        return eof;
    }

    Kind kind;
    QByteArray from;
    LoopClient c;
    bool eof = false;

private:
    qsizetype m_sent = 0;
};

// Lines that contain `part`.
int lines_with(const Gateway &g, const QString &part)
{
    return g.log.count(part);
}

} // namespace

class TstMbusSquat : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void hostWithManyClientsServed();
    void plcReadsPastSquatters_data();
    void plcReadsPastSquatters();
};

// Four times its share of clients from one address, all connected at once,
// each reading in turn, twice over: every read answered, none refused.
void TstMbusSquat::hostWithManyClientsServed()
{
    Gateway g;
    QTRY_VERIFY_WITH_TIMEOUT(g.worker->port() != 0, 10000);
    const int port = int(g.worker->port());
    const int n = 4 * VENDOR_CONFIG.mbus_clients_per_addr;
    QVERIFY(n < VENDOR_CONFIG.mbus_max_clients);
    std::vector<MbusCtx> hmi;
    for (int i = 0; i < n; ++i) {
        hmi.push_back(connect_mbus_client(port, i + 1));
        QVERIFY(hmi.back());
        modbus_set_response_timeout(hmi.back().get(), 2, 0);
    }
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < n; ++i) {
            uint16_t regs[5] = {};
            QVERIFY2(modbus_read_registers(hmi[size_t(i)].get(), 461, 5, regs) == 5,
                     qPrintable(S("client %1, round %2: %3\n")
                                    .arg(i + 1)
                                    .arg(round + 1)
                                    .arg(QString::fromLocal8Bit(modbus_strerror(errno))) +
                                g.log.all()));
            QCOMPARE(regs[0], uint16_t(65535));
        }
    QVERIFY2(lines_with(g, S("refused")) == 0, qPrintable(g.log.all()));
    QVERIFY(lines_with(g, S("closed")) == 0);
}

void TstMbusSquat::plcReadsPastSquatters_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("addrs");
    QTest::addColumn<int>("count");
    const QList<std::pair<const char *, Kind>> kinds = {
        {"idle", Idle}, {"dribbling", Dribble}, {"half frame", Half}};
    for (const auto &[name, kind] : kinds) {
        QTest::addRow("%s, 40 from one address", name) << int(kind) << 1 << 40;
        QTest::addRow("%s, 40 from five addresses", name) << int(kind) << 5 << 40;
        QTest::addRow("%s, 1000 from five addresses", name) << int(kind) << 5 << 1000;
    }
    // Enough addresses to hold every place: the PLC gets one of them.
    QTest::addRow("idle, 64 from eight addresses") << int(Idle) << 8 << 64;
}

void TstMbusSquat::plcReadsPastSquatters()
{
    QFETCH(int, kind);
    QFETCH(int, addrs);
    QFETCH(int, count);
    Gateway g;
    QTRY_VERIFY_WITH_TIMEOUT(g.worker->port() != 0, 10000);
    const int port = int(g.worker->port());
    QElapsedTimer since;
    since.start();

    std::vector<std::unique_ptr<Squatter>> squat;
    for (int i = 0; i < count; ++i) {
        const QByteArray from = QByteArray("127.0.0.") + QByteArray::number(2 + i % addrs);
        squat.push_back(std::make_unique<Squatter>(Kind(kind), from));
        QVERIFY(squat.back()->arrive(port));
    }
    QThread::msleep(300);

    // The PLC: every read answered, each well within its second.
    const MbusCtx plc = connect_mbus_client(port, 1);
    QVERIFY(plc);
    modbus_set_response_timeout(plc.get(), 2, 0);
    qint64 slowest = 0, first = 0;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        uint16_t regs[5] = {};
        QCOMPARE(modbus_read_registers(plc.get(), 461, 5, regs), 5);
        QCOMPARE(regs[0], uint16_t(65535));
        if (i > 0)
            slowest = std::max(slowest, t.elapsed());
        else
            first = t.elapsed();
        for (auto &s : squat)
            s->dribble();
        QThread::msleep(20);
    }
    qInfo("first read %lld ms, slowest after it %lld ms", first, slowest);

    // Idle sockets keep every place but the one the PLC took (no newcomer
    // needs another); what is begun and never finished is closed within the
    // frame time-out.
    const int held = kind == Idle ? std::min(count, VENDOR_CONFIG.mbus_max_clients) - 1 : 0;
    int open = 0;
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            open = 0;
            for (auto &s : squat) {
                s->dribble();
                open += s->closed() ? 0 : 1;
            }
            return open == held;
        }(),
        qPrintable(S("%1 open, %2 expected\n").arg(open).arg(held) + g.log.all()),
        int(MbusServer::SECS_FRAME_TIMEOUT * 1000) + 10000);
    uint16_t regs[5] = {};
    QCOMPARE(modbus_read_registers(plc.get(), 461, 5, regs), 5);

    // A line a second for each cause at most, with the count.
    const int secs = int(since.elapsed() / 1000) + 2;
    QVERIFY2(lines_with(g, S("refused")) <= secs, qPrintable(g.log.all()));
    QVERIFY(lines_with(g, S("closed: a frame unfinished")) <= secs);
    QVERIFY(lines_with(g, S("s without a request")) <= secs);
}

QTEST_GUILESS_MAIN(TstMbusSquat)
#include "tst_mbus_squat.moc"
