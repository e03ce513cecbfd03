// The station as a program under peers that crowd its ports, seen from
// outside: simulated tools behind one address all come in at once, a tool
// gets in past sockets that only hold the tool port's places (a thousand
// of them from one other address, from many, or from the tool's own,
// opened again as the station closes them or not, the tool answering at
// once or late; two thousand opened again), such a flood leaves the log
// nearly as it was but for the tool's lines, and a PLC reads from the
// gateway while a thousand sockets from five addresses crowd it.
// TAVO_BENCH_EXE and TOOLSIM_EXE are the programs under test.

#include "core/debug.h"
#include "core/noter.h"
#include "core/textlit.h"
#include "link/tool_ccmd.h"
#include "support/loopclient.h"
#include "support/mbusctx.h"
#include "support/sanitized.h"
#include "support/silentcrowd.h"
#include "support/stationproc.h"
#include "tooldata/specs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include <fcntl.h>

namespace {

constexpr int kWait = 60000;
// A tool that answers at once is online within this behind a crowd; the
// sanitizer build runs the station many times slower.
constexpr qint64 kOnlineMs = kSanitized ? 30000 : 3000;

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

// The size of the program's application logs.
qint64 app_log_bytes(const StationProc &st)
{
    qint64 n = 0;
    for (const QFileInfo &fi : QDir(st.env.DPO_APP_LOGS).entryInfoList(QDir::Files))
        n += fi.size();
    return n;
}

// The lines of the program's application logs, each in the clear (the
// developer tree) or decoded from Base64.
QStringList app_log_lines(const StationProc &st)
{
    QStringList out;
    for (const QFileInfo &fi : QDir(st.env.DPO_APP_LOGS).entryInfoList(QDir::Files)) {
        QFile f(fi.filePath());
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &line : f.readAll().split('\n'))
            out << decode_log_line(QString::fromUtf8(line));
    }
    return out;
}

// The loopback address and port the simulated tool `sn` connected from, as
// the station's answer to its identify question names it in `lines`.
QString tool_cid(const QStringList &lines, const QString &sn)
{
    static const QRegularExpression cid(S("/(127\\.0\\.0\\.1:\\d+)\\) .*通訊內容:"));
    QString out;
    for (const QString &line : lines)
        if (const auto m = cid.match(line); m.hasMatch() && line.contains(sn)) out = m.captured(1);
    return out;
}

// What a failed check about the tool `sn` shows: the simulator's own output
// and the station's lines of its connection (why it was closed among them).
QString tool_story(const StationProc &st, const QString &sn, const QString &sim_out)
{
    const QStringList lines = app_log_lines(st);
    const QString cid = tool_cid(lines, sn);
    QStringList out{S("simulator: ") + sim_out.trimmed()};
    if (cid.isEmpty()) out << S("no identity of the tool in the station's log");
    for (const QString &line : lines)
        if (!cid.isEmpty() && line.contains(cid + S(")"))) out << line.left(300);
    return out.join(QLatin1Char('\n'));
}

} // namespace

