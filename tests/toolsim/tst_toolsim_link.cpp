// Simulated tools over loopback against the station's tool connection
// manager: the handshake, time-outs, the request queue, the limits, the
// same-serial take-over, every tool request and the faults on demand.
#include "../link/tst_tool_conn_fixture.h"
#include "toolsim/simclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Server passes and the simulator's event loop in turn until `done`, with the
// station's clock moved on by `dt` each pass.
bool drive(Rig &rig, const std::function<bool()> &done, int max_ms = 30000, double dt = 1e-5)
{
    // Returns false once max_ms of real time has passed. With dt 0 the station's clock stands
    // still, so nothing that waits on it can happen.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < max_ms) {
        rig.pass(dt);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (done()) return true;
        QThread::usleep(100);
    }
    return false;
}

// Only the serial and the last MAC byte are set; every other field keeps SimIdentity's defaults.
SimIdentity ident(const QString &sn, int mac_last = 1)
{
    SimIdentity id;
    id.sn = sn;
    id.mac[5] = uint8_t(mac_last);
    return id;
}

// Matches on mid() and a still-valid socket, so a connection already closed, such as one taken
// over, is skipped. Returns null when none matches.
ToolConnSp conn_of(const Rig &rig, const QString &sn)
{
    for (const ToolConnSp &c : rig.mngr.conns())
        if (c->mid() == sn && c->sock.valid()) return c;
    return nullptr;
}

// Connects and waits until the station has registered the socket.
bool accept(Rig &rig, SimClient &sim)
{
    // The count taken before connecting tells this socket's registration apart from earlier ones.
    const int before = rig.mngr.registered();
    sim.connect_to(QStringLiteral("127.0.0.1"), quint16(rig.port()));
    return drive(rig, [&] { return sim.is_connected() && rig.mngr.registered() > before; });
}

// Returns null if the socket is never registered, or if the wait ends without an online
// connection. The wait also ends early when the simulator loses its connection, and then conn_of
// finds nothing.
ToolConnSp online(Rig &rig, SimClient &sim)
{
    if (!accept(rig, sim)) return nullptr;
    // Moving the clock just past SECS_START_COMM_DELAY lets the station begin its handshake.
    rig.pass(SECS_START_COMM_DELAY + 0.001);
    const QString sn = sim.tool().memory().identity().sn;
    if (!drive(rig, [&] {
            const auto c = conn_of(rig, sn);
            return (c && c->online && sim.is_online()) || !sim.is_connected();
        }))
        return nullptr;
    return conn_of(rig, sn);
}

} // namespace

class TstToolsimLink : public QObject
{
    Q_OBJECT

private slots:
    void online_within_expected_time()
    {
        Rig rig;
        SimClient sim(ident(QStringLiteral("SIM-ON")));
        QVERIFY(accept(rig, sim));
        // The station's clock at registration, from which the time to come online is measured.
        const double accepted = rig.t;
        rig.pass(SECS_START_COMM_DELAY);
        QVERIFY(drive(rig, [&] {
            const auto c = conn_of(rig, QStringLiteral("SIM-ON"));
            return c && c->online;
        }));
        const auto c = conn_of(rig, QStringLiteral("SIM-ON"));
        QVERIFY(sim.is_online());
        // The start delay and four quick exchanges.
        QVERIFY(rig.t - accepted < SECS_START_COMM_DELAY + 0.1);
        QList<uint8_t> ids;
        for (const simframe::Frame &f : sim.tool().received)
            ids << f.msgid;
        // The handshake is exactly authentication, two general reads and a notify, in that order.
        QCOMPARE(ids, (QList<uint8_t>{CMSG_AUTHEN, CMSG_C_READ, CMSG_C_READ, CMSG_NOTIFY}));
        const Record &auth = c->auth();
        QCOMPARE(auth.value(QStringLiteral("model")).toString(), QStringLiteral("SIM-T12"));
        // The last MAC byte is the 1 that ident sets; model, the other MAC bytes and the tool name
        // come from SimIdentity's defaults.
        QCOMPARE(auth.value(QStringLiteral("mac")).toString(), QStringLiteral("02:54:41:56:4f:01"));
        QCOMPARE(auth.value(QStringLiteral("sys"))
                     .value<Record>()
                     .value(QStringLiteral("Tool_SN"))
                     .toString(),
                 QStringLiteral("SIM-ON"));
        QCOMPARE(auth.value(QStringLiteral("tool"))
                     .value<Record>()
                     .value(QStringLiteral("User_Tool_Name"))
                     .toString(),
                 QStringLiteral("SIMTOOL"));
    }

