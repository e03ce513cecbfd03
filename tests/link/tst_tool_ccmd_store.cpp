// Tools coming online through the application store, as the main worker
// takes them: the online limit of 8, and a registered tool that gets its
// stored settings written back as its first request.
#include "tst_tool_conn_fixture.h"

#include "db/database.h"
#include "db/dbi.h"
#include "store/schemas.h"
#include "store/store.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// The main worker's acceptance and removal, over a real store.
class StoreHooks : public FakeHooks
{
public:
    // Keeps a reference to the store, not a copy, so the store must still exist whenever the
    // manager calls these hooks.
    explicit StoreHooks(Store &st) : st(st) {}

    // Records an "add <mid>" event, then lets the store decide. A refusal whose reason is "max"
    // becomes the online-limit message with the store's value as a number, which the tests expect
    // to read 8. Any other reason becomes a message naming that reason and its value. An accepted
    // tool gets a default ToolConnAccept.
    ToolConnAccept add_tool_conn(const ToolConnSp &conn) override
    {
        events << QStringLiteral("add %1").arg(conn->mid());
        const ToolConnAdded r = st.add_tool_conn(conn);
        if (!r.accepted)
            return {
                r.reason == QLatin1String("max")
                    ? QStringLiteral("已達最大的起子連線數(%1)").arg(r.value.toLongLong())
                    : QStringLiteral("相同的 %1(%2) 工具連線").arg(r.reason, r.value.toString()),
                std::nullopt};
        ToolConnAccept a;
        // Only a tool the store reports as registered gets its stored settings back. The
        // standalone-mode test sees them as the first request after coming online.
        if (r.reg) a.settings = r.settings;
        return a;
    }
    // The base hooks record every removal. The store is told only of connections marked online, so
    // a connection closed before it came online never touches the store's tool list.
    void remove_tool_conn(const ToolConnSp &conn) override
    {
        FakeHooks::remove_tool_conn(conn);
        if (conn->online) st.remove_tool_conn(conn);
    }

    Store &st;
};

} // namespace

// Each test gets a fresh temporary directory, database, store and rig from init, and cleanup takes
// them apart again.
class TstToolCcmdStore : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Database> db;
    std::unique_ptr<Store> st;
    std::unique_ptr<Rig> rig;

    // The database and the later write connection both use this file inside the temporary
    // directory, so both see the same tables.
    QString path() const { return dir->filePath(QStringLiteral("tavocon.cfg")); }

