/*
 * Exercises TcpServer over loopback with a fake clock. FrameHandler is a ConnDumper that accepts
 * sockets as AuthenConn and splits each receive into frames. It records every frame, receive,
 * connection removal and close. The tests set `now` and call select themselves, so timed behaviour
 * fires when they choose: the authentication frame, idle closing, expiry of a kept partial frame
 * and the accept back-off. The cases cover framing across sends, held input, closing paths and
 * their order, send back-pressure, bind failure, descriptor exhaustion, line splitting, logging,
 * how long a pass may wait, the wake-up descriptor and the summary text.
 */
#include "core/safefs.h"
#include "golden_frames.h"
#include "link/tcpserv.h"
#include "link/tool_codes.h"
#include "link/tool_frame.h"
#include "link/tool_msgs.h"
#include "support/authenconn.h"
#include "support/logcapture.h"
#include "support/loopclient.h"

#include <QDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Uses up this process's descriptors while it lives: the limit is lowered to
// just above the highest one open, and the rest are taken.
class NoFreeDescriptors
{
public:
    // Keeps the current limit so that the destructor can restore it.
    NoFreeDescriptors()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        // Starts at 2 so that the standard streams stay covered. The listing also includes any
        // descriptor in use while reading the directory.
        int highest = 2;
        for (const QString &n :
             QDir(QStringLiteral("/proc/self/fd"))
                 .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            highest = std::max(highest, n.toInt());
        rlimit low = m_old;
        // Lowers the soft limit to just 8 above the highest open descriptor, so that only a few
        // opens are needed to use up the rest.
        low.rlim_cur = rlim_t(highest + 8);
        ::setrlimit(RLIMIT_NOFILE, &low);
        // Opens until the first failure. From then on any new socket, such as one from accept,
        // fails for lack of descriptors.
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            m_held.emplace_back(fd);
        }
    }
    // Releases the held descriptors first, then puts the saved limit back.
    ~NoFreeDescriptors()
    {
        m_held.clear();
        ::setrlimit(RLIMIT_NOFILE, &m_old);
    }

private:
    rlimit m_old{};
    std::vector<FileFd> m_held;
};

// A handler that records what the server hands it, so the tests can check frames, receive counts
// and the order of removals and closes.
class FrameHandler : public ConnDumper
{
public:
    explicit FrameHandler(LoggerPtr logr)
        : ConnDumper(QStringLiteral("FrameHandler"), 0, std::move(logr))
    {
    }

    // Each accepted socket becomes an AuthenConn, stamped with the server's fake time at the
    // moment of acceptance.
    std::shared_ptr<Conn> accept_sock(const QString &cid) override
    {
        return std::make_shared<AuthenConn>(this, cid, serv()->now());
    }
    // Counted so that the bind test can see that a failed open and a successful open each call it.
    void set_serv(TcpServer *s) override
    {
        ConnDumper::set_serv(s);
        ++set_serv_calls;
    }
    // Counts every receive. split_raw joins the connection's kept fragment with the new bytes and
    // cuts frames with separate_frames. On a framing fault it logs through the connection's tag
    // and returns nullopt; the closing test shows that this ends with the connection closed.
    // Otherwise the leftover is returned, to be kept for the next receive.
    std::optional<QByteArray> resolve(Conn &conn, const QByteArray &raw) override
    {
        ++receives;
        const FrameSplit s = split_raw(conn, raw, separate_frames);
        frames += s.frames.toList();
        if (s.fault) {
            set_ctag(conn).error(s.fault->message);
            return std::nullopt;
        }
        return s.leftover;
    }
    void remove_conn(const std::shared_ptr<Conn> &c) override { events << "remove " + c->cid(); }
    void close() override { events << QStringLiteral("close"); }

    // Frames from all receives in arrival order; joined together, they must give back the bytes
    // that were sent.
    QList<QByteArray> frames;
    QStringList events;
    int receives = 0;
    int set_serv_calls = 0;
};

} // namespace

