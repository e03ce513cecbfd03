// The gateway's server against clients that misbehave: one that keeps
// sending refused requests, more clients than the limit, and clients that go
// silent. Server and clients share the test's event loop; the server's clock
// is the test's.
#include "core/textlit.h"
#include "modbus/mbus_data.h"
#include "modbus/mbus_dblk.h"
#include "modbus/mbus_server.h"
#include "store/store.h"
#include "support/logcapture.h"

#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

// A read of one register at `addr` with transaction id `tid`.
QByteArray read_req(quint16 tid, quint16 addr)
{
    QByteArray f;
    for (quint16 v : {tid, quint16(0), quint16(6)}) {
        f.append(char(v >> 8));
        f.append(char(v & 0xff));
    }
    f.append(char(1));
    f.append(char(3));
    f.append(char(addr >> 8));
    f.append(char(addr & 0xff));
    f.append(char(0));
    f.append(char(1));
    return f;
}

constexpr qsizetype EXC_ANSWER_SIZE = 9;

struct Rig
{
    explicit Rig(MbusServerOptions opts)
    {
        opts.clock = [this] { return t; };
        block = std::make_unique<MbusDataBlock>(data, log.logr(), [this] { return t; });
        serv = std::make_unique<MbusServer>(*block, log.logr(), opts);
    }
    std::unique_ptr<QTcpSocket> client()
    {
        auto c = std::make_unique<QTcpSocket>();
        c->connectToHost(QHostAddress::LocalHost, serv->port());
        return c;
    }

    double t = 100;
    Store st;
    LogCapture log{LogCapture::LoggerOnly, S("ModbusWorker")};
    MbusData data{st, log.logr(), {S("STATION"), {}, {}}};
    std::unique_ptr<MbusDataBlock> block;
    std::unique_ptr<MbusServer> serv;
};

} // namespace

class TstMbusServer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void refusalsOfOneClientLoggedOnceASecond();
    void clientsOverTheLimitRefused();
    void silentClientsClosed();
};

// 26,000 refused requests a second must not write 26,000 lines: one a
// second per client, the next one carrying the count.
void TstMbusServer::refusalsOfOneClientLoggedOnceASecond()
{
    Rig r({});
    QVERIFY(r.serv->listen(QHostAddress::LocalHost, 0));
    const auto c = r.client();
    QVERIFY(c->waitForConnected(5000));
    const int n = 1000;
    QByteArray burst;
    for (int i = 0; i < n; ++i)
        burst += read_req(quint16(i), 2);
    c->write(burst);
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += c->readAll(), got.size() >= n * EXC_ANSWER_SIZE), 20000);
    QCOMPARE(got.size(), n * EXC_ANSWER_SIZE);
    QCOMPARE(r.log.count(S("ModbusRead addr=2 cnt=1 ILLEGAL_ADDRESS")), 1);

    r.t += 1.0;
    c->write(read_req(1, 2));
    QTRY_COMPARE_WITH_TIMEOUT(r.log.count(S("ModbusRead addr=2 cnt=1 ILLEGAL_ADDRESS")), 2, 10000);
    QVERIFY2(r.log.has(S("ILLEGAL_ADDRESS (1000 refused from 127.0.0.1 since the last line)")),
             qPrintable(r.log.all()));
}

void TstMbusServer::clientsOverTheLimitRefused()
{
    Rig r({.max_clients = 2, .idle_secs = 0, .clock = {}});
    QVERIFY(r.serv->listen(QHostAddress::LocalHost, 0));
    const auto a = r.client(), b = r.client();
    QVERIFY(a->waitForConnected(5000) && b->waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(r.serv->client_count(), 2, 10000);
    std::vector<std::unique_ptr<QTcpSocket>> more;
    for (int i = 0; i < 5; ++i)
        more.push_back(r.client());
    for (const auto &m : more)
        QTRY_COMPARE_WITH_TIMEOUT(m->state(), QAbstractSocket::UnconnectedState, 10000);
    QCOMPARE(r.serv->client_count(), 2);
    QCOMPARE(r.log.count(S("refused: 2 clients connected (the limit)")), 1);
    // The clients within the limit are served as before.
    a->write(read_req(7, 1));
    QTRY_COMPARE_WITH_TIMEOUT(a->bytesAvailable(), qint64(7 + 2 + 2), 10000);

    // One leaves: the next one is taken; a later refusal carries the count.
    b->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(r.serv->client_count(), 1, 10000);
    const auto c = r.client();
    QTRY_COMPARE_WITH_TIMEOUT(r.serv->client_count(), 2, 10000);
    QCOMPARE(c->state(), QAbstractSocket::ConnectedState);
    r.t += 1.0;
    const auto d = r.client();
    QTRY_COMPARE_WITH_TIMEOUT(d->state(), QAbstractSocket::UnconnectedState, 10000);
    QVERIFY2(r.log.has(S("(the limit) (5 since the last line)")), qPrintable(r.log.all()));
}

void TstMbusServer::silentClientsClosed()
{
    Rig r({.max_clients = 32, .idle_secs = 10, .clock = {}});
    QVERIFY(r.serv->listen(QHostAddress::LocalHost, 0));
    const auto talker = r.client(), silent = r.client();
    QVERIFY(talker->waitForConnected(5000) && silent->waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(r.serv->client_count(), 2, 10000);

    r.t += 6;
    talker->write(read_req(1, 1));
    QTRY_VERIFY_WITH_TIMEOUT(talker->bytesAvailable() > 0, 10000);
    r.t += 4.5; // the silent one 10.5 s, the talker 4.5 s
    r.serv->close_idle_clients();
    QTRY_COMPARE_WITH_TIMEOUT(silent->state(), QAbstractSocket::UnconnectedState, 10000);
    QCOMPARE(talker->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(r.serv->client_count(), 1);
    r.t += 6;
    r.serv->close_idle_clients();
    QTRY_COMPARE_WITH_TIMEOUT(talker->state(), QAbstractSocket::UnconnectedState, 10000);
}

QTEST_GUILESS_MAIN(TstMbusServer)
#include "tst_mbus_server.moc"
