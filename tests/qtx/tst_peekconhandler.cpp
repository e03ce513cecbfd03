// The console handler: colours by level, a line break after each record,
// records from another thread arriving in order on the bridge's thread, a
// flood kept to the newest records.
#include "qtx/base/peekconbridge.h"
#include "qtx/base/peekconhandler.h"

#include <QThread>
#include <QtTest>

namespace {

// One text a sink received, its colour, and the thread the sink ran on.
struct Line
{
    QString text;
    QString color;
    QThread *thread;
};

} // namespace

class TstPeekConHandler : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void colorsByLevel();
    void fromAnotherThread();
    void runsOfOneColourJoin();
    void floodKeepsTheNewest();
    void outlivesItsBridge();
    void queueKeepsTheNewestAcrossTakes();
    void recordsSharedWithTheQueue();
    void eachTextKeepsItsOwnFormatterAndColour();
};

// With a plain callback the handler calls it directly while logging. Each text ends in a newline
// and its colour comes from the level: ModbusRead #eee, ModbusWrite #F7CA18, error #F40.
void TstPeekConHandler::colorsByLevel()
{
    QList<Line> got;
    auto h = std::make_shared<PeekConHandler>([&](const QString &t, const QString &c) {
        got.append({t, c, QThread::currentThread()});
    });
    Logger logr(QStringLiteral("ModbusWorker"));
    logr.add_handler(h);
    logr.log(LogLevel::ModbusRead, QStringLiteral("addr=1 cnt=1 data=[0]"));
    logr.log(LogLevel::ModbusWrite, QStringLiteral("addr=461 cnt=1 data=[1]"));
    logr.error(QStringLiteral("modbus server error: taken"));
    // Level 25 has no colour entry, so an empty colour is passed.
    logr.log(25, QStringLiteral("no colour"));
    QCOMPARE(got.size(), 4);
    QVERIFY(got[0].text.endsWith(QStringLiteral("ModbusRead] addr=1 cnt=1 data=[0]\n")));
    QCOMPARE(got[0].color, QStringLiteral("#eee"));
    QCOMPARE(got[1].color, QStringLiteral("#F7CA18"));
    QCOMPARE(got[2].color, QStringLiteral("#F40"));
    QCOMPARE(got[3].color, QString());
}

// 50 records logged on another thread reach signal_log in order, and only on this thread.
void TstPeekConHandler::fromAnotherThread()
{
    PeekConBridge bridge;
    auto h = std::make_shared<PeekConHandler>(bridge);
    QString got;
    QList<QThread *> threads;
    connect(&bridge, &PeekConBridge::signal_log, this, [&](const QString &t, const QString &) {
        got += t;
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
    // Delivery goes through the event loop, so it is still pending after the logging thread has
    // finished.
    QTRY_COMPARE_WITH_TIMEOUT(got.count(QLatin1Char('\n')), 50, 10000);
    const QStringList lines = got.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 0; i < 50; ++i)
        QVERIFY(lines[i].endsWith(QStringLiteral("INFO] ") + QString::number(i)));
    QVERIFY(!threads.isEmpty());
    QVERIFY(threads.count(QThread::currentThread()) == threads.size());
}

// One flush sends each run of one colour as one text, in order.
void TstPeekConHandler::runsOfOneColourJoin()
{
    PeekConBridge bridge;
    QList<Line> got;
    connect(&bridge, &PeekConBridge::signal_log, this, [&](const QString &t, const QString &c) {
        got.append({t, c, QThread::currentThread()});
    });
    bridge.post(QStringLiteral("a\n"), QStringLiteral("#eee"));
    bridge.post(QStringLiteral("b\n"), QStringLiteral("#eee"));
    bridge.post(QStringLiteral("c\n"), QStringLiteral("#F40"));
    bridge.post(QStringLiteral("d\n"), QStringLiteral("#eee"));
    // One flush joins adjacent texts of one colour. a and b join. d stays apart from them because
    // c comes between. A second flush finds nothing to send.
    bridge.flush();
    QCOMPARE(got.size(), 3);
    QCOMPARE(got[0].text, QStringLiteral("a\nb\n"));
    QCOMPARE(got[1].text, QStringLiteral("c\n"));
    QCOMPARE(got[1].color, QStringLiteral("#F40"));
    QCOMPARE(got[2].text, QStringLiteral("d\n"));
    got.clear();
    bridge.flush();
    QVERIFY(got.isEmpty());
}

// A bridge for 256 records gets 1000 records: 1000 - 256 = 744 oldest are dropped, and 744 to 999
// remain.
void TstPeekConHandler::floodKeepsTheNewest()
{
    PeekConBridge bridge(256);
    auto h = std::make_shared<PeekConHandler>(bridge);
    Logger logr(QStringLiteral("ModbusWorker"));
    logr.add_handler(h);
    for (int i = 0; i < 1000; ++i)
        logr.log(LogLevel::ModbusRead, QString::number(i));
    // Nothing is delivered before flush; the records wait in the queue.
    QCOMPARE(bridge.queue()->pending(), 256);
    QCOMPARE(bridge.queue()->dropped(), 744);
    QString got;
    connect(&bridge, &PeekConBridge::signal_log, this,
            [&](const QString &t, const QString &) { got += t; });
    bridge.flush();
    const QStringList lines = got.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 256);
    QVERIFY(lines.first().endsWith(QStringLiteral("] 744")));
    QVERIFY(lines.last().endsWith(QStringLiteral("] 999")));
}

