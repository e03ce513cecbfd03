/*
 * Tests start_task, which runs a function on the qthread_pool() pool and hands its result, or the
 * exception it threw, to the done or failed callback of a TaskReply. With a TaskContext the
 * callbacks run in the GUI thread and are dropped once the context is deleted. A reply without one
 * is guarded here by a mutex because its callbacks may run on another thread. ContextMutex and
 * backfill_config are tested at the end.
 */
#include "core/error.h"
#include "qtx/base/basetask.h"
#include "qtx/base/contextmutex.h"
#include "qtx/base/qtx_conf.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <stdexcept>

class TstBaseTask : public QObject
{
    Q_OBJECT

private slots:
    // Covers an int result, a QString result and a void function, whose done callback takes no
    // argument.
    void results_reach_the_gui_thread()
    {
        TaskContext ctx;
        QThread *gui = QThread::currentThread();
        bool all_in_gui = true;
        QList<int> ints;
        QStringList texts;
        int voids = 0;
        start_task([] { return 42; }, {&ctx, [&](int v) {
                                           all_in_gui =
                                               all_in_gui && QThread::currentThread() == gui;
                                           ints << v;
                                       }});
        start_task([] { return QStringLiteral("xy"); },
                   {&ctx, [&](const QString &v) {
                        all_in_gui = all_in_gui && QThread::currentThread() == gui;
                        texts << v;
                    }});
        std::atomic<int> worked{0};
        start_task([&worked] { ++worked; }, {&ctx, [&] {
                                                 all_in_gui =
                                                     all_in_gui && QThread::currentThread() == gui;
                                                 ++voids;
                                             }});
        QVERIFY(qthread_pool()->waitForDone(10000));
        // Answers are queued to the GUI thread, so QTRY runs the event loop until all three
        // arrive.
        QTRY_COMPARE(ints.size() + texts.size() + voids, 3);
        QVERIFY(all_in_gui);
        QCOMPARE(ints, QList<int>{42});
        QCOMPARE(texts, QStringList{QStringLiteral("xy")});
        QCOMPARE(worked.load(), 1);
    }

    void failures_reach_the_failure_callback()
    {
        TaskContext ctx;
        QList<TaskError> errors;
        bool done = false;
        start_task([]() -> qint64 { throw TavoError(QStringLiteral("ERR_NO_DB")); },
                   {&ctx, [&](qint64) { done = true; }, [&](const TaskError &e) { errors << e; }});
        QVERIFY(qthread_pool()->waitForDone(10000));
        QTRY_COMPARE(errors.size(), 1);
        QVERIFY(!done);
        QCOMPARE(errors[0].message, QStringLiteral("ERR_NO_DB"));
        // The TaskError holds the thrown exception itself, so rethrowing it gives back a
        // TavoError.
        QVERIFY_THROWS_EXCEPTION(TavoError, std::rethrow_exception(errors[0].exception));
    }

    // A page tells its answers apart by what it captured when it asked.
    void older_answers_can_be_told_apart()
    {
        TaskContext ctx;
        int current = 2;
        QList<int> taken;
        for (int req = 1; req <= 2; ++req)
            start_task([req] { return req * 10; }, {&ctx, [&, req](int v) {
                                                        if (req == current) taken << v;
                                                    }});
        QVERIFY(qthread_pool()->waitForDone(10000));
        // Delivers the queued answers without waiting.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(taken, QList<int>{20});
    }

    void context_deleted_while_the_task_runs()
    {
        auto *ctx = new TaskContext();
        int seen = 0;
        std::atomic<bool> release{false};
        std::atomic<bool> running{false};
        start_task(
            [&] {
                // Signals that the task has started, then spins until release, so that ctx is
                // deleted while the task is still running.
                running = true;
                while (!release.load())
                    QThread::yieldCurrentThread();
                return 1;
            },
            {ctx, [&seen](int) { ++seen; }, [&seen](const TaskError &) { ++seen; }});
        start_task(
            [&]() -> int {
                while (!release.load())
                    QThread::yieldCurrentThread();
                throw std::runtime_error("late failure");
            },
            {ctx, [&seen](int) { ++seen; }, [&seen](const TaskError &) { ++seen; }});
        QTRY_VERIFY(running.load());
        // The page closes during its look-up.
        delete ctx;
        release = true;
        QVERIFY(qthread_pool()->waitForDone(10000));
        QCoreApplication::sendPostedEvents();
        // Neither the result nor the failure reaches a callback once its context is gone.
        QCOMPARE(seen, 0);
    }

