// A batching worker and its receivers: a batch leaves only once the one
// before was taken, and taking it wakes the worker, but for a worker that
// asked to be woken only while posts wait for the next batch.
#include "core/textlit.h"
#include "workers/msgworker.h"

#include <QtTest>

namespace {

class Poster : public MsgWorker
{
public:
    Poster() : MsgWorker(S("Poster"), false) {}
    using MsgWorker::flush_posts;
    using MsgWorker::post;
    using MsgWorker::set_batching;
};

} // namespace

class TstMsgWorker : public QObject
{
    Q_OBJECT

private slots:
    void wakes_data()
    {
        QTest::addColumn<bool>("only_for_held");
        QTest::addRow("always") << false;
        QTest::addRow("only for held posts") << true;
    }

    void wakes()
    {
        QFETCH(bool, only_for_held);
        Poster w;
        int wakes = 0;
        w.set_batching([&] { ++wakes; }, nullptr, only_for_held);
        QList<WorkerMsg> got;
        QObject::connect(
            &w, &MsgWorker::signal_post, &w, [&](const WorkerMsg &m) { got.append(m); },
            Qt::DirectConnection);
        const auto event = [](const char *text) {
            return WorkerMsg{.id = WorkerMsgId::event, .text = S(text)};
        };

        // A batch out, nothing after it: taking it leaves nothing to do.
        w.post(event("a"));
        QVERIFY(w.flush_posts());
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].batch->msgs.size(), 1);
        got.clear();
        QCOMPARE(wakes, only_for_held ? 0 : 1);

        // A batch out and a post behind it: the post waits, and taking the
        // batch wakes the worker to send it, with or without the flag.
        w.post(event("b"));
        QVERIFY(w.flush_posts());
        w.post(event("c"));
        QVERIFY(!w.flush_posts());
        const int before = wakes;
        // The receiver lets go of the batch: it is taken.
        got.clear();
        QCOMPARE(wakes, before + 1);
        QVERIFY(w.flush_posts());
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].batch->msgs.first().text, S("c"));
    }
};

QTEST_GUILESS_MAIN(TstMsgWorker)
#include "tst_msgworker.moc"