class TstTcpServ : public QObject
{
    Q_OBJECT

private:
    // Fake clock in seconds, read by the server through opts.clock. init resets it to 1000.
    double now = 1000.0;
    LogCapture log{LogCapture::LoggerOnly};
    // cleanup resets serv before handler, because the server holds a raw pointer to the handler.
    std::unique_ptr<FrameHandler> handler;
    std::unique_ptr<TcpServer> serv;

    LoggerPtr logger() const { return log.logr(); }
    QStringList logs() const { return log.lines(); }

    // Each call makes a fresh handler and server, with the server reading the fake clock and
    // listening on 127.0.0.1. A server that cannot open stops the test run.
    TcpServer &make_server(TcpServerOptions opts = TcpServerOptions::defaults(false))
    {
        opts.clock = [this] { return now; };
        handler = std::make_unique<FrameHandler>(logger());
        serv = std::make_unique<TcpServer>(QList<ConnDumper *>{handler.get()}, logger(), nullptr,
                                           QStringLiteral("127.0.0.1"), opts);
        if (!serv->open()) qFatal("server did not open");
        return *serv;
    }

    int port() const { return serv->listening_port(handler.get()); }

    // Runs passes until `done` holds; a bound on the wait for loopback
    // delivery on a busy machine, not a measure of speed.
    bool pump(const std::function<bool()> &done)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            // A pass that does not block. The short sleep lets loopback data arrive between
            // passes.
            serv->select(0);
            if (done()) return true;
            QThread::usleep(200);
        }
        return false;
    }

    // What the client reads until the server closes it; false when that
    // does not happen within a bound meant only for a loaded machine.
    static bool read_to_eof(LoopClient &c, QByteArray *got = nullptr)
    {
        QElapsedTimer t;
        t.start();
        bool eof = false;
        while (!eof && t.elapsed() < 30000) {
            const QByteArray more = c.read_some(100, &eof);
            if (got) *got += more;
        }
        return eof;
    }

    // At least `n` bytes, or what came within the same bound.
    static QByteArray read_at_least(LoopClient &c, qsizetype n)
    {
        QElapsedTimer t;
        t.start();
        QByteArray got;
        while (got.size() < n && t.elapsed() < 30000)
            got += c.read_some(100);
        return got;
    }

    // Returns null when the connect fails or the server never registers the connection. The cid is
    // built from the client's own port, the same way the server names it.
    std::shared_ptr<Conn> accept(LoopClient &c, int rcvbuf = 0)
    {
        if (!c.connect_to(port(), rcvbuf)) return nullptr;
        const QString cid = mkcid(QStringLiteral("127.0.0.1"), c.local_port());
        pump([&] { return serv->find_conn(cid) != nullptr; });
        return serv->find_conn(cid);
    }

    bool has_log(const QString &part) const { return log.has(part); }

    // Every golden frame back to back; the splitting tests expect 13 frames from it.
    static QByteArray golden_stream()
    {
        QByteArray s;
        for (const GoldenFrame &g :
             load_golden_frames(QStringLiteral(TAVO_TEST_DATA "/golden_frames.txt")))
            s += g.frame;
        return s;
    }

