// The show pacer: requests coalesce into one show, a flush shows at once,
// a cancel forgets.

#include "core/textlit.h"
#include "qtx/showpacer.h"

#include <QtTest>

class TstShowPacer : public QObject
{
    Q_OBJECT

private slots:
    void requests_make_one_show()
    {
        int shows = 0;
        ShowPacer pacer([&shows] { ++shows; }, 20);
        QVERIFY(!pacer.due());
        for (int i = 0; i < 1000; ++i)
            pacer.request();
        QVERIFY(pacer.due());
        QCOMPARE(shows, 0);
        QTRY_VERIFY(!pacer.due());
        QCOMPARE(shows, 1);
        // Nothing asked: nothing shown.
        QTest::qWait(50);
        QCOMPARE(shows, 1);
        // Asked again: one more.
        pacer.request();
        pacer.request();
        QTRY_VERIFY(!pacer.due());
        QCOMPARE(shows, 2);
    }

    void flush_and_cancel()
    {
        int shows = 0;
        ShowPacer pacer([&shows] { ++shows; }, 1000);
        pacer.flush();
        QCOMPARE(shows, 0);
        pacer.request();
        pacer.flush();
        QCOMPARE(shows, 1);
        QVERIFY(!pacer.due());
        pacer.request();
        QVERIFY(pacer.due());
        pacer.cancel();
        QVERIFY(!pacer.due());
        QTest::qWait(20);
        QCOMPARE(shows, 1);
        QCOMPARE(pacer.interval_ms(), 1000);
    }
};

QTEST_MAIN(TstShowPacer)
#include "tst_showpacer.moc"
