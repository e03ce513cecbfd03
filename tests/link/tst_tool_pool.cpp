// The tool port under peers that only hold sockets: a connection not yet
// identified waits in the lobby, and only one that has answered the
// identify question takes a place. Up to as many as the port has places,
// the lobby asks each after its first second and waits the whole answer
// time; beyond that (rushed) it asks at once and lets go those that have not
// answered within a short grace. A real tool therefore gets in at once past
// any number of idle, dribbling or half-framed sockets, from one address,
// from many or from its own, held or opened again as they are let go; one
// whose answer is there is never let go, an identified one never loses its
// place; a full lobby leaves newcomers waiting in the listen backlog; and
// what the crowd makes the station log comes once a second, with a count.
#include "tst_tool_conn_fixture.h"

#include "core/textlit.h"
#include "support/silentcrowd.h"

#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kPlaces = ToolConnManager::MAX_COMM_CONNS;
constexpr int kRush = ToolConnManager::ROOM_RUSH;
constexpr double kGrace = ToolConnManager::SECS_ROOM_GRACE;

// A peer that only holds a socket: idle, dribbling the bytes of an answer
// one at a time, or leaving half an answer frame.
class Squatter
{
public:
    enum Kind { Idle, Dribble, Half };

    Squatter(Kind kind, QByteArray from) : kind(kind), from(std::move(from)) {}

    bool arrive(Rig &rig)
    {
        if (!c.connect_to(rig.port(), 0, from.constData())) return false;
        if (kind == Dribble) return c.send(QByteArrayLiteral(";"));
        if (kind == Half) return c.send(answer().left(20));
        return true;
    }
    // Another byte of the answer it never finishes.
    bool dribble()
    {
        if (kind != Dribble || m_sent + 2 >= answer().size()) return true;
        ++m_sent;
        return c.send(answer().mid(m_sent, 1));
    }
    // True once the station has closed it.
    bool closed()
    {
        // What the station sent before (its authentication request) first.
        while (!eof && !c.read_some(0, &eof).isEmpty()) {
        }
        return eof;
    }
    // Whether the station has asked it who it is (what it sent so far).
    bool asked()
    {
        while (!eof) {
            const QByteArray got = c.read_some(0, &eof);
            if (got.isEmpty()) break;
            heard += got;
        }
        return !heard.isEmpty();
    }

    static QByteArray answer() { return make_ccmd(CMSG_AUTHEN, authen_bytes(S("SQUAT"))); }

    Kind kind;
    QByteArray from;
    LoopClient c;
    bool eof = false;
    QByteArray heard;

private:
    qsizetype m_sent = 0;
};

using Squatters = std::vector<std::unique_ptr<Squatter>>;

// Whether the station has closed every one of them.
bool all_closed(const Squatters &held)
{
    return std::all_of(held.begin(), held.end(), [](const auto &s) { return s->closed(); });
}

QByteArray loopback(int last)
{
    return QByteArray("127.0.0.") + QByteArray::number(last);
}

// `n` squatters of `kind`, from 127.0.0.<first> on over `addrs` addresses;
// a pass now and then takes them in, so that a short listen backlog never
// holds up their connecting.
bool squat(Rig &rig, Squatters &out, int n, Squatter::Kind kind, int addrs, int first = 2)
{
    for (int i = 0; i < n; ++i) {
        out.push_back(std::make_unique<Squatter>(kind, loopback(first + i % addrs)));
        if (!out.back()->arrive(rig)) return false;
        if (i % 32 == 31) rig.pass();
    }
    return true;
}

// Each squatter the station closed connects again from its address, as a
// crowd that reconnects at once does; how many did.
int come_again(Rig &rig, Squatters &crowd)
{
    int n = 0;
    for (auto &s : crowd) {
        if (!s->closed()) continue;
        s = std::make_unique<Squatter>(s->kind, s->from);
        if (s->arrive(rig)) ++n;
    }
    return n;
}

// Lines at info level or above that contain `part`.
int loud_count(const Rig &rig, const QString &part)
{
    int n = 0;
    for (const LogRecord &r : rig.log.recorder().records())
        if (r.level >= LogLevel::Info && r.text().contains(part)) ++n;
    return n;
}

// Passes until every socket the station holds has been asked who it is.
void ask_all(Rig &rig)
{
    rig.pass(SECS_START_COMM_DELAY + 0.001);
    rig.pass();
}

// Answers the station's requests as they come, the clock moving only as
// the passes between them move it, until the tool is online.
bool answer_until_online(Rig &rig, Peer &tool)
{
    for (int i = 0; i < 4; ++i) {
        const auto f = tool.next(rig);
        if (!f) return false;
        tool.send(tool.answer(*f));
    }
    return rig.pump([&] { return tool.conn->online || !tool.conn->sock.valid(); }) &&
           tool.conn->online;
}

} // namespace