class TstStationPools : public QObject
{
    Q_OBJECT

private slots:
    // The configuration database each station is given writes its steps
    // through the diagnostic print: silenced, so that what a failure says
    // stays near the top of a shortened report.
    void initTestCase()
    {
        static const LoggerPtr quiet = [] {
            auto l = std::make_shared<Logger>(S("tst_station_pools"));
            l->set_level(LogLevel::Critical + 10);
            return l;
        }();
        PeekFrame::use_logr(quiet);
    }
    void cleanupTestCase() { PeekFrame::use_logr(nullptr); }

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
        QTest::addColumn<int>("sockets");
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<int>("addrs");
        QTest::addColumn<bool>("reopen");
        QTest::addColumn<int>("delay"); // of the tool's answer to the identify question, in ms
        QTest::addColumn<int>("kind");  // SilentCrowd::Kind
        const QList<std::tuple<const char *, const char *, int>> shapes = {
            {"one other address", "127.0.0.2", 1},
            {"200 addresses", "127.0.0.2", 200},
            // Tools behind an access point that translates their addresses.
            {"the tool's own address", "127.0.0.1", 1}};
        for (const auto &[name, from, addrs] : shapes) {
            QTest::addRow("%s, held", name)
                << 1000 << QByteArray(from) << addrs << false << 0 << int(SilentCrowd::Idle);
            QTest::addRow("%s, opened again when closed", name)
                << 1000 << QByteArray(from) << addrs << true << 0 << int(SilentCrowd::Idle);
        }
        // The crowd has the lobby's room for the whole answer time of a
        // tool that answers late.
        QTest::addRow("one other address, opened again when closed, the tool answering after 3 s")
            << 1000 << QByteArray("127.0.0.2") << 1 << true << 3000 << int(SilentCrowd::Idle);
        QTest::addRow("the tool's own address, opened again when closed, the tool answering after "
                      "3 s")
            << 1000 << QByteArray("127.0.0.1") << 1 << true << 3000 << int(SilentCrowd::Idle);
        // More than the lobby holds goes round it.
        const QList<std::pair<const char *, SilentCrowd::Kind>> kinds = {
            {"idle", SilentCrowd::Idle},
            {"dribbling", SilentCrowd::Dribble},
            {"sending garbage", SilentCrowd::Garbage},
            {"sending half a frame's head", SilentCrowd::Half}};
        for (const auto &[name, kind] : kinds)
            QTest::addRow("2000 %s from one other address, opened again when closed", name)
                << 2000 << QByteArray("127.0.0.2") << 1 << true << 0 << int(kind);
    }

    // A thousand silent sockets on the tool port, from one other address,
    // five from each of 200, or from the tool's own, held or each one
    // opened again at once when the station closes it (the tool then comes
    // among the reconnections): a tool that comes after them all and
    // answers at once is online within seconds, one that answers its
    // identify question 3 s late gets in too, and the station never closes
    // it. Behind two thousand, more than the lobby holds, idle, dribbling,
    // sending garbage or half a frame's head, opened again as they are let
    // go, a tool that answers at once gets in as quickly.
    void tool_past_a_thousand_silent_sockets()
    {
        QFETCH(int, sockets);
        QFETCH(QByteArray, from);
        QFETCH(int, addrs);
        QFETCH(bool, reopen);
        QFETCH(int, delay);
        QFETCH(int, kind);
        StationProc st(station_exe(S(TAVO_BENCH_EXE)));
        QVERIFY(st.start(true, kWait));
        SilentCrowd crowd(st.port, sockets, from.constData(), reopen, addrs,
                          SilentCrowd::Kind(kind));
        QVERIFY(crowd.ok());
        // A crowd that reconnects: the tool comes among its reconnections,
        // once the station has closed each of its sockets once.
        if (reopen) QTRY_VERIFY_WITH_TIMEOUT(crowd.reopened() >= sockets, kWait);
        QElapsedTimer since;
        since.start();
        Sim sim(st.port, {S("--count"), S("1"), S("--sn"), S("PAST"), S("--identify-delay"),
                          QString::number(delay)});
        QVERIFY(sim.proc.waitForStarted());
        QTRY_VERIFY2_WITH_TIMEOUT(sim.count(S("PAST: online\n")) == 1,
                                  qPrintable(tool_story(st, S("PAST"), sim.out)), kWait);
        const qint64 ms = since.elapsed();
        qInfo("online after %lld ms, %lld sockets opened again meanwhile", ms, crowd.reopened());
        QVERIFY2(ms < delay + kOnlineMs, qPrintable(QString::number(ms)));
        // The crowd is let go and comes again meanwhile; the tool stays.
        QTest::qWait(1500);
        QVERIFY2(sim.count(S("PAST: disconnected\n")) == 0,
                 qPrintable(tool_story(st, S("PAST"), sim.out)));
        if (reopen) QVERIFY(crowd.reopened() > 0);
        QVERIFY(st.stop(kWait));
    }

    void flood_leaves_the_log_alone_data()
    {
        QTest::addColumn<int>("kind"); // SilentCrowd::Kind
        QTest::newRow("idle") << int(SilentCrowd::Idle);
        QTest::newRow("dribbling") << int(SilentCrowd::Dribble);
    }

    // Two thousand silent sockets on the tool port, idle or dribbling,
    // opened again as the station lets them go, for TAVO_FLOOD_SECS seconds
    // (10, a sixth of the minute the bound is set for: 2 MB a minute, scaled
    // to the run), with a tool that comes among them: the flood adds no
    // more than that to the application log, a line or two a second, while
    // every line of the tool is there, those of before its answer too. Of
    // the crowd, no more connections are named in the log than the few
    // logged before the lobby filled and one let go a second.
    void flood_leaves_the_log_alone()
    {
        QFETCH(int, kind);
        const int secs = qEnvironmentVariableIntValue("TAVO_FLOOD_SECS") > 0
                             ? qEnvironmentVariableIntValue("TAVO_FLOOD_SECS")
                             : 10;
        const qint64 bound = qint64(2) * 1024 * 1024 * secs / 60;
        StationProc st(station_exe(S(TAVO_BENCH_EXE)));
        QVERIFY(st.start(true, kWait));
        QTest::qWait(1000);
        const qint64 before = app_log_bytes(st);
        QElapsedTimer run;
        run.start();
        long long reopened = 0;
        {
            SilentCrowd crowd(st.port, 2000, "127.0.0.2", true, 1, SilentCrowd::Kind(kind));
            QVERIFY(crowd.ok());
            QTRY_VERIFY_WITH_TIMEOUT(crowd.reopened() >= 2000, kWait);
            Sim sim(st.port, {S("--count"), S("1"), S("--sn"), S("LOGGED")});
            QVERIFY(sim.proc.waitForStarted());
            QTRY_VERIFY2_WITH_TIMEOUT(sim.count(S("LOGGED: online\n")) == 1,
                                      qPrintable(tool_story(st, S("LOGGED"), sim.out)), kWait);
            QTest::qWait(int(std::max<qint64>(0, secs * 1000 - run.elapsed())));
            QVERIFY2(sim.count(S("LOGGED: disconnected\n")) == 0,
                     qPrintable(tool_story(st, S("LOGGED"), sim.out)));
            reopened = crowd.reopened();
        }
        // The lines of the crowd's end are in.
        QTest::qWait(2000);
        const qint64 added = app_log_bytes(st) - before;
        qInfo("%lld bytes added to the log in %lld ms, %lld sockets opened again", added,
              run.elapsed(), reopened);
        QVERIFY2(added <= bound, qPrintable(S("%1 > %2").arg(added).arg(bound)));

        const QStringList lines = app_log_lines(st);
        // The tool's connection: the one whose identity answer names it.
        const QString cid = tool_cid(lines, S("LOGGED"));
        QVERIFY2(!cid.isEmpty(), "no identity of the tool in the log");
        const auto has = [&](const QString &a, const QString &b) {
            return std::any_of(lines.begin(), lines.end(), [&](const QString &l) {
                return l.contains(cid + S(")")) && l.contains(a) && l.contains(b);
            });
        };
        const QList<std::pair<QString, QString>> tool_lines = {
            {S("connected (fd="), S("s earlier)")},
            {S("authenticating [工具連線識別] SEND"), QString()},
            {S("[讀取 ID2_SYS] SEND"), QString()},
            {S("工具連線認可"), QString()}};
        for (const auto &[a, b] : tool_lines)
            QVERIFY2(has(a, b), qPrintable(a + S(" ") + b + S(" missing\n") +
                                           tool_story(st, S("LOGGED"), QString())));
        QSet<QString> crowd_named;
        static const QRegularExpression crowd_cid(S("/(127\\.0\\.0\\.2:\\d+)\\)"));
        for (const QString &line : lines)
            if (const auto m = crowd_cid.match(line); m.hasMatch())
                crowd_named.insert(m.captured(1));
        const qint64 named_bound = ToolConnManager::LOUD_UNAUTH_CONNS + run.elapsed() / 1000 + 2;
        qInfo("%lld of the crowd named in the log (at most %lld)", qint64(crowd_named.size()),
              named_bound);
        if (crowd_named.size() > named_bound) {
            QStringList named;
            for (const QString &line : lines)
                if (crowd_cid.match(line).hasMatch()) named << line.left(200);
            QFAIL(qPrintable(S("%1 > %2:\n").arg(crowd_named.size()).arg(named_bound) +
                             named.join(QLatin1Char('\n'))));
        }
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
            const int read = modbus_read_registers(plc.get(), 461, 5, regs);
            QVERIFY2(read == 5,
                     qPrintable(S("read %1: %2")
                                    .arg(i)
                                    .arg(read < 0 ? QString::fromUtf8(modbus_strerror(errno))
                                                  : QString::number(read))));
            slowest = std::max(slowest, t.elapsed());
        }
        qInfo("slowest of 20 reads: %lld ms", slowest);
        QVERIFY(st.stop(kWait));
    }
};

QTEST_GUILESS_MAIN(TstStationPools)
#include "tst_station_pools.moc"
