// The station as a program under peers that crowd its ports, seen from
// outside: simulated tools behind one address all come in at once, a tool
// gets in past sockets that only hold the tool port's places (a thousand
// of them from one other address, from many, or from the tool's own,
// opened again as the station closes them or not), and a PLC reads from
// the gateway while a thousand sockets from five addresses crowd it. TAVO_BENCH_EXE and TOOLSIM_EXE
// are the programs under test.

#include "core/textlit.h"
#include "support/loopclient.h"
#include "support/mbusctx.h"
#include "support/silentcrowd.h"
#include "support/stationproc.h"
#include "tooldata/specs.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <memory>
#include <tuple>
#include <vector>

#include <fcntl.h>

namespace {

constexpr int kWait = 60000;

// `n` sockets that connect to `port` from 127.0.0.2 on over `addrs`
// addresses and say nothing; their descriptors kept high, out of the way of
// libmodbus, which waits with select().
std::vector<std::unique_ptr<LoopClient>> crowd(int port, int n, int addrs)
{
    std::vector<std::unique_ptr<LoopClient>> out;
    for (int i = 0; i < n; ++i) {
        auto c = std::make_unique<LoopClient>();
        const QByteArray from = QByteArray("127.0.0.") + QByteArray::number(2 + i % addrs);
        if (!c->connect_to(port, 0, from.constData())) return {};
        const int high = ::fcntl(c->fd.get(), F_DUPFD_CLOEXEC, 2048);
        if (high < 0) return {};
        c->fd.reset(high);
        out.push_back(std::move(c));
    }
    return out;
}

// The simulator with `args`, its lines gathered in `out`.
class Sim
{
public:
    Sim(int port, QStringList args)
    {
        proc.setProcessChannelMode(QProcess::MergedChannels);
        args << S("--port") << QString::number(port) << S("--retry-refused") << S("0");
        proc.start(S(TOOLSIM_EXE), args);
    }
    ~Sim()
    {
        proc.terminate();
        if (!proc.waitForFinished(10000)) {
            proc.kill();
            proc.waitForFinished();
        }
    }
    int count(const QString &what)
    {
        out += QString::fromUtf8(proc.readAll());
        return int(out.count(what));
    }

    QProcess proc;
    QString out;
};

} // namespace

