// The gateway's server against clients that misbehave: one that keeps
// sending refused requests, more clients than the limit, and clients that go
// silent. Server and clients share the test's thread: the clients run on its
// event loop, and the server makes a pass each millisecond of it (MbusPump);
// the server's clock is the test's.
#include "core/textlit.h"
#include "modbus/mbus_data.h"
#include "modbus/mbus_dblk.h"
#include "modbus/mbus_dmap.h"
#include "modbus/mbus_server.h"
#include "store/store.h"
#include "support/logcapture.h"
#include "support/mbuspump.h"

#include <QTcpSocket>
#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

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
        pump = std::make_unique<MbusPump>(*serv);
    }
    // A client of the server, from `from` (a loopback address) or 127.0.0.1.
    std::unique_ptr<QTcpSocket> client(const char *from = nullptr)
    {
        auto c = std::make_unique<QTcpSocket>();
        if (from) c->bind(QHostAddress(QString::fromLatin1(from)));
        c->connectToHost(QHostAddress::LocalHost, serv->port());
        return c;
    }

    double t = 100;
    Store st;
    LogCapture log{LogCapture::LoggerOnly, S("ModbusWorker")};
    MbusData data{st, log.logr(), {S("STATION"), {}, {}}};
    std::unique_ptr<MbusDataBlock> block;
    std::unique_ptr<MbusServer> serv;
    std::unique_ptr<MbusPump> pump;
};

} // namespace

class TstMbusServer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void refusalsOfOneClientLoggedOnceASecond();
    void clientsOverTheLimitWaitForAnIdlePlace();
    void placeGivenByTheAddressHoldingMost();
    void addressBeyondItsShareWhilePlacesAreFree();
    void lentPlaceTakenBackWhenWanted_data();
    void lentPlaceTakenBackWhenWanted();
    void fullPoolTakesLentPlacesBack();
    void unfinishedFrameClosed();
    void silentClientsClosed();
    void requestsInAnyCutAnsweredInOrder();
    void clientThatReadsLateGetsEveryAnswer();
    void peerNamedAndGoingLogged();
    void clientClosingMidFrameDropped_data();
    void clientClosingMidFrameDropped();
    void clientGoneWhileItsAnswersWaitClosed();
    void clientsAtTheLimitServedTogether();
    void acceptRetriedAfterDescriptorsRanOut();
    void listensOnTheAddressAsked_data();
    void listensOnTheAddressAsked();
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

