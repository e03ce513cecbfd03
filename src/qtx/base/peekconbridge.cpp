/*
 * Posting only queues. The bridge's timer, a child of the bridge, drains the shared queue in the
 * bridge's thread and emits one signal per run of one colour.
 */
#include "qtx/base/peekconbridge.h"

#include <QTimer>

PeekConBridge::PeekConBridge(int max_waiting, QObject *parent)
    : QObject(parent), m_queue(std::make_shared<ConsoleQueue>(max_waiting)),
      m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &PeekConBridge::flush);
    m_timer->start(FLUSH_MSECS);
}

void PeekConBridge::post(const QString &text, const QString &color)
{
    m_queue->push(text, color);
}

void PeekConBridge::flush()
{
    for (const ConsoleQueue::Run &run : m_queue->take())
        emit signal_log(run.text, run.color);
}
