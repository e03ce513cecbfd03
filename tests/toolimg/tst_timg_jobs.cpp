/*
 * Tests unpack_job_raw on single job blocks built by the fixture. A block is a 123-byte header and
 * four sequence slots, each 43 bytes followed by five 88-byte step slots, 2,055 bytes in all.
 * Seq_En picks the used sequence slots, and each sequence's Step_En picks its used step slots. The
 * result keeps the raw fw records, the check records made by the station's rules, and chunks of
 * the block's own bytes. The cases cover mask decoding, unit conversion, chunk bounds, and the
 * messages for refused blocks.
 */
#include "timg_fixture.h"

#include "store/recdefs.h"
#include "toolimg/timg_jobs.h"

#include <QtTest>

namespace {

using fixture::job_block;
using fixture::SeqSpec;

QList<SeqSpec> seqs_of(const QList<int> &steps)
{
    // One sequence per entry, with that many steps, and the seq and step records at their
    // defaults.
    QList<SeqSpec> out;
    for (int n : steps)
        out.append({n, {}, {}});
    return out;
}

// A block whose raw Seq_En (first two bytes) or a sequence's raw Step_En is set.
QByteArray with_seq_en(QByteArray blk, quint16 v)
{
    // Little-endian: the low byte at 0, the high byte at 1.
    blk[0] = char(v & 0xFF);
    blk[1] = char(v >> 8);
    return blk;
}

} // namespace

class TstTimgJobs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void unusedBlock();
    void sequencesFromMask_data();
    void sequencesFromMask();
    void stepsFromMask();
    void checkRecords();
    void chunks_data();
    void chunks();
    void refusedBlocks_data();
    void refusedBlocks();
    void countModes();
};

void TstTimgJobs::unusedBlock()
{
    // With no sequences, the fixture's Seq_En is (1 << 0) - 1 = 0.
    const QByteArray blk = job_block({}, {{"Job_Name", "FREE"}});
    const TimgJob j = unpack_job_raw(blk, fixture::rules());
    QCOMPARE(j.job.value("Seq_En"), QVariant(qint64(0)));
    QCOMPARE(j.job.value("Job_Name"), QVariant("FREE"));
    QVERIFY(j.seqs.isEmpty() && j.steps.isEmpty() && j.fw_seqs.isEmpty());
    // An unused block chunks to its 123-byte header alone.
    QCOMPARE(j.chunks, (QList<JobChunk>{{0, blk.first(123)}}));
}

void TstTimgJobs::sequencesFromMask_data()
{
    QTest::addColumn<quint16>("seq_en");
    QTest::addColumn<QList<int>>("used");
    QTest::newRow("0") << quint16(0) << QList<int>{};
    QTest::newRow("1") << quint16(1) << QList<int>{0};
    QTest::newRow("3") << quint16(3) << QList<int>{0, 1};
    QTest::newRow("4") << quint16(4) << QList<int>{2};
    QTest::newRow("5") << quint16(5) << QList<int>{0, 2};
    QTest::newRow("7") << quint16(7) << QList<int>{0, 1, 2};
    // 10 is binary 1010: slots 1 and 3, holding 2 and 4 steps.
    QTest::newRow("10") << quint16(10) << QList<int>{1, 3};
    QTest::newRow("15") << quint16(15) << QList<int>{0, 1, 2, 3};
}

void TstTimgJobs::sequencesFromMask()
{
    // Slot q holds sequence q + 1 with q + 1 steps: the bits pick the slots.
    QFETCH(quint16, seq_en);
    QFETCH(QList<int>, used);
    const TimgJob j =
        unpack_job_raw(with_seq_en(job_block(seqs_of({1, 2, 3, 4})), seq_en), fixture::rules());
    QCOMPARE(j.seqs.size(), used.size());
    QCOMPARE(j.fw_seqs.size(), used.size());
    for (qsizetype i = 0; i < used.size(); ++i) {
        const int q = used[i];
        QCOMPARE(j.steps[i].size(), q + 1);
        QCOMPARE(j.fw_steps[i].size(), q + 1);
        // Check records use lower-case keys; sequence_id comes from the slot's Sequence_Id, q + 1.
        QCOMPARE(j.seqs[i].value("sequence_id"), QVariant(qint64(q + 1)));
    }
}

