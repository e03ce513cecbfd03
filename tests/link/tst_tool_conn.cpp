// The station's requests to one tool: start delay, answer deadlines, one
// request in flight, answer matching, block reads and writes in parts.
#include "tst_tool_conn_fixture.h"

#include <QTest>

#include <limits>

#include <sys/socket.h>
#include <thread>

namespace {

// One recorded callback: the answer's message id, the args given when the request was queued, and
// the answer's data.
struct Call
{
    uint8_t msgid;
    QVariant args;
    QByteArray data;
};

// The callback captures the list by reference, so the list must outlive every request queued with
// it; each test keeps it local for its whole run.
CommCallback recorder(QList<Call> &calls)
{
    return [&calls](const ToolConnSp &, const CommAnswer &a, const QVariant &args) {
        calls << Call{a.msgid, args, a.data};
    };
}

QList<JobChunk> two_chunks()
{
    // 1089 + 966 = 2055 bytes, and the second chunk starts where the first one ends. These are the
    // same offsets and lengths that full_job_reading sees for one job block.
    return {JobChunk{0, QByteArray(1089, '\x11')}, JobChunk{1089, QByteArray(966, '\x22')}};
}

} // namespace

class TstToolConn : public QObject
{
    Q_OBJECT

private slots:
    void closed_within_first_second_sends_nothing()
    {
        Rig rig;
        Peer p;
        QVERIFY(p.connect(rig));
        QCOMPARE(p.conn->state_text(), QStringLiteral("started"));
        // The connection is closed half a second after it was accepted, which is before the start
        // delay ends. The state still reads "started" afterwards, and the peer has received
        // nothing.
        rig.pass(0.5);
        rig.serv->close_conn_later(p.conn, QStringLiteral("test"));
        // The first pass lets the deferred close run; the 2 s pass then shows that no request
        // follows.
        rig.pass();
        rig.pass(2.0);
        QCOMPARE(p.conn->state_text(), QStringLiteral("started"));
        QVERIFY(p.closed_by_station(rig));
        QVERIFY(p.buf.isEmpty());
        QCOMPARE(rig.mngr.registered(), 0);
    }

    void authentication_timeout_data()
    {
        QTest::addColumn<double>("answer_after");
        QTest::addColumn<bool>("goes_on");
        // A tool that never answers is dropped at the deadline. An answer at 4.9 s keeps the
        // connection open past that same deadline.
        QTest::newRow("never") << -1.0 << false;
        QTest::newRow("after 4.9 s") << 4.9 << true;
    }

    void authentication_timeout()
    {
        QFETCH(double, answer_after);
        QFETCH(bool, goes_on);
        Rig rig;
        Peer p;
        QVERIFY(p.connect(rig));
        const double accepted = rig.t;
        rig.pass(SECS_START_COMM_DELAY + 0.001);
        const auto req = p.next(rig);
        QVERIFY(req);
        // Byte 2 of each frame is its message id, and the data starts at byte 5.
        QCOMPARE(uint8_t(req->at(2)), CMSG_AUTHEN);
        // The local date and time of the station's clock.
        QCOMPARE(req->mid(5, 7), QByteArray::fromHex("ea0703040506"
                                                     "07"));
        QCOMPARE(p.conn->state_text(), QStringLiteral("authenticating"));
        const double sent = rig.t;
        if (answer_after >= 0) {
            // The answer is placed 0.1 ms before the given delay after the request went out.
            rig.t = sent + answer_after - 1e-4;
            QVERIFY(p.send(p.answer(*req)));
            const auto next = p.next(rig);
            QVERIFY(next);
            QCOMPARE(uint8_t(next->at(2)), CMSG_C_READ);
            QCOMPARE(p.conn->state_text(), QStringLiteral("acknowledgment-awaiting"));
        }
        // The connection is checked 0.5 ms before the authentication deadline and again 1.5 ms
        // after it. When the tool has answered, the C_READ that follows has a deadline counted
        // from its own sending, so the socket stays valid.
        rig.t = sent + SECS_AUTHEN_TIMEOUT - 0.001;
        rig.pass(0.0005);
        QVERIFY(p.conn->sock.valid());
        rig.pass(0.002);
        QCOMPARE(p.conn->sock.valid(), goes_on);
        if (!goes_on) {
            // From accept to close takes the start delay plus the authentication time-out, which
            // stays under 6.01 s.
            QVERIFY(rig.t - accepted < 6.01);
            QVERIFY(rig.has_log(QStringLiteral("等待 [工具連線識別] 回應逾時")));
            QVERIFY(rig.has_log(QStringLiteral("[工具連線識別] 逾時強制斷線")));
            QVERIFY(p.closed_by_station(rig));
        }
    }

