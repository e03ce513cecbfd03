/*
 * Checks the tool message encoders and decoders byte for byte against golden hex strings, where
 * "00*8" stands for eight copies of a byte. Request builders are checked first. Then frames
 * wrapped by make_ccmd go through the decoders and parsers, including frames too short for them,
 * which must throw FrameError with an exact message. The frames show a 3B 2C header, a command
 * byte, a two-byte little-endian data length, the data and a trailing checksum byte; make_ccmd
 * pads the data, so a decoder can see a few zero bytes past what the test gave.
 */
#include "golden_frames.h"
#include "link/tool_codes.h"
#include "link/tool_msgs.h"

#include <QTest>

class TstToolMsgs : public QObject
{
    Q_OBJECT

private slots:
    void request_bodies()
    {
        // Year 2026 is 0x07EA, written low byte first, then one byte each for month, day, hour,
        // minute and second (57 is 0x39).
        QCOMPARE(make_authen_data(QDateTime(QDate(2026, 12, 14), QTime(8, 57, 3))),
                 golden_bytes("EA 07 0C 0E 08 39 03"));
        // The 32-bit value goes low byte first after a leading 01.
        QCOMPARE(make_ack_data(0x12345678), golden_bytes("01 78 56 34 12"));
        QCOMPARE(make_c_read_req(BLOCK_RT_INF, 0, 16), golden_bytes("09 00 00 10 00"));
        // Block 11, then offset 1089 (0x0441 as 41 04), then length 2 as 02 00, then the bytes
        // themselves.
        QCOMPARE(make_c_write_req(11, 1089, 2, "AB"), golden_bytes("0B 41 04 02 00 41 42"));
        QCOMPARE(make_fasn_rsp_data(0, 0, 0), golden_bytes("00 00 00 00 00 00 00"));
        // The two small arguments take one byte each after a leading zero, and 1000 (0x3E8) fills
        // four bytes low first.
        QCOMPARE(make_fasn_rsp_data(1, 2, 1000), golden_bytes("00 01 02 E8 03 00 00"));
        // make_ctrl_req without a size pads its single parameter to nine bytes, so the data is ten
        // bytes long, as the length field 0A 00 after the command byte shows.
        QCOMPARE(make_ccmd(CMSG_CTRL, make_ctrl_req(CRTL_PROC, QByteArray(1, char(PROC_TOOL_DIS)))),
                 golden_bytes("3B 2C 15 0A 00 18 07 00*8 A5"));
    }

    void ctrl_params_data()
    {
        // Each row's expected body is the item byte followed by exactly `fixed` parameter bytes,
        // the parameters cut or zero-filled to fit.
        QTest::addColumn<int>("item");
        QTest::addColumn<QByteArray>("params");
        QTest::addColumn<int>("fixed");
        QTest::addColumn<QByteArray>("expect");
        QTest::newRow("job switch: 2 bytes and 7 zeros")
            << int(CTRL_JOBSW) << golden_bytes("05 02") << 9 << golden_bytes("15 05 02 00*7");
        // Of the 120 bytes, those past the first 100 are dropped.
        QTest::newRow("barcode cut to 100") << int(CTRL_BCINP) << QByteArray(120, 'x') << 100
                                            << QByteArray(1, '\x17') + QByteArray(100, 'x');
        QTest::newRow("barcode filled to 100")
            << int(CTRL_BCINP) << QByteArray("AB") << 100 << golden_bytes("17 41 42 00*98");
        QTest::newRow("no parameters")
            << int(CRTL_PROC) << QByteArray() << 9 << golden_bytes("18 00*9");
    }

    void ctrl_params()
    {
        QFETCH(int, item);
        QFETCH(QByteArray, params);
        QFETCH(int, fixed);
        QFETCH(QByteArray, expect);
        QCOMPARE(make_ctrl_req(quint8(item), params, fixed), expect);
    }

    void fixed_requests()
    {
        const FixedReqs &r = fixed_reqs();
        // These reads share the shape of make_c_read_req: block, offset and length, each
        // little-endian, so 30 00 asks for 48 bytes.
        QCOMPARE(r.id1_tool_req, golden_bytes("01 00 00 30 00"));
        QCOMPARE(r.id1_tool_w_req, golden_bytes("01 02 00 2E 00"));
        QCOMPARE(r.id1_tool_name_req, golden_bytes("01 03 00 14 00"));
        QCOMPARE(r.id2_sys_req, golden_bytes("02 00 00 DC 00"));
        QCOMPARE(r.rt_inf_req, golden_bytes("09 00 00 10 00"));
        QCOMPARE(r.sa_lijobs_req, golden_bytes("0A 00 00 C0 08"));
        // The two resets differ only in which of the nine parameter bytes after 16 is set.
        QCOMPARE(r.wifi_reset_req, golden_bytes("16 01 00*8"));
        QCOMPARE(r.factory_reset_req, golden_bytes("16 00 01 00*7"));
    }