private slots:
    void init()
    {
        now = 1000.0;
        log.recorder().clear();
    }
    void cleanup()
    {
        // Server first: it holds a raw pointer to the handler.
        serv.reset();
        handler.reset();
    }

    void accept_and_frames_split_across_sends_data()
    {
        QTest::addColumn<QList<qsizetype>>("cuts");
        QTest::newRow("whole") << QList<qsizetype>{};
        QTest::newRow("inside the head") << QList<qsizetype>{3, 5};
        QTest::newRow("inside data and checksum") << QList<qsizetype>{20, 31, 100, 1200};
        QTest::newRow("every 7 bytes") << [] {
            QList<qsizetype> c;
            for (qsizetype i = 7; i < 300; i += 7)
                c << i;
            return c;
        }();
    }

    void accept_and_frames_split_across_sends()
    {
        QFETCH(QList<qsizetype>, cuts);
        make_server();
        LoopClient c;
        const auto conn = accept(c);
        QVERIFY(conn);
        QCOMPARE(conn->name(), QStringLiteral("FrameHandler:%1").arg(port()));
        QVERIFY(has_log(QStringLiteral("(FrameHandler:%1/127.0.0.1:%2) connected (fd=%3)")
                            .arg(port())
                            .arg(c.local_port())
                            .arg(conn->sock.get())));
        const QByteArray stream = golden_stream();
        qsizetype from = 0;
        // The stream size is added as the last cut, so the final slice sends the rest. For each
        // slice, the test waits for a receive before the next send.
        cuts << stream.size();
        for (qsizetype to : cuts) {
            const int before = handler->receives;
            QVERIFY(c.send(stream.mid(from, to - from)));
            QVERIFY(pump([&] { return handler->receives > before; }));
            from = to;
        }
        // 13 frames whose concatenation equals the stream shows that no byte was lost, repeated or
        // reordered. An empty frag shows that nothing is held back afterwards.
        QVERIFY(pump([&] { return handler->frames.size() == 13; }));
        QByteArray joined;
        for (const QByteArray &f : handler->frames)
            joined += f;
        QCOMPARE(joined, stream);
        QVERIFY(!conn->frag);
    }

    // Held input: what a peer sends stays in its socket, however many
    // passes run, while newcomers are still taken; released, it all comes.
    void held_input_waits_in_the_socket()
    {
        make_server();
        LoopClient c;
        const auto conn = accept(c);
        QVERIFY(conn);
        serv->hold_input(true);
        const QByteArray stream = golden_stream();
        QVERIFY(c.send(stream));
        LoopClient late;
        // Accepting still goes on while input is held.
        QVERIFY(accept(late));
        for (int i = 0; i < 20; ++i) {
            // Twenty passes of 5 ms each, with the client's data waiting, and still no receive.
            serv->select(5);
            QCOMPARE(handler->receives, 0);
        }
        QVERIFY(conn->sock.valid());
        serv->hold_input(false);
        QVERIFY(pump([&] { return handler->frames.size() == 13; }));
    }

    void partial_frame_expiry_data()
    {
        QTest::addColumn<QList<double>>("gaps");    // seconds before each later send
        QTest::addColumn<QList<qsizetype>>("cuts"); // cut points of frame A
        QTest::addColumn<bool>("joined");
        // The first two rows fall on either side of a 10 s age limit for a kept fragment. The
        // third row waits 12 s in total, but each receive renews the fragment's time, so each wait
        // is only 6 s.
        QTest::newRow("9 s: joined") << QList<double>{9} << QList<qsizetype>{7} << true;
        QTest::newRow("11 s: dropped") << QList<double>{11} << QList<qsizetype>{7} << false;
        QTest::newRow("renewed at every receive")
            << QList<double>{6, 6} << QList<qsizetype>{3, 9} << true;
    }

    void partial_frame_expiry()
    {
        QFETCH(QList<double>, gaps);
        QFETCH(QList<qsizetype>, cuts);
        QFETCH(bool, joined);
        make_server();
        LoopClient c;
        const auto conn = accept(c);
        QVERIFY(conn);
        const QByteArray a = make_ccmd(CMSG_TOOLREQ, QByteArray("\x03\x00\x00\x00\x00", 5));
        const QByteArray b = make_ccmd(CMSG_NOTIFY, make_ack_data(7));
        // Sends only the head of frame A, then waits until the connection keeps it as a fragment.
        QVERIFY(c.send(a.left(cuts.first())));
        QVERIFY(pump([&] { return conn->frag.has_value(); }));
        QCOMPARE(conn->frag->bytes, a.left(cuts.first()));
        for (qsizetype i = 0; i < gaps.size(); ++i) {
            now += gaps.at(i);
            const qsizetype from = cuts.at(i);
            const bool last = i + 1 == gaps.size();
            const int before = handler->receives;
            // When joined, the next slice of A goes out: up to the next cut, or the rest of A on
            // the last step. When not joined, nothing more of A is sent. The last send also
            // carries all of B, so the final receive ends on a whole frame.
            QByteArray send =
                joined ? a.mid(from, last ? -1 : cuts.at(i + 1) - from) : QByteArray();
            if (last) send += b;
            QVERIFY(c.send(send));
            QVERIFY(pump([&] { return handler->receives > before; }));
            if (!last) {
                QCOMPARE(conn->frag->bytes, a.left(cuts.at(i + 1)));
                // The kept fragment's time is set to the time of the latest receive.
                QCOMPARE(conn->frag->time, now);
            }
        }
        QVERIFY(pump([&] { return !handler->frames.isEmpty() && handler->frames.last() == b; }));
        QCOMPARE(handler->frames, (joined ? QList<QByteArray>{a, b} : QList<QByteArray>{b}));
        // The log line for an expired fragment appears only when the fragment was dropped.
        QCOMPARE(has_log(QStringLiteral("丟棄過期殘包")), !joined);
        // Dropping a fragment leaves the connection open.
        QVERIFY(serv->find_conn(conn->cid()));
    }

    void idle_close_data()
    {
        QTest::addColumn<bool>("devtree");
        QTest::addColumn<double>("quiet");  // still open at this age
        QTest::addColumn<double>("closed"); // closed by this age
        // quiet is an age at which the connection must still be open; closed is an age by which it
        // must be gone. The developer tree allows far longer.
        QTest::newRow("station") << false << 59.0 << 90.5;
        QTest::newRow("developer tree") << true << 2999.0 << 6000.5;
    }

    void idle_close()
    {
        QFETCH(bool, devtree);
        QFETCH(double, quiet);
        QFETCH(double, closed);
        make_server(TcpServerOptions::defaults(devtree));
        const double start = now;
        LoopClient c;
        const auto conn = accept(c);
        QVERIFY(conn);
        serv->tmrque().clear(); // no authentication request in this test
        now = start + quiet;
        serv->select(0);
        QVERIFY(serv->find_conn(conn->cid()));
        // Steps of 1 s, with a pass at each step, up to the age at which the connection must be
        // closed.
        while (now < start + closed) {
            now += 1.0;
            serv->select(0);
        }
        QVERIFY(!serv->find_conn(conn->cid()));
        QVERIFY(has_log(QStringLiteral("/%1) 關閉閒置連線").arg(conn->cid())));
        // Exactly one removal. The client then sees the server close its end.
        QCOMPARE(handler->events, QStringList{"remove " + conn->cid()});
        QVERIFY(read_to_eof(c));
    }

    void authentication_one_second_after_accept()
    {
        make_server();
        LoopClient c;
        const auto conn = accept(c);
        QVERIFY(conn);
        now += 0.5;
        serv->select(0);
        // Half a second after accept, nothing has been sent yet.
        QVERIFY(c.read_some(20).isEmpty());
        now += 0.6;
        serv->select(0);
        // At 1.1 s a single 16-byte frame arrives, with CMSG_AUTHEN as its message id.
        const QByteArray got = read_at_least(c, 16);
        const FrameSplit s = separate_frames(got);
        QCOMPARE(s.frames.size(), 1);
        QCOMPARE(uchar(s.frames.first()[2]), CMSG_AUTHEN);
        QCOMPARE(s.frames.first().size(), 16);
    }

    void closed_before_the_first_second_sends_nothing()
    {
        make_server();
        LoopClient c;
        const auto conn = accept(c);
        QVERIFY(conn);
        now += 0.5;
        // Closed before the first second. The later passes must find no timer left and send
        // nothing, and the client reads EOF with no bytes.
        serv->close_conn(conn, QStringLiteral("test"));
        now += 2.0;
        serv->select(0);
        serv->select(0);
        QVERIFY(serv->tmrque().timers().isEmpty());
        QByteArray got;
        QVERIFY(read_to_eof(c, &got));
        QVERIFY(got.isEmpty());
    }

    void closing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("peer_closes");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("frames");
        // A whole frame used by all three rows.
        const QByteArray f = golden_bytes("3B 2C 01 02 00 00 00 6A");
        QTest::newRow("peer closes") << f << true << QStringLiteral("結束連線") << 1;
        QTest::newRow("bad preamble after a frame")
            << f + QByteArray("xyzw12") << false << QStringLiteral("強制斷線") << 1;
        // The same frame with its last byte changed, followed by the good frame. The fault stops
        // the split at the first frame, so neither frame is kept.
        QTest::newRow("bad checksum") << golden_bytes("3B 2C 01 02 00 00 00 6B") + f << false
                                      << QStringLiteral("強制斷線") << 0;
    }

    void closing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, peer_closes);
        QFETCH(QString, reason);
        QFETCH(int, frames);
        make_server();
        LoopClient c;
        const auto conn = accept(c);
        QVERIFY(conn);
        QVERIFY(c.send(bytes));
        if (peer_closes) {
            QVERIFY(pump([&] { return handler->frames.size() == frames; }));
            // Closing the client's socket makes the server read EOF.
            c.fd.reset();
        }
        QVERIFY(pump([&] { return !serv->find_conn(conn->cid()); }));
        QCOMPARE(handler->frames.size(), frames);
        QVERIFY(has_log(QStringLiteral("/%1) %2").arg(conn->cid(), reason)));
        QCOMPARE(handler->events, QStringList{"remove " + conn->cid()});
    }

    void close_later_once_and_close_order()
    {
        make_server();
        LoopClient c1, c2;
        const auto a = accept(c1);
        const auto b = accept(c2);
        QVERIFY(a && b);
        // The second delayed close of the same connection is ignored. The log shows the first
        // reason marked "(later)" at once, and removal waits for the next pass.
        serv->close_conn_later(a, QStringLiteral("first"));
        serv->close_conn_later(a, QStringLiteral("second"));
        QVERIFY(has_log(QStringLiteral("/%1) first(later)").arg(a->cid())));
        serv->select(0);
        QCOMPARE(handler->events, QStringList{"remove " + a->cid()});
        QCOMPARE(serv->pool().size(), size_t(1));
        // close removes the remaining connection with its own log reason, then closes the handler,
        // in that order.
        serv->close();
        QCOMPARE(handler->events,
                 (QStringList{"remove " + a->cid(), "remove " + b->cid(), "close"}));
        QVERIFY(has_log(QStringLiteral("/%1) 終止連線").arg(b->cid())));
        QCOMPARE(serv->closed_hostports(), 1);
        QVERIFY(serv->closed());
    }

    void close_later_skips_a_connection_closed_meanwhile()
    {
        make_server();
        LoopClient c;
        const auto a = accept(c);
        QVERIFY(a);
        serv->close_conn_later(a, QStringLiteral("later"));
        // The connection is closed at once. The pending delayed close then finds it gone and does
        // nothing, so only one removal and the at-once reason appear.
        serv->close_conn(a, QStringLiteral("at once"));
        serv->select(0);
        QCOMPARE(handler->events, QStringList{"remove " + a->cid()});
        QVERIFY(has_log(QStringLiteral("/%1) at once").arg(a->cid())));
    }

    void send_backpressure_data()
    {
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<bool>("overflows");
        // About 1 MiB is sent in total: 64 chunks of 16 KiB. It fits under a 64 MiB limit but not
        // under 64 KiB.
        QTest::newRow("drains in order") << qsizetype(64 << 20) << false;
        QTest::newRow("overflow closes") << qsizetype(64 << 10) << true;
    }

    void send_backpressure()
    {
        QFETCH(qsizetype, limit);
        QFETCH(bool, overflows);
        TcpServerOptions o = TcpServerOptions::defaults(false);
        o.max_output = limit;
        make_server(o);
        LoopClient c;
        // Small buffers on both ends make the kernel hold little, so the connection must queue
        // output itself.
        const auto conn = accept(c, 4096);
        QVERIFY(conn);
        serv->tmrque().clear();
        const int small = 4096;
        ::setsockopt(conn->sock.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

        QByteArray sent;
        bool ok = true;
        qsizetype most_pending = 0;
        for (int i = 0; i < 64 && ok; ++i) {
            QByteArray chunk(16384, '\0');
            for (qsizetype k = 0; k < chunk.size(); ++k)
                chunk[k] = char((sent.size() + k) * 7 % 251);
            // Once send reports false, the loop stops and that chunk is not counted as sent.
            ok = conn->send(chunk);
            if (ok) sent += chunk;
            most_pending = std::max(most_pending, conn->pending_output());
        }
        QVERIFY(most_pending > 0);
        QCOMPARE(!ok, overflows);
        if (overflows) {
            // The overflowing connection is gone after the next pass, with the overflow logged and
            // one removal.
            serv->select(0);
            QVERIFY(!serv->find_conn(conn->cid()));
            QVERIFY(has_log(QStringLiteral("傳送緩衝溢位")));
            QCOMPARE(handler->events, QStringList{"remove " + conn->cid()});
            return;
        }
        QByteArray got;
        // Each pass lets the server write more of its queued output, while the client drains
        // everything readable without waiting.
        QVERIFY(pump([&] {
            for (QByteArray more = c.read_some(0); !more.isEmpty(); more = c.read_some(0))
                got += more;
            return got.size() >= sent.size();
        }));
        QCOMPARE(got.size(), sent.size());
        QVERIFY(got == sent);
        QCOMPARE(conn->pending_output(), 0);
    }

    void bind_failure_then_reopen()
    {
        // Binding to port 0 on any address takes a free port. getsockname then reads which port it
        // was, and the listening socket keeps it busy.
        SocketFd busy(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        socklen_t len = sizeof a;
        QCOMPARE(::bind(busy.get(), reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        QCOMPARE(::listen(busy.get(), 1), 0);
        ::getsockname(busy.get(), reinterpret_cast<sockaddr *>(&a), &len);
        const int taken = ntohs(a.sin_port);

        FrameHandler h(logger());
        h.set_inp(taken);
        TcpServer s({&h}, logger(), nullptr, QStringLiteral("127.0.0.1"));
        // The port is taken, so open fails, the server stays closed and the failure is logged with
        // the port.
        QVERIFY(!s.open());
        QVERIFY(s.closed());
        QVERIFY(logs().contains(QStringLiteral("TcpServer 開啟服務通訊埠 %1 失敗").arg(taken)));
        busy.reset();
        // With the port released, the same server opens on it. set_serv has then been called once
        // per open, twice in all.
        QVERIFY(s.open());
        QCOMPARE(s.listening_port(&h), taken);
        QCOMPARE(h.set_serv_calls, 2);
        QVERIFY(
            logs().contains(QStringLiteral("TcpServer [FrameHandler:%1] 開始監聽 ...").arg(taken)));
    }

    // Out of descriptors, a waiting connection keeps the port readable: the
    // server rests the port for a second, logging once per rest, instead of
    // spinning on it; once descriptors are free the connection is taken.
    void accept_backs_off_when_out_of_descriptors()
    {
        make_server();
        LoopClient c;
        QVERIFY(c.connect_to(port()));
        const QString cid = mkcid(QStringLiteral("127.0.0.1"), c.local_port());
        const QString rest =
            QStringLiteral("accept: %1; not accepting for 1 s").arg(sys_reason(EMFILE));
        int rests_at_once = 0;
        int rests_after_a_second = 0;
        {
            // Descriptors are used up only within this block.
            const NoFreeDescriptors none;
            // A thousand passes 0.1 ms apart cover only 0.1 s of the one-second rest, so exactly
            // one rest is logged.
            for (int i = 0; i < 1000; ++i) {
                serv->select(0);
                now += 1e-4;
            }
            rests_at_once = log.count(rest);
            // After a full rest the server tries again, fails again, and logs a second rest.
            now += TcpServer::SECS_ACCEPT_BACKOFF;
            serv->select(0);
            rests_after_a_second = log.count(rest);
        }
        QCOMPARE(rests_at_once, 1);
        QCOMPARE(rests_after_a_second, 2);
        QVERIFY(!serv->find_conn(cid));
        // The descriptors are free again. After another rest the waiting connection is accepted
        // without a further rest being logged.
        now += TcpServer::SECS_ACCEPT_BACKOFF;
        QVERIFY(pump([&] { return serv->find_conn(cid) != nullptr; }));
        QCOMPARE(log.count(rest), 2);
    }

    void no_host_address()
    {
        FrameHandler h(logger());
        try {
            // An empty host address throws during construction.
            TcpServer s({&h}, logger(), nullptr, QString());
            QFAIL("no error");
        } catch (const ServerHostError &e) {
            QCOMPARE(e.message(), QStringLiteral("cannot get server host ip"));
        }
    }

    void split_raw_with_separator_data()
    {
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<double>("kept_age");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QList<QByteArray>>("parts");
        QTest::addColumn<QByteArray>("leftover");
        // The kept rows are 10 s and 10.5 s old: a fragment exactly 10 s old is still joined, one
        // 10.5 s old is dropped. When no separator appears, all the bytes are kept, including the
        // kept fragment.
        QTest::newRow("pieces and a rest") << QByteArray() << 0.0 << QByteArray("a\nbc\nd")
                                           << QList<QByteArray>{"a", "bc"} << QByteArray("d");
        QTest::newRow("kept piece joined") << QByteArray("ab") << 10.0 << QByteArray("c\nd")
                                           << QList<QByteArray>{"abc"} << QByteArray("d");
        QTest::newRow("kept piece expired") << QByteArray("ab") << 10.5 << QByteArray("c\nd")
                                            << QList<QByteArray>{"c"} << QByteArray("d");
        QTest::newRow("nothing complete keeps all") << QByteArray("ab") << 1.0 << QByteArray("cd")
                                                    << QList<QByteArray>{} << QByteArray("abcd");
    }

    void split_raw_with_separator()
    {
        QFETCH(QByteArray, kept);
        QFETCH(double, kept_age);
        QFETCH(QByteArray, raw);
        QFETCH(QList<QByteArray>, parts);
        QFETCH(QByteArray, leftover);
        ConnDumper d(QStringLiteral("Lines"), 0, logger());
        Conn c(&d, QStringLiteral("10.0.0.1:4000"), now);
        // Sets the fragment's time kept_age seconds before now.
        if (!kept.isEmpty()) c.frag = ConnFrag{now - kept_age, kept};
        const FrameSplit s = d.split_raw(c, raw, QByteArrayView("\n"));
        QCOMPARE(s.frames.toList(), parts);
        QCOMPARE(s.leftover, leftover);
        QCOMPARE(has_log(QStringLiteral("丟棄過期殘包")), kept_age > 10);
        // The incomplete-frame line, with the handler and peer prefix, is logged only when no
        // piece was complete.
        QCOMPARE(logs().contains(QStringLiteral("(Lines:0/10.0.0.1:4000) 不完整封包")),
                 parts.isEmpty());
    }

    // A connection writes through its handler's logger with its own prefix;
    // a handler made without a logger takes the station's default one.
    void connection_lines_reach_the_handlers_logger()
    {
        LogCapture station{LogCapture::LoggerOnly};
        // The default logger is set only while the handler is built and then cleared. Lines still
        // reach it, so the handler keeps the logger it took when it was built.
        Dumper::set_default_logr(station.logr());
        ConnDumper d(QStringLiteral("Lines"), 0);
        Dumper::set_default_logr(nullptr);
        DumpableConn c(&d, QStringLiteral("10.0.0.1:4000"), now);
        c.warn(QStringLiteral("w"));
        try {
            throw ConnResolveError(QStringLiteral("bad frame"));
        } catch (const ConnResolveError &) {
            // Logged at Error level from inside the handler, with the caught exception's type and
            // message as the traceback.
            c.trace(QStringLiteral("t"));
        }
        const QList<LogRecord> recs = station.recorder().records();
        QCOMPARE(recs.size(), 2);
        QCOMPARE(recs[0].message, QStringLiteral("(Lines:0/10.0.0.1:4000) w"));
        QCOMPARE(recs[0].level, LogLevel::Warning);
        QCOMPARE(recs[1].message, QStringLiteral("(Lines:0/10.0.0.1:4000) t"));
        QCOMPARE(recs[1].level, LogLevel::Error);
        QCOMPARE(recs[1].traceback, QStringLiteral("ConnResolveError: bad frame"));
        // Nothing goes to the test's own log.
        QVERIFY(log.lines().isEmpty());
    }

    // How long a pass may sleep: until the next timer's time has passed,
    // the idle-connection check or the cap; at once with a close pending.
    void wait_until_the_next_need()
    {
        TcpServerOptions o = TcpServerOptions::defaults(false);
        o.clear_idle_conns_intvl = 30;
        TcpServer &s = make_server(o);
        // No timers, and the 30 s idle check is beyond the cap, so the wait is the full 500 ms.
        QCOMPARE(s.wait_ms(500), 500);
        const McTimerPtr t = s.tmrque().add_timeout(
            QStringLiteral("t"), [] { return false; }, 0.2);
        // Due in 0.2 s; the wait runs to the whole millisecond beyond it, 201, since the timer
        // runs only once the clock has passed its time.
        QCOMPARE(s.wait_ms(500), 201);
        // The cap is smaller, so it wins.
        QCOMPARE(s.wait_ms(100), 100);
        // A timer with nothing to do before its hint's time.
        t->set_due_hint([this] { return now + 0.35; });
        // The hint of 0.35 s is later than the expiry, so 351 ms.
        QCOMPARE(s.wait_ms(500), 351);
        t->cancel();
        // With no timer left, the idle check 30 s after start decides the wait: 30001 ms.
        QCOMPARE(s.wait_ms(100000), 30001);
        now += 31;
        // At 31 s the idle check is overdue, so there is no wait.
        QCOMPARE(s.wait_ms(500), 0);
    }

    // Another thread ends a pass's wait through the wake-up descriptor.
    void wake_fd_ends_the_wait()
    {
        TcpServer &s = make_server();
        // Non-blocking, so reading it when empty fails instead of blocking.
        const FileFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        s.set_wake_fd(wake.get());
        std::thread writer([&wake] {
            QThread::msleep(50);
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake.get(), &one, sizeof one);
        });
        QElapsedTimer t;
        t.start();
        // Would wait up to 20 s; the write after about 50 ms ends it early.
        s.select(20000);
        writer.join();
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
        // Drained by the pass: the next one waits again.
        uint64_t left = 0;
        // The pass drained the counter, so reading now fails.
        QCOMPARE(::read(wake.get(), &left, sizeof left), ssize_t(-1));
    }

    void sumup_text()
    {
        make_server();
        LoopClient c;
        const auto conn = accept(c);
        QVERIFY(conn);
        QVERIFY(c.send(golden_bytes("3B 2C 01 02 00 00 00 6A")));
        QVERIFY(pump([&] { return handler->receives == 1; }));
        // Counts of connections and of frames handled after a single receive. The next line holds
        // the longest handling time, which varies, so only its form is checked.
        const QStringList lines = serv->sumup().split('\n');
        QCOMPARE(
            lines.mid(0, 5),
            (QStringList{"目前連線數: 1", "最大連線數: 1", "最大同時處理連線數: 1",
                         QStringLiteral("FrameHandler:%1:").arg(port()), "    封包總處理次數: 1"}));
        QVERIFY(lines.at(5).startsWith("    最大封包處理時間: ") && lines.at(5).endsWith(" ms"));
        serv->print_sumup();
        const qsizetype n = logs().size();
        // A second plain call adds no lines.
        serv->print_sumup();
        QCOMPARE(logs().size(), n);
        // Passing true logs again, ending with the idle timer queue line.
        serv->print_sumup(true);
        QVERIFY(logs().size() > n);
        QVERIFY(logs().last().startsWith("TcpServer idle-timer-queue:"));
    }
};

QTEST_GUILESS_MAIN(TstTcpServ)
#include "tst_tcpserv.moc"
