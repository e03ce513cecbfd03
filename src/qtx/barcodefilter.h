#pragma once
// Tells a barcode scanner's keystroke burst apart from typing. Install it as
// event filter on each widget that should take scans, or let it watch a
// whole widget tree; the callback gets the scanned text. Keys less than
// 0.1 s apart form a burst: its first key starts the buffer, the rest are
// swallowed, and a closing Return or Enter delivers the whole code.
//
// A key after a pause may start a burst. A widget that takes typed text (a
// line edit, a text editor, an editable combo box) gets it at once, so that
// typing shows without delay; the owner learns of it beforehand (the hook of
// set_before_key) and can put back what it did once the burst delivers a
// code. Any other widget (a selector, a list, a button) acts on such a key
// only once it is known not to start a burst: when the next key comes after
// the gap, a key that is no part of a burst comes, or the gap passes; a key
// that follows it within the gap makes it the first character of a code,
// and the widget never sees it.
//
// A key that types nothing a code can hold is no part of any burst: it acts
// at once, after a key held back before it, and neither moves the key time
// nor ends a burst it comes within. Such keys are a key without text (an
// arrow, Page Up, Home, End, a function key), one that types a control
// character (Tab, Backspace, Escape) and a shortcut (a key held with Ctrl,
// Alt or Meta: Ctrl+V, Ctrl+A, Ctrl+Z ...). The one exception is the field
// and record separators that scanners send as shortcuts (GS 0x1D as Ctrl+],
// RS 0x1E as Ctrl+^, EOT 0x04 as Ctrl+D): within a burst they are part of
// the code; typed by hand, after a pause, they pass as any other shortcut.
// A modifier pressed alone (Shift, Ctrl, Alt, Meta, Caps Lock) passes too,
// and leaves a key held back waiting: scanners press Shift between the keys
// of a code.
// GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class QKeyEvent;
class QWidget;

class BarcodeFilter : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void(const QString &code)>;
    using Hook = std::function<void()>;
    // A monotonic clock; tests pass their own.
    using Clock = std::function<std::chrono::nanoseconds()>;

    static constexpr std::chrono::milliseconds BURST_GAP{100};

    explicit BarcodeFilter(Callback callback, QObject *parent = nullptr, Clock clock = {});
    ~BarcodeFilter() override;

    const QString &buffer() const { return m_buffer; }
    // Where timing is tested: the clock from now on; as at construction, its
    // now is the last key time.
    void set_clock(Clock clock);
    // Runs before each key that may start a burst acts on its widget: what
    // the owner records there is what a scan that starts with that key must
    // leave as it was. The callback of that scan runs after it.
    void set_before_key(Hook hook);

    // Takes scans on `root` and on every widget inside it, also on those
    // made later, whichever of them has the keyboard focus.
    void watch_tree(QWidget *root);

    // True for a key that is only a modifier or a lock.
    static bool is_modifier_key(int key);
    // True for a key pressed with Ctrl, Alt or Meta held.
    static bool is_shortcut(const QKeyEvent &key);
    // True for a text of the separators a scanner sends within a code only
    // (GS, RS, EOT).
    static bool is_separator_text(const QString &text);
    // False for a key whose text no code holds: none, control characters
    // other than the separators, or a shortcut's. Return and Enter, which
    // close a code, are no part of it either.
    static bool may_be_in_code(const QKeyEvent &key);
    // True for a widget that shows a typed key at once: one that takes text.
    static bool takes_text(const QObject *target);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What becomes of a key press.
    enum class Verdict {
        Pass,    // no part of a burst
        Swallow, // a later key of a burst
        Start,   // after a pause: may start a burst
    };

    void install_on(QWidget *root);
    bool seen_below(QObject *watched, const QEvent *event) const;
    bool on_key_press(QObject *watched, QKeyEvent *key);
    Verdict take_key(const QKeyEvent &key);
    void hold(QObject *target, const QKeyEvent &key);
    // The held key goes to its widget after all; drop_held forgets it.
    void release_held();
    void drop_held();

    Callback m_callback;
    Hook m_before_key;
    Clock m_clock;
    QString m_buffer;
    std::chrono::nanoseconds m_last_key;
    bool m_follow_children = false;
    // The key press last let through, and where: the same event reaching
    // a watched parent of that widget is the widget passing it up, not a
    // new key.
    const QEvent *m_passed = nullptr;
    QPointer<QObject> m_passed_to;
    // A key held back from a widget that does not take text, its release
    // when that came too, and the event being handed on to it now.
    std::unique_ptr<QKeyEvent> m_held;
    std::unique_ptr<QKeyEvent> m_held_release;
    QPointer<QObject> m_held_to;
    const QEvent *m_replaying = nullptr;
    QTimer m_hold_timer;
};
