#include "workers/msgworker.h"

#include "store/roadload.h"

#include <QMutexLocker>

#include <chrono>

namespace {

double mono_now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// What a batch out shares with its worker: whether it is still out, and how
// to wake the worker (cleared when the worker goes, so a late batch wakes
// nobody).
struct MsgWorker::Gate
{
    std::atomic<bool> out{false};
    // Whether posts wait in the outbox: set by the worker before it looks
    // whether a batch is out, read by the receivers after they marked theirs
    // taken (both sequentially consistent), so that a post never waits
    // unseen by both sides.
    std::atomic<bool> held{false};
    bool only_for_held = false;
    QMutex mutex;
    std::function<void()> wake;
};

MsgWorker::MsgWorker(const QString &name, bool auto_destroy) : QThreadWorker(name, auto_destroy)
{
    qRegisterMetaType<WorkerMsg>();
    // Direct: turned into a message on the failing thread, then queued to
    // the receivers like every other post (the run has ended: nobody would
    // send an outbox).
    connect(
        this, &QThreadWorker::signal_failed, this,
        [this](const QString &text) {
            post_now({.id = WorkerMsgId::event,
                      .text = text,
                      .level = QStringLiteral("error"),
                      .show = 10000});
        },
        Qt::DirectConnection);
}

MsgWorker::~MsgWorker()
{
    end_batching();
    if (m_load) m_load->sub_window(std::exchange(m_outbox_bytes, 0));
}

void MsgWorker::end_batching()
{
    if (!m_gate) return;
    QMutexLocker lock(&m_gate->mutex);
    m_gate->wake = nullptr;
}

void MsgWorker::set_batching(std::function<void()> wake, RoadLoad *load, bool only_for_held)
{
    m_gate = std::make_shared<Gate>();
    m_gate->wake = std::move(wake);
    m_gate->only_for_held = only_for_held;
    m_load = load;
}

bool MsgWorker::batch_out() const
{
    return m_gate && m_gate->out.load();
}

void MsgWorker::put_out(const WorkerMsg &msg)
{
    if (!m_gate) {
        emit signal_post(msg);
        return;
    }
    if (m_outbox.isEmpty()) {
        m_oldest = mono_now();
        m_gate->held.store(true);
    }
    m_outbox.append(msg);
    if (m_load) {
        const qint64 n = approx_bytes(msg);
        m_outbox_bytes += n;
        m_load->add_window(n);
    }
}

void MsgWorker::recount_held()
{
    if (!m_load) return;
    qint64 n = 0;
    for (const WorkerMsg &m : std::as_const(m_outbox))
        n += approx_bytes(m);
    m_load->sub_window(m_outbox_bytes - n);
    m_outbox_bytes = n;
}

void MsgWorker::post_now(const WorkerMsg &msg)
{
    flush_held();
    if (m_gate) send_outbox();
    emit signal_post(msg);
}

bool MsgWorker::flush_posts()
{
    if (!m_gate || m_outbox.isEmpty()) return true;
    if (m_gate->out.load()) return false;
    send_outbox();
    return true;
}

void MsgWorker::send_posts_now()
{
    flush_held();
    if (m_gate) send_outbox();
}

void MsgWorker::send_outbox()
{
    if (m_outbox.isEmpty()) return;
    auto b = std::make_shared<WorkerMsgBatch>();
    b->msgs = std::exchange(m_outbox, {});
    const qint64 bytes = std::exchange(m_outbox_bytes, 0);
    m_gate->out.store(true);
    m_gate->held.store(false);
    b->taken = [gate = m_gate, load = m_load, bytes] {
        if (load) load->sub_window(bytes);
        gate->out.store(false);
        if (gate->only_for_held && !gate->held.load()) return;
        QMutexLocker lock(&gate->mutex);
        if (gate->wake) gate->wake();
    };
    emit signal_post({.id = WorkerMsgId::batch, .batch = std::move(b)});
}
