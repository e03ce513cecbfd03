// The news lane: tasks run on its own thread in the order they were put,
// a stream of takes is paced and sparse takes are not, a fence waits for
// what came before it, the end runs what is left, and a task that throws
// does not stop the lane.
#include "workers/newslane.h"

#include "core/textlit.h"

#include <QtTest>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

class TstNewsLane : public QObject
{
    Q_OBJECT

private slots:
    void tasks_run_in_order_on_the_lane()
    {
        // What the tasks touch outlives the lane, a failed check included.
        std::vector<int> seen;
        std::atomic<bool> elsewhere{true};
        NewsLane lane(S("TestLane"));
        lane.start({});
        const auto owner = std::this_thread::get_id();
        for (int i = 0; i < 1000; ++i) {
            lane.put([&, i] {
                seen.push_back(i);
                if (std::this_thread::get_id() == owner) elsewhere = false;
            });
            // Kicked now and then: puts between kicks wait for the next.
            if (i % 7 == 0) lane.kick();
        }
        lane.fence();
        QCOMPARE(seen.size(), size_t(1000));
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(seen[size_t(i)], i);
        QVERIFY(elsewhere);
        lane.finish();
    }

    // Unkicked tasks are not lost: a fence or the end runs them, then the
    // idle function and the last task.
    void finish_runs_what_is_left_then_the_last_task()
    {
        std::vector<QString> order;
        NewsLane lane(S("TestLane"));
        lane.start([&order] {
            order.push_back(S("idle"));
            return -1;
        });
        lane.put([&order] { order.push_back(S("a")); });
        lane.put([] { throw std::runtime_error("refused"); });
        lane.put([&order] { order.push_back(S("b")); });
        lane.finish([&order] { order.push_back(S("last")); });
        QVERIFY(!lane.running());
        const std::vector<QString> want{S("a"), S("b"), S("idle")};
        QVERIFY(order.size() >= 3);
        QCOMPARE(order[0], want[0]);
        QCOMPARE(order[1], want[1]);
        QCOMPARE(order.back(), S("last"));
        QCOMPARE(order[order.size() - 2], S("idle"));
    }

    // Before the lane starts and after it ends, a task runs at once on the
    // caller's thread and a fence does not wait.
    void stopped_lane_runs_tasks_at_once()
    {
        NewsLane lane(S("TestLane"));
        int ran = 0;
        lane.put([&ran] { ++ran; });
        QCOMPARE(ran, 1);
        lane.fence();
        lane.start({});
        lane.finish();
        lane.put([&ran] { ++ran; });
        QCOMPARE(ran, 2);
    }

    // After a take soon after another (a stream) the lane pauses: what is
    // put meanwhile, kicked or not, waits for the pause's end (here a fence)
    // and is taken in one run (no idle call between its tasks).
    void tasks_put_in_a_pause_wait_for_its_end()
    {
        std::atomic<int> idles{0};
        // Each task notes how many idle calls came before it.
        std::vector<std::pair<QString, int>> ran;
        NewsLane lane(S("TestLane"), std::chrono::hours(1), std::chrono::hours(1));
        lane.start([&idles] {
            ++idles;
            return -1;
        });
        const auto task = [&](const QString &name) {
            return [&ran, &idles, name] { ran.emplace_back(name, idles.load()); };
        };
        // The first take is no stream yet: no pause after it.
        lane.put(task(S("a")));
        lane.kick();
        QTRY_COMPARE(idles.load(), 1);
        lane.put(task(S("b")));
        lane.kick();
        QTRY_COMPARE(idles.load(), 2);
        // The second, soon after: a pause follows.
        lane.put(task(S("c")));
        lane.kick();
        // Time enough for a lane that does not pause to run it alone.
        QTest::qWait(20);
        lane.put(task(S("d")));
        lane.kick();
        lane.fence();
        const std::vector<std::pair<QString, int>> want{
            {S("a"), 0}, {S("b"), 1}, {S("c"), 2}, {S("d"), 2}};
        QCOMPARE(ran, want);
        lane.finish();
    }

    // Takes far apart (a live curve's news) are no stream: after each the
    // lane sleeps until the next kick, which it follows at once, without a
    // pause's wake-up in between.
    void sparse_takes_do_not_pause()
    {
        std::atomic<int> ran{0};
        NewsLane lane(S("TestLane"), std::chrono::hours(1), std::chrono::milliseconds(5));
        lane.start({});
        for (int i = 1; i <= 3; ++i) {
            // Past the stream gap.
            QTest::qWait(20);
            lane.put([&ran] { ++ran; });
            lane.kick();
            QTRY_COMPARE_WITH_TIMEOUT(ran.load(), i, 5000);
        }
        lane.finish();
    }

    // A fence in a pause returns once what came before it ran, and a lane
    // gone to sleep with nothing to do still wakes at a kick.
    void fence_and_kick_after_a_pause()
    {
        std::vector<int> seen;
        std::atomic<bool> later{false};
        NewsLane lane(S("TestLane"));
        lane.start({});
        lane.put([&seen] { seen.push_back(1); });
        lane.kick();
        lane.put([&seen] { seen.push_back(2); });
        lane.fence();
        QCOMPARE(seen, (std::vector<int>{1, 2}));
        // Long past any pause: the lane sleeps until kicked.
        QTest::qWait(50);
        lane.put([&later] { later = true; });
        lane.kick();
        QTRY_VERIFY(later.load());
        lane.finish();
    }

    // A wake calls the idle function again; what it asks for is honoured.
    void wake_calls_idle_again()
    {
        std::atomic<int> idles{0};
        NewsLane lane(S("TestLane"));
        lane.start([&idles] {
            ++idles;
            return -1;
        });
        lane.put([] {});
        lane.fence();
        const int before = idles.load();
        lane.wake();
        QTRY_VERIFY(idles.load() > before);
        lane.finish();
    }
};

QTEST_GUILESS_MAIN(TstNewsLane)
#include "tst_newslane.moc"
