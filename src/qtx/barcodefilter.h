#pragma once
// Tells a barcode scanner's keystroke burst apart from typing. Install it as
// event filter on each widget that should take scans, or let it watch a
// whole widget tree; the callback gets the scanned text. Keys less than
// 0.1 s apart form a burst; the first key of a burst reaches the widget and
// starts the buffer, the rest are swallowed, and a closing Return or Enter
// delivers the whole code. A modifier pressed alone (Shift, Ctrl, Alt, Meta,
// Caps Lock) and a shortcut (a key held with Ctrl, Alt or Meta) are no part
// of any burst: they pass and leave the key time as it was. GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

class QKeyEvent;
class QWidget;

class BarcodeFilter : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void(const QString &code)>;
    // A monotonic clock; tests pass their own.
    using Clock = std::function<std::chrono::nanoseconds()>;

    static constexpr std::chrono::milliseconds BURST_GAP{100};

    explicit BarcodeFilter(Callback callback, QObject *parent = nullptr, Clock clock = {});

    const QString &buffer() const { return m_buffer; }
    // Where timing is tested: the clock from now on; as at construction, its
    // now is the last key time.
    void set_clock(Clock clock);

    // Takes scans on `root` and on every widget inside it, also on those
    // made later, whichever of them has the keyboard focus.
    void watch_tree(QWidget *root);

    // True for a key that is only a modifier or a lock.
    static bool is_modifier_key(int key);
    // True for a key pressed with Ctrl, Alt or Meta held.
    static bool is_shortcut(const QKeyEvent &key);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void install_on(QWidget *root);
    bool seen_below(QObject *watched, const QEvent *event) const;
    bool take_key(const QKeyEvent &key);

    Callback m_callback;
    Clock m_clock;
    QString m_buffer;
    std::chrono::nanoseconds m_last_key;
    bool m_follow_children = false;
    // The key press last let through, and where: the same event reaching
    // a watched parent of that widget is the widget passing it up, not a
    // new key.
    const QEvent *m_passed = nullptr;
    QPointer<QObject> m_passed_to;
};