// A logger may keep the handler after the console and its bridge are gone.
void TstPeekConHandler::outlivesItsBridge()
{
    auto bridge = std::make_unique<PeekConBridge>(8);
    auto h = std::make_shared<PeekConHandler>(*bridge);
    // The bridge is destroyed before anything is logged; the 20 records after that must not reach
    // it, and the logger still listens at Info.
    bridge.reset();
    Logger logr(QStringLiteral("ModbusWorker"));
    logr.add_handler(h);
    for (int i = 0; i < 20; ++i)
        logr.info(QStringLiteral("after"));
    QVERIFY(logr.listens(LogLevel::Info));
}

// The queue's ring: texts of every kind in order, the oldest dropped when
// full, wherever the ring's first place lies after earlier takes.
void TstPeekConHandler::queueKeepsTheNewestAcrossTakes()
{
    // A ring of 4. The first take drains three texts, so later pushes begin part-way round the
    // ring.
    ConsoleQueue q(4);
    const auto texts = [&q] {
        QString all;
        for (const ConsoleQueue::Run &run : q.take())
            all += run.text;
        return all;
    };
    q.push(QStringLiteral("a\n"));
    q.push(QStringLiteral("b\n"));
    q.push(QStringLiteral("c\n"));
    QCOMPARE(texts(), QStringLiteral("a\nb\nc\n"));
    QCOMPARE(q.pending(), 0);
    auto rec = std::make_shared<LogRecord>();
    rec->time = QDateTime(QDate(2025, 12, 13), QTime(14, 3, 7, 45));
    rec->level = LogLevel::ModbusRead;
    rec->message = QStringLiteral("r");
    // Each round pushes six texts into four places: plain at 0 and 2, lazy at 1, 3 and 5, a record
    // at 4. The two oldest drop, leaving 2, 3, the formatted record and 5, so dropped rises by 2 a
    // round: 2, 4, 6.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 6; ++i) {
            const QString t = QString::number(round) + QString::number(i) + QLatin1Char('\n');
            if (i == 4)
                q.push_record(rec, default_fmtr_c());
            else if (i % 2)
                q.push_lazy([t] { return t; });
            else
                q.push(t);
        }
        QCOMPARE(q.pending(), 4);
        const QString r = QString::number(round);
        QCOMPARE(texts(), r + QStringLiteral("2\n") + r + QStringLiteral("3\n") +
                              default_fmtr_c()->format(*rec) + QStringLiteral("\n") + r +
                              QStringLiteral("5\n"));
        QCOMPARE(q.dropped(), qint64(2 * (round + 1)));
    }
}

