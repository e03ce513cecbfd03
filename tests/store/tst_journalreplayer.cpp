// The replay of earlier runs' journal records for the main worker: the first
// try on the caller's thread, the tries after a refusal on a thread of its
// own, a stop that ends a try waiting for a locked file, and a year's log
// refused in the run, whoever heard the failed writeback first (SQLite, at
// the first try's commit or at a merge when a connection closed, or another
// program's descriptor between two tries): no later try takes what it finds
// stored for on disk, though it would store everything and its flush would
// succeed; the earlier runs' files stay, and the next start stores each
// record once.
#include "store/journalreplayer.h"

#include "core/filefd.h"
#include "core/textlit.h"
#include "db/dbi.h"
#include "db/sql.h"
#include "store/fasndb.h"
#include "store/fasnreplay.h"
#include "store/journalrecs.h"
#include "store/resjournal.h"
#include "support/syncprobe.h"
#include "support/syncvfs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

#include <fcntl.h>

namespace {

constexpr int kWait = 20000;

// n results of the simulator's, data_sn 1 to n.
QList<JournalRec> recs(uint32_t n)
{
    QList<JournalRec> out;
    for (uint32_t i = 1; i <= n; ++i)
        out << rec(i);
    return out;
}

qint64 rows(const QString &folder)
{
    auto dbi = get_fasn_dbi(folder, 2030, FasnDbSetup::None, true);
    if (!dbi) return 0;
    const qint64 n = dbi->fetchone_col0(S("select count(*) from data"))->toLongLong();
    dbi->close();
    return n;
}

} // namespace

class TstJournalReplayer : public QObject
{
    Q_OBJECT

private slots:
    // A refusal is the process's: the next test's run starts without it.
    void cleanup() { FasnLogSync::forget_refusals(); }

    void first_try_stores_everything()
    {
        QTemporaryDir dir;
        FasnDbGuard guard;
        JournalReplayer r(recs(5), dir.path(), guard, [] { return false; });
        QVERIFY(r.try_now());
        QVERIFY(r.done());
        QCOMPARE(rows(dir.path()), 5);
    }

    // The owner's stop: the try ends before storing, and says so.
    void owner_stop_ends_the_first_try()
    {
        QTemporaryDir dir;
        FasnDbGuard guard;
        JournalReplayer r(recs(5), dir.path(), guard, [] { return true; });
        QVERIFY(!r.try_now());
        QVERIFY(r.stopped());
        QVERIFY(!r.done());
        QCOMPARE(rows(dir.path()), 0);
    }

    // A file that refuses the records: the tries go on on the replayer's
    // thread, and once the file takes them everything is stored and the
    // owner is told, once.
    void refused_records_are_tried_again_on_its_thread()
    {
        QTemporaryDir dir;
        FasnDbGuard guard;
        const QString path = fasndb_path(dir.path(), 2030);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        std::atomic<int> told{0};
        JournalReplayer r(
            recs(5), dir.path(), guard, [] { return false; }, [&told] { ++told; }, 50);
        QVERIFY(!r.try_now());
        QVERIFY(!r.stopped());
        r.retry_later(false);
        QTest::qWait(200);
        QVERIFY(!r.done());
        QVERIFY(QFile::remove(path));
        QTRY_VERIFY_WITH_TIMEOUT(r.done(), kWait);
        QCOMPARE(told.load(), 1);
        QCOMPARE(rows(dir.path()), 5);
    }

    // The replayer ends while its thread waits for a file another
    // connection holds: the wait ends with it, and nothing is stored.
    void end_stops_a_try_waiting_for_a_locked_file()
    {
        QTemporaryDir dir;
        FasnDbGuard guard;
        auto other = get_fasn_dbi(dir.path(), 2030, FasnDbSetup::Sync);
        other->begin();
        auto r =
            std::make_unique<JournalReplayer>(recs(5), dir.path(), guard, [] { return false; });
        r->retry_later(true);
        QTest::qWait(300);
        QElapsedTimer t;
        t.start();
        r.reset();
        const qint64 ms = t.elapsed();
        other->rollback();
        other->close();
        QVERIFY2(ms < MSEC_FASNDB_BUSY_TMOUT / 2, qPrintable(QString::number(ms)));
        QCOMPARE(rows(dir.path()), 0);
    }

