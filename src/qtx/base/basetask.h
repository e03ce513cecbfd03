#pragma once
// One-shot tasks on the process-wide thread pool, each answering with its
// own result type. A task runs its work on a pool thread and hands the result
// to its `done` callback, or its failure to `failed`:
//   - with a TaskContext, the callbacks run in the thread that context lives
//     in (normally the GUI thread), queued, in the order of delivery; once
//     the context is deleted, late answers are dropped;
//   - without one, they run on the pool thread and must be thread-safe.
// A page that must ignore answers to its older requests captures its own
// request number in the callbacks.
//
//   start_task([path] { return count_rows(path); },
//              {m_tasks, [this](qint64 n) { show_count(n); }});

#include <QObject>
#include <QRunnable>
#include <QString>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// A task's failure as delivered: the message and the exception itself, which
// a receiver may rethrow to tell its type.
struct TaskError
{
    QString message;
    std::exception_ptr exception;
};
// The failure of an exception: its message (a TavoError's own, else what()).
TaskError task_error(std::exception_ptr p);

// Where answers are delivered: lives in the thread that created it (the GUI),
// and may be deleted while tasks still run (a page closed during a look-up).
class TaskContext : public QObject
{
    Q_OBJECT

public:
    explicit TaskContext(QObject *parent = nullptr);
    ~TaskContext() override;

    // Any thread, also after this object was deleted through its owner:
    // queues a call in this object's thread, or drops it once the object is
    // gone.
    class Relay;
    std::shared_ptr<Relay> relay() const { return m_relay; }

private:
    std::shared_ptr<Relay> m_relay;
};

// The process-wide pool every task of the station runs on.
QThreadPool *qthread_pool();

// What a task of result type T calls with its answer.
template <typename T> struct TaskDone
{
    using type = std::function<void(T)>;
};
template <> struct TaskDone<void>
{
    using type = std::function<void()>;
};

template <typename T> struct TaskReply
{
    using Done = typename TaskDone<T>::type;
    using Failed = std::function<void(const TaskError &)>;

    TaskReply() = default;
    TaskReply(TaskContext *ctx, Done on_done, Failed on_failed = {})
        : context(ctx), done(std::move(on_done)), failed(std::move(on_failed))
    {
    }

    TaskContext *context = nullptr; // none: the callbacks run on the pool thread
    Done done;
    Failed failed;
};

// The part of every task that does not depend on its result type.
class BaseTask : public QRunnable
{
public:
    // Queues the task on qthread_pool(); the pool deletes it after the run.
    void start(int priority = 0);

protected:
    // Construct in the context's thread, while it lives; the task keeps only
    // its relay, so the context may go before the task ends.
    explicit BaseTask(TaskContext *context);
    ~BaseTask() override;

    // Runs the call in the context's thread, or here without a context.
    // Never throws: a failing callback on the pool thread is passed to
    // `on_fail` (when it is not itself the failing one), else dropped.
    void deliver(std::function<void()> call, const std::function<void(const TaskError &)> &on_fail);

private:
    std::shared_ptr<TaskContext::Relay> m_relay;
};

template <typename T> class SimpTask : public BaseTask
{
public:
    SimpTask(std::function<T()> work, TaskReply<T> reply)
        : BaseTask(reply.context), m_work(std::move(work)), m_reply(std::move(reply))
    {
    }

    // Runs the work and delivers its result or failure. Never throws.
    void run() override
    {
        std::function<void()> answer;
        try {
            if constexpr (std::is_void_v<T>) {
                if (m_work) m_work();
                answer = m_reply.done;
            } else {
                T value = m_work();
                if (m_reply.done)
                    answer = [done = m_reply.done, value = std::move(value)] { done(value); };
            }
        } catch (...) {
            const TaskError err = task_error(std::current_exception());
            if (m_reply.failed) deliver([failed = m_reply.failed, err] { failed(err); }, nullptr);
            return;
        }
        if (answer) deliver(std::move(answer), m_reply.failed);
    }

private:
    std::function<T()> m_work;
    TaskReply<T> m_reply;
};

// Starts `work` on the pool; its result (or failure) goes to `reply`.
template <typename Fn>
void start_task(Fn work, TaskReply<std::invoke_result_t<Fn>> reply = {}, int priority = 0)
{
    using T = std::invoke_result_t<Fn>;
    (new SimpTask<T>(std::function<T()>(std::move(work)), std::move(reply)))->start(priority);
}
