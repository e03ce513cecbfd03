// The single-instance lock: a second holder is refused, a release lets the
// next one in, and a child process does not keep the name.

#include "shell/applock.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUuid>
#include <QtTest>

namespace {

// A name of this run only, so a station running on the host is never touched.
QString test_name()
{
    return QStringLiteral("TavoSingletonTest-") + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

class TestAppLock : public QObject
{
    Q_OBJECT

private slots:
    void second_instance_is_refused()
    {
        const QString name = test_name();
        SingletonAppLock first(name);
        QVERIFY(!first.running());
        QVERIFY(first.held());
        SingletonAppLock second(name);
        QVERIFY(second.running());
        QVERIFY(!second.held());
    }

    void release_lets_the_next_in_once()
    {
        const QString name = test_name();
        SingletonAppLock first(name);
        first.release();
        first.release();
        QVERIFY(!first.held());
        SingletonAppLock next(name);
        QVERIFY(!next.running());
        SingletonAppLock third(name);
        QVERIFY(third.running());
    }

    void ends_with_its_holder()
    {
        const QString name = test_name();
        {
            SingletonAppLock first(name);
            QVERIFY(!first.running());
        }
        SingletonAppLock after(name);
        QVERIFY(!after.running());
    }

    // A restarted station starts while children of the old one may still
    // run: they must not hold the name.
    void children_do_not_inherit_the_lock()
    {
        const QString name = test_name();
        auto first = std::make_unique<SingletonAppLock>(name);
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        first->release();
        SingletonAppLock next(name);
        QVERIFY(!next.running());
        child.kill();
        child.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestAppLock)
#include "tst_applock.moc"
