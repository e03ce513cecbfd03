#pragma once
// The time a stopping worker still gives to what it holds: armed once, when
// the stop is asked, and read from any thread (the busy waits of the
// worker's database connection ask it). Once it has passed, the worker
// gives up what it could not finish rather than keep the station from
// ending. Any thread.

#include <atomic>
#include <cstdint>

class StopDeadline
{
public:
    explicit StopDeadline(int budget_ms) : m_budget_ms(budget_ms) {}

    // The deadline is now plus the budget; a later call changes nothing.
    void arm() noexcept;
    bool armed() const noexcept { return m_deadline.load() != 0; }
    bool passed() const noexcept;
    // Milliseconds left before it passes, 0 once it has; `unarmed` while it
    // is not armed.
    int left_ms(int unarmed) const noexcept;

private:
    static int64_t now_ms() noexcept;

    const int m_budget_ms;
    // Steady clock milliseconds; 0 while not armed.
    std::atomic<int64_t> m_deadline{0};
};