    void requests_go_one_at_a_time()
    {
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        QList<Call> calls;
        p.conn->read_rt_info(recorder(calls));
        p.conn->set_procctrl(PROC_FIND, recorder(calls));
        p.conn->switch_sa_job(3, 2, recorder(calls));
        // Three requests are queued, and only the head of the queue may be in flight.
        QCOMPARE(rig.mngr.comm_queue(*p.conn)->size(), size_t(3));

        const auto first = p.next(rig);
        QVERIFY(first);
        QCOMPARE(uint8_t(first->at(2)), CMSG_C_READ);
        // Nothing else goes out while the first waits.
        rig.pass(4.0);
        QVERIFY(!p.frame(20));
        QVERIFY(p.send(p.answer(*first)));
        const auto second = p.next(rig);
        QVERIFY(second);
        QCOMPARE(second->mid(5, 2), QByteArray::fromHex("180c"));
        rig.pass(4.0);
        QVERIFY(p.send(p.answer(*second)));
        // The third's deadline counts from its own sending, 8 s after queueing.
        const auto third = p.next(rig);
        QVERIFY(third);
        QCOMPARE(third->mid(5, 10), QByteArray::fromHex("15030200000000000000"));
        QVERIFY(p.send(p.answer(*third)));
        QVERIFY(rig.pump([&] { return calls.size() == 3; }));
        QVERIFY(p.conn->sock.valid());
        // The peer fills its real-time block with 0x09, and the callback receives all
        // BLOCK_RT_INF_SIZE bytes.
        QCOMPARE(calls[0].data, QByteArray(BLOCK_RT_INF_SIZE, '\x09'));
        // The set_procctrl callback gets the process-control value back as its args, and that
        // value is also the first byte of the answer.
        QCOMPARE(calls[1].args, QVariant(int(PROC_FIND)));
        QCOMPARE(calls[1].data.at(0), char(PROC_FIND));
        QCOMPARE(calls[2].msgid, CMSG_CTRL);
        QCOMPARE(p.conn->comm_name, QStringLiteral("ready"));
    }

    // When the request pump next has work: never with empty queues, now for
    // a request to send, the answer's time-out while it waits.
    void pump_time_follows_the_queues()
    {
        // next_pump_time is infinity with nothing queued, 0 when a request is waiting to be sent,
        // and after sending it is no later than SECS_COMMOM_TIMEOUT from now.
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        // Coming online may leave requests in the queue, so the test waits until none remain
        // before the empty-queue check.
        QVERIFY(rig.pump([&] { return rig.mngr.comm_queue(*p.conn)->empty(); }));
        QCOMPARE(rig.mngr.next_pump_time(), std::numeric_limits<double>::infinity());
        QList<Call> calls;
        p.conn->read_rt_info(recorder(calls));
        QCOMPARE(rig.mngr.next_pump_time(), 0.0);
        const auto sent = p.next(rig);
        QVERIFY(sent);
        const double t = rig.mngr.next_pump_time();
        QVERIFY2(t > rig.mngr.now() && t <= rig.mngr.now() + SECS_COMMOM_TIMEOUT,
                 qPrintable(QStringLiteral("%1 at %2").arg(t).arg(rig.mngr.now())));
        QVERIFY(p.send(p.answer(*sent)));
        QVERIFY(rig.pump([&] { return calls.size() == 1; }));
        QVERIFY(rig.pump([&] { return rig.mngr.comm_queue(*p.conn)->empty(); }));
        QCOMPARE(rig.mngr.next_pump_time(), std::numeric_limits<double>::infinity());
    }