    void refused_log_ends_the_tries_data()
    {
        QTest::addColumn<QString>("heard");
        // SQLite's descriptor, as the first try's commit syncs the log.
        QTest::newRow("by the first try's commit") << S("commit");
        // A reader's connection, the last to close, merges the log before
        // the first try, and meets the error there.
        QTest::newRow("by a merge at a close before the first try") << S("merge");
        // The first try ends in a wait for a locked file; then the
        // writeback fails, and another program's descriptor is told first.
        QTest::newRow("by another descriptor between two tries") << S("other");
    }
    void refused_log_ends_the_tries()
    {
        QFETCH(QString, heard);
        QTemporaryDir dir;
        const QString folder = dir.path();
        const QString log = fasndb_path(folder, 2030) + S("-wal");
        const QString earlier_file = dir.filePath(S("results-00000001.jnl"));
        const QList<JournalRec> recs{rec(1), rec(2), rec(3)};
        {
            ResultJournal earlier(folder);
            QVERIFY(earlier.append(recs));
        }
        get_fasn_dbi(folder, 2030, FasnDbSetup::Sync)->close();
        // The earlier run's writer committed two of the rows and died before
        // it flushed its log, which stays beside the file unmerged (an open
        // connection outside the pool stands for what the death left).
        const std::unique_ptr<Dbi> writer = Dbi::open(fasndb_path(folder, 2030));
        writer->execute(SqlStmt("pragma synchronous=NORMAL"));
        insert_fasn_group(*writer, {{*journal_rec_vals(recs.at(0)), true},
                                    {*journal_rec_vals(recs.at(1)), true}});
        {
            const auto probe = SyncProbe::make();
            const SyncVfs vfs(probe);
            ResultJournal j(folder);
            QCOMPARE(j.recovered(), recs);
            if (heard == S("commit")) probe->fail(log);
            if (heard == S("merge")) {
                probe->fail(log);
                get_fasn_dbi(folder, 2030)->close();
            }
            bool locked = false;
            QElapsedTimer since;
            since.start();
            FasnDbGuard guard;
            JournalReplayer r(
                j.recovered(), folder, guard, [&] { return locked && since.elapsed() >= 250; }, {},
                JournalReplayer::RETRY_MS, SyncProbe::hook(probe));
            // The owner's part: the earlier runs' files go once all is stored.
            const auto attempt = [&] {
                const bool done = r.try_now();
                if (done) j.drop_recovered();
                return done;
            };
            FileFd other;
            if (heard == S("other")) {
                other.reset(::open(QFile::encodeName(log).constData(), O_RDONLY | O_CLOEXEC));
                QVERIFY(other.valid());
                writer->begin();
                locked = true;
                since.restart();
            }
            QVERIFY(!attempt());
            if (heard == S("other")) {
                QVERIFY(r.stopped());
                QVERIFY(!r.given_up());
                writer->rollback();
                locked = false;
                probe->fail(log);
                QCOMPARE(probe->report(other.get()), -1);
            }
            // This try would store everything, and find its flush taken.
            QVERIFY(!attempt());
            QVERIFY(r.given_up());
            QVERIFY(!r.done());
            QVERIFY2(r.refusal().startsWith(S("data2030.db: ")), qPrintable(r.refusal()));
            QVERIFY(QFileInfo::exists(earlier_file));
        }
        writer->close();

        // The next start, a new process, has heard of no refusal.
        FasnLogSync::forget_refusals();
        ResultJournal next(folder);
        QCOMPARE(next.recovered(), recs);
        FasnDbGuard guard;
        const JournalReplay again = replay_journal_recs(next.recovered(), folder, guard);
        QVERIFY(!again.error);
        QCOMPARE(again.stored + again.already, 3);
        QCOMPARE(data_sns(folder, 2030), (QList<qint64>{1, 2, 3}));
        next.drop_recovered();
        QVERIFY(!QFileInfo::exists(earlier_file));
    }
};

QTEST_GUILESS_MAIN(TstJournalReplayer)
#include "tst_journalreplayer.moc"
