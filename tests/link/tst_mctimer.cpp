/*
 * Tests McTimer and McTimerQueue against a hand-driven clock. Each timer reads the test's `now`
 * field through the lambda from clock(), so a test moves time by adding to `now` and then calls
 * rundone, digest or poll itself. The cases pin down when a timer counts as expired, what done()
 * holds after each way of ending, how repeat counts run down, how a queue treats timers added or
 * removed while it runs them, its capacity, exceptions from callbacks, next_run with due hints,
 * and the debug text.
 */
#include "link/mctimer.h"

#include <QTest>

#include <limits>

class TstMcTimer : public QObject
{
    Q_OBJECT

private:
    // Fake time in seconds. init puts it back to 100, so the expected expiries below, such as 105
    // and 107, are 100 plus the delays.
    double now = 100.0;
    MonoClock clock()
    {
        // The lambda captures `this` and reads `now` at each call. Advancing the field therefore
        // moves every timer built from it.
        return [this] { return now; };
    }

private slots:
    void init() { now = 100.0; }

    void zero_delay_fires_after_the_clock_moves()
    {
        McTimerQueue q(clock());
        int runs = 0;
        const McTimerPtr t = q.add_timeout(
            "op",
            [&] {
                ++runs;
                return false;
            },
            0);
        // At 100 the expiry equals the clock, and nothing runs: a timer must be strictly past its
        // expiry. digest returns the timers that ended during that pass.
        QVERIFY(q.digest().isEmpty());
        QCOMPARE(runs, 0);
        now += 0.001;
        QCOMPARE(q.digest(), QList<McTimerPtr>{t});
        QCOMPARE(runs, 1);
        // A timeout whose callback returns false ends with done() set to "timeout", and the queue
        // drops it.
        QCOMPARE(t->done(), QVariant(QStringLiteral("timeout")));
        QVERIFY(q.timers().isEmpty());
    }

    // The callback's result decides done(): true is kept as true, while false becomes "timeout".
    void one_shot_result_data()
    {
        QTest::addColumn<bool>("result");
        QTest::addColumn<QVariant>("done");
        QTest::newRow("true") << true << QVariant(true);
        QTest::newRow("false") << false << QVariant(QStringLiteral("timeout"));
    }

    void one_shot_result()
    {
        QFETCH(bool, result);
        QFETCH(QVariant, done);
        McTimer t(clock());
        t.set_timeout(
            "op", [&] { return result; }, 1.0);
        // rundone reports false while the timer has not ended.
        QCOMPARE(t.rundone(), QVariant(false));
        now += 1.0;
        QCOMPARE(t.rundone(), QVariant(false)); // strictly later is required
        now += 0.5;
        // At 101.5 the expiry of 101 has passed, so the single run happens and ends the timer.
        QCOMPARE(t.rundone(), done);
        QVERIFY(!t.pending());
    }

    void counted_repeat()
    {
        McTimerQueue q(clock());
        int runs = 0;
        const McTimerPtr t = q.add_repeat(
            "op",
            [&] {
                ++runs;
                return false;
            },
            1.0, 3);
        // repeating() shows the count given, here 3.
        QCOMPARE(t->repeating(), 3);
        // Five passes 1.5 s apart: runs stop after the third, done() becomes "endcount", and the
        // timer leaves the queue.
        for (int i = 1; i <= 5; ++i) {
            now += 1.5;
            q.digest();
        }
        QCOMPARE(runs, 3);
        QCOMPARE(t->done(), QVariant(QStringLiteral("endcount")));
        QVERIFY(q.timers().isEmpty());
    }

    void endless_repeat_until_true_or_cancel()
    {
        McTimerQueue q(clock());
        int runs = 0;
        // Leaving out the count and passing 0 both give repeating() -1, an endless repeat. Such a
        // timer ends only when its callback returns true or it is canceled.
        const McTimerPtr a = q.add_repeat(
            "a", [&] { return ++runs == 4; }, 1.0);
        const McTimerPtr b = q.add_repeat(
            "b", [] { return false; }, 1.0, 0);
        QCOMPARE(a->repeating(), -1);
        QCOMPARE(b->repeating(), -1);
        // Steps of 1.01 s, so each pass is strictly past the 1 s delay. Timer a ends on its fourth
        // run, when the callback first returns true.
        for (int i = 0; i < 10; ++i) {
            now += 1.01;
            q.digest();
        }
        QCOMPARE(runs, 4);
        QCOMPARE(a->done(), QVariant(true));
        QCOMPARE(q.timers(), QList<McTimerPtr>{b});
        b->cancel();
        // A second cancel does not replace the first reason, so done() stays "canceled".
        b->cancel("late");
        QCOMPARE(b->done(), QVariant(QStringLiteral("canceled")));
        // A canceled timer is handed back by the next digest and removed then.
        QCOMPARE(q.digest(), QList<McTimerPtr>{b});
        QVERIFY(q.timers().isEmpty());
    }

    // The next run counts from the time read when the timer ran.
    void repeat_expiry_from_run_time()
    {
        McTimer t(clock());
        t.set_repeat(
            "op", [] { return false; }, 2.0);
        now += 5.0;
        t.rundone();
        // Set at 100 with a 2 s delay, so the expiry is 102. It ran at 105, so the next expiry is
        // 105 + 2 = 107, not 104.
        QCOMPARE(t.expiry(), 107.0);
    }

    void added_during_digest_waits_for_the_next()
    {
        McTimerQueue q(clock());
        QStringList order;
        q.add_timeout(
            "outer",
            [&] {
                order << "outer";
                // Added from inside a running callback. It is not run by this digest, but by the
                // end of the pass it is in timers() and silo() is empty.
                q.add_timeout(
                    "inner",
                    [&] {
                        order << "inner";
                        return false;
                    },
                    0);
                return false;
            },
            0);
        now += 1;
        q.digest();
        QCOMPARE(order, QStringList{"outer"});
        QCOMPARE(q.timers().size(), 1);
        QVERIFY(q.silo().isEmpty());
        now += 1;
        q.digest();
        QCOMPARE(order, (QStringList{"outer", "inner"}));
    }