// A console's queue keeps the logger's records and makes the lines of
// those still there when it is taken, in their colour.
void TstPeekConHandler::recordsSharedWithTheQueue()
{
    // A queue of 2 holding the logger's records. Message lambdas run only when taken: 5 records
    // are logged, none is made, and take makes only the 2 kept, addr=3 and addr=4, which join as
    // one #eee run.
    auto queue = std::make_shared<ConsoleQueue>(2);
    auto h = std::make_shared<PeekConHandler>(queue, console_color_map(), 0, default_fmtr_c());
    Logger logr(QStringLiteral("ModbusWorker"));
    logr.add_handler(h);
    int made = 0;
    for (int i = 0; i < 5; ++i)
        logr.log(LogLevel::ModbusRead, [&made, i] {
            ++made;
            return QStringLiteral("addr=%1").arg(i);
        });
    QCOMPARE(queue->pending(), 2);
    QCOMPARE(made, 0);
    const QList<ConsoleQueue::Run> runs = queue->take();
    QCOMPARE(made, 2);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].color, QStringLiteral("#eee"));
    const QStringList lines = runs[0].text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith(QStringLiteral(" ModbusRead] addr=3")));
    QVERIFY(lines[1].endsWith(QStringLiteral(" ModbusRead] addr=4")));
}

// The ring's places are reused from take to take and a place keeps the
// formatter and colour of the record it last held: each text is still shown
// with its own, whatever the place held before.
void TstPeekConHandler::eachTextKeepsItsOwnFormatterAndColour()
{
    // A ring of 2 reused each round. The places that held a #111 record and #222 text next hold
    // uncoloured text and a #333 padded record. Three pushes into two places then drop the first,
    // leaving a #111 plain and an uncoloured plain record.
    ConsoleQueue q(2);
    auto rec = std::make_shared<LogRecord>();
    rec->time = QDateTime(QDate(2025, 12, 13), QTime(14, 3, 7, 45));
    rec->level = LogLevel::Info;
    rec->message = QStringLiteral("m");
    const QString plain = default_fmtr_c()->format(*rec) + QLatin1Char('\n');
    const QString padded = default_fmtr()->format(*rec) + QLatin1Char('\n');
    // The two formatters must produce different text, or the checks could not tell which one was
    // used.
    QVERIFY(plain != padded);
    const auto runs = [&q] {
        QStringList out;
        for (const ConsoleQueue::Run &run : q.take())
            out << run.color + QLatin1Char('|') + run.text;
        return out;
    };
    for (int round = 0; round < 3; ++round) {
        q.push_record(rec, default_fmtr_c(), QStringLiteral("#111"));
        q.push(QStringLiteral("t\n"), QStringLiteral("#222"));
        QCOMPARE(runs(),
                 (QStringList{QStringLiteral("#111|") + plain, QStringLiteral("#222|t\n")}));
        q.push(QStringLiteral("u\n"));
        q.push_record(rec, default_fmtr(), QStringLiteral("#333"));
        QCOMPARE(runs(), (QStringList{QStringLiteral("|u\n"), QStringLiteral("#333|") + padded}));
        q.push_record(rec, default_fmtr());
        q.push_record(rec, default_fmtr_c(), QStringLiteral("#111"));
        q.push_record(rec, default_fmtr_c());
        QCOMPARE(runs(),
                 (QStringList{QStringLiteral("#111|") + plain, QStringLiteral("|") + plain}));
    }
    // A handler whose formatter changes hands the new one on.
    auto queue = std::make_shared<ConsoleQueue>(4);
    // The formatter changes between two Info records. Both share #89C4F4, so they come back as one
    // run: plain text, then padded.
    auto h = std::make_shared<PeekConHandler>(queue, console_color_map(), 0, default_fmtr_c());
    h->handle_shared(rec);
    h->set_formatter(default_fmtr());
    h->handle_shared(rec);
    const QList<ConsoleQueue::Run> got = queue->take();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].color, QStringLiteral("#89C4F4"));
    QCOMPARE(got[0].text, plain + padded);
}

// The console path needs no widgets, so no GUI application is created.
QTEST_GUILESS_MAIN(TstPeekConHandler)
#include "tst_peekconhandler.moc"
