/*
 * Tests a configuration store over a SQLite-backed Database, one fresh temporary directory per
 * test, covering jobs, sequences, steps, barcode rules, Modbus tool maps, device and operator
 * settings and login. Each test seeds rows straight into the file through the Database, calls load
 * so the Store's caches read them, drives Store methods, and then checks both the cached records
 * and rows read back from disk. memory_text and disk_text flatten all cached state and the
 * relevant tables into strings, so the limit and failure tests can assert that a refused or failed
 * write leaves both untouched. A WriteBlock holding an exclusive transaction on its own
 * connection, together with the store's short busy time-out, makes every write fail on demand.
 */
#include "core/textlit.h"
#include "store/store.h"

#include "db/database.h"
#include "db/dberror.h"
#include "db/dbi.h"
#include "db/sqlite_raii.h"
#include "store/schemas.h"
#include "support/logcapture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>

namespace {

qint64 ival(const Record &r, const char *key)
{
    // Shortens the many integer-field checks; what a missing or non-numeric field yields is up to
    // the value's toLongLong conversion.
    return r.value(S(key)).toLongLong();
}

// Holds the write lock of a database file from a connection of its own.
struct WriteBlock
{
    // Kept open for the life of the WriteBlock, so the exclusive transaction lasts until the block
    // leaves scope; failedWriteChangesNothing relies on the same operation going through once the
    // block is gone.
    SqliteConn conn;
    explicit WriteBlock(const QString &path)
    {
        conn.open(path);
        // Taking the exclusive lock at once, rather than on the first write, means the store's
        // writes on its own connection hit the lock right away and fail after the busy time-out.
        conn.exec(S("begin exclusive"));
    }
};

// A tool connection with its serial and shown name.
class NamedConn : public ToolConnRef
{
public:
    // The serial goes under "sn" and the shown name under "repr_name"; modbusMaps expects the
    // store to copy the shown name into the map whose serial matches, and to ignore a connection
    // whose serial has no map.
    NamedConn(const QString &sn, const QString &repr)
        : m_sn(sn), m_auth{{S("sn"), sn}, {S("repr_name"), repr}}
    {
    }
    // Every instance reports the same id, 1.
    quint64 conn_id() const override { return 1; }
    QString mid() const override { return m_sn; }
    Record &auth() override { return m_auth; }
    const Record &auth() const override { return m_auth; }
    // Closing is not exercised here, so the request is ignored.
    void request_close(const QString &) override {}

private:
    QString m_sn;
    Record m_auth;
};

} // namespace

// QtTest runs each private slot as a test, with init before and cleanup after each one; a slot
// ending in _data supplies the rows for the test of the same name without that suffix, and QFETCH
// reads the current row's columns.
class TstStoreConf : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void firstJobBecomesCurrent();
    void creationIsTheStationsOwn();
    void newSequenceTakesLowestFreeSlot();
    void deleteSequences_data();
    void deleteSequences();
    void swapSequences_data();
    void swapSequences();
    void changeSequenceType();
    void stepThresholdAndDownshift();
    void deleteAndSwapSteps();
    void deleteCurrentJob();
    void copyJobOfHundredSequences();
    void copiesAreOneTransaction();
    void copySequenceAndStep();
    void gapsClosedOnLoad();
    void barcodeRules();
    void modbusMaps();
    void settingsAndLogin();
    void limits_data();
    void limits();
    void failedWriteChangesNothing_data();
    void failedWriteChangesNothing();

private:
    // The single configuration file inside the per-test directory; the Database, the store's write
    // handle and any WriteBlock all open this same path.
    QString path() const { return m_dir->filePath(S("tavocon.cfg")); }
    // Jobs with `nseq` fastening sequences (kept 0.., ordinals 1.., named
    // "J<job>Q<slot>") of `nstep` steps each, written straight to the file.
    void seed_job(qint64 jid, int nseq, int nstep);
    // Inserts one barcode rule, keyed by its text, that selects ordinal `ord` of job `jid`; every
    // other column comes from the table defaults, and the mode defaults to switch mode.
    void seed_rule(const QString &text, qint64 jid, qint64 ord,
                   BarcodeMode mode = BarcodeMode::BARCODE_MODE_SW);
    // Only the job cache is loaded here; the tests that need barcode rules or their sequence names
    // call load_bc_recs and load_bc_seqnames themselves, after seeding.
    void load() { m_st->load_rec_jobs(); }
    // Reads through the Database and not through the store's caches, so an assertion on these rows
    // checks what is actually in the file.
    QList<Record> rows(const QString &sql) const { return m_db->fetch(SqlStmt(sql)); }
    // For each barcode rule of job 1 in switch mode: the slot of the sequence
    // it selects on disk, "-" when none ("SW1=0,SW3=2").
    QString rule_slots() const;
    // One string of all cached store state, compared before and after an operation that must
    // change nothing.
    QString memory_text() const;
    // One string of the rows of every configuration table, compared the same way as memory_text.
    QString disk_text() const;

    // Destroyed last in cleanup, so the file is deleted only after the store and the database have
    // let go of it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Store> m_st;
};

// Each test starts from an empty configuration file: the schema is created by the Database, and
// the store is set up over it before it gets its own write connection.
void TstStoreConf::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The Database is built from the full schema list and the configuration setting tables;
    // get_table_default_rec, used throughout, draws its defaults from these.
    m_db = std::make_unique<Database>(path(), schemas(), cfg_setting_tables());
    m_db->open({}, {});
    m_st = std::make_unique<Store>();
    m_st->setup(m_db.get());
    // A short busy time-out: a locked file fails the write at once.
    m_st->wt_dbi = Dbi::open(path(), false, 100);
}

// Tears down in the reverse order of init: the store uses the database, both use the file, and
// resetting the QTemporaryDir removes the directory with the file in it.
void TstStoreConf::cleanup()
{
    m_st.reset();
    m_db.reset();
    m_dir.reset();
}

// For seed_job(1, 2, 1) the batch holds job J1, sequences J1Q0 (slot 0, ordinal 1) and J1Q1 (slot
// 1, ordinal 2), and steps J1Q0P0 and J1Q1P0, each step's sequence_id copying its parent's
// ordinal.
void TstStoreConf::seed_job(qint64 jid, int nseq, int nstep)
{
    QList<SqlStmt> batch{sql_insert(
        S("job"), m_db->get_table_default_rec(
                      S("job"), Record{{S("job_id"), jid}, {S("job_name"), S("J%1").arg(jid)}}))};
    // Slots and ordinals start out dense and in step (ordinal = slot + 1), so several tests can
    // turn a slot into an ordinal without a lookup until an operation moves them apart.
    for (qint64 q = 0; q < nseq; ++q) {
        batch.append(sql_insert(
            S("sequence"),
            m_db->get_table_default_rec(
                S("sequence"), Record{{S("job_id"), jid},
                                      {S("seq_rec_id"), q},
                                      {S("sequence_id"), q + 1},
                                      {S("sequence_name"), S("J%1Q%2").arg(jid).arg(q)}})));
        for (qint64 p = 0; p < nstep; ++p)
            batch.append(sql_insert(
                S("step"),
                m_db->get_table_default_rec(
                    S("step"), Record{{S("job_id"), jid},
                                      {S("seq_rec_id"), q},
                                      {S("step_rec_id"), p},
                                      {S("sequence_id"), q + 1},
                                      {S("step_id"), p + 1},
                                      {S("step_name"), S("J%1Q%2P%3").arg(jid).arg(q).arg(p)}})));
    }
    // Everything is sent in one execbatch call, and the store's cache sees none of it until load
    // runs.
    m_db->execbatch(batch);
}

// The store itself is bypassed, so no limit or mode check applies to seeded rules.
void TstStoreConf::seed_rule(const QString &text, qint64 jid, qint64 ord, BarcodeMode mode)
{
    m_db->insert(S("barcode"), m_db->get_table_default_rec(
                                   S("barcode"), Record{{S("barcode"), text},
                                                        {S("barcode_enable"), enum_value(mode)},
                                                        {S("selected_job"), jid},
                                                        {S("selected_seq"), ord}}));
}

