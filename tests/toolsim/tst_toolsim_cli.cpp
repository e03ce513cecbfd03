// The simulator's command-line program against the station's connection
// manager: tools come online and push results, extra sockets meet the
// connection limit, and tools sharing one serial take each other's place.
#include "../link/tst_tool_conn_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace {

QString program()
{
    // The build puts the program beside the tests' folder.
    return QFileInfo(QCoreApplication::applicationDirPath() +
                     QStringLiteral("/../../tools/toolsim/toolsim"))
        .absoluteFilePath();
}

bool drive(Rig &rig, const std::function<bool()> &done, int max_ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < max_ms) {
        rig.pass(1e-3);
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

    void tools_push_results_and_fill_the_limit()
    {
        Rig rig;
        start(rig, {QStringLiteral("--count"), QStringLiteral("10"), QStringLiteral("--sn"),
                    QStringLiteral("CLI"), QStringLiteral("--results"), QStringLiteral("50"),
                    QStringLiteral("--extra-sockets"), QStringLiteral("1")});
        QVERIFY(proc.waitForStarted(5000));
        // Eleven sockets: ten are registered (the silent one among them when it
        // came early), the last one is refused.
        QVERIFY(drive(rig, [&] {
            return rig.mngr.registered() == 10 && online_count(rig) >= 9 &&
                   rig.hooks.events.filter(QStringLiteral("limit")).size() == 1;
        }));
        QVERIFY(drive(
            rig, [&] { return rig.hooks.fasn.size() >= 20 && rig.hooks.curves.size() >= 40; }));
        QCOMPARE(rig.hooks.events.filter(QStringLiteral("limit")).size(), 1);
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
};

QTEST_GUILESS_MAIN(TstToolsimCli)
#include "tst_toolsim_cli.moc"
