#pragma once
// Password checks that give a guesser nothing: a comparison whose time does
// not depend on where the texts differ, and a growing wait after wrong
// entries in a row (by default, as the build configuration says: none for
// the first two, then 1 s, doubled for each further one up to 30 s).
// GUI thread (each dialog holds its own PwdRetry).

#include <QStringView>

#include <functional>

// True when both texts are equal; the time taken depends only on their
// lengths, never on their contents.
bool secret_equal(QStringView a, QStringView b);

// How wrong entries are slowed.
struct PwdRetryPolicy
{
    // Wrong entries in a row that cost no wait.
    int free_tries = 0;
    // The wait after the first wrong entry that costs one; doubled for each
    // further one, at most max_ms. 0: no wait ever.
    int first_ms = 0;
    int max_ms = 0;

    // The build configuration's.
    static PwdRetryPolicy configured();
};

class PwdRetry
{
public:
    // A monotonic clock in ms.
    using Clock = std::function<qint64()>;

    // now_ms: tests inject one; the process's steady clock by default.
    explicit PwdRetry(PwdRetryPolicy policy = PwdRetryPolicy::configured(), Clock now_ms = {});

    // How long, in ms, before the next entry may be checked; 0: at once.
    int wait_ms() const;
    // A wrong entry: past the free ones, the wait starts again, longer than
    // the last.
    void failed();
    // A right entry: no wait and no count.
    void passed();

    int failures() const { return m_failures; }
    const PwdRetryPolicy &policy() const { return m_policy; }

private:
    PwdRetryPolicy m_policy;
    Clock m_now;
    int m_failures = 0;
    qint64 m_until = 0;
};
