// The tool connection manager: the handshake to online, the limits, the
// same-serial take-over and every kind of tool request.
#include "tst_tool_conn_fixture.h"

#include "core/textlit.h"

#include <QTest>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <memory>
#include <vector>

namespace {

// Tests of the tool connection manager: a Rig plays the station and each Peer plays one tool over
// a real socket, while the rig's hooks record what the manager reports (events, posted results,
// their order) and the rig's log keeps its text. Each test builds a fresh Rig, brings peers
// online, sends request frames, then drives the station with pass() or pump() before checking
// hooks, logs and the frames that came back. The helpers here build a fastening-results request,
// whose body is a current count byte, a re-sent count byte and then the records numbered up from
// first_sn, and the answer the station is expected to send for it.
QByteArray fasn_frame(int cur, int resent, int records, uint32_t first_sn = 501)
{
    QByteArray body;
    // char() keeps only the low byte of each count; the counts are written as given, independent
    // of how many records follow.
    body.append(char(cur));
    body.append(char(resent));
    // The record count is separate from cur + resent, so a frame can claim more records than it
    // carries (the short-frame test sends counts 1 and 1 with one record).
    for (int i = 0; i < records; ++i)
        body += fasn_record(first_sn + uint32_t(i));
    return toolreq(TOOLREQ_FASN_DATAOUT, body);
}

// The peers' frames leave at once (no Nagle wait behind the handshake's
// last answer), so that one pass finds them all.
void send_at_once(Peer &p)
{
    // TCP_NODELAY takes an int flag passed by address with its size; 1 turns delaying off.
    const int one = 1;
    ::setsockopt(p.c.fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The answer echoes both counts and one serial; in the tests below that serial is the first
// current record's, or 0 when cur is 0.
QByteArray fasn_answer(int cur, int resent, uint32_t sn)
{
    return make_ccmd(CMSG_TOOLREQ, make_fasn_rsp_data(uint8_t(cur), uint8_t(resent), sn));
}

} // namespace

// Each private slot is one QtTest function; a slot named with _data fills the rows its namesake
// runs once per row.
class TstToolCcmd : public QObject
{
    Q_OBJECT

private slots:
    // The whole handshake: accept is logged with port and cid, the station sends four requests,
    // the hooks see verify then add, and the connection ends online with the tool's serial as mid.
    void handshake_to_online()
    {
        Rig rig;
        Peer p(QStringLiteral("SN-A"), 0x1f);
        QVERIFY(p.connect(rig));
        QVERIFY(rig.has_log(
            QStringLiteral("(ToolConnManager:%1/%2) 接受連線").arg(rig.port()).arg(p.conn->cid())));
        QList<QByteArray> reqs;
        QVERIFY(p.handshake(rig, &reqs));
        // Exactly four station requests come before online: authentication first, a connection
        // acknowledgement notify last.
        QCOMPARE(reqs.size(), 4);
        QCOMPARE(uint8_t(reqs[0].at(2)), CMSG_AUTHEN);
        QCOMPARE(head_of(reqs[1]), QByteArray::fromHex("020000dc00"));
        QCOMPARE(head_of(reqs[2]), QByteArray::fromHex("0100003000"));
        QCOMPARE(uint8_t(reqs[3].at(2)), CMSG_NOTIFY);
        // The notify's kind sits at byte 5 of the frame.
        QCOMPARE(reqs[3].at(5), char(NOTIFY_CONN_ACK));
        QCOMPARE(rig.hooks.events, (QStringList{QStringLiteral("verify %1").arg(p.conn->cid()),
                                                QStringLiteral("add SN-A")}));
        QCOMPARE(p.conn->state_text(), QStringLiteral("online"));
        QCOMPARE(p.conn->mid(), QStringLiteral("SN-A"));
        const Record &auth = p.conn->auth();
        QCOMPARE(auth.value(QStringLiteral("ip")).toString(), p.conn->cid());
        // The peer built with 0x1f gets a MAC whose last byte is 1f.
        QCOMPARE(auth.value(QStringLiteral("mac")).toString(), QStringLiteral("02:54:41:56:4f:1f"));
        // macsum is the plain sum of the six MAC bytes: 2 + 84 + 65 + 86 + 79 + 31 = 347.
        QCOMPARE(auth.value(QStringLiteral("macsum")).toLongLong(),
                 0x02 + 0x54 + 0x41 + 0x56 + 0x4f + 0x1f);
        QCOMPARE(auth.value(QStringLiteral("model")).toString(), QStringLiteral("T-M1"));
        QCOMPARE(auth.value(QStringLiteral("sys"))
                     .value<Record>()
                     .value(QStringLiteral("Tool_SN"))
                     .toString(),
                 QStringLiteral("SN-A"));
        QCOMPARE(auth.value(QStringLiteral("tool"))
                     .value<Record>()
                     .value(QStringLiteral("User_Tool_Name"))
                     .toString(),
                 QStringLiteral("TOOL SN-A"));
        // Each send is logged with the connection's state at that moment: authenticating for the
        // first, acknowledgment-awaiting for the later ones.
        QVERIFY(rig.has_log(QStringLiteral("authenticating [工具連線識別] SEND(16):")));
        QVERIFY(rig.has_log(QStringLiteral("acknowledgment-awaiting [讀取 ID2_SYS] SEND(16):")));
        QVERIFY(rig.has_log(QStringLiteral("acknowledgment-awaiting [工具連線認可] SEND(16):")));
    }

    // When the add hook returns stored settings, the first request after online carries them.
    void registered_tool_gets_its_settings_first()
    {
        Rig rig;
        // A ToolConnAccept with settings and no refusal text accepts the tool.
        rig.hooks.on_add = [](const ToolConnSp &) {
            ToolConnAccept a;
            a.settings = Record{{QStringLiteral("Rec_Now_Count"), 7},
                                {QStringLiteral("User_Tool_Name"), QStringLiteral("STORED")}};
            return a;
        };
        Peer p;
        QVERIFY(p.online(rig));
        const auto req = p.next(rig);
        QVERIFY(req);
        QCOMPARE(head_of(*req), QByteArray::fromHex("0102002e00"));
        // Rec_Now_Count 7 lands at byte 10 as one byte.
        QCOMPARE(req->at(10), '\x07');
        // The name fills a 20-byte field from byte 11, padded with NULs.
        QCOMPARE(req->mid(11, 20), QByteArray("STORED").leftJustified(20, '\0'));
    }

    void refusals_close_data()
    {
        // One row refuses at verification (verify_error set), the other at the add step (on_add
        // returns a refusal).
        QTest::addColumn<bool>("at_verify");
        QTest::newRow("verify") << true;
        QTest::newRow("acknowledgement") << false;
    }

    void refusals_close()
    {
        QFETCH(bool, at_verify);
        Rig rig;
        if (at_verify)
            rig.hooks.verify_error = QStringLiteral("不明工具");
        else
            rig.hooks.on_add = [](const ToolConnSp &) {
                // The first member is the refusal text, the second the settings; nullopt means
                // none.
                return ToolConnAccept{QStringLiteral("已達最大的起子連線數(8)"), std::nullopt};
            };
        Peer p;
        QVERIFY(p.connect(rig));
        // Either refusal makes the handshake fail and the station close the socket; the text is
        // logged.
        QVERIFY(!p.handshake(rig));
        QVERIFY(p.closed_by_station(rig));
        QVERIFY(rig.has_log(at_verify ? QStringLiteral("不明工具")
                                      : QStringLiteral("已達最大的起子連線數(8)")));
        // The refused connection is removed once, and it never got online.
        QCOMPARE(rig.hooks.removed.size(), 1);
        QVERIFY(!rig.hooks.removed.first()->online);
    }

    void fastening_results_data()
    {
        // posted counts records handed out one by one, resent_bytes the size of the single re-sent
        // blob, answered_sn the serial in the answer.
        QTest::addColumn<int>("cur");
        QTest::addColumn<int>("resent");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("posted");
        QTest::addColumn<int>("resent_bytes");
        QTest::addColumn<uint>("answered_sn");
        // Records are 250 bytes each: 2 re-sent give 500, 3 give 750; the answer names 501 only
        // when there is a current record.
        QTest::newRow("1 current, 2 re-sent") << 1 << 2 << 3 << 1 << 500 << 501u;
        QTest::newRow("nothing") << 0 << 0 << 0 << 0 << 0 << 0u;
        QTest::newRow("3 re-sent") << 0 << 3 << 3 << 0 << 750 << 0u;
        QTest::newRow("2 current: both posted") << 2 << 0 << 2 << 2 << 0 << 501u;
    }

    void fastening_results()
    {
        QFETCH(int, cur);
        QFETCH(int, resent);
        QFETCH(int, records);
        QFETCH(int, posted);
        QFETCH(int, resent_bytes);
        QFETCH(uint, answered_sn);
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        // The frame's records start at 501.
        QVERIFY(p.send(fasn_frame(cur, resent, records)));
        const auto ans = p.next(rig);
        QVERIFY(ans);
        QCOMPARE(*ans, fasn_answer(cur, resent, answered_sn));
        QCOMPARE(rig.hooks.fasn.size(), posted);
        for (int i = 0; i < posted; ++i) {
            // Current records are posted in order with data_sn 501 + i; every record made by
            // fasn_record carries torque 12345.
            QCOMPARE(rig.hooks.fasn[i].value(QStringLiteral("data_sn")).toLongLong(), 501 + i);
            QCOMPARE(rig.hooks.fasn[i].value(QStringLiteral("fasten_torque")).toLongLong(), 12345);
        }
        // All re-sent records of a frame come as one blob, or none when the count is 0.
        QCOMPARE(rig.hooks.resent.size(), resent ? 1 : 0);
        if (resent) {
            QCOMPARE(rig.hooks.resent.first().size(), resent_bytes);
            // The blob starts with the first record after the current ones, serial 501 + cur.
            QCOMPARE(rig.hooks.resent.first().left(250), fasn_record(501 + uint32_t(cur)));
        }
        // The answer is logged in the online state as a RESP to REQ(0).
        QVERIFY(rig.has_log(QStringLiteral("online [回應REQ(0)] RESP(16):")));
    }

    // The results that one pass receives from several tools are kept in one
    // call, and every acknowledgement is out before the first is posted.
    void results_of_one_pass_kept_together()
    {
        Rig rig;
        Peer a(QStringLiteral("SN0001"), 1), b(QStringLiteral("SN0002"), 2),
            c(QStringLiteral("SN0003"), 3);
        QVERIFY(a.online(rig));
        QVERIFY(b.online(rig));
        QVERIFY(c.online(rig));
        // Without this the second and third answers could wait behind earlier small writes and
        // miss the single pass.
        for (Peer *p : {&a, &b, &c})
            send_at_once(*p);
        std::optional<QByteArray> ans_a, ans_b, ans_c;
        // The first post reads every peer's answer, so the test fails unless all three answers
        // left before anything was posted; the ans_a guard keeps later posts from reading again.
        rig.hooks.on_post = [&] {
            if (ans_a) return;
            ans_a = a.frame(2000);
            ans_b = b.frame(2000);
            ans_c = c.frame(2000);
        };
        const qsizetype logged_before = rig.logs().size();
        // a sends 1 current record (serial 11), b 2 current (21, 22), c 1 re-sent (31) and no
        // current one.
        QVERIFY(a.send(fasn_frame(1, 0, 1, 11)));
        QVERIFY(b.send(fasn_frame(2, 0, 2, 21)));
        QVERIFY(c.send(fasn_frame(0, 1, 1, 31)));
        // Loopback delivery is done when send returns: one pass reads all.
        QThread::msleep(20);
        rig.pass();
        // One keep call lists the three tools in the order their frames came.
        QCOMPARE(rig.hooks.keeps, (QList<QStringList>{{S("SN0001"), S("SN0002"), S("SN0003")}}));
        QVERIFY(ans_a && ans_b && ans_c);
        QCOMPARE(*ans_a, fasn_answer(1, 0, 11));
        QCOMPARE(*ans_b, fasn_answer(2, 0, 21));
        // c has no current record, so its answer carries serial 0.
        QCOMPARE(*ans_c, fasn_answer(0, 1, 0));
        // After the single keep, b's two records post one by one and c's re-sent blob goes last.
        QCOMPARE(rig.hooks.order,
                 (QStringList{S("keep SN0001,SN0002,SN0003"), S("fasn SN0001"), S("fasn SN0002"),
                              S("fasn SN0002"), S("resent SN0003")}));
        // The third post is b's second record, serial 22.
        QCOMPARE(rig.hooks.fasn.at(2).value(S("data_sn")).toLongLong(), 22);
        // Logged after the acknowledgements, one line per record and answer.
        const QStringList two = rig.logs().filter(S("鎖付資料(2):"));
        QCOMPARE(two.size(), 2);
        // Each line holds its own record's text, as the record posted has it.
        QVERIFY(two.at(0).endsWith(S("鎖付資料(2): ") + rig.hooks.fasn.at(1).toString()));
        QVERIFY(two.at(1).endsWith(S("鎖付資料(2): ") + rig.hooks.fasn.at(2).toString()));
        QVERIFY(rig.logs()
                    .filter(S("鎖付資料(1):"))
                    .constLast()
                    .endsWith(S("鎖付資料(1): ") + rig.hooks.fasn.at(0).toString()));
        // One answer is logged per tool.
        QCOMPARE(rig.logs().filter(S("[回應REQ(0)] RESP(16):")).size(), 3);
        // Each receive's resolve time too, after the answers.
        const QStringList lines = rig.logs().mid(logged_before);
        // One resolve-time line per received frame: three.
        QCOMPARE(lines.filter(S(" ms, max ")).size(), 3);
        qsizetype last_answer = -1, first_resolve = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i).contains(S("RESP(16):"))) last_answer = i;
            if (first_resolve < 0 && lines.at(i).contains(S(" ms, max "))) first_resolve = i;
        }
        // Every answer line comes before the first resolve-time line.
        QVERIFY(last_answer < first_resolve);
    }

    // Frames the owner does not keep are neither acknowledged nor posted;
    // the others of the same pass are. An owner that throws once it kept
    // them has none acknowledged, and is told to let go of what it holds.
    void refused_frames_not_acknowledged_data()
    {
        QTest::addColumn<QStringList>("refuse");
        QTest::addColumn<bool>("throws");
        // Rows refuse both tools, only a, only b, or keep both and then throw.
        QTest::newRow("all") << QStringList{S("SN0001"), S("SN0002")} << false;
        QTest::newRow("the first") << QStringList{S("SN0001")} << false;
        QTest::newRow("the second") << QStringList{S("SN0002")} << false;
        QTest::newRow("kept, then the owner threw") << QStringList{} << true;
    }

    void refused_frames_not_acknowledged()
    {
        QFETCH(QStringList, refuse);
        QFETCH(bool, throws);
        Rig rig;
        // The owner keeps the results, then throws.
        rig.hooks.throw_after_keep = throws;
        Peer a(QStringLiteral("SN0001"), 1), b(QStringLiteral("SN0002"), 2);
        QVERIFY(a.online(rig));
        QVERIFY(b.online(rig));
        send_at_once(a);
        send_at_once(b);
        // Refusals are set only after both handshakes are done.
        rig.hooks.refuse = refuse;
        QVERIFY(a.send(fasn_frame(1, 0, 1, 11)));
        // b sends one current record (21) and one re-sent (22), so a kept b also posts a re-sent
        // blob.
        QVERIFY(b.send(fasn_frame(1, 1, 2, 21)));
        QThread::msleep(20);
        rig.pass();
        // Refused or not, the pass makes a single keep call.
        QCOMPARE(rig.hooks.keeps.size(), 1);
        QStringList posted;
        int unkept = 0;
        for (Peer *p : {&a, &b}) {
            const bool kept = !throws && !refuse.contains(p->sn);
            // An unkept tool gets a short wait that must end with no answer.
            const auto ans = p->frame(kept ? 2000 : 200);
            QCOMPARE(bool(ans), kept);
            if (kept) posted << S("fasn ") + p->sn;
            unkept += kept ? 0 : 1;
        }
        // The re-sent blob is posted only when b was kept and the owner did not throw.
        if (!throws && !refuse.contains(S("SN0002"))) posted << S("resent SN0002");
        // After a throw the owner is told to let go of both tools' results and nothing is posted.
        if (throws) posted << S("let go SN0001,SN0002");
        // mid(1) skips the keep entry, which is always first.
        QCOMPARE(rig.hooks.order.mid(1), posted);
        // Each tool left unanswered gets its own log line.
        QCOMPARE(rig.logs().filter(S("未保存, 不回應")).size(), unkept);
    }

    // A tool's frames of another kind are handled after the results that came
    // before them, and before those that come after. News between results
    // (curve points, an onset, status flags) waits for them: the pass's
    // results are kept together, with one flush. Anything else (a keep-alive
    // here) has the results before it kept and answered first.
    void results_and_news_keep_their_order_data()
    {
        // An onset record with its fields at their defaults, turned into bytes by dumps().
        MemData onset(Seq_Onset_fldd());
        QTest::addColumn<QByteArray>("between");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("curve points") << toolreq(TOOLREQ_FASN_CURVE, QByteArray(60, '\x01'))
                                      << QStringList{S("keep SN0001,SN0001"), S("fasn SN0001"),
                                                     S("curve SN0001"), S("fasn SN0001")};
        QTest::newRow("an onset") << toolreq(TOOLREQ_SEQ_ONSET, onset.dumps())
                                  << QStringList{S("keep SN0001,SN0001"), S("fasn SN0001"),
                                                 S("onset SN0001"), S("fasn SN0001")};
        QTest::newRow("status flags") << toolreq(TOOLREQ_SYNMSG, QByteArray(4, '\0'))
                                      << QStringList{S("keep SN0001,SN0001"), S("fasn SN0001"),
                                                     S("synmsg SN0001"), S("fasn SN0001")};
        // A keep-alive splits the results: each of the two is kept on its own, so two keep entries
        // appear.
        QTest::newRow("a keep-alive")
            << toolreq(TOOLREQ_KEEPALIVE, QByteArray::fromHex("2a000000"))
            << QStringList{S("keep SN0001"), S("fasn SN0001"), S("keep SN0001"), S("fasn SN0001")};
    }
    void results_and_news_keep_their_order()
    {
        QFETCH(QByteArray, between);
        QFETCH(QStringList, order);
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        // All three frames go in one send, so the station reads them together.
        QVERIFY(p.send(fasn_frame(1, 0, 1, 5) + between + fasn_frame(1, 0, 1, 6)));
        // Pumping stops once both results are posted.
        QVERIFY(rig.pump([&] { return rig.hooks.fasn.size() == 2; }));
        QCOMPARE(rig.hooks.order, order);
    }

    void short_fastening_frame_is_a_protocol_error()
    {
        Rig rig;
        Peer p;
        Peer other(QStringLiteral("SN0002"), 2);
        QVERIFY(p.online(rig));
        QVERIFY(other.online(rig));
        // The counts claim one current and one re-sent record, but only one record follows.
        QVERIFY(p.send(fasn_frame(1, 1, 1)));
        QVERIFY(p.closed_by_station(rig));
        // The station closed without answering: nothing reached the peer.
        QVERIFY(p.buf.isEmpty());
        QVERIFY(rig.hooks.fasn.isEmpty());
        QVERIFY(rig.hooks.resent.isEmpty());
        // The log gives both counts, the bytes they need and the bytes received; on failure the
        // fastening lines are printed.
        QVERIFY2(rig.has_log(QStringLiteral(
                     "鎖付資料長度不足: 目前 1 筆, 補送 1 筆需 503 bytes, 實收 258 bytes")),
                 qPrintable(rig.logs().filter(QStringLiteral("鎖付")).join('\n')));
        // The other tool is untouched.
        QVERIFY(other.send(fasn_frame(1, 0, 1, 77)));
        const auto ans = other.next(rig);
        QVERIFY(ans);
        QCOMPARE(*ans, fasn_answer(1, 0, 77));
    }

    void curve_points_data()
    {
        // The rows imply 15-byte points: 60 bytes are 4 points, a 67-byte body posts the same 60,
        // and an empty body posts nothing.
        QTest::addColumn<int>("data_bytes"); // after the kind byte
        QTest::addColumn<int>("posted");
        QTest::addColumn<QString>("line"); // the debug line after the connection's prefix
        QTest::newRow("4 points") << 60 << 60 << S("曲線資料[1,770] 筆數: 4 (60)");
        QTest::newRow("4 points and a part") << 67 << 60 << S("曲線資料[1,770] 筆數: 4 (60)");
        QTest::newRow("no point") << 0 << 0 << S("曲線資料 筆數: 0 (0)");
    }

    void curve_points()
    {
        QFETCH(int, data_bytes);
        QFETCH(int, posted);
        QFETCH(QString, line);
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        QByteArray pts(data_bytes, '\0');
        // Bytes run 1, 2, 3 … so a wrong slice would differ from pts.left(posted).
        for (int i = 0; i < data_bytes; ++i)
            pts[i] = char(i + 1);
        QVERIFY(p.send(toolreq(TOOLREQ_FASN_CURVE, pts)));
        QVERIFY(rig.pump([&] { return !rig.hooks.curves.isEmpty(); }));
        QCOMPARE(rig.hooks.curves.size(), 1);
        QCOMPARE(rig.hooks.curves.first(), pts.left(posted));
        // Curve points get no answer.
        QVERIFY(!p.frame(10));
        // One debug line for the chunk, as the log file and console show it.
        const QString whole = p.conn->prefix() + QLatin1Char(' ') + line;
        QList<LogRecord> chunk_lines;
        for (const LogRecord &r : rig.log.recorder().records())
            if (r.text().contains(S("曲線資料"))) chunk_lines << r;
        QCOMPARE(chunk_lines.size(), 1);
        // The chunk is logged once, at Debug level.
        QCOMPARE(chunk_lines.first().level, LogLevel::Debug);
        QCOMPARE(chunk_lines.first().text(), whole);
    }

    void status_flags_data()
    {
        QTest::addColumn<uint>("flags");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QString>("barcode"); // "-": none
        // Rows: flags 6 with a barcode gives AB without the trailing NULs; flags 2 has no barcode
        // despite tail bytes; flags 4 with an invalid UTF-8 byte shows it as '?'.
        QTest::newRow("barcode AB") << 6u << QByteArray("AB\0\0\0\0", 6) << QStringLiteral("AB");
        QTest::newRow("no barcode flag") << 2u << QByteArray("AB\0\0", 4) << QStringLiteral("-");
        QTest::newRow("not UTF-8") << 4u
                                   << QByteArray("A\xff"
                                                 "B",
                                                 3)
                                   << QStringLiteral("A?B");
    }

    void status_flags()
    {
        QFETCH(uint, flags);
        QFETCH(QByteArray, tail);
        QFETCH(QString, barcode);
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        QByteArray body(4, '\0');
        // The flags go out little-endian: the low byte first.
        for (int i = 0; i < 4; ++i)
            body[i] = char((flags >> (8 * i)) & 0xFF);
        QVERIFY(p.send(toolreq(TOOLREQ_SYNMSG, body + tail)));
        QVERIFY(rig.pump([&] { return !rig.hooks.synmsgs.isEmpty(); }));
        QCOMPARE(rig.hooks.synmsgs.size(), 1);
        QCOMPARE(rig.hooks.synmsgs.first().first, uint32_t(flags));
        const auto &bc = rig.hooks.synmsgs.first().second;
        // "-" stands for no barcode reported.
        QCOMPARE(bc ? *bc : QStringLiteral("-"), barcode);
        // Flags are logged in hex padded to four digits: 6 shows as 0x0006.
        QVERIFY(rig.has_log(
            QStringLiteral("SynMsg 狀態旗標=0x%1").arg(flags, 4, 16, QLatin1Char('0'))));
    }

    // The onset's fields set here come back in the record the hook receives.
    void sequence_onset()
    {
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        MemData md(Seq_Onset_fldd());
        md.set(QStringLiteral("job_id"), 4);
        md.set(QStringLiteral("sequence_name"), QStringLiteral("SEQ-X"));
        QVERIFY(p.send(toolreq(TOOLREQ_SEQ_ONSET, md.dumps())));
        QVERIFY(rig.pump([&] { return !rig.hooks.onsets.isEmpty(); }));
        QCOMPARE(rig.hooks.onsets.size(), 1);
        QCOMPARE(rig.hooks.onsets.first().value(QStringLiteral("job_id")).toLongLong(), 4);
        QCOMPARE(rig.hooks.onsets.first().value(QStringLiteral("sequence_name")).toString(),
                 QStringLiteral("SEQ-X"));
    }

    void keepalive_echo_data()
    {
        // after_send is the time since the station's last send; echo_after the delay expected in
        // the echo's log line.
        QTest::addColumn<double>("after_send");
        QTest::addColumn<double>("echo_after");
        // Four ms after a send the echo is held and logged as 6.0 ms late; 50 ms after, it goes at
        // once.
        QTest::newRow("4 ms after a send") << 0.004 << 0.006;
        QTest::newRow("50 ms after a send") << 0.050 << 0.0;
    }

    void keepalive_echo()
    {
        QFETCH(double, after_send);
        QFETCH(double, echo_after);
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        // The station's last send: a fastening answer.
        QVERIFY(p.send(fasn_frame(0, 0, 0)));
        QVERIFY(p.next(rig));
        // stime is the connection's last send time on the rig's clock.
        const double sent = p.conn->stime;
        rig.t = sent + after_send;
        const QByteArray ka = toolreq(TOOLREQ_KEEPALIVE, QByteArray::fromHex("2a000000"));
        QVERIFY(p.send(ka));
        // The clock stands still while the keep-alive travels.
        QVERIFY(rig.pump(
            [&] {
                p.buf += p.c.read_some(1);
                return p.conn->pending_echoes() || !p.buf.isEmpty();
            },
            0));
        if (echo_after > 0) {
            // A held echo is counted as pending and has not been sent.
            QCOMPARE(p.conn->pending_echoes(), 1);
            QVERIFY(!p.frame(5));
            // Just short of the send interval since the last send, the echo must still not leave.
            rig.t = sent + SECS_SEND_INTVL - 0.0001;
            rig.pass(0.00005);
            QVERIFY(!p.frame(5));
            // This later pass crosses the interval, and the held echo is sent and logged.
            rig.pass(0.0002);
            QVERIFY(rig.has_log(QStringLiteral("!!! 延遲回覆 keepalive 6.0ms")));
        }
        // In both rows the echo is the keep-alive frame unchanged.
        const auto echo = p.frame(30000);
        QVERIFY(echo);
        QCOMPARE(*echo, ka);
        // Sending the echo moves the last send time forward.
        QVERIFY(p.conn->stime > sent);
    }

    void requests_before_online_are_ignored()
    {
        Rig rig;
        Peer p;
        QVERIFY(p.connect(rig));
        // A fastening request before the handshake is done.
        QVERIFY(p.send(fasn_frame(1, 0, 1)));
        QVERIFY(rig.pump([&] { return rig.has_log(QStringLiteral("未認可連線")); }));
        // The early request is only logged: the socket stays open, nothing is posted, no answer
        // comes.
        QVERIFY(p.conn->sock.valid());
        QVERIFY(rig.hooks.fasn.isEmpty());
        QVERIFY(!p.frame(10));
        // The log shows the frame's header bytes, dash-separated.
        QVERIFY(rig.has_log(QStringLiteral("未認可連線 REQ 請求: 3b-2c-0b")));
        // And the handshake still goes through.
        QVERIFY(p.handshake(rig));
    }

    void unknown_request_kind_is_ignored()
    {
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        // Kind 9 has no handler.
        QVERIFY(p.send(toolreq(9, QByteArray(3, '\0'))));
        QVERIFY(rig.pump([&] { return rig.has_log(QStringLiteral("TOOLREQ(9)")); }));
        // An unknown kind is logged, and the connection stays open.
        QVERIFY(p.conn->sock.valid());
        QVERIFY(rig.has_log(QStringLiteral("尚未支援處理的 TOOLREQ(9)")));
    }

    void second_acknowledgement_disconnects()
    {
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        // An acknowledgement notify after online, when no station request awaits one.
        QVERIFY(p.send(make_ccmd(CMSG_NOTIFY, make_ack_data(1))));
        QVERIFY(p.closed_by_station(rig));
        QVERIFY(rig.has_log(QStringLiteral("空的通訊佇列應對 MSGID(1)")));
        QCOMPARE(rig.hooks.removed.size(), 1);
        // This time the removed connection had been online.
        QVERIFY(rig.hooks.removed.first()->online);
    }

    void bad_bytes_after_a_frame_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QString>("log");
        // A valid SYNMSG frame whose last byte is then raised by one, which the log reports as a
        // CRC error.
        QByteArray crc = toolreq(TOOLREQ_SYNMSG, QByteArray(4, '\0'));
        crc[crc.size() - 1] = char(crc.at(crc.size() - 1) + 1);
        QTest::newRow("checksum") << crc << QStringLiteral("CRC 錯誤:\n3b-2c-0b");
        // Eight bytes that begin with '#', which the log reports as a bad preamble.
        QTest::newRow("preamble") << QByteArray("#,\x0b\x02\x00\x00\x00\x00", 8)
                                  << QStringLiteral("封包格式錯誤:\nPREAMBLE:23-2c-0b");
    }

    void bad_bytes_after_a_frame()
    {
        QFETCH(QByteArray, bad);
        QFETCH(QString, log);
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        // A good frame followed in the same send by the bad bytes.
        QVERIFY(p.send(fasn_frame(1, 0, 1) + bad));
        // The good frame is handled and answered before the connection closes.
        QVERIFY(p.closed_by_station(rig));
        QCOMPARE(rig.hooks.fasn.size(), 1);
        const auto ans = p.frame(10);
        QVERIFY(ans);
        // The answer to the good frame sits in the peer's buffer after the close.
        QCOMPARE(*ans, fasn_answer(1, 0, 501));
        QVERIFY2(rig.has_log(log), qPrintable(rig.logs().join('\n')));
    }

    // A large bad frame is logged by its first bytes and its size only.
    void frame_dump_is_capped()
    {
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        // A 65000-byte body with its last byte changed, as in the checksum row above.
        QByteArray bad = toolreq(TOOLREQ_SYNMSG, QByteArray(65000, '\x41'));
        bad[bad.size() - 1] = char(bad.at(bad.size() - 1) + 1);
        QVERIFY(p.send(bad));
        // The longer wait leaves time to read the large frame.
        QVERIFY(p.closed_by_station(rig, 2000));
        const QStringList crc = rig.logs().filter(QStringLiteral("CRC 錯誤:\n"));
        QCOMPARE(crc.size(), 1);
        // The logged dump stays under 1000 characters and ends with the whole frame's size.
        QVERIFY2(crc.first().size() < 1000, qPrintable(QString::number(crc.first().size())));
        QVERIFY(crc.first().endsWith(QStringLiteral(" ... %1 bytes").arg(bad.size())));
    }

    void same_serial_takes_over()
    {
        Rig rig;
        Peer old(QStringLiteral("SAME"), 1);
        QVERIFY(old.online(rig));
        Peer fresh(QStringLiteral("SAME"), 2);
        QVERIFY(fresh.connect(rig));
        // Waiting past the start delay lets the station send its authentication request to the new
        // connection.
        rig.pass(SECS_START_COMM_DELAY + 0.001);
        const auto auth = fresh.next(rig);
        QVERIFY(auth);
        // Answering authentication with the same serial triggers the take-over.
        QVERIFY(fresh.send(fresh.answer(*auth)));
        // In this pass: the older connection is closed and removed.
        const auto id2 = fresh.next(rig);
        QVERIFY(id2);
        QCOMPARE(rig.hooks.events.filter(QStringLiteral("same_sn")),
                 QStringList{QStringLiteral("same_sn SAME %1").arg(old.conn->cid())});
        // By the next request the old socket is closed and removed, and the hooks got a same_sn
        // event naming the old cid.
        QVERIFY(!old.conn->sock.valid());
        QCOMPARE(rig.hooks.removed.size(), 1);
        QCOMPARE(rig.hooks.removed.first(), old.conn);
        QVERIFY(rig.has_log(
            QStringLiteral("強制關閉 SAME 舊連線 by 新連線 %1").arg(fresh.conn->cid())));
        QVERIFY(old.closed_by_station(rig));
        QVERIFY(fresh.send(fresh.answer(*id2)));
        // The two remaining handshake requests, after ID2.
        for (int i = 0; i < 2; ++i) {
            const auto f = fresh.next(rig);
            QVERIFY(f);
            QVERIFY(fresh.send(fresh.answer(*f)));
        }
        QVERIFY(rig.pump([&] { return fresh.conn->online; }));
        const int removed_at =
            int(rig.hooks.events.indexOf(QStringLiteral("remove SAME online=1")));
        const int added_at = int(rig.hooks.events.lastIndexOf(QStringLiteral("add SAME")));
        QVERIFY(removed_at >= 0 && removed_at < added_at);
    }

    void server_close_removes_every_connection()
    {
        Rig rig;
        Peer a(QStringLiteral("A"), 1), b(QStringLiteral("B"), 2);
        QVERIFY(a.online(rig));
        QVERIFY(b.connect(rig));
        // Closing the server removes both connections, even b, which was not online yet.
        rig.serv->close();
        QCOMPARE(rig.mngr.registered(), 0);
        QCOMPARE(rig.hooks.removed.size(), 2);
        // After reopening, the server's timer queue holds one timer.
        QVERIFY(rig.serv->open());
        QCOMPARE(rig.serv->tmrque().timers().size(), 1);
    }
};

// Runs the tests without a GUI application; the .moc include is needed because the Q_OBJECT class
// sits in this .cpp.
QTEST_GUILESS_MAIN(TstToolCcmd)
#include "tst_tool_ccmd.moc"
