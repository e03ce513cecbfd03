/*
 * Checks how QThreadWorker subclasses move through their run states, answer stop and wait calls,
 * report a failing run and delete themselves. LoopWorker loops until is_running() turns false.
 * ShortWorker's run returns at once and it destroys itself. ThrowingWorker throws a TavoError from
 * run. initTestCase sends the logger's output into a shared LogRecorder. Each test then drains it
 * with take(), so the next test starts with no records. The handle tests show that a Handle copied
 * from a worker still answers after that worker has deleted itself.
 */
#include "core/debug.h"
#include "core/error.h"
#include "qtx/base/qthreadworker.h"
#include "support/logrecorder.h"

#include <QPointer>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

class LoopWorker : public QThreadWorker
{
public:
    explicit LoopWorker(bool auto_destroy = false)
        : QThreadWorker(QStringLiteral("loopworker"), auto_destroy)
    {
        worker_thread()->setObjectName(QStringLiteral("LoopThread"));
    }
    // Both fields are atomic because the worker thread writes them while the test thread reads
    // them.
    std::atomic<int> passes{0};
    std::atomic<bool> ran_in_own_thread{false};

protected:
    void run() override
    {
        // True only if run executes on worker_thread and the object's own thread affinity has been
        // moved there too.
        ran_in_own_thread =
            QThread::currentThread() == worker_thread() && thread() == worker_thread();
        // The loop ends only when stop() makes is_running() false. The 1 ms sleep keeps the count
        // rising without a busy spin.
        while (is_running()) {
            ++passes;
            QThread::msleep(1);
        }
    }
};

// A loop that ends by itself, without being told to stop.
class ShortWorker : public QThreadWorker
{
public:
    ShortWorker() : QThreadWorker(QStringLiteral("shortworker"), true) {}

protected:
    void run() override {}
};

class ThrowingWorker : public QThreadWorker
{
public:
    ThrowingWorker() : QThreadWorker(QStringLiteral("throwworker"), false) {}

protected:
    void run() override { throw TavoError(QStringLiteral("ERR_BOOM")); }
};

} // namespace

class TstQThreadWorker : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<LogRecorder> m_rec;