    // An answer that cannot be the one asked for closes the connection. Some
    // firmware repeats another block, offset or length in its read answers:
    // such an answer still counts, its data is used and the tool stays.
    void answer_checks_data()
    {
        // The head is block, then offset and length as two-byte little-endian values: "0900001000"
        // reads block 9, offset 0, length 16. A wrong message id or short data closes the
        // connection with no callback. A head naming another offset, or another block and length,
        // only adds a warning, and the callback gets the answer's own data.
        QTest::addColumn<QByteArray>("answer_hex"); // replaces the tool's own answer
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QByteArray>("data"); // handed to the callback
        QTest::addColumn<QString>("log");
        // Read of block 9, offset 0, length 16.
        QTest::newRow("read, short data")
            << make_ccmd(CMSG_C_READ, QByteArray::fromHex("0900001000") + QByteArray(9, 'x'))
                   .toHex()
            << true << QByteArray() << QStringLiteral("通用讀取資料不足: 13/16 bytes");
        QTest::newRow("other message id")
            << make_ccmd(CMSG_CTRL, QByteArray(10, '\0')).toHex() << true << QByteArray()
            << QStringLiteral("回應的 MSGID(21) 與發出要求的 MGSID(3) 不同");
        QTest::newRow("read, other offset")
            << make_ccmd(CMSG_C_READ, QByteArray::fromHex("0901001000") + QByteArray(16, 'x'))
                   .toHex()
            << false << QByteArray(16, 'x')
            << QStringLiteral("通用讀取資料不匹配 req({block: 9, offset: 0, length: 16}) != "
                              "rsp({block: 9, offset: 1, length: 16})");
        QTest::newRow("read, other block and shorter length")
            << make_ccmd(CMSG_C_READ, QByteArray::fromHex("0a00000400") + QByteArray("abcd"))
                   .toHex()
            << false << QByteArray("abcd")
            << QStringLiteral("通用讀取資料不匹配 req({block: 9, offset: 0, length: 16}) != "
                              "rsp({block: 10, offset: 0, length: 4})");
    }

