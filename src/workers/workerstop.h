#pragma once
// The station's order for stopping its workers, so that no result a tool was
// told was received is lost: the main worker stops first and is waited for
// (it ends by closing every tool connection, reporting each); its last posts
// are then delivered to their receivers on this thread (the dispatcher hands
// re-sent results on to the data-resync worker); then the data-resync worker
// stops, storing everything it holds first; then the Modbus worker.
// Owner's (GUI) thread, whose queued signal deliveries this runs; any worker
// may be null (never created).

class QThreadWorker;

void stop_workers(QThreadWorker *main, QThreadWorker *resync, QThreadWorker *mbus);
