// The writes of a standalone job block, as a table over every Seq_En a block
// can hold and the step counts of its sequences: the slots come from the
// bits, each write reaches the last used step of its half and carries the
// block's own bytes.

#include "core/textlit.h"
#include "tooldata/jobchunks.h"

#include <QtEndian>
#include <QtTest>

#include <bit>

namespace {

// Where sequence slot q starts, and where its record with s step slots ends,
// as the block layout has them: 123 + 483 q and that + 43 + 88 s.
int slot_start(int q)
{
    return 123 + 483 * q;
}
int slot_end(int q, int s)
{
    return slot_start(q) + 43 + 88 * s;
}

// A block whose every byte tells its offset, with `seq_en` and the Step_En
// of each slot written over it.
QByteArray block_with(quint16 seq_en, const std::array<quint8, 4> &step_en)
{
    QByteArray b(2055, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char(i * 7 + 3);
    qToLittleEndian(seq_en, b.data());
    for (int q = 0; q < 4; ++q)
        b[slot_start(q)] = char(step_en[size_t(q)]);
    return b;
}

quint8 steps_mask(int n)
{
    return quint8((1 << n) - 1);
}

} // namespace

class TstJobChunks : public QObject
{
    Q_OBJECT

private slots:
    void slots_of_masks_data();
    void slots_of_masks();
    void every_seq_en_data();
    void every_seq_en();
    void step_slots_reach_the_highest_bit();
    void refused_blocks_data();
    void refused_blocks();
    void lumps_land_in_their_slots();
};

void TstJobChunks::slots_of_masks_data()
{
    QTest::addColumn<qint64>("mask");
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("0") << qint64(0) << 4 << QList<int>{};
    QTest::newRow("1") << qint64(1) << 4 << QList<int>{0};
    QTest::newRow("5: slots 0 and 2") << qint64(5) << 4 << QList<int>{0, 2};
    QTest::newRow("8") << qint64(8) << 4 << QList<int>{3};
    QTest::newRow("15") << qint64(15) << 4 << QList<int>{0, 1, 2, 3};
    QTest::newRow("bits past the slots") << qint64(0x31) << 4 << QList<int>{0};
    QTest::newRow("31 steps") << qint64(31) << 5 << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("negative") << qint64(-1) << 4 << QList<int>{};
}

void TstJobChunks::slots_of_masks()
{
    QFETCH(qint64, mask);
    QFETCH(int, width);
    QFETCH(QList<int>, expected);
    QCOMPARE(mask_slots(mask, width), expected);
}

void TstJobChunks::every_seq_en_data()
{
    QTest::addColumn<quint16>("seq_en");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QList<int>>("offsets");
    QTest::addColumn<QList<int>>("sizes");
    // Spot rows written out; the loop below covers every combination.
    QTest::newRow("Seq_En 0") << quint16(0) << 5 << QList<int>{0} << QList<int>{123};
    QTest::newRow("Seq_En 1, 2 steps") << quint16(1) << 2 << QList<int>{0} << QList<int>{342};
    QTest::newRow("Seq_En 5, 1 step")
        << quint16(5) << 1 << QList<int>{0, 1089} << QList<int>{254, 131};
    QTest::newRow("Seq_En 7, 1 step")
        << quint16(7) << 1 << QList<int>{0, 1089} << QList<int>{737, 131};
    QTest::newRow("Seq_En 15, 5 steps")
        << quint16(15) << 5 << QList<int>{0, 1089} << QList<int>{1089, 966};
    QTest::newRow("Seq_En 12, 0 steps")
        << quint16(12) << 0 << QList<int>{0, 1089} << QList<int>{123, 526};
    for (int seq_en = 0; seq_en <= 15; ++seq_en)
        for (int s = 0; s <= 5; ++s) {
            QList<int> offsets{0}, sizes;
            const int last1 = (seq_en & 2) ? 1 : (seq_en & 1) ? 0 : -1;
            sizes.append(last1 < 0 ? 123 : slot_end(last1, s));
            const int last2 = (seq_en & 8) ? 3 : (seq_en & 4) ? 2 : -1;
            if (last2 >= 0) {
                offsets.append(1089);
                sizes.append(slot_end(last2, s) - 1089);
            }
            QTest::addRow("Seq_En %d, %d steps each", seq_en, s)
                << quint16(seq_en) << s << offsets << sizes;
        }
}

void TstJobChunks::every_seq_en()
{
    QFETCH(quint16, seq_en);
    QFETCH(int, steps);
    QFETCH(QList<int>, offsets);
    QFETCH(QList<int>, sizes);
    const QByteArray b = block_with(
        seq_en, {steps_mask(steps), steps_mask(steps), steps_mask(steps), steps_mask(steps)});
    const QList<JobChunk> chunks = job_block_chunks(b);
    QCOMPARE(chunks.size(), offsets.size());
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        QCOMPARE(chunks[i].offset, offsets[i]);
        QCOMPARE(int(chunks[i].data.size()), sizes[i]);
        QCOMPARE(chunks[i].data, b.sliced(offsets[i], sizes[i]));
        QVERIFY(chunks[i].data.size() <= MAX_JOB_CHUNK_SIZE);
    }
    QCOMPARE(sa_seq_slots(seq_en).size(), std::popcount(unsigned(seq_en)));
}

