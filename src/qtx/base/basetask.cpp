#include "qtx/base/basetask.h"

#include "core/debug.h"
#include "core/error.h"

#include <QMetaObject>

#include <mutex>

namespace {

// Runs an answer; a failing one goes to the failure callback, and one that
// fails as well is logged: nothing leaves a pool thread or an event handler.
void run_answer(const std::function<void()> &call,
                const std::function<void(const TaskError &)> &on_fail)
{
    try {
        call();
        return;
    } catch (...) {
        const TaskError err = task_error(std::current_exception());
        if (on_fail) {
            try {
                on_fail(err);
                return;
            } catch (...) {
                peekerr("task answer failed:", task_error(std::current_exception()).message);
                return;
            }
        }
        peekerr("task answer failed:", err.message);
    }
}

} // namespace

class TaskContext::Relay
{
public:
    explicit Relay(TaskContext *target) : m_target(target) {}

    void post(std::function<void()> call)
    {
        // Held while posting, so the target cannot be destroyed in between; a
        // call posted before it is destroyed is discarded with its other
        // pending events.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_target) QMetaObject::invokeMethod(m_target, std::move(call), Qt::QueuedConnection);
    }

    void detach()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_target = nullptr;
    }

private:
    std::mutex m_mutex;
    TaskContext *m_target;
};

TaskContext::TaskContext(QObject *parent) : QObject(parent), m_relay(std::make_shared<Relay>(this))
{
}

TaskContext::~TaskContext()
{
    m_relay->detach();
}

QThreadPool *qthread_pool()
{
    return QThreadPool::globalInstance();
}

BaseTask::BaseTask(TaskContext *context)
{
    if (context) m_relay = context->relay();
    setAutoDelete(true);
}

BaseTask::~BaseTask() = default;

void BaseTask::start(int priority)
{
    qthread_pool()->start(this, priority);
}

TaskError task_error(std::exception_ptr p)
{
    TaskError err;
    err.exception = p;
    try {
        std::rethrow_exception(p);
    } catch (const TavoError &e) {
        err.message = e.message();
    } catch (const std::exception &e) {
        err.message = QString::fromUtf8(e.what());
    } catch (...) {
        err.message = QStringLiteral("unknown error");
    }
    return err;
}

void BaseTask::deliver(std::function<void()> call,
                       const std::function<void(const TaskError &)> &on_fail)
{
    if (m_relay) {
        m_relay->post([call = std::move(call), on_fail] { run_answer(call, on_fail); });
        return;
    }
    run_answer(call, on_fail);
}
