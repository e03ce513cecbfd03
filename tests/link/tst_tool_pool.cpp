// The tool port's places under peers that only hold them: a full pool leaves
// newcomers waiting in the listen backlog, and each newcomer that waits gets
// the place of the connection that has waited longest without identifying
// itself, once that one had its grace after the authentication request, or
// at once that of the oldest one not yet asked of those an address holds
// beyond its share of unidentified places. A real tool therefore gets in past any
// number of idle, dribbling or half-framed sockets from one or several
// addresses, one that is answering never loses its place, and what the
// flood makes the station log comes once a second, with a count.
#include "tst_tool_conn_fixture.h"

#include "core/textlit.h"

#include <QTest>

#include <memory>
#include <vector>

namespace {

constexpr int kPlaces = ToolConnManager::MAX_COMM_CONNS;
// Addresses enough for a full pool with none beyond its share.
constexpr int kSpread =
    (kPlaces + ToolConnManager::ROOM_ADDR_SHARE - 1) / ToolConnManager::ROOM_ADDR_SHARE;

// A peer that only holds a place: idle, dribbling the bytes of an answer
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

    static QByteArray answer() { return make_ccmd(CMSG_AUTHEN, authen_bytes(S("SQUAT"))); }

    Kind kind;
    QByteArray from;
    LoopClient c;
    bool eof = false;

private:
    qsizetype m_sent = 0;
};

using Squatters = std::vector<std::unique_ptr<Squatter>>;