    void authentication_time_out()
    {
        Rig rig;
        SimClient sim(ident(QStringLiteral("SIM-QUIET")));
        // A silent tool receives frames but never answers them.
        sim.set_silent(true);
        QVERIFY(accept(rig, sim));
        rig.pass(SECS_START_COMM_DELAY + 0.001);
        // Once the tool has received something, the station's authentication request has gone out.
        QVERIFY(drive(rig, [&] { return !sim.tool().received.isEmpty(); }));
        const ToolConnSp c = rig.mngr.conns().first();
        // Puts the clock 10 ms short of the authentication time-out.
        rig.t += SECS_AUTHEN_TIMEOUT - 0.01;
        // The clock stands still here, so no number of passes can reach the deadline.
        QVERIFY(!drive(
            rig, [&] { return !c->sock.valid(); }, 100, 0.0));
        // Now 10 ms past the time-out, so the next pass closes the socket.
        rig.t += 0.02;
        QVERIFY(drive(rig, [&] { return !sim.is_connected(); }));
        QVERIFY(rig.has_log(QStringLiteral("等待 [工具連線識別] 回應逾時")));
        // The handshake stopped at authentication, so the tool never got its acknowledgement.
        QVERIFY(!sim.tool().acknowledged());
    }

    void silence_past_the_answer_time_out()
    {
        Rig rig;
        SimClient sim(ident(QStringLiteral("SIM-HUSH")));
        const auto c = online(rig, sim);
        QVERIFY(c);
        sim.set_silent(true);
        c->read_rt_info({});
        // Four handshake frames plus the unanswered real-time read make five.
        QVERIFY(drive(rig, [&] { return sim.tool().received.size() == 5; }));
        // Just past the common answer time-out for that read.
        rig.t += SECS_COMMOM_TIMEOUT + 0.01;
        QVERIFY(drive(rig, [&] { return !sim.is_connected(); }));
        QVERIFY(rig.has_log(QStringLiteral("[讀取起子即時資訊] 逾時強制斷線")));
    }

    void ordered_request_queue()
    {
        Rig rig;
        SimClient sim(ident(QStringLiteral("SIM-Q")));
        // With a 20 ms answer delay the three requests are outstanding together, so the order of
        // their callbacks comes from the station's queue.
        sim.set_answer_delay_ms(20);
        sim.tool().refused_actions << PROC_CONFIRM;
        const auto c = online(rig, sim);
        QVERIFY(c);
        QStringList done;
        c->read_rt_info([&](const ToolConnSp &, const CommAnswer &a, const QVariant &) {
            done << QStringLiteral("rt %1").arg(a.data.size());
        });
        c->set_procctrl(
            PROC_CONFIRM, [&](const ToolConnSp &, const CommAnswer &a, const QVariant &args) {
                done << QStringLiteral("proc %1 %2").arg(args.toInt()).arg(uint8_t(a.data.at(0)));
            });
        c->switch_sa_job(3, 2, [&](const ToolConnSp &, const CommAnswer &, const QVariant &) {
            done << QStringLiteral("switch");
        });
        QVERIFY(drive(rig, [&] { return done.size() == 3; }));
        // The real-time read brings 16 bytes. The refused PROC_CONFIRM reports its argument and
        // the tool's error byte, and the job switch comes last.
        QCOMPARE(done, (QStringList{QStringLiteral("rt 16"), QStringLiteral("proc 8 108"),
                                    QStringLiteral("switch")}));
        const QByteArray id1 = *sim.tool().memory().block(BLOCK_ID1_TOOL);
        // switch_sa_job(3, 2) leaves the bytes 03 02 at the start of the ID1 block.
        QCOMPARE(id1.left(2), QByteArray::fromHex("0302"));
    }

