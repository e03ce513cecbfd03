// The replay of the result journal's records into the years' files: each
// record's row stored once whatever ran before, a group at a time, each
// year's log flushed before the replay is over, a refusing or locked file
// and a replay stopped half-way.
#include "store/fasnreplay.h"

#include "core/textlit.h"
#include "db/sql.h"
#include "store/fasndb.h"
#include "store/journalrecs.h"
#include "support/syncprobe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstFasnReplay : public QObject
{
    Q_OBJECT

private slots:
    // Records of two years go into their own years' files; records already
    // stored are passed over; READY records and invalid stamps are not
    // stored. A second replay stores nothing more.
    void replay_two_years_and_stored_ones()
    {
        QTemporaryDir dir;
        FasnDbGuard guard;
        const JournalReplay first =
            replay_journal_recs({rec(1, 2030), rec(2, 2030)}, dir.path(), guard);
        QCOMPARE(first.stored, 2);
        QVERIFY(!first.error);
        JournalRec bad_stamp = rec(6, 2031);
        bad_stamp.raw[11] = char(13); // month 13
        const QList<JournalRec> recs{
            rec(1, 2030), rec(2, 2030, JournalRec::Resent),       rec(3, 2030),
            rec(4, 2031), rec(5, 2031, JournalRec::Current, 101), bad_stamp};
        const JournalReplay r = replay_journal_recs(recs, dir.path(), guard);
        QVERIFY(!r.error);
        QCOMPARE(r.stored, 2);
        QCOMPARE(r.already, 2);
        QCOMPARE(r.skipped, 2);
        QCOMPARE(data_sns(dir.path(), 2030), (QList<qint64>{1, 2, 3}));
        QCOMPARE(data_sns(dir.path(), 2031), QList<qint64>{4});
        const JournalReplay again = replay_journal_recs(recs, dir.path(), guard);
        QCOMPARE(again.stored, 0);
        QCOMPARE(again.already, 4);
        QCOMPARE(data_sns(dir.path(), 2030), (QList<qint64>{1, 2, 3}));
    }

    void replay_flushes_each_years_log_data()
    {
        QTest::addColumn<bool>("stored_before");
        QTest::addColumn<bool>("refuse");
        QTest::newRow("every row stored already") << true << false;
        QTest::newRow("rows to store") << false << false;
        QTest::newRow("the disk refuses the flush") << true << true;
    }
    // An earlier run's writer committed the rows without flushing its log
    // (they may sit in the page cache only): a replay that finds them
    // stored writes nothing, so it flushes the year's log itself before it
    // is over. A refused flush ends it for good (`refused`).
    void replay_flushes_each_years_log()
    {
        QFETCH(bool, stored_before);
        QFETCH(bool, refuse);
        QTemporaryDir dir;
        FasnDbGuard guard;
        const QList<JournalRec> recs{rec(1), rec(2)};
        auto earlier = get_fasn_dbi(dir.path(), 2030, FasnDbSetup::Sync);
        earlier->execute(SqlStmt("pragma synchronous=NORMAL"));
        if (stored_before) {
            QList<FasnGroupRow> rows;
            for (const JournalRec &r : recs)
                rows.append({*journal_rec_vals(r), true});
            insert_fasn_group(*earlier, rows);
        }
        const auto flushes = SyncProbe::make(refuse ? -1 : 0);
        JournalReplayOptions opts;
        opts.datasync = SyncProbe::hook(flushes);
        const JournalReplay r = replay_journal_recs(recs, dir.path(), guard, opts);
        earlier->close();
        QCOMPARE(flushes->calls.load(), 1);
        QCOMPARE(r.refused, refuse);
        if (refuse) {
            QVERIFY(r.error);
            QVERIFY2(r.error->startsWith(S("data2030.db: ")), qPrintable(*r.error));
            QVERIFY2(r.error->contains(S("Input/output error")), qPrintable(*r.error));
        } else {
            QVERIFY(!r.error);
        }
        QCOMPARE(r.stored, stored_before ? 0 : 2);
        QCOMPARE(r.already, stored_before ? 2 : 0);
        QCOMPARE(data_sns(dir.path(), 2030), (QList<qint64>{1, 2}));
    }

    // A year's file that refuses the group: nothing of it is stored, and the
    // error names it.
    void replay_into_a_refusing_file()
    {
        QTemporaryDir dir;
        write_all(fasndb_path(dir.path(), 2030), QByteArray(4096, 'x'));
        FasnDbGuard guard;
        const JournalReplay r = replay_journal_recs({rec(1, 2030)}, dir.path(), guard);
        QVERIFY(r.error);
        QVERIFY2(r.error->startsWith(S("data2030.db: ")), qPrintable(*r.error));
        QCOMPARE(r.stored, 0);
    }

    // A replay ended by its cancel between two groups keeps what it stored;
    // the next replay stores the rest, and nothing twice.
    void replay_stopped_between_groups_is_finished_by_the_next()
    {
        QTemporaryDir dir;
        FasnDbGuard guard;
        QList<JournalRec> recs;
        QList<qint64> all;
        for (uint32_t i = 1; i <= 10; ++i) {
            recs << rec(i);
            all << i;
        }
        int asked = 0;
        JournalReplayOptions opts;
        opts.group = 3;
        // Asked before the year, before its first group, before its second.
        opts.cancel = [&asked] { return ++asked > 2; };
        const JournalReplay part = replay_journal_recs(recs, dir.path(), guard, opts);
        QVERIFY(part.stopped);
        QVERIFY(!part.error);
        QCOMPARE(part.stored, 3);
        QCOMPARE(data_sns(dir.path(), 2030), (QList<qint64>{1, 2, 3}));
        const JournalReplay rest =
            replay_journal_recs(recs, dir.path(), guard, {.group = 3, .cancel = {}});
        QVERIFY(!rest.stopped);
        QVERIFY(!rest.error);
        QCOMPARE(rest.stored, 7);
        QCOMPARE(rest.already, 3);
        QCOMPARE(data_sns(dir.path(), 2030), all);
    }

    // The year's file locked by another connection: the replay's wait for
    // it ends at the cancel, well before the busy time-out, storing nothing.
    void replay_into_a_locked_file_ends_at_the_cancel()
    {
        QTemporaryDir dir;
        FasnDbGuard guard;
        auto other = get_fasn_dbi(dir.path(), 2030, FasnDbSetup::Sync);
        other->begin();
        QElapsedTimer t;
        t.start();
        JournalReplayOptions opts;
        opts.cancel = [&t] { return t.elapsed() >= 200; };
        const JournalReplay r = replay_journal_recs({rec(1), rec(2)}, dir.path(), guard, opts);
        const qint64 ms = t.elapsed();
        other->rollback();
        other->close();
        QVERIFY(r.stopped);
        QVERIFY(r.error);
        QCOMPARE(r.stored, 0);
        QVERIFY2(ms >= 200 && ms < MSEC_FASNDB_BUSY_TMOUT * 3 / 4, qPrintable(QString::number(ms)));
        QVERIFY(data_sns(dir.path(), 2030).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstFasnReplay)
#include "tst_fasnreplay.moc"
