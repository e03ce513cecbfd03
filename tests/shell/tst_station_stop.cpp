// The station as a program, stopped with SIGTERM where a stop used to wait:
// while the year's file refuses writes (another connection holds its lock,
// or the disk takes nothing more) under the tools' load, also when the
// window stores the rows itself, and during the start-up replay of a large
// result journal. It ends within 2 s each time,
// leaving what it did not store in the journal, and the next start stores
// every acknowledged result once. TAVO_BENCH_EXE and TOOLSIM_EXE are the
// programs under test (TAVO_STATION_EXE in the environment names another
// station program to try the same on).

#include "core/textlit.h"
#include "db/dberror.h"
#include "db/dbi.h"
#include "store/fasndb.h"
#include "store/resjournal.h"
#include "support/sanitized.h"
#include "support/simtotals.h"
#include "support/stationproc.h"
#include "support/workers/fasnrows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>

#include <sys/resource.h>

namespace {

constexpr int kWait = 60000;
// Four tools, each a result with its curve every 20 ms (50 a second).
constexpr int kTools = 4;
constexpr int kResultMs = 20;

// The goal is 2 s; the sanitizers' build runs many times slower.
constexpr qint64 kStopBoundMs = kSanitized ? 30000 : 2000;

// Rows of this year's file and their distinct (tool_sn, data_sn), read
// through a plain connection (none of the yearly files' pool, which would
// merge the log at its close), never making the file; zeros while the file
// or its table is not there yet.
std::pair<qint64, qint64> year_rows(const StationProc &st)
{
    const QString path = fasndb_path(st.env.DPO_DATABASE, fasndb_current_year());
    if (!QFileInfo(path).isFile()) return {0, 0};
    try {
        std::unique_ptr<Dbi> dbi = Dbi::open(path);
        const auto row = dbi->fetchone_list(
            SqlStmt(S("select count(*), count(distinct tool_sn||'/'||data_sn) from data")));
        dbi->close();
        if (!row) return {0, 0};
        return {row->at(0).toLongLong(), row->at(1).toLongLong()};
    } catch (const DbError &) {
        return {0, 0};
    }
}

// Whether a line of the program's application log holds `text`: each line
// is in the clear (the developer tree) or in Base64.
bool app_log_has(const StationProc &st, const QByteArray &text)
{
    for (const QFileInfo &fi : QDir(st.env.DPO_APP_LOGS).entryInfoList(QDir::Files)) {
        QFile f(fi.filePath());
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.contains(text) || QByteArray::fromBase64(line.trimmed()).contains(text))
                return true;
    }
    return false;
}

QStringList journal_files(const StationProc &st)
{
    return QDir(st.env.DPO_DATABASE).entryList({S("results-*.jnl")}, QDir::Files, QDir::Name);
}

// What the fullest journal file holds: its bytes up to the zeros of its
// unused room (a file is made ahead, its room written with zeros).
qint64 largest_journal_file(const StationProc &st)
{
    qint64 n = 0;
    for (const QString &name : journal_files(st)) {
        QFile f(QDir(st.env.DPO_DATABASE).filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        n = std::max(n, qint64(scan_journal(f.readAll()).good_end));
    }
    return n;
}

// What the journal may still grow by once "the disk" refuses the year's
// file: 15 s of four tools' results at 50 a second.
constexpr qint64 kJournalRoom = 1024 * 1024;

// An earlier run's journal of `n` results of this year, from eight tools,
// in files of at most `per_file` records as the journal starts new ones.
void write_journal(const StationProc &st, int n, int per_file)
{
    JournalRec r;
    r.kind = JournalRec::Current;
    r.year = fasndb_current_year();
    r.device_id = 1;
    r.model = S("SIM-T12");
    QByteArray bytes;
    int file_no = 0;
    const auto flush = [&] {
        QFile f(QDir(st.env.DPO_DATABASE)
                    .filePath(S("results-%1.jnl").arg(++file_no, 8, 10, QLatin1Char('0'))));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
        bytes.clear();
    };
    for (int i = 0; i < n; ++i) {
        r.sn = S("RP-%1").arg(i % 8);
        r.repr_name = r.sn;
        r.raw = sim_result_record(uint32_t(i / 8 + 1));
        bytes += encode_journal_rec(quint64(i + 1), r);
        if ((i + 1) % per_file == 0) flush();
    }
    if (!bytes.isEmpty()) flush();
}

// While the station's writes wait for the year's file (held by `holder`
// when given): SIGTERM once a commit has waited its time and is waiting
// again, or about to. The program ends within the bound, and the next
// start stores what the journal kept: every acknowledged result, once.
void sigterm_then_everything_stored_once(StationProc &st, QProcess &sim, Dbi *holder)
{
    QTest::qWait(MSEC_FASNDB_BUSY_TMOUT + 500);
    const qint64 ms = st.terminate_timed(kWait);
    if (holder) {
        holder->rollback();
        holder->close();
    }
    const QHash<QString, ToolTotals> totals = stop_tools(sim, kWait);
    QVERIFY2(ms >= 0 && ms < kStopBoundMs, qPrintable(QString::number(ms)));

    QVERIFY(st.start());
    check_nothing_acknowledged_lost(totals, st.env.DPO_DATABASE, kTools);
    QVERIFY(st.stop(kWait));
}

// Ignores SIGXFSZ while it lives, in this process and in the programs it
// starts (an ignored signal stays ignored through exec): a file-size limit
// set on the station then refuses its writes as a full disk does, instead
// of ending it.
class IgnoreFileSizeSignal
{
public:
    IgnoreFileSizeSignal() : m_old(std::signal(SIGXFSZ, SIG_IGN)) {}
    ~IgnoreFileSizeSignal() { std::signal(SIGXFSZ, m_old); }
    IgnoreFileSizeSignal(const IgnoreFileSizeSignal &) = delete;
    IgnoreFileSizeSignal &operator=(const IgnoreFileSizeSignal &) = delete;

private:
    void (*m_old)(int);
};

} // namespace