    void job_blocks_read_and_written()
    {
        Rig rig;
        SimClient sim(ident(QStringLiteral("SIM-JOBS")));
        const auto c = online(rig, sim);
        QVERIFY(c);
        QList<QByteArray> parts;
        c->read_tool_jobs([&](const ToolConnSp &, const CommAnswer &a, const QVariant &args) {
            // Only calls with a non-negative argument carry a part. The 28 job blocks come in two
            // parts each, which makes 56.
            if (args.toInt() >= 0) parts << a.data;
        });
        QVERIFY(drive(
            rig, [&] { return parts.size() == 56; }, 20000, 1e-3));
        // Parts 0 and 1 rebuild the first job block, and parts 54 and 55 rebuild the 28th.
        QCOMPARE(parts[0] + parts[1], *sim.tool().memory().block(BLOCK_ID5_JOB));
        QCOMPARE(parts[54] + parts[55], *sim.tool().memory().block(BLOCK_ID5_JOB + 27));

        // The same 1089 + 966 split the reads use, with a distinct fill byte per chunk so their
        // order shows in memory.
        const QList<JobChunk> chunks{JobChunk{0, QByteArray(1089, '\x31')},
                                     JobChunk{1089, QByteArray(966, '\x32')}};
        int written = 0;
        c->write_sa_jobdata(
            4, chunks, [&](const ToolConnSp &, const CommAnswer &, const QVariant &) { ++written; },
            true);
        // The callback runs once per chunk.
        QVERIFY(drive(rig, [&] { return written == 2; }));
        QCOMPARE(*sim.tool().memory().block(BLOCK_ID5_JOB + 4), chunks[0].data + chunks[1].data);
    }

    void write_error_closes()
    {
        Rig rig;
        SimClient sim(ident(QStringLiteral("SIM-WERR")));
        const auto c = online(rig, sim);
        QVERIFY(c);
        // Any nonzero write error makes the station drop the tool without calling back.
        sim.tool().write_error = 1;
        bool called = false;
        c->write_toolname(QStringLiteral("NEW"), [&](const ToolConnSp &, const CommAnswer &,
                                                     const QVariant &) { called = true; });
        QVERIFY(drive(rig, [&] { return !sim.is_connected(); }));
        QVERIFY(!called);
        QVERIFY(rig.has_log(QStringLiteral("通用寫入回應錯誤: 1")));
        QCOMPARE(rig.hooks.removed.size(), 1);
    }

