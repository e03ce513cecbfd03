#pragma once
// Base of the station's long-running workers: an object that owns a Qt thread
// and runs one blocking loop (run) in it until told to stop.
// Construct, start, stop and wait from the owner's (GUI) thread; run() and
// is_running() are for the worker's thread; state() for any thread.
//
// With auto_destroy the object deletes itself in the owner's event loop after
// its run has ended, possibly long before the owner stops it: owners keep a
// Handle to stop and wait for it, never the bare pointer.

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class QThread;

class QThreadWorker : public QObject
{
    Q_OBJECT

public:
    enum class RunState { NotStarted, Running, StopRequested, Finished };

private:
    struct Control;

public:
    // What an owner keeps of a worker: its run state and its thread, valid
    // whether or not the worker still exists. After an auto-destroying worker
    // released itself, stop() does nothing and wait_finished() returns at
    // once. Owner's thread; copies share one worker.
    class Handle
    {
    public:
        Handle() = default;
        void stop() const;
        void wait_finished() const;
        // NotStarted for an empty handle.
        RunState state() const;
        explicit operator bool() const { return bool(m_ctl); }

    private:
        friend class QThreadWorker;
        explicit Handle(std::shared_ptr<Control> ctl) : m_ctl(std::move(ctl)) {}
        std::shared_ptr<Control> m_ctl;
    };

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
    Handle handle() const { return Handle(m_ctl); }

    RunState state() const;
    // True while the loop should go on (not stop requested, not finished).
    bool is_running() const { return state() == RunState::Running; }
    bool auto_destroy() const { return m_auto_destroy; }
    QThread *worker_thread() const;

    // "<qt thread name(native thread name)>" of the calling thread.
    static QString curr_thread();

signals:
    // run() failed: "<object name>: Worker running error: <reason>", emitted
    // on the worker's thread (queued to receivers elsewhere). The station
    // journals it and shows it in the status bar.
    void signal_failed(const QString &text);

protected:
    // The loop body; the base does nothing.
    virtual void run();
    // Called by stop(), on the stopping thread: a loop that waits for its
    // input wakes here to see the stop at once. The base does nothing.
    virtual void wake_for_stop() {}

private:
    void run_wrapper();

    // Shared with the handles; the thread object goes with the last holder.
    std::shared_ptr<Control> m_ctl;
    QPointer<QThread> m_owner_thread;
    const bool m_auto_destroy;
};

Q_DECLARE_METATYPE(QThreadWorker::RunState)
