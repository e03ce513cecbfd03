#include "qtx/base/qthreadworker.h"

#include "core/debug.h"
#include "core/error.h"

#include <QThread>

#include <pthread.h>

QThreadWorker::QThreadWorker(const QString &name, bool auto_destroy)
    : QObject(nullptr), m_owner_thread(QThread::currentThread()), m_auto_destroy(auto_destroy)
{
    setObjectName(name);
    m_thread = new QThread();
    // The thread object stays with the owner; only the worker moves.
    connect(m_thread, &QThread::started, this, &QThreadWorker::run_wrapper, Qt::DirectConnection);
    moveToThread(m_thread);
}

QThreadWorker::~QThreadWorker()
{
    if (m_thread) {
        if (m_thread->isRunning() && QThread::currentThread() != m_thread) {
            stop();
            m_thread->wait();
        }
        delete m_thread;
    }
}

void QThreadWorker::start()
{
    // A worker runs once: its thread cannot be started again after the run.
    if (m_state.load() == RunState::Finished || m_thread->isRunning() || m_thread->isFinished())
        return;
    m_state.store(RunState::Running);
    m_thread->start();
}

QThreadWorker *QThreadWorker::stop()
{
    RunState s = m_state.load();
    // A finished worker stays finished.
    while (s != RunState::Finished && !m_state.compare_exchange_weak(s, RunState::StopRequested)) {
    }
    return this;
}

void QThreadWorker::wait_finished()
{
    if (m_thread && QThread::currentThread() != m_thread) m_thread->wait();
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
        // The station must not look ready with a dead worker: the failure
        // also reaches the journal and the status bar.
        emit signal_post(QStringLiteral("event"),
                         QVariantList{objectName() + QStringLiteral(": ") + text,
                                      QStringLiteral("error"), 10000});
    }
    peek("Worker finish", curr_thread());
    m_state.store(RunState::Finished);
    // Hand the object back to its owner so it can be deleted (and used)
    // there once the thread is gone.
    if (m_owner_thread) moveToThread(m_owner_thread);
    m_thread->quit();
    if (m_auto_destroy) deleteLater();
}
