#pragma once
// What the tool simulator says of its tools at its end (sent, acknowledged,
// and the serials not acknowledged), and the check of a station program's
// yearly file against it: every acknowledged result stored, none twice.
// Header only, for the black-box tests of the program. Test thread.

#include "core/textlit.h"
#include "db/dbi.h"
#include "store/fasndb.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <csignal>
#include <memory>

// The simulator (TOOLSIM_EXE, which the including test defines) with
// `count` tools of serials `sn`..., each a result with its curve every
// `result_ms`, connecting again after a lost connection and then sending
// again what was not acknowledged. Its progress lines (standard error) are
// read as they come, since a full pipe would stop it; its totals come on
// standard output at its end. Null when it does not start.
inline std::unique_ptr<QProcess> start_resending_tools(int port, int count, const QString &sn,
                                                       int result_ms)
{
    auto sim = std::make_unique<QProcess>();
    sim->setProcessChannelMode(QProcess::SeparateChannels);
    sim->start(QStringLiteral(TOOLSIM_EXE),
               {QStringLiteral("--port"), QString::number(port), QStringLiteral("--count"),
                QString::number(count), QStringLiteral("--sn"), sn, QStringLiteral("--results"),
                QString::number(result_ms), QStringLiteral("--curve-chunks"), QStringLiteral("2"),
                QStringLiteral("--resend"), QStringLiteral("--reconnect"), QStringLiteral("100"),
                QStringLiteral("--keepalive"), QStringLiteral("1000")});
    return sim->waitForStarted() ? std::move(sim) : nullptr;
}

// What the simulator reports of one tool at its end.
struct ToolTotals
{
    qint64 sent = 0;
    qint64 acked = 0;
    QSet<qint64> unacked;
};

inline QHash<QString, ToolTotals> parse_totals(const QByteArray &out)
{
    static const QRegularExpression re(
        S("^(\\S+): sent (\\d+) acknowledged (\\d+)(?: unacknowledged ([\\d,]+))?$"));
    QHash<QString, ToolTotals> t;
    for (const QByteArray &line : out.split('\n')) {
        const QRegularExpressionMatch m = re.match(QString::fromUtf8(line.trimmed()));
        if (!m.hasMatch()) continue;
        ToolTotals &tt = t[m.captured(1)];
        tt.sent = m.captured(2).toLongLong();
        tt.acked = m.captured(3).toLongLong();
        for (const QString &sn : m.captured(4).split(QLatin1Char(','), Qt::SkipEmptyParts))
            tt.unacked.insert(sn.toLongLong());
    }
    return t;
}

// Stops the simulator (SIGTERM) and waits `wait_ms` for its end: its totals
// per tool, none when it did not end.
inline QHash<QString, ToolTotals> stop_tools(QProcess &sim, int wait_ms)
{
    ::kill(pid_t(sim.processId()), SIGTERM);
    if (!sim.waitForFinished(wait_ms)) return {};
    return parse_totals(sim.readAllStandardOutput());
}

// data_sn of every row of this year's file in `folder` per tool, in row order.
inline QHash<QString, QList<qint64>> stored_rows(const QString &folder)
{
    QHash<QString, QList<qint64>> out;
    std::unique_ptr<Dbi> dbi = get_fasn_dbi(folder, fasndb_current_year(), FasnDbSetup::None, true);
    if (!dbi) return out;
    for (const QVariantList &r :
         dbi->fetch_list(SqlStmt(S("select tool_sn, data_sn from data order by system_sn"))))
        out[r.at(0).toString()].append(r.at(1).toLongLong());
    dbi->close();
    return out;
}

// The rows of this year's file in `folder` against the simulator's totals of
// `tools` tools: every acknowledged result once, none twice.
inline void check_nothing_acknowledged_lost(const QHash<QString, ToolTotals> &totals,
                                            const QString &folder, int tools)
{
    QCOMPARE(totals.size(), tools);
    const QHash<QString, QList<qint64>> rows = stored_rows(folder);
    qint64 acked = 0;
    qint64 lost = 0;
    QStringList faults;
    for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
        const QList<qint64> &sns = rows.value(it.key());
        const QSet<qint64> once(sns.cbegin(), sns.cend());
        if (qsizetype(once.size()) != sns.size())
            faults << S("%1: %2 results stored twice").arg(it.key()).arg(sns.size() - once.size());
        qint64 tool_lost = 0;
        for (qint64 sn = 1; sn <= it->sent; ++sn)
            if (!it->unacked.contains(sn) && !once.contains(sn)) ++tool_lost;
        if (tool_lost) faults << S("%1: %2 acknowledged results lost").arg(it.key()).arg(tool_lost);
        QCOMPARE(it->acked, it->sent - qint64(it->unacked.size()));
        acked += it->acked;
        lost += tool_lost;
    }
    qInfo("%lld results acknowledged, %lld of them lost", static_cast<long long>(acked),
          static_cast<long long>(lost));
    QVERIFY(acked > 0);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(S("; "))));
}