private slots:
    // The store is set up from the preloaded tables first, and the tool, modbus_tool and output
    // tables are deleted only after that, so each test begins without stored tools.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        db = std::make_unique<Database>(path(), schemas(), cfg_setting_tables());
        db->open({}, {QStringLiteral("tool_spec")});
        db->setup(
            {Database::Preload(QStringLiteral("tool"), SqlWhere("tool_id>=1 and tool_id<=10")),
             Database::Preload("modbus_tool"), Database::Preload("output"),
             Database::Preload("tool_spec")},
            {QStringLiteral("tool_spec")});
        st = std::make_unique<Store>();
        st->setup(db.get());
        db->delete_tables(
            {QStringLiteral("tool"), QStringLiteral("modbus_tool"), QStringLiteral("output")});
        rig = std::make_unique<Rig>();
        // The manager receives a raw pointer to new hooks; cleanup takes it back into a unique_ptr
        // so that it is deleted.
        rig->mngr.set_worker(new StoreHooks(*st));
    }
    void cleanup()
    {
        // The hooks are deleted only when cleanup returns, which is after the rig, store, database
        // and directory have been reset.
        std::unique_ptr<ToolConnHooks> hooks(rig->mngr.worker());
        rig.reset();
        st.reset();
        db.reset();
        dir.reset();
    }

    void ninth_online_tool_refused()
    {
        // Fills the store up to MAX_TOOL_CONNS online tools. The ninth tool's socket is accepted,
        // but its handshake fails, the station closes it, and the store count stays unchanged.
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < MAX_TOOL_CONNS; ++i) {
            peers.push_back(std::make_unique<Peer>(QStringLiteral("T%1").arg(i), i));
            QVERIFY(peers.back()->online(*rig));
        }
        QCOMPARE(st->tool_conns.size(), MAX_TOOL_CONNS);
        Peer ninth(QStringLiteral("T9"), 9);
        QVERIFY(ninth.connect(*rig));
        QVERIFY(!ninth.handshake(*rig));
        QVERIFY(ninth.closed_by_station(*rig));
        QVERIFY(rig->has_log(QStringLiteral("已達最大的起子連線數(8)")));
        QCOMPARE(st->tool_conns.size(), MAX_TOOL_CONNS);

        // One goes; the store lets the next one in.
        rig->serv->close_conn_later(peers.front()->conn, QStringLiteral("test"));
        // close_conn_later does not take effect at once, so the test pumps until the removal has
        // reached the store before letting another tool in.
        QVERIFY(rig->pump([&] { return st->tool_conns.size() == MAX_TOOL_CONNS - 1; }));
        Peer tenth(QStringLiteral("T10"), 10);
        QVERIFY(tenth.online(*rig));
        QCOMPARE(st->tool_conns.size(), MAX_TOOL_CONNS);
    }

    void burst_from_one_address_data()
    {
        // One row is exactly at the limit, so nothing is refused; the other row has 56 tools more
        // than the limit.
        QTest::addColumn<int>("n");
        QTest::newRow("8 tools") << 8;
        QTest::newRow("64 tools") << 64;
    }

    // Tools behind one address connecting in the same instant: the first 8
    // to identify themselves come online within 2 s, every other one hears
    // of the online limit just as soon, and none is left waiting.
    void burst_from_one_address()
    {
        QFETCH(int, n);
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < n; ++i) {
            peers.push_back(std::make_unique<Peer>(QStringLiteral("B%1").arg(i), i + 1));
            peers.back()->from = "127.0.0.9";
            QVERIFY(peers.back()->arrive(*rig));
        }
        // Timing starts after every peer has arrived. Each peer must be taken, and no request goes
        // out until the start delay has passed.
        const double start = rig->t;
        for (auto &p : peers)
            QVERIFY(p->taken(*rig));
        rig->pass(SECS_START_COMM_DELAY + 0.001);
        int online = 0, refused = 0;
        // Each round drains every peer, answers each whole frame it holds, and counts the peer as
        // online or refused (at EOF). The pump ends once every peer is one or the other, so a peer
        // left waiting makes it fail.
        QVERIFY(rig->pump([&] {
            online = refused = 0;
            for (auto &p : peers) {
                p->buf += p->c.read_some(0, &p->eof);
                while (const auto f = p->frame(0))
                    p->send(p->answer(*f));
                online += p->conn->online ? 1 : 0;
                refused += p->eof ? 1 : 0;
            }
            return online + refused == n;
        }));
        QVERIFY2(rig->t - start < 2.0, qPrintable(QString::number(rig->t - start)));
        QCOMPARE(online, MAX_TOOL_CONNS);
        QCOMPARE(refused, n - MAX_TOOL_CONNS);
        QCOMPARE(st->tool_conns.size(), MAX_TOOL_CONNS);
        // There is one limit log line per refused tool; for example, 64 tools give 56 lines.
        QCOMPARE(rig->log.count(QStringLiteral("已達最大的起子連線數(8)")), n - MAX_TOOL_CONNS);
        const auto *hooks = static_cast<FakeHooks *>(rig->mngr.worker());
        // The hooks record no event containing "limit"; refusals show up only as the log lines
        // counted above.
        QVERIFY(hooks->events.filter(QStringLiteral("limit")).isEmpty());
    }

    void registered_tool_in_standalone_mode_gets_stored_settings()
    {
        // register_tool needs a write connection to the same database file in order to store the
        // tool.
        st->wt_dbi = Dbi::open(path(), false, 100);
        auto first = std::make_unique<Peer>(QStringLiteral("REG1"), 1);
        QVERIFY(first->online(*rig));
        QVERIFY(st->register_tool(first->conn, 0));
        rig->serv->close_conn_later(first->conn, QStringLiteral("test"));
        // Waits until the store has dropped the first REG1 connection before the same tool
        // connects again.
        QVERIFY(rig->pump([&] { return st->tool_conns.isEmpty(); }));

        Peer again(QStringLiteral("REG1"), 1);
        again.ctrl_mode = 0;
        QVERIFY(again.online(*rig));
        // The tool announced ctrl_mode 0, but the connection's auth record reports 1.
        QCOMPARE(again.conn->auth().value(QStringLiteral("ctrl_mode")).toLongLong(), 1);
        const auto req = again.next(*rig);
        QVERIFY(req);
        // This is the same head that write_tooldata sends in tst_tool_conn, so the first request
        // is the stored settings being written back. The connection must stay open after its
        // answer empties the queue.
        QCOMPARE(head_of(*req), QByteArray::fromHex("0102002e00"));
        QVERIFY(again.send(again.answer(*req)));
        QVERIFY(rig->pump([&] { return rig->mngr.comm_queue(*again.conn)->empty(); }));
        QVERIFY(again.conn->sock.valid());
    }
};

QTEST_GUILESS_MAIN(TstToolCcmdStore)
#include "tst_tool_ccmd_store.moc"
