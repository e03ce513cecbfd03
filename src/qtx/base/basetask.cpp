#include "qtx/base/basetask.h"

#include "core/error.h"

#include <QMetaObject>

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

void TaskSignals::deliver_finished(const QVariant &value)
{
    QMetaObject::invokeMethod(
        this, [this, value] { emit finished(value); }, Qt::QueuedConnection);
}

void TaskSignals::deliver_error(const QVariant &value)
{
    QMetaObject::invokeMethod(
        this, [this, value] { emit error(value); }, Qt::QueuedConnection);
}

QThreadPool *qthread_pool()
{
    return QThreadPool::globalInstance();
}

BaseTask::BaseTask(Signals sigs, std::optional<QVariant> sess)
    : m_signals(std::move(sigs)), m_sess(std::move(sess))
{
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
    if (TaskSignals *const *s = std::get_if<TaskSignals *>(&m_signals)) {
        if (*s) ok ? (*s)->deliver_finished(out) : (*s)->deliver_error(out);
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