    void answer_checks()
    {
        QFETCH(QByteArray, answer_hex);
        QFETCH(bool, closes);
        QFETCH(QByteArray, data);
        QFETCH(QString, log);
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        QList<Call> calls;
        p.conn->read_rt_info(recorder(calls));
        QVERIFY(p.next(rig));
        QVERIFY(p.send(QByteArray::fromHex(answer_hex)));
        if (closes) {
            QVERIFY(p.closed_by_station(rig));
            QVERIFY2(rig.has_log(log), qPrintable(rig.logs().join('\n')));
            QVERIFY(calls.isEmpty());
            return;
        }
        // The pump also stops on a close, so a wrong close fails the count check instead of
        // running on.
        QVERIFY(rig.pump([&] { return calls.size() == 1 || !p.conn->sock.valid(); }));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].data, data);
        QVERIFY(p.conn->sock.valid());
        QCOMPARE(p.conn->comm_name, QStringLiteral("ready"));
        QVERIFY2(rig.has_log(log), qPrintable(rig.logs().join('\n')));
        // The next request goes out and is answered as usual.
        p.conn->read_rt_info(recorder(calls));
        const auto req = p.next(rig);
        QVERIFY(req);
        QVERIFY(p.send(p.answer(*req)));
        QVERIFY(rig.pump([&] { return calls.size() == 2; }));
        QCOMPARE(calls[1].data, QByteArray(16, '\x09'));
    }

    // A tool whose firmware echoes another offset still comes online, with
    // the blocks it sent.
    void handshake_with_reads_echoing_another_offset()
    {
        // The first four frames are answered. Non-read requests get normal answers. Each read is
        // answered with offset + 1 in its head but with the bytes from the requested offset, so
        // the auth records still fill in. There are two reads, and each leaves one mismatch
        // warning.
        Rig rig;
        Peer p;
        QVERIFY(p.connect(rig));
        rig.pass(SECS_START_COMM_DELAY + 0.001);
        int reads = 0;
        for (int i = 0; i < 4; ++i) {
            const auto f = p.next(rig);
            QVERIFY(f);
            if (uint8_t(f->at(2)) != CMSG_C_READ) {
                QVERIFY(p.send(p.answer(*f)));
                continue;
            }
            ++reads;
            const CReadArgs a = decode_c_read_args(*f);
            QByteArray head = head_of(*f);
            // Byte 1 of the head is the low byte of the offset.
            head[1] = char(a.offset + 1);
            QVERIFY(
                p.send(make_ccmd(CMSG_C_READ, head + p.block(a.block).mid(a.offset, a.length))));
        }
        QCOMPARE(reads, 2);
        QVERIFY(rig.pump([&] { return p.conn->online || !p.conn->sock.valid(); }));
        QVERIFY(p.conn->online);
        QCOMPARE(p.conn->auth()
                     .value(QStringLiteral("sys"))
                     .value<Record>()
                     .value(QStringLiteral("Tool_SN")),
                 QVariant(p.sn));
        QCOMPARE(p.conn->auth()
                     .value(QStringLiteral("tool"))
                     .value<Record>()
                     .value(QStringLiteral("User_Tool_Name")),
                 QVariant(QStringLiteral("TOOL ") + p.sn));
        int warnings = 0;
        for (const QString &l : rig.logs())
            warnings += l.contains(QStringLiteral("通用讀取資料不匹配")) ? 1 : 0;
        QCOMPARE(warnings, 2);
    }

    // An echoed length the block decoder cannot fill still closes the
    // connection: nothing is read past the frame.
    void handshake_read_too_short_for_its_block_closes()
    {
        // Bytes 3–4 of the head carry the length. Setting it to 8 with only 8 zero bytes gives the
        // block decoder too little data for the first read, so the station closes the connection
        // and logs an unexpected error.
        Rig rig;
        Peer p;
        QVERIFY(p.connect(rig));
        rig.pass(SECS_START_COMM_DELAY + 0.001);
        const auto authen = p.next(rig);
        QVERIFY(authen);
        QVERIFY(p.send(p.answer(*authen)));
        const auto sys = p.next(rig);
        QVERIFY(sys);
        QCOMPARE(uint8_t(sys->at(2)), CMSG_C_READ);
        QByteArray head = head_of(*sys);
        head[3] = 8;
        head[4] = 0;
        QVERIFY(p.send(make_ccmd(CMSG_C_READ, head + QByteArray(8, '\0'))));
        QVERIFY(p.closed_by_station(rig));
        QVERIFY(!p.conn->online);
        QVERIFY2(rig.has_log(QStringLiteral("非預期錯誤: ")), qPrintable(rig.logs().join('\n')));
    }

    void write_error_closes_without_callback()
    {
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        // Makes the peer answer writes with error code 1.
        p.write_error = 1;
        QList<Call> calls;
        p.conn->write_toolname(QStringLiteral("NEW NAME"), recorder(calls));
        const auto req = p.next(rig);
        QVERIFY(req);
        QCOMPARE(head_of(*req), QByteArray::fromHex("0103001400"));
        // The tool name is sent at byte 10, after the five-byte head, padded with NUL bytes to 20
        // bytes.
        QCOMPARE(req->mid(10, 20), QByteArray("NEW NAME").leftJustified(20, '\0'));
        QVERIFY(p.send(p.answer(*req)));
        QVERIFY(p.closed_by_station(rig));
        QVERIFY(rig.has_log(QStringLiteral("通用寫入回應錯誤: 1")));
        QVERIFY(calls.isEmpty());
        QCOMPARE(rig.hooks.removed.size(), 1);
    }

    void write_answer_for_other_head_is_a_warning()
    {
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        QList<Call> calls;
        p.conn->write_tooldata(Record{{QStringLiteral("Rec_Now_Count"), 3}}, recorder(calls));
        const auto req = p.next(rig);
        QVERIFY(req);
        QCOMPARE(head_of(*req), QByteArray::fromHex("0102002e00"));
        // The first payload byte is the Rec_Now_Count value 3.
        QCOMPARE(req->at(10), '\x03');
        // The answer's head names offset 3 and length 20, not offset 2 and length 46. This only
        // adds a warning: the callback still runs and the connection stays open.
        QVERIFY(p.send(make_ccmd(CMSG_C_WRITE, QByteArray::fromHex("010300140000"))));
        QVERIFY(rig.pump([&] { return calls.size() == 1; }));
        QVERIFY(p.conn->sock.valid());
        QVERIFY(rig.has_log(
            QStringLiteral("通用寫入資料不匹配 req({block: 1, offset: 2, length: 46}) != "
                           "rsp({block: 1, offset: 3, length: 20})")));
    }

    void answer_without_waiting_request()
    {
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        const QByteArray ctrl = make_ccmd(CMSG_CTRL, QByteArray(10, '\0'));
        // Queued but not yet sent: the answer answers nothing.
        p.conn->set_procctrl(PROC_FIND);
        // Calling parse_raw directly throws while the only queued request has not been sent, and
        // the queue keeps that request.
        QVERIFY_THROWS_EXCEPTION(ConnResolveError, rig.mngr.parse_raw(p.conn, ctrl));
        // QVERIFY_THROWS_EXCEPTION does not expose the exception, so the call is repeated to check
        // the message.
        try {
            rig.mngr.parse_raw(p.conn, ctrl);
        } catch (const ConnResolveError &e) {
            QCOMPARE(e.message(), QStringLiteral("未等待回應時收到 MSGID(21) [行程控制設定]"));
        }
        QCOMPARE(rig.mngr.comm_queue(*p.conn)->size(), size_t(1));
        // With an empty queue.
        Peer q(QStringLiteral("SN0002"), 2);
        // A second tool with an empty queue sends the same answer; this time the connection closes
        // and a different line is logged.
        QVERIFY(q.online(rig));
        QVERIFY(q.send(ctrl));
        QVERIFY(q.closed_by_station(rig));
        QVERIFY(rig.has_log(QStringLiteral("空的通訊佇列應對 MSGID(21)")));
    }

    void answer_during_pause_closes()
    {
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        QList<Call> calls;
        // The first request of the job read is followed by a pause after each part.
        p.conn->read_tool_jobs(recorder(calls));
        const auto dis = p.next(rig);
        QVERIFY(dis);
        QVERIFY(p.send(p.answer(*dis)));
        const auto part = p.next(rig);
        QVERIFY(part);
        // The same answer twice: the second arrives while the queue pauses.
        QVERIFY(p.send(p.answer(*part) + p.answer(*part)));
        QVERIFY(p.closed_by_station(rig));
        // Only the first request and the first part reach a callback before the close.
        QCOMPARE(calls.size(), 2);
        QVERIFY(rig.has_log(QStringLiteral("未等待回應時收到 MSGID(3) [讀取 JOB1_SEQ1-2]")));
    }

    void job_list_in_one_exchange()
    {
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        QList<Call> calls;
        p.conn->read_sa_lijobs(recorder(calls));
        const auto req = p.next(rig);
        QVERIFY(req);
        // The whole list comes back in one read, and the answer holds BLK_SA_LIJOBS_SIZE bytes.
        QCOMPARE(head_of(*req), QByteArray::fromHex("0a0000c008"));
        QVERIFY(p.send(p.answer(*req)));
        QVERIFY(rig.pump([&] { return calls.size() == 1; }));
        QCOMPARE(calls[0].data.size(), BLK_SA_LIJOBS_SIZE);
    }

    void full_job_reading()
    {
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        QList<Call> calls;
        p.conn->read_tool_jobs(recorder(calls));
        // 57 requests: one first request plus 28 job blocks read in two parts each.
        QCOMPARE(rig.mngr.comm_queue(*p.conn)->size(), size_t(57));
        const auto dis = p.next(rig);
        QVERIFY(dis);
        QCOMPARE(dis->mid(5, 2), QByteArray::fromHex("1807"));
        QVERIFY(p.send(p.answer(*dis)));
        for (int i = 0; i < 56; ++i) {
            const auto req = p.next(rig);
            QVERIFY(req);
            const CReadArgs a = decode_c_read_args(*req);
            // Part i reads block BLOCK_ID5_JOB + i/2, with offset 0 or 1089 and length 1089 or
            // 966. For example, i = 3 reads the second block at offset 1089, length 966.
            QCOMPARE(a.block, uint8_t(BLOCK_ID5_JOB + i / 2));
            QCOMPARE(a.offset, uint16_t(i % 2 ? 1089 : 0));
            QCOMPARE(a.length, uint16_t(i % 2 ? 966 : 1089));
            QVERIFY(p.send(p.answer(*req)));
            // The pause after each part holds the next read back.
            QVERIFY(rig.pump([&] { return p.conn->comm_name == QLatin1String("pausing"); }, 0));
            QVERIFY(!p.frame(0));
            rig.pass(SECS_JOB_READ_PAUSE);
        }
        QCOMPARE(calls.size(), 57);
        for (int i = 0; i < 57; ++i)
            QCOMPARE(calls[i].args.toLongLong(), qint64(i - 1));
        QCOMPARE(calls[1].data, p.block(BLOCK_ID5_JOB).left(1089));
        QCOMPARE(calls[56].data, p.block(BLOCK_ID5_JOB + 27).mid(1089));
    }

    void job_write_in_given_chunks_data()
    {
        QTest::addColumn<bool>("onset");
        QTest::newRow("plain") << false;
        QTest::newRow("current job") << true;
    }

    void job_write_in_given_chunks()
    {
        QFETCH(bool, onset);
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        QList<Call> calls;
        const QList<JobChunk> chunks = two_chunks();
        p.conn->write_sa_jobdata(5, chunks, recorder(calls), onset);
        for (int i = 0; i < 2; ++i) {
            const auto req = p.next(rig);
            QVERIFY(req);
            const CReadArgs a = decode_c_read_args(*req);
            // The first chunk always goes to the plain job block. With onset set, the second chunk
            // goes to the same job number counted from BLOCK_ID5_JOB_WITH_SEQ_ONSET.
            const int base = onset && i == 1 ? BLOCK_ID5_JOB_WITH_SEQ_ONSET : BLOCK_ID5_JOB;
            QCOMPARE(a.block, uint8_t(base + 5));
            QCOMPARE(int(a.offset), chunks[i].offset);
            QCOMPARE(int(a.length), chunks[i].data.size());
            QCOMPARE(req->mid(10, a.length), chunks[i].data);
            // Each request's data (chunk plus five-byte head) must fit MAX_REQ_DATA_SIZE.
            QVERIFY(a.length + 5 <= MAX_REQ_DATA_SIZE);
            QVERIFY(p.send(p.answer(*req)));
        }
        QVERIFY(rig.pump([&] { return calls.size() == 2; }));
        QCOMPARE(calls[0].args.toLongLong(), 0);
        QCOMPARE(calls[1].args.toLongLong(), 1);
    }

    void bad_job_chunks_queue_nothing_data()
    {
        QTest::addColumn<int>("job");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("size");
        // The rows cover a chunk longer than the 1089-byte first part, a chunk ending at 2100
        // (past the 2055 bytes of a block), an empty chunk, and job 28, which lies past the job
        // blocks used above.
        QTest::newRow("chunk too long") << 0 << 0 << 1090;
        QTest::newRow("past the block") << 0 << 1200 << 900;
        QTest::newRow("empty") << 0 << 0 << 0;
        QTest::newRow("job 28") << 28 << 0 << 100;
    }

    void bad_job_chunks_queue_nothing()
    {
        QFETCH(int, job);
        QFETCH(int, offset);
        QFETCH(int, size);
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        const QList<JobChunk> chunks{JobChunk{0, QByteArray(100, 'a')},
                                     JobChunk{offset, QByteArray(size, 'b')}};
        QVERIFY_THROWS_EXCEPTION(ToolCommError, p.conn->write_sa_jobdata(job, chunks));
        // The list has job + 1 entries, so the bad chunks sit at the job's own index; for job 28
        // that makes 29 jobs.
        const QList<QList<JobChunk>> jobs(job + 1, chunks);
        QVERIFY_THROWS_EXCEPTION(ToolCommError, p.conn->write_tool_all(Record(), jobs));
        // Both calls throw before anything is queued, so no part of a refused write reaches the
        // tool.
        QVERIFY(rig.mngr.comm_queue(*p.conn)->empty());
    }

    void whole_tool_write()
    {
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        QList<Call> calls;
        QList<QList<JobChunk>> jobs;
        for (int j = 0; j < SA_JOB_BLOCKS; ++j)
            jobs << two_chunks();
        p.conn->write_tool_all(Record{{QStringLiteral("User_Tool_Name"), QStringLiteral("ALL")}},
                               jobs, recorder(calls));
        QList<QByteArray> heads;
        // 58 requests: one first request, 56 job chunks, and the settings write with the same head
        // as write_tooldata.
        for (int i = 0; i < 58; ++i) {
            const auto req = p.next(rig);
            QVERIFY(req);
            heads << head_of(*req);
            QVERIFY(p.send(p.answer(*req)));
        }
        QVERIFY(rig.pump([&] { return calls.size() == 58; }));
        QCOMPARE(calls.first().args.toLongLong(), 0);
        for (int i = 1; i <= 56; ++i)
            QCOMPARE(calls[i].args.toLongLong(), i);
        // The first request's callback gets 0, chunk callbacks get 1 to 56, and the final settings
        // write gets 255.
        QCOMPARE(calls.last().args.toLongLong(), 255);
        QCOMPARE(heads[1], QByteArray::fromHex("0b00004104"));
        // The last chunk carries offset 1089 and length 966, matching the second half of
        // two_chunks.
        QCOMPARE(heads[56], QByteArray::fromHex("264104c603"));
        QCOMPARE(heads[57], QByteArray::fromHex("0102002e00"));
        QVERIFY(rig.has_log(QStringLiteral("[寫入 JOB-28 chunk(56)] SEND(")));
    }

    void delayed_echo_cancelled_on_close()
    {
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        p.conn->read_rt_info({});
        QVERIFY(p.next(rig));
        // 4 ms after the station's send: the echo waits.
        rig.t += 0.004;
        QVERIFY(p.send(toolreq(TOOLREQ_KEEPALIVE, QByteArray::fromHex("01000000"))));
        QVERIFY(rig.pump([&] { return p.conn->pending_echoes() != 0; }, 0));
        QCOMPARE(p.conn->pending_echoes(), 1);
        // close_conn drops the held echo immediately, so nothing reaches the peer afterwards.
        rig.serv->close_conn(p.conn, QStringLiteral("test"));
        QCOMPARE(p.conn->pending_echoes(), 0);
        rig.pass(0.1);
        QVERIFY(p.closed_by_station(rig));
        QVERIFY(p.buf.isEmpty());
    }

    void partial_sends_complete_from_the_output_buffer()
    {
        Rig rig;
        Peer p;
        QVERIFY(p.connect(rig, 4096));
        QVERIFY(p.handshake(rig));
        // A small send buffer on the station's side, so that echoes back up.
        const int sndbuf = 4096;
        // The station-side send buffer is shrunk to 4096 bytes so that the echoes of 4000-byte
        // keepalives back up in the connection's own output buffer; setsockopt returns 0 on
        // success.
        QCOMPARE(::setsockopt(p.conn->sock.get(), SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf),
                 0);
        QByteArray expected;
        qsizetype most_pending = 0;
        for (int i = 0; i < 120; ++i) {
            QByteArray body(4000, char('a' + i % 26));
            // The first byte of each body is its index, so echoes arriving out of order fail the
            // final comparison.
            body[0] = char(i);
            const QByteArray ka = toolreq(TOOLREQ_KEEPALIVE, body);
            expected += ka;
            QVERIFY(p.send(ka));
            const qsizetype before = p.conn->pending_output();
            QVERIFY(rig.pump(
                [&] { return p.conn->pending_output() != before || p.conn->stime == rig.t; },
                0.02));
            most_pending = std::max(most_pending, p.conn->pending_output());
        }
        // At least once, output had to wait in the buffer. Afterwards every byte arrives in order
        // and the buffer empties.
        QVERIFY(most_pending > 0);
        QByteArray got;
        QVERIFY(rig.pump([&] {
            got += p.c.read_some(1);
            return got.size() >= expected.size();
        }));
        QCOMPARE(got.size(), expected.size());
        QVERIFY(got == expected);
        QCOMPARE(p.conn->pending_output(), 0);
    }

    void close_asked_from_another_thread()
    {
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        // request_close is called from another thread, and the close is carried out later on the
        // station's side, as the "(later)" log suffix shows. The removal hook runs exactly once.
        std::thread other(
            [conn = p.conn] { conn->request_close(QStringLiteral("closed by request")); });
        other.join();
        QVERIFY(p.closed_by_station(rig));
        QVERIFY(rig.has_log(QStringLiteral("closed by request(later)")));
        QCOMPARE(rig.hooks.removed.size(), 1);
    }

    void connection_ids_never_repeat()
    {
        Rig rig;
        Peer a, b(QStringLiteral("SN0002"), 2);
        QVERIFY(a.connect(rig));
        QVERIFY(b.connect(rig));
        QVERIFY(a.conn->conn_id() != b.conn->conn_id());
        QVERIFY(a.conn->conn_id() > 0);
    }

    // A queue holds at most MAX_COMM_QUEUE requests: one more is refused with
    // a log line, and an operation of several requests that does not fit is
    // refused whole.
    void queue_capped()
    {
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        // With MAX_COMM_QUEUE at 128 (as the log line shows), 68 requests plus the 57 of the job
        // read fill 125 slots. The four-chunk write then exceeds the 3 free slots and is refused
        // whole. Three single requests still fit, and the 129th throws.
        for (int i = 0; i < MAX_COMM_QUEUE - 60; ++i)
            p.conn->set_procctrl(PROC_FIND);
        p.conn->read_tool_jobs(); // 57: fits
        QCOMPARE(rig.mngr.comm_queue(*p.conn)->size(), size_t(MAX_COMM_QUEUE - 3));
        QVERIFY_THROWS_EXCEPTION(ToolCommError,
                                 p.conn->write_sa_jobdata(0, two_chunks() + two_chunks()));
        QCOMPARE(rig.mngr.comm_queue(*p.conn)->size(), size_t(MAX_COMM_QUEUE - 3));
        QVERIFY(rig.has_log(QStringLiteral("通訊佇列已滿(125/128), 拒絕排入 4 筆通訊")));
        for (int i = 0; i < 3; ++i)
            p.conn->set_procctrl(PROC_FIND);
        QVERIFY_THROWS_EXCEPTION(ToolCommError, p.conn->set_procctrl(PROC_FIND));
        QCOMPARE(rig.mngr.comm_queue(*p.conn)->size(), size_t(MAX_COMM_QUEUE));
        // A requester that keeps trying gets one line a second.
        QCOMPARE(rig.log.count(QStringLiteral("通訊佇列已滿")), 1);
        QVERIFY(p.conn->sock.valid());
    }

    // A newer outside command withdraws what of the older ones is unsent;
    // a job write under way goes on to its end, and the station's own
    // requests are never withdrawn.
    void replaced_commands_withdrawn()
    {
        // CmdTag numbers every request queued while it is in scope; requests queued without a tag
        // carry command 0 and are never withdrawn. Command 1's first chunk is already in flight
        // and stays at the front of the queue until answered. withdraw_cmds removes command 2 but
        // keeps the rest of command 1. Called outside any tag, it then removes command 3. That
        // leaves command 1's two chunks and the real-time read.
        Rig rig;
        Peer p;
        QVERIFY(p.online(rig));
        {
            const ToolConnManager::CmdTag tag(rig.mngr, 1);
            p.conn->write_sa_jobdata(2, two_chunks());
        }
        p.conn->read_rt_info({});
        const auto first = p.next(rig);
        QVERIFY(first);
        QCOMPARE(uint8_t(first->at(2)), CMSG_C_WRITE);
        {
            const ToolConnManager::CmdTag tag(rig.mngr, 2);
            p.conn->set_procctrl(PROC_FIND);
        }
        {
            const ToolConnManager::CmdTag tag(rig.mngr, 3);
            QCOMPARE(rig.mngr.withdraw_cmds(*p.conn), 1); // command 2; command 1 is under way
            p.conn->set_procctrl(PROC_TOOL_DIS);
        }
        QCOMPARE(rig.mngr.withdraw_cmds(*p.conn), 1); // command 3
        const auto *q = rig.mngr.comm_queue(*p.conn);
        QCOMPARE(q->size(), size_t(3));
        QCOMPARE(q->at(0).cmd, quint64(1));
        QCOMPARE(q->at(1).cmd, quint64(1));
        QCOMPARE(q->at(2).cmd, quint64(0));
        QVERIFY(rig.has_log(QStringLiteral("撤回 1 筆已被取代的通訊")));
    }
};

QTEST_GUILESS_MAIN(TstToolConn)
#include "tst_tool_conn.moc"