    void limits()
    {
        Rig rig;
        int online_now = 0;
        // Once MAX_TOOL_CONNS tools are online the hook refuses each further one with the limit
        // message.
        rig.hooks.on_add = [&](const ToolConnSp &) {
            if (online_now >= MAX_TOOL_CONNS)
                return ToolConnAccept{QStringLiteral("已達最大的起子連線數(8)"), std::nullopt};
            ++online_now;
            return ToolConnAccept{};
        };
        std::vector<std::unique_ptr<SimClient>> sims;
        // Each tool gets its own serial and last MAC byte.
        for (int i = 0; i < MAX_TOOL_CONNS; ++i) {
            sims.push_back(std::make_unique<SimClient>(ident(QStringLiteral("SIM-L%1").arg(i), i)));
            QVERIFY(online(rig, *sims.back()));
        }
        // The ninth online tool is refused at its acknowledgement.
        SimClient ninth(ident(QStringLiteral("SIM-L8"), 8));
        QVERIFY(accept(rig, ninth));
        rig.pass(SECS_START_COMM_DELAY + 0.001);
        QVERIFY(drive(rig, [&] { return !ninth.is_connected(); }));
        QVERIFY(ninth.tool().acknowledged());
        QVERIFY(rig.has_log(QStringLiteral("已達最大的起子連線數(8)")));
        // The refused ninth is unregistered, leaving the eight online tools.
        QVERIFY(drive(rig, [&] { return rig.mngr.registered() == MAX_TOOL_CONNS; }));

        // Silent sockets crowd the lobby, more than the port has places,
        // from several addresses. A newcomer is taken in at once, asked at
        // once (the port is rushed) and hears of the online limit; the
        // silent ones, nobody needing their room, stay past the grace and
        // time out at the end of their answer time; the online tools keep
        // their places.
        std::vector<std::unique_ptr<LoopClient>> quiet;
        const int crowd = ToolConnManager::ROOM_RUSH + 8;
        for (int i = 0; i < crowd; ++i) {
            const QByteArray from = "127.0.0." + QByteArray::number(2 + i % 9);
            quiet.push_back(std::make_unique<LoopClient>());
            QVERIFY(quiet.back()->connect_to(rig.port(), 0, from.constData()));
        }
        QVERIFY(drive(rig, [&] { return rig.mngr.registered() == MAX_TOOL_CONNS + crowd; }));
        SimClient newcomer(ident(QStringLiteral("SIM-NEW"), 30));
        QVERIFY(accept(rig, newcomer));
        QVERIFY(
            drive(rig, [&] { return newcomer.tool().acknowledged() && !newcomer.is_connected(); }));
        QVERIFY(rig.hooks.events.filter(QStringLiteral("limit")).isEmpty());
        // Past the room grace the silent sockets must still be kept, since nobody needs their
        // place.
        rig.pass(ToolConnManager::SECS_ROOM_GRACE + 0.001);
        // No registration may be dropped during this short 200 ms wait.
        QVERIFY(!drive(
            rig, [&] { return rig.mngr.registered() < MAX_TOOL_CONNS + crowd; }, 200));
        // Moving the clock by the authentication time-out ends every silent socket's answer time.
        rig.pass(SECS_AUTHEN_TIMEOUT);
        QVERIFY(drive(rig, [&] { return rig.mngr.registered() == MAX_TOOL_CONNS; }));
        QVERIFY(rig.hooks.events.filter(QStringLiteral("limit")).isEmpty());
        for (auto &q : quiet) {
            bool eof = false;
            // Drains each silent socket until a read returns nothing or reports end of stream; the
            // station must have closed it.
            while (!eof && !q->read_some(0, &eof).isEmpty()) {
            }
            QVERIFY(eof);
        }
        for (const auto &s : sims)
            QVERIFY(s->is_online());
    }

    void same_serial_take_over()
    {
        Rig rig;
        SimClient first(ident(QStringLiteral("SIM-SAME"), 1));
        SimClient second(ident(QStringLiteral("SIM-SAME"), 2));
        const auto c1 = online(rig, first);
        QVERIFY(c1);
        bool first_gone = false;
        // The first client's disconnected signal shows that the take-over reached it.
        connect(&first, &SimClient::disconnected, this, [&] { first_gone = true; });
        const auto c2 = online(rig, second);
        QVERIFY(c2);
        // The second tool gets a connection of its own, not the first one's.
        QVERIFY(c2 != c1);
        QVERIFY(drive(rig, [&] { return first_gone; }));
        // Exactly one same-serial event, naming the first connection's id.
        QCOMPARE(rig.hooks.events.filter(QStringLiteral("same_sn")),
                 QStringList{QStringLiteral("same_sn SIM-SAME %1").arg(c1->cid())});
        const qsizetype removed =
            rig.hooks.events.indexOf(QStringLiteral("remove SIM-SAME online=1"));
        // The first connection, removed while online, goes before the last add of the serial.
        QVERIFY(removed >= 0 &&
                removed < rig.hooks.events.lastIndexOf(QStringLiteral("add SIM-SAME")));
    }