// Joining on the job and ordinal turns each rule's selected ordinal into the slot currently
// holding it, so a rule that followed its sequence through a renumbering keeps the same slot. The
// left join keeps a rule whose ordinal matches no sequence and shows it as "-"; ordering by the
// rule text keeps the string stable. For example, deleting ordinals 2 and 4 of five gives
// "SW1=0,SW3=2,SW5=4": SW2 and SW4 are gone, and SW3 now selects ordinal 2.
QString TstStoreConf::rule_slots() const
{
    QStringList out;
    for (const Record &r :
         rows(S("select b.barcode,s.seq_rec_id from barcode b left join sequence s on "
                "s.job_id=b.selected_job and s.sequence_id=b.selected_seq where "
                "b.barcode_enable=2 and b.selected_job=1 order by b.barcode")))
        out << r.value(S("barcode")).toString() + S("=") +
                   (r.isNull(S("seq_rec_id")) ? S("-") : r.value(S("seq_rec_id")).toString());
    // An empty string when no switch rule of job 1 is left, as in the "all" row of
    // deleteSequences.
    return out.join(',');
}

// Covers every piece of cached state an operation could touch: the job, sequence and step caches,
// the current records and sequence tab, barcode rules and their sequence names, both Modbus maps,
// and the device, operator and datafield records. The "seqs", "steps" and "bcs" marker lines keep
// a record from moving between groups unnoticed.
QString TstStoreConf::memory_text() const
{
    QStringList out;
    for (const Record &r : m_st->rec_jobs())
        out << r.toString();
    out << S("seqs");
    for (const Record &r : m_st->rec_seqs())
        out << r.toString();
    out << S("steps");
    for (const Record &r : m_st->rec_steps())
        out << r.toString();
    out << m_st->curr_conf_job().toString() << m_st->curr_conf_seq().toString()
        << m_st->curr_conf_step().toString() << QString::number(m_st->curr_conf_seq_tab);
    out << S("bcs");
    for (const Record &r : m_st->rec_bcs())
        out << r.toString();
    // The keys are sorted so the text does not depend on the container's iteration order, only on
    // its contents.
    QList<qint64> keys = m_st->rec_bc_seqnames().keys();
    std::sort(keys.begin(), keys.end());
    for (qint64 k : keys)
        out << QString::number(k) + S("=") + m_st->rec_bc_seqnames().value(k);
    QStringList cids;
    // Entries are written as "serial=conf id" and sorted after formatting, for the same reason as
    // the keys above.
    for (auto it = m_st->mbus_tool_cids.cbegin(); it != m_st->mbus_tool_cids.cend(); ++it)
        cids << it.key() + S("=") + QString::number(it.value());
    cids.sort();
    out << cids;
    for (const Record &r : m_st->mbus_cid_tools)
        out << r.toString();
    // Settings records are included so the limit and failure tests for the device, language,
    // operator and datafield writes are checked as well.
    out << m_st->device.toString() << m_st->operator_.toString() << m_st->datafield.toString();
    return out.join('\n');
}

// Each table is read with its rowid and in rowid order, so a row that was deleted and inserted
// again with the same values still makes the text differ.
QString TstStoreConf::disk_text() const
{
    QStringList out;
    for (const char *t :
         {"job", "sequence", "step", "barcode", "modbus_tool", "device", "operator", "datafield"})
        for (const Record &r : rows(S("select rowid,* from %1 order by rowid").arg(S(t))))
            out << r.toString();
    return out.join('\n');
}

// ---- Jobs and sequences ---------------------------------------------------------------

void TstStoreConf::firstJobBecomesCurrent()
{
    // On an empty database there is no current job until the first one is added.
    load();
    QVERIFY(m_st->curr_conf_job().isEmpty());
    const Record rec = m_db->get_table_default_rec(
        S("job"), Record{{S("job_id"), qint64(7)}, {S("job_name"), S("Seven")}});
    // The first job added becomes current; the checks below compare the return value with whether
    // the current job changed: true here, false for the second job and for the update.
    QVERIFY(m_st->save_job_rec(rec, EditMode::Add));
    QCOMPARE(ival(m_st->curr_conf_job(), "job_id"), 7);
    // The store gives a new job one default sequence (slot 0, ordinal 1, "SEQ-1", fastening,
    // enabled) with one default step "STEP-1", so its count is 1.
    QCOMPARE(ival(m_st->curr_conf_job(), "seq_cnt"), 1);
    QCOMPARE(m_st->rec_seqs().size(), 1);
    const Record &seq = m_st->curr_conf_seq();
    QCOMPARE(ival(seq, "seq_rec_id"), 0);
    QCOMPARE(ival(seq, "sequence_id"), 1);
    QCOMPARE(seq.value(S("sequence_name")).toString(), S("SEQ-1"));
    QCOMPARE(ival(seq, "sequence_type"), enum_value(SeqType::SEQ_TYPE_FASN));
    QCOMPARE(ival(seq, "sequence_enable"), enum_value(Sw::SW_ON));
    QCOMPARE(m_st->curr_conf_step().value(S("step_name")).toString(), S("STEP-1"));
    // The default step is written to disk too, not only to the cache.
    QCOMPARE(rows(S("select * from step where job_id=7")).size(), 1);

    // A second job is added but does not become current.
    QVERIFY(!m_st->save_job_rec(
        m_db->get_table_default_rec(S("job"), Record{{S("job_id"), qint64(3)}}), EditMode::Add));
    QCOMPARE(ival(m_st->curr_conf_job(), "job_id"), 7);
    // The job cache is keyed by job id in ascending order, whatever order the jobs were added in.
    QCOMPARE(m_st->rec_jobs().keys(), (QList<qint64>{3, 7}));

    // An update merges into the cached row and keeps its count.
    QVERIFY(!m_st->save_job_rec(
        Record{{S("job_id"), qint64(7)}, {S("job_name"), S("Renamed")}, {S("seq_cnt"), qint64(99)}},
        EditMode::Update));
    QCOMPARE(m_st->curr_conf_job().value(S("job_name")).toString(), S("Renamed"));
    // The 99 passed in is ignored: the count stays the number of sequences the store holds.
    QCOMPARE(ival(m_st->curr_conf_job(), "seq_cnt"), 1);
    QCOMPARE(rows(S("select job_name from job where job_id=7")).value(0).value(S("job_name")),
             QVariant(S("Renamed")));
}

// A creation (no right checked above the store) is taken only while the
// store makes the first job of a new database; any other is refused and
// changes nothing.
void TstStoreConf::creationIsTheStationsOwn()
{
    load();
    QVERIFY(m_st->save_job_rec(
        m_db->get_table_default_rec(S("job"), Record{{S("job_id"), qint64(7)}}), EditMode::Add));
    // Once the first job exists the store is no longer making one, so every Create below must be
    // refused.
    QVERIFY(!m_st->making_first_job());
    const QString mem = memory_text();
    const QString disk = disk_text();
    // Both an existing id (7) and an unused one (8) are refused, and memory and disk are compared
    // after both.
    for (qint64 jid : {qint64(7), qint64(8)}) {
        const Record rec = m_db->get_table_default_rec(
            S("job"), Record{{S("job_id"), jid}, {S("job_name"), S("Made")}});
        QVERIFY_THROWS_EXCEPTION(StoreError, m_st->save_job_rec(rec, EditMode::Create));
    }
    QCOMPARE(memory_text(), mem);
    QCOMPARE(disk_text(), disk);
}

void TstStoreConf::newSequenceTakesLowestFreeSlot()
{
    // Six sequences, slots 0..5 and ordinals 1..6; deleting ordinal index 3 removes slot 3
    // (ordinal 4) and renumbers the rest to 1..5.
    seed_job(1, 6, 1);
    load();
    // The current sequence is slot 0, which is not deleted, so the call returns false.
    QVERIFY(!m_st->delete_seq_rec_by_ordidxs(1, {3}));
    // The next ordinal is one past the five remaining (6), and the lowest free slot is the one
    // just freed (3).
    QCOMPARE(m_st->get_new_seqid(), (std::pair<qint64, std::optional<qint64>>{6, 3}));
    const std::optional<Record> seq = m_st->get_new_seq(enum_value(SeqType::SEQ_TYPE_MSG));
    QVERIFY(seq);
    QCOMPARE(ival(*seq, "seq_rec_id"), 3);
    QCOMPARE(ival(*seq, "sequence_id"), 6);
    QCOMPARE(seq->value(S("sequence_name")).toString(), S("SEQ-6"));
    // A message sequence gets no delay, while a delay sequence gets 0.01.
    QCOMPARE(seq->value(S("sequence_delay")).toDouble(), 0.0);
    QCOMPARE(m_st->get_new_seq(enum_value(SeqType::SEQ_TYPE_DELAY))
                 ->value(S("sequence_delay"))
                 .toDouble(),
             0.01);

    // Adding a sequence that is not the first leaves the current one in place, so the call returns
    // false.
    QVERIFY(!m_st->save_seq_rec(*seq, EditMode::Add));
    QCOMPARE(m_st->rec_seqs().size(), 6);
    // The cache is in ordinal order, so the new sequence goes to the end even though its slot, 3,
    // is lower than others.
    QCOMPARE(ival(m_st->rec_seqs().last(), "seq_rec_id"), 3);
    QCOMPARE(ival(m_st->curr_conf_job(), "seq_cnt"), 6);
    // A message sequence gets no step.
    QCOMPARE(rows(S("select * from step where job_id=1 and seq_rec_id=3")).size(), 0);
}

