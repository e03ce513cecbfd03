// The simulator's command-line program against the station's connection
// manager: tools come online and push results past silent sockets that
// crowd the port, and tools sharing one serial take each other's place.
#include "../link/tst_tool_conn_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QString program()
{
    // The build puts the program beside the tests' folder.
    return QFileInfo(QCoreApplication::applicationDirPath() +
                     QStringLiteral("/../../tools/toolsim/toolsim"))
        .absoluteFilePath();
}

// Server passes until `done`. The simulator program lives by the real clock,
// so the station's clock follows it: each pass moves it on by the real time
// since the last one. A station time-out (5 s for an answer) then means what
// it means to a real tool, however fast or slow the passes come on a loaded
// machine; a clock moved on by a fixed step per pass ran several times faster
// than the simulator when passes were quick, and timed out tools that were
// merely waiting for the processor.
bool drive(Rig &rig, const std::function<bool()> &done, int max_ms = 30000)
{
    QElapsedTimer t;
    t.start();
    qint64 last_ns = 0;
    while (t.elapsed() < max_ms) {
        const qint64 now_ns = t.nsecsElapsed();
        // The request pump runs only when the clock has moved.
        rig.pass(std::max(double(now_ns - last_ns) * 1e-9, 1e-6));
        last_ns = now_ns;
        if (done()) return true;
        QThread::usleep(300);
    }
    return false;
}

int online_count(const Rig &rig)
{
    int n = 0;
    for (const ToolConnSp &c : rig.mngr.conns())
        n += c->online && c->sock.valid();
    return n;
}

} // namespace

class TstToolsimCli : public QObject
{
    Q_OBJECT

private:
    QProcess proc;

    void start(Rig &rig, QStringList args)
    {
        args << QStringLiteral("--port") << QString::number(rig.port())
             << QStringLiteral("--keepalive") << QStringLiteral("200");
        proc.setProgram(program());
        proc.setArguments(args);
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start();
    }

private slots:
    void initTestCase()
    {
        if (!QFileInfo::exists(program())) QSKIP("the toolsim program is not built");
    }
    void cleanup()
    {
        proc.kill();
        proc.waitForFinished(5000);
    }

    // Ten tools behind eighty silent sockets: the silent ones, more than
    // the port has places, all wait in the lobby, which has room for them,
    // until their answer time is over; the tools, asked at once, come
    // online with no retry of their own and push results.
    void tools_push_results_past_silent_sockets()
    {
        Rig rig;
        std::vector<std::unique_ptr<LoopClient>> silent;
        for (int i = 0; i < 80; ++i) {
            silent.push_back(std::make_unique<LoopClient>());
            QVERIFY(silent.back()->connect_to(rig.port()));
        }
        QVERIFY(drive(rig, [&] { return rig.mngr.registered() == 80; }));
        QVERIFY(rig.mngr.rushed());
        start(rig, {QStringLiteral("--count"), QStringLiteral("10"), QStringLiteral("--sn"),
                    QStringLiteral("CLI"), QStringLiteral("--results"), QStringLiteral("50"),
                    QStringLiteral("--retry-refused"), QStringLiteral("0")});
        QVERIFY(proc.waitForStarted(5000));
        QVERIFY(drive(rig, [&] { return online_count(rig) == 10; }));
        QVERIFY(drive(
            rig, [&] { return rig.hooks.fasn.size() >= 20 && rig.hooks.curves.size() >= 40; }));
        QVERIFY(drive(rig, [&] { return rig.mngr.registered() == 10; }));
        QCOMPARE(online_count(rig), 10);
        QVERIFY(rig.hooks.events.filter(QStringLiteral("limit")).isEmpty());
        QVERIFY(rig.has_log(QStringLiteral("[工具連線識別] 逾時強制斷線")));
        QVERIFY(!rig.has_log(QStringLiteral("拒絕")));
    }

    void burst_of_tools_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("8 tools") << 8;
        QTest::newRow("64 tools") << 64;
    }

    // Tools of one address (the simulator's) connecting all at once, none
    // retrying: the first 8 come online, each of the others reaches its
    // acknowledgement and hears of the online limit, all within a few
    // seconds of the real clock (a generous bound: a second's start delay
    // and a few exchanges each).
    void burst_of_tools()
    {
        QFETCH(int, count);
        Rig rig;
        int online_now = 0;
        rig.hooks.on_add = [&](const ToolConnSp &) {
            if (online_now >= MAX_TOOL_CONNS)
                return ToolConnAccept{QStringLiteral("已達最大的起子連線數(8)"), std::nullopt};
            ++online_now;
            return ToolConnAccept{};
        };
        QElapsedTimer since;
        since.start();
        start(rig,
              {QStringLiteral("--count"), QString::number(count), QStringLiteral("--sn"),
               QStringLiteral("BURST"), QStringLiteral("--retry-refused"), QStringLiteral("0")});
        QVERIFY(proc.waitForStarted(5000));
        QVERIFY(drive(rig, [&] {
            return online_count(rig) == MAX_TOOL_CONNS &&
                   rig.hooks.events.filter(QStringLiteral("add ")).size() == count &&
                   rig.hooks.removed.size() == count - MAX_TOOL_CONNS;
        }));
        qInfo("all %d settled in %lld ms", count, since.elapsed());
        QVERIFY2(since.elapsed() < 10000, qPrintable(QString::number(since.elapsed())));
        QVERIFY(rig.hooks.events.filter(QStringLiteral("limit")).isEmpty());
        QCOMPARE(rig.log.count(QStringLiteral("已達最大的起子連線數(8)")), count - MAX_TOOL_CONNS);
    }

    void tools_sharing_a_serial()
    {
        Rig rig;
        start(rig, {QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--sn"),
                    QStringLiteral("TWIN"), QStringLiteral("--same-sn")});
        QVERIFY(proc.waitForStarted(5000));
        QVERIFY(drive(rig, [&] {
            return !rig.hooks.events.filter(QStringLiteral("same_sn TWIN")).isEmpty();
        }));
        QVERIFY(
            drive(rig, [&] { return online_count(rig) == 1 && rig.hooks.removed.size() == 1; }));
    }

    // A count of results: the program ends by itself once each tool's are
    // all acknowledged, and writes each tool's totals.
    void counted_results_end_with_totals()
    {
        Rig rig;
        start(rig, {QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--sn"),
                    QStringLiteral("CNT"), QStringLiteral("--results"), QStringLiteral("20"),
                    QStringLiteral("--count-results"), QStringLiteral("5")});
        QVERIFY(proc.waitForStarted(5000));
        QVERIFY(drive(rig, [&] { return proc.waitForFinished(0); }));
        QCOMPARE(proc.exitCode(), 0);
        QCOMPARE(rig.hooks.fasn.size(), 10);
        QStringList lines = QString::fromUtf8(proc.readAllStandardOutput())
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.sort();
        QCOMPARE(lines, (QStringList{QStringLiteral("CNT-001: sent 5 acknowledged 5"),
                                     QStringLiteral("CNT-002: sent 5 acknowledged 5")}));
    }
};

QTEST_GUILESS_MAIN(TstToolsimCli)
#include "tst_toolsim_cli.moc"
