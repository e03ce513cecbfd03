// The station as a program, seen from outside: it runs offscreen on a free
// port, eight simulated tools push results, and after an ordinary end every
// result each tool sent is in the year's database once, in order.
// TAVO_BENCH_EXE and TOOLSIM_EXE are the programs under test.

#include "core/env.h"
#include "db/database.h"
#include "db/dbi.h"
#include "stationenv.h"
#include "store/fasndb.h"
#include "store/schemas.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

constexpr int kWait = 60000;

QString S(const char *s)
{
    return QString::fromUtf8(s);
}

bool port_open(int port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    return s.waitForConnected(200);
}

} // namespace

class TestStation : public QObject
{
    Q_OBJECT

private slots:
    void eight_tools_every_result_stored_once()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString home = dir.filePath(S("home"));
        QDir().mkpath(home);
        EnvInputs in;
        in.platform = S("linux");
        in.cwd = dir.path();
        in.home = home;
        in.program = S(TAVO_BENCH_EXE);
        in.program_dir = QFileInfo(in.program).absolutePath();
        in.uid = 1000;
        const Env e = Env::load(in);

        // The configuration the station finds: its tool server on a free port.
        const int port = free_port();
        {
            Database conf(e.PATH_DATABASE, schemas(), cfg_setting_tables());
            conf.open();
            conf.execute(sql_update(S("device"), Record{{S("server_port"), qint64(port)}},
                                    SqlWhere("rowid>0")));
            conf.close();
        }

        QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
        penv.insert(S("HOME"), home);
        penv.insert(S("QT_QPA_PLATFORM"), S("offscreen"));
        QProcess station;
        station.setProcessEnvironment(penv);
        station.setWorkingDirectory(dir.path());
        station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        station.setStandardOutputFile(QProcess::nullDevice());
        station.start(S(TAVO_BENCH_EXE), {});
        QVERIFY(station.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(port_open(port), kWait);

        QProcess sim;
        sim.setProcessChannelMode(QProcess::MergedChannels);
        sim.start(S(TOOLSIM_EXE),
                  {S("--port"), QString::number(port), S("--count"), S("8"), S("--sn"), S("BB"),
                   S("--results"), S("100"), S("--curve-chunks"), S("2"), S("--onsets"), S("300")});
        QVERIFY(sim.waitForStarted());
        const int year = fasndb_current_year();
        const auto rows = [&] {
            std::unique_ptr<Dbi> dbi = get_fasn_dbi(e.DPO_DATABASE, year, FasnDbSetup::None, true);
            return dbi ? dbi->fetch_list(SqlStmt(S("select tool_sn, data_sn from data order by "
                                                   "system_sn")))
                       : QList<QVariantList>();
        };
        // Results of every tool arrive while they work.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QSet<QString> tools;
                for (const QVariantList &r : rows())
                    tools.insert(r.at(0).toString());
                return tools.size() == 8;
            }(),
            kWait);

        // The tools stop, then the station ends as on a console interrupt.
        sim.terminate();
        QVERIFY(sim.waitForFinished(kWait));
        ::kill(pid_t(station.processId()), SIGTERM);
        QVERIFY(station.waitForFinished(kWait));
        QCOMPARE(station.exitStatus(), QProcess::NormalExit);
        QCOMPARE(station.exitCode(), 0);

        QHash<QString, QList<qint64>> per_tool;
        for (const QVariantList &r : rows())
            per_tool[r.at(0).toString()].append(r.at(1).toLongLong());
        QCOMPARE(per_tool.size(), 8);
        for (auto it = per_tool.cbegin(); it != per_tool.cend(); ++it) {
            // Each tool numbers its results 1, 2, 3, ...: none lost, none twice.
            const QList<qint64> &sns = it.value();
            for (qsizetype i = 0; i < sns.size(); ++i)
                QCOMPARE(sns.at(i), qint64(i + 1));
        }
    }
};

QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