class TstToolPool : public QObject
{
    Q_OBJECT

private slots:
    // Eight tools behind one address (a router, or all of them coming back
    // after an outage) connect in the same instant: all come online within
    // 2 s, none refused, none needing a retry.
    void tools_from_one_address_all_come_online()
    {
        Rig rig;
        std::vector<std::unique_ptr<Peer>> tools;
        for (int i = 0; i < MAX_TOOL_CONNS; ++i) {
            tools.push_back(std::make_unique<Peer>(S("NAT-%1").arg(i), i + 1));
            tools.back()->from = "127.0.0.7";
            QVERIFY(tools.back()->arrive(rig));
        }
        const double start = rig.t;
        for (auto &p : tools)
            QVERIFY(p->taken(rig));
        ask_all(rig);
        const auto all_online = [&] {
            for (auto &p : tools) {
                p->buf += p->c.read_some(0, &p->eof);
                while (const auto f = p->frame(0))
                    p->send(p->answer(*f));
                if (!p->conn->online) return false;
            }
            return true;
        };
        QVERIFY(rig.pump(all_online));
        QVERIFY2(rig.t - start < 2.0, qPrintable(QString::number(rig.t - start)));
        QVERIFY(rig.hooks.events.filter(S("limit")).isEmpty());
        QVERIFY(!rig.has_log(S("拒絕連線")));
    }