void TstJobChunks::step_slots_reach_the_highest_bit()
{
    // Step_En 20 (slots 2 and 4) in slot 0, 2 (slot 1) in slot 1: each write
    // reaches the highest step slot in use.
    const QByteArray b = block_with(3, {20, 2, 0, 0});
    const SlotLens lens = job_block_slot_lens(b);
    QCOMPARE(lens, (SlotLens{483, 43 + 176, 0, 0}));
    QCOMPARE(job_block_chunks(b), (QList<JobChunk>{{0, b.first(slot_end(1, 2))}}));
    QCOMPARE(sa_step_slots(20), (QList<int>{2, 4}));
}

void TstJobChunks::refused_blocks_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("error");
    QTest::newRow("Seq_En 16") << block_with(16, {})
                               << S("job block Seq_En 16 marks sequence "
                                    "slots beyond the 4");
    QTest::newRow("Seq_En 31") << block_with(31, {1, 1, 1, 1})
                               << S("job block Seq_En 31 marks sequence slots beyond the 4");
    QTest::newRow("Step_En 32") << block_with(1, {32, 0, 0, 0})
                                << S("sequence slot 1 Step_En 32 marks step slots beyond the 5");
    QTest::newRow("Step_En 255 in slot 3") << block_with(4, {0, 0, 255, 0})
                                           << S("sequence slot 3 Step_En 255 marks step slots "
                                                "beyond the 5");
    QTest::newRow("short") << block_with(1, {1}).first(2054)
                           << S("job block of 2054 bytes, not 2055");
}

void TstJobChunks::refused_blocks()
{
    QFETCH(QByteArray, block);
    QFETCH(QString, error);
    try {
        job_block_chunks(block);
        QFAIL("block accepted");
    } catch (const MemDataError &e) {
        QCOMPARE(e.message(), error);
    }
    // An unused slot's Step_En is never read.
    QCOMPARE(job_block_chunks(block_with(2, {255, 1, 255, 255})).size(), 1);
}

void TstJobChunks::lumps_land_in_their_slots()
{
    // The station's own job writes take the same rule: three lumps give the
    // writes a block with Seq_En 7 and these step counts gives.
    const QByteArray rec(BLK_JOB_SIZE, 'j');
    const QList<QByteArray> lumps{QByteArray(43 + 88 * 3, 'a'), QByteArray(43 + 88 * 5, 'b'),
                                  QByteArray(43 + 88, 'c')};
    const QList<JobChunk> chunks = make_job_chunks(rec, lumps);
    QCOMPARE(chunks.size(), 2);
    QCOMPARE(chunks[0].offset, 0);
    QCOMPARE(chunks[0].data, rec + lumps[0] + QByteArray(176, '\0') + lumps[1]);
    QCOMPARE(chunks[1], (JobChunk{1089, lumps[2]}));
}

QTEST_GUILESS_MAIN(TstJobChunks)
#include "tst_jobchunks.moc"
