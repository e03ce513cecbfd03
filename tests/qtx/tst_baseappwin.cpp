/*
 * Checks that BaseAppWin keeps the application it is given, using qApp when none is passed, and
 * keeps the given parent; also that every BaseLoading call runs without effect, with running()
 * false before and after.
 */
#include "qtx/base/baseloading.h"
#include "qtx/baseappwin.h"

#include <QtTest>

class TstBaseAppWin : public QObject
{
    Q_OBJECT

private slots:
    void carries_the_application()
    {
        BaseAppWin win;
        QCOMPARE(win.app(), qApp);
        QApplication *const given = qApp;
        BaseAppWin child(given, &win);
        QCOMPARE(child.app(), given);
        QCOMPARE(child.parentWidget(), &win);
    }

    void loading_interface_does_nothing()
    {
        BaseLoading loading;
        QVERIFY(!loading.running());
        // Even after start(), running() stays false at the end of the sequence.
        loading.start(QStringLiteral("50%"), QStringLiteral("exporting"));
        loading.set_text(QStringLiteral("60%"));
        loading.set_msg(QStringLiteral("still exporting"));
        loading.adjust_info_pos();
        loading.stop();
        QVERIFY(!loading.running());
    }
};

QTEST_MAIN(TstBaseAppWin)
#include "tst_baseappwin.moc"
