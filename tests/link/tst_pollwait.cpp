// The poll() waits the looping workers share: how long a poll may sleep
// before a timer, and the deadline descriptor that lets it sleep with no
// timeout at all.
#include "link/pollwait.h"

#include <QElapsedTimer>
#include <QtTest>

#include <chrono>
#include <limits>

namespace {

double steady_secs()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Whether the deadline's descriptor becomes readable within `ms`.
bool fires_within(const PollDeadline &d, int ms)
{
    pollfd p{d.fd(), POLLIN, 0};
    return poll_retrying(&p, 1, ms) == 1 && (p.revents & POLLIN);
}

} // namespace

class TstPollWait : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void waitBeforeATimer_data();
    void waitBeforeATimer();
    void deadlineFiresOncePassed();
    void deadlineMovedOrCleared();
};

void TstPollWait::waitBeforeATimer_data()
{
    QTest::addColumn<double>("due");
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("ms");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("no timer") << inf << 500 << 500;
    QTest::newRow("beyond the cap") << 100.7 << 500 << 500;
    QTest::newRow("due already") << 99.0 << 500 << 0;
    QTest::newRow("due now") << 100.0 << 500 << 0;
    // The whole ms beyond it: the timer runs once the clock has passed it.
    QTest::newRow("in 2.5 ms") << 100.0025 << 500 << 3;
    QTest::newRow("in 10 ms") << 100.010 << 500 << 11;
    QTest::newRow("cap 0") << 100.010 << 0 << 0;
}

void TstPollWait::waitBeforeATimer()
{
    QFETCH(double, due);
    QFETCH(int, cap);
    QFETCH(int, ms);
    QCOMPARE(poll_wait_ms(due, 100.0, cap), ms);
}

void TstPollWait::deadlineFiresOncePassed()
{
    PollDeadline d;
    QVERIFY(d.valid());
    QElapsedTimer took;
    took.start();
    const double now = steady_secs();
    d.set(now + 0.05, now);
    QVERIFY(fires_within(d, 5000));
    QVERIFY(steady_secs() > now + 0.05);
    QVERIFY(took.elapsed() >= 49);
    d.fired();
    // Read empty, and not set again until asked.
    QVERIFY(!fires_within(d, 100));
    // A deadline passed already fires at once.
    d.set(now, steady_secs());
    QVERIFY(fires_within(d, 5000));
}

void TstPollWait::deadlineMovedOrCleared()
{
    PollDeadline d;
    QVERIFY(d.valid());
    const double now = steady_secs();
    d.set(now + 60, now);
    QVERIFY(!fires_within(d, 50));
    // Moved nearer: it fires then.
    d.set(now + 0.02, now);
    QVERIFY(fires_within(d, 5000));
    d.fired();
    d.set(steady_secs() + 0.02, steady_secs());
    // Cleared: no timer, nothing fires.
    d.set(std::numeric_limits<double>::infinity(), steady_secs());
    QVERIFY(!fires_within(d, 100));
}

QTEST_GUILESS_MAIN(TstPollWait)
#include "tst_pollwait.moc"
