/*
 * Tests the yearly result store: each year's results go to a SQLite file of their own in a folder,
 * and FasnDbConn opens the file for the year its callback gives, moving to another file when that
 * year changes. A FasnDbGuard shared by a run's writers records the years it has set up; setting
 * up creates the file, its info row, indexes and missing columns, and moves repeated results
 * aside. A connection made without a guard only reads. The connections of a folder and year are
 * counted in a pool, and the last one to close merges the write-ahead log, which the tests see
 * through recorded log lines. insert_fasn_row and insert_fasn_group store the value lists that
 * row_vals builds and report each row as stored, already stored or failed.
 */
#include "store/fasndb.h"

#include "core/debug.h"
#include "db/dberror.h"
#include "store/fasnrec.h"
#include "support/logrecorder.h"
#include "support/syncprobe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <utility>

#include <unistd.h>

namespace {

// The store's diagnostics while a test runs.
const auto g_log = std::make_shared<LogRecorder>();

// Counts the recorded lines that contain part; init clears the recorder, so each count covers one
// test only.
int log_count(const QString &part)
{
    return g_log->count(part);
}

// Builds a complete result row's values for the given data_sn and tool serial, passing through the
// same decoding and record steps that real results take. Only data_sn and sn vary, so two calls
// with equal arguments give a repeat of one result.
QVariantList row_vals(qint64 data_sn, const QString &sn = QStringLiteral("SN1"))
{
    const Record auth{{QStringLiteral("sn"), sn},
                      {QStringLiteral("model"), QStringLiteral("M")},
                      {QStringLiteral("repr_name"), QStringLiteral("T")}};
    Record d{{QStringLiteral("data_sn"), data_sn},
             {QStringLiteral("year"), qint64(2026)},
             {QStringLiteral("month"), qint64(3)},
             {QStringLiteral("day"), qint64(4)},
             {QStringLiteral("hour"), qint64(5)},
             {QStringLiteral("minute"), qint64(6)},
             {QStringLiteral("second"), qint64(7)},
             {QStringLiteral("fasten_torque"), qint64(10000)},
             {QStringLiteral("fasten_status"), qint64(104)}};
    // insertOutcomes shows what this yields: a torque of 10000 reads back as 1.0, and the list
    // holds 59 values.
    return make_fasn_rec_vals(*deco_fasn_data(d, auth, 1));
}

// A column's place among a row's 59 values.
qsizetype col(const QString &name)
{
    // The first column, system_sn, has no place among the values, hence the minus one: data_sn at
    // column 1 is value 0. A name that is not a column gives -2.
    return fasn_row_cols().indexOf(name) - 1;
}

qint64 scalar(Dbi &dbi, const char *sql)
{
    return dbi.fetchone_col0(SqlStmt(sql))->toLongLong();
}

} // namespace

