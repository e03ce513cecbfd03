/*
 * Unit tests of SimTool driven frame by frame, with no socket. Each request is built by the
 * station's helpers, turned into a simframe::Frame by a Decoder and passed to SimTool::handle. The
 * single answer is split with the station's separate_frames and parsed with its decoders. The
 * tests cover the authentication reply layout, block reads and writes against the tool's memory,
 * and control actions. They also cover the acknowledgement notify, keep-alive numbering, and the
 * bookkeeping of unacknowledged results across resends and a new session.
 */
#include "link/tool_codes.h"
#include "link/tool_frame.h"
#include "link/tool_msgs.h"
#include "toolsim/simtool.h"

#include <QTest>

// The simulated tool is checked with the station's own codec: what one builds
// the other must read.
class TstSimTool : public QObject
{
    Q_OBJECT

private:
    // Builds a station frame and decodes it as the tool would receive it; value(0) gives a default
    // Frame if the decoder produced none.
    static simframe::Frame from_station(uint8_t msgid, const QByteArray &data)
    {
        simframe::Decoder d;
        return d.feed(make_ccmd(msgid, data)).value(0);
    }

    // Yields the tool's one answer frame. It yields an empty array when handle gives zero or
    // several frames, when the splitter finds other than exactly one frame, or when it reports a
    // fault.
    static QByteArray ask(SimTool &t, uint8_t msgid, const QByteArray &data)
    {
        const QList<QByteArray> a = t.handle(from_station(msgid, data));
        if (a.size() != 1) return {};
        const FrameSplit s = separate_frames(a.first());
        return s.frames.size() == 1 && !s.fault ? s.frames.first().toByteArray() : QByteArray();
    }

private slots:
    void authentication_answer()
    {
        SimIdentity id;
        id.sn = QStringLiteral("ABCDEFGHIJ0123456789"); // 20 characters: no NUL
        id.mac = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x2A};
        id.model = QStringLiteral("T-40");
        id.name = QStringLiteral("Line 3");
        id.ctrl_mode = 0;
        id.fwv = 1013;
        SimTool t(id);
        const QByteArray f = ask(t, CMSG_AUTHEN, make_authen_data());
        QCOMPARE(uchar(f[2]), CMSG_AUTHEN);
        // The answer data starts at frame byte 5 and is 77 bytes long. Within it, bytes 2–3 hold
        // fwv, 10–15 the MAC, 16–35 the serial, 36–55 the model and 56–75 the name, each
        // NUL-padded, and byte 76 is zero.
        const QByteArray a = f.mid(5, 77);
        QCOMPARE(a.size(), 77);
        // Little-endian, so 1013 arrives as 0xF5 then 0x03.
        QCOMPARE(uchar(a[2]) | (uchar(a[3]) << 8), 1013);
        QCOMPARE(a.mid(10, 6).toHex(':'), QByteArray("de:ad:be:ef:00:2a"));
        QCOMPARE(a.mid(16, 20), QByteArray("ABCDEFGHIJ0123456789"));
        QCOMPARE(a.mid(36, 20), QByteArray("T-40") + QByteArray(16, '\0'));
        QCOMPARE(a.mid(56, 20), QByteArray("Line 3") + QByteArray(14, '\0'));
        QCOMPARE(uchar(a[76]), 0);
        // Answering the authentication request marks the tool authenticated.
        QVERIFY(t.authenticated());
    }

    void reads_data()
    {
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("got");
        // got is how many memory bytes the answer must carry. Job 1 is block 11, so job 28 is
        // block 38, with 1089 + 966 = 2055 bytes. Reading 100 bytes at offset 2000 therefore
        // yields 2055 − 2000 = 55, and the unknown block 77 yields none.
        QTest::newRow("ID1") << 1 << 0 << 48 << 48;
        QTest::newRow("ID2") << 2 << 0 << 220 << 220;
        QTest::newRow("real-time") << 9 << 0 << 16 << 16;
        QTest::newRow("job list") << 10 << 0 << 2240 << 2240;
        QTest::newRow("job 1, first part") << 11 << 0 << 1089 << 1089;
        QTest::newRow("job 28, second part") << 38 << 1089 << 966 << 966;
        QTest::newRow("past the end") << 38 << 2000 << 100 << 55;
        QTest::newRow("no such block") << 77 << 0 << 16 << 0;
    }

    void reads()
    {
        QFETCH(int, block);
        QFETCH(int, offset);
        QFETCH(int, length);
        QFETCH(int, got);
        SimTool t;
        const QByteArray f = ask(
            t, CMSG_C_READ, make_c_read_req(uint8_t(block), uint16_t(offset), uint16_t(length)));
        const CReadRsp r = parse_c_read_rsp(f);
        // The answer echoes the request's block, offset and length unchanged, even when it has
        // fewer bytes or none.
        QCOMPARE(r.head, (CReadArgs{uint8_t(block), uint16_t(offset), uint16_t(length)}));
        // The answer's data runs on into the frame's zero fill.
        QVERIFY(r.data.size() >= got && r.data.size() < got + 8);
        // Skipped when got is zero, so block() is not dereferenced for the missing block.
        if (got) QCOMPARE(r.data.left(got), t.memory().block(uint8_t(block))->mid(offset, got));
        // Everything past the expected bytes must be NUL fill.
        QVERIFY(r.data.mid(got).count('\0') == r.data.size() - got);
    }

    void plausible_contents()
    {
        SimIdentity id;
        id.sn = QStringLiteral("SN-42");
        id.model = QStringLiteral("M-7");
        SimTool t(id);
        const QByteArray id2 = parse_c_read_rsp(ask(t, CMSG_C_READ, fixed_reqs().id2_sys_req)).data;
        QCOMPARE(id2.left(5), QByteArray("SN-42"));
        QCOMPARE(id2.mid(20, 3), QByteArray("M-7"));
        // Little-endian, so 1200 is stored as 0xB0 then 0x04.
        QCOMPARE(uchar(id2[66]) | (uchar(id2[67]) << 8), 1200); // Max_Torque, cN.m
        const QByteArray jobs =
            parse_c_read_rsp(ask(t, CMSG_C_READ, fixed_reqs().sa_lijobs_req)).data;
        // The job list holds 80-byte entries, and entry 27 belongs to the 28th job. Its job name
        // starts at byte 3 and its sequence name at byte 17 of the entry.
        QCOMPARE(jobs.mid(80 * 27 + 3, 6), QByteArray("JOB-28"));
        QCOMPARE(jobs.mid(80 * 27 + 16 + 1, 5), QByteArray("SEQ-1"));
    }

    void writes_data()
    {
        QTest::addColumn<int>("error_byte");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("answer");
        // answer is the error byte the tool returns. A set write_error is echoed back, block 2
        // refuses with 1, and a write to block 111 is accepted.
        QTest::newRow("done") << 0 << 1 << 0;
        QTest::newRow("settable error") << 5 << 1 << 5;
        QTest::newRow("read-only block") << 0 << 2 << 1;
        QTest::newRow("job with onset block") << 0 << 111 << 0;
    }

    void writes()
    {
        QFETCH(int, error_byte);
        QFETCH(int, block);
        QFETCH(int, answer);
        SimTool t;
        t.write_error = uint8_t(error_byte);
        const QByteArray name = QByteArray("NEWNAME").leftJustified(20, '\0');
        // Block 1 is written at offset 3 and the other blocks at offset 200.
        const uint16_t offset = block == 1 ? 3 : 200;
        const QByteArray f =
            ask(t, CMSG_C_WRITE, make_c_write_req(uint8_t(block), offset, 20, name));
        const CWriteRsp w = decode_c_write_rsp(f);
        QCOMPARE(w.head, (CReadArgs{uint8_t(block), offset, 20}));
        QCOMPARE(int(w.error), answer);
        const QByteArray now = t.memory().block(uint8_t(block))->mid(offset, 20);
        // Memory changes exactly when the answer is 0, so a refused write leaves the old bytes in
        // place.
        QCOMPARE(now == name, answer == 0);
    }

    void controls()
    {
        SimTool t;
        // Listing PROC_CONFIRM in refused_actions makes it answer PROC_CONFIRM_ERR, while
        // PROC_TOOL_DIS is echoed.
        t.refused_actions = {PROC_CONFIRM};
        CtrlRsp c = decode_ctrl(
            ask(t, CMSG_CTRL, make_ctrl_req(CRTL_PROC, QByteArray(1, char(PROC_TOOL_DIS)))));
        QCOMPARE(c.item, CRTL_PROC);
        QCOMPARE(uchar(c.params[0]), PROC_TOOL_DIS);
        c = decode_ctrl(
            ask(t, CMSG_CTRL, make_ctrl_req(CRTL_PROC, QByteArray(1, char(PROC_CONFIRM)))));
        QCOMPARE(uchar(c.params[0]), PROC_CONFIRM_ERR);
        c = decode_ctrl(ask(t, CMSG_CTRL, make_ctrl_req(CTRL_JOBSW, QByteArray("\x05\x02", 2))));
        // CTRL_JOBSW stores its two parameter bytes at the start of block 1.
        QCOMPARE(t.memory().block(1)->left(2), QByteArray("\x05\x02", 2));
        c = decode_ctrl(ask(t, CMSG_CTRL, make_ctrl_req(CTRL_BCINP, "BC-123", 100)));
        QCOMPARE(c.item, CTRL_BCINP);
        QCOMPARE(c.params.size(), 9);
    }

    void acknowledgement_and_station_answers()
    {
        SimTool t;
        // The notify answer echoes the station's acknowledgement value and marks the tool
        // acknowledged.
        const NotifyRsp n = decode_notify(ask(t, CMSG_NOTIFY, make_ack_data(1765000000)));
        QCOMPARE(n.nid, NOTIFY_CONN_ACK);
        QCOMPARE(n.value, 1765000000u);
        QVERIFY(t.acknowledged());
        // A station answer to a tool request gets no reply; the tool only records it in
        // station_answers.
        QVERIFY(t.handle(from_station(CMSG_TOOLREQ, make_fasn_rsp_data(1, 0, 9))).isEmpty());
        QCOMPARE(t.station_answers.size(), 1);
    }

    void keepalive()
    {
        SimTool t;
        // Two keep-alives in a row; the second carries 2 at frame byte 6.
        const QByteArray first = t.make_keepalive();
        const QByteArray second = t.make_keepalive();
        const FrameSplit s = separate_frames(first + second);
        QCOMPARE(s.frames.size(), 2);
        QCOMPARE(toolreq_kind(s.frames.at(1)), TOOLREQ_KEEPALIVE);
        QCOMPARE(uchar(s.frames.at(1)[6]), 2);
    }

    // Results are the tool's until acknowledged: counted, re-sent at most
    // 200 a frame, and waiting again after a lost connection.
    void results_kept_until_acknowledged()
    {
        SimTool t;
        for (int i = 0; i < 250; ++i)
            t.make_result();
        // One station answer acknowledges one of the 250 results made.
        t.handle(from_station(CMSG_TOOLREQ, make_fasn_rsp_data(1, 0, 2)));
        QCOMPARE(t.results_sent(), 250);
        QCOMPARE(t.results_acked(), 1);
        // The 249 unacknowledged results go out as one frame of 200 and one of 49; a third call
        // finds nothing left.
        const QByteArray first = t.make_resent_unacked();
        const QByteArray second = t.make_resent_unacked();
        QVERIFY(t.make_resent_unacked().isEmpty());
        QCOMPARE(parse_fasn_dataout(first).resent_count, 200);
        QCOMPARE(parse_fasn_dataout(second).resent_count, 49);
        // Acknowledging the 200 resent results brings the total to 1 + 200 = 201.
        t.handle(from_station(CMSG_TOOLREQ, make_fasn_rsp_data(0, 200, 0)));
        QCOMPARE(t.results_acked(), 201);
        // The connection ends before the second frame's answer: its 49 wait again.
        t.new_session();
        QCOMPARE(t.unacked.size(), 49);
        // The waiting results start at serial 202, so the 49 are 202 to 250.
        QCOMPARE(t.unacked_sns().first(), 202u);
        QCOMPARE(t.unacked_sns().size(), 49);
        // new_session leaves the acknowledged count as it was.
        QCOMPARE(t.results_acked(), 201);
    }
};

QTEST_GUILESS_MAIN(TstSimTool)
#include "tst_simtool.moc"
