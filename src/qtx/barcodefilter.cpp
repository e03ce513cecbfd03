#include "qtx/barcodefilter.h"

#include "core/debug.h"
#include "qtx/xdefs.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QWidget>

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
}

void BarcodeFilter::set_clock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(steady_now);
    m_last_key = m_clock();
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

bool BarcodeFilter::seen_below(QObject *watched, const QEvent *event) const
{
    if (event != m_passed || !m_passed_to || !watched->isWidgetType()) return false;
    for (QObject *o = m_passed_to->parent(); o; o = o->parent())
        if (o == watched) return true;
    return false;
}

bool BarcodeFilter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        break;
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        // Each new press comes after one of these: a press at the address of
        // the last one is then a new press.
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
    const auto *key = static_cast<QKeyEvent *>(event);
    if (take_key(*key)) return true;
    m_passed = event;
    m_passed_to = watched;
    return QObject::eventFilter(watched, event);
}

bool BarcodeFilter::take_key(const QKeyEvent &key)
{
    // Scanners press Shift for capitals, and people press it a moment before
    // the letter: neither a modifier alone nor a shortcut is a key of a burst.
    if (key.isAutoRepeat() || is_modifier_key(key.key()) || is_shortcut(key)) return false;

    const std::chrono::nanoseconds now = m_clock();
    const std::chrono::nanoseconds gap = now - m_last_key;
    m_last_key = now;
    const bool enter = is_enter_key(key.key());

    if (gap < BURST_GAP) {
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
        return true;
    }

    // A slow key starts a new buffer and goes on to the widget. A slow Enter
    // starts an empty one: its carriage return is no part of any code.
    m_buffer = enter ? QString() : key.text();
    return false;
}
