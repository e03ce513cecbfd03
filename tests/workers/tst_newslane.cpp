// The news lane: tasks run on its own thread in the order they were put,
// a fence waits for what came before it, the end runs what is left, and a
// task that throws does not stop the lane.
#include "workers/newslane.h"

#include "core/textlit.h"

#include <QtTest>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

class TstNewsLane : public QObject
{
    Q_OBJECT

private slots:
    void tasks_run_in_order_on_the_lane()
    {
        NewsLane lane(S("TestLane"));
        lane.start({});
        std::vector<int> seen;
        std::atomic<bool> elsewhere{true};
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
        NewsLane lane(S("TestLane"));
        std::vector<QString> order;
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

    // A wake calls the idle function again; what it asks for is honoured.
    void wake_calls_idle_again()
    {
        NewsLane lane(S("TestLane"));
        std::atomic<int> idles{0};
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