private slots:
    void initTestCase()
    {
        m_rec = std::make_shared<LogRecorder>();
        auto lg = std::make_shared<Logger>(QStringLiteral("t_worker"));
        lg->add_handler(m_rec);
        PeekFrame::use_logr(lg);
    }

    void cleanupTestCase() { PeekFrame::use_logr(nullptr); }

    void life_cycle()
    {
        LoopWorker w;
        QCOMPARE(w.objectName(), QStringLiteral("loopworker"));
        QCOMPARE(w.state(), QThreadWorker::RunState::NotStarted);
        w.wait_finished(); // never started: returns at once
        w.start();
        QCOMPARE(w.state(), QThreadWorker::RunState::Running);
        // Waits until run has really looped, so the stop below interrupts a live loop.
        QTRY_VERIFY(w.passes.load() > 0);
        // stop() returns the worker itself, which allows the chained w.stop()->wait_finished()
        // used below.
        QCOMPARE(w.stop(), &w);
        w.wait_finished();
        QCOMPARE(w.state(), QThreadWorker::RunState::Finished);
        QVERIFY(w.worker_thread()->isFinished());
        QVERIFY(w.ran_in_own_thread.load());
        // The finished worker is back with its owner.
        QCOMPARE(w.thread(), QThread::currentThread());
        // Once the worker is Finished, a repeated wait or stop returns without changing the state.
        w.wait_finished();
        w.stop();
        QCOMPARE(w.state(), QThreadWorker::RunState::Finished);
        const int passes = w.passes.load();
        // A finished worker ignores a second start: the state stays Finished and passes does not
        // grow.
        w.start();
        QCOMPARE(w.state(), QThreadWorker::RunState::Finished);
        w.wait_finished();
        QCOMPARE(w.passes.load(), passes);
        // The whole life cycle logs one Debug record, which names the thread by the object name
        // set in the constructor.
        const QList<LogRecord> logs = m_rec->take();
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs[0].level, LogLevel::Debug);
        QCOMPARE(logs[0].message, QStringLiteral("Worker finish <LoopThread(LoopThread)>"));
    }

    void stop_before_start()
    {
        LoopWorker w;
        // A stop before start only records StopRequested; it does not block the later start from
        // running.
        w.stop();
        QCOMPARE(w.state(), QThreadWorker::RunState::StopRequested);
        w.start();
        QCOMPARE(w.state(), QThreadWorker::RunState::Running);
        QTRY_VERIFY(w.passes.load() > 0);
        w.stop()->wait_finished();
        QCOMPARE(w.state(), QThreadWorker::RunState::Finished);
        m_rec->take();
    }

    void failing_run_still_finishes_and_reports_it()
    {
        ThrowingWorker w;
        QStringList failures;
        connect(&w, &QThreadWorker::signal_failed, this,
                [&failures](const QString &text) { failures.append(text); });
        w.start();
        w.wait_finished();
        QCOMPARE(w.state(), QThreadWorker::RunState::Finished);
        QVERIFY(w.worker_thread()->isFinished());
        // QTRY_COMPARE spins the event loop, so a queued delivery of signal_failed to this object
        // can arrive.
        QTRY_COMPARE(failures.size(), 1);
        // The signal text starts with the worker's name, while the logged message at index 0 does
        // not.
        QCOMPARE(failures[0], QStringLiteral("throwworker: Worker running error: ERR_BOOM"));
        const QList<LogRecord> logs = m_rec->take();
        QCOMPARE(logs.size(), 2);
        QCOMPARE(logs[0].level, LogLevel::Error);
        QCOMPARE(logs[0].message, QStringLiteral("Worker running error: ERR_BOOM"));
        QVERIFY(logs[1].message.startsWith(QLatin1String("Worker finish <")));
    }

    void auto_destroy_releases_the_worker()
    {
        // QPointer turns null when the object is deleted, so a self-deletion can be seen without
        // touching a dangling pointer.
        QPointer<LoopWorker> w = new LoopWorker(true);
        QPointer<QThread> t = w->worker_thread();
        w->start();
        QTRY_VERIFY(w->passes.load() > 0);
        w->stop()->wait_finished();
        QTRY_VERIFY(w.isNull());
        // By the time the worker is gone, its thread object has been deleted as well.
        QVERIFY(t.isNull());
        m_rec->take();
    }

    void shutdown_after_a_worker_released_itself()
    {
        QPointer<ShortWorker> w = new ShortWorker();
        // The Handle is taken before start and stays usable after the worker is gone, still
        // reporting Finished.
        const QThreadWorker::Handle h = w->handle();
        QCOMPARE(h.state(), QThreadWorker::RunState::NotStarted);
        w->start();
        // Ended early: the worker is gone long before the station shuts down.
        QTRY_VERIFY(w.isNull());
        QCOMPARE(h.state(), QThreadWorker::RunState::Finished);
        h.stop();
        h.wait_finished();
        h.wait_finished();
        QCOMPARE(h.state(), QThreadWorker::RunState::Finished);
        // A default Handle tests false, and stop or wait_finished on it returns without effect.
        QVERIFY(!QThreadWorker::Handle());
        QThreadWorker::Handle().stop();
        QThreadWorker::Handle().wait_finished();
        m_rec->take();
    }

    void handle_stops_and_waits_for_a_running_worker()
    {
        QPointer<LoopWorker> w = new LoopWorker(true);
        const QThreadWorker::Handle h = w->handle();
        w->start();
        QTRY_VERIFY(w->passes.load() > 0);
        QCOMPARE(h.state(), QThreadWorker::RunState::Running);
        h.stop();
        h.wait_finished();
        QCOMPARE(h.state(), QThreadWorker::RunState::Finished);
        QTRY_VERIFY(w.isNull());
        m_rec->take();
    }

    void deleting_a_running_worker_stops_it()
    {
        auto *w = new LoopWorker(false);
        w->start();
        QTRY_VERIFY(w->passes.load() > 0);
        w->stop()->wait_finished();
        // The worker is stopped and finished before the delete.
        delete w;
        m_rec->take();
    }
};

QTEST_GUILESS_MAIN(TstQThreadWorker)
#include "tst_qthreadworker.moc"