void TstStoreConf::deleteSequences_data()
{
    // The rows give the ordinal indexes to delete (0-based), whether the call reports a change
    // (the current sequence, slot 0, is among them), the slots left in ordinal order, and
    // rule_slots afterwards.
    QTest::addColumn<QList<qsizetype>>("idxs");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QList<qint64>>("kept");
    QTest::addColumn<QString>("rules");

    QTest::newRow("ordinals 2 and 4")
        << QList<qsizetype>{1, 3} << false << QList<qint64>{0, 2, 4} << S("SW1=0,SW3=2,SW5=4");
    // Out-of-order and repeated indexes must give the same result as the sorted, unique ones.
    QTest::newRow("unsorted, repeated")
        << QList<qsizetype>{3, 1, 3} << false << QList<qint64>{0, 2, 4} << S("SW1=0,SW3=2,SW5=4");
    // Deleting the current sequence returns true, and the next kept slot becomes current.
    QTest::newRow("the current first")
        << QList<qsizetype>{0} << true << QList<qint64>{1, 2, 3, 4} << S("SW2=1,SW3=2,SW4=3,SW5=4");
    QTest::newRow("the last") << QList<qsizetype>{4} << false << QList<qint64>{0, 1, 2, 3}
                              << S("SW1=0,SW2=1,SW3=2,SW4=3");
    // With every sequence gone, every switch rule of job 1 goes too, so rule_slots is empty.
    QTest::newRow("all") << QList<qsizetype>{0, 1, 2, 3, 4} << true << QList<qint64>{} << S("");
}

void TstStoreConf::deleteSequences()
{
    QFETCH(QList<qsizetype>, idxs);
    QFETCH(bool, changed);
    QFETCH(QList<qint64>, kept);
    QFETCH(QString, rules);

    // Job 2 has the same slots and ordinals, so any deletion leaking across jobs would show in its
    // counts.
    seed_job(1, 5, 2);
    seed_job(2, 5, 1);
    // SW1..SW5 select ordinals 1..5 of job 1 in switch mode; BS2 and BSF4 use other modes and J2S4
    // selects job 2, so none of these three may be renumbered or deleted.
    for (qint64 ord = 1; ord <= 5; ++ord)
        seed_rule(S("SW%1").arg(ord), 1, ord);
    seed_rule(S("BS2"), 1, 2, BarcodeMode::BARCODE_MODE_BS);
    seed_rule(S("BSF4"), 1, 4, BarcodeMode::BARCODE_MODE_BSF);
    seed_rule(S("J2S4"), 2, 4);
    load();
    m_st->load_bc_recs();
    m_st->load_bc_seqnames();
    // Before any change, ordinal 3 is slot 2, named J1Q2 by seed_job.
    QCOMPARE(*m_st->get_bc_seqname(1, 3), S("J1Q2"));

    QCOMPARE(m_st->delete_seq_rec_by_ordidxs(1, idxs), changed);

    // Each remaining rule selects the sequence it selected before.
    QCOMPARE(rule_slots(), rules);
    QList<qint64> cached;
    for (qsizetype i = 0; i < m_st->rec_seqs().size(); ++i) {
        const Record &seq = m_st->rec_seqs()[i];
        cached << ival(seq, "seq_rec_id");
        // After deletion the cached ordinals are dense again, 1..n in cache order.
        QCOMPARE(ival(seq, "sequence_id"), i + 1);
    }
    QCOMPARE(cached, kept);
    // The job's count follows the number of sequences kept.
    QCOMPARE(ival(m_st->curr_conf_job(), "seq_cnt"), kept.size());
    // Disk: the same kept, dense ordinals, steps repeating their sequence's.
    const QList<Record> disk = rows(S("select seq_rec_id,sequence_id from sequence where "
                                      "job_id=1 order by sequence_id"));
    QCOMPARE(disk.size(), kept.size());
    for (qsizetype i = 0; i < disk.size(); ++i) {
        // The disk keeps the same slots in the same order, with dense ordinals.
        QCOMPARE(ival(disk[i], "seq_rec_id"), kept[i]);
        QCOMPARE(ival(disk[i], "sequence_id"), i + 1);
    }
    // No step of job 1 may keep an ordinal that differs from its sequence's new one.
    QCOMPARE(rows(S("select * from step s join sequence q on q.job_id=s.job_id and "
                    "q.seq_rec_id=s.seq_rec_id where s.job_id=1 and "
                    "s.sequence_id<>q.sequence_id"))
                 .size(),
             0);
    // Each kept sequence still has its two seeded steps, and the steps of deleted sequences are
    // gone.
    QCOMPARE(rows(S("select * from step where job_id=1")).size(), 2 * kept.size());
    // Rules of other modes and of other jobs keep their ordinals.
    QCOMPARE(rows(S("select barcode,selected_seq from barcode where barcode in "
                    "('BS2','BSF4','J2S4') order by barcode")),
             (QList<Record>{{{S("barcode"), S("BS2")}, {S("selected_seq"), qint64(2)}},
                            {{S("barcode"), S("BSF4")}, {S("selected_seq"), qint64(4)}},
                            {{S("barcode"), S("J2S4")}, {S("selected_seq"), qint64(4)}}}));
    // Job 2 keeps all five sequences.
    QCOMPARE(rows(S("select * from sequence where job_id=2")).size(), 5);
    // The cache says what the disk says.
    for (const Record &bc : m_st->rec_bcs()) {
        // Each cached rule must equal its disk row, rowid included, so the cache was rewritten
        // with the renumbered ordinals.
        const QList<Record> row = rows(S("select rowid,* from barcode where barcode='%1'")
                                           .arg(bc.value(S("barcode")).toString()));
        QCOMPARE(row.value(0), bc);
    }
    // Equal counts show that the rules deleted on disk are also gone from the cache.
    QCOMPARE(m_st->rec_bcs().size(), rows(S("select * from barcode")).size());
    // Names of the selected sequences follow their new ordinals.
    for (qsizetype i = 0; i < kept.size(); ++i)
        if (kept[i] == 2) QCOMPARE(*m_st->get_bc_seqname(1, i + 1), S("J1Q2"));

    // With no sequence left there is no current sequence and no cached steps.
    if (kept.isEmpty()) {
        QVERIFY(m_st->curr_conf_seq().isEmpty());
        QVERIFY(m_st->rec_steps().isEmpty());
    } else {
        // The current sequence's steps carry its (new) ordinal.
        const Record &curr = m_st->curr_conf_seq();
        // The current sequence stays slot 0 unless it was deleted, in which case it becomes the
        // first kept slot: for the "the current first" row that is slot 1.
        QCOMPARE(ival(curr, "seq_rec_id"), changed ? kept.first() : 0);
        // The step cache is of the current sequence, which has two steps.
        QCOMPARE(m_st->rec_steps().size(), 2);
        for (const Record &step : m_st->rec_steps())
            QCOMPARE(ival(step, "sequence_id"), ival(curr, "sequence_id"));
    }
}