    void every_tool_request()
    {
        Rig rig;
        SimClient sim(ident(QStringLiteral("SIM-ALL")));
        const auto c = online(rig, sim);
        QVERIFY(c);
        // A result with two curve chunks before it.
        const uint32_t sn = sim.send_result(2, 20);
        QCOMPARE(sn, 1u);
        QVERIFY(drive(rig, [&] { return !sim.tool().acks.isEmpty(); }));
        QCOMPARE(rig.hooks.curves.size(), 2);
        QCOMPARE(rig.hooks.curves[0].size(), 300);
        QCOMPARE(rig.hooks.fasn.size(), 1);
        QCOMPARE(rig.hooks.fasn[0].value(QStringLiteral("data_sn")).toLongLong(), 1);
        // Torque 12000 and angle 720 are the simulated result's values.
        QCOMPARE(rig.hooks.fasn[0].value(QStringLiteral("fasten_torque")).toLongLong(), 12000);
        QCOMPARE(rig.hooks.fasn[0].value(QStringLiteral("total_angle")).toLongLong(), 720);
        QCOMPARE(sim.tool().acks[0].data_sn, 1u);
        QVERIFY(sim.tool().unacked.isEmpty());
        const QList<CurvePoint> pts = parse_curve_chunk(rig.hooks.curves[1]);
        QCOMPARE(pts.size(), 20);
        // The second chunk's points are numbered from 21, after the first chunk's 20.
        QCOMPARE(pts.first().curve_sn, 21);

        // Re-sent results.
        sim.tool().make_result();
        sim.tool().make_result();
        // The two results made but not sent go out together as one resend.
        sim.send_resent_unacked();
        QVERIFY(drive(rig, [&] { return sim.tool().acks.size() == 2; }));
        QCOMPARE(rig.hooks.resent.size(), 1);
        QCOMPARE(rig.hooks.resent[0].size(), 500);
        // The resend's ack carries the count 2 and data_sn 0 rather than a serial.
        QCOMPARE(sim.tool().acks[1].resent, uint8_t(2));
        QCOMPARE(sim.tool().acks[1].data_sn, 0u);
        QVERIFY(sim.tool().resending.isEmpty());

        // A sequence onset and status flags with a barcode.
        sim.send_onset();
        sim.send_synmsg(SYNMSG_BS | SYNMSG_BC, QStringLiteral("BC-42"));
        QVERIFY(drive(rig,
                      [&] { return !rig.hooks.onsets.isEmpty() && !rig.hooks.synmsgs.isEmpty(); }));
        QCOMPARE(rig.hooks.onsets[0].value(QStringLiteral("job_name")).toString(),
                 QStringLiteral("JOB-1"));
        QCOMPARE(rig.hooks.onsets[0].value(QStringLiteral("max_screw_count")).toLongLong(), 4);
        QCOMPARE(rig.hooks.synmsgs[0].first, SYNMSG_BS | SYNMSG_BC);
        QCOMPARE(*rig.hooks.synmsgs[0].second, QStringLiteral("BC-42"));

        // Keep-alives come back byte for byte. The station spaces its frames
        // to one tool 10 ms apart and holds an echo back until then: the
        // clock moves 1 ms a pass so that this takes ten passes, not the
        // thousand of the default step, which a loaded machine could not run
        // within the wait.
        sim.set_keepalive_ms(5);
        QVERIFY(drive(
            rig,
            [&] {
                // An echoed keep-alive shows up among the station answers with REQ_KEEPALIVE as
                // its first data byte.
                for (const auto &f : sim.tool().station_answers)
                    if (f.data.size() > 0 && uint8_t(f.data[0]) == SimTool::REQ_KEEPALIVE)
                        return true;
                return false;
            },
            30000, 1e-3));
        // The connection survives the keep-alive exchange.
        QVERIFY(c->sock.valid());
    }

