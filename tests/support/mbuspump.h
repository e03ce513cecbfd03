#pragma once
// Serves a Modbus server from the test thread's event loop, which the server
// itself does not use (its worker runs plain passes): every millisecond that
// this loop runs (QTRY_*, qWait, a client's local loop), the server makes
// one pass that does not sleep. Header only: its includer links the
// gateway. Test thread only.

#include "modbus/mbus_server.h"

#include <QTimer>

class MbusPump
{
public:
    explicit MbusPump(MbusServer &serv)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [&serv] { serv.select(0); });
        m_timer.start();
    }

private:
    QTimer m_timer;
};
