// The console handler: colours by level, a line break after each record, and
// records from another thread arriving in order on the receiver's thread.
#include "qtx/base/peekconhandler.h"

#include <QThread>
#include <QtTest>

namespace {

struct Line
{
    QString text;
    QString color;
    QThread *thread;
};

} // namespace

class TestPeekConHandler : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void colorsByLevel();
    void fromAnotherThread();
};

void TestPeekConHandler::colorsByLevel()
{
    auto h = std::make_shared<PeekConHandler>();
    Logger logr(QStringLiteral("ModbusWorker"));
    logr.add_handler(h);
    QList<Line> got;
    connect(h.get(), &PeekConHandler::signal_log, this, [&](const QString &t, const QString &c) {
        got.append({t, c, QThread::currentThread()});
    });
    logr.log(LogLevel::ModbusRead, QStringLiteral("addr=1 cnt=1 data=[0]"));
    logr.log(LogLevel::ModbusWrite, QStringLiteral("addr=461 cnt=1 data=[1]"));
    logr.error(QStringLiteral("modbus server error: taken"));
    logr.log(25, QStringLiteral("no colour"));
    QCOMPARE(got.size(), 4);
    QVERIFY(got[0].text.endsWith(QStringLiteral("ModbusRead] addr=1 cnt=1 data=[0]\n")));
    QCOMPARE(got[0].color, QStringLiteral("#eee"));
    QCOMPARE(got[1].color, QStringLiteral("#F7CA18"));
    QCOMPARE(got[2].color, QStringLiteral("#F40"));
    QCOMPARE(got[3].color, QString());
}

void TestPeekConHandler::fromAnotherThread()
{
    auto h = std::make_shared<PeekConHandler>();
    QStringList got;
    QList<QThread *> threads;
    connect(h.get(), &PeekConHandler::signal_log, this, [&](const QString &t, const QString &) {
        got.append(t);
        threads.append(QThread::currentThread());
    });
    std::unique_ptr<QThread> t(QThread::create([h] {
        Logger logr(QStringLiteral("ModbusWorker"));
        logr.add_handler(h);
        for (int i = 0; i < 50; ++i)
            logr.info(QString::number(i));
    }));
    t->start();
    QVERIFY(t->wait(30000));
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), 50, 10000);
    for (int i = 0; i < 50; ++i)
        QVERIFY(got[i].endsWith(QString::number(i) + QLatin1Char('\n')));
    QVERIFY(threads.count(QThread::currentThread()) == 50);
}

QTEST_GUILESS_MAIN(TestPeekConHandler)
#include "tst_peekconhandler.moc"