    void results_resent_after_reconnect()
    {
        Rig rig;
        SimClient sim(ident(QStringLiteral("SIM-RE")));
        // The tool resends its unacknowledged results each time it comes online.
        sim.set_resend_on_online(true);
        QVERIFY(online(rig, sim));
        // The result is made but never sent before the disconnect, so it stays unacknowledged.
        sim.tool().make_result();
        sim.disconnect_from();
        QVERIFY(drive(rig, [&] { return rig.hooks.removed.size() == 1; }));
        QVERIFY(online(rig, sim));
        QVERIFY(drive(rig, [&] { return rig.hooks.resent.size() == 1; }));
        // One resent result gives 250, where two gave 500 in every_tool_request.
        QCOMPARE(rig.hooks.resent[0].size(), 250);
        QVERIFY(drive(rig, [&] { return sim.tool().resending.isEmpty(); }));
    }

    void frames_split_at_chosen_bytes()
    {
        Rig rig;
        SimClient sim(ident(QStringLiteral("SIM-SPLIT")));
        // The simulator's frames are cut at the chosen bytes, yet the result must still arrive
        // whole.
        sim.set_split_points({1, 3, 5, 9, 40, 200}, 2);
        QVERIFY(online(rig, sim));
        sim.send_result(1, 10);
        QVERIFY(drive(rig, [&] { return !sim.tool().acks.isEmpty(); }));
        QCOMPARE(rig.hooks.fasn.size(), 1);
    }

    void spoiled_frames_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("log");
        QTest::newRow("prefix") << int(simframe::Fault::BadPrefix)
                                << QStringLiteral("封包格式錯誤:\nPREAMBLE:");
        QTest::newRow("checksum") << int(simframe::Fault::BadChecksum)
                                  << QStringLiteral("CRC 錯誤:\n");
        // The station waits for a frame as long as the length says, then the
        // checksum of those bytes is wrong.
        QTest::newRow("length") << int(simframe::Fault::OversizeLength)
                                << QStringLiteral("CRC 錯誤:\n");
    }

    void spoiled_frames()
    {
        QFETCH(int, fault);
        QFETCH(QString, log);
        Rig rig;
        SimClient sim(ident(QStringLiteral("SIM-BAD")));
        QVERIFY(online(rig, sim));
        // The fault is set first; the loop then keeps sending results, at most 40 times, until the
        // station closes the socket.
        sim.inject(simframe::Fault(fault));
        sim.send_result(0, 0);
        for (int i = 0; i < 40 && sim.is_connected(); ++i) {
            sim.send_result(4, 60);
            drive(
                rig, [&] { return !sim.is_connected(); }, 50);
        }
        QVERIFY(drive(rig, [&] { return !sim.is_connected(); }));
        // No spoiled frame may be posted as a result or acknowledged.
        QVERIFY(rig.hooks.fasn.isEmpty());
        QVERIFY(sim.tool().acks.isEmpty());
        QVERIFY2(rig.has_log(log), qPrintable(log));
    }

    void unsolicited_answer_closes()
    {
        Rig rig;
        SimClient sim(ident(QStringLiteral("SIM-UNS")));
        QVERIFY(online(rig, sim));
        // A write answer the station never asked for meets an empty request queue and closes the
        // connection.
        sim.send_unsolicited(CMSG_C_WRITE);
        QVERIFY(drive(rig, [&] { return !sim.is_connected(); }));
        QVERIFY(rig.has_log(QStringLiteral("空的通訊佇列應對 MSGID(4)")));
    }
};

QTEST_GUILESS_MAIN(TstToolsimLink)
#include "tst_toolsim_link.moc"