    void answers()
    {
        // nid comes from the first data byte and value from the next four, low first; the dict
        // prints it as 305419896, which is 0x12345678.
        const NotifyRsp n = decode_notify(make_ccmd(CMSG_NOTIFY, golden_bytes("01 78 56 34 12")));
        QCOMPARE(n.nid, 1);
        QCOMPARE(n.value, 0x12345678u);
        QCOMPARE(n.dict().toString(), QStringLiteral("{nid: 1, value: 305419896}"));

        const CWriteRsp w =
            decode_c_write_rsp(make_ccmd(CMSG_C_WRITE, golden_bytes("0B 41 04 C6 03 01")));
        // The parentheses keep the braced initializer's commas from splitting the macro arguments;
        // C6 03 is 966.
        QCOMPARE(w.head, (CReadArgs{11, 1089, 966}));
        QCOMPARE(w.error, 1);

        // params keep all nine bytes after the item, zeros included.
        const CtrlRsp c = decode_ctrl(make_ccmd(CMSG_CTRL, golden_bytes("18 6C 00*8")));
        QCOMPARE(c.item, CRTL_PROC);
        QCOMPARE(uchar(c.params[0]), PROC_CONFIRM_ERR);
        QCOMPARE(c.params.size(), 9);

        const CReadArgs h =
            decode_c_read_args(make_ccmd(CMSG_C_READ, golden_bytes("02 00 00 DC 00")));
        QCOMPARE(h, (CReadArgs{2, 0, 220}));
    }