void TstStoreConf::swapSequences_data()
{
    // The rows give the two ordinal indexes to swap and the slots expected in ordinal order
    // afterwards.
    QTest::addColumn<qsizetype>("idx0");
    QTest::addColumn<qsizetype>("idx1");
    QTest::addColumn<QList<qint64>>("kept");

    // Swapping indexes 0 and 4 of slots 0..4 puts slot 4 first and slot 0 last.
    QTest::newRow("the ends") << qsizetype(0) << qsizetype(4) << QList<qint64>{4, 1, 2, 3, 0};
    QTest::newRow("the ends, reversed")
        << qsizetype(4) << qsizetype(0) << QList<qint64>{4, 1, 2, 3, 0};
    QTest::newRow("1 and 2") << qsizetype(0) << qsizetype(1) << QList<qint64>{1, 0, 2, 3, 4};
    // A sequence swapped with itself leaves the order unchanged.
    QTest::newRow("one with itself")
        << qsizetype(2) << qsizetype(2) << QList<qint64>{0, 1, 2, 3, 4};
}

void TstStoreConf::swapSequences()
{
    QFETCH(qsizetype, idx0);
    QFETCH(qsizetype, idx1);
    QFETCH(QList<qint64>, kept);

    seed_job(1, 5, 2);
    for (qint64 ord = 1; ord <= 5; ++ord)
        seed_rule(S("SW%1").arg(ord), 1, ord);
    seed_rule(S("BS1"), 1, 1, BarcodeMode::BARCODE_MODE_BS);
    load();
    m_st->load_bc_recs();
    m_st->load_bc_seqnames();
    // The records are copied before the swap because the swap rewrites the cache entries at these
    // positions.
    const Record a = m_st->rec_seqs()[idx0];
    const Record b = m_st->rec_seqs()[idx1];

    // The result holds the record now at idx1 (first) and the one now at idx0 (second), each with
    // its new ordinal.
    const auto [at1, at0] = m_st->swap_seq_rec_by_ordidx(1, idx0, idx1);
    QCOMPARE(ival(at1, "seq_rec_id"), ival(a, "seq_rec_id"));
    QCOMPARE(ival(at0, "seq_rec_id"), ival(b, "seq_rec_id"));
    // The record moved to idx1 carries ordinal idx1 + 1.
    QCOMPARE(ival(at1, "sequence_id"), idx1 + 1);

    QList<qint64> cached;
    for (const Record &seq : m_st->rec_seqs())
        cached << ival(seq, "seq_rec_id");
    QCOMPARE(cached, kept);
    QList<qint64> disk;
    for (const Record &r :
         rows(S("select seq_rec_id from sequence where job_id=1 order by sequence_id")))
        disk << ival(r, "seq_rec_id");
    QCOMPARE(disk, kept);
    // Each rule still selects its sequence; the rule of another mode keeps its ordinal.
    QCOMPARE(rule_slots(), S("SW1=0,SW2=1,SW3=2,SW4=3,SW5=4"));
    // The rule in another mode keeps its ordinal, 1, even when the sequence at ordinal 1 changed.
    QCOMPARE(rows(S("select selected_seq from barcode where barcode='BS1'")).value(0),
             (Record{{S("selected_seq"), qint64(1)}}));
    // For each cached switch rule, its ordinal is where its slot now sits: "SWk" names slot k - 1,
    // whose position in `kept` plus one is its ordinal. For the "the ends" row SW1 names slot 0 at
    // index 4, so selected_seq is 5.
    for (const Record &bc : m_st->rec_bcs())
        if (BARCODE_MODES.from_int(ival(bc, "barcode_enable")) == BarcodeMode::BARCODE_MODE_SW)
            QCOMPARE(ival(bc, "selected_seq"),
                     kept.indexOf(bc.value(S("barcode")).toString().mid(2).toLongLong() - 1) + 1);
    // The sequence-name lookup follows slot 0 to its new ordinal.
    QCOMPARE(*m_st->get_bc_seqname(1, kept.indexOf(0) + 1), S("J1Q0"));
    // The current sequence (slot 0) keeps its steps, with its new ordinal.
    QCOMPARE(ival(m_st->curr_conf_seq(), "seq_rec_id"), 0);
    // The cached steps of the current sequence carry its new ordinal.
    for (const Record &step : m_st->rec_steps())
        QCOMPARE(ival(step, "sequence_id"), kept.indexOf(0) + 1);
    // On disk both steps of slot 0 carry the new ordinal too.
    QCOMPARE(rows(S("select * from step where job_id=1 and seq_rec_id=0 and sequence_id=%1")
                      .arg(kept.indexOf(0) + 1))
                 .size(),
             2);
}

void TstStoreConf::changeSequenceType()
{
    // Two sequences with no steps, so each type change starts from a known step count.
    seed_job(1, 2, 0);
    load();
    Record seq = m_st->rec_seqs()[0];
    seq.insert(S("sequence_type"), enum_value(SeqType::SEQ_TYPE_MSG));
    // The third argument is the type before the change, here fastening changing to message.
    QVERIFY(m_st->save_seq_rec(seq, EditMode::Change, enum_value(SeqType::SEQ_TYPE_FASN)));
    QCOMPARE(ival(m_st->rec_seqs()[0], "sequence_type"), enum_value(SeqType::SEQ_TYPE_MSG));

    // Message to fastening: one default step, current.
    seq.insert(S("sequence_type"), enum_value(SeqType::SEQ_TYPE_FASN));
    // Going back from message to fastening, the store adds one default step and makes it current.
    QVERIFY(m_st->save_seq_rec(seq, EditMode::Change, enum_value(SeqType::SEQ_TYPE_MSG)));
    QCOMPARE(m_st->rec_steps().size(), 1);
    QCOMPARE(m_st->curr_conf_step().value(S("step_name")).toString(), S("STEP-1"));
    // On disk the new step is slot 0, ordinal 1, under ordinal 1 of its sequence.
    QCOMPARE(rows(S("select step_rec_id,step_id,sequence_id from step where job_id=1 and "
                    "seq_rec_id=0")),
             (QList<Record>{{{S("step_rec_id"), qint64(0)},
                             {S("step_id"), qint64(1)},
                             {S("sequence_id"), qint64(1)}}}));

    // Fastening to message: its steps go.
    seq.insert(S("sequence_type"), enum_value(SeqType::SEQ_TYPE_MSG));
    // Changing from fastening to message removes the sequence's steps, from both the cache and the
    // disk.
    QVERIFY(m_st->save_seq_rec(seq, EditMode::Change, enum_value(SeqType::SEQ_TYPE_FASN)));
    QVERIFY(m_st->rec_steps().isEmpty());
    QVERIFY(m_st->curr_conf_step().isEmpty());
    QCOMPARE(rows(S("select * from step where job_id=1")).size(), 0);

    // A plain update returns false; it never moves the sequence.
    seq.insert(S("sequence_name"), S("Hello"));
    seq.insert(S("sequence_id"), qint64(2));
    QVERIFY(!m_st->save_seq_rec(seq, EditMode::Update));
    QCOMPARE(m_st->curr_conf_seq().value(S("sequence_name")).toString(), S("Hello"));
    QCOMPARE(ival(m_st->curr_conf_seq(), "sequence_id"), 1);
    // The ordinal on disk stays 1 as well, though the record passed in said 2.
    QCOMPARE(rows(S("select sequence_id from sequence where seq_rec_id=0")).value(0),
             (Record{{S("sequence_id"), qint64(1)}}));
}