// Each slot works in a fresh temporary folder, and most make their own guard, so no state carries
// from one slot to the next beyond the shared log recorder.
class TstFasnDb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        LoggerPtr logr = get_logger(QStringLiteral("tst_fasndb"));
        // Everything the store logs under this logger also goes to the recorder, which log_count
        // reads.
        logr->add_handler(g_log);
        PeekFrame::use_logr(logr);
    }
    void cleanupTestCase() { PeekFrame::use_logr(nullptr); }
    // Runs before each test function and each data row.
    void init() { g_log->clear(); }

    void newYearCreated()
    {
        QTemporaryDir tmp;
        FasnDbGuard guard;
        {
            // The callback fixes the year, so every acquire here opens the same file.
            FasnDbConn conn(guard, tmp.path(), [] { return 2031; });
            Dbi &dbi = conn.acquire();
            QCOMPARE(dbi.path(), QDir(tmp.path()).filePath(QStringLiteral("data2031.db")));
            QCOMPARE(dbi.get_table_cols(QStringLiteral("data")), fasn_row_cols());
            QCOMPARE(scalar(dbi, "select count(*) from info"), 1);
            // 1000 is the version a new file gets; versionCheck shows which stored versions are
            // still accepted.
            QCOMPARE(scalar(dbi, "select ver from info"), 1000);
            QVERIFY(dbi.has_index(QStringLiteral("dtidx")));
            QVERIFY(dbi.has_index(QStringLiteral("stidx")));
            QCOMPARE(dbi.fetchone_col0(SqlStmt("pragma journal_mode"))->toString(),
                     QStringLiteral("wal"));
            QCOMPARE(scalar(dbi, "pragma busy_timeout"), 2000);
            // The guard records the year only once setup has succeeded; failedSetupRetried shows
            // the case where it fails.
            QVERIFY(guard.fasndb_synced.contains(2031));
            QCOMPARE(&conn.acquire(), &dbi); // same year, same connection
            QCOMPARE(fasn_dbi_pool_count(tmp.path(), 2031), 1);
        }
        // The connection closed at the end of the block, leaving this year with no connections in
        // the pool.
        QCOMPARE(fasn_dbi_pool_count(tmp.path(), 2031), 0);
        // The last close of a year merges its log exactly once.
        QCOMPARE(log_count(QStringLiteral("merge-wal")), 1);
    }

    void newestOfAStatusReadsTheIndex()
    {
        QTemporaryDir tmp;
        FasnDbGuard guard;
        FasnDbConn conn(guard, tmp.path(), [] { return 2031; });
        Dbi &dbi = conn.acquire();
        QList<SqlStmt> rows;
        // Of the 3000 rows, only those with i of 1000, 2000 and 3000 get status 107; all the
        // others get 104, so the rare status is three rows among thousands.
        for (int i = 1; i <= 3000; ++i)
            rows << SqlStmt(QStringLiteral("insert into data(data_sn,tool_sn,fasten_status) "
                                           "values(?,'SN1',?)"),
                            {qint64(i), qint64(i % 1000 == 0 ? 107 : 104)});
        dbi.execbatch(rows);
        // The newest rows of the rare statuses come from the index, not from
        // reading the year backwards.
        const QList<QVariantList> plan = dbi.fetch_list(
            SqlStmt(QStringLiteral("explain query plan select * from data where fasten_status "
                                   "in (?,?) order by system_sn desc limit ?"),
                    {qint64(107), qint64(108), qint64(100)}));
        QString text;
        for (const QVariantList &r : plan)
            text += r.last().toString() + QLatin1Char('\n');
        QVERIFY2(text.contains(QStringLiteral("INDEX stidx")), qPrintable(text));
    }

    void twoThreadsOpenNewYear()
    {
        // Five rounds, because a race between two threads may not show up in a single round.
        for (int round = 0; round < 5; ++round) {
            QTemporaryDir tmp;
            FasnDbGuard guard;
            QSemaphore go;
            std::atomic_int ok{0};
            auto worker = [&] {
                // Both threads block here until the semaphore is released twice, so they open the
                // same new file at nearly the same time.
                go.acquire();
                FasnDbConn conn(guard, tmp.path(), [] { return 2032; });
                try {
                    Dbi &dbi = conn.acquire();
                    // A thread counts as having succeeded only if it sees exactly one info row; a
                    // second info row would mean both threads set up the file.
                    if (scalar(dbi, "select count(*) from info") == 1) ++ok;
                } catch (const std::exception &) {
                }
            };
            QThread *a = QThread::create(worker);
            QThread *b = QThread::create(worker);
            a->start();
            b->start();
            go.release(2);
            // The wait is given in milliseconds; each thread's connection has closed when its
            // lambda returns, before this wait ends.
            QVERIFY(a->wait(30000));
            QVERIFY(b->wait(30000));
            delete a;
            delete b;
            QCOMPARE(ok.load(), 2);
            // Both writers share one guard, so the year is recorded once however many set it up.
            QCOMPARE(guard.fasndb_synced, QSet<int>{2032});
            QCOMPARE(fasn_dbi_pool_count(tmp.path(), 2032), 0);
        }
    }

    void checkpointAtLastClose()
    {
        QTemporaryDir tmp;
        FasnDbGuard guard;
        FasnDbConn first(guard, tmp.path(), [] { return 2033; });
        QVERIFY(insert_fasn_row(first.acquire(), row_vals(1)).outcome == FasnInsert::Stored);
        // Connections taken directly from get_fasn_dbi count in the same pool as the one held by
        // FasnDbConn, which gives three.
        std::unique_ptr<Dbi> second = get_fasn_dbi(tmp.path(), 2033);
        std::unique_ptr<Dbi> third = get_fasn_dbi(tmp.path(), 2033);
        QCOMPARE(fasn_dbi_pool_count(tmp.path(), 2033), 3);
        const QString wal = fasndb_path(tmp.path(), 2033) + QStringLiteral("-wal");
        // The insert is still in the log, not yet in the main file, so there is something for the
        // last close to merge.
        QVERIFY(QFileInfo(wal).size() > 0);

        second->close();
        // Closing two of the three runs no merge, because one connection of the year is still
        // open.
        first.close();
        QCOMPARE(log_count(QStringLiteral("merge-wal")), 0);
        QCOMPARE(fasn_dbi_pool_count(tmp.path(), 2033), 1);
        third->close();
        QCOMPARE(log_count(QStringLiteral("merge-wal")), 1);
        QCOMPARE(fasn_dbi_pool_count(tmp.path(), 2033), 0);
        // Closing again must neither lower the count nor merge a second time.
        third->close(); // closing again runs nothing
        QCOMPARE(log_count(QStringLiteral("merge-wal")), 1);
    }

    void lastCloseDoesNotWaitForAnotherLock_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("a write transaction") << false;
        QTest::newRow("a write transaction, the wait cancelled") << true;
    }
    // Another program holds the file's write lock, or the whole file: the
    // merge of the log at the last close cannot finish, and the close does
    // not wait the busy time-out for it (a warning: the next opener merges
    // it; a stop is no fatal error). What was committed stays.
    void lastCloseDoesNotWaitForAnotherLock()
    {
        QFETCH(bool, cancel);
        QTemporaryDir tmp;
        // Opened with the Sync setup and without a guard, the pool still counts this connection as
        // the year's only one, so its close is the last close.
        std::unique_ptr<Dbi> dbi = get_fasn_dbi(tmp.path(), 2034, FasnDbSetup::Sync);
        QVERIFY(insert_fasn_row(*dbi, row_vals(1)).outcome == FasnInsert::Stored);
        // With a cancel callback that always answers yes, every wait for the lock stops at once.
        if (cancel) dbi->set_busy_cancel([] { return true; });
        // Not one of the pool's: a connection of another program.
        std::unique_ptr<Dbi> other = Dbi::open(fasndb_path(tmp.path(), 2034));
        // The transaction stays open until the timed close has returned, so the lock is held for
        // the whole close.
        other->begin();
        QElapsedTimer t;
        t.start();
        dbi->close();
        const qint64 ms = t.elapsed();
        other->rollback();
        // The row committed before the close is still there, although the merge did not run.
        QCOMPARE(scalar(*other, "select count(*) from data"), 1);
        other->close();
        // Half the busy time-out leaves room for a slow machine while still telling a close that
        // gave up at once from one that waited out the time-out.
        QVERIFY2(ms < MSEC_FASNDB_BUSY_TMOUT / 2, qPrintable(QString::number(ms)));
        QCOMPARE(log_count(QStringLiteral("FATAL")), 0);
        QCOMPARE(log_count(QStringLiteral("merge-wal left to the next opener")), 1);
    }

    // A lazy connection's log, flushed through the descriptor held since
    // the file was opened: a flush the disk refused once is refused for the
    // rest of the run, though the disk takes the next (the pages that
    // failed read as written); another year's log is not concerned.
    void logFlushRefusedForGood()
    {
        QTemporaryDir tmp;
        FasnDbGuard guard;
        int year = 2035;
        // The callback reads year by reference, so changing year later makes the next acquire open
        // another year's file.
        FasnDbConn conn(guard, tmp.path(), [&year] { return year; });
        // The lazy setting is what the flush_log calls below work with; the probe hook stands in
        // for the data sync that writes the log to disk, and counts its calls.
        conn.set_lazy_commits(true);
        const auto probe = SyncProbe::make();
        conn.set_log_datasync(SyncProbe::hook(probe));
        QVERIFY(insert_fasn_row(conn.acquire(), row_vals(1)).outcome == FasnInsert::Stored);
        QVERIFY(conn.flush_log(2035));
        // One flush calls the sync once.
        QCOMPARE(probe->calls.load(), 1);
        // The next sync fails once, then succeeds again.
        probe->failures = 1;
        QVERIFY(insert_fasn_row(conn.acquire(), row_vals(2)).outcome == FasnInsert::Stored);
        QString why;
        QVERIFY(!conn.flush_log(2035, &why));
        // The reason given is the text of the error the failed sync reported.
        QVERIFY2(why.contains(QStringLiteral("Input/output error")), qPrintable(why));
        QVERIFY(insert_fasn_row(conn.acquire(), row_vals(3)).outcome == FasnInsert::Stored);
        QVERIFY(!conn.flush_log(2035));
        // Still 2: once refused, the year's log is refused without another sync call.
        QCOMPARE(probe->calls.load(), 2);
        year = 2036;
        QVERIFY(insert_fasn_row(conn.acquire(), row_vals(4)).outcome == FasnInsert::Stored);
        // The new year's log has its own descriptor and no failure behind it, so its flush goes
        // through and calls the sync a third time.
        QVERIFY(conn.flush_log(2036));
        // Going back to the first year does not clear its refusal.
        QVERIFY(!conn.flush_log(2035));
        QCOMPARE(probe->calls.load(), 3);
        conn.close();
    }

    // A log file the writer takes up has its folder flushed too, once,
    // before anything rests on it: the first, and the one SQLite makes
    // again once the last close merged and deleted the one before (its name
    // is new in the folder). The folder's flush refused is the log's.
    void logMadeAgainHasItsFolderFlushed()
    {
        QTemporaryDir tmp;
        FasnDbGuard guard;
        FasnDbConn conn(guard, tmp.path(), [] { return 2035; });
        conn.set_lazy_commits(true);
        const auto probe = SyncProbe::make();
        conn.set_log_datasync(SyncProbe::hook(probe));
        const QString log = fasndb_path(tmp.path(), 2035) + QStringLiteral("-wal");
        // In this test calls counts syncs of log files and folder_calls counts syncs of the
        // folder.
        QVERIFY(insert_fasn_row(conn.acquire(), row_vals(1)).outcome == FasnInsert::Stored);
        QVERIFY(conn.flush_log(2035));
        QCOMPARE(probe->calls.load(), 1);
        QCOMPARE(probe->folder_calls.load(), 1);
        QVERIFY(insert_fasn_row(conn.acquire(), row_vals(2)).outcome == FasnInsert::Stored);
        QVERIFY(conn.flush_log(2035));
        QCOMPARE(probe->calls.load(), 2);
        // Still 1: a log already covered by a folder flush does not get another.
        QCOMPARE(probe->folder_calls.load(), 1);

        // This was the year's only connection, so the close merges the log and deletes its file,
        // as the next check shows.
        conn.close();
        QVERIFY(!QFileInfo::exists(log));
        // The next acquire opens the year again, and the insert makes a new log under the old
        // name.
        QVERIFY(insert_fasn_row(conn.acquire(), row_vals(3)).outcome == FasnInsert::Stored);
        QVERIFY(QFileInfo::exists(log));
        QVERIFY(conn.flush_log(2035));
        // The log deleted, held until this flush covered it, and the new one.
        QCOMPARE(probe->calls.load(), 4);
        QCOMPARE(probe->folder_calls.load(), 2);
        QVERIFY(insert_fasn_row(conn.acquire(), row_vals(4)).outcome == FasnInsert::Stored);
        QVERIFY(conn.flush_log(2035));
        QCOMPARE(probe->calls.load(), 5);
        // Still 2: the new log's folder was flushed once, at its first flush.
        QCOMPARE(probe->folder_calls.load(), 2);

        conn.close();
        QVERIFY(insert_fasn_row(conn.acquire(), row_vals(5)).outcome == FasnInsert::Stored);
        // From here on, syncing the folder fails.
        probe->fail(tmp.path());
        QString why;
        QVERIFY(!conn.flush_log(2035, &why));
        QVERIFY2(why.contains(tmp.path()) && why.contains(QStringLiteral("Input/output error")),
                 qPrintable(why));
        // The folder's failed flush is counted, and it makes the flush fail as a whole.
        QCOMPARE(probe->folder_calls.load(), 3);
        QVERIFY(insert_fasn_row(conn.acquire(), row_vals(6)).outcome == FasnInsert::Stored);
        QVERIFY(!conn.flush_log(2035));
        // Still 3: after the refusal no further folder flush is tried.
        QCOMPARE(probe->folder_calls.load(), 3);
        conn.close();
    }

    void versionCheck_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<int>("state");
        // An empty change keeps the version a new file gets.
        QTest::newRow("1000") << QString() << true << int(FasnDbVer::Ok);
        QTest::newRow("1500") << "update info set ver=1500" << true << int(FasnDbVer::Ok);
        QTest::newRow("1999") << "update info set ver=1999" << true << int(FasnDbVer::Ok);
        // Together with 999, these rows bound the accepted versions: 1000 to 1999 pass, while 999
        // and 2000 do not.
        QTest::newRow("2000") << "update info set ver=2000" << false << int(FasnDbVer::Mismatch);
        QTest::newRow("999") << "update info set ver=999" << false << int(FasnDbVer::Mismatch);
        // A missing row and a missing table both give NoInfo.
        QTest::newRow("no row") << "delete from info" << false << int(FasnDbVer::NoInfo);
        QTest::newRow("no table") << "drop table info" << false << int(FasnDbVer::NoInfo);
    }

    void versionCheck()
    {
        QFETCH(QString, change);
        QFETCH(bool, usable);
        QFETCH(int, state);
        QTemporaryDir tmp;
        {
            std::unique_ptr<Dbi> dbi = get_fasn_dbi(tmp.path(), 2034, FasnDbSetup::Sync);
            // The change runs in a block of its own, so its connection closes before the file is
            // opened again.
            if (!change.isEmpty()) dbi->execute(SqlStmt(change));
        }
        // Opened without setup, so the file is judged as the change left it, with no repair.
        std::unique_ptr<Dbi> dbi = get_fasn_dbi(tmp.path(), 2034, FasnDbSetup::None, true, true);
        QCOMPARE(bool(dbi), usable);
        // A refused file leaves no connection in the pool.
        if (!usable) QCOMPARE(fasn_dbi_pool_count(tmp.path(), 2034), 0);
        // The connection is dropped before the file's version is checked.
        dbi.reset();
        QCOMPARE(int(check_fasndb_ver(tmp.path(), 2034)), state);
    }

    void missingYearLeavesNoFile()
    {
        QTemporaryDir tmp;
        // With these arguments a year without a file gives no connection, and none is created.
        QVERIFY(!get_fasn_dbi(tmp.path(), 2035, FasnDbSetup::None, true, true));
        QVERIFY(!QFile::exists(fasndb_path(tmp.path(), 2035)));
        // The version check only looks, so the file stays missing.
        QCOMPARE(check_fasndb_ver(tmp.path(), 2035), FasnDbVer::Missing);
        QVERIFY(!QFile::exists(fasndb_path(tmp.path(), 2035)));
    }

    void oldFileBroughtInLine()
    {
        QTemporaryDir tmp;
        {
            std::unique_ptr<Dbi> dbi = get_fasn_dbi(tmp.path(), 2036);
            QStringList cols = fasn_row_cols();
            // The last column is dropped, so the opening must add it.
            cols.removeLast();
            QStringList defs;
            for (const QString &c : cols)
                defs << c;
            defs[0] = QStringLiteral("system_sn integer primary key");
            // The file gets an unrelated table and one row, but no info table and no status index.
            dbi->execbatch({SqlStmt(QStringLiteral("create table data(%1,unique(data_sn,tool_sn))")
                                        .arg(defs.join(','))),
                            SqlStmt("create table row_count(n integer)"),
                            SqlStmt("insert into data(data_sn,tool_sn,data_time) "
                                    "values(5,'A','20360101 00:00:00')")});
        }
        FasnDbGuard guard;
        FasnDbConn conn(guard, tmp.path(), [] { return 2036; });
        Dbi &dbi = conn.acquire();
        QCOMPARE(dbi.get_table_cols(QStringLiteral("data")), fasn_row_cols());
        // The one old row reads 1 in datalog_frequency after the opening.
        QCOMPARE(scalar(dbi, "select datalog_frequency from data"), 1);
        // A table the store does not use is kept, not dropped.
        QVERIFY(dbi.get_tables().contains(QStringLiteral("row_count")));
        QVERIFY(dbi.get_tables().contains(QStringLiteral("info")));
        // The file holds results: it is of this version, not one to delete.
        QCOMPARE(scalar(dbi, "select count(*) from info"), 1);
        QCOMPARE(scalar(dbi, "select ver from info"), 1000);
        QVERIFY(dbi.has_index(QStringLiteral("dtidx")));
        // An older year gets the status index on its first opening.
        QVERIFY(dbi.has_index(QStringLiteral("stidx")));
        QCOMPARE(check_fasndb_ver(tmp.path(), 2036), FasnDbVer::Ok);
    }

    // Older files without the unique key of (data_sn, tool_sn), with or
    // without every column, with or without rows stored twice.
    void olderFileWithoutResultKey_data()
    {
        QTest::addColumn<bool>("all_cols");
        QTest::addColumn<bool>("repeats");
        QTest::newRow("all columns") << true << false;
        QTest::newRow("all columns, repeated rows") << true << true;
        QTest::newRow("missing column") << false << false;
        QTest::newRow("missing column, repeated rows") << false << true;
    }

    void olderFileWithoutResultKey()
    {
        QFETCH(bool, all_cols);
        QFETCH(bool, repeats);
        QTemporaryDir tmp;
        // Rows as (data_sn, tool_sn, barcode); the barcode tells them apart.
        QList<QVariantList> rows{{1, "A", "a1"}, {2, "A", "a2"}, {1, "B", "b1"}};
        // With repeats, (1, "A") appears three times: the first copy stays in data and the other
        // two go aside.
        if (repeats) rows << QVariantList{1, "A", "a1-again"} << QVariantList{1, "A", "a1-third"};
        rows << QVariantList{QVariant(), "A", "null-1"} << QVariantList{QVariant(), "A", "null-2"};
        {
            std::unique_ptr<Dbi> dbi = get_fasn_dbi(tmp.path(), 2042);
            QStringList defs = fasn_row_cols();
            if (!all_cols) defs.removeLast();
            defs[0] = QStringLiteral("system_sn integer primary key");
            QList<SqlStmt> batch{
                SqlStmt(QStringLiteral("create table data(%1)").arg(defs.join(','))),
                SqlStmt("create table info(ver integer)"),
                SqlStmt("insert into info values(1000)")};
            for (const QVariantList &r : rows)
                batch << SqlStmt("insert into data(data_sn,tool_sn,barcode,data_time) "
                                 "values(?,?,?,'20420101 00:00:00')",
                                 r);
            dbi->execbatch(batch);
        }
        FasnDbGuard guard;
        // The writer's first opening does the setup: it adds missing columns, moves repeats aside
        // and adds the key.
        FasnDbConn conn(guard, tmp.path(), [] { return 2042; });
        Dbi &dbi = conn.acquire();
        QCOMPARE(dbi.get_table_cols(QStringLiteral("data")), fasn_row_cols());
        QVERIFY(dbi.has_index(QStringLiteral("dtidx")));

        // The first row of each key stays in data, in its order; the others
        // wait in the side table; nothing is gone.
        QStringList kept;
        for (const QVariant &v :
             dbi.fetch_col0(SqlStmt("select barcode from data order by system_sn")))
            kept << v.toString();
        // Five rows stay: the three distinct keys and the two rows without data_sn.
        QCOMPARE(kept, (QStringList{"a1", "a2", "b1", "null-1", "null-2"}));
        if (repeats) {
            QStringList aside;
            for (const QVariant &v :
                 dbi.fetch_col0(SqlStmt("select barcode from data_dups order by system_sn")))
                aside << v.toString();
            QCOMPARE(aside, (QStringList{"a1-again", "a1-third"}));
            // Moving the rows aside logs one line, however many rows move.
            QCOMPARE(log_count(QStringLiteral("moved to table 'data_dups'")), 1);
        } else {
            QVERIFY(!dbi.get_tables().contains(QStringLiteral("data_dups")));
        }

        // New and re-sent results are stored once each.
        QCOMPARE(insert_fasn_row(dbi, row_vals(1, QStringLiteral("A")), true).outcome,
                 FasnInsert::AlreadyStored);
        QCOMPARE(insert_fasn_row(dbi, row_vals(9, QStringLiteral("A")), true).outcome,
                 FasnInsert::Stored);
        QCOMPARE(insert_fasn_row(dbi, row_vals(9, QStringLiteral("A")), true).outcome,
                 FasnInsert::AlreadyStored);
        // Five old rows plus the results 9 and 10 make the 7 counted below.
        QCOMPARE(insert_fasn_row(dbi, row_vals(10, QStringLiteral("A"))).outcome,
                 FasnInsert::Stored);
        QCOMPARE(scalar(dbi, "select count(*) from data"), 7);

        // The next run finds the file in line and keeps the side table.
        conn.close();
        // A new guard stands for a new run, which must find nothing to redo and must not lose any
        // row.
        FasnDbGuard next_run;
        FasnDbConn again(next_run, tmp.path(), [] { return 2042; });
        Dbi &d2 = again.acquire();
        QCOMPARE(scalar(d2, "select count(*) from data"), 7);
        QCOMPARE(d2.get_tables().contains(QStringLiteral("data_dups")), repeats);
    }

    void fileWithoutInfoRow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("empty info") << "delete from info";
        QTest::newRow("no info") << "drop table info";
    }

    void fileWithoutInfoRow()
    {
        QFETCH(QString, change);
        QTemporaryDir tmp;
        {
            // A row is stored first, so the file holds results when its info is removed.
            std::unique_ptr<Dbi> dbi = get_fasn_dbi(tmp.path(), 2043, FasnDbSetup::Sync);
            QCOMPARE(insert_fasn_row(*dbi, row_vals(1)).outcome, FasnInsert::Stored);
            dbi->execute(SqlStmt(change));
        }
        QCOMPARE(check_fasndb_ver(tmp.path(), 2043), FasnDbVer::NoInfo);
        FasnDbGuard guard;
        // The writer rebuilds the info row and keeps the rows already in the file.
        FasnDbConn conn(guard, tmp.path(), [] { return 2043; });
        Dbi &dbi = conn.acquire();
        QCOMPARE(scalar(dbi, "select count(*) from info"), 1);
        QCOMPARE(scalar(dbi, "select ver from info"), 1000);
        QCOMPARE(insert_fasn_row(dbi, row_vals(2)).outcome, FasnInsert::Stored);
        QCOMPARE(scalar(dbi, "select count(*) from data"), 2);
        QCOMPARE(check_fasndb_ver(tmp.path(), 2043), FasnDbVer::Ok);
    }

    void fileThatIsNoDatabase_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Fixed bytes made by a formula, so every run writes the same file.
        QByteArray noise(8192, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        QTest::newRow("random bytes") << noise;
        QTest::newRow("text") << QByteArray("not a database\n");
        // The right magic with a damaged page size behind it.
        QTest::newRow("bad header")
            << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\x7f');
    }

    void fileThatIsNoDatabase()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir tmp;
        const QString path = fasndb_path(tmp.path(), 2044);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        QCOMPARE(check_fasndb_ver(tmp.path(), 2044), FasnDbVer::Corrupt);
        // Which of the two messages appears depends on how the bytes fail to open; exactly one of
        // them is logged.
        QCOMPARE(log_count(path + " is not a database") +
                     log_count(path + " cannot be read as a database: "),
                 1);
        FasnDbGuard guard;
        FasnDbConn conn(guard, tmp.path(), [] { return 2044; });
        // Acquire refuses the file by throwing.
        QVERIFY_THROWS_EXCEPTION(DbError, conn.acquire());
        QCOMPARE(check_fasndb_ver(tmp.path(), 2044), FasnDbVer::Corrupt);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Neither the check nor the refused acquire changed the file.
        QCOMPARE(f.readAll(), bytes);
        // No log or other side file is left beside it.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("data2044.db")});
    }

    void failedSetupRetried()
    {
        QTemporaryDir tmp;
        const QString path = fasndb_path(tmp.path(), 2037);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 4096 bytes of text that acquire refuses.
            f.write(QByteArray(4096, 'x'));
        }
        FasnDbGuard guard;
        FasnDbConn conn(guard, tmp.path(), [] { return 2037; });
        QVERIFY_THROWS_EXCEPTION(DbError, conn.acquire());
        // After the throw the connection holds nothing, and the year is not marked as set up.
        QVERIFY(!conn.dbi());
        QVERIFY(!guard.fasndb_synced.contains(2037));
        QCOMPARE(fasn_dbi_pool_count(tmp.path(), 2037), 0);

        QVERIFY(QFile::remove(path));
        // Because the year was never recorded, the same connection and guard set it up on this
        // try.
        Dbi &dbi = conn.acquire();
        QCOMPARE(scalar(dbi, "select ver from info"), 1000);
        QVERIFY(guard.fasndb_synced.contains(2037));
    }

    void yearChangeMovesConnection()
    {
        QTemporaryDir tmp;
        FasnDbGuard guard;
        int year = 2038;
        // The year changes between two acquires on the same connection.
        FasnDbConn conn(guard, tmp.path(), [&year] { return year; });
        conn.acquire();
        year = 2039;
        Dbi &dbi = conn.acquire();
        QCOMPARE(conn.year(), 2039);
        QVERIFY(dbi.path().endsWith(QStringLiteral("data2039.db")));
        // The old year's connection closed when the connection moved.
        QCOMPARE(fasn_dbi_pool_count(tmp.path(), 2038), 0);
        QCOMPARE(fasn_dbi_pool_count(tmp.path(), 2039), 1);
        // Each year is set up once, and both stay recorded in the guard.
        QCOMPARE(guard.fasndb_synced, (QSet<int>{2038, 2039}));
    }

    void readerNeverSetsUp()
    {
        QTemporaryDir tmp;
        // A connection made without a guard reads only.
        FasnDbConn reader(tmp.path(), [] { return 2041; });
        // A year without its file stays without one: the reader neither
        // creates nor sets up.
        QVERIFY_THROWS_EXCEPTION(DbError, reader.acquire());
        QVERIFY(!QFileInfo::exists(fasndb_path(tmp.path(), 2041)));
        FasnDbGuard guard;
        FasnDbConn writer(guard, tmp.path(), [] { return 2041; });
        QCOMPARE(insert_fasn_row(writer.acquire(), row_vals(4)).outcome, FasnInsert::Stored);
        // Once the writer has set up the file, the same reader opens it and sees the writer's row.
        QCOMPARE(scalar(reader.acquire(), "select data_sn from data"), 4);
        // The reader and the writer each hold a connection of the year.
        QCOMPARE(fasn_dbi_pool_count(tmp.path(), 2041), 2);
    }

    void insertOutcomes()
    {
        QTemporaryDir tmp;
        FasnDbGuard guard;
        FasnDbConn conn(guard, tmp.path(), [] { return 2040; });
        Dbi &dbi = conn.acquire();
        FasnInsert a = insert_fasn_row(dbi, row_vals(1));
        QCOMPARE(a.outcome, FasnInsert::Stored);
        // The first rows get system_sn 1 and 2.
        QCOMPARE(a.system_sn, 1);
        QCOMPARE(insert_fasn_row(dbi, row_vals(2)).system_sn, 2);

        // Without the re-sent flag, a repeat of (data_sn 1, SN1) fails on the unique key, and its
        // error names it.
        const FasnInsert dup = insert_fasn_row(dbi, row_vals(1));
        QCOMPARE(dup.outcome, FasnInsert::Failed);
        QVERIFY(dup.error.contains(QStringLiteral("UNIQUE")));
        QCOMPARE(insert_fasn_row(dbi, row_vals(1), true).outcome, FasnInsert::AlreadyStored);
        const FasnInsert other = insert_fasn_row(dbi, row_vals(1, QStringLiteral("SN2")), true);
        QCOMPARE(other.outcome, FasnInsert::Stored);
        // Same data_sn, different tool serial: a new result, stored as system_sn 3.
        QCOMPARE(other.system_sn, 3);

        // Dropping the first value gives 58; the row fails before anything is stored, leaving the
        // count at 3.
        const FasnInsert short_row = insert_fasn_row(dbi, row_vals(9).mid(1));
        QCOMPARE(short_row.outcome, FasnInsert::Failed);
        QCOMPARE(short_row.error, QStringLiteral("a result row has 58 values, not 59"));
        QCOMPARE(scalar(dbi, "select count(*) from data"), 3);
        QCOMPARE(dbi.fetchone_col0(SqlStmt("select fasten_torque from data where system_sn=1"))
                     ->toDouble(),
                 1.0);
    }

    // A group's rows get the system_sn stored with them, a repeated result
    // refused (current) or passed over (re-sent) between them; where
    // system_sn is a column of its own rather than the row id, the same, and
    // every other stored value is the same in both files.
    void groupRowsGetTheirStoredIds()
    {
        QTemporaryDir tmp;
        FasnDbGuard guard;
        FasnDbConn conn(guard, tmp.path(), [] { return 2040; });
        Dbi &dbi = conn.acquire();
        QVERIFY(dbi.is_rowid_col(QStringLiteral("data"), QStringLiteral("system_sn")));
        // A second file whose system_sn is declared int, so it is an ordinary column and not the
        // row id.
        std::unique_ptr<Dbi> own = Dbi::open(tmp.filePath(QStringLiteral("own.db")));
        QList<SqlStmt> form;
        // Ordering by type in descending order puts the table first, before its indexes.
        for (const QVariant &sql : dbi.fetch_col0(
                 SqlStmt("select sql from sqlite_master where tbl_name='data' and sql is not null "
                         "order by type desc")))
            form << SqlStmt(sql.toString().replace(QStringLiteral("system_sn integer"),
                                                   QStringLiteral("system_sn int")));
        own->execbatch(form);
        QVERIFY(!own->is_rowid_col(QStringLiteral("data"), QStringLiteral("system_sn")));

        // In order: two new results, a current repeat of the first, a re-sent repeat of the
        // second, and a re-sent result from another tool.
        const QList<FasnGroupRow> rows{{row_vals(1), false},
                                       {row_vals(2), false},
                                       {row_vals(1), false},
                                       {row_vals(2), true},
                                       {row_vals(1, QStringLiteral("SN2")), true}};
        const QList<FasnInsert::Outcome> outcomes{FasnInsert::Stored, FasnInsert::Stored,
                                                  FasnInsert::Failed, FasnInsert::AlreadyStored,
                                                  FasnInsert::Stored};
        for (Dbi *d : {&dbi, own.get()}) {
            const QList<FasnInsert> ins = insert_fasn_group(*d, rows);
            QCOMPARE(ins.size(), rows.size());
            for (qsizetype i = 0; i < ins.size(); ++i) {
                QCOMPARE(ins.at(i).outcome, outcomes.at(i));
                // Only stored rows have an id to compare against the one read back from the file.
                if (outcomes.at(i) != FasnInsert::Stored) continue;
                const auto stored = d->fetchone_col0(
                    SqlStmt(QStringLiteral("select system_sn from data where data_sn=? and "
                                           "tool_sn=?"),
                            {rows.at(i).vals.at(col(QStringLiteral("data_sn"))),
                             rows.at(i).vals.at(col(QStringLiteral("tool_sn")))}));
                QVERIFY(stored);
                QCOMPARE(ins.at(i).system_sn, stored->toLongLong());
            }
        }
        // Run again, the re-sent last row of the group is now a result the file already holds.
        QCOMPARE(insert_fasn_group(dbi, rows).at(4).outcome, FasnInsert::AlreadyStored);
        // The two failed or skipped rows took no id, so the ids run 1, 2, 3 without gaps.
        QCOMPARE(dbi.fetch_col0(SqlStmt("select system_sn from data order by rowid")),
                 (QVariantList{1, 2, 3}));
        const SqlStmt all("select * from data order by rowid");
        QList<QVariantList> mine = dbi.fetch_list(all), theirs = own->fetch_list(all);
        QCOMPARE(mine.size(), 3);
        // The ids are set aside; everything else stored must match between the two files.
        for (QVariantList &r : mine)
            r.removeFirst();
        for (QVariantList &r : theirs)
            r.removeFirst();
        QCOMPARE(mine, theirs);
        own->close();
    }
};

// Runs the test slots with a core application and no GUI; the moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TstFasnDb)
#include "tst_fasndb.moc"
