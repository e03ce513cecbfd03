#include "workers/workerstop.h"

#include "qtx/base/qthreadworker.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

void stop_and_wait(QThreadWorker *w)
{
    if (!w) return;
    w->stop();
    w->wait_finished();
}

} // namespace

void stop_workers(QThreadWorker *main, QThreadWorker *resync, QThreadWorker *mbus)
{
    stop_and_wait(main);
    // The main worker's posts are queued calls to receivers on this thread;
    // delivering them now is what puts its last re-sent results into the
    // data-resync worker's queue before that worker is told to stop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    stop_and_wait(resync);
    stop_and_wait(mbus);
}
