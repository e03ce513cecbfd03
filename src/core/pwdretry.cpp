/*
 * Compares secrets in a time set only by their lengths, and keeps the wait a PwdRetry imposes.
 * failed counts a wrong entry and sets a deadline on the clock, wait_ms reads what is left of that
 * deadline, and passed clears both.
 */
#include "core/pwdretry.h"

#include "core/appdefs.h"

#include <chrono>

bool secret_equal(QStringView a, QStringView b)
{
    // Every position of the longer text is visited and every difference
    // folded in, so the loop's length and work follow the lengths only.
    const qsizetype n = qMax(a.size(), b.size());
    // Unequal lengths count as a difference from the start, and the shorter text reads as zeros
    // past its end: "ab" against "abc" still runs three rounds.
    char16_t diff = a.size() == b.size() ? 0 : 1;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = i < a.size() ? a[i].unicode() : 0;
        const char16_t cb = i < b.size() ? b[i].unicode() : 0;
        diff |= char16_t(ca ^ cb);
    }
    return diff == 0;
}

namespace {

qint64 pwdretry_steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

PwdRetryPolicy PwdRetryPolicy::configured()
{
    return {VENDOR_CONFIG.pwd_retry_free, VENDOR_CONFIG.pwd_retry_delay_ms,
            VENDOR_CONFIG.pwd_retry_max_ms};
}

PwdRetry::PwdRetry(PwdRetryPolicy policy, Clock now_ms)
    : m_policy(policy), m_now(now_ms ? std::move(now_ms) : Clock(pwdretry_steady_ms))
{
    m_policy.free_tries = qMax(0, m_policy.free_tries);
    m_policy.first_ms = qMax(0, m_policy.first_ms);
    // Negative settings become 0, and max_ms is raised to first_ms so the cap never falls below
    // the first wait.
    m_policy.max_ms = qMax(m_policy.first_ms, m_policy.max_ms);
}

int PwdRetry::wait_ms() const
{
    if (m_until == 0) return 0;
    const qint64 left = m_until - m_now();
    return left > 0 ? int(left) : 0;
}

void PwdRetry::failed()
{
    ++m_failures;
    const int costly = m_failures - m_policy.free_tries;
    if (m_policy.first_ms == 0 || costly <= 0) return;
    qint64 wait = m_policy.first_ms;
    // With 2 free tries, 1000 ms and 30000 ms, the third failure waits 1000 ms and the fourth 2000
    // ms. The eighth reaches 32000 ms and is capped at 30000 ms. Doubling stops once the cap is
    // reached, so long runs of failures cannot overflow.
    for (int i = 1; i < costly && wait < m_policy.max_ms; ++i)
        wait *= 2;
    m_until = m_now() + qMin<qint64>(wait, m_policy.max_ms);
}

void PwdRetry::passed()
{
    m_failures = 0;
    m_until = 0;
}
