#include "qtx/base/peekconbridge.h"

#include <QTimer>

PeekConBridge::PeekConBridge(int max_waiting, QObject *parent)
    : QObject(parent), m_queue(std::make_shared<ConsoleQueue>(max_waiting)),
      m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &PeekConBridge::flush);
    // A text that comes while the timer sleeps asks this thread for a flush.
    m_queue->set_waker(
        [this] { QMetaObject::invokeMethod(this, &PeekConBridge::flush, Qt::QueuedConnection); });
    m_timer->start(FLUSH_MSECS);
}

PeekConBridge::~PeekConBridge()
{
    // The queue may outlive the bridge (a handler keeps it): no push may
    // reach the bridge once it goes.
    m_queue->set_waker({});
}

void PeekConBridge::post(const QString &text, const QString &color)
{
    m_queue->push(text, color);
}

void PeekConBridge::flush()
{
    const QList<ConsoleQueue::Run> runs = m_queue->take();
    for (const ConsoleQueue::Run &run : runs)
        emit signal_log(run.text, run.color);
    // Nothing came for a whole interval: the timer sleeps until a text does.
    if (runs.isEmpty() && m_queue->sleep_until(1)) {
        m_timer->stop();
        return;
    }
    m_queue->stay_awake();
    if (!m_timer->isActive()) m_timer->start(FLUSH_MSECS);
}

bool PeekConBridge::asleep() const
{
    return !m_timer->isActive();
}