    // Up to as many connections as the port has places (a whole line of
    // tools coming back at once), the port is not rushed: each is asked
    // after its first second and has the whole answer time, none is let go
    // for another.
    void lobby_up_to_the_places_is_asked_after_the_first_second()
    {
        Rig rig;
        Squatters held;
        QVERIFY(squat(rig, held, kRush, Squatter::Idle, 5));
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == kRush; }));
        QVERIFY(!rig.mngr.rushed());
        rig.pass(SECS_START_COMM_DELAY - 0.01);
        for (int i = 0; i < 20; ++i)
            rig.pass();
        QThread::msleep(20);
        for (auto &s : held)
            QVERIFY(!s->asked());
        ask_all(rig);
        QVERIFY(rig.pump([&] {
            for (auto &s : held)
                if (!s->asked()) return false;
            return true;
        }));
        rig.pass(SECS_AUTHEN_TIMEOUT - 0.05);
        for (int i = 0; i < 20; ++i)
            rig.pass();
        for (auto &s : held)
            QVERIFY(!s->closed());
        QCOMPARE(rig.mngr.registered(), kRush);
        QVERIFY(rig.hooks.events.filter(S("limit")).isEmpty());
        rig.pass(0.1);
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == 0; }));
    }

    void real_tool_gets_in_past_squatters_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("addrs");
        QTest::addColumn<bool>("again");
        struct Shape
        {
            const char *name;
            int first, addrs;
        };
        // The tool comes from 127.0.0.1.
        const Shape shapes[] = {{"one other address", 2, 1},
                                {"many addresses", 2, 40},
                                {"the tool's own address", 1, 1}};
        for (const Shape &s : shapes) {
            QTest::addRow("idle, %s", s.name) << int(Squatter::Idle) << s.first << s.addrs << false;
            QTest::addRow("idle, %s, coming again", s.name)
                << int(Squatter::Idle) << s.first << s.addrs << true;
        }
        QTest::addRow("dribbling, the tool's own address")
            << int(Squatter::Dribble) << 1 << 1 << false;
        QTest::addRow("half frame, many addresses") << int(Squatter::Half) << 2 << 40 << true;
    }

    // Three times more squatters than the port has places: all wait in the
    // lobby, none in the backlog; a tool that comes after them all is asked
    // at once and online within moments of the station's clock; the
    // squatters are let go once their grace is over, and those that come
    // again go round the lobby, while the tool stays. Only the first few
    // unidentified sockets are logged in full, and the letting go once for
    // the second.
    void real_tool_gets_in_past_squatters()
    {
        QFETCH(int, kind);
        QFETCH(int, first);
        QFETCH(int, addrs);
        QFETCH(bool, again);
        Rig rig;
        Squatters held;
        const int crowd = kPlaces * 3;
        QVERIFY(squat(rig, held, crowd, Squatter::Kind(kind), addrs, first));
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == crowd; }));
        QVERIFY(rig.mngr.rushed());
        Peer tool(S("SN-REAL"), 7);
        QVERIFY(tool.arrive(rig));
        const double arrived = rig.t;
        QVERIFY(tool.taken(rig));
        QVERIFY(answer_until_online(rig, tool));
        QVERIFY2(rig.t - arrived < 0.1, qPrintable(QString::number(rig.t - arrived)));

        // Two rounds of the crowd's graces.
        for (int round = 0; round < 2; ++round) {
            for (auto &s : held)
                s->dribble();
            rig.pass(kGrace + 0.001);
            QVERIFY(rig.pump([&] { return all_closed(held); }));
            if (again) {
                QCOMPARE(come_again(rig, held), crowd);
                QVERIFY(rig.pump([&] { return rig.mngr.registered() == crowd + 1; }));
            }
            QVERIFY(tool.conn->sock.valid());
            QVERIFY(tool.conn->online);
            QVERIFY(!tool.eof);
        }
        QVERIFY(rig.hooks.events.filter(S("same_sn")).isEmpty());
        // One report and one warning for each second of letting go.
        const QStringList limits = rig.hooks.events.filter(S("limit"));
        QCOMPARE(limits.size(), again ? 2 : 1);
        QVERIFY(limits.front().endsWith(S(" %1 x1").arg(kRush)));
        QCOMPARE(rig.log.count(S("未識別的連線過多")), again ? 2 : 1);
        if (again) {
            QVERIFY(limits.back().endsWith(S(" %1 x%2").arg(kRush).arg(crowd)));
            QVERIFY(rig.has_log(S("(%1 closed since the last report)").arg(crowd)));
        }
        QVERIFY(!rig.has_log(S("拒絕")));
        if (!again) {
            // Of the unidentified sockets only the first few are logged in full.
            QCOMPARE(loud_count(rig, S("connected (fd=")), ToolConnManager::LOUD_UNAUTH_CONNS);
            QCOMPARE(loud_count(rig, S("[工具連線識別] SEND")), ToolConnManager::LOUD_UNAUTH_CONNS);
        }
        // The tool's own lines are all there once it has identified itself.
        QVERIFY(rig.has_log(S("acknowledgment-awaiting [讀取 ID2_SYS] SEND")));
    }

    // A connection whose answer waits unread (the station holds its input
    // while its writer catches up) is not let go when its grace is over:
    // the others are, and it is identified once the station reads again.
    void answering_connection_is_not_let_go()
    {
        Rig rig;
        Peer tool(S("SN-SLOW"), 3);
        QVERIFY(tool.connect(rig));
        Squatters held;
        QVERIFY(squat(rig, held, kPlaces, Squatter::Idle, 5));
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == kPlaces + 1; }));
        const auto ask = tool.next(rig);
        QVERIFY(ask);
        QCOMPARE(uint8_t(ask->at(2)), uint8_t(CMSG_AUTHEN));
        rig.serv->hold_input(true);
        QVERIFY(tool.send(tool.answer(*ask)));
        QThread::msleep(50);
        rig.pass(kGrace + 0.01);
        QVERIFY(rig.pump([&] { return all_closed(held); }));
        QVERIFY(tool.conn->sock.valid());
        QVERIFY(!tool.conn->authenticated());
        rig.serv->hold_input(false);
        QVERIFY(rig.pump([&] { return tool.conn->authenticated(); }));
        for (int i = 0; i < 3; ++i) {
            const auto f = tool.next(rig);
            QVERIFY(f);
            tool.send(tool.answer(*f));
        }
        QVERIFY(rig.pump([&] { return tool.conn->online; }));
    }

    // Identified connections keep their places, however long they have been
    // there and whatever crowds the lobby: an online tool, and tools in the
    // middle of their handshake past the crowd's grace. Once every place is
    // taken, a further answer is refused, reported with the places' count;
    // none of the identified ones is closed for it.
    void identified_connections_keep_their_places()
    {
        Rig rig;
        Peer online(S("SN-OLD"), 1);
        QVERIFY(online.online(rig));
        rig.t += 30;
        std::vector<std::unique_ptr<Peer>> shaking;
        for (int i = 1; i < kPlaces; ++i) {
            shaking.push_back(std::make_unique<Peer>(S("SN-%1").arg(i), i + 1));
            QVERIFY(shaking.back()->connect(rig));
        }
        ask_all(rig);
        // Each answers who it is, then nothing more: it holds a place
        // within its handshake.
        for (auto &p : shaking) {
            const auto f = p->next(rig);
            QVERIFY(f);
            QCOMPARE(uint8_t(f->at(2)), uint8_t(CMSG_AUTHEN));
            QVERIFY(p->send(p->answer(*f)));
        }
        QVERIFY(rig.pump([&] {
            for (auto &p : shaking)
                if (!p->conn->authenticated()) return false;
            return true;
        }));
        QCOMPARE(rig.mngr.in_lobby(), 0);

        Squatters held;
        QVERIFY(squat(rig, held, kRush + 1, Squatter::Idle, 5));
        Peer late(S("SN-LATE"), 99);
        QVERIFY(late.arrive(rig));
        QVERIFY(late.taken(rig));
        QVERIFY(rig.pump([&] { return rig.mngr.in_lobby() == kRush + 2; }));
        const auto ask = late.next(rig);
        QVERIFY(ask);
        QVERIFY(late.send(late.answer(*ask)));
        QVERIFY(late.closed_by_station(rig));
        QCOMPARE(rig.hooks.events.filter(S("limit")),
                 QStringList{S("limit 127.0.0.1:%1 %2 x1").arg(late.c.local_port()).arg(kPlaces)});
        QVERIFY(rig.has_log(S("已達可處理連線數(%1), 不接受識別的連線").arg(kPlaces)));
        rig.pass(kGrace + 0.01);
        QVERIFY(rig.pump([&] { return all_closed(held); }));
        QVERIFY(online.conn->sock.valid());
        QVERIFY(online.conn->online);
        for (auto &p : shaking)
            QVERIFY(p->conn->sock.valid());
    }

    // A full lobby refuses nobody: newcomers wait in the listen backlog
    // while every one in the lobby is within its grace, and are taken in
    // as soon as the oldest has had it, then asked at once.
    void full_lobby_newcomer_waits_for_the_grace()
    {
        Rig rig;
        const int lobby = rig.mngr.lobby_size();
        if (!raise_fd_limit(rlim_t(lobby) * 2 + 512))
            QSKIP("this process may not open descriptors enough for a full lobby");
        Squatters held;
        QVERIFY(squat(rig, held, lobby, Squatter::Idle, 5));
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == lobby; }));
        QVERIFY(rig.mngr.rushed());
        rig.pass();
        Peer tool(S("SN-NEW"), 9);
        QVERIFY(tool.arrive(rig));
        for (int i = 0; i < 50; ++i)
            rig.pass();
        QVERIFY(!rig.conn_of(tool.c));
        rig.pass(kGrace - 0.01);
        for (int i = 0; i < 50; ++i)
            rig.pass(0);
        QVERIFY(!rig.conn_of(tool.c));
        QVERIFY(!tool.eof);
        QVERIFY(rig.hooks.events.filter(S("limit")).isEmpty());

        rig.t += 0.02;
        QVERIFY(tool.taken(rig));
        QVERIFY(held.front()->closed());
        QVERIFY(answer_until_online(rig, tool));
        QVERIFY(rig.pump([&] { return rig.mngr.in_lobby() == 0; }));
        QCOMPARE(rig.hooks.events.filter(S("limit")).size(), 1);
        QVERIFY(!rig.has_log(S("拒絕")));
    }

    // Letting go is reported once a second in the log and to the owner, the
    // next report carrying the count of those held back.
    void letting_go_reported_once_a_second()
    {
        Rig rig;
        Squatters held;
        const int crowd = kRush + 30;
        QVERIFY(squat(rig, held, crowd, Squatter::Idle, 5));
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == crowd; }));
        rig.pass(kGrace + 0.001);
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == 0; }));
        QCOMPARE(rig.hooks.events.filter(S("limit")).size(), 1);
        QCOMPARE(rig.log.count(S("未識別的連線過多")), 1);

        rig.pass(0.5);
        Squatters more;
        QVERIFY(squat(rig, more, crowd, Squatter::Idle, 5));
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == crowd; }));
        rig.pass(kGrace + 0.001);
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == 0; }));
        QCOMPARE(rig.hooks.events.filter(S("limit")).size(), 2);
        QVERIFY(rig.hooks.events.filter(S("limit")).last().endsWith(S(" x%1").arg(crowd)));
        QVERIFY(rig.has_log(S("(%1 closed since the last report)").arg(crowd)));
    }

    // Unidentified sockets beyond the first few that end by themselves (they
    // time out, hang up or send garbage) are counted once a second.
    void quiet_endings_counted_once_a_second()
    {
        Rig rig;
        Squatters held;
        const int n = ToolConnManager::LOUD_UNAUTH_CONNS + 20;
        QVERIFY(squat(rig, held, n, Squatter::Idle, 3));
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == n; }));
        ask_all(rig);
        rig.pass(SECS_AUTHEN_TIMEOUT + 0.01);
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == 0; }));
        // Eight time-outs in full, the other twenty in one line.
        QCOMPARE(loud_count(rig, S("[工具連線識別] 逾時強制斷線")),
                 ToolConnManager::LOUD_UNAUTH_CONNS);
        QCOMPARE(loud_count(rig, S("未識別的連線結束")), 1);
    }
};

QTEST_GUILESS_MAIN(TstToolPool)
#include "tst_tool_pool.moc"