void TstTimgJobs::stepsFromMask()
{
    // Step_En 5: step slots 0 and 2, numbered 1 and 2; the chunk reaches slot 2.
    QByteArray blk = job_block({{3, {}, {}}});
    // The low byte of slot 0's Step_En.
    blk[job_seq_offset(0)] = char(5);
    // Renames slot 2 so the second record found can be matched to it.
    blk.replace(job_step_offset(0, 2), 12, QByteArray("THIRD-SLOT\0\0", 12));
    const TimgJob j = unpack_job_raw(blk, fixture::rules());
    QCOMPARE(j.steps[0].size(), 2);
    // Used steps are numbered in order, so slot 2 becomes step 2.
    QCOMPARE(j.steps[0][1].value("step_id"), QVariant(qint64(2)));
    QCOMPARE(j.fw_steps[0][1].value("Step_Name"), QVariant("THIRD-SLOT"));
    // The chunk ends at the end of the last used step slot.
    QCOMPARE(j.chunks, (QList<JobChunk>{{0, blk.first(job_step_offset(0, 2) + BLK_STEP_SIZE)}}));
}

void TstTimgJobs::checkRecords()
{
    // Tool values are N.m x 1000; a negative offset is a magnitude with sign minus.
    const Record step{{"Target_Torque", qint64(6500)},
                      {"Torque_High", qint64(7000)},
                      {"Torque_Offset", qint64(-250)},
                      {"Step_Rpm", qint64(320)}};
    const Record seq{{"Rev_Cnt_Mode", qint64(1)}, {"Rev_Threshold_Torque", qint64(1500)}};
    // Two steps, each carrying the step values above; the second one is checked.
    const TimgJob j = unpack_job_raw(job_block({{2, seq, step}}), fixture::rules());
    const Record &s = j.steps[0][1];
    QCOMPARE(s.value("step_id"), QVariant(qint64(2)));
    QCOMPARE(s.value("target_torque"), QVariant(6.5));
    QCOMPARE(s.value("high_torque"), QVariant(7.0));
    QCOMPARE(s.value("torque_jointoffset"), QVariant(0.25));
    QCOMPARE(s.value("offset_direction"), QVariant(enum_value(Sign::SIGN_MINUS)));
    QCOMPARE(s.value("torque_unit"), QVariant(qint64(TOR_UNIT_NM)));
    // The raw record keeps the tool's signed value.
    QCOMPARE(j.fw_steps[0][1].value("Torque_Offset"), QVariant(qint64(-250)));
    // The tool's count mode 1 is angle in the records.
    QCOMPARE(j.seqs[0].value("rev_cnt_mode"), QVariant(enum_value(RevCntmode::REV_CNTMODE_ANG)));
    QCOMPARE(j.seqs[0].value("rev_threshold_torque"), QVariant(1.5));
}

void TstTimgJobs::chunks_data()
{
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<QList<int>>("offsets");
    QTest::addColumn<QList<int>>("sizes");
    // A chunk spans whole sequence slots (43 + 5 × 88 = 483 bytes) except the last used one, which
    // ends after its last used step.
    QTest::newRow("1 sequence of 3")
        << QList<int>{3} << QList<int>{0} << QList<int>{123 + 43 + 264};
    QTest::newRow("2 sequences") << QList<int>{5, 2} << QList<int>{0}
                                 << QList<int>{123 + 483 + 43 + 176};
    // Chunk 0 is the header, all of slot 0, and slot 1 up to its step: 123 + 483 + 131 = 737. Slot
    // 2 starts a new chunk at 123 + 2 × 483 = 1089, 43 + 88 = 131 bytes long.
    QTest::newRow("3 of 1 step") << QList<int>{1, 1, 1} << QList<int>{0, 1089}
                                 << QList<int>{737, 131};
    // Full slots give 1089 and then 2 × 483 = 966.
    QTest::newRow("4 of 5 steps") << QList<int>{5, 5, 5, 5} << QList<int>{0, 1089}
                                  << QList<int>{1089, 966};
    // 123 + 483 + 43 + 352 = 1001, then 483 + 43 + 176 = 702.
    QTest::newRow("4, last with 2") << QList<int>{1, 4, 5, 2} << QList<int>{0, 1089}
                                    << QList<int>{123 + 483 + 43 + 352, 483 + 43 + 176};
}