class TstStationStop : public QObject
{
    Q_OBJECT

private slots:
    void sigterm_while_the_year_file_refuses_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("locked by another connection") << true;
        QTest::newRow("disk refuses") << false;
    }
    // Four tools at 50 results a second each; then the year's file refuses
    // every write for a while (the writer is trying again, rows wait), and
    // SIGTERM comes: the program ends within 2 s, and the next start stores
    // what the journal kept: every acknowledged result, once.
    void sigterm_while_the_year_file_refuses()
    {
        QFETCH(bool, locked);
        const IgnoreFileSizeSignal ignore;
        StationProc st(station_exe(S(TAVO_BENCH_EXE)));
        QVERIFY(st.start());
        std::unique_ptr<QProcess> sim = start_resending_tools(st.port, kTools, S("ST"), kResultMs);
        QVERIFY(sim);
        QVERIFY(QTest::qWaitFor([&] { return year_rows(st).first >= 100; }, kWait));

        std::unique_ptr<Dbi> holder;
        if (locked) {
            // Another connection takes the file's write lock, as "begin
            // exclusive" does on a file with a write-ahead log: the program
            // still reads it, and writes nothing to it.
            holder = Dbi::open(fasndb_path(st.env.DPO_DATABASE, fasndb_current_year()));
            holder->begin();
        } else {
            // No file of the program may grow past a few seconds more of
            // the journal's records: the journal still takes results (they
            // are acknowledged), the year's file takes no more rows (its
            // log is past that size, or soon is).
            const rlim_t bytes = rlim_t(largest_journal_file(st) + kJournalRoom);
            const rlimit cap{bytes, RLIM_INFINITY};
            QCOMPARE(::prlimit(pid_t(st.proc->processId()), RLIMIT_FSIZE, &cap, nullptr), 0);
        }
        sigterm_then_everything_stored_once(st, *sim, holder.get());
    }

    // The row writer cannot open the year's file at its start (the file is
    // damaged then), so the window stores the rows itself. The file is made
    // again and takes them; then another connection takes its lock (the
    // window's commits wait for it and are tried again), and SIGTERM comes:
    // the program ends within 2 s, and the next start stores what the
    // journal kept: every acknowledged result, once.
    void sigterm_while_the_window_stores_into_a_locked_file()
    {
        StationProc st(station_exe(S(TAVO_BENCH_EXE)));
        const QString path = fasndb_path(st.env.DPO_DATABASE, fasndb_current_year());
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(QByteArray(8192, 'x')), qint64(8192));
        }
        QVERIFY(st.start());
        QVERIFY(QTest::qWaitFor(
            [&] { return app_log_has(st, "re-sent results are stored by the GUI from now on"); },
            kWait));
        std::unique_ptr<QProcess> sim = start_resending_tools(st.port, kTools, S("SW"), kResultMs);
        QVERIFY(sim);
        QVERIFY(QFile::remove(path));
        QVERIFY(QTest::qWaitFor([&] { return year_rows(st).first >= 100; }, kWait));

        std::unique_ptr<Dbi> holder = Dbi::open(path);
        holder->begin();
        sigterm_then_everything_stored_once(st, *sim, holder.get());
    }

    // SIGTERM while the program stores an earlier run's journal of 200,000
    // results at its start: it ends within 2 s, the journal's files stay,
    // and the next start stores all of them, once, before its tool server
    // opens.
    void sigterm_during_the_startup_replay()
    {
        constexpr int kRecs = 200000;
        StationProc st(station_exe(S(TAVO_BENCH_EXE)));
        write_journal(st, kRecs, 50000);
        const QStringList earlier = journal_files(st);
        QCOMPARE(earlier.size(), 4);
        QVERIFY(st.launch());
        // The replay is under way once the year's log holds a few thousand
        // rows' pages.
        const QString wal =
            fasndb_path(st.env.DPO_DATABASE, fasndb_current_year()) + QStringLiteral("-wal");
        QVERIFY(QTest::qWaitFor(
            [&] {
                return QFileInfo(wal).size() > 1024 * 1024 ||
                       st.proc->state() == QProcess::NotRunning;
            },
            kWait * 2));
        const qint64 seen = year_rows(st).first;
        QVERIFY2(seen < kRecs, "the replay ended before it was seen");
        QVERIFY(!port_open(st.port));
        const qint64 ms = st.terminate_timed(kWait);
        QVERIFY2(ms >= 0 && ms < kStopBoundMs, qPrintable(QString::number(ms)));
        const qint64 stopped_at = year_rows(st).first;
        qInfo("%lld of %d results stored when the stop came, %lld at the end",
              static_cast<long long>(seen), kRecs, static_cast<long long>(stopped_at));
        QVERIFY(stopped_at < kRecs);
        for (const QString &name : earlier)
            QVERIFY2(journal_files(st).contains(name), qPrintable(name));

        QVERIFY(st.start(true, kWait * 3));
        QCOMPARE(year_rows(st), std::make_pair(qint64(kRecs), qint64(kRecs)));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QString &name : earlier)
                    if (journal_files(st).contains(name)) return false;
                return true;
            }(),
            kWait);
        QVERIFY(st.stop(kWait));
    }
};

QTEST_GUILESS_MAIN(TstStationStop)
#include "tst_station_stop.moc"
