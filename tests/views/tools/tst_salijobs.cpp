// The job list info of a tool: entries parsed from the 2,240-byte answer
// (only the slots Seq_En marks), the state rule as a table, short answers
// dropped, and the per-page cache that asks each tool once and again only
// when an asked read stays unanswered past its re-ask time.

#include "core/textlit.h"
#include "views/tools/salijobs.h"

#include <QtTest>

namespace {

// One entry of block `k` (0-based) in a list info buffer.
void put_entry(QByteArray &b, int k, quint16 seq_en, quint8 seq_cnt, const QByteArray &name,
               quint8 jid)
{
    // Blocks are 80 bytes apart: Seq_En is two bytes, low byte first, then the sequence count, a
    // 12-byte name and the job id at byte 15. For k = 4 the entry starts at byte 320.
    const int at = 80 * k;
    b[at] = char(seq_en & 0xFF);
    b[at + 1] = char(seq_en >> 8);
    b[at + 2] = char(seq_cnt);
    QByteArray n = name.left(12);
    // The name is cut or zero-padded to exactly 12 bytes, so the replace below swaps 12 bytes for
    // 12 and the buffer keeps its 2,240 bytes.
    n.resize(12, '\0');
    b.replace(at + 3, 12, n);
    b[at + 15] = char(jid);
}

void put_seq(QByteArray &b, int k, int q, quint8 seq_id, const QByteArray &name, quint8 tr)
{
    // Sequence slot q follows the 16-byte entry header and is 16 bytes long. For k = 4 and q = 2
    // it starts at 320 + 16 + 32 = 368.
    const int at = 80 * k + 16 + 16 * q;
    b[at] = char(3);
    QByteArray n = name.left(12);
    n.resize(12, '\0');
    b.replace(at + 1, 12, n);
    b[at + 13] = char(seq_id);
    b[at + 14] = char(1);
    b[at + 15] = char(tr);
}

QByteArray empty_list()
{
    // 28 blocks of 80 bytes give 2,240, the one size parse_lijobs accepts.
    return QByteArray(80 * 28, '\0');
}

} // namespace

class TstSaLiJobs : public QObject
{
    Q_OBJECT

private slots:
    void parse_marked_slots()
    {
        QByteArray b = empty_list();
        // Seq_En 5 has bits 0 and 2 set, so slots 0 and 2 are read. Slot 1 is filled but unmarked,
        // which is why two sequences come back, FIRST then THIRD.
        put_entry(b, 4, 5, 3, "JOB5", 7);
        put_seq(b, 4, 0, 1, "FIRST", 2);
        put_seq(b, 4, 1, 9, "UNUSED", 0);
        put_seq(b, 4, 2, 3, "THIRD", 4);
        const std::optional<LiJobs> l = parse_lijobs(b);
        QVERIFY(l);
        // All 28 entries come back, including blocks left zeroed.
        QCOMPARE(l->size(), 28);
        const LiJobEnt &e = l->at(4);
        QCOMPARE(e.job.value(S("Job_Id")).toInt(), 7);
        QCOMPARE(e.job.value(S("Job_Name")).toString(), S("JOB5"));
        QCOMPARE(e.seqs.size(), 2);
        QCOMPARE(e.seqs[0].value(S("Sequence_Name")).toString(), S("FIRST"));
        QCOMPARE(e.seqs[1].value(S("Sequence_Id")).toInt(), 3);
        QCOMPARE(e.seqs[1].value(S("Tightening_Repeat")).toInt(), 4);
        // An empty state string means the entry is usable.
        QCOMPARE(lijob_state(e), QString());
        // One byte short of 2,240 gives no result at all.
        QVERIFY(!parse_lijobs(b.left(80 * 28 - 1)));
    }