void TstStoreConf::stepThresholdAndDownshift()
{
    // One sequence with no steps, so the first step added is the only one.
    seed_job(1, 1, 0);
    load();
    QVERIFY(m_st->rec_steps().isEmpty());
    // A fresh default step for the current sequence.
    Record first = *m_st->get_new_step();
    first.insert(S("downshift_mode"), enum_value(DsMode::DS_MODE_ANG));
    first.insert(S("threshold_mode"), enum_value(ThresMode::THRES_MODE_TOR));
    QVERIFY(m_st->save_step_rec(first, EditMode::Add)); // the only step becomes current
    QCOMPARE(ival(m_st->curr_conf_step(), "downshift_mode"), enum_value(DsMode::DS_MODE_ANG));

    // A second step: the first loses its downshift.
    Record second = *m_st->get_new_step();
    // The next step takes slot 1.
    QCOMPARE(ival(second, "step_rec_id"), 1);
    // Adding a second step leaves the current step in place, so the call returns false.
    QVERIFY(!m_st->save_step_rec(second, EditMode::Add));
    // Adding a step turns the earlier step's downshift off but leaves its threshold as it was.
    QCOMPARE(ival(m_st->rec_steps()[0], "downshift_mode"), enum_value(DsMode::DS_MODE_OFF));
    QCOMPARE(ival(m_st->rec_steps()[0], "threshold_mode"), enum_value(ThresMode::THRES_MODE_TOR));

    // The threshold is on in one step at most; an update never moves the step.
    second.insert(S("threshold_mode"), enum_value(ThresMode::THRES_MODE_ANG));
    // An ordinal of 1 is passed in, but the step must stay at ordinal 2.
    second.insert(S("step_id"), qint64(1));
    QVERIFY(!m_st->save_step_rec(second, EditMode::Update));
    // Turning on the threshold in step 2 turns it off in step 1.
    QCOMPARE(ival(m_st->rec_steps()[0], "threshold_mode"), enum_value(ThresMode::THRES_MODE_OFF));
    QCOMPARE(ival(m_st->rec_steps()[1], "threshold_mode"), enum_value(ThresMode::THRES_MODE_ANG));
    // The disk rows match the cache: threshold only in slot 1, downshift off in both, ordinals
    // unchanged.
    QCOMPARE(rows(S("select step_rec_id,step_id,threshold_mode,downshift_mode from step order "
                    "by step_rec_id")),
             (QList<Record>{{{S("step_rec_id"), qint64(0)},
                             {S("step_id"), qint64(1)},
                             {S("threshold_mode"), enum_value(ThresMode::THRES_MODE_OFF)},
                             {S("downshift_mode"), enum_value(DsMode::DS_MODE_OFF)}},
                            {{S("step_rec_id"), qint64(1)},
                             {S("step_id"), qint64(2)},
                             {S("threshold_mode"), enum_value(ThresMode::THRES_MODE_ANG)},
                             {S("downshift_mode"), enum_value(DsMode::DS_MODE_OFF)}}}));
    QCOMPARE(ival(m_st->rec_steps()[1], "step_id"), 2);
}

void TstStoreConf::deleteAndSwapSteps()
{
    // One sequence with five steps, slots 0..4 and ordinals 1..5.
    seed_job(1, 1, 5);
    load();
    m_st->set_curr_conf_step_by_ordidx(2);
    QCOMPARE(ival(m_st->curr_conf_step(), "step_rec_id"), 2);
    // Every step gets downshift 1 directly on disk, and the next call reloads the cached steps so
    // they see it.
    m_db->execute(SqlStmt(S("update step set downshift_mode=1")));
    m_st->load_rec_steps(1, 0, 3);

    // Swapping indexes 0 and 4 gives slot 0 ordinal 5 and slot 4 ordinal 1; the result holds the
    // record now at index 4 first and the one now at index 0 second.
    const auto [at4, at0] = m_st->swap_step_rec_by_ordidx(1, 0, 0, 4);
    QCOMPARE(ival(at4, "step_rec_id"), 0);
    QCOMPARE(ival(at4, "step_id"), 5);
    QCOMPARE(ival(at0, "step_rec_id"), 4);
    // Both moved rows come back from disk with downshift 0, though every step had 1 before the
    // swap.
    QCOMPARE(rows(S("select step_rec_id,step_id,downshift_mode from step where step_rec_id in "
                    "(0,4) order by step_id")),
             (QList<Record>{{{S("step_rec_id"), qint64(4)},
                             {S("step_id"), qint64(1)},
                             {S("downshift_mode"), qint64(0)}},
                            {{S("step_rec_id"), qint64(0)},
                             {S("step_id"), qint64(5)},
                             {S("downshift_mode"), qint64(0)}}}));

    // Deleting steps 2 and 4 (the current one among them) closes up the ordinals.
    QVERIFY(m_st->delete_step_rec_by_ordidxs(1, 0, {1, 2}));
    // The first remaining step, slot 4, becomes current.
    QCOMPARE(ival(m_st->curr_conf_step(), "step_rec_id"), 4);
    QList<qint64> order;
    for (const Record &r : rows(S("select step_rec_id,step_id from step order by step_id"))) {
        order << ival(r, "step_rec_id");
        QCOMPARE(ival(r, "step_id"), order.size());
    }
    // What remains is slots 4, 3, 0, renumbered 1..3 on disk.
    QCOMPARE(order, (QList<qint64>{4, 3, 0}));
    // Next ordinal 4; slot 1 is the lowest free slot.
    QCOMPARE(m_st->get_new_stepid(), (std::pair<qint64, std::optional<qint64>>{4, 1}));
}

void TstStoreConf::deleteCurrentJob()
{
    // Three jobs, seeded out of order, each with one sequence and one step.
    for (qint64 jid : {4, 2, 9})
        seed_job(jid, 1, 1);
    // Rule A selects job 2 in a mode other than switch, and rule B selects job 4, so deleting job
    // 2 must remove A but keep B.
    seed_rule(S("A"), 2, 1, BarcodeMode::BARCODE_MODE_BS);
    seed_rule(S("B"), 4, 1);
    load();
    m_st->load_bc_recs();
    // After load the current job is job 2, the lowest id here.
    QCOMPARE(ival(m_st->curr_conf_job(), "job_id"), 2);

    // Deleting a job that is not current returns false and leaves the current job alone.
    QVERIFY(!m_st->delete_job_recs({9}));
    // Deleting the current job returns true, and job 4, the only one left, becomes current.
    QVERIFY(m_st->delete_job_recs({2}));
    QCOMPARE(ival(m_st->curr_conf_job(), "job_id"), 4);
    QCOMPARE(m_st->rec_seqs().size(), 1);
    QCOMPARE(m_st->rec_bcs().size(), 1); // every rule selecting job 2 went, whatever its mode
    // The sequences of both deleted jobs are gone from disk.
    QCOMPARE(rows(S("select * from sequence where job_id in (2,9)")).size(), 0);
    QCOMPARE(rows(S("select * from barcode")).size(), 1);

    // Deleting the last job leaves no current job, no sequences, a sequence tab of -1 and no
    // rules, because B selected job 4.
    QVERIFY(m_st->delete_job_recs({4}));
    QVERIFY(m_st->curr_conf_job().isEmpty());
    QVERIFY(m_st->rec_seqs().isEmpty());
    QCOMPARE(m_st->curr_conf_seq_tab, -1);
    QVERIFY(m_st->rec_bcs().isEmpty());
}

void TstStoreConf::copyJobOfHundredSequences()
{
    // The checks below, 100 sequences and 500 steps, size the source at MAX_JOB_SEQS sequences of
    // MAX_SEQ_STEPS steps each.
    seed_job(1, MAX_JOB_SEQS, MAX_SEQ_STEPS);
    load();
    // Copying returns the new job's record, with the given id and name and the source's sequence
    // count.
    const Record copy = m_st->copy_job(2, S("Copy"));
    QCOMPARE(ival(copy, "job_id"), 2);
    QCOMPARE(ival(copy, "seq_cnt"), 100);
    QCOMPARE(copy.value(S("job_name")).toString(), S("Copy"));
    // The copy does not become current.
    QCOMPARE(ival(m_st->curr_conf_job(), "job_id"), 1);
    QCOMPARE(m_st->rec_jobs().value(2), copy);
    QCOMPARE(rows(S("select * from sequence where job_id=2")).size(), 100);
    // Every sequence and every step of the source is copied under the new job.
    QCOMPARE(rows(S("select * from step where job_id=2")).size(), 500);
    // The copy equals the source but for its job.
    QCOMPARE(rows(S("select seq_rec_id,step_rec_id,sequence_id,step_id,step_name from step "
                    "where job_id=2 order by seq_rec_id,step_rec_id")),
             rows(S("select seq_rec_id,step_rec_id,sequence_id,step_id,step_name from step "
                    "where job_id=1 order by seq_rec_id,step_rec_id")));
}

