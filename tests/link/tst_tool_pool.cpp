// The tool port under peers that only hold sockets: a connection not yet
// identified waits in the lobby, and only one that has answered the
// identify question takes a place. Up to as many as the port has places,
// the lobby asks each after its first second; beyond that (rushed) it asks
// at once; either way each has its whole answer time, unless the lobby is
// full and a newcomer waits: then the one that has waited longest since
// its question is let go for it, once it has had a grace. A real tool
// therefore gets in past any crowd of idle, dribbling or half-framed
// sockets that leaves it room in the lobby, from one address, from many or
// from its own, held or opened again as they time out, however late within
// its answer time it answers; behind a larger crowd that goes round the
// lobby it gets in when it answers within the grace. One whose answer is
// there is never let go, an identified one never loses its place, and a
// flood's connections leave no line of their own: they are counted once a
// second, and the lines of one that turns out to be a tool are written
// when it answers.
#include "tst_tool_conn_fixture.h"

#include "core/textlit.h"
#include "support/silentcrowd.h"

#include <QTest>

#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kPlaces = ToolConnManager::MAX_COMM_CONNS;
constexpr int kRush = ToolConnManager::ROOM_RUSH;
constexpr double kGrace = ToolConnManager::SECS_ROOM_GRACE;
constexpr int kLoud = ToolConnManager::LOUD_UNAUTH_CONNS;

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
// the passes between them move it, until the tool is online; `ask`, the
// identify question when the test has read it already.
bool answer_until_online(Rig &rig, Peer &tool, std::optional<QByteArray> ask = std::nullopt)
{
    for (int i = 0; i < 4; ++i) {
        const auto f = i == 0 && ask ? ask : tool.next(rig);
        if (!f) return false;
        tool.send(tool.answer(*f));
    }
    return rig.pump([&] { return tool.conn->online || !tool.conn->sock.valid(); }) &&
           tool.conn->online;
}

// How many of them the station has closed.
int closed_count(const Squatters &held)
{
    return int(std::count_if(held.begin(), held.end(), [](const auto &s) { return s->closed(); }));
}

// The lines, at any level, that contain every one of `parts`.
int lines_with(const Rig &rig, const QStringList &parts)
{
    int n = 0;
    for (const QString &line : rig.logs())
        if (std::all_of(parts.begin(), parts.end(),
                        [&](const QString &p) { return line.contains(p); }))
            ++n;
    return n;
}

QString cid_of(const LoopClient &c)
{
    return mkcid(QString::fromLatin1(c.local_addr()), c.local_port());
}

// The counts of the quiet connections' lines so far, added up.
struct QuietTotals
{
    int lines = 0;
    qint64 came = 0, answered = 0, let_go = 0, ended = 0;
};
QuietTotals quiet_totals(const Rig &rig)
{
    static const QRegularExpression re(
        QStringLiteral("未識別的連線 \\(since the last report\\): (\\d+) came, (\\d+) answered, "
                       "(\\d+) let go, (\\d+) ended otherwise"));
    QuietTotals t;
    for (const QString &line : rig.logs()) {
        const QRegularExpressionMatch m = re.match(line);
        if (!m.hasMatch()) continue;
        ++t.lines;
        t.came += m.captured(1).toLongLong();
        t.answered += m.captured(2).toLongLong();
        t.let_go += m.captured(3).toLongLong();
        t.ended += m.captured(4).toLongLong();
    }
    return t;
}

