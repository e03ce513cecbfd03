// The station as a program, seen from outside: it runs offscreen on a free
// port, eight simulated tools push results, a Modbus client reads each mapped
// tool's latest result as the year's database holds it, and after an
// ordinary end every result each tool sent is in the database once, in order.
// TAVO_BENCH_EXE and TOOLSIM_EXE are the programs under test (TAVO_STATION_EXE
// in the environment names another station program to try the same on).

#include "core/textlit.h"
#include "db/database.h"
#include "db/dbi.h"
#include "modbus/mbus_dmap.h"
#include "store/fasndb.h"
#include "support/mbusctx.h"
#include "support/stationproc.h"

#include <QProcess>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

constexpr int kWait = 60000;

// The 210 words of map id `id`'s result block, read in two requests (a read
// holds 125 words at most); empty when the gateway refuses (busy while the
// id has no result yet) or the connection fails.
QList<quint16> read_fasnrec(int port, int id)
{
    MbusCtx ctx(modbus_new_tcp("127.0.0.1", port));
    if (!ctx || modbus_connect(ctx.get()) != 0) return {};
    QList<quint16> words(SZ_FASNREC, 0);
    const int first = 125;
    const int adr = adr_fasndata_ex(id);
    if (modbus_read_registers(ctx.get(), adr, first, words.data()) != first) return {};
    if (modbus_read_registers(ctx.get(), adr + first, SZ_FASNREC - first, words.data() + first) !=
        SZ_FASNREC - first)
        return {};
    return words;
}

qint64 u32_at(const QList<quint16> &w, int at)
{
    return (qint64(w.at(at)) << 16) | w.at(at + 1);
}

// Text two characters per word, the first in the high byte, padded with 0.
QString text_at(const QList<quint16> &w, int at, int n)
{
    QByteArray b;
    for (int i = at; i < at + n; ++i) {
        b.append(char(w.at(i) >> 8));
        b.append(char(w.at(i) & 0xff));
    }
    return QString::fromLatin1(b.left(b.indexOf('\0') < 0 ? b.size() : b.indexOf('\0')));
}

} // namespace

class TstStation : public QObject
{
    Q_OBJECT

private slots:
    void eight_tools_every_result_stored_once()
    {
        // The configuration the station finds: its tool server on a free port.
        // The Modbus gateway shows the eight tools as map ids 1 to 8.
        StationProc st(station_exe(S(TAVO_BENCH_EXE)));
        QVERIFY(st.dir.isValid());
        st.configure([](Database &conf) {
            for (int id = 1; id <= 8; ++id)
                conf.execute(
                    sql_insert(S("modbus_tool"),
                               Record{{S("conf_id"), qint64(id)},
                                      {S("tool_sn"), S("BB-%1").arg(id, 3, 10, QChar('0'))}}));
        });
        const Env &e = st.env;
        const int port = st.port;
        const int mport = st.mport;
        QVERIFY(st.start(true, kWait));
        QTRY_VERIFY_WITH_TIMEOUT(port_open(mport), kWait);

        QProcess sim;
        sim.setProcessChannelMode(QProcess::MergedChannels);
        sim.start(S(TOOLSIM_EXE),
                  {S("--port"), QString::number(port), S("--count"), S("8"), S("--sn"), S("BB"),
                   S("--results"), S("100"), S("--curve-chunks"), S("2"), S("--onsets"), S("300")});
        QVERIFY(sim.waitForStarted());
        const int year = fasndb_current_year();
        // A read that meets the station's writer (busy database) counts as
        // nothing read yet; the waits below try again.
        const auto rows = [&](const QString &sql) {
            try {
                std::unique_ptr<Dbi> dbi =
                    get_fasn_dbi(e.DPO_DATABASE, year, FasnDbSetup::None, true);
                return dbi ? dbi->fetch_list(SqlStmt(sql)) : QList<QVariantList>();
            } catch (const std::exception &ex) {
                qWarning("yearly database not read: %s", ex.what());
                return QList<QVariantList>();
            }
        };
        const QString by_tool = S("select tool_sn, data_sn from data order by system_sn");
        // Results of every tool arrive while they work.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QSet<QString> tools;
                for (const QVariantList &r : rows(by_tool))
                    tools.insert(r.at(0).toString());
                return tools.size() == 8;
            }(),
            kWait);

        // The tools stop.
        sim.terminate();
        QVERIFY(sim.waitForFinished(kWait));

        // Each map id's result block shows its tool's latest stored result.
        const auto latest_per_tool = [&] {
            QHash<QString, QPair<qint64, qint64>> last; // system_sn, data_sn
            for (const QVariantList &r :
                 rows(S("select tool_sn, system_sn, data_sn from data order by system_sn")))
                last.insert(r.at(0).toString(), {r.at(1).toLongLong(), r.at(2).toLongLong()});
            return last;
        };
        const auto gateway_agrees = [&](QString *diff) {
            const auto last = latest_per_tool();
            for (int id = 1; id <= 8; ++id) {
                const QString sn = S("BB-%1").arg(id, 3, 10, QChar('0'));
                const QList<quint16> w = read_fasnrec(mport, id);
                const auto want = last.value(sn, {-1, -1});
                const QString got = w.isEmpty() ? S("no answer")
                                                : S("%1 id %2 system_sn %3 data_sn %4")
                                                      .arg(text_at(w, 26, 10))
                                                      .arg(w.at(68))
                                                      .arg(u32_at(w, 87))
                                                      .arg(u32_at(w, 119));
                const QString exp = S("%1 id %2 system_sn %3 data_sn %4")
                                        .arg(sn)
                                        .arg(id)
                                        .arg(want.first)
                                        .arg(want.second);
                if (got != exp) {
                    *diff = S("map id %1: read %2, database %3").arg(id).arg(got, exp);
                    return false;
                }
            }
            return true;
        };
        // Results still in the station's hands are stored meanwhile, so the
        // comparison is made once per try and its outcome kept.
        QString diff;
        const bool agreed = QTest::qWaitFor([&] { return gateway_agrees(&diff); }, kWait);
        QVERIFY2(agreed, qPrintable(diff));

        // The station ends as on a console interrupt.
        st.signal(SIGTERM);
        QVERIFY(st.proc->waitForFinished(kWait));
        QCOMPARE(st.proc->exitStatus(), QProcess::NormalExit);
        QCOMPARE(st.proc->exitCode(), 0);

        QHash<QString, QList<qint64>> per_tool;
        for (const QVariantList &r : rows(by_tool))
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

QTEST_GUILESS_MAIN(TstStation)
#include "tst_station.moc"
