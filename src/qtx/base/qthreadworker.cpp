#include "qtx/base/qthreadworker.h"

#include "core/debug.h"
#include "core/error.h"

#include <QThread>

#include <pthread.h>

struct QThreadWorker::Control
{
    std::atomic<RunState> state{RunState::NotStarted};
    QThread *thread = nullptr;

    Control() : thread(new QThread()) {}
    ~Control()
    {
        if (thread->isRunning() && QThread::currentThread() != thread) thread->wait();
        delete thread;
    }

    void stop()
    {
        RunState s = state.load();
        // A finished worker stays finished.
        while (s != RunState::Finished &&
               !state.compare_exchange_weak(s, RunState::StopRequested)) {
        }
    }

    void wait_finished() const
    {
        if (QThread::currentThread() != thread) thread->wait();
    }
};

void QThreadWorker::Handle::stop() const
{
    if (m_ctl) m_ctl->stop();
}

void QThreadWorker::Handle::wait_finished() const
{
    if (m_ctl) m_ctl->wait_finished();
}

QThreadWorker::RunState QThreadWorker::Handle::state() const
{
    return m_ctl ? m_ctl->state.load() : RunState::NotStarted;
}

QThreadWorker::QThreadWorker(const QString &name, bool auto_destroy)
    : QObject(nullptr), m_ctl(std::make_shared<Control>()),
      m_owner_thread(QThread::currentThread()), m_auto_destroy(auto_destroy)
{
    setObjectName(name);
    // The thread object stays with the owner; only the worker moves.
    connect(m_ctl->thread, &QThread::started, this, &QThreadWorker::run_wrapper,
            Qt::DirectConnection);
    moveToThread(m_ctl->thread);
}

QThreadWorker::~QThreadWorker()
{
    if (m_ctl->thread->isRunning() && QThread::currentThread() != m_ctl->thread) {
        m_ctl->stop();
        m_ctl->thread->wait();
    }
}

void QThreadWorker::start()
{
    QThread *t = m_ctl->thread;
    // A worker runs once: its thread cannot be started again after the run.
    if (m_ctl->state.load() == RunState::Finished || t->isRunning() || t->isFinished()) return;
    m_ctl->state.store(RunState::Running);
    t->start();
}

QThreadWorker *QThreadWorker::stop()
{
    m_ctl->stop();
    wake_for_stop();
    return this;
}

void QThreadWorker::wait_finished()
{
    m_ctl->wait_finished();
}

QThreadWorker::RunState QThreadWorker::state() const
{
    return m_ctl->state.load();
}

QThread *QThreadWorker::worker_thread() const
{
    return m_ctl->thread;
}

void QThreadWorker::run() {}

QString QThreadWorker::curr_thread()
{
    char native[64] = {};
    ::pthread_getname_np(::pthread_self(), native, sizeof native);
    return QLatin1Char('<') + QThread::currentThread()->objectName() + QLatin1Char('(') +
           QString::fromLocal8Bit(native) + QStringLiteral(")>");
}

void QThreadWorker::run_wrapper()
{
    QString failure;
    try {
        run();
    } catch (const TavoError &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!failure.isNull()) {
        const QString text = QStringLiteral("Worker running error: ") + failure;
        peekerr(text);
        // The station must not look ready with a dead worker.
        emit signal_failed(objectName() + QStringLiteral(": ") + text);
    }
    peek("Worker finish", curr_thread());
    // Hand the object back to its owner so it can be deleted (and used)
    // there once the thread is gone.
    if (m_owner_thread) moveToThread(m_owner_thread);
    // Once the state reads finished, or the deferred deletion is posted, the
    // owner may delete the object: only the shared control is used after it.
    const std::shared_ptr<Control> ctl = m_ctl;
    if (m_auto_destroy) deleteLater();
    ctl->state.store(RunState::Finished);
    ctl->thread->quit();
}