// The clock moves a second on, so that the count of the quiet connections
// is written.
void report_quiet(Rig &rig)
{
    rig.pass(ToolConnManager::SECS_QUIET_REPORT + 0.001);
    rig.pass();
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
    // at once and online within moments of the station's clock. The lobby
    // has room, so the squatters stay past the grace until their answer
    // time is over, and those that come again go round the lobby, while
    // the tool stays. Only the first few unidentified sockets are logged as
    // they come; the others leave no line of their own and are counted, and
    // the tool, which came among them, has all of its lines written once it
    // has answered.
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
        QVERIFY(tool.conn->quiet);
        QVERIFY(answer_until_online(rig, tool));
        QVERIFY2(rig.t - arrived < 0.1, qPrintable(QString::number(rig.t - arrived)));
        const QString quiet_one = cid_of(held.back()->c);

        // Two rounds of the crowd's answer time.
        for (int round = 0; round < 2; ++round) {
            for (auto &s : held)
                s->dribble();
            rig.pass(kGrace + 0.001);
            for (int i = 0; i < 50; ++i)
                rig.pass();
            if (round == 0 || again) QCOMPARE(closed_count(held), 0);
            rig.pass(SECS_AUTHEN_TIMEOUT - kGrace);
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
        // Nobody was let go for room.
        QVERIFY(rig.hooks.events.filter(S("limit")).isEmpty());
        QVERIFY(!rig.has_log(S("未識別的連線過多")));
        QVERIFY(!rig.has_log(S("拒絕")));
        // A quiet squatter left no line, at any level.
        QCOMPARE(lines_with(rig, {quiet_one}), 0);
        report_quiet(rig);
        const QuietTotals q = quiet_totals(rig);
        QCOMPARE(q.answered, 1);
        QCOMPARE(q.let_go, 0);
        if (!again) {
            QCOMPARE(q.came, crowd - kLoud + 1);
            QCOMPARE(q.ended, crowd - kLoud);
            // Of the unidentified sockets only the first few are logged as
            // they come; the tool's lines come when it has answered.
            QCOMPARE(loud_count(rig, S("connected (fd=")), kLoud + 1);
            QCOMPARE(loud_count(rig, S("[工具連線識別] SEND")), kLoud + 1);
        }
        // The tool's own lines are all there, those of before its answer
        // with how long before they were.
        const QString cid = cid_of(tool.c);
        QCOMPARE(lines_with(rig, {cid, S("接受連線"), S("s earlier)")}), 1);
        QCOMPARE(lines_with(rig, {cid, S("connected (fd="), S("s earlier)")}), 1);
        QCOMPARE(lines_with(rig, {cid, S("authenticating [工具連線識別] SEND")}), 1);
        QCOMPARE(lines_with(rig, {cid, S("通訊內容")}), 4);
        QVERIFY(rig.has_log(S("acknowledgment-awaiting [讀取 ID2_SYS] SEND")));
    }

    void late_answer_gets_in_behind_a_crowd_in_the_lobby_data()
    {
        QTest::addColumn<double>("delay"); // of the tool's answer, after the question
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("addrs");
        QTest::addColumn<bool>("again");
        QTest::newRow("at once, the tool's own address, coming again") << 0.0 << 1 << 1 << true;
        QTest::newRow("after 3 s, one other address, coming again") << 3.0 << 2 << 1 << true;
        QTest::newRow("after 3 s, the tool's own address, coming again") << 3.0 << 1 << 1 << true;
        QTest::newRow("after 4.9 s, many addresses, held") << 4.9 << 2 << 40 << false;
    }

    // A thousand idle sockets in the lobby, from one other address, from
    // many or from the tool's own, held or each opened again at once when
    // it times out: a tool that comes after them is asked at once and gets
    // in however late within its answer time it answers. Nobody is let go
    // for room, and the crowd's sockets stay until their own time-out,
    // which comes and goes while the tool thinks.
    void late_answer_gets_in_behind_a_crowd_in_the_lobby()
    {
        QFETCH(double, delay);
        QFETCH(int, first);
        QFETCH(int, addrs);
        QFETCH(bool, again);
        Rig rig;
        const int crowd = std::min(1000, rig.mngr.lobby_size() - 1);
        if (!raise_fd_limit(rlim_t(crowd) * 2 + 512))
            QSKIP("this process may not open descriptors enough for the crowd");
        Squatters held;
        QVERIFY(squat(rig, held, crowd, Squatter::Idle, addrs, first));
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == crowd; }));
        // The tool comes a while after the crowd was asked: the crowd times
        // out (and comes again) while the tool thinks.
        const double later = 2.5;
        rig.pass(later);
        rig.pass();
        QCOMPARE(closed_count(held), 0);
        Peer tool(S("SN-LATE"), 5);
        QVERIFY(tool.connect(rig));
        const auto ask = tool.next(rig);
        QVERIFY(ask);
        QCOMPARE(uint8_t(ask->at(2)), uint8_t(CMSG_AUTHEN));
        const double asked = rig.t;
        int came_again = 0;
        while (rig.t < asked + delay) {
            rig.pass(std::min(0.25, asked + delay - rig.t));
            for (int i = 0; i < 5; ++i)
                rig.pass();
            if (again) came_again += come_again(rig, held);
            QVERIFY(tool.conn->sock.valid());
        }
        if (delay > SECS_AUTHEN_TIMEOUT - later + 0.3) {
            if (again)
                QCOMPARE(came_again, crowd);
            else
                QVERIFY(all_closed(held));
        }
        QVERIFY(answer_until_online(rig, tool, ask));
        QVERIFY(rig.hooks.events.filter(S("limit")).isEmpty());
        report_quiet(rig);
        const QuietTotals q = quiet_totals(rig);
        QCOMPARE(q.answered, 1);
        QCOMPARE(q.let_go, 0);
        QCOMPARE(lines_with(rig, {cid_of(tool.c), S("authenticating [工具連線識別] SEND")}), 1);
    }

    // A full lobby refuses nobody, and lets nobody go while nobody waits: a
    // newcomer waits in the listen backlog while every one in the lobby is
    // within its grace, and is taken in as soon as the oldest has had it,
    // in place of that one alone, then asked at once. Past the grace, with
    // nobody waiting, the lobby keeps everyone, the newcomer too, which
    // answers later than the grace and gets in; the others stay until
    // their time-out.
    void full_lobby_lets_go_only_for_a_newcomer()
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
        QCOMPARE(closed_count(held), 1);
        const auto ask = tool.next(rig);
        QVERIFY(ask);
        QCOMPARE(uint8_t(ask->at(2)), uint8_t(CMSG_AUTHEN));
        for (int step = 0; step < 4; ++step) {
            rig.pass(kGrace / 2);
            for (int i = 0; i < 20; ++i)
                rig.pass();
        }
        QCOMPARE(closed_count(held), 1);
        QVERIFY(answer_until_online(rig, tool, ask));
        QCOMPARE(rig.hooks.events.filter(S("limit")),
                 QStringList{S("limit %1 %2 x1").arg(cid_of(held.front()->c)).arg(lobby)});
        QCOMPARE(rig.log.count(S("未識別的連線過多(%1)").arg(lobby)), 1);
        rig.pass(SECS_AUTHEN_TIMEOUT);
        QVERIFY(rig.pump([&] { return rig.mngr.in_lobby() == 0; }));
        QVERIFY(!rig.has_log(S("拒絕")));
    }

    // A connection whose answer waits unread (the station holds its input
    // while its writer catches up) is not let go for a newcomer, though it
    // has waited longest in a full lobby: the next oldest is, and the tool
    // is identified once the station reads again.
    void answering_connection_is_not_let_go()
    {
        Rig rig;
        const int lobby = rig.mngr.lobby_size();
        if (!raise_fd_limit(rlim_t(lobby) * 2 + 512))
            QSKIP("this process may not open descriptors enough for a full lobby");
        Peer tool(S("SN-SLOW"), 3);
        QVERIFY(tool.connect(rig));
        Squatters held;
        QVERIFY(squat(rig, held, lobby - 1, Squatter::Idle, 5));
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == lobby; }));
        const auto ask = tool.next(rig);
        QVERIFY(ask);
        QCOMPARE(uint8_t(ask->at(2)), uint8_t(CMSG_AUTHEN));
        rig.serv->hold_input(true);
        QVERIFY(tool.send(tool.answer(*ask)));
        QThread::msleep(50);
        rig.pass(kGrace + 0.01);
        Squatters newcomer;
        QVERIFY(squat(rig, newcomer, 1, Squatter::Idle, 1, 9));
        QVERIFY(rig.pump([&] { return rig.conn_of(newcomer.front()->c) != nullptr; }));
        QVERIFY(rig.pump([&] { return held.front()->closed(); }));
        QCOMPARE(closed_count(held), 1);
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

    void crowd_beyond_the_lobby_goes_round_oldest_first_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("idle") << int(Squatter::Idle);
        QTest::newRow("dribbling") << int(Squatter::Dribble);
    }

    // A crowd larger than the lobby, idle or dribbling (a byte now and then
    // that never makes a frame is no answer), connecting again at once as
    // it is let go, goes round the lobby oldest first: a tool that comes
    // among it and answers within its grace gets in, and the letting go is
    // reported once a second, the next report carrying the count, and
    // counted with the quiet connections. Nobody is refused.
    void crowd_beyond_the_lobby_goes_round_oldest_first()
    {
        QFETCH(int, kind);
        Rig rig;
        const int lobby = rig.mngr.lobby_size();
        const int beyond = ToolConnManager::MAX_TOOL_HANDSHAKES;
        if (!raise_fd_limit(rlim_t(lobby + beyond) * 2 + 512))
            QSKIP("this process may not open descriptors enough for a full lobby");
        Squatters held;
        QVERIFY(squat(rig, held, lobby, Squatter::Kind(kind), 5));
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == lobby; }));
        Squatters more;
        QVERIFY(squat(rig, more, beyond, Squatter::Kind(kind), 5, 10));
        Peer tool(S("SN-AMONG"), 11);
        QVERIFY(tool.arrive(rig));
        // Each has sent a byte more when the newcomers are taken.
        const auto dribble = [&] {
            for (auto &s : held)
                s->dribble();
            QThread::msleep(20);
        };
        dribble();
        rig.pass(kGrace + 0.01);
        QVERIFY(tool.taken(rig));
        // The oldest went, for those that waited and for the tool.
        QVERIFY(rig.pump([&] { return closed_count(held) == beyond + 1; }));
        for (int i = 0; i <= beyond; ++i)
            QVERIFY(held[size_t(i)]->closed());
        const auto ask = tool.next(rig);
        QVERIFY(ask);
        // The tool thinks for half its grace while those let go come again
        // at once, and the crowd goes round.
        int let_go = 0; // those let go that came again
        const double asked = rig.t;
        while (rig.t < asked + kGrace / 2) {
            dribble();
            rig.pass(kGrace / 10);
            let_go += come_again(rig, held);
            QVERIFY(tool.conn->sock.valid());
        }
        QVERIFY(answer_until_online(rig, tool, ask));
        // Every squatter that came is in the lobby or was let go.
        const auto settled = [&] {
            return int(held.size() + more.size()) - closed_count(held) - closed_count(more) ==
                   rig.mngr.in_lobby();
        };
        QVERIFY(rig.pump(settled));
        const int before = let_go + closed_count(held) + closed_count(more);
        QVERIFY2(before > 2 * (beyond + 1), qPrintable(QString::number(before)));
        QCOMPARE(rig.hooks.events.filter(S("limit")).size(), 1);
        // A second on, the next newcomers' room is reported with the count.
        rig.pass(1);
        let_go += come_again(rig, held);
        QVERIFY(rig.pump(settled));
        const QStringList limits = rig.hooks.events.filter(S("limit"));
        QCOMPARE(limits.size(), 2);
        QVERIFY2(limits.back().endsWith(S(" %1 x%2").arg(lobby).arg(before)),
                 qPrintable(limits.back()));
        QVERIFY(rig.has_log(S("(%1 closed since the last report)").arg(before)));
        report_quiet(rig);
        const QuietTotals q = quiet_totals(rig);
        QCOMPARE(q.answered, 1);
        // The first few of the crowd were not quiet.
        QCOMPARE(q.let_go, let_go + closed_count(held) + closed_count(more) - kLoud);
        QVERIFY(tool.conn->sock.valid());
        QVERIFY(tool.conn->online);
        QVERIFY(!rig.has_log(S("拒絕")));
    }

    // Identified connections keep their places, however long they have been
    // there and whatever crowds the lobby: an online tool, and tools in the
    // middle of their handshake past the crowd's grace. Once every place is
    // taken, a further answer is refused, reported with the places' count;
    // none of the identified ones is closed for it, and the lobby, with
    // room, keeps its crowd.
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
        for (int i = 0; i < 50; ++i)
            rig.pass();
        QCOMPARE(closed_count(held), 0);
        QCOMPARE(rig.mngr.in_lobby(), kRush + 1);
        QVERIFY(online.conn->sock.valid());
        QVERIFY(online.conn->online);
        for (auto &p : shaking)
            QVERIFY(p->conn->sock.valid());
    }

    // Unidentified sockets beyond the first few that end by themselves (they
    // time out, hang up or send garbage) leave no line of their own: they
    // are counted, with those that came, in a line at most once a second.
    void quiet_connections_counted_once_a_second()
    {
        Rig rig;
        Squatters held;
        const int n = kLoud + 20;
        QVERIFY(squat(rig, held, n, Squatter::Idle, 3));
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == n; }));
        ask_all(rig);
        rig.pass(SECS_AUTHEN_TIMEOUT + 0.01);
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == 0; }));
        // Eight time-outs in full, the other twenty not at all.
        QCOMPARE(loud_count(rig, S("[工具連線識別] 逾時強制斷線")), kLoud);
        QCOMPARE(rig.log.count(S("[工具連線識別] 逾時強制斷線")), kLoud);
        QCOMPARE(rig.log.count(S("回應逾時")), kLoud);
        report_quiet(rig);
        QuietTotals q = quiet_totals(rig);
        QCOMPARE(q.came, 20);
        QCOMPARE(q.ended, 20);
        const int lines = q.lines;

        // More come and hang up within the second: counted in the next line.
        Squatters more;
        QVERIFY(squat(rig, more, kLoud + 10, Squatter::Idle, 3));
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == kLoud + 10; }));
        more.clear();
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == 0; }));
        QCOMPARE(quiet_totals(rig).lines, lines);
        report_quiet(rig);
        q = quiet_totals(rig);
        QCOMPARE(q.lines, lines + 1);
        QCOMPARE(q.came, 30);
        QCOMPARE(q.ended, 30);
        QVERIFY(
            rig.has_log(S("10 came, 0 answered, 0 let go, 10 ended otherwise; 0 in the lobby")));
    }
};

QTEST_GUILESS_MAIN(TstToolPool)
#include "tst_tool_pool.moc"
