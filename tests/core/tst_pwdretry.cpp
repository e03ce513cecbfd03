// Password checks: equality whatever the lengths and contents, and the wait
// after wrong entries growing from the first delay to the cap.

#include "core/pwdretry.h"
#include "core/textlit.h"

#include <QtTest>

class TstPwdRetry : public QObject
{
    Q_OBJECT

private slots:
    void secret_equal_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << "46827135"
                              << "46827135" << true;
        QTest::newRow("both empty") << ""
                                    << "" << true;
        QTest::newRow("one empty") << ""
                                   << "1234" << false;
        QTest::newRow("prefix") << "1234"
                                << "12345" << false;
        QTest::newRow("last differs") << "12345"
                                      << "12346" << false;
        QTest::newRow("first differs") << "02345"
                                       << "12345" << false;
        QTest::newRow("case") << "#vrkup"
                              << "#VRKUP" << false;
        QTest::newRow("trailing nul") << S("1234") << S("1234") + QChar(0) << false;
        QTest::newRow("other script") << S("\u540d") << S("\u540d") << true;
    }
    void secret_equal()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        QCOMPARE(::secret_equal(a, b), equal);
        QCOMPARE(::secret_equal(b, a), equal);
    }

    void wait_grows_and_is_capped()
    {
        qint64 now = 1000;
        PwdRetry r({0, 500, 3000}, [&now] { return now; });
        QCOMPARE(r.wait_ms(), 0);
        r.failed();
        QCOMPARE(r.wait_ms(), 500);
        now += 200;
        QCOMPARE(r.wait_ms(), 300);
        now += 300;
        QCOMPARE(r.wait_ms(), 0);
        r.failed();
        QCOMPARE(r.wait_ms(), 1000);
        r.failed();
        QCOMPARE(r.wait_ms(), 2000);
        r.failed();
        QCOMPARE(r.wait_ms(), 3000);
        r.failed();
        QCOMPARE(r.wait_ms(), 3000);
        QCOMPARE(r.failures(), 5);
        r.passed();
        QCOMPARE(r.wait_ms(), 0);
        QCOMPARE(r.failures(), 0);
    }

    // The first free entries cost nothing; the wait starts after them.
    void free_entries_then_the_wait()
    {
        qint64 now = 0;
        PwdRetry r({3, 100, 1000}, [&now] { return now; });
        QList<int> waits;
        for (int i = 0; i < 8; ++i) {
            r.failed();
            waits << r.wait_ms();
        }
        QCOMPARE(waits, (QList<int>{0, 0, 0, 100, 200, 400, 800, 1000}));
        r.passed();
        r.failed();
        QCOMPARE(r.wait_ms(), 0);
    }

    // As shipped: 20 wrong entries in a row are slowed, from 1 s after the
    // third, doubling, to 30 s.
    void slowed_by_default()
    {
        qint64 now = 0;
        PwdRetry r(PwdRetryPolicy::configured(), [&now] { return now; });
        QList<int> waits;
        qint64 waited = 0;
        for (int i = 0; i < 20; ++i) {
            r.failed();
            waits << r.wait_ms();
            waited += r.wait_ms();
            now += r.wait_ms();
        }
        QCOMPARE(waits.mid(0, 9), (QList<int>{0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000}));
        QCOMPARE(waits.last(), 30000);
        QCOMPARE(waited, qint64(31000 + 13 * 30000));
    }
};

QTEST_GUILESS_MAIN(TstPwdRetry)
#include "tst_pwdretry.moc"