void TstTimgJobs::chunks()
{
    QFETCH(QList<int>, steps);
    QFETCH(QList<int>, offsets);
    QFETCH(QList<int>, sizes);
    const QByteArray blk = job_block(seqs_of(steps));
    const TimgJob j = unpack_job_raw(blk, fixture::rules());
    QCOMPARE(j.chunks.size(), offsets.size());
    for (qsizetype i = 0; i < offsets.size(); ++i) {
        QCOMPARE(j.chunks[i].offset, offsets[i]);
        QCOMPARE(j.chunks[i].data.size(), sizes[i]);
        // The block's own bytes, unused step slots in between included.
        QCOMPARE(j.chunks[i].data, blk.sliced(offsets[i], sizes[i]));
        QVERIFY(j.chunks[i].data.size() <= MAX_JOB_CHUNK_SIZE);
    }
}

void TstTimgJobs::refusedBlocks_data()
{
    QTest::addColumn<QByteArray>("blk");
    QTest::addColumn<QString>("error");
    const QByteArray four = job_block(seqs_of({1, 1, 1, 1}));
    // 16 sets bit 4, a fifth sequence slot.
    QTest::newRow("Seq_En 16") << with_seq_en(four, 16)
                               << "job block Seq_En 16 marks sequence slots beyond the 4";
    QTest::newRow("Seq_En 31") << with_seq_en(four, 31)
                               << "job block Seq_En 31 marks sequence slots beyond the 4";
    QTest::newRow("Seq_En 65535") << with_seq_en(four, 65535)
                                  << "job block Seq_En 65535 marks sequence slots beyond the 4";
    QByteArray steps = four;
    // 63 sets bits 0..5, and bit 5 is a sixth step slot; messages number slots from 1, so index 2
    // is slot 3.
    steps[job_seq_offset(2)] = char(63);
    QTest::newRow("Step_En 63") << steps
                                << "sequence slot 3 Step_En 63 marks step slots beyond the 5";
    QByteArray high = four;
    // 32 is bit 5 alone.
    high[job_seq_offset(1)] = char(32);
    QTest::newRow("Step_En 32") << high
                                << "sequence slot 2 Step_En 32 marks step slots beyond the 5";
    QTest::newRow("count mode 5") << job_block({{1, {{"Rev_Cnt_Mode", qint64(5)}}, {}}})
                                  << "sequence slot 1 Rev_Cnt_Mode 5 out of range (0..4)";
    // One byte short of the 2055-byte block.
    QTest::newRow("short block") << four.first(2054) << "job block of 2054 bytes, not 2055";
}

void TstTimgJobs::refusedBlocks()
{
    QFETCH(QByteArray, blk);
    QFETCH(QString, error);
    try {
        unpack_job_raw(blk, fixture::rules());
        QFAIL("block accepted");
    } catch (const TimgError &e) {
        QCOMPARE(e.message(), error);
    }
}

void TstTimgJobs::countModes()
{
    // Every count mode the record definitions map is taken, the next one not.
    const qint64 n = qint64(REV_CNTMODE_REC_VALS.size());
    for (qint64 m = 0; m < n; ++m)
        QCOMPARE(unpack_job_raw(job_block({{1, {{"Rev_Cnt_Mode", m}}, {}}}), fixture::rules())
                     .seqs.size(),
                 1);
    QVERIFY_THROWS_EXCEPTION(
        TimgError, unpack_job_raw(job_block({{1, {{"Rev_Cnt_Mode", n}}, {}}}), fixture::rules()));
}

QTEST_GUILESS_MAIN(TstTimgJobs)
#include "tst_timg_jobs.moc"
