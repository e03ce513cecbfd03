#pragma once
// Password checks that give a guesser nothing: a comparison whose time does
// not depend on where the texts differ, and a growing wait after wrong
// entries (the build configuration's pwd_retry_delay_ms after the first,
// doubled for each further one up to pwd_retry_max_ms; 0 waits never).
// GUI thread (each dialog holds its own PwdRetry).

#include <QStringView>

#include <functional>

// True when both texts are equal; the time taken depends only on their
// lengths, never on their contents.
bool secret_equal(QStringView a, QStringView b);

class PwdRetry
{
public:
    // now_ms: a monotonic clock in ms (tests inject one); the process's
    // steady clock by default.
    explicit PwdRetry(int first_ms, int max_ms, std::function<qint64()> now_ms = {});
    // With the build configuration's delays.
    PwdRetry();

    // How long, in ms, before the next entry may be checked; 0: at once.
    int wait_ms() const;
    // A wrong entry: the wait starts again, longer than the last.
    void failed();
    // A right entry: no wait and no count.
    void passed();

    int failures() const { return m_failures; }

private:
    int m_first_ms;
    int m_max_ms;
    std::function<qint64()> m_now;
    int m_failures = 0;
    qint64 m_until = 0;
};