// More clients than places: none is refused, the newcomers wait; once a
// client has waited its grace without a whole request, the first newcomer
// gets its place, and the client that keeps asking keeps its own.
void TstMbusServer::clientsOverTheLimitWaitForAnIdlePlace()
{
    Rig r({.max_clients = 2, .idle_secs = 0, .clock = {}, .per_addr = 2});
    QVERIFY(r.serv->listen(QHostAddress::LocalHost, 0));
    const auto a = r.client(), b = r.client();
    QVERIFY(a->waitForConnected(5000) && b->waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(r.serv->client_count(), 2, 10000);
    std::vector<std::unique_ptr<QTcpSocket>> more;
    for (int i = 0; i < 5; ++i)
        more.push_back(r.client());
    QTest::qWait(300);
    for (const auto &m : more)
        QCOMPARE(m->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(r.serv->client_count(), 2);
    QVERIFY2(!r.log.has(S("refused")), qPrintable(r.log.all()));

    // a asks half-way through the grace; b has then waited it whole
    // without a request: the first newcomer takes b's place, and the rest
    // wait on.
    const quint16 b_port = b->localPort();
    r.t += 0.6;
    a->write(read_req(7, 1));
    QTRY_COMPARE_WITH_TIMEOUT(a->bytesAvailable(), qint64(7 + 2 + 2), 10000);
    r.t += 0.6;
    QTRY_COMPARE_WITH_TIMEOUT(b->state(), QAbstractSocket::UnconnectedState, 10000);
    more[0]->write(read_req(8, 1));
    QTRY_COMPARE_WITH_TIMEOUT(more[0]->bytesAvailable(), qint64(11), 10000);
    QTest::qWait(300);
    QCOMPARE(a->state(), QAbstractSocket::ConnectedState);
    for (size_t i = 1; i < more.size(); ++i)
        QCOMPARE(more[i]->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(r.serv->client_count(), 2);
    QVERIFY2(r.log.has(S("modbus client 127.0.0.1:%1 closed for 127.0.0.1:%2: 1.2 s without a "
                         "request")
                           .arg(b_port)
                           .arg(more[0]->localPort())),
             qPrintable(r.log.all()));

    // Later both places have waited again: the next two come in.
    r.t += MbusServer::SECS_ROOM_GRACE + 0.1;
    QTRY_COMPARE_WITH_TIMEOUT(a->state(), QAbstractSocket::UnconnectedState, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(more[0]->state(), QAbstractSocket::UnconnectedState, 10000);
    more[1]->write(read_req(9, 1));
    QTRY_COMPARE_WITH_TIMEOUT(more[1]->bytesAvailable(), qint64(11), 10000);
    QCOMPARE(r.serv->client_count(), 2);
    QVERIFY(!r.log.has(S("refused")));
}

// A full pool makes room from the address holding the most places, even
// when a client of another address has waited longer.
void TstMbusServer::placeGivenByTheAddressHoldingMost()
{
    Rig r({.max_clients = 4, .idle_secs = 0, .clock = {}, .per_addr = 4});
    QVERIFY(r.serv->listen(QHostAddress::LocalHost, 0));
    const auto lone = r.client("127.0.0.3");
    QVERIFY(lone->waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(r.serv->client_count(), 1, 10000);
    r.t += 0.5;
    std::vector<std::unique_ptr<QTcpSocket>> many;
    for (int i = 0; i < 3; ++i)
        many.push_back(r.client("127.0.0.2"));
    QTRY_COMPARE_WITH_TIMEOUT(r.serv->client_count(), 4, 10000);
    r.t += MbusServer::SECS_ROOM_GRACE + 0.1;
    const auto plc = r.client("127.0.0.4");
    QVERIFY(plc->waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(many[0]->state(), QAbstractSocket::UnconnectedState, 10000);
    plc->write(read_req(1, 1));
    QTRY_COMPARE_WITH_TIMEOUT(plc->bytesAvailable(), qint64(11), 10000);
    QCOMPARE(lone->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(many[1]->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(r.serv->client_count(), 4);
}

// While places are free an address is served beyond its share (a gateway
// opening a connection for each unit id, a master opening its connections
// ahead of use): every client of it is answered, and those that have not
// asked yet keep their places however long they wait, while no newcomer
// needs them; they are answered when they ask at last.
void TstMbusServer::addressBeyondItsShareWhilePlacesAreFree()
{
    Rig r({.max_clients = 32, .idle_secs = 0, .clock = {}, .per_addr = 2});
    QVERIFY(r.serv->listen(QHostAddress::LocalHost, 0));
    std::vector<std::unique_ptr<QTcpSocket>> cs;
    for (int i = 0; i < 7; ++i)
        cs.push_back(r.client("127.0.0.2"));
    for (const auto &c : cs)
        QVERIFY(c->waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(r.serv->client_count(), 7, 10000);
    // The first, the third and the last three ask; the second and the
    // fourth do not yet.
    const std::vector<size_t> asking = {0, 2, 4, 5, 6};
    for (size_t i : asking)
        cs[i]->write(read_req(quint16(i), 1));
    for (size_t i : asking)
        QTRY_COMPARE_WITH_TIMEOUT(cs[i]->bytesAvailable(), qint64(11), 10000);
    QVERIFY2(!r.log.has(S("refused")), qPrintable(r.log.all()));

    for (double secs : {MbusServer::SECS_LENT_GRACE + 2, 60.0}) {
        r.t += secs;
        QTest::qWait(100);
        for (const auto &c : cs)
            QCOMPARE(c->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(r.serv->client_count(), 7);
    }
    for (size_t i : {1, 3}) {
        cs[i]->write(read_req(quint16(i), 1));
        QTRY_COMPARE_WITH_TIMEOUT(cs[i]->bytesAvailable(), qint64(11), 10000);
    }
    QVERIFY2(!r.log.has(S("closed")), qPrintable(r.log.all()));

    // A silent one within the share stays.
    const auto quiet = r.client("127.0.0.3");
    QVERIFY(quiet->waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(r.serv->client_count(), 8, 10000);
    r.t += MbusServer::SECS_LENT_GRACE + 1;
    QTest::qWait(100);
    QCOMPARE(quiet->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(r.serv->client_count(), 8);
}

void TstMbusServer::lentPlaceTakenBackWhenWanted_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<double>("waited");
    QTest::addColumn<QString>("goes");
    // A client on a lent place that has not asked within its grace gives
    // its place to a newcomer from any address.
    QTest::newRow("newcomer below its share") << S("127.0.0.4") << 5.0 << S("lent");
    QTest::newRow("newcomer at its share") << S("127.0.0.3") << 5.0 << S("lent");
    QTest::newRow("newcomer of the lending address") << S("127.0.0.2") << 5.0 << S("lent");
    // Within its grace it keeps its place: the newcomer's address, at its
    // share, gives one of its own.
    QTest::newRow("newcomer at its share, within the grace") << S("127.0.0.3") << 2.0 << S("own");
}

// A full pool: 127.0.0.2 holds its two and a third place lent, whose client
// has not asked yet; 127.0.0.3 holds one, the newcomer's address one more.
// The lent place stays for as long as no newcomer needs it, then goes to the
// first that does, and no client that asked loses its place for it.
void TstMbusServer::lentPlaceTakenBackWhenWanted()
{
    QFETCH(QString, from);
    QFETCH(double, waited);
    QFETCH(QString, goes);
    const QByteArray addr = from.toLatin1();
    Rig r({.max_clients = 5, .idle_secs = 0, .clock = {}, .per_addr = 2});
    QVERIFY(r.serv->listen(QHostAddress::LocalHost, 0));
    std::vector<std::unique_ptr<QTcpSocket>> asking;
    // Connects a client and has its request answered.
    const auto arrive = [&](const char *at) {
        asking.push_back(r.client(at));
        QTcpSocket &c = *asking.back();
        c.write(read_req(quint16(asking.size()), 1));
        return QTest::qWaitFor([&] { return c.bytesAvailable() == 11; }, 10000);
    };
    QVERIFY(arrive("127.0.0.2"));
    QVERIFY(arrive("127.0.0.2"));
    r.t += 0.5;
    const auto lent = r.client("127.0.0.2");
    QVERIFY(lent->waitForConnected(5000));
    const quint16 lent_port = lent->localPort();
    QTRY_COMPARE_WITH_TIMEOUT(r.serv->client_count(), 3, 10000);
    QVERIFY(arrive("127.0.0.3"));
    r.t += 0.5;
    QVERIFY(arrive(addr.constData()));
    QCOMPARE(r.serv->client_count(), 5);

    r.t += waited - 0.5;
    QTest::qWait(100);
    QCOMPARE(lent->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(r.serv->client_count(), 5);

    const auto late = r.client(addr.constData());
    late->write(read_req(99, 1));
    QTRY_COMPARE_WITH_TIMEOUT(late->bytesAvailable(), qint64(11), 10000);
    QCOMPARE(r.serv->client_count(), 5);
    // 127.0.0.3's first client is its own that has waited longest.
    QTcpSocket *gone = goes == S("lent") ? lent.get() : asking[2].get();
    QTRY_COMPARE_WITH_TIMEOUT(gone->state(), QAbstractSocket::UnconnectedState, 10000);
    QTest::qWait(100);
    for (const auto &c : asking)
        if (c.get() != gone) QCOMPARE(c->state(), QAbstractSocket::ConnectedState);
    if (gone != lent.get()) QCOMPARE(lent->state(), QAbstractSocket::ConnectedState);
    if (goes == S("lent"))
        QVERIFY2(r.log.has(S("modbus client 127.0.0.2:%1 closed for %2:%3: no request in %4 s on "
                             "a place lent beyond 127.0.0.2's share of 2")
                               .arg(lent_port)
                               .arg(from)
                               .arg(late->localPort())
                               .arg(waited, 0, 'f', 1)),
                 qPrintable(r.log.all()));
    QVERIFY(!r.log.has(S("refused")));
}

// A full pool: a newcomer whose address holds less than its share takes at
// once the place of the longest idle client of the address holding the
// most beyond its own; one whose address holds its share is refused (a
// line a second) while its own clients are within their grace, and takes
// the place of its own that waited longest after it.
void TstMbusServer::fullPoolTakesLentPlacesBack()
{
    Rig r({.max_clients = 6, .idle_secs = 0, .clock = {}, .per_addr = 2});
    QVERIFY(r.serv->listen(QHostAddress::LocalHost, 0));
    const auto mine = r.client("127.0.0.3");
    QVERIFY(mine->waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(r.serv->client_count(), 1, 10000);
    std::vector<std::unique_ptr<QTcpSocket>> many;
    for (int i = 0; i < 5; ++i) {
        many.push_back(r.client("127.0.0.2"));
        QTRY_COMPARE_WITH_TIMEOUT(r.serv->client_count(), i + 2, 10000);
        r.t += 0.01;
    }
    // All ask, the third last of all: the first is now the longest idle.
    for (size_t i : {0, 1, 3, 4, 2}) {
        many[i]->write(read_req(quint16(i), 1));
        QTRY_COMPARE_WITH_TIMEOUT(many[i]->bytesAvailable(), qint64(11), 10000);
        r.t += 0.01;
    }
    const auto plc = r.client("127.0.0.4");
    plc->write(read_req(9, 1));
    QTRY_COMPARE_WITH_TIMEOUT(plc->bytesAvailable(), qint64(11), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(many[0]->state(), QAbstractSocket::UnconnectedState, 10000);
    for (size_t i = 1; i < many.size(); ++i)
        QCOMPARE(many[i]->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(mine->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(r.serv->client_count(), 6);

    // 127.0.0.3 holds one of its two: its second comes in the same way.
    const auto mine2 = r.client("127.0.0.3");
    mine2->write(read_req(10, 1));
    QTRY_COMPARE_WITH_TIMEOUT(mine2->bytesAvailable(), qint64(11), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(many[1]->state(), QAbstractSocket::UnconnectedState, 10000);

    // Its third: every place taken, 127.0.0.3 at its share, its own within
    // their grace: refused at once.
    std::vector<std::unique_ptr<QTcpSocket>> over;
    for (int i = 0; i < 3; ++i)
        over.push_back(r.client("127.0.0.3"));
    for (const auto &o : over)
        QTRY_COMPARE_WITH_TIMEOUT(o->state(), QAbstractSocket::UnconnectedState, 10000);
    QCOMPARE(r.log.count(S("refused")), 1);
    QVERIFY2(r.log.has(S("every place is taken, 2 of them by 127.0.0.3 (its share: 2)")),
             qPrintable(r.log.all()));
    QCOMPARE(r.serv->client_count(), 6);

    // Once they waited their grace, its newcomer takes the place of its own
    // that waited longest.
    r.t += MbusServer::SECS_ROOM_GRACE + 0.1;
    mine2->write(read_req(11, 1));
    QTRY_COMPARE_WITH_TIMEOUT(mine2->bytesAvailable(), qint64(22), 10000);
    const auto again = r.client("127.0.0.3");
    again->write(read_req(12, 1));
    QTRY_COMPARE_WITH_TIMEOUT(again->bytesAvailable(), qint64(11), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(mine->state(), QAbstractSocket::UnconnectedState, 10000);
    QCOMPARE(mine2->state(), QAbstractSocket::ConnectedState);
    for (size_t i = 2; i < many.size(); ++i)
        QCOMPARE(many[i]->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(r.serv->client_count(), 6);
}

// A frame begun must be whole within the frame time-out: one finished in
// time is answered, one left unfinished closes its client (a line a
// second), however the client dribbles its bytes.
void TstMbusServer::unfinishedFrameClosed()
{
    Rig r({.max_clients = 32, .idle_secs = 0, .clock = {}});
    QVERIFY(r.serv->listen(QHostAddress::LocalHost, 0));
    const auto slow = r.client(), dribbler = r.client(), other = r.client();
    QVERIFY(slow->waitForConnected(5000) && dribbler->waitForConnected(5000) &&
            other->waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(r.serv->client_count(), 3, 10000);
    const quint16 dribbler_port = dribbler->localPort();
    const QByteArray req = read_req(1, 1);
    slow->write(req.first(5));
    dribbler->write(req.first(1));
    QTest::qWait(200);
    r.t += MbusServer::SECS_FRAME_TIMEOUT - 0.2;
    slow->write(req.sliced(5));
    QTRY_COMPARE_WITH_TIMEOUT(slow->bytesAvailable(), qint64(11), 10000);
    r.t -= 0.3;
    for (int i = 1; i < 4; ++i) {
        dribbler->write(req.sliced(i, 1));
        QTest::qWait(100);
        r.t += 0.1;
    }
    r.serv->close_slow_frames();
    QCOMPARE(dribbler->state(), QAbstractSocket::ConnectedState);
    // The time-out counts from the frame's first byte, not its last.
    r.t += 0.3;
    QTRY_COMPARE_WITH_TIMEOUT(dribbler->state(), QAbstractSocket::UnconnectedState, 10000);
    QVERIFY2(
        r.log.has(
            S("modbus client 127.0.0.1:%1 closed: a frame unfinished for 3 s").arg(dribbler_port)),
        qPrintable(r.log.all()));
    // The finished one went on; a new frame of it has its own time.
    slow->write(req.first(3));
    QTest::qWait(200);
    r.t += MbusServer::SECS_FRAME_TIMEOUT - 0.5;
    r.serv->close_slow_frames();
    QCOMPARE(slow->state(), QAbstractSocket::ConnectedState);
    r.t += 0.6;
    QTRY_COMPARE_WITH_TIMEOUT(slow->state(), QAbstractSocket::UnconnectedState, 10000);
    QCOMPARE(r.log.count(S("closed: a frame unfinished")), 2);
    QCOMPARE(other->state(), QAbstractSocket::ConnectedState);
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

// The transaction ids of a run of read answers of `words` words each, in
// the order they came; empty when a frame is not such an answer.
QList<int> answer_tids(const QByteArray &got, int words)
{
    const qsizetype size = 9 + 2 * words;
    QList<int> tids;
    for (qsizetype at = 0; at + size <= got.size(); at += size) {
        const QByteArray f = got.mid(at, size);
        if (f.at(7) != 3 || uint8_t(f.at(8)) != 2 * words) return {};
        tids.append((uint8_t(f.at(0)) << 8) | uint8_t(f.at(1)));
    }
    return tids;
}

// Requests many to a segment, and one a byte at a time, are answered each
// once, whole and in order.
void TstMbusServer::requestsInAnyCutAnsweredInOrder()
{
    Rig r({});
    QVERIFY(r.serv->listen(QHostAddress::LocalHost, 0));
    const auto c = r.client();
    QVERIFY(c->waitForConnected(5000));
    QByteArray burst;
    for (int i = 0; i < 300; ++i)
        burst += read_req(quint16(i), 1);
    // The last request's first half rides with the burst.
    const QByteArray last = read_req(300, 1);
    c->write(burst + last.first(5));
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += c->readAll(), got.size() >= 300 * 11), 10000);
    for (char b : last.sliced(5)) {
        QTest::qWait(5);
        c->write(QByteArray(1, b));
    }
    const auto partial = got.size();
    QTRY_VERIFY_WITH_TIMEOUT((got += c->readAll(), got.size() > partial), 10000);
    QTest::qWait(50);
    got += c->readAll();
    QList<int> want;
    for (int i = 0; i <= 300; ++i)
        want.append(i);
    QCOMPARE(answer_tids(got, 1), want);
    QCOMPARE(r.serv->client_count(), 1);
}

// A client that sends a long burst and reads nothing for a while stalls
// its own serving (its answers exceed what the socket takes); once it
// reads, it gets every answer, in order, and is served as before.
void TstMbusServer::clientThatReadsLateGetsEveryAnswer()
{
    // The server's socket holds a few KB of answers, the client's 4 KB.
    Rig r({.max_clients = 32, .idle_secs = 0, .clock = {}, .send_buffer = 4096});
    QVERIFY(r.serv->listen(QHostAddress::LocalHost, 0));
    const auto c = r.client();
    QVERIFY(c->waitForConnected(5000));
    c->setReadBufferSize(4096);
    const int n = 10000;
    const int words = SZ_STEP221; // 111-byte answers: 1.1 MB in all
    QByteArray burst;
    for (int i = 0; i < n; ++i) {
        QByteArray f = read_req(quint16(i), quint16(ADR_STEP221));
        f[11] = char(words);
        burst += f;
    }
    c->write(burst);
    QTest::qWait(1000);
    c->setReadBufferSize(0);
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += c->readAll(), got.size() >= qsizetype(n) * (9 + 2 * words)),
                             60000);
    QTest::qWait(50);
    got += c->readAll();
    const QList<int> tids = answer_tids(got, words);
    QCOMPARE(tids.size(), n);
    for (int i = 0; i < n; ++i)
        QCOMPARE(tids[i], i % 65536);
    c->write(read_req(7, 1));
    QTRY_COMPARE_WITH_TIMEOUT(c->bytesAvailable(), qint64(11), 10000);
    QCOMPARE(r.serv->client_count(), 1);
}

// The peer's address and port as the client sees its own, when it comes
// and when it goes.
void TstMbusServer::peerNamedAndGoingLogged()
{
    Rig r({});
    QVERIFY(r.serv->listen(QHostAddress::LocalHost, 0));
    const auto c = r.client();
    QVERIFY(c->waitForConnected(5000));
    const QString peer = S("127.0.0.1:") + QString::number(c->localPort());
    QTRY_VERIFY_WITH_TIMEOUT(r.log.has(S("modbus client connected ") + peer), 10000);
    c->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(r.log.has(S("modbus client closed ") + peer + S(": disconnected")),
                             10000);
    QTRY_COMPARE_WITH_TIMEOUT(r.serv->client_count(), 0, 10000);
}

void TstMbusServer::clientClosingMidFrameDropped_data()
{
    QTest::addColumn<int>("cut");
    QTest::addColumn<bool>("reset"); // closed with a reset instead of FIN
    for (int cut : {3, 7, 11})
        for (bool reset : {false, true})
            QTest::addRow("%d bytes, %s", cut, reset ? "reset" : "closed") << cut << reset;
}

// A client that leaves in the middle of a request is closed and its
// leftover bytes dropped; the client beside it is served as before, and
// nothing is answered for the half request.
void TstMbusServer::clientClosingMidFrameDropped()
{
    QFETCH(int, cut);
    QFETCH(bool, reset);
    Rig r({});
    QVERIFY(r.serv->listen(QHostAddress::LocalHost, 0));
    const auto a = r.client(), b = r.client();
    QVERIFY(a->waitForConnected(5000) && b->waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(r.serv->client_count(), 2, 10000);
    const QString peer = S("127.0.0.1:") + QString::number(a->localPort());
    a->write(read_req(1, 1) + read_req(2, 1).first(cut));
    QTRY_COMPARE_WITH_TIMEOUT(a->bytesAvailable(), qint64(11), 10000);
    if (reset) {
        const linger hard{1, 0};
        ::setsockopt(int(a->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        a->abort();
    } else {
        a->disconnectFromHost();
    }
    QTRY_VERIFY_WITH_TIMEOUT(r.log.has(S("modbus client closed ") + peer + S(": disconnected")),
                             10000);
    QCOMPARE(r.serv->client_count(), 1);
    b->write(read_req(3, 1));
    QTRY_COMPARE_WITH_TIMEOUT(b->bytesAvailable(), qint64(11), 10000);
    QCOMPARE(answer_tids(b->readAll(), 1), QList<int>{3});
}

// A client that sends a long burst, reads nothing and then resets its
// connection: its input and output are full, so the server no longer reads
// it, yet it notices the reset and closes it instead of polling it for ever.
void TstMbusServer::clientGoneWhileItsAnswersWaitClosed()
{
    Rig r({.max_clients = 32, .idle_secs = 0, .clock = {}, .send_buffer = 4096});
    QVERIFY(r.serv->listen(QHostAddress::LocalHost, 0));
    const auto c = r.client();
    QVERIFY(c->waitForConnected(5000));
    c->setReadBufferSize(4096);
    const int fd = int(c->socketDescriptor());
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    QByteArray burst;
    for (int i = 0; i < 20000; ++i) {
        QByteArray f = read_req(quint16(i), quint16(ADR_STEP221));
        f[11] = char(SZ_STEP221);
        burst += f;
    }
    c->write(burst);
    // The answers pile up until the server stops reading.
    QTest::qWait(1000);
    QCOMPARE(r.serv->client_count(), 1);
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    c->abort();
    QTRY_COMPARE_WITH_TIMEOUT(r.serv->client_count(), 0, 10000);
    QVERIFY(r.log.has(S(": disconnected")));
}

// As many clients as the limit, each with a burst of its own at once: every
// one gets all its answers, in order, and one more client waits.
void TstMbusServer::clientsAtTheLimitServedTogether()
{
    const int limit = 32;
    Rig r({.max_clients = limit, .idle_secs = 0, .clock = {}, .per_addr = limit});
    QVERIFY(r.serv->listen(QHostAddress::LocalHost, 0));
    std::vector<std::unique_ptr<QTcpSocket>> cs;
    for (int i = 0; i < limit; ++i)
        cs.push_back(r.client());
    for (const auto &c : cs)
        QVERIFY(c->waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(r.serv->client_count(), limit, 10000);
    const int each = 200;
    for (int k = 0; k < limit; ++k) {
        QByteArray burst;
        for (int i = 0; i < each; ++i)
            burst += read_req(quint16(k * 1000 + i), 1);
        cs[k]->write(burst);
    }
    const auto extra = r.client();
    std::vector<QByteArray> got(limit);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            bool all = true;
            for (int k = 0; k < limit; ++k) {
                got[k] += cs[k]->readAll();
                all = all && got[k].size() >= each * 11;
            }
            return all;
        }(),
        20000);
    for (int k = 0; k < limit; ++k) {
        QList<int> want;
        for (int i = 0; i < each; ++i)
            want.append(k * 1000 + i);
        QCOMPARE(answer_tids(got[k], 1), want);
    }
    // Every client asks: none gives its place up, and the extra one waits.
    QCOMPARE(extra->state(), QAbstractSocket::ConnectedState);
    QVERIFY(!r.log.has(S("refused")));
    QCOMPARE(r.serv->client_count(), limit);
}

namespace {

// Takes every free descriptor of the process but `spare`, lowering its
// limit so that there are few, and gives them back when it goes.
class FdHog
{
public:
    explicit FdHog(int spare)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        rlimit low = m_old;
        low.rlim_cur = std::min<rlim_t>(m_old.rlim_cur, 1024);
        ::setrlimit(RLIMIT_NOFILE, &low);
        const int base = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (base >= 0) m_fds.push_back(base);
        for (int fd; base >= 0 && (fd = ::fcntl(base, F_DUPFD_CLOEXEC, 0)) >= 0;)
            m_fds.push_back(fd);
        give_back(spare);
    }
    ~FdHog()
    {
        give_back(int(m_fds.size()));
        ::setrlimit(RLIMIT_NOFILE, &m_old);
    }
    void give_back(int n)
    {
        for (; n > 0 && !m_fds.empty(); --n) {
            ::close(m_fds.back());
            m_fds.pop_back();
        }
    }

private:
    rlimit m_old{};
    std::vector<int> m_fds;
};

// A blocking loopback client of the server's port, made with the
// descriptor it is given room for.
int raw_client(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Out of descriptors, the server cannot take a waiting client: it logs the
// failure, leaves the listener alone for a second (no failure in between:
// the next line carries no count) and then takes the client once it can.
void TstMbusServer::acceptRetriedAfterDescriptorsRanOut()
{
    Rig r({.max_clients = 32, .idle_secs = 0, .clock = {}});
    QVERIFY(r.serv->listen(QHostAddress::LocalHost, 0));
    const QString failed = S("modbus server accept: ") + QString::fromLocal8Bit(strerror(EMFILE));
    int fd = -1;
    {
        FdHog hog(1);
        fd = raw_client(r.serv->port()); // the one descriptor left
        QVERIFY(fd >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(r.log.has(failed), 10000);
        QTest::qWait(200);
        QCOMPARE(r.log.count(failed), 1);
        r.t += 1.5;
        QTRY_COMPARE_WITH_TIMEOUT(r.log.count(failed), 2, 10000);
        QVERIFY2(!r.log.has(S("since the last line")), qPrintable(r.log.all()));
        QCOMPARE(r.serv->client_count(), 0);
    }
    // Descriptors again: taken at the next try, and served.
    r.t += 1.5;
    QTRY_COMPARE_WITH_TIMEOUT(r.serv->client_count(), 1, 10000);
    const QByteArray req = read_req(9, 1);
    QCOMPARE(::write(fd, req.constData(), size_t(req.size())), ssize_t(req.size()));
    // Read without blocking: this thread serves the server too.
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            char buf[64];
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) got.append(buf, n);
            return got.size() >= 11;
        }(),
        10000);
    ::close(fd);
    QCOMPARE(answer_tids(got, 1), QList<int>{9});
}

void TstMbusServer::listensOnTheAddressAsked_data()
{
    QTest::addColumn<QHostAddress>("listen");
    QTest::addColumn<QHostAddress>("client");
    QTest::addColumn<bool>("served");
    const QHostAddress v4(QHostAddress::LocalHost), v6(QHostAddress::LocalHostIPv6);
    QTest::newRow("any, IPv4 client") << QHostAddress(QHostAddress::Any) << v4 << true;
    QTest::newRow("any, IPv6 client") << QHostAddress(QHostAddress::Any) << v6 << true;
    QTest::newRow("IPv4 any, IPv4 client") << QHostAddress(QHostAddress::AnyIPv4) << v4 << true;
    QTest::newRow("IPv6 any, IPv4 client") << QHostAddress(QHostAddress::AnyIPv6) << v4 << false;
    QTest::newRow("IPv6 loopback") << v6 << v6 << true;
    QTest::newRow("IPv4 loopback, IPv6 client") << v4 << v6 << false;
}

// The server takes the clients of the address it listens on, IPv4 and IPv6
// alike on "any", and no others; a port taken already is refused in words.
void TstMbusServer::listensOnTheAddressAsked()
{
    QFETCH(QHostAddress, listen);
    QFETCH(QHostAddress, client);
    QFETCH(bool, served);
    Rig r({});
    if (!r.serv->listen(listen, 0)) QSKIP("no such address here (no IPv6?)");
    QVERIFY(r.serv->port() != 0);
    QTcpSocket c;
    c.connectToHost(client, r.serv->port());
    if (!served) {
        QVERIFY(!c.waitForConnected(2000));
        return;
    }
    QVERIFY(c.waitForConnected(5000));
    c.write(read_req(5, 1));
    QTRY_COMPARE_WITH_TIMEOUT(c.bytesAvailable(), qint64(11), 10000);
    QCOMPARE(answer_tids(c.readAll(), 1), QList<int>{5});

    MbusServer again(*r.block, r.log.logr());
    QVERIFY(!again.listen(listen, r.serv->port()));
    QCOMPARE(again.error_string(), S("The bound address is already in use"));
    QCOMPARE(again.port(), quint16(0));
}

QTEST_GUILESS_MAIN(TstMbusServer)
#include "tst_mbus_server.moc"
