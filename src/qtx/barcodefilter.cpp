#include "qtx/barcodefilter.h"

#include "core/debug.h"
#include "qtx/xdefs.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

namespace {

std::chrono::nanoseconds steady_now()
{
    return std::chrono::steady_clock::now().time_since_epoch();
}

} // namespace

BarcodeFilter::BarcodeFilter(Callback callback, QObject *parent, Clock clock)
    : QObject(parent), m_callback(std::move(callback)),
      m_clock(clock ? std::move(clock) : Clock(steady_now)), m_last_key(m_clock())
{
    // A coarse timer may end a few per cent early, before a scanner's next
    // key that still belongs to the burst.
    m_hold_timer.setTimerType(Qt::PreciseTimer);
    m_hold_timer.setSingleShot(true);
    connect(&m_hold_timer, &QTimer::timeout, this, &BarcodeFilter::release_held);
}

BarcodeFilter::~BarcodeFilter() = default;

void BarcodeFilter::set_clock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(steady_now);
    m_last_key = m_clock();
}

void BarcodeFilter::set_before_key(Hook hook)
{
    m_before_key = std::move(hook);
}

void BarcodeFilter::watch_tree(QWidget *root)
{
    if (!root) return;
    m_follow_children = true;
    install_on(root);
}

void BarcodeFilter::install_on(QWidget *root)
{
    // Installing again only moves the filter to the front: never twice.
    root->installEventFilter(this);
    const QList<QWidget *> inner = root->findChildren<QWidget *>();
    for (QWidget *w : inner)
        w->installEventFilter(this);
}

bool BarcodeFilter::is_modifier_key(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

bool BarcodeFilter::is_shortcut(const QKeyEvent &key)
{
    const Qt::KeyboardModifiers mods = key.modifiers();
    if (!(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
    // AltGr arrives as Ctrl+Alt on some systems: with a character it types,
    // it is that character.
    const bool altgr = (mods & Qt::ControlModifier) && (mods & Qt::AltModifier);
    return !(altgr && !key.text().isEmpty() && key.text().front().isPrint());
}

bool BarcodeFilter::is_separator_text(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == QChar(0x1d) || c == QChar(0x1e) || c == QChar(0x04);
    });
}

bool BarcodeFilter::may_be_in_code(const QKeyEvent &key)
{
    const QString text = key.text();
    if (is_separator_text(text)) return true;
    if (is_shortcut(key)) return false;
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.category() != QChar::Other_Control; });
}

bool BarcodeFilter::takes_text(const QObject *target)
{
    // Qt enables input methods exactly on the widgets that take typed text,
    // and drops them when such a widget turns read-only.
    return target && target->isWidgetType() &&
           static_cast<const QWidget *>(target)->testAttribute(Qt::WA_InputMethodEnabled);
}

bool BarcodeFilter::seen_below(QObject *watched, const QEvent *event) const
{
    if (event != m_passed || !m_passed_to || !watched->isWidgetType()) return false;
    for (QObject *o = m_passed_to->parent(); o; o = o->parent())
        if (o == watched) return true;
    return false;
}

bool BarcodeFilter::eventFilter(QObject *watched, QEvent *event)
{
    // A held key handed on now passes every watched widget on its way.
    if (event == m_replaying) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        break;
    case QEvent::KeyRelease: {
        // Each new press comes after one of these: a press at the address of
        // the last one is then a new press.
        m_passed = nullptr;
        // The release of a held key waits with it: a button takes both.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (m_held && !m_held_release && key->key() == m_held->key()) {
            m_held_release.reset(key->clone());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
    case QEvent::ShortcutOverride:
        m_passed = nullptr;
        return QObject::eventFilter(watched, event);
    case QEvent::ChildPolished:
        // A widget is polished before it is first shown, so before any key
        // can reach it.
        if (m_follow_children)
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                install_on(child);
        return QObject::eventFilter(watched, event);
    default:
        return QObject::eventFilter(watched, event);
    }

    // A key the widget did not take goes on to its parent: counted once.
    if (seen_below(watched, event)) return QObject::eventFilter(watched, event);
    if (on_key_press(watched, static_cast<QKeyEvent *>(event))) return true;
    return QObject::eventFilter(watched, event);
}

bool BarcodeFilter::on_key_press(QObject *watched, QKeyEvent *key)
{
    switch (take_key(*key)) {
    case Verdict::Swallow:
        return true;
    case Verdict::Pass:
        // Scanners press Shift between the keys of a code: a modifier alone
        // leaves a held key waiting. Anything else comes after it.
        if (!is_modifier_key(key->key())) release_held();
        break;
    case Verdict::Start:
        release_held();
        if (m_before_key) {
            try {
                m_before_key();
            } catch (const std::exception &e) {
                peekerr("BarcodeFilter: hook before a key failed:", e);
            }
        }
        if (!takes_text(watched)) {
            hold(watched, *key);
            return true;
        }
        break;
    }
    m_passed = key;
    m_passed_to = watched;
    return false;
}

BarcodeFilter::Verdict BarcodeFilter::take_key(const QKeyEvent &key)
{
    // Scanners press Shift for capitals, and people press it a moment before
    // the letter: a modifier alone is no key of a burst.
    if (key.isAutoRepeat() || is_modifier_key(key.key())) return Verdict::Pass;
    // Nor is a key whose text no code holds: an arrow, Tab or Ctrl+V pressed
    // right after another key still does what it says, and a scan it comes
    // within goes on.
    const bool enter = is_enter_key(key.key()) && !is_shortcut(key);
    if (!enter && !may_be_in_code(key)) return Verdict::Pass;

    const std::chrono::nanoseconds now = m_clock();
    const bool fast = now - m_last_key < BURST_GAP;
    // Scanners send separators (GS, 0x1D) as Ctrl+]: within a burst they are
    // part of the code, and typed by hand they are shortcuts.
    if (is_shortcut(key) && !fast) return Verdict::Pass;
    m_last_key = now;

    if (fast) {
        // A key held back was the first of this burst: its text is in the
        // buffer, and its widget never sees it.
        drop_held();
        if (enter) {
            if (!m_buffer.isEmpty()) {
                const QString code = m_buffer;
                m_buffer.clear();
                try {
                    if (m_callback) m_callback(code);
                } catch (const std::exception &e) {
                    peekerr("BarcodeFilter: callback failed:", e);
                }
            }
        } else {
            m_buffer += key.text();
        }
        return Verdict::Swallow;
    }

    // A slow key starts a new buffer. A slow Enter starts an empty one: its
    // carriage return is no part of any code.
    m_buffer = enter ? QString() : key.text();
    return Verdict::Start;
}

void BarcodeFilter::hold(QObject *target, const QKeyEvent &key)
{
    m_held.reset(key.clone());
    m_held_release.reset();
    m_held_to = target;
    m_hold_timer.start(BURST_GAP);
}

void BarcodeFilter::release_held()
{
    m_hold_timer.stop();
    const std::unique_ptr<QKeyEvent> press = std::move(m_held);
    const std::unique_ptr<QKeyEvent> release = std::move(m_held_release);
    const QPointer<QObject> to = m_held_to;
    m_held_to = nullptr;
    if (!press) return;
    for (QKeyEvent *ev : {press.get(), release.get()}) {
        if (!ev || !to) continue;
        m_replaying = ev;
        QCoreApplication::sendEvent(to, ev);
    }
    m_replaying = nullptr;
}

void BarcodeFilter::drop_held()
{
    m_hold_timer.stop();
    m_held.reset();
    m_held_release.reset();
    m_held_to = nullptr;
}
