#include "workers/msgworker.h"

MsgWorker::MsgWorker(const QString &name, bool auto_destroy) : QThreadWorker(name, auto_destroy)
{
    qRegisterMetaType<WorkerMsg>();
    // Direct: turned into a message on the failing thread, then queued to
    // the receivers like every other post.
    connect(
        this, &QThreadWorker::signal_failed, this,
        [this](const QString &text) {
            post({.id = WorkerMsgId::event,
                  .text = text,
                  .level = QStringLiteral("error"),
                  .show = 10000});
        },
        Qt::DirectConnection);
}