    void poll_in_turn()
    {
        McTimerQueue q(clock());
        QStringList order;
        int b_runs = 0;
        // All three are due on every pass. poll runs a single due timer per call and takes them in
        // turn.
        q.add_repeat(
            "a",
            [&] {
                order << "a";
                return false;
            },
            0);
        q.add_repeat(
            "b",
            [&] {
                order << "b";
                return ++b_runs == 2;
            },
            0);
        q.add_repeat(
            "c",
            [&] {
                order << "c";
                return false;
            },
            0);
        now += 1;
        for (int i = 0; i < 7; ++i) {
            q.poll();
            now += 1;
        }
        // b ends on its second run; its successor runs next.
        QCOMPARE(order, (QStringList{"a", "b", "c", "a", "b", "c", "a"}));
        QCOMPARE(q.timers().size(), 2);
        // An empty queue's poll reports false.
        QVERIFY(!McTimerQueue(clock()).poll());
    }

    void full_queue()
    {
        McTimerQueue q(clock());
        // Fills the queue to its limit; the check at the end shows that this limit is 256.
        for (int i = 0; i < McTimerQueue::MAX_TIMERQUEUE_TIMERS; ++i)
            q.add_timeout(
                "t", [] { return false; }, 10);
        try {
            // One more add throws McTimerQueueFull and leaves the 256 timers in place.
            q.add_timeout(
                "one too many", [] { return false; }, 10);
            QFAIL("no error");
        } catch (const McTimerQueueFull &e) {
            QCOMPARE(e.message(), QStringLiteral("McTimerQueue 已滿"));
        }
        QCOMPARE(q.timers().size(), 256);
    }

    void remove_many_and_clear()
    {
        McTimerQueue q(clock());
        const McTimerPtr a = q.add_timeout(
            "a", [] { return false; }, 1);
        QString refused;
        const McTimerPtr b = q.add_timeout(
            "b",
            [&] {
                try {
                    // remove_many refuses with a TavoError while the queue is running timers.
                    // After the pass, the same call below succeeds.
                    q.remove_many({a});
                } catch (const TavoError &e) {
                    refused = e.message();
                }
                return false;
            },
            1);
        now += 2;
        q.digest(false);
        QCOMPARE(refused, QStringLiteral("remove_many during queue flushing"));
        q.remove_many({a});
        QCOMPARE(q.timers(), QList<McTimerPtr>{b});
        q.clear();
        // clear empties the timers, resets the flushing marker and zeroes the polling count.
        QVERIFY(q.timers().isEmpty() && q.flushing().isEmpty() && q.polling_cnt() == 0);
    }

    void error_passes_out_and_timer_stays()
    {
        McTimerQueue q(clock());
        bool fail = true;
        const McTimerPtr t = q.add_repeat(
            "op",
            [&] {
                // The exception leaves digest. The flushing marker stays at "digest" and the timer
                // stays queued; the next digest still runs it and clears the marker.
                if (fail) throw TavoError("boom");
                return true;
            },
            0);
        now += 1;
        QVERIFY_THROWS_EXCEPTION(TavoError, q.digest());
        QCOMPARE(q.flushing(), QStringLiteral("digest"));
        QCOMPARE(q.timers(), QList<McTimerPtr>{t});
        fail = false;
        now += 1;
        QCOMPARE(q.digest(), QList<McTimerPtr>{t});
        QVERIFY(q.flushing().isEmpty());
    }

    // When a timer next has work: its expiry, later when its hint says so,
    // never once it ended; a queue's is its earliest timer's.
    void next_run()
    {
        McTimerQueue q(clock());
        // An empty queue has no next run, so the result is infinity.
        QCOMPARE(q.next_run(), std::numeric_limits<double>::infinity());
        const McTimerPtr pump = q.add_repeat(
            "pump", [] { return false; }, 0);
        double work = std::numeric_limits<double>::infinity();
        pump->set_due_hint([&work] { return work; });
        // A hint of infinity means the timer has no work, so pump alone gives infinity.
        QCOMPARE(q.next_run(), std::numeric_limits<double>::infinity());
        const McTimerPtr later = q.add_timeout(
            "later", [] { return false; }, 5);
        // later expires at 100 + 5 = 105.
        QCOMPARE(q.next_run(), 105.0);
        work = 102;
        // pump's expiry is 100 but its hint says 102. The later of the two, 102, counts and is
        // earlier than 105.
        QCOMPARE(q.next_run(), 102.0);
        work = 0; // due now: its expiry counts
        // The hint of 0 is earlier than the expiry of 100, so 100 is used: the later of expiry and
        // hint.
        QCOMPARE(q.next_run(), 100.0);
        pump->cancel();
        // A canceled timer no longer counts, leaving later's 105.
        QCOMPARE(q.next_run(), 105.0);
    }

    void text_form()
    {
        McTimer t(clock());
        // The extra arguments are printed after the name, done, delay and repeating fields. done
        // reads False before any run.
        t.set_repeat("tool_conn.echo_keepalive", [] { return false; }, 0.01, 2,
                     {QStringLiteral("x"), 3});
        QCOMPARE(
            t.debug_text(),
            QStringLiteral(
                "McTimer(tool_conn.echo_keepalive, done=False, delay=0.01, repeating=2, x, 3)"));
    }
};

QTEST_GUILESS_MAIN(TstMcTimer)
#include "tst_mctimer.moc"
