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

private:
    struct Seen
    {
        QList<QVariant> finished;
        QList<QVariant> errors;
        bool all_in_gui = true;
    };

    void watch(TaskSignals &sig, Seen &seen)
    {
        QThread *gui = QThread::currentThread();
        // Slots without a context object still run in the GUI thread.
        connect(&sig, &TaskSignals::finished, [&seen, gui](const QVariant &v) {
            seen.all_in_gui = seen.all_in_gui && QThread::currentThread() == gui;
            seen.finished << v;
        });
        connect(&sig, &TaskSignals::error, [&seen, gui](const QVariant &v) {
            seen.all_in_gui = seen.all_in_gui && QThread::currentThread() == gui;
            seen.errors << v;
        });
    }

private slots:
    void results_reach_the_gui_thread()
    {
        TaskSignals sig;
        Seen seen;
        watch(sig, seen);
        (new SimpTask([] { return QVariant(42); }, &sig))->start();
        (new SimpTask(
             [](const QVariantList &a) {
                 return QVariant(a.value(0).toInt() - a.value(1).toInt());
             },
             QVariantList{10, 3}, &sig))
            ->start();
        (new SimpTask(
             [](const QVariantMap &kw) {
                 return QVariant(kw.value("a").toString() + kw.value("b").toString());
             },
             QVariantMap{{"b", "y"}, {"a", "x"}}, &sig))
            ->start();
        QVERIFY(qthread_pool()->waitForDone(10000));
        QTRY_COMPARE(seen.finished.size(), 3);
        QVERIFY(seen.errors.isEmpty());
        QVERIFY(seen.all_in_gui);
        QList<QVariant> got = seen.finished;
        QVERIFY(got.contains(QVariant(42)));
        QVERIFY(got.contains(QVariant(7)));
        QVERIFY(got.contains(QVariant(QStringLiteral("xy"))));
    }

    void failures_reach_the_error_channel()
    {
        TaskSignals sig;
        Seen seen;
        watch(sig, seen);
        (new SimpTask([]() -> QVariant { throw TavoError(QStringLiteral("ERR_NO_DB")); }, &sig))
            ->start();
        QVERIFY(qthread_pool()->waitForDone(10000));
        QTRY_COMPARE(seen.errors.size(), 1);
        QVERIFY(seen.finished.isEmpty());
        const TaskError err = seen.errors[0].value<TaskError>();
        QCOMPARE(err.message, QStringLiteral("ERR_NO_DB"));
        QVERIFY_THROWS_EXCEPTION(TavoError, std::rethrow_exception(err.exception));
        QCOMPARE(task_error_text(seen.errors[0]), QStringLiteral("ERR_NO_DB"));
    }

    void session_tags_travel_with_answers()
    {
        TaskSignals sig;
        Seen seen;
        watch(sig, seen);
        (new SimpTask([] { return QVariant(5); }, &sig, QVariant(QStringLiteral("count-1"))))
            ->start();
        QVERIFY(qthread_pool()->waitForDone(10000));
        (new SimpTask([]() -> QVariant { throw std::runtime_error("disk gone"); }, &sig,
                      QVariant(QStringLiteral("count-2"))))
            ->start();
        QVERIFY(qthread_pool()->waitForDone(10000));
        QTRY_COMPARE(seen.finished.size() + seen.errors.size(), 2);
        const TaggedValue ok = seen.finished.value(0).value<TaggedValue>();
        QCOMPARE(ok.sess, QVariant(QStringLiteral("count-1")));
        QCOMPARE(ok.value, QVariant(5));
        const TaggedValue bad = seen.errors.value(0).value<TaggedValue>();
        QCOMPARE(bad.sess, QVariant(QStringLiteral("count-2")));
        QCOMPARE(bad.value.value<TaskError>().message, QStringLiteral("disk gone"));
        QCOMPARE(task_error_text(seen.errors.value(0)), QStringLiteral("disk gone"));
    }

    void signals_deleted_while_the_task_runs()
    {
        auto *sig = new TaskSignals();
        int seen = 0;
        connect(sig, &TaskSignals::finished, [&seen](const QVariant &) { ++seen; });
        connect(sig, &TaskSignals::error, [&seen](const QVariant &) { ++seen; });
        std::atomic<bool> release{false};
        std::atomic<bool> running{false};
        (new SimpTask(
             [&] {
                 running = true;
                 while (!release.load())
                     QThread::yieldCurrentThread();
                 return QVariant(1);
             },
             sig))
            ->start();
        (new SimpTask(
             [&]() -> QVariant {
                 while (!release.load())
                     QThread::yieldCurrentThread();
                 throw std::runtime_error("late failure");
             },
             sig))
            ->start();
        QTRY_VERIFY(running.load());
        // The page closes during its look-up.
        delete sig;
        release = true;
        QVERIFY(qthread_pool()->waitForDone(10000));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(seen, 0);
    }

    void signals_deleted_before_the_answer_is_delivered()
    {
        auto *sig = new TaskSignals();
        int seen = 0;
        connect(sig, &TaskSignals::finished, [&seen](const QVariant &) { ++seen; });
        (new SimpTask([] { return QVariant(1); }, sig))->start();
        QVERIFY(qthread_pool()->waitForDone(10000));
        // The answer is queued for the GUI thread; the page goes first.
        delete sig;
        QCoreApplication::sendPostedEvents();
        QCOMPARE(seen, 0);
    }

    void callback_failure_goes_to_its_error()
    {
        std::mutex m;
        QStringList errors;
        bool finished_called = false;
        TaskCallback cb;
        cb.finished = [&](const QVariant &) {
            std::lock_guard<std::mutex> lock(m);
            finished_called = true;
            throw std::runtime_error("consumer failed");
        };
        cb.error = [&](const QVariant &v) {
            std::lock_guard<std::mutex> lock(m);
            errors << task_error_text(v);
        };
        (new SimpTask([] { return QVariant(1); }, cb))->start();
        QVERIFY(qthread_pool()->waitForDone(10000));
        std::lock_guard<std::mutex> lock(m);
        QVERIFY(finished_called);
        QCOMPARE(errors, QStringList{QStringLiteral("consumer failed")});
    }

    void failures_without_a_channel_are_dropped()
    {
        (new SimpTask([]() -> QVariant { throw std::runtime_error("nobody listens"); }))->start();
        TaskCallback only_finished;
        bool called = false;
        only_finished.finished = [&called](const QVariant &) { called = true; };
        (new SimpTask([]() -> QVariant { throw std::runtime_error("no error callback"); },
                      only_finished))
            ->start();
        TaskCallback both;
        both.error = [](const QVariant &) { throw std::runtime_error("error callback fails"); };
        (new SimpTask([]() -> QVariant { throw std::runtime_error("x"); }, both))->start();
        QVERIFY(qthread_pool()->waitForDone(10000));
        QVERIFY(!called);
        passthru(QVariant(1));
    }

    void base_task_returns_nothing()
    {
        QVariant got = QVariant(1);
        TaskCallback cb;
        cb.finished = [&got](const QVariant &v) { got = v; };
        (new BaseTask(cb))->start();
        QVERIFY(qthread_pool()->waitForDone(10000));
        QVERIFY(!got.isValid());
    }

    void context_mutex_releases_on_exceptions()
    {
        ContextMutex m;
        try {
            auto guard = m.scope();
            QVERIFY(!m.try_lock());
            throw std::runtime_error("inside");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString(e.what()), QStringLiteral("inside"));
        }
        QVERIFY(m.try_lock());
        m.unlock();
        {
            std::scoped_lock lock(m);
            QVERIFY(!m.try_lock());
        }
        QVERIFY(m.try_lock());
        m.unlock();
    }

    void backfill_keeps_present_keys()
    {
        QVariantMap conf{{"a", 1}};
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