    void state_data()
    {
        QTest::addColumn<int>("seq_en");
        QTest::addColumn<int>("seq_cnt");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("jid");
        QTest::addColumn<QString>("state");
        // The rows test both sides of each limit: job id 1 to 100 passes, while 0 and 101 fail,
        // and 221 passes as well. The sequence count passes at 100 and fails at 101. A zero Seq_En
        // with a zero count is NO_SEQ rather than UNINITIALIZED.
        QTest::newRow("usable") << 1 << 1 << QByteArray("J") << 1 << QString();
        QTest::newRow("id 0") << 1 << 1 << QByteArray("J") << 0 << S("UNINITIALIZED");
        QTest::newRow("id 101") << 1 << 1 << QByteArray("J") << 101 << S("UNINITIALIZED");
        QTest::newRow("id 100") << 1 << 1 << QByteArray("J") << 100 << QString();
        QTest::newRow("staged 221") << 1 << 1 << QByteArray("J") << 221 << QString();
        QTest::newRow("seq_en 16") << 16 << 1 << QByteArray("J") << 1 << S("UNINITIALIZED");
        QTest::newRow("no sequence") << 0 << 0 << QByteArray("J") << 1 << S("NO_SEQ");
        QTest::newRow("seq count 100") << 1 << 100 << QByteArray("J") << 1 << QString();
        QTest::newRow("seq count 101") << 1 << 101 << QByteArray("J") << 1 << S("UNINITIALIZED");
        QTest::newRow("erased name")
            << 1 << 1 << QByteArray(12, char(0xFF)) << 1 << S("UNINITIALIZED");
    }
    void state()
    {
        QFETCH(int, seq_en);
        QFETCH(int, seq_cnt);
        QFETCH(QByteArray, name);
        QFETCH(int, jid);
        QFETCH(QString, state);
        QByteArray b = empty_list();
        // The int columns are narrowed to the field widths; every value in the table fits them.
        put_entry(b, 0, quint16(seq_en), quint8(seq_cnt), name, quint8(jid));
        // One marked sequence is always present, so each row's state depends only on the header
        // fields it sets.
        put_seq(b, 0, 0, 1, "S", 1);
        QCOMPARE(lijob_state(parse_lijobs(b)->at(0)), state);
    }

    void erased_block()
    {
        // Every byte is 0xFF, as in erased memory. Such a name comes back as twelve '?' and the
        // entry counts as uninitialized.
        const QByteArray b(80 * 28, char(0xFF));
        const LiJobEnt e = parse_lijobs(b)->at(27);
        QCOMPARE(e.job.value(S("Job_Name")).toString(), QString(12, u'?'));
        QCOMPARE(lijob_state(e), S("UNINITIALIZED"));
    }

    void cache_asks_once()
    {
        QStringList asked;
        double now = 100.0;
        // The first callback records each serial the cache asks for. The second is the clock in
        // seconds, which the test moves by hand.
        SaLiJobs c([&asked](const QString &sn) { asked << sn; }, [&now] { return now; });
        // request is false while no answer is held. The first call for a serial asks for it.
        QVERIFY(!c.request(S("A")));
        QVERIFY(!c.request(S("A"))); // changed away and back before the answer
        QCOMPARE(asked, QStringList{S("A")});
        QVERIFY(c.pending(S("A")));

        // A short answer is dropped: still pending, asked again only late.
        QVERIFY(!c.take(S("A"), QByteArray(100, '\0')));
        QVERIFY(c.pending(S("A")));
        // The ask is still half a second younger than REASK_SECS, so no second read goes out.
        now += SaLiJobs::REASK_SECS - 0.5;
        QVERIFY(!c.request(S("A")));
        QCOMPARE(asked.size(), 1);
        // Now half a second past REASK_SECS, the request asks again.
        now += 1.0;
        QVERIFY(!c.request(S("A")));
        QCOMPARE(asked.size(), 2);

        // An answer for another tool is kept and used without a read.
        QVERIFY(c.take(S("B"), empty_list()));
        QVERIFY(c.request(S("B")));
        QCOMPARE(asked.size(), 2);
        // Job numbers up to 28 are found; 29 lies past the 28 entries.
        QVERIFY(c.entry(S("B"), 28));
        QVERIFY(!c.entry(S("B"), 29));

        // drop forgets B's answer, so the next request reads B again.
        c.drop(S("B"));
        QVERIFY(!c.request(S("B")));
        QCOMPARE(asked.last(), S("B"));
        // clear forgets every serial, the pending A included.
        c.clear();
        QVERIFY(!c.contains(S("A")));
    }
};

QTEST_GUILESS_MAIN(TstSaLiJobs)
#include "tst_salijobs.moc"
