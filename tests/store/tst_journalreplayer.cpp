// The replay of earlier runs' journal records for the main worker: the first
// try on the caller's thread, the tries after a refusal on a thread of its
// own, and a stop that ends a try waiting for a locked file.
#include "store/journalreplayer.h"

#include "core/textlit.h"
#include "store/fasndb.h"
#include "toolsim/simrecords.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

constexpr int kWait = 20000;

QList<JournalRec> recs(uint32_t n)
{
    QList<JournalRec> out;
    for (uint32_t i = 1; i <= n; ++i) {
        simrec::FasnResult r;
        r.data_sn = i;
        r.total_count = i;
        r.fasten_status = 1;
        JournalRec j;
        j.year = 2030;
        j.device_id = 7;
        j.sn = S("SN-R");
        j.model = S("SIM-T12");
        j.repr_name = S("Bench");
        j.raw = simrec::fasn_record(r);
        out << j;
    }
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
};

QTEST_GUILESS_MAIN(TstJournalReplayer)
#include "tst_journalreplayer.moc"
