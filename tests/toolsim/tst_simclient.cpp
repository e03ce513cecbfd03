/*
 * End-to-end tests of SimClient against a loopback TcpServer whose only dumper, Station, records
 * every frame and fault it receives. The server's clock is the fixture's now, so tests move server
 * time by hand, while SimClient can get its own clock through set_clock. pump drives both sides,
 * polling the server and running Qt events until a condition holds or time runs out. init opens
 * the server and connects a fresh simulator before each test and cleanup destroys simulator,
 * server and station in that order. The tests cover the handshake and reads, keepalives, frames
 * split into pieces, held-back answers, spoiled frames and a silent tool.
 */
#include "link/tcpserv.h"
#include "link/tool_codes.h"
#include "link/tool_frame.h"
#include "link/tool_msgs.h"
#include "support/authenconn.h"
#include "toolsim/simclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

namespace {

// The station's side, as far as the tool server goes: the authentication
// request one second after accepting, every frame and fault recorded.
class Station : public ConnDumper
{
public:
    // Logs to a logger without handlers: the tests read frames, not lines.
    Station() : ConnDumper(QStringLiteral("Station"), 0, std::make_shared<Logger>("station")) {}
    std::shared_ptr<Conn> accept_sock(const QString &cid) override
    {
        // The connection is stamped with the server's clock, so the authentication request waits
        // on the fixture's now.
        return std::make_shared<AuthenConn>(this, cid, serv()->now());
    }
    // Splits the raw bytes into whole frames and records them; on a fault it records the kind and
    // returns no leftover, otherwise it returns the unused tail of a partial frame.
    std::optional<QByteArray> resolve(Conn &conn, const QByteArray &raw) override
    {
        ++receives;
        const FrameSplit s = split_raw(conn, raw, separate_frames);
        frames += s.frames.toList();
        if (s.fault) {
            faults << s.fault->kind;
            return std::nullopt;
        }
        return s.leftover;
    }
    QList<QByteArray> frames;
    QStringList faults;
    int receives = 0;
};

} // namespace

class TstSimClient : public QObject
{
    Q_OBJECT

private:
    // Server time in seconds, reset to 500 by init; tests move it forward to fire timed requests.
    double now = 500.0;
    std::unique_ptr<Station> station;
    std::unique_ptr<TcpServer> serv;
    std::unique_ptr<SimClient> sim;

    // Polls the server without blocking and runs queued Qt events, sleeping 200 microseconds
    // between rounds; returns false when max_ms passes first.
    bool pump(const std::function<bool()> &done, int max_ms = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < max_ms) {
            serv->select(0);
            QCoreApplication::processEvents();
            if (done()) return true;
            QThread::usleep(200);
        }
        return false;
    }

    std::shared_ptr<Conn> conn() const
    {
        // The first pooled connection, or null once the server has dropped it.
        return serv->pool().empty() ? nullptr : serv->pool().front();
    }

    QByteArray last_with(uint8_t msgid) const
    {
        // Searches newest first; byte 2 of a frame holds the message id.
        for (qsizetype i = station->frames.size() - 1; i >= 0; --i)
            if (uchar(station->frames.at(i)[2]) == msgid) return station->frames.at(i);
        return {};
    }

    // Sends a station request and waits for the answer with that message id.
    QByteArray exchange(uint8_t msgid, const QByteArray &data)
    {
        // Counting frames beforehand makes any new frame the answer; the result is empty on
        // timeout.
        const qsizetype before = station->frames.size();
        conn()->send(make_ccmd(msgid, data));
        pump([&] { return station->frames.size() > before; });
        return station->frames.size() > before ? station->frames.last() : QByteArray();
    }

