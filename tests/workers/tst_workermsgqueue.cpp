// A worker's request queue: first in, first out across threads, and its
// descriptor, readable once a message is put or the queue is woken, for a
// taker that sleeps in poll().
#include "workers/workermsgqueue.h"

#include <QtTest>

#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {

bool readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

void drain(int fd)
{
    uint64_t n = 0;
    [[maybe_unused]] const ssize_t r = ::read(fd, &n, sizeof n);
}

} // namespace

class TstWorkerMsgQueue : public QObject
{
    Q_OBJECT

private slots:
    void messages_in_order_from_another_thread()
    {
        WorkerMsgQueue q;
        std::thread putter([&q] {
            for (int i = 1; i <= 100; ++i)
                q.put_msg({.id = WorkerMsgId::read_tool_rt_info, .index = i});
        });
        putter.join();
        QVERIFY(!q.empty());
        const std::deque<WorkerMsg> got = q.take_all();
        QCOMPARE(got.size(), std::size_t(100));
        for (int i = 0; i < 100; ++i)
            QCOMPARE(got[std::size_t(i)].index, i + 1);
        QVERIFY(q.empty());
    }

    void descriptor_readable_on_put_and_wake()
    {
        WorkerMsgQueue q;
        const int fd = q.wake_fd();
        QVERIFY(fd >= 0);
        QVERIFY(!readable(fd, 0));
        std::thread putter([&q] { q.put_msg({.id = WorkerMsgId::serv_startup}); });
        QVERIFY(readable(fd, 10000));
        putter.join();
        drain(fd);
        QVERIFY(!readable(fd, 0));
        q.take_all();
        q.wake();
        QVERIFY(readable(fd, 0));
        drain(fd);
        // A wake ends a wait without a message.
        std::thread waker([&q] {
            QThread::msleep(50);
            q.wake();
        });
        QElapsedTimer t;
        t.start();
        QVERIFY(!q.wait(20000));
        waker.join();
        QVERIFY(t.elapsed() < 10000);
    }

    // The descriptor tells of the first message put in the empty queue; the
    // taker takes everything queued since, so later puts need not tell.
    void descriptor_told_once_until_taken()
    {
        WorkerMsgQueue q;
        const int fd = q.wake_fd();
        q.put_msg({.id = WorkerMsgId::serv_startup});
        QVERIFY(readable(fd, 0));
        drain(fd);
        q.put_msg({.id = WorkerMsgId::serv_startup});
        QVERIFY(!readable(fd, 0));
        QCOMPARE(q.take_all().size(), std::size_t(2));
        q.put_msg({.id = WorkerMsgId::serv_startup});
        QVERIFY(readable(fd, 0));
        drain(fd);
        QCOMPARE(q.take_all().size(), std::size_t(1));
    }

    // A pause lasts whatever is put meanwhile; a wake ends it.
    void pause_ends_at_a_wake_only()
    {
        WorkerMsgQueue q;
        QElapsedTimer t;
        t.start();
        std::thread putter([&q] { q.put_msg({.id = WorkerMsgId::serv_startup}); });
        q.pause(400);
        putter.join();
        // Ended by the put, it would have returned at once.
        QVERIFY(t.elapsed() >= 200);
        std::thread waker([&q] {
            QThread::msleep(50);
            q.wake();
        });
        t.restart();
        q.pause(20000);
        waker.join();
        QVERIFY(t.elapsed() < 10000);
    }

    // A wake made while the taker was busy (a stop, a taken batch) ends its
    // next wait or pause at once, and only that one.
    void wake_before_a_wait_is_not_slept_through_data()
    {
        QTest::addColumn<bool>("pause");
        QTest::newRow("wait") << false;
        QTest::newRow("pause") << true;
    }
    void wake_before_a_wait_is_not_slept_through()
    {
        QFETCH(bool, pause);
        WorkerMsgQueue q;
        const auto sleep = [&](int ms) {
            if (pause)
                q.pause(ms);
            else
                q.wait(ms);
        };
        std::thread waker([&q] { q.wake(); });
        waker.join();
        QElapsedTimer t;
        t.start();
        sleep(20000);
        QVERIFY(t.elapsed() < 10000);
        t.restart();
        sleep(300);
        QVERIFY(t.elapsed() >= 200);
    }
};

QTEST_GUILESS_MAIN(TstWorkerMsgQueue)
#include "tst_workermsgqueue.moc"
