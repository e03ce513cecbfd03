/*
 * A one-shot deadline on the steady clock, in milliseconds: the first arm() fixes it, any thread
 * reads it, and 0 means unarmed.
 */
#include "workers/stopdeadline.h"

#include <algorithm>
#include <chrono>

int64_t StopDeadline::now_ms() noexcept
{
    using namespace std::chrono;
    // Never 0, which stands for "not armed".
    return std::max<int64_t>(
        1, duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void StopDeadline::arm() noexcept
{
    int64_t none = 0;
    // Only a call that still finds 0 stores its deadline; every later arm loses the exchange.
    m_deadline.compare_exchange_strong(none, now_ms() + m_budget_ms);
}

bool StopDeadline::passed() const noexcept
{
    const int64_t d = m_deadline.load();
    return d != 0 && now_ms() >= d;
}

int StopDeadline::left_ms(int unarmed) const noexcept
{
    const int64_t d = m_deadline.load();
    if (d == 0) return unarmed;
    return int(std::clamp<int64_t>(d - now_ms(), 0, m_budget_ms));
}
