#pragma once
// One-shot tasks on the process-wide thread pool. A task hands its result, or
// its failure, to a TaskSignals object (slots run in the thread that object
// lives in, normally the GUI thread, in the order of delivery) or to a
// TaskCallback (called in the pool thread; the callables must be
// thread-safe). A session tag lets a page ignore answers to older requests.

#include <QMetaType>
#include <QObject>
#include <QRunnable>
#include <QString>
#include <QThreadPool>
#include <QVariant>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

// A task's failure as delivered: the message and the exception itself, which
// a receiver may rethrow to tell its type.
struct TaskError
{
    QString message;
    std::exception_ptr exception;
};
Q_DECLARE_METATYPE(TaskError)

// (session tag, value) when a task carries a tag.
struct TaggedValue
{
    QVariant sess;
    QVariant value;
};
Q_DECLARE_METATYPE(TaggedValue)

// Lives in the thread that created it (the GUI). Its signals are always
// emitted in that thread, whatever thread delivers, so any slot or lambda
// connected to them runs there. It may be deleted while tasks still run (a
// page closed during a look-up): their late answers are then dropped.
class TaskSignals : public QObject
{
    Q_OBJECT

public:
    explicit TaskSignals(QObject *parent = nullptr);
    ~TaskSignals() override;

    // Any thread, also after this object was deleted through another
    // pointer's owner: queue an emission in this object's thread, or drop it
    // once the object is gone.
    class Relay;
    std::shared_ptr<Relay> relay() const { return m_relay; }

    // Thread-safe while the caller keeps this object alive; tasks go through
    // relay() instead.
    void deliver_finished(const QVariant &value);
    void deliver_error(const QVariant &value);

signals:
    void finished(const QVariant &value);
    void error(const QVariant &value);

private:
    void post(bool ok, const QVariant &value);

    std::shared_ptr<Relay> m_relay;
};

struct TaskCallback
{
    std::function<void(const QVariant &)> finished;
    std::function<void(const QVariant &)> error;
};

// The process-wide pool every task of the station runs on.
QThreadPool *qthread_pool();

class BaseTask : public QRunnable
{
public:
    using Signals = std::variant<std::monostate, TaskSignals *, TaskCallback>;

    // Construct in the thread of a TaskSignals given here, while it lives; the
    // task keeps only its relay, so the object may go before the task ends.
    explicit BaseTask(Signals sigs = {}, std::optional<QVariant> sess = std::nullopt);
    ~BaseTask() override;

    // The work; the base returns nothing (an invalid QVariant).
    virtual QVariant run_task();
    // Queues the task on qthread_pool(); the pool deletes it after the run.
    void start(int priority = 0);

    // Runs the task and delivers its result or failure. Never throws.
    void run() override;

    const std::optional<QVariant> &sess() const { return m_sess; }

private:
    void deliver(bool ok, const QVariant &value);

    std::variant<std::monostate, std::shared_ptr<TaskSignals::Relay>, TaskCallback> m_signals;
    std::optional<QVariant> m_sess;
};

// A task around a callable: without arguments, with a positional list, or
// with a map of named arguments.
class SimpTask : public BaseTask
{
public:
    SimpTask(std::function<QVariant()> callback, Signals sigs = {},
             std::optional<QVariant> sess = std::nullopt);
    SimpTask(std::function<QVariant(const QVariantList &)> callback, QVariantList args,
             Signals sigs = {}, std::optional<QVariant> sess = std::nullopt);
    SimpTask(std::function<QVariant(const QVariantMap &)> callback, QVariantMap kwargs,
             Signals sigs = {}, std::optional<QVariant> sess = std::nullopt);

    QVariant run_task() override;

private:
    std::function<QVariant()> m_call;
};

// Does nothing: connect it to an error channel whose failures are ignored.
void passthru(const QVariant &value);

// The failure text of a delivered error value (tagged or not).
QString task_error_text(const QVariant &value);
