#include "qtx/barcodefilter.h"

#include "core/debug.h"
#include "qtx/xdefs.h"

#include <QKeyEvent>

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

bool BarcodeFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->isAutoRepeat()) return QObject::eventFilter(watched, event);

    const std::chrono::nanoseconds now = m_clock();
    const std::chrono::nanoseconds gap = now - m_last_key;
    m_last_key = now;
    const bool enter = is_enter_key(key->key());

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
            m_buffer += key->text();
        }
        return true;
    }

    // A slow key starts a new buffer and goes on to the widget. A slow Enter
    // starts an empty one: its carriage return is no part of any code.
    m_buffer = enter ? QString() : key->text();
    return QObject::eventFilter(watched, event);
}
