#pragma once
// Carries a console's coloured texts from any thread into the thread the
// bridge lives in (the GUI thread): post() only queues, and every 100 ms the
// bridge's timer sends what waits as signal_log, one emission for each run
// of one colour. A console connected to it takes a burst of records as a few
// insertions a tenth of a second, not one call per record, and a flood
// keeps only the newest texts (at most max_waiting wait).
// post() from any thread; the rest in the bridge's thread.

#include "qtx/base/consolequeue.h"

#include <QObject>
#include <QString>

#include <memory>

class QTimer;

class PeekConBridge : public QObject
{
    Q_OBJECT

public:
    static constexpr int FLUSH_MSECS = 100;

    explicit PeekConBridge(int max_waiting = 1024, QObject *parent = nullptr);

    void post(const QString &text, const QString &color);
    // Sends what waits now (the timer's step).
    void flush();
    // The queue the bridge drains: a handler that may outlive the bridge
    // keeps it, not the bridge.
    std::shared_ptr<ConsoleQueue> queue() const { return m_queue; }

signals:
    void signal_log(const QString &text, const QString &color);

private:
    std::shared_ptr<ConsoleQueue> m_queue;
    QTimer *m_timer;
};