// `n` squatters of `kind`, from 127.0.0.2 on over `addrs` addresses.
bool squat(Rig &rig, Squatters &out, int n, Squatter::Kind kind, int addrs)
{
    for (int i = 0; i < n; ++i) {
        const QByteArray from = QByteArray("127.0.0.") + QByteArray::number(2 + i % addrs);
        out.push_back(std::make_unique<Squatter>(kind, from));
        if (!out.back()->arrive(rig)) return false;
    }
    return true;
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

    void full_pool_newcomer_waits_for_the_grace_data()
    {
        QTest::addColumn<int>("addrs");
        QTest::addColumn<bool>("asked");
        QTest::addRow("none beyond its share") << kSpread << false;
        QTest::addRow("one address, all asked") << 1 << true;
    }

    // A full pool refuses nobody: while no address holds more than its
    // share, or the holders were all asked already (no rush), the newcomer
    // waits in the backlog while every holder is within its grace, and gets
    // the place of the oldest unidentified one as soon as that one's grace
    // is over.
    void full_pool_newcomer_waits_for_the_grace()
    {
        QFETCH(int, addrs);
        QFETCH(bool, asked);
        Rig rig;
        Squatters held;
        QVERIFY(squat(rig, held, kPlaces, Squatter::Idle, addrs));
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == kPlaces; }));
        if (asked) ask_all(rig);
        Peer tool(S("SN-NEW"), 9);
        QVERIFY(tool.arrive(rig));
        for (int i = 0; i < 50; ++i)
            rig.pass();
        QVERIFY(!rig.conn_of(tool.c));
        if (!asked) ask_all(rig);
        rig.pass(ToolConnManager::SECS_ROOM_GRACE - 0.01);
        for (int i = 0; i < 50; ++i)
            rig.pass(0);
        QVERIFY(!rig.conn_of(tool.c));
        QVERIFY(!tool.eof);
        QVERIFY(rig.hooks.events.filter(S("limit")).isEmpty());

        rig.t += 0.02;
        QVERIFY(tool.taken(rig));
        QVERIFY(held.front()->closed());
        for (size_t i = 1; i < held.size(); ++i)
            QVERIFY(!held[i]->closed());
        QCOMPARE(rig.mngr.registered(), kPlaces);
        QCOMPARE(rig.hooks.events.filter(S("limit")),
                 QStringList{
                     S("limit 127.0.0.2:%1 %2 x1").arg(held.front()->c.local_port()).arg(kPlaces)});
        QVERIFY(rig.has_log(S("已達可處理連線數(%1), 關閉未識別的連線讓出位置").arg(kPlaces)));
        QVERIFY(tool.handshake(rig));
    }

    // A full pool whose holders one address crowds: a newcomer from
    // elsewhere gets at once the place of the oldest socket that address
    // holds beyond its share; those that come after it from the crowding
    // address take the places of the next oldest, not the newcomer's, which
    // comes online; the address's share keeps its places.
    void crowding_address_gives_places_beyond_its_share_at_once()
    {
        constexpr size_t share = ToolConnManager::ROOM_ADDR_SHARE;
        Rig rig;
        Squatters held;
        QVERIFY(squat(rig, held, kPlaces, Squatter::Idle, 1));
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == kPlaces; }));
        Peer tool(S("SN-NEW"), 9);
        QVERIFY(tool.arrive(rig));
        const double arrived = rig.t;
        QVERIFY(tool.taken(rig));
        QVERIFY2(rig.t - arrived < 0.5, qPrintable(QString::number(rig.t - arrived)));
        for (size_t i = 0; i < held.size(); ++i)
            QCOMPARE(held[i]->closed(), i == share);
        QCOMPARE(rig.hooks.events.filter(S("limit")),
                 QStringList{
                     S("limit 127.0.0.2:%1 %2 x1").arg(held[share]->c.local_port()).arg(kPlaces)});

        const int late = 5;
        Squatters more;
        QVERIFY(squat(rig, more, late, Squatter::Idle, 1));
        QVERIFY(rig.pump([&] {
            for (auto &m : more)
                if (!rig.conn_of(m->c)) return false;
            return true;
        }));
        for (size_t i = 0; i < held.size(); ++i)
            QCOMPARE(held[i]->closed(), i >= share && i <= share + late);
        QVERIFY(tool.conn->sock.valid());
        QVERIFY(rig.t - arrived < SECS_START_COMM_DELAY);
        QVERIFY(tool.handshake(rig));
        QCOMPARE(rig.mngr.registered(), kPlaces);
    }

    // A connection whose answer has come, unread while the station was
    // busy past its grace, keeps its place: the next oldest gives it up.
    void answering_connection_keeps_its_place()
    {
        Rig rig;
        Peer tool(S("SN-SLOW"), 3);
        QVERIFY(tool.connect(rig));
        Squatters held;
        QVERIFY(squat(rig, held, kPlaces - 1, Squatter::Idle, kSpread));
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == kPlaces; }));
        ask_all(rig);
        const auto ask = tool.frame();
        QVERIFY(ask);
        QCOMPARE(uint8_t(ask->at(2)), uint8_t(CMSG_AUTHEN));
        // The answer and a newcomer come in while no pass runs.
        rig.t += ToolConnManager::SECS_ROOM_GRACE + 0.01;
        QVERIFY(tool.send(tool.answer(*ask)));
        Peer late(S("SN-LATE"), 4);
        QVERIFY(late.arrive(rig));
        QThread::msleep(100);
        QVERIFY(late.taken(rig));
        QVERIFY(held.front()->closed());
        QVERIFY(tool.conn->sock.valid());
        QVERIFY(tool.conn->authenticated());
        for (int i = 0; i < 3; ++i) {
            const auto f = tool.next(rig);
            QVERIFY(f);
            tool.send(tool.answer(*f));
        }
        QVERIFY(rig.pump([&] { return tool.conn->online; }));
    }

    // A tool that has identified itself keeps its place, however long it
    // has been there: only unidentified ones make room.
    void identified_tools_keep_their_places()
    {
        Rig rig;
        Peer tool(S("SN-OLD"), 1);
        QVERIFY(tool.online(rig));
        rig.t += 30;
        Squatters held;
        QVERIFY(squat(rig, held, kPlaces - 1, Squatter::Idle, kSpread));
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == kPlaces; }));
        Peer late(S("SN-LATE"), 2);
        QVERIFY(late.arrive(rig));
        ask_all(rig);
        rig.pass(ToolConnManager::SECS_ROOM_GRACE + 0.01);
        QVERIFY(late.taken(rig));
        QVERIFY(tool.conn->sock.valid());
        QVERIFY(tool.conn->online);
        QVERIFY(held.front()->closed());
    }

    void real_tool_gets_in_past_squatters_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("addrs");
        QTest::addColumn<QByteArray>("tool_from");
        const QList<std::pair<const char *, Squatter::Kind>> kinds = {
            {"idle", Squatter::Idle},
            {"dribbling", Squatter::Dribble},
            {"half frame", Squatter::Half}};
        for (const auto &[name, kind] : kinds) {
            QTest::addRow("%s, one address", name) << int(kind) << 1 << QByteArray("127.0.0.1");
            QTest::addRow("%s, five addresses", name) << int(kind) << 5 << QByteArray("127.0.0.1");
            QTest::addRow("%s, behind a squatter's address", name)
                << int(kind) << 5 << QByteArray("127.0.0.4");
        }
    }

    // More squatters than places, and more waiting behind them: the tool that
    // comes after them all is online within a few seconds of the station's
    // clock, and every squatter line comes throttled. The squatters crowd
    // their addresses: each newcomer takes at once the place of the oldest
    // squatter beyond its address's share.
    void real_tool_gets_in_past_squatters()
    {
        QFETCH(int, kind);
        QFETCH(int, addrs);
        QFETCH(QByteArray, tool_from);
        Rig rig;
        Squatters held;
        const int extra = 12;
        QVERIFY(squat(rig, held, kPlaces + extra, Squatter::Kind(kind), addrs));
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == kPlaces; }));
        Peer tool(S("SN-REAL"), 7);
        tool.from = tool_from;
        QVERIFY(tool.arrive(rig));
        const double arrived = rig.t;
        QVERIFY(tool.taken(rig));
        QVERIFY(rig.t - arrived < SECS_START_COMM_DELAY);
        ask_all(rig);
        for (auto &s : held)
            QVERIFY(s->closed() || s->dribble());
        rig.pass(ToolConnManager::SECS_ROOM_GRACE + 0.001);
        for (auto &s : held)
            s->dribble();
        QVERIFY(tool.handshake(rig));
        QVERIFY2(rig.t - arrived < SECS_START_COMM_DELAY * 2 + ToolConnManager::SECS_ROOM_GRACE + 1,
                 qPrintable(QString::number(rig.t - arrived)));
        // The first squatters beyond their address's share went, those that
        // waited behind them came in; each address's share kept its places.
        int went = 0;
        for (size_t i = 0; i < held.size(); ++i) {
            const bool goes =
                int(i) / addrs >= ToolConnManager::ROOM_ADDR_SHARE && went < extra + 1;
            went += goes ? 1 : 0;
            QCOMPARE(held[i]->closed(), goes);
        }

        // One report and one warning for all the room made within the second.
        QCOMPARE(rig.hooks.events.filter(S("limit")).size(), 1);
        QCOMPARE(rig.log.count(S("讓出位置")), 1);
        // Of the unidentified sockets only the first few are logged in full.
        QCOMPARE(loud_count(rig, S("connected (fd=")), ToolConnManager::LOUD_UNAUTH_CONNS);
        QCOMPARE(loud_count(rig, S("[工具連線識別] SEND")), ToolConnManager::LOUD_UNAUTH_CONNS);
        // The tool's own lines are all there once it has identified itself.
        QVERIFY(rig.has_log(S("acknowledgment-awaiting [讀取 ID2_SYS] SEND")));
    }

    // Room is made once a second in the log and in the owner's report, the
    // next report carrying the count of those held back.
    void room_making_reported_once_a_second()
    {
        Rig rig;
        Squatters held;
        QVERIFY(squat(rig, held, kPlaces, Squatter::Idle, 5));
        QVERIFY(rig.pump([&] { return rig.mngr.registered() == kPlaces; }));
        ask_all(rig);
        rig.pass(ToolConnManager::SECS_ROOM_GRACE + 0.001);
        const double start = rig.t;
        const int flood = 30;
        Squatters more;
        QVERIFY(squat(rig, more, flood, Squatter::Idle, 5));
        QVERIFY(rig.pump([&] {
            int in = 0;
            for (auto &s : more)
                in += rig.conn_of(s->c) ? 1 : 0;
            return in == flood;
        }));
        QVERIFY(rig.t - start < 0.9);
        QCOMPARE(rig.hooks.events.filter(S("limit")).size(), 1);
        QCOMPARE(rig.log.count(S("讓出位置")), 1);

        rig.t = start + 1.0;
        Squatters late;
        QVERIFY(squat(rig, late, 1, Squatter::Idle, 1));
        QVERIFY(rig.pump([&] { return rig.conn_of(late.front()->c) != nullptr; }));
        QCOMPARE(rig.hooks.events.filter(S("limit")).size(), 2);
        QVERIFY(rig.hooks.events.filter(S("limit")).last().endsWith(S(" x%1").arg(flood)));
        QVERIFY(rig.has_log(S("讓出位置 (%1 closed since the last report)").arg(flood)));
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