void TstStoreConf::copiesAreOneTransaction()
{
    // Three sequences of two steps, so the copy of job 1 to job 2 ends with the step at slot 2,
    // step slot 1.
    seed_job(1, 3, 2);
    load();
    // A stray step row under the target makes the last insert of the copy fail.
    m_db->insert(S("step"),
                 m_db->get_table_default_rec(S("step"), Record{{S("job_id"), qint64(2)},
                                                               {S("seq_rec_id"), qint64(2)},
                                                               {S("step_rec_id"), qint64(1)}}));
    // Snapshot before the copy, to show the failed copy leaves the caches as they were.
    const QString mem = memory_text();
    QVERIFY_THROWS_EXCEPTION(DbError, m_st->copy_job(2, S("Copy")));
    QCOMPARE(memory_text(), mem);
    // No job or sequence row of job 2 is left, though those inserts ran before the failing one, so
    // the whole copy was undone together.
    QCOMPARE(rows(S("select * from job where job_id=2")).size(), 0);
    QCOMPARE(rows(S("select * from sequence where job_id=2")).size(), 0);
    // Only the stray row inserted above remains under job 2.
    QCOMPARE(rows(S("select * from step where job_id=2")).size(), 1);
}

void TstStoreConf::copySequenceAndStep()
{
    // Two sequences of three steps each.
    seed_job(1, 2, 3);
    load();
    // Step slot 0 of every sequence gets threshold and downshift on directly on disk; the next
    // call reloads the caches from the file.
    m_db->execute(
        SqlStmt(S("update step set threshold_mode=1,downshift_mode=1 where step_rec_id=0")));
    m_st->load_rec_seqs(1, 1, 1);

    // Copies the current sequence (slot 0) with its steps to ordinal 3 and slot 5; the copy goes
    // to the end of the cache and the job's count rises to 3.
    const Record seq = m_st->copy_seq(3, 5, S("Copied"));
    QCOMPARE(ival(seq, "seq_rec_id"), 5);
    QCOMPARE(ival(m_st->rec_seqs().last(), "sequence_id"), 3);
    QCOMPARE(ival(m_st->curr_conf_job(), "seq_cnt"), 3);
    // The copied steps keep their slots and names and carry the new ordinal, 3.
    QCOMPARE(rows(S("select step_rec_id,sequence_id,step_name from step where seq_rec_id=5 order "
                    "by step_id")),
             (QList<Record>{{{S("step_rec_id"), qint64(0)},
                             {S("sequence_id"), qint64(3)},
                             {S("step_name"), S("J1Q0P0")}},
                            {{S("step_rec_id"), qint64(1)},
                             {S("sequence_id"), qint64(3)},
                             {S("step_name"), S("J1Q0P1")}},
                            {{S("step_rec_id"), qint64(2)},
                             {S("sequence_id"), qint64(3)},
                             {S("step_name"), S("J1Q0P2")}}}));

    // A copied step has its threshold off; adding it turns the others' downshift off.
    QCOMPARE(ival(m_st->curr_conf_step(), "threshold_mode"), 1);
    // Copies the current step (slot 0 of sequence slot 0) to ordinal 4 and slot 3.
    const Record step = m_st->copy_step(4, 3, S("Step copy"));
    QCOMPARE(ival(step, "threshold_mode"), enum_value(ThresMode::THRES_MODE_OFF));
    // The copy keeps the source's downshift, while the current step's downshift is turned off, as
    // when any step is added.
    QCOMPARE(ival(step, "downshift_mode"), 1);
    QCOMPARE(ival(m_st->curr_conf_step(), "downshift_mode"), enum_value(DsMode::DS_MODE_OFF));
    QCOMPARE(ival(m_st->curr_conf_step(), "threshold_mode"), 1);
    // The copied step goes into the current sequence, which now has four steps.
    QCOMPARE(rows(S("select * from step where job_id=1 and seq_rec_id=0")).size(), 4);
}

void TstStoreConf::gapsClosedOnLoad()
{
    seed_job(1, 3, 1);
    // Ordinals become 3, 6 and 9 for slots 0..2, leaving gaps that load must close.
    m_db->execute(SqlStmt(S("update sequence set sequence_id=sequence_id*3")));
    m_db->execute(SqlStmt(S("update step set sequence_id=sequence_id*3")));
    // SW9 selects ordinal 9, slot 2 before the renumbering.
    seed_rule(S("SW9"), 1, 9);
    LogCapture log;
    load();
    m_st->load_bc_recs();
    // Load renumbers the ordinals to 1..3 and logs that it did.
    QVERIFY(log.has(S("job 1 sequence ordinals are not 1..3, renumbered")));
    QCOMPARE(ival(m_st->rec_seqs()[2], "sequence_id"), 3);
    // On disk the rule was renumbered along with its sequence, so it still resolves to slot 2.
    QCOMPARE(rule_slots(), S("SW9=2"));
    // The cached rule carries the new ordinal as well.
    QCOMPARE(ival(*m_st->rec_bc(S("SW9")), "selected_seq"), 3);
    // Step ordinals were renumbered too.
    QCOMPARE(rows(S("select * from step where sequence_id>3")).size(), 0);
}

// ---- Barcodes, Modbus maps, settings ----------------------------------------------------

void TstStoreConf::barcodeRules()
{
    seed_job(1, 2, 1);
    load();
    const Record rule = m_db->get_table_default_rec(
        S("barcode"), Record{{S("barcode"), S("ABC")},
                             {S("barcode_enable"), enum_value(BarcodeMode::BARCODE_MODE_SW)},
                             {S("selected_seq"), qint64(2)}});
    // Saving a rule whose text is not yet known inserts it; a second rule, XYZ, is inserted after
    // it.
    m_st->save_bc_rec(rule);
    m_st->save_bc_rec(m_db->get_table_default_rec(S("barcode"), Record{{S("barcode"), S("XYZ")}}));
    // The rowid disk gave the first rule, kept to show that an update neither adds a row nor moves
    // the rule in the cache.
    const qint64 rowid = ival(*m_st->rec_bc(S("ABC")), "rowid");
    Record changed = rule;
    changed.insert(S("mask_count"), qint64(3));
    m_st->save_bc_rec(changed); // an update keeps the row and its place
    QCOMPARE(ival(m_st->rec_bcs()[0], "rowid"), rowid);
    QCOMPARE(ival(m_st->rec_bcs()[0], "mask_count"), 3);

    // Loads the names behind job and ordinal pairs: ordinal 2 of job 1 is slot 1, named J1Q1.
    m_st->load_bc_seqnames();
    QCOMPARE(m_st->get_bc_seqname(1, 2), std::optional<QString>(S("J1Q1")));
    // An ordinal with no sequence and a job with no sequences both give no name.
    QCOMPARE(m_st->get_bc_seqname(1, 7), std::nullopt);
    QCOMPARE(m_st->get_bc_seqname(3, 1), std::nullopt);

    // Deleting returns the rowids in the order the texts were given: XYZ, inserted right after
    // ABC, has rowid + 1.
    const QList<qint64> ids = m_st->delete_bc_recs({S("XYZ"), S("ABC")});
    QCOMPARE(ids, (QList<qint64>{rowid + 1, rowid}));
    QVERIFY(m_st->rec_bcs().isEmpty());
    QCOMPARE(rows(S("select * from barcode")).size(), 0);
}

