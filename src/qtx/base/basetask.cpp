#include "qtx/base/basetask.h"

#include "core/error.h"

#include <QMetaObject>

#include <mutex>

namespace {

TaskError error_of(std::exception_ptr p)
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

} // namespace

class TaskSignals::Relay
{
public:
    explicit Relay(TaskSignals *target) : m_target(target) {}

    void post(bool ok, const QVariant &value)
    {
        // Held while posting, so the target cannot be destroyed in between; an
        // emission posted before it is destroyed is discarded with its other
        // pending events.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_target) m_target->post(ok, value);
    }

    void detach()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_target = nullptr;
    }

private:
    std::mutex m_mutex;
    TaskSignals *m_target;
};

TaskSignals::TaskSignals(QObject *parent) : QObject(parent), m_relay(std::make_shared<Relay>(this))
{
}

TaskSignals::~TaskSignals()
{
    m_relay->detach();
}

void TaskSignals::post(bool ok, const QVariant &value)
{
    QMetaObject::invokeMethod(
        this,
        [this, ok, value] {
            if (ok)
                emit finished(value);
            else
                emit error(value);
        },
        Qt::QueuedConnection);
}

void TaskSignals::deliver_finished(const QVariant &value)
{
    post(true, value);
}

void TaskSignals::deliver_error(const QVariant &value)
{
    post(false, value);
}

QThreadPool *qthread_pool()
{
    return QThreadPool::globalInstance();
}

BaseTask::BaseTask(Signals sigs, std::optional<QVariant> sess) : m_sess(std::move(sess))
{
    if (TaskSignals *const *s = std::get_if<TaskSignals *>(&sigs)) {
        if (*s) m_signals = (*s)->relay();
    } else if (TaskCallback *cb = std::get_if<TaskCallback>(&sigs)) {
        m_signals = std::move(*cb);
    }
    setAutoDelete(true);
}

BaseTask::~BaseTask() = default;

QVariant BaseTask::run_task()
{
    return {};
}

void BaseTask::start(int priority)
{
    qthread_pool()->start(this, priority);
}

void BaseTask::deliver(bool ok, const QVariant &value)
{
    const QVariant out = m_sess ? QVariant::fromValue(TaggedValue{*m_sess, value}) : value;
    if (const auto *relay = std::get_if<std::shared_ptr<TaskSignals::Relay>>(&m_signals)) {
        (*relay)->post(ok, out);
    } else if (const TaskCallback *cb = std::get_if<TaskCallback>(&m_signals)) {
        const auto &fn = ok ? cb->finished : cb->error;
        if (fn) fn(out);
    }
}

void BaseTask::run()
{
    try {
        const QVariant result = run_task();
        deliver(true, result);
        return;
    } catch (...) {
        const TaskError err = error_of(std::current_exception());
        try {
            deliver(false, QVariant::fromValue(err));
        } catch (...) {
            // An error callback that fails itself has nowhere left to report;
            // the pool thread must survive it.
        }
    }
}

SimpTask::SimpTask(std::function<QVariant()> callback, Signals sigs, std::optional<QVariant> sess)
    : BaseTask(std::move(sigs), std::move(sess)), m_call(std::move(callback))
{
}

SimpTask::SimpTask(std::function<QVariant(const QVariantList &)> callback, QVariantList args,
                   Signals sigs, std::optional<QVariant> sess)
    : BaseTask(std::move(sigs), std::move(sess)),
      m_call([cb = std::move(callback), args = std::move(args)] { return cb(args); })
{
}

SimpTask::SimpTask(std::function<QVariant(const QVariantMap &)> callback, QVariantMap kwargs,
                   Signals sigs, std::optional<QVariant> sess)
    : BaseTask(std::move(sigs), std::move(sess)),
      m_call([cb = std::move(callback), kwargs = std::move(kwargs)] { return cb(kwargs); })
{
}

QVariant SimpTask::run_task()
{
    return m_call ? m_call() : QVariant();
}

void passthru(const QVariant &) {}

QString task_error_text(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<TaggedValue>())
        return task_error_text(value.value<TaggedValue>().value);
    if (value.userType() == qMetaTypeId<TaskError>()) return value.value<TaskError>().message;
    return value.toString();
}
