// The Modbus test client against a plain Modbus TCP server (the words it
// writes for images and commands, and its answer lines) and against the
// station's own gateway (the result block its shortcuts read back).

#include "core/textlit.h"
#include "modbus/mbus_data.h"
#include "modbus/mbus_dblk.h"
#include "modbus/mbus_server.h"
#include "shell/mbusclient.h"
#include "stationenv.h"
#include "store/store.h"
#include "support/mbuspump.h"

#include <QModbusTcpServer>
#include <QTcpServer>
#include <QtTest>

namespace {

// Word offset of step_rpm inside one step image. Images are 151 words apart from register 40187,
// so step 2's rpm sits at 40187 + 151 + 22 and step 3's at 40187 + 302 + 22.
constexpr int STEP_RPM_AT = 22;

} // namespace

// The first five tests share one generic server. Every value the client writes lands in its
// holding-register map, where reg() reads it back.
class TstMbusClient : public QObject
{
    Q_OBJECT

    QModbusTcpServer m_server;
    // Chosen by free_port() in initTestCase; every client against the generic server connects
    // here.
    int m_port = 0;

    // Reads the server's own map directly, with no Modbus request. If data() fails, v stays at its
    // initial 0.
    quint16 reg(int addr)
    {
        quint16 v = 0;
        m_server.data(QModbusDataUnit::HoldingRegisters, quint16(addr), &v);
        return v;
    }

private slots:
    void initTestCase()
    {
        QModbusDataUnitMap map;
        // Start 0 and count 65535 cover addresses 0 to 65534, so the step images up to 40187 + 302
        // + 22 = 40511 are in range.
        map.insert(QModbusDataUnit::HoldingRegisters,
                   QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, 65535));
        m_server.setMap(map);
        m_server.setServerAddress(1);
        m_port = free_port();
        m_server.setConnectionParameter(QModbusDevice::NetworkAddressParameter, S("127.0.0.1"));
        m_server.setConnectionParameter(QModbusDevice::NetworkPortParameter, m_port);
        QVERIFY(m_server.connectDevice());
    }

    // rspn() is empty before any answer. read()'s third argument is appended to the answer line.
    void read_and_write_lines()
    {
        MbusClient c(1, S("127.0.0.1"), m_port);
        QVERIFY(c.connected());
        QVERIFY(!c.rspn());
        QCOMPARE(c.write(100, {1, 2, 3}), S("rsp=OK addr=100 cnt=3 data=[1, 2, 3]"));
        QCOMPARE(c.read(100, 2, S("!")), S("rsp=OK addr=100 cnt=2 data=[1, 2]!"));
        QCOMPARE(c.rspn(), std::optional<QString>(S("OK")));
        // 0x4142 and 0x4300 hold A B and C followed by a zero byte, high byte first. dstr() of the
        // last read is therefore ABC.
        c.write(200, {0x4142, 0x4300});
        c.read(200, 2);
        QCOMPARE(c.dstr(), std::optional<QString>(S("ABC")));
        QCOMPARE(c.set_mid(1), S("mid=1"));
    }

    void commands_send_the_default_id()
    {
        MbusClient c(1, S("127.0.0.1"), m_port, 1);
        // The 0 given as id comes back as 1 in the written words, which is the default passed last
        // to the constructor.
        const QString out = c.w6r(104, 0, 458);
        QVERIFY(out.startsWith(S("(write-req) rsp=OK addr=6 cnt=4 data=[104, 1, 458, 0]")));
        QVERIFY(out.contains(S("\n(read-rst) rsp=OK addr=1 cnt=6")));
        QCOMPARE(reg(7), quint16(1));
        // 70000 does not fit one word. It is written high word first as 1 and 4464 (65536 + 4464)
        // at registers 8 and 9, after command 111 at 6.
        c.get_hist(70000);
        QCOMPARE(reg(6), quint16(111));
        QCOMPARE(reg(8), quint16(1));
        QCOMPARE(reg(9), quint16(4464));
    }

    void barcode_words()
    {
        MbusClient c(1, S("127.0.0.1"), m_port, 1);
        // Seven characters make four words, two bytes each, high byte first. The last word is
        // 0x4700 = 18176, so its low byte is zero padding.
        QCOMPARE(c.write_bc(S("ABCDEFG")),
                 S("rsp=OK addr=396 cnt=4 data=[16706, 17220, 17734, 18176]"));
        QCOMPARE(reg(399) & 0xff, 0);
    }

    // step_rpm from the second record appears under step[1]. Writing step 3 with no record
    // afterwards must leave step 2's 600 in place and write step 3's own defaults.
    void step_images_keep_their_own_fields()
    {
        MbusClient c(1, S("127.0.0.1"), m_port, 1);
        const QString out = c.write_step(2, Record{}, Record{{S("step_rpm"), qint64(600)}});
        QVERIFY(out.contains(S("\nstep[1]={step_rpm: 600}")));
        c.write_step(3, std::nullopt);
        QCOMPARE(reg(40187 + 151 + STEP_RPM_AT), quint16(600));
        const Words step3 = c.step_data(Record{{S("step_name"), S("STEP-3")}});
        QCOMPARE(reg(40187 + 302 + 1), step3.at(1));
        QCOMPARE(reg(40187 + 302 + STEP_RPM_AT), step3.at(STEP_RPM_AT));
        QVERIFY(step3.at(STEP_RPM_AT) != 600);
        // The name as UTF-8 bytes in 8 words.
        QCOMPARE(step3.mid(1, 3), (Words{0x5354, 0x4550, 0x2d33}));
        QVERIFY(step3.size() <= 151);
        QCOMPARE(c.job_data().first(), quint16(221));
        // Twenty-eight words in all.
        QCOMPARE(c.seq_data().size(), qsizetype(1 + 6 + 4 + 1 + 1 + 3 + 1 + 1 + 2 + 2 + 2 + 2 + 2));
    }

    void torque_scaled_by_the_unit()
    {
        MbusClient c(1, S("127.0.0.1"), m_port, 1);
        // N.m: x 1000, two words high first; kgf.m: x 10000.
        const Words nm = c.step_data(Record{{S("target_torque"), 1.2345}});
        // 1.2345 × 1000 = 1234.5, which comes out as 1235 with a high word of 0.
        QCOMPARE(nm.mid(12, 2), (Words{0, 1235}));
        const Words kgfm =
            c.step_data(Record{{S("target_torque"), 7.0}, {S("torque_unit"), qint64(0)}});
        // 7.0 × 10000 = 70000, which is high word 1 and low word 4464.
        QCOMPARE(kgfm.mid(12, 2), (Words{1, 4464}));
    }

    // The shortcuts against the gateway: each reads the gateway's own result
    // block back, which a generic server cannot tell from any other address.
    void shortcuts_read_the_gateways_result_block()
    {
        // Each layer takes the one above it, so they are declared in this order and destroyed in
        // reverse. listen() on port 0 lets the system pick the port, which serv.port() reports.
        Store st;
        auto logr = std::make_shared<Logger>(S("t_mbusclient"));
        MbusData data(st, logr, {S("STATION"), {}, {}});
        MbusDataBlock block(data, logr);
        MbusServer serv(block, logr);
        QVERIFY(serv.listen(QHostAddress::LocalHost, 0));
        const MbusPump pump(serv);

        MbusClient c(1, S("127.0.0.1"), serv.port(), 1);
        QVERIFY(c.connected());
        // Map id 1 has no tool: every tool command ends at once as NG 6.
        QCOMPARE(c.cfm(), S("(write-req) rsp=OK addr=6 cnt=4 data=[104, 1, 458, 0]\n"
                            "(read-rst) rsp=OK addr=1 cnt=6 data=[104, 1, 6, 0, 0, 0]"));
        QVERIFY(c.get_hist(70000).endsWith(S("data=[111, 1, 6, 0, 0, 0]")));
        QVERIFY(c.bc(S("AB")).endsWith(S("data=[101, 1, 6, 0, 0, 0]")));
        QVERIFY(c.swjob(3, 2).endsWith(S("data=[104, 1, 6, 0, 0, 0]")));
        // The preceding swjob(3, 2) left job 3 and block 2 in the gateway's words at 463.
        QCOMPARE(c.read(463, 2), S("rsp=OK addr=463 cnt=2 data=[3, 2]"));
        // The gateway refuses a job block beyond 28: the shortcut stops there.
        QCOMPARE(c.swjob(29, 1), S("rsp=ILLEGAL_VALUE addr=463 cnt=2 data=[29, 1]"));
        // rspn() names the last answer, here the refusal.
        QCOMPARE(c.rspn(), std::optional<QString>(S("ILLEGAL_VALUE")));
    }

    void exception_names()
    {
        QCOMPARE(MbusClient::exc_name(3), S("ILLEGAL_VALUE"));
        QCOMPARE(MbusClient::exc_name(10), S("GATEWAY_PATH_UNAVIABLE"));
        QVERIFY(MbusClient::help().contains(S("swjob")));
    }
};

QTEST_MAIN(TstMbusClient)
#include "tst_mbusclient.moc"