void TstStoreConf::modbusMaps()
{
    // A map from configuration id 5 to tool serial OLD.
    const Record map{{S("conf_id"), qint64(5)}, {S("tool_sn"), S("OLD")}, {S("tool_name"), S("o")}};
    m_st->save_mbus_tool_rec(map, false);
    QCOMPARE(m_st->mbus_tool_cids.value(S("OLD")), 5);
    // The id's last result: kept while the map keeps its tool, emptied when
    // another tool takes the id, so its block never shows the old tool's.
    const Record result{{S("system_sn"), qint64(9)}, {S("tool_sn"), S("OLD")}};
    m_st->last_fasndata[5] = result;
    // An update with no serial keeps the map's tool, so the last result stays.
    m_st->save_mbus_tool_rec(Record{{S("conf_id"), qint64(5)}, {S("tool_name"), S("o2")}}, true);
    QCOMPARE(m_st->last_fasndata[5], result);
    Record renewed = map;
    renewed.insert(S("tool_sn"), S("NEW"));
    // A new serial for id 5 empties the last result.
    m_st->save_mbus_tool_rec(renewed, true);
    QVERIFY(m_st->last_fasndata[5].isEmpty());
    // The result is set again so that the delete below can be shown to clear it.
    m_st->last_fasndata[5] = result;
    // The old serial leaves the serial-to-id map, and the new one takes id 5.
    QVERIFY(!m_st->mbus_tool_cids.contains(S("OLD")));
    QCOMPARE(m_st->mbus_tool_cids.value(S("NEW")), 5);
    QCOMPARE(m_st->mbus_cid_tools[5].value(S("tool_sn")).toString(), S("NEW"));
    QCOMPARE(ival(m_st->mbus_cid_tools[5], "max_rpm"), 700); // the table's default

    // Renaming to the current name returns false, a new name returns true, and an unknown serial
    // returns false.
    QVERIFY(!m_st->update_mbus_tool_name(S("NEW"), S("o")));
    QVERIFY(m_st->update_mbus_tool_name(S("NEW"), S("renamed")));
    QVERIFY(!m_st->update_mbus_tool_name(S("NONE"), S("x")));
    {
        // The connections list is changed only while the store's mutex is held for this scope.
        const auto lock = m_st->mutex.scope();
        m_st->tool_conns.append(std::make_shared<NamedConn>(S("NEW"), S("Shown")));
        m_st->tool_conns.append(std::make_shared<NamedConn>(S("UNMAPPED"), S("Other")));
    }
    // Only the mapped serial, NEW, takes its connection's shown name; the unmapped connection
    // changes nothing.
    m_st->update_mbus_tool_names_from_conns();
    QCOMPARE(m_st->mbus_cid_tools[5].value(S("tool_name")).toString(), S("Shown"));
    // Disk holds the one map row with the shown name.
    QCOMPARE(rows(S("select tool_sn,tool_name from modbus_tool")),
             (QList<Record>{{{S("tool_sn"), S("NEW")}, {S("tool_name"), S("Shown")}}}));

    // Deleting the map clears both maps and the id's last result, in memory and on disk.
    m_st->delete_mbus_tool_recs({5});
    QVERIFY(m_st->mbus_cid_tools[5].isEmpty());
    QVERIFY(m_st->last_fasndata[5].isEmpty());
    QVERIFY(m_st->mbus_tool_cids.isEmpty());
    QCOMPARE(rows(S("select * from modbus_tool")).size(), 0);
}

void TstStoreConf::settingsAndLogin()
{
    // The language is cached in the device record at once.
    m_st->set_device_lang(2);
    QCOMPARE(ival(m_st->device, "language"), 2);
    // The rowid passed in is ignored, and the device row keeps rowid 1.
    m_st->update_device_rec(Record{{S("rowid"), qint64(9)}, {S("diskfull_warning"), qint64(70)}});
    QCOMPARE(ival(m_st->device, "rowid"), 1);
    m_st->update_datafields(Record{{S("barcode"), qint64(1)}});
    // Both device writes reached the one device row on disk.
    QCOMPARE(rows(S("select language,diskfull_warning from device")).value(0),
             (Record{{S("language"), qint64(2)}, {S("diskfull_warning"), qint64(70)}}));
    QCOMPARE(rows(S("select barcode from datafield")).value(0),
             (Record{{S("barcode"), qint64(1)}}));

    // The admin account and password are read from the cached operator record; appending "0" makes
    // a wrong password.
    const QString admin = m_st->operator_.value(S("admin_account")).toString();
    const QString pwd = m_st->operator_.value(S("adminpwd")).toString();
    // A failed login returns false and leaves the store logged out.
    QVERIFY(!m_st->login(admin, pwd + S("0")).first);
    QVERIFY(!m_st->logined);
    const auto [ok, acc] = m_st->login(admin, pwd);
    QVERIFY(ok);
    QVERIFY(m_st->logined);
    // The admin account logs in as the admin number, with the system-settings permission.
    QCOMPARE(acc.no, LoginAcc::NO_ADMIN);
    QVERIFY(m_st->perm.system_set);
    m_st->update_operator_rec(Record{{S("adminpwd"), S("2468")}});
    // A changed operator record shows in the logged-in account only after acc_update.
    m_st->acc_update();
    QCOMPARE(m_st->acc.pwd, S("2468"));
    // Logging out clears the login and its permissions.
    m_st->logout();
    QVERIFY(!m_st->logined);
    QVERIFY(!m_st->perm.system_set);

    // The three mode setters each set a flag the test can read back.
    m_st->set_debug_mode(true);
    m_st->enable_autorun();
    m_st->set_curve_lie_mode_disp();
    QVERIFY(m_st->debug_mode && m_st->autorun_enabled && m_st->curve_lie_mode_disp);
}

// ---- Limits and failures -----------------------------------------------------------------

namespace {

using StoreOp = std::function<void(Store &, Database &)>;

// A default job row with only its id set.
Record job_rec(Database &db, qint64 jid)
{
    return db.get_table_default_rec(S("job"), Record{{S("job_id"), jid}});
}

} // namespace

void TstStoreConf::limits_data()
{
    QTest::addColumn<QString>("op");
    // Each row names one operation that must be refused with StoreError, leaving memory and disk
    // unchanged.
    for (const char *op :
         {"101st job", "101st job created", "job id 101", "copy to a 101st job", "6th step",
          "6th step by copy", "101st sequence", "101st sequence by copy", "101st barcode",
          "modbus map 33", "language 3", "sequence in an ordinal gap"})
        QTest::newRow(op) << S(op);
}

void TstStoreConf::limits()
{
    QFETCH(QString, op);
    // The job table is filled with every id up to MAX_APP_JOBS; except for the plain "101st job"
    // row, job 50 is left out of the batch and reseeded by seed_job, so it has a sequence and a
    // step and can be made current.
    if (op.contains(S("job"))) {
        QList<SqlStmt> jobs;
        for (qint64 jid = 1; jid <= MAX_APP_JOBS; ++jid)
            if (jid != 50 || op == S("101st job"))
                jobs.append(sql_insert(S("job"), job_rec(*m_db, jid)));
        m_db->execbatch(jobs);
        if (op != S("101st job")) seed_job(50, 1, 1);
    } else if (op.contains(S("step"))) {
        // The one sequence gets MAX_SEQ_STEPS steps, so it has no room for another.
        seed_job(1, 1, MAX_SEQ_STEPS);
    } else if (op.contains(S("sequence"))) {
        // Either a full sequence list, or three sequences, so that ordinal 7 lies beyond a gap.
        seed_job(1, op.contains(S("101st")) ? MAX_JOB_SEQS : 3, 1);
    } else if (op.contains(S("barcode"))) {
        QList<SqlStmt> rules;
        // The barcode table is filled to MAX_APP_BCS rules, B0 onward.
        for (int i = 0; i < MAX_APP_BCS; ++i)
            rules.append(sql_insert(S("barcode"),
                                    m_db->get_table_default_rec(
                                        S("barcode"), Record{{S("barcode"), S("B%1").arg(i)}})));
        m_db->execbatch(rules);
    }
    load();
    m_st->load_bc_recs();
    // Job 50 is made current where it exists, so the job rows work on a job that has a sequence
    // and a step.
    if (m_st->rec_jobs().contains(50)) m_st->setup_curr_conf_job(50);

    // Only the step rows leave no free step slot; every other row still has one.
    QCOMPARE(m_st->get_new_stepid().second.has_value(), !op.contains(S("step")));
    // Only the "101st sequence" rows leave no free sequence slot.
    QCOMPARE(m_st->get_new_seqid().second.has_value(), !op.contains(S("101st sequence")));
    // With no free step slot, get_new_step returns nothing.
    if (op.contains(S("step"))) QCOMPARE(m_st->get_new_step(), std::nullopt);

    const std::map<QString, StoreOp> ops = {
        {S("101st job"),
         [](Store &st, Database &db) { st.save_job_rec(job_rec(db, 100), EditMode::Add); }},
        {S("101st job created"),
         [](Store &st, Database &db) { st.save_job_rec(job_rec(db, 100), EditMode::Create); }},
        {S("job id 101"),
         [](Store &st, Database &db) { st.save_job_rec(job_rec(db, 101), EditMode::Add); }},
        {S("copy to a 101st job"), [](Store &st, Database &) { st.copy_job(101, S("x")); }},
        {S("6th step"),
         [](Store &st, Database &db) {
             // Adds a step at slot 4 and ordinal 6 to the full sequence.
             st.save_step_rec(
                 db.get_table_default_rec(
                     S("step"), Record{{S("step_rec_id"), qint64(4)}, {S("step_id"), qint64(6)}}),
                 EditMode::Add);
         }},
        {S("6th step by copy"), [](Store &st, Database &) { st.copy_step(6, 4, S("x")); }},
        {S("101st sequence"),
         [](Store &st, Database &db) {
             // Adds a sequence at slot 99 and ordinal 101.
             st.save_seq_rec(
                 db.get_table_default_rec(S("sequence"), Record{{S("seq_rec_id"), qint64(99)},
                                                                {S("sequence_id"), qint64(101)}}),
                 EditMode::Add);
         }},
        {S("101st sequence by copy"), [](Store &st, Database &) { st.copy_seq(101, 99, S("x")); }},
        {S("sequence in an ordinal gap"), [](Store &st, Database &) { st.copy_seq(7, 3, S("x")); }},
        {S("101st barcode"),
         [](Store &st, Database &) {
             // One more rule than the seeded table holds.
             st.save_bc_rec(Record{{S("barcode"), S("NEW")}});
         }},
        {S("modbus map 33"),
         [](Store &st, Database &) {
             // A map for configuration id 33.
             st.save_mbus_tool_rec(Record{{S("conf_id"), qint64(33)}, {S("tool_sn"), S("X")}},
                                   false);
         }},
        {S("language 3"), [](Store &st, Database &) { st.set_device_lang(3); }},
    };
    // Snapshots are taken after all the setup loads, so only the refused operation could change
    // them.
    const QString mem = memory_text();
    const QString disk = disk_text();
    // std::map::at throws std::out_of_range for a name with no lambda, which would not match the
    // expected StoreError.
    QVERIFY_THROWS_EXCEPTION(StoreError, ops.at(op)(*m_st, *m_db));
    QCOMPARE(memory_text(), mem);
    QCOMPARE(disk_text(), disk);
}