    void context_deleted_before_the_answer_is_delivered()
    {
        auto *ctx = new TaskContext();
        int seen = 0;
        start_task([] { return 1; }, {ctx, [&seen](int) { ++seen; }});
        QVERIFY(qthread_pool()->waitForDone(10000));
        // The answer is queued for the GUI thread; the page goes first.
        delete ctx;
        QCoreApplication::sendPostedEvents();
        QCOMPARE(seen, 0);
    }

    void failing_answer_goes_to_the_failure_callback()
    {
        std::mutex m;
        QStringList errors;
        bool done_called = false;
        TaskReply<int> on_pool;
        on_pool.done = [&](int) {
            std::lock_guard<std::mutex> lock(m);
            done_called = true;
            throw std::runtime_error("consumer failed");
        };
        on_pool.failed = [&](const TaskError &e) {
            std::lock_guard<std::mutex> lock(m);
            errors << e.message;
        };
        start_task([] { return 1; }, on_pool);
        // In the GUI thread too: nothing leaves the event handler.
        TaskContext ctx;
        QStringList gui_errors;
        start_task([] { return 2; },
                   {&ctx, [](int) { throw std::runtime_error("page failed"); },
                    [&gui_errors](const TaskError &e) { gui_errors << e.message; }});
        QVERIFY(qthread_pool()->waitForDone(10000));
        QTRY_COMPARE(gui_errors, QStringList{QStringLiteral("page failed")});
        std::lock_guard<std::mutex> lock(m);
        QVERIFY(done_called);
        QCOMPARE(errors, QStringList{QStringLiteral("consumer failed")});
    }

    void failures_without_a_callback_are_dropped()
    {
        start_task([]() -> int { throw std::runtime_error("nobody listens"); });
        bool called = false;
        TaskReply<int> only_done;
        only_done.done = [&called](int) { called = true; };
        start_task([]() -> int { throw std::runtime_error("no failure callback"); }, only_done);
        TaskReply<int> both;
        both.failed = [](const TaskError &) { throw std::runtime_error("failure callback fails"); };
        start_task([]() -> int { throw std::runtime_error("x"); }, both);
        // Exceptions with no failed callback, or thrown by failed itself, go nowhere; the test
        // only needs the pool to finish.
        QVERIFY(qthread_pool()->waitForDone(10000));
        QVERIFY(!called);
    }

    void context_mutex_releases_on_exceptions()
    {
        ContextMutex m;
        try {
            // The guard from scope() holds the lock until it leaves scope, including when an
            // exception is thrown.
            auto guard = m.scope();
            QVERIFY(!m.try_lock());
            throw std::runtime_error("inside");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString(e.what()), QStringLiteral("inside"));
        }
        QVERIFY(m.try_lock());
        m.unlock();
        {
            // ContextMutex works with std::scoped_lock, so it offers lock and unlock as well as
            // try_lock.
            std::scoped_lock lock(m);
            QVERIFY(!m.try_lock());
        }
        QVERIFY(m.try_lock());
        m.unlock();
    }

    void backfill_keeps_present_keys()
    {
        QVariantMap conf{{"a", 1}};
        // Only missing keys are added: "a" keeps 1 and "b" gets 2.
        backfill_config(conf, QVariantMap{{"a", 9}, {"b", 2}});
        QCOMPARE(conf, (QVariantMap{{"a", 1}, {"b", 2}}));
        Record style{{"color", "red"}};
        backfill_config(style, Record{{"font", "x"}, {"color", "blue"}});
        QCOMPARE(style, (Record{{"color", "red"}, {"font", "x"}}));
        QCOMPARE(qtx_conf().font_family, QStringLiteral("Microsoft JhengHei UI"));
        QCOMPARE(qtx_conf().imgs_dir, QStringLiteral("./imgs/"));
        QVERIFY(!qtx_conf().stadalone);
    }
};

QTEST_GUILESS_MAIN(TstBaseTask)
#include "tst_basetask.moc"