    void read_answer_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("data");
        // Sixteen distinct bytes, so a shifted or cut copy shows up.
        const QByteArray rt = golden_bytes("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10");
        QTest::newRow("whole") << make_ccmd(CMSG_C_READ, make_c_read_req(9, 0, 16) + rt) << rt;
        // The read arguments claim 16 bytes but only 3 follow; make_ccmd's padding adds two zero
        // bytes, and the parser returns those five data bytes.
        QTest::newRow("fewer when the frame is shorter")
            << make_ccmd(CMSG_C_READ, make_c_read_req(9, 0, 16) + rt.left(3))
            << rt.left(3) + QByteArray(2, '\0');
        // The length field says six data bytes, five of them read arguments, so only 41 ("A") is
        // data; the claimed 16 are not filled from the checksum byte CA.
        QTest::newRow("length larger than the frame never takes the checksum")
            << golden_bytes("3B 2C 03 06 00 09 00 00 10 00 41 CA") << QByteArray("A");
    }

    void read_answer()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, data);
        const CReadRsp r = parse_c_read_rsp(frame);
        QCOMPARE(r.head.block, 9);
        QCOMPARE(r.head.length, 16);
        // Comparing hex strings makes a failing row print readable bytes.
        QCOMPARE(r.data.toHex(' '), data.toHex(' '));
    }

    void too_short_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("error");
        // One data byte reaches the decoder as two after make_ccmd pads it, hence "2 data bytes"
        // in the message.
        QTest::newRow("notify") << make_ccmd(CMSG_NOTIFY, QByteArray(1, '\x01'))
                                << "notify answer: 2 data bytes, 5 needed";
        QTest::newRow("write") << make_ccmd(CMSG_C_WRITE, QByteArray(1, '\x01'))
                               << "write answer: 2 data bytes, 6 needed";
        QTest::newRow("not a frame")
            << QByteArray("\x3B\x2C", 2) << "read answer: frame too short (2 bytes)";
        // Counts of 1 and 1 need 3 leading bytes plus two 250-byte records, 503 in all; the 303
        // bytes given are padded to 306.
        QTest::newRow("fastening data short")
            << make_ccmd(CMSG_TOOLREQ, golden_bytes("00 01 01") + QByteArray(300, '\0'))
            << "fastening data: 1 current and 1 resent records need 503 data bytes, the frame has "
               "306";
    }

    void too_short()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, error);
        try {
            // The table holds only frames, so the decoder is chosen by the row name's prefix;
            // renaming a row changes which function runs.
            if (QByteArray(QTest::currentDataTag()).startsWith("notify"))
                decode_notify(frame);
            else if (QByteArray(QTest::currentDataTag()).startsWith("write"))
                decode_c_write_rsp(frame);
            else if (QByteArray(QTest::currentDataTag()).startsWith("fastening"))
                parse_fasn_dataout(frame);
            else
                parse_c_read_rsp(frame);
            // Reaching here means the decoder accepted a short frame.
            QFAIL("no error");
        } catch (const FrameError &e) {
            QCOMPARE(e.message(), error);
        }
    }

    void fasn_dataout()
    {
        QByteArray recs;
        // Three 250-byte records filled with 01, 02 and 03, so each record's place can be checked.
        for (char r : {'\x01', '\x02', '\x03'})
            recs += QByteArray(250, r);
        const FasnDataOut a =
            parse_fasn_dataout(make_ccmd(CMSG_TOOLREQ, golden_bytes("00 01 02") + recs));
        QCOMPARE(a.cur_count, 1);
        QCOMPARE(a.resent_count, 2);
        QCOMPARE(a.current, QByteArray(250, '\x01'));
        QCOMPARE(a.resent, recs.mid(250));

        // With no current record, all three records are resent ones.
        const FasnDataOut b =
            parse_fasn_dataout(make_ccmd(CMSG_TOOLREQ, golden_bytes("00 00 03") + recs));
        QVERIFY(b.current.isEmpty());
        QCOMPARE(b.resent, recs);

        // Zero counts need no records, and both parts come back empty.
        const FasnDataOut c = parse_fasn_dataout(make_ccmd(CMSG_TOOLREQ, golden_bytes("00 00 00")));
        QVERIFY(c.current.isEmpty() && c.resent.isEmpty());
    }

    void curve_points()
    {
        QByteArray pts;
        // Four points of 15 bytes, each a one-byte index followed by 14 bytes of 0x10 + i.
        for (int i = 1; i <= 4; ++i)
            pts += QByteArray(1, char(i)) + QByteArray(14, char(0x10 + i));
        const QByteArray f = make_ccmd(CMSG_TOOLREQ, QByteArray(1, char(TOOLREQ_FASN_CURVE)) + pts);
        // The length byte reads 66 though 61 bytes were given, yet the parse returns only the 60
        // point bytes.
        QCOMPARE(uchar(f[3]), 66);
        QCOMPARE(parse_curve_points(f), pts);
        QCOMPARE(parse_curve_points(make_ccmd(CMSG_TOOLREQ, QByteArray(1, '\x01'))), QByteArray());
    }

    void synmsg_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QString>("barcode"); // null: none
        // After the 04 kind byte come the flags, four bytes low first; the rows with flag 4 set
        // carry a barcode, and its trailing zeros are dropped.
        QTest::newRow("barcode AB") << golden_bytes("04 06 00 00 00 41 42 00 00") << 6u << "AB";
        QTest::newRow("no barcode flag") << golden_bytes("04 02 00 00 00 41 42") << 2u << QString();
        QTest::newRow("empty barcode") << golden_bytes("04 04 00 00 00") << 4u << "";
        QTest::newRow("UTF-8") << golden_bytes("04 04 00 00 00 E6 A2 9D 31") << 4u
                               << QString::fromUtf8("\xE6\xA2\x9D"
                                                    "1");
        // The byte FF is not UTF-8 and comes back as '?'.
        QTest::newRow("not UTF-8") << golden_bytes("04 04 00 00 00 41 FF 42") << 4u << "A?B";
    }

    void synmsg()
    {
        QFETCH(QByteArray, data);
        QFETCH(quint32, flags);
        QFETCH(QString, barcode);
        const SynMsg m = parse_synmsg(make_ccmd(CMSG_TOOLREQ, data));
        QCOMPARE(m.flags, flags);
        // A null barcode in the table means none is expected, while an empty one must be present
        // and empty.
        QCOMPARE(m.barcode.has_value(), !barcode.isNull());
        if (m.barcode) QCOMPARE(*m.barcode, barcode);
    }

    void seq_onset()
    {
        const QByteArray rec(86, '\x33');
        QCOMPARE(parse_seq_onset(make_ccmd(CMSG_TOOLREQ, QByteArray(1, '\x02') + rec)), rec);
        // toolreq_kind reads the first data byte, the same 02 that parse_seq_onset leaves out of
        // the record.
        QCOMPARE(toolreq_kind(make_ccmd(CMSG_TOOLREQ, QByteArray(1, '\x02') + rec)), 2);
    }
};

QTEST_GUILESS_MAIN(TstToolMsgs)
#include "tst_tool_msgs.moc"