void TstStoreConf::failedWriteChangesNothing_data()
{
    QTest::addColumn<QString>("op");
    // One row for each write path of the store, each run while another connection holds the write
    // lock.
    for (const char *op : {"add job",
                           "update job",
                           "delete job",
                           "copy job",
                           "add sequence",
                           "update sequence",
                           "change sequence",
                           "delete sequences",
                           "swap sequences",
                           "enable sequence",
                           "copy sequence",
                           "add step",
                           "update step",
                           "delete steps",
                           "swap steps",
                           "copy step",
                           "save barcode",
                           "delete barcodes",
                           "save modbus map",
                           "delete modbus maps",
                           "rename modbus map",
                           "modbus names from connections",
                           "device",
                           "language",
                           "operator",
                           "datafields"})
        QTest::newRow(op) << S(op);
}

void TstStoreConf::failedWriteChangesNothing()
{
    QFETCH(QString, op);
    // Two jobs, four switch rules for job 1, a Modbus map for A1 and a connection showing A1 as
    // "Shown", so every operation in the table has something to write.
    seed_job(1, 4, 2);
    seed_job(2, 1, 1);
    for (qint64 ord = 1; ord <= 4; ++ord)
        seed_rule(S("SW%1").arg(ord), 1, ord);
    load();
    m_st->save_mbus_tool_rec(
        Record{{S("conf_id"), qint64(3)}, {S("tool_sn"), S("A1")}, {S("tool_name"), S("a")}},
        false);
    m_st->load_bc_recs();
    m_st->load_bc_seqnames();
    {
        const auto lock = m_st->mutex.scope();
        m_st->tool_conns.append(std::make_shared<NamedConn>(S("A1"), S("Shown")));
    }

    // Each operation must change something when unlocked; the last check of the test shows it
    // does.
    const std::map<QString, StoreOp> ops = {
        {S("add job"),
         [](Store &st, Database &db) { st.save_job_rec(job_rec(db, 9), EditMode::Add); }},
        {S("update job"),
         [](Store &st, Database &) {
             st.save_job_rec(Record{{S("job_id"), qint64(1)}, {S("job_name"), S("x")}},
                             EditMode::Update);
         }},
        {S("delete job"), [](Store &st, Database &) { st.delete_job_recs({1}); }},
        {S("copy job"), [](Store &st, Database &) { st.copy_job(9, S("x")); }},
        {S("add sequence"),
         [](Store &st, Database &) {
             st.save_seq_rec(*st.get_new_seq(enum_value(SeqType::SEQ_TYPE_FASN)), EditMode::Add);
         }},
        {S("update sequence"),
         [](Store &st, Database &) {
             Record seq = st.curr_conf_seq();
             seq.insert(S("sequence_name"), S("x"));
             st.save_seq_rec(seq, EditMode::Update);
         }},
        {S("change sequence"),
         [](Store &st, Database &) {
             Record seq = st.curr_conf_seq();
             seq.insert(S("sequence_type"), enum_value(SeqType::SEQ_TYPE_DELAY));
             st.save_seq_rec(seq, EditMode::Change, enum_value(SeqType::SEQ_TYPE_FASN));
         }},
        {S("delete sequences"),
         [](Store &st, Database &) {
             // Deletes ordinal indexes 0 and 2, the current sequence among them.
             st.delete_seq_rec_by_ordidxs(1, {0, 2});
         }},
        {S("swap sequences"), [](Store &st, Database &) { st.swap_seq_rec_by_ordidx(1, 0, 3); }},
        {S("enable sequence"),
         [](Store &st, Database &) { st.set_seq_rec_ena_by_ordidx(1, false); }},
        {S("copy sequence"), [](Store &st, Database &) { st.copy_seq(5, 4, S("x")); }},
        {S("add step"),
         [](Store &st, Database &) { st.save_step_rec(*st.get_new_step(), EditMode::Add); }},
        {S("update step"),
         [](Store &st, Database &) {
             Record step = st.curr_conf_step();
             step.insert(S("threshold_mode"), enum_value(ThresMode::THRES_MODE_ANG));
             st.save_step_rec(step, EditMode::Update);
         }},
        {S("delete steps"),
         [](Store &st, Database &) { st.delete_step_rec_by_ordidxs(1, 0, {0}); }},
        {S("swap steps"), [](Store &st, Database &) { st.swap_step_rec_by_ordidx(1, 0, 0, 1); }},
        {S("copy step"), [](Store &st, Database &) { st.copy_step(3, 2, S("x")); }},
        {S("save barcode"),
         [](Store &st, Database &) {
             st.save_bc_rec(Record{{S("barcode"), S("N")}});
         }},
        {S("delete barcodes"), [](Store &st, Database &) { st.delete_bc_recs({S("SW2")}); }},
        {S("save modbus map"),
         [](Store &st, Database &) {
             st.save_mbus_tool_rec(Record{{S("conf_id"), qint64(3)}, {S("tool_sn"), S("B2")}},
                                   true);
         }},
        {S("delete modbus maps"), [](Store &st, Database &) { st.delete_mbus_tool_recs({3}); }},
        {S("rename modbus map"),
         [](Store &st, Database &) { st.update_mbus_tool_name(S("A1"), S("b")); }},
        {S("modbus names from connections"),
         [](Store &st, Database &) { st.update_mbus_tool_names_from_conns(); }},
        {S("device"),
         [](Store &st, Database &) {
             st.update_device_rec(Record{{S("device_name"), S("x")}});
         }},
        {S("language"), [](Store &st, Database &) { st.set_device_lang(1); }},
        {S("operator"),
         [](Store &st, Database &) {
             st.update_operator_rec(Record{{S("enable_pwd"), S("1234")}});
         }},
        {S("datafields"),
         [](Store &st, Database &) {
             st.update_datafields(Record{{S("barcode"), qint64(1)}});
         }},
    };
    const QString mem = memory_text();
    const QString disk = disk_text();
    {
        // While the block lives, every write by the store fails on the lock.
        WriteBlock block(path());
        // Each operation must throw DbError and not fail silently.
        QVERIFY_THROWS_EXCEPTION(DbError, ops.at(op)(*m_st, *m_db));
    }
    // The caches stay as they were, so the store changes memory only after its writes succeed.
    QCOMPARE(memory_text(), mem);
    QCOMPARE(disk_text(), disk);
    // Unlocked, the same operation goes through.
    ops.at(op)(*m_st, *m_db);
    // A change shows that the checks above passed because the failed write was undone, not because
    // the operation changes nothing.
    QVERIFY(memory_text() != mem || disk_text() != disk);
}

// QTEST_GUILESS_MAIN builds main on a QCoreApplication, with no GUI, and runs every test slot of
// TstStoreConf.
QTEST_GUILESS_MAIN(TstStoreConf)
#include "tst_store_conf.moc"
