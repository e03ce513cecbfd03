// The batched posts of a worker: a batch leaves once the one before it was
// taken, and taking a batch wakes the worker only when posts wait to
// follow it (a worker with nothing more to send sleeps on).

#include "core/textlit.h"
#include "workers/msgworker.h"

#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// The posting side of a worker, driven from the test's thread.
class Poster : public MsgWorker
{
public:
    Poster() : MsgWorker(S("poster"), false)
    {
        set_batching([this] { ++wakes; }, nullptr);
    }
    ~Poster() override { end_batching(); }

    using MsgWorker::batch_out;
    using MsgWorker::flush_posts;
    using MsgWorker::post;
    using MsgWorker::posts_waiting;

    std::atomic<int> wakes{0};
};

} // namespace

class TstMsgWorker : public QObject
{
    Q_OBJECT

private slots:
    void taking_a_batch_wakes_only_for_what_waits()
    {
        Poster w;
        QList<WorkerMsg> got;
        connect(
            &w, &MsgWorker::signal_post, this, [&got](const WorkerMsg &m) { got.append(m); },
            Qt::DirectConnection);
        w.post({.id = WorkerMsgId::event, .text = S("first")});
        QVERIFY(w.flush_posts());
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.at(0).id, WorkerMsgId::batch);
        QVERIFY(w.batch_out());
        // Taken with nothing waiting behind it: the worker is not woken.
        got.clear();
        QVERIFY(!w.batch_out());
        QCOMPARE(w.wakes.load(), 0);

        // A post while a batch is out waits for it, and its taking wakes the
        // worker to send what waits.
        w.post({.id = WorkerMsgId::event, .text = S("second")});
        QVERIFY(w.flush_posts());
        w.post({.id = WorkerMsgId::event, .text = S("third")});
        QVERIFY(!w.flush_posts());
        QVERIFY(w.posts_waiting());
        got.clear();
        QCOMPARE(w.wakes.load(), 1);
        QVERIFY(w.flush_posts());
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.at(0).batch->msgs.at(0).text, S("third"));
        // Sent: its taking finds nothing waiting again.
        got.clear();
        QCOMPARE(w.wakes.load(), 1);
    }
};

QTEST_GUILESS_MAIN(TstMsgWorker)
#include "tst_msgworker.moc"
