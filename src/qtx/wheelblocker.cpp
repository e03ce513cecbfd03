/*
 * Swallows wheel events by the class of the watched object.
 */
#include "qtx/wheelblocker.h"

#include <QEvent>

WheelBlocker::WheelBlocker(const QMetaObject *blocked_class, QObject *parent)
    : QObject(parent), m_class(blocked_class)
{
}

bool WheelBlocker::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true consumes the event; inherits also matches the class itself.
    if (event->type() == QEvent::Wheel && watched->metaObject()->inherits(m_class)) return true;
    return QObject::eventFilter(watched, event);
}
