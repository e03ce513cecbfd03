#pragma once
// Paces a view's showing of what it holds: request() after every change of
// its state, and the show runs once for all the changes that came since,
// at most once an interval, on the ticks of a clock that every pacer of the
// same interval shares (so the views of a page show together, in one turn
// of the event loop). A view fed thousands of changes a second draws its
// newest state a few times a second; what it skips drawing is only
// drawing. GUI thread.

#include <QObject>
#include <QTimer>

#include <functional>

class ShowPacer : public QObject
{
    Q_OBJECT

public:
    // About thirty shows a second at most.
    static constexpr int DEFAULT_INTERVAL_MS = 33;

    explicit ShowPacer(std::function<void()> show, int interval_ms = DEFAULT_INTERVAL_MS,
                       QObject *parent = nullptr);

    // A show is wanted: at the next tick, an interval after the last show
    // at the earliest.
    void request();
    // Whether a requested show waits.
    bool due() const { return m_timer.isActive(); }
    // Shows now when a show waits (for a hand-over or a hide that must see
    // the newest state).
    void flush();
    // Forgets a waiting show (the view hides or shows everything itself).
    void cancel() { m_timer.stop(); }
    int interval_ms() const { return m_interval_ms; }

private:
    void run();

    std::function<void()> m_show;
    int m_interval_ms;
    QTimer m_timer;
    qint64 m_last_ms = 0; // steady clock; 0: never shown
};