class TstStationPools : public QObject
{
    Q_OBJECT

private slots:
    void burst_from_one_address_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("8 tools") << 8;
        QTest::newRow("64 tools") << 64;
    }

    // Tools behind one address connect in the same instant and never try
    // again: the first 8 come online and every other one is refused at its
    // acknowledgement, all within seconds.
    void burst_from_one_address()
    {
        QFETCH(int, count);
        StationProc st(station_exe(S(TAVO_BENCH_EXE)));
        QVERIFY(st.start(true, kWait));
        QElapsedTimer since;
        since.start();
        Sim sim(st.port, {S("--count"), QString::number(count), S("--sn"), S("NAT")});
        QVERIFY(sim.proc.waitForStarted());
        // A tool takes itself for online once it has answered the
        // acknowledgement; those over the limit are then let go.
        const auto settled = [&] {
            return sim.count(S(": online\n")) == count &&
                   sim.count(S(": disconnected\n")) == count - MAX_TOOL_CONNS;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(settled(),
                                  qPrintable(S("%1 online, %2 let go\n")
                                                 .arg(sim.count(S(": online\n")))
                                                 .arg(sim.count(S(": disconnected\n"))) +
                                             sim.out.right(2000)),
                                  kWait);
        qInfo("%d tools settled in %lld ms", count, since.elapsed());
        QTest::qWait(500);
        QVERIFY(settled());
        QVERIFY(st.stop(kWait));
    }

    // More silent sockets than the tool port has places, from five
    // addresses: a tool that comes after them all gets in.
    void tool_past_silent_sockets()
    {
        StationProc st(station_exe(S(TAVO_BENCH_EXE)));
        QVERIFY(st.start(true, kWait));
        const auto silent = crowd(st.port, 100, 5);
        QCOMPARE(int(silent.size()), 100);
        QTest::qWait(300);
        QElapsedTimer since;
        since.start();
        Sim sim(st.port, {S("--count"), S("1"), S("--sn"), S("LATE")});
        QVERIFY(sim.proc.waitForStarted());
        QTRY_VERIFY2_WITH_TIMEOUT(sim.count(S("LATE: online\n")) == 1, qPrintable(sim.out), kWait);
        qInfo("online after %lld ms", since.elapsed());
        QVERIFY(st.stop(kWait));
    }

    void tool_past_a_thousand_silent_sockets_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<int>("addrs");
        QTest::addColumn<bool>("reopen");
        const QList<std::tuple<const char *, const char *, int>> shapes = {
            {"one other address", "127.0.0.2", 1},
            {"200 addresses", "127.0.0.2", 200},
            // Tools behind an access point that translates their addresses.
            {"the tool's own address", "127.0.0.1", 1}};
        for (const auto &[name, from, addrs] : shapes) {
            QTest::addRow("%s, held", name) << QByteArray(from) << addrs << false;
            QTest::addRow("%s, opened again when closed", name)
                << QByteArray(from) << addrs << true;
        }
    }

    // A thousand silent sockets on the tool port, from one other address,
    // five from each of 200, or from the tool's own, held or each one
    // opened again at once when the station closes it (the tool then comes
    // among the reconnections): a tool that comes after them all is online
    // within seconds, and the station never closes it.
    void tool_past_a_thousand_silent_sockets()
    {
        QFETCH(QByteArray, from);
        QFETCH(int, addrs);
        QFETCH(bool, reopen);
        StationProc st(station_exe(S(TAVO_BENCH_EXE)));
        QVERIFY(st.start(true, kWait));
        SilentCrowd crowd(st.port, 1000, from.constData(), reopen, addrs);
        QVERIFY(crowd.ok());
        // A crowd that reconnects: the tool comes among its reconnections,
        // once the station has closed each of its sockets once.
        if (reopen) QTRY_VERIFY_WITH_TIMEOUT(crowd.reopened() >= 1000, kWait);
        QElapsedTimer since;
        since.start();
        Sim sim(st.port, {S("--count"), S("1"), S("--sn"), S("PAST")});
        QVERIFY(sim.proc.waitForStarted());
        QTRY_VERIFY2_WITH_TIMEOUT(sim.count(S("PAST: online\n")) == 1, qPrintable(sim.out), kWait);
        const qint64 ms = since.elapsed();
        qInfo("online after %lld ms, %lld sockets opened again meanwhile", ms, crowd.reopened());
        QVERIFY2(ms < 10000, qPrintable(QString::number(ms)));
        // The crowd is let go and comes again meanwhile; the tool stays.
        QTest::qWait(1500);
        QCOMPARE(sim.count(S("PAST: disconnected\n")), 0);
        if (reopen) QVERIFY(crowd.reopened() > 0);
        QVERIFY(st.stop(kWait));
    }

    // A thousand silent sockets from five addresses on the gateway: a PLC
    // that comes after them reads as ever.
    void plc_past_a_thousand_sockets()
    {
        StationProc st(station_exe(S(TAVO_BENCH_EXE)));
        QVERIFY(st.start(true, kWait));
        QTRY_VERIFY_WITH_TIMEOUT(port_open(st.mport), kWait);
        const auto silent = crowd(st.mport, 1000, 5);
        QCOMPARE(int(silent.size()), 1000);
        QTest::qWait(300);
        const MbusCtx plc = connect_mbus_client(st.mport, 1);
        QVERIFY(plc);
        modbus_set_response_timeout(plc.get(), 2, 0);
        qint64 slowest = 0;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            uint16_t regs[5] = {};
            QCOMPARE(modbus_read_registers(plc.get(), 461, 5, regs), 5);
            slowest = std::max(slowest, t.elapsed());
        }
        qInfo("slowest of 20 reads: %lld ms", slowest);
        QVERIFY(st.stop(kWait));
    }
};

QTEST_GUILESS_MAIN(TstStationPools)
#include "tst_station_pools.moc"