private slots:
    void init()
    {
        now = 500.0;
        TcpServerOptions o = TcpServerOptions::defaults(false);
        // The server reads time only through this lambda, so a test controls it through now.
        o.clock = [this] { return now; };
        station = std::make_unique<Station>();
        serv = std::make_unique<TcpServer>(QList<ConnDumper *>{station.get()}, station->logr(),
                                           nullptr, QStringLiteral("127.0.0.1"), o);
        QVERIFY(serv->open());
        SimIdentity id;
        id.sn = QStringLiteral("SIM-E2E-1");
        sim = std::make_unique<SimClient>(id);
        sim->connect_to(QStringLiteral("127.0.0.1"), quint16(serv->listening_port(station.get())));
        // Waits until the server has pooled the connection and the simulator reports itself
        // connected.
        QVERIFY(pump([&] { return conn() && sim->is_connected(); }));
    }

    void cleanup()
    {
        sim.reset();
        serv.reset();
        station.reset();
    }

    void handshake_and_reads()
    {
        // Moving past one second after accepting sends the authentication request.
        now += 1.1;
        QVERIFY(pump([&] { return !last_with(CMSG_AUTHEN).isEmpty(); }));
        const QByteArray auth = last_with(CMSG_AUTHEN);
        // The nine bytes at 5 + 16 carry the simulator's serial.
        QCOMPARE(auth.mid(5 + 16, 9), QByteArray("SIM-E2E-1"));
        QCOMPARE(parse_c_read_rsp(exchange(CMSG_C_READ, fixed_reqs().id2_sys_req)).data.size(),
                 220);
        QCOMPARE(parse_c_read_rsp(exchange(CMSG_C_READ, fixed_reqs().id1_tool_req)).data.size(),
                 48);
        // The acknowledgement notify is answered and marks the simulated tool acknowledged.
        QCOMPARE(decode_notify(exchange(CMSG_NOTIFY, make_ack_data())).nid, NOTIFY_CONN_ACK);
        QVERIFY(sim->tool().acknowledged());
    }

    void keepalives()
    {
        // With a 20 ms period a keepalive request soon reaches the station.
        sim->set_keepalive_ms(20);
        QVERIFY(pump([&] {
            const QByteArray k = last_with(CMSG_TOOLREQ);
            return !k.isEmpty() && toolreq_kind(k) == TOOLREQ_KEEPALIVE;
        }));
    }

    void split_frames_arrive_whole()
    {
        // The simulator's clock moves on only once the station has received
        // the piece before, so no two pieces can reach it together.
        qint64 sim_ms = 0;
        sim->set_clock([&sim_ms] { return sim_ms; });
        // Three split points give four pieces, sent 30 ms apart on the simulator's clock.
        sim->set_split_points({3, 9, 40}, 30);
        const int before = station->receives;
        int seen = before;
        const qsizetype frames_before = station->frames.size();
        conn()->send(make_ccmd(CMSG_C_READ, fixed_reqs().id2_sys_req));
        QVERIFY(pump([&] {
            if (station->receives > seen) {
                seen = station->receives;
                // Each new receive moves the simulator on by one 30 ms gap, releasing the next
                // piece.
                sim_ms += 30;
            }
            return station->frames.size() > frames_before;
        }));
        QCOMPARE(parse_c_read_rsp(station->frames.last()).data.left(9), QByteArray("SIM-E2E-1"));
        // Four pieces arrived in four receives and were joined into one frame.
        QCOMPARE(station->receives - before, 4);
    }

    // Only the answer to the identify question is held back, as long as
    // asked: a tool slow to say who it is, whose other answers are as quick
    // as ever.
    void held_back_identify_answer()
    {
        qint64 sim_ms = 0;
        sim->set_clock([&sim_ms] { return sim_ms; });
        // The identify answer is due 3000 ms after asking, by the simulator's clock.
        sim->set_identify_delay_ms(3000);
        bool asked = false;
        connect(sim.get(), &SimClient::frame_received, this,
                [&asked](quint8 msgid) { asked = asked || msgid == CMSG_AUTHEN; });
        now += 1.1;
        QVERIFY(pump([&] { return asked; }));
        sim_ms = 2999;
        // At 2999 ms nothing comes within 300 ms of real time.
        QVERIFY(!pump([&] { return !last_with(CMSG_AUTHEN).isEmpty(); }, 300));
        sim_ms = 3000;
        QVERIFY(pump([&] { return !last_with(CMSG_AUTHEN).isEmpty(); }));
        QCOMPARE(last_with(CMSG_AUTHEN).mid(5 + 16, 9), QByteArray("SIM-E2E-1"));
        // Other answers are not held back.
        QCOMPARE(parse_c_read_rsp(exchange(CMSG_C_READ, fixed_reqs().id2_sys_req)).data.size(),
                 220);
    }

    void held_back_answer()
    {
        // The answer to the real-time info read comes 100 ms late, and exchange still waits long
        // enough for its 16 bytes.
        sim->set_answer_delay_ms(100);
        QCOMPARE(parse_c_read_rsp(exchange(CMSG_C_READ, fixed_reqs().rt_inf_req)).data.size(), 16);
    }

    void spoiled_frames_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("kind"); // empty: the station keeps waiting
        QTest::newRow("bad prefix") << int(simframe::Fault::BadPrefix) << "PREAMBLE";
        // Bad prefix and bad checksum are station faults that close the connection on both sides.
        QTest::newRow("bad checksum") << int(simframe::Fault::BadChecksum) << "CRC";
        // An oversize length leaves the station waiting for more bytes with no fault.
        QTest::newRow("oversize length") << int(simframe::Fault::OversizeLength) << QString();
    }

    void spoiled_frames()
    {
        QFETCH(int, fault);
        QFETCH(QString, kind);
        sim->inject(simframe::Fault(fault));
        conn()->send(make_ccmd(CMSG_C_READ, fixed_reqs().rt_inf_req));
        if (kind.isEmpty()) {
            QVERIFY(pump([&] { return conn()->frag.has_value(); }));
            // The station holds the 32 bytes received so far as a fragment and has no frame yet.
            QCOMPARE(conn()->frag->bytes.size(), 32);
            QVERIFY(station->frames.isEmpty());
        } else {
            QVERIFY(pump([&] { return !sim->is_connected() && !conn(); }));
            QCOMPARE(station->faults, QStringList{kind});
        }
    }

    void silence()
    {
        // A silent tool receives requests but sends neither answers nor keepalives, even at a 10
        // ms period.
        sim->set_silent(true);
        sim->set_keepalive_ms(10);
        conn()->send(make_ccmd(CMSG_C_READ, fixed_reqs().rt_inf_req));
        QVERIFY(pump([&] { return !sim->tool().received.isEmpty(); }));
        // A further 200 ms with no frame shows the silence lasts while the connection stays up.
        pump([] { return false; }, 200);
        QVERIFY(station->frames.isEmpty());
        QVERIFY(sim->is_connected());
    }
};

QTEST_GUILESS_MAIN(TstSimClient)
#include "tst_simclient.moc"
