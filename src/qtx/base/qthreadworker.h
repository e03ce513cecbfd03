#pragma once
// Base of the station's long-running workers: an object that owns a Qt thread
// and runs one blocking loop (run) in it until told to stop.
// Construct, start, stop and wait from the owner's (GUI) thread; run() and
// is_running() are for the worker's thread; state() for any thread.
//
// With auto_destroy the object deletes itself in the owner's event loop after
// its run has ended, so owners keep it in a QPointer and call wait_finished()
// only through that pointer.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <atomic>

class QThread;

class QThreadWorker : public QObject
{
    Q_OBJECT

public:
    enum class RunState { NotStarted, Running, StopRequested, Finished };

    // Owners stop and wait for a running worker before deleting it: a
    // subclass's members are gone before this base's destructor runs.
    explicit QThreadWorker(const QString &name, bool auto_destroy = true);
    ~QThreadWorker() override;

    // State running, then the thread starts and calls run() in it. A worker
    // runs once; later calls do nothing.
    void start();
    // State stop requested; the loop sees it at its next check. Does not wait.
    QThreadWorker *stop();
    // Blocks until the thread has ended; at once when it already has (or
    // never started).
    void wait_finished();

    RunState state() const { return m_state.load(); }
    // True while the loop should go on (not stop requested, not finished).
    bool is_running() const { return state() == RunState::Running; }
    bool auto_destroy() const { return m_auto_destroy; }
    QThread *worker_thread() const { return m_thread; }

    // "<qt thread name(native thread name)>" of the calling thread.
    static QString curr_thread();

signals:
    // A message name and one value for the GUI dispatcher (queued there).
    // The base posts "event" when run() fails, with the value
    // [message, "error", 10000]: the journal line and a status-bar text.
    void signal_post(const QString &name, const QVariant &value);

protected:
    // The loop body; the base does nothing.
    virtual void run();

private:
    void run_wrapper();

    std::atomic<RunState> m_state{RunState::NotStarted};
    QThread *m_thread = nullptr;
    QPointer<QThread> m_owner_thread;
    const bool m_auto_destroy;
};

Q_DECLARE_METATYPE(QThreadWorker::RunState)
