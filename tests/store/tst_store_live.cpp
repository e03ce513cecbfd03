// The store's live tool state: results stored or only shown, curve
// rotation and curve files, onsets with their downshift, status flags and
// their phases, expired curves, offline snapshots and the views' tools.
#include "core/textlit.h"
#include "store/store.h"

#include "core/debug.h"
#include "db/dbi.h"
#include "db/sql.h"
#include "store/fasndb.h"
#include "store/fasnrec.h"
#include "store/localsess.h"
#include "store/resjournal.h"
#include "support/fakeconn.h"
#include "support/logcapture.h"
#include "support/syncprobe.h"
#include "tooldata/mdata.h"
#include "tooldata/msgcode.h"
#include "tooldata/tool_mdata.h"
#include "toolsim/simrecords.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace {

// The year the store's year callback treats as current, while results carry a 2026 stamp; rows go
// in this year's file whatever their stamp says, and kYear - 1 names an earlier year's file in the
// year test.
constexpr int kYear = 2030;

// Builds the record a FakeToolConn is made from. sample_rate lands in the nested tool record's
// Data_Sample_Rate, which offline_snapshot reads back as curve_sr: a rate of 2 gives 2.0 and a
// rate of 0 gives 0.5.
Record tool_auth(const QString &sn, qint64 sample_rate = 1)
{
    return Record{{S("sn"), sn},
                  {S("model"), S("T-12")},
                  {S("name"), S("Tool")},
                  {S("ip"), S("127.0.0.1:40001")},
                  {S("repr_name"), S("Line %1").arg(sn)},
                  {S("tool"), QVariant::fromValue(Record{{S("Torque_Unit"), qint64(1)},
                                                         {S("Data_Sample_Rate"), sample_rate}})}};
}

// A decoded result as the tool link hands it over.
Record result(qint64 data_sn, qint64 status = ST_OK, const QString &bc = {}, qint64 month = 3)
{
    // Starts from the default dictionary of the result field layout so every result column is
    // present, then overrides the stamp (2026-03-04 05:06:07), status, torque and barcode.
    // invalid_stamp_dropped passes month 13 to get a stamp the store rejects.
    Record d = MemData(Fasn_Data_fldd()).dict();
    d.insert(S("data_sn"), data_sn);
    d.insert(S("year"), qint64(2026));
    d.insert(S("month"), month);
    d.insert(S("day"), qint64(4));
    d.insert(S("hour"), qint64(5));
    d.insert(S("minute"), qint64(6));
    d.insert(S("second"), qint64(7));
    d.insert(S("fasten_status"), status);
    d.insert(S("fasten_torque"), qint64(12345));
    d.insert(S("barcode"), bc);
    return d;
}

QByteArray chunk(int points)
{
    // Fifteen filler bytes per point. endless_rundown_is_capped feeds 10-point chunks and checks
    // the bytes held against MAX_CURVE_POINTS * BLK_FASN_CURVE_SIZE, so the totals agree only
    // while this per-point size equals that constant.
    return QByteArray(points * 15, '\x01');
}

} // namespace

// Drives a Store against a fresh temporary directory per test, which holds the year database files
// and the curve tree. A fake clock and a fake SN1 tool link stand in for the live side. Curve
// files are written on the global thread pool, so tests wait on it before looking at the disk.
class TstStoreLive : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Store> st;
    // Fake wall time the store reads through live_clock. Tests advance it to check the "#" stamps,
    // curve ages and expiry, and it never moves by itself.
    double clock = 1000;
    // The SN1 link that every result and curve call is given; cleanup releases it only after the
    // thread pool has drained.
    std::shared_ptr<FakeToolConn> conn;

    // Root of the curve tree. curve_dir points here, and each tool gets a subdirectory named after
    // its repr_name.
    QString graph() const { return dir->filePath(S("graph")); }
    qint64 rows()
    {
        // Counts the rows of the data table in the database that acquire_fasn_dbi hands out. The
        // store tests compare this count to see whether a result was really inserted or only
        // shown.
        return st->acquire_fasn_dbi().fetchone_col0(S("select count(*) from data"))->toLongLong();
    }
    QStringList curve_files() const
    {
        // Lists files exactly one level down as "subdir/file", so the tool directory is part of
        // each compared name; files directly under the root or deeper are not seen.
        QStringList out;
        QDir root(graph());
        for (const QString &sub : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString &f : QDir(root.filePath(sub)).entryList(QDir::Files))
                out << sub + QLatin1Char('/') + f;
        return out;
    }

private slots:
    void init()
    {
        // A new directory per test keeps curve files and year databases from leaking between
        // tests.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        st = std::make_unique<Store>();
        st->curve_dir = graph();
        // The year callback fixes the current year at kYear, so only the reception year, never the
        // result's own stamp, picks the file.
        st->fasn_db =
            std::make_unique<FasnDbConn>(st->fasndb_guard, dir->path(), [] { return kYear; });
        // Captures this, so every later change to clock is what the store sees.
        st->live_clock = [this] { return clock; };
        // device_name "ST-A" reappears in curve file names.
        st->device = Record{{S("device_id"), qint64(7)},
                            {S("device_name"), S("ST-A")},
                            {S("datalog_frequency"), qint64(1)}};
        // Maps SN1 to id 5. That is why SN1's latest result is read from last_fasndata[5], and why
        // the remap test moves this id.
        st->mbus_tool_cids.insert(S("SN1"), 5);
        conn = std::make_shared<FakeToolConn>(tool_auth(S("SN1")));
        // Registers SN1 as online so it has live curve and status entries. offline_snapshot shows
        // that this call also drops an existing offline snapshot.
        st->renew_fasn_info(S("SN1"));
    }
    void cleanup()
    {
        // Waits for curve-file writes queued on the global pool before the store and the directory
        // they write into are destroyed.
        QThreadPool::globalInstance()->waitForDone();
        conn.reset();
        st.reset();
        dir.reset();
    }

    void stored_result_with_curve_writes_its_file()
    {
        // The two appends are half a second apart. The returned running list counts chunks, not
        // points: 3 + 2 points gives a size of 2.
        st->append_curve_rawdata(conn, chunk(3));
        clock += 0.5;
        const CurveChunksPtr running = st->append_curve_rawdata(conn, chunk(2));
        QCOMPARE(running->size(), 2);
        // A stored result carries its full row. fasn_row_record turns that row into a record with
        // exactly the columns from fasn_row_cols.
        const auto saved = st->save_fasn_recs(conn, result(11));
        QVERIFY(saved && saved->stored());
        QCOMPARE(fasn_row_record(saved->row).keys(), fasn_row_cols());
        const QVariantList row = saved->row;
        // 60 columns. Column 0 is the row id, 1 for the first row in an empty file, and column 59
        // is the curve's rate index.
        QCOMPARE(row.size(), 60);
        const qint64 sys = row.at(0).toLongLong();
        QCOMPARE(sys, 1);
        QCOMPARE(row.at(59).toLongLong(), 1); // the curve's rate index
        QCOMPARE(saved->fasn.value(S("system_sn")).toLongLong(), sys);
        // "#" is the clock at save time (1000.5), not at the first chunk.
        QCOMPARE(saved->fasn.value(S("#")).toDouble(), clock);
        // Both slot 0 (stored results) and slot 5 (SN1's map id) get the new row's id, and so does
        // the per-tool fasn_data.
        QCOMPARE(st->last_fasndata[0].value(S("system_sn")).toLongLong(), sys);
        QCOMPARE(st->last_fasndata[5].value(S("system_sn")).toLongLong(), sys);
        QCOMPARE(st->fasn_data.value(S("SN1")).value(S("system_sn")).toLongLong(), sys);
        // The finished curve moved over whole; a new one starts.
        QCOMPARE(st->curve_recs[S("SN1")].done, running);
        QVERIFY(st->curve_recs[S("SN1")].running->isEmpty());
        QCOMPARE(rows(), 1);
        // The file is written in the background, so wait before listing it.
        QThreadPool::globalInstance()->waitForDone();
        // The file name carries the tool serial, the result stamp, the device name, the row id
        // padded to ten digits and a final 1.
        QCOMPARE(curve_files(),
                 QStringList{S("Line SN1/SN1_20260304050607_ST-A_0000000001_1.csv")});
    }

    void ready_result_shown_not_stored()
    {
        // NS on and then off leaves the NS phase finished. The result below must bring it back to
        // idle even though nothing is stored.
        st->update_synmsg(S("SN1"), SYNMSG_NS, std::nullopt);
        st->update_synmsg(S("SN1"), 0, std::nullopt);
        QCOMPARE(st->syn_info[S("SN1")].ns_st, int(SYN_PHASE_FINISHED));
        st->append_curve_rawdata(conn, chunk(1));
        // An ST_READY result is shown (fasn_data, slot 5) but never inserted. It has row id 0 and
        // leaves slot 0 empty.
        const auto saved = st->save_fasn_recs(conn, result(12, ST_READY));
        QVERIFY(saved);
        QVERIFY(!saved->stored());
        QCOMPARE(saved->fasn.value(S("system_sn")).toLongLong(), 0);
        QCOMPARE(st->fasn_data.value(S("SN1")).value(S("data_sn")).toLongLong(), 12);
        QCOMPARE(st->last_fasndata[5].value(S("data_sn")).toLongLong(), 12);
        QVERIFY(st->last_fasndata[0].isEmpty());
        QCOMPARE(st->syn_info[S("SN1")].ns_st, int(SYN_PHASE_IDLE));
        // The curve still rotates into done, but with no row id no file is written for it.
        QCOMPARE(st->curve_recs[S("SN1")].done->size(), 1);
        QCOMPARE(rows(), 0);
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(curve_files().isEmpty());
    }

    void result_without_curve_has_no_rate_and_no_file()
    {
        // No chunks came before this result. The row still has a datalog_frequency column, but its
        // value is null.
        const auto first = st->save_fasn_recs(conn, result(21));
        QVERIFY(first && first->stored());
        const Record stored = fasn_row_record(first->row);
        QVERIFY(stored.contains(S("datalog_frequency")));
        QVERIFY(stored.isNull(S("datalog_frequency")));
        // The second save rotates again; done now holds the empty list the first rotation started,
        // so there is no file to write.
        const auto second = st->save_fasn_recs(conn, result(22));
        QVERIFY(second && second->stored());
        // The second rotation hands over the empty curve of the first.
        QVERIFY(st->curve_recs[S("SN1")].done);
        QVERIFY(st->curve_recs[S("SN1")].done->isEmpty());
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(curve_files().isEmpty());
    }

    // Chunks that never end in a result (a rundown without an end) are kept
    // only as far as the curve widget draws one curve: the list stays bounded,
    // the drop is logged once, and the next curve starts whole.
    void endless_rundown_is_capped()
    {
        // Captures the store's log to count the drop message.
        LogCapture cap;
        const double before = clock;
        // Advances the clock so that any time recorded during the flood is later than before.
        clock += 1;
        qsizetype bytes = 0;
        // 30000 chunks of 10 points each are sent. The running list stops growing at
        // MAX_CURVE_POINTS / 10 chunks, which is MAX_CURVE_POINTS * 15 bytes, and the last return
        // value shows that stopped size.
        for (int i = 0; i < 30000; ++i)
            bytes = st->append_curve_rawdata(conn, chunk(10))->size();
        const CurveRec &cr = st->curve_recs[S("SN1")];
        qsizetype held = 0;
        for (const QByteArray &c : *cr.running)
            held += c.size();
        QCOMPARE(held, qsizetype(MAX_CURVE_POINTS) * BLK_FASN_CURVE_SIZE);
        QCOMPARE(bytes, qsizetype(MAX_CURVE_POINTS / 10));
        // The tool is still sending: the curve's time-out does not fire.
        QVERIFY(cr.time > before);
        // Exactly one log line, however many chunks were dropped.
        QCOMPARE(cap.count(S("points: the rest is dropped")), 1);

        // The result rotates the capped list into done. The next chunk starts a fresh running list
        // of one chunk, not an appended one.
        QVERIFY(st->save_fasn_recs(conn, result(41)));
        QCOMPARE(st->append_curve_rawdata(conn, chunk(3))->size(), 1);
        QCOMPARE(st->curve_recs[S("SN1")].done->size(), MAX_CURVE_POINTS / 10);
        QThreadPool::globalInstance()->waitForDone();
    }

    void invalid_stamp_dropped()
    {
        st->append_curve_rawdata(conn, chunk(1));
        // Month 13 makes the save return empty. The result is neither shown nor stored, and the
        // running chunk stays for the next result.
        QVERIFY(!st->save_fasn_recs(conn, result(31, ST_OK, {}, 13)));
        QVERIFY(!st->fasn_data.contains(S("SN1")));
        QCOMPARE(st->curve_recs[S("SN1")].running->size(), 1);
        QCOMPARE(rows(), 0);
    }

    void failed_insert_shown_not_stored()
    {
        // The first insert gets row id 1.
        QVERIFY(st->save_fasn_recs(conn, result(41))->stored());
        st->append_curve_rawdata(conn, chunk(2));
        // The same data serial of the same tool again: the unique key refuses it.
        const auto again = st->save_fasn_recs(conn, result(41));
        QVERIFY(again);
        QVERIFY(!again->stored());
        // Slot 0 keeps the earlier stored row, not the refused one.
        QCOMPARE(st->last_fasndata[0].value(S("system_sn")).toLongLong(), 1);
        QCOMPARE(rows(), 1);
        QThreadPool::globalInstance()->waitForDone();
        // The refused row has no row id, so its two-chunk curve gets no file.
        QVERIFY(curve_files().isEmpty());
    }

    void result_resets_status_phases_and_barcode_data()
    {
        // Each row gives a result status, the barcode the result carries and the barcode expected
        // in syn_info afterwards. ST_OK keeps the result's barcode, and the two job statuses clear
        // it.
        QTest::addColumn<qint64>("status");
        QTest::addColumn<QString>("bc");
        QTest::addColumn<QString>("kept");
        QTest::newRow("barcode kept") << qint64(ST_OK) << S("B-1") << S("B-1");
        QTest::newRow("empty barcode") << qint64(ST_OK) << QString() << QString();
        QTest::newRow("ok-job forgets") << qint64(ST_OK_JOB) << S("B-1") << QString();
        QTest::newRow("ok-job with stop forgets")
            << qint64(ST_OK_JOB_STOP) << S("B-1") << QString();
    }
    void result_resets_status_phases_and_barcode()
    {
        QFETCH(qint64, status);
        QFETCH(QString, bc);
        QFETCH(QString, kept);
        // Starts with scan-wait, NAB and NS active and a pending barcode "OLD". Whatever the row,
        // "OLD" never survives the result.
        st->update_synmsg(S("SN1"), SYNMSG_BS | SYNMSG_NAB | SYNMSG_NS, S("OLD"));
        st->save_fasn_recs(conn, result(51, status, bc));
        const SynInfo si = st->syn_info.value(S("SN1"));
        QCOMPARE(si.sp_st, 0);
        QCOMPARE(si.bs_st, 0);
        QCOMPARE(si.nab_st, 0);
        QCOMPARE(si.cfm_st, 0);
        QCOMPARE(si.ns_st, int(SYN_PHASE_ACTIVE)); // only a finished NS is cleared
        // value_or makes "no barcode" and "empty barcode" compare alike.
        QCOMPARE(si.bc.value_or(QString()), kept);
    }

    void downshift_data()
    {
        // Each row gives an onset record and the expected ds_mode, ds_val, ds_rpm and ds_master.
        QTest::addColumn<Record>("onset");
        QTest::addColumn<QList<qint64>>("want"); // mode, val, rpm, master
        // Builds an onset. downshift_torque is always 900 so that the torque-step case has a value
        // to pick.
        const auto onset = [](qint64 trq, qint64 mrpm, qint64 target, qint64 speed, qint64 angle) {
            return Record{{S("master_ds_trq"), trq},     {S("master_ds_rpm"), mrpm},
                          {S("target_type"), target},    {S("downshift_speed"), speed},
                          {S("downshift_angle"), angle}, {S("downshift_torque"), qint64(900)}};
        };
        // Master torque and master rpm are both set and the target type is 2: mode 2, with the
        // master torque as val, the master rpm as rpm, and the master flag set.
        QTest::newRow("master, torque target")
            << onset(500, 60, 2, 100, 30) << QList<qint64>{2, 500, 60, 1};
        // The same master values with target type 1 turn the downshift off entirely; there is no
        // fall-back to the step fields.
        QTest::newRow("master, angle target")
            << onset(500, 60, 1, 100, 30) << QList<qint64>{0, 0, 0, 0};
        // Master rpm 0 ignores the master torque and falls to the step fields: speed 100 and angle
        // 30 give mode 1, val 30, rpm 100, even though target type is 2.
        QTest::newRow("master half present")
            << onset(500, 0, 2, 100, 30) << QList<qint64>{1, 30, 100, 0};
        // A step speed of 0 turns the downshift off even with an angle set.
        QTest::newRow("step off") << onset(0, 0, 2, 0, 30) << QList<qint64>{0, 0, 0, 0};
        QTest::newRow("step by angle") << onset(0, 0, 1, 100, 30) << QList<qint64>{1, 30, 100, 0};
        // With the angle 0, the step mode switches to torque and val takes downshift_torque (900).
        QTest::newRow("step by torque") << onset(0, 0, 1, 100, 0) << QList<qint64>{2, 900, 100, 0};
    }
    void downshift()
    {
        QFETCH(Record, onset);
        QFETCH(QList<qint64>, want);
        // The derived record is stamped with the clock and is also what seq_onset now holds for
        // SN1.
        const Record d = st->update_seq_onset(S("SN1"), onset);
        QCOMPARE((QList<qint64>{
                     d.value(S("ds_mode")).toLongLong(), d.value(S("ds_val")).toLongLong(),
                     d.value(S("ds_rpm")).toLongLong(), d.value(S("ds_master")).toLongLong()}),
                 want);
        QCOMPARE(d.value(S("#")).toDouble(), clock);
        QCOMPARE(st->seq_onset.value(S("SN1")), d);
    }

    void job_reset_data()
    {
        // job_reset 2 keeps the pending barcode and 1 drops it. Both clear the shown result, both
        // curve lists and any offline snapshot.
        QTest::addColumn<qint64>("reset");
        QTest::addColumn<bool>("keeps_barcode");
        QTest::newRow("reset 2") << qint64(2) << true;
        QTest::newRow("reset 1") << qint64(1) << false;
    }
    void job_reset()
    {
        QFETCH(qint64, reset);
        QFETCH(bool, keeps_barcode);
        st->update_synmsg(S("SN1"), SYNMSG_BC, S("BC-9"));
        st->save_fasn_recs(conn, result(61, ST_OK, S("BC-9")));
        st->append_curve_rawdata(conn, chunk(1));
        // Plants a snapshot so the test can check that the reset removes it.
        st->offline_fasnstats.insert(S("SN1"), FasnStat{});
        st->update_seq_onset(S("SN1"), Record{{S("job_reset"), reset}});
        QVERIFY(!st->fasn_data.contains(S("SN1")));
        QVERIFY(st->curve_recs[S("SN1")].running->isEmpty());
        QVERIFY(!st->curve_recs[S("SN1")].done);
        QVERIFY(!st->offline_fasnstats.contains(S("SN1")));
        QCOMPARE(st->syn_info[S("SN1")].bc.has_value(), keeps_barcode);
    }

    void synmsg_status_data()
    {
        // Each row is the sequence of flag words sent in order, and the sp_st expected after the
        // last one. Among the flags, EOC outranks NAB, NAB outranks NS, NS outranks SETTING and
        // SETTING outranks BS.
        QTest::addColumn<QList<uint>>("words");
        QTest::addColumn<int>("sp_st");
        QTest::newRow("nothing") << QList<uint>{0} << 0;
        QTest::newRow("scan wait") << QList<uint>{SYNMSG_BS} << ST_BS;
        QTest::newRow("settings over scan")
            << QList<uint>{SYNMSG_BS | SYNMSG_SETTING} << ST_SETTING;
        QTest::newRow("ns over settings") << QList<uint>{SYNMSG_NS | SYNMSG_SETTING} << ST_NS;
        QTest::newRow("nab over ns") << QList<uint>{SYNMSG_NAB | SYNMSG_NS} << ST_NAB;
        QTest::newRow("eoc over all") << QList<uint>{SYNMSG_EOC | SYNMSG_NAB | SYNMSG_BS} << ST_EOC;
        // SEQ_OK_STOP does not displace NAB.
        QTest::newRow("stop keeps nab") << QList<uint>{SYNMSG_NAB | SYNMSG_SEQ_OK_STOP} << ST_NAB;
        // NS or NAB turning off yields ST_READY. A JOB_OK_STOP word turning off, in the last row,
        // yields 0 instead.
        QTest::newRow("ns went off") << QList<uint>{SYNMSG_NS, 0} << ST_READY;
        QTest::newRow("nab went off") << QList<uint>{SYNMSG_NAB, 0} << ST_READY;
        QTest::newRow("cfm went off alone") << QList<uint>{SYNMSG_JOB_OK_STOP, 0} << 0;
    }
    void synmsg_status()
    {
        QFETCH(QList<uint>, words);
        QFETCH(int, sp_st);
        SynInfo si;
        // Only the SynInfo returned for the last word is checked. It must equal the stored entry,
        // carry that word as flag, and mirror its CFM_REQ bit.
        for (uint w : words)
            si = st->update_synmsg(S("SN1"), w, std::nullopt);
        QCOMPARE(si.sp_st, sp_st);
        QCOMPARE(si.flag, words.last());
        QCOMPARE(si.cfm_req, bool(words.last() & SYNMSG_CFM_REQ));
        QCOMPARE(si, st->syn_info.value(S("SN1")));
    }

    void ns_phases_then_result()
    {
        // The NS phase goes active, then finished when the flag drops, then idle once a result
        // arrives.
        QCOMPARE(st->update_synmsg(S("SN1"), SYNMSG_NS, std::nullopt).ns_st, int(SYN_PHASE_ACTIVE));
        const SynInfo off = st->update_synmsg(S("SN1"), 0, std::nullopt);
        QCOMPARE(off.ns_st, int(SYN_PHASE_FINISHED));
        QCOMPARE(off.sp_st, ST_READY);
        st->save_fasn_recs(conn, result(71));
        QCOMPARE(st->syn_info[S("SN1")].ns_st, int(SYN_PHASE_IDLE));
    }

    void barcode_during_scan_wait()
    {
        SynInfo s = st->update_synmsg(S("SN1"), SYNMSG_BS, std::nullopt);
        QCOMPARE(s.bs_st, int(SYN_PHASE_ACTIVE));
        // A barcode that arrives during a scan wait finishes the BS phase, becomes the pending
        // barcode (not a data barcode) and leaves sp_st at ST_READY.
        s = st->update_synmsg(S("SN1"), SYNMSG_BC, S("B-77"));
        QCOMPARE(s.bs_st, int(SYN_PHASE_FINISHED));
        QVERIFY(!s.data_bc);
        QCOMPARE(s.bc, std::optional<QString>(S("B-77")));
        QCOMPARE(s.sp_st, ST_READY);
        // Unasked for, it is a data barcode.
        s = st->update_synmsg(S("SN1"), SYNMSG_BC, S("B-78"));
        QVERIFY(s.data_bc);
        // A new scan wait forgets the last barcode only when none was pending.
        st->save_fasn_recs(conn, result(72, ST_OK, S("B-78")));
        s = st->update_synmsg(S("SN1"), SYNMSG_BS, std::nullopt);
        QVERIFY(!s.bc);
    }

    void curve_expiry()
    {
        // SN2 is online but has no chunks, so it is never reported as expired.
        st->renew_fasn_info(S("SN2"));
        st->append_curve_rawdata(conn, chunk(1));
        // 10.5 s without chunks is past the time-out for SN1's running curve.
        clock += 10.5;
        QCOMPARE(st->check_curve_rec_expired(), QStringList{S("SN1")});
        // The result rotates the curve out. 20 s later there is no running curve left to expire.
        st->save_fasn_recs(conn, result(81));
        clock += 20;
        QVERIFY(st->check_curve_rec_expired().isEmpty());
    }

    void offline_snapshot_data()
    {
        // running_chunks decides whether a new curve has begun when the tool goes offline. rate is
        // the tool's Data_Sample_Rate, and curve_sr is the snapshot value expected for it.
        QTest::addColumn<bool>("running_chunks");
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<double>("curve_sr");
        QTest::newRow("running curve, rate 2") << true << qint64(2) << 2.0;
        QTest::newRow("finished curve, rate 0") << false << qint64(0) << 0.5;
    }
    void offline_snapshot()
    {
        QFETCH(bool, running_chunks);
        QFETCH(qint64, rate);
        QFETCH(double, curve_sr);
        const Record auth = tool_auth(S("SN1"), rate);
        st->update_seq_onset(S("SN1"), Record{{S("job_id"), qint64(3)}});
        st->update_synmsg(S("SN1"), SYNMSG_BS, std::nullopt);
        st->append_curve_rawdata(conn, chunk(4));
        st->save_fasn_recs(conn, result(91));
        // Taken right after the result. running is either a new one-chunk list or the empty list
        // that the rotation started.
        const CurveChunksPtr done = st->curve_recs[S("SN1")].done;
        if (running_chunks) st->append_curve_rawdata(conn, chunk(1));
        const CurveChunksPtr running = st->curve_recs[S("SN1")].running;

        // Going offline removes every live entry for SN1. Slot 5 still shows result 91, and the
        // snapshot is built from the auth record passed in.
        st->preserve_fasn_info(S("SN1"), auth);
        QVERIFY(!st->syn_info.contains(S("SN1")));
        QVERIFY(!st->seq_onset.contains(S("SN1")));
        QVERIFY(!st->fasn_data.contains(S("SN1")));
        QVERIFY(!st->curve_recs.contains(S("SN1")));
        QCOMPARE(st->last_fasndata[5].value(S("data_sn")).toLongLong(), 91);
        const auto fs = st->get_offline_fasnstat(S("SN1"));
        QVERIFY(fs);
        QCOMPARE(fs->tool_sn, std::optional<QString>(S("SN1")));
        // tool_text is repr_name followed by the ip in parentheses.
        QCOMPARE(fs->tool_text, S("Line SN1 (127.0.0.1:40001)"));
        QCOMPARE(fs->tor_unit.toLongLong(), 1);
        QCOMPARE(fs->seq_onset->value(S("job_id")).toLongLong(), 3);
        QCOMPARE(fs->fasn_data->value(S("data_sn")).toLongLong(), 91);
        QCOMPARE(fs->curve_sr, curve_sr);
        // The clock was never advanced, so the snapshot's curve time is the time of the last chunk
        // or result.
        QCOMPARE(fs->curve_time, clock);
        QCOMPARE(fs->done_curve_rawdata, done);
        // The snapshot shows the running curve when it has chunks, and otherwise falls back to the
        // finished one.
        QCOMPARE(fs->curve_rawdata, running_chunks ? running : done);
        // Back online: the snapshot goes.
        st->renew_fasn_info(S("SN1"));
        QVERIFY(!st->get_offline_fasnstat(S("SN1")));
    }

    void views_keep_snapshots()
    {
        // A snapshot for A stays as long as any view shows A.
        st->offline_fasnstats.insert(S("A"), FasnStat{});
        st->change_home_tool(0, S("A"));
        // A is now shown in grid slot 0 and in the single view.
        st->change_home_tool(HOME_SLOT_SINGLE, S("A"));
        st->change_home_tool(0, S("B"));
        QVERIFY(st->offline_fasnstats.contains(S("A"))); // the single view still shows A
        // Replacing A in the last view that showed it removes A's snapshot.
        st->change_home_tool(HOME_SLOT_SINGLE, S("B"));
        QVERIFY(!st->offline_fasnstats.contains(S("A")));
        // The single view's tool sits at GRID_TILE_SLOTS + 1 and the graph view's at
        // GRID_TILE_SLOTS, just after the grid tiles.
        QCOMPARE(st->grid_tools[GRID_TILE_SLOTS + 1], S("B"));
        st->change_home_tool(HOME_SLOT_GRAPH, S("C"));
        QCOMPARE(st->grid_tools[GRID_TILE_SLOTS], S("C"));
        // GRID_TILE_SLOTS used as a view number is not a view at all, so the change is ignored.
        st->change_home_tool(GRID_TILE_SLOTS, S("X")); // no such view
        QVERIFY(std::find(st->grid_tools.begin(), st->grid_tools.end(), S("X")) ==
                st->grid_tools.end());
    }

    void grid_tools_from_session()
    {
        // A separate session database in the same temporary directory.
        auto dbi = Dbi::open(dir->filePath(S("sess.dat")));
        LocalSess sess(*dbi);
        // The part before the first ";" is the serial. A null value or a non-string value leaves
        // the slot empty.
        sess.set(S("sa_home/sn00"), S("SN-A;Line A (1.2.3.4:5)"));
        sess.set(S("sa_home/sn03"), QVariant());
        sess.set(S("sa_home/sn07"), S("SN-B;x;y"));
        sess.set(S("sa_home/sn20"), S("SN-C;bad slot"));
        sess.set(S("sa_home/sn09"), qint64(5));
        sess.set(S("sa_home/grid_dim"), QVariantList{2, 2});
        st->setup_offline_fasn_info(sess);
        // Extra ";" fields are tolerated, and grid_dim 2 by 2 does not stop slot 7 from being
        // filled.
        QCOMPARE(st->grid_tools[0], S("SN-A"));
        QVERIFY(st->grid_tools[3].isEmpty());
        QCOMPARE(st->grid_tools[7], S("SN-B"));
        QVERIFY(st->grid_tools[9].isEmpty());
        dbi->close();
    }

    void newest_rows()
    {
        st->save_fasn_recs(conn, result(101, ST_OK));
        st->save_fasn_recs(conn, result(102, ST_NG));
        st->save_fasn_recs(conn, result(103, ST_OK));
        // The newest rows come first, and column 1 of a row is data_sn; the second argument
        // filters by status.
        const auto all = st->load_last_fasn_recs(2);
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.at(0).at(1).toLongLong(), 103);
        QCOMPARE(all.at(1).at(1).toLongLong(), 102);
        const auto ng = st->load_last_fasn_recs(5, {ST_NG});
        QCOMPARE(ng.size(), 1);
        QCOMPARE(ng.at(0).at(1).toLongLong(), 102);
    }

    // ---- group commit -------------------------------------------------------------

    // Rows wait until the commit, then go in together; the curve files of
    // the group are on disk when the commit returns, and only the entries of
    // the very result that was stored get its row id.
    void waiting_rows_committed_as_one_group()
    {
        // Second tool; no map id is given to it.
        const auto conn2 = std::make_shared<FakeToolConn>(tool_auth(S("SN2")));
        st->renew_fasn_info(S("SN2"));
        st->append_curve_rawdata(conn, chunk(2));
        // Only 201 has curve chunks (two of them). Queuing writes nothing, so the store holds
        // three rows that are pending.
        const auto a = st->queue_fasn_recs(conn, result(201));
        clock += 1;
        const auto b = st->queue_fasn_recs(conn2, result(301));
        clock += 1;
        const auto c = st->queue_fasn_recs(conn, result(202));
        QVERIFY(a && a->pending && b && c);
        QCOMPARE(st->fasn_rows_waiting(), std::size_t(3));
        QCOMPARE(rows(), 0);
        // Slot 0 stays empty until a commit stores something.
        QVERIFY(st->last_fasndata[0].isEmpty());

        const FasnCommit done = st->commit_fasn_recs();
        QVERIFY(!done.error);
        // Rows are inserted in queue order, getting ids 1, 2 and 3 across both tools.
        QCOMPARE(done.rows.size(), 3);
        QCOMPARE(rows(), 3);
        QCOMPARE(st->fasn_rows_waiting(), std::size_t(0));
        QList<qint64> sns;
        for (const FasnCommitted &r : done.rows)
            sns << r.row.at(0).toLongLong();
        QCOMPARE(sns, (QList<qint64>{1, 2, 3}));
        QCOMPARE(done.rows.at(0).fasn.value(S("system_sn")).toLongLong(), 1);
        // Only 201 had a curve, so the only file carries row id 1.
        QCOMPARE(curve_files(),
                 QStringList{S("Line SN1/SN1_20260304050607_ST-A_0000000001_1.csv")});
        // SN1's latest result is 202 (row 3); 201's row id went only to 201.
        QCOMPARE(st->fasn_data.value(S("SN1")).value(S("system_sn")).toLongLong(), 3);
        // Each tool's shown result is its last queued one, with that result's own row id.
        QCOMPARE(st->fasn_data.value(S("SN2")).value(S("system_sn")).toLongLong(), 2);
        QCOMPARE(st->last_fasndata[5].value(S("data_sn")).toLongLong(), 202);
        QCOMPARE(st->last_fasndata[5].value(S("system_sn")).toLongLong(), 3);
        QCOMPARE(st->last_fasndata[0].value(S("data_sn")).toLongLong(), 202);
    }

    // Each row goes in the file of the year its result was received in,
    // whatever the year is when it is committed: one commit per year.
    void rows_go_in_the_year_they_were_received_in()
    {
        // The ticket's last argument names the year file. 601 and 603 go to kYear - 1 and 602 to
        // the current year, while every queued row adds to road_load.
        st->queue_fasn_recs(conn, result(601), st->road_ticket(0, 1, kYear - 1));
        st->queue_fasn_recs(conn, result(602));
        st->queue_fasn_recs(conn, result(603), st->road_ticket(0, 1, kYear - 1));
        QVERIFY(st->road_load.bytes() > 0);
        // One commit still covers rows for two year files.
        const FasnCommit done = st->commit_fasn_recs();
        QVERIFY(!done.error);
        QCOMPARE(done.rows.size(), 3);
        QCOMPARE(st->fasn_rows_waiting(), std::size_t(0));
        const auto data_sns = [&](int year) {
            QList<qint64> out;
            auto dbi = get_fasn_dbi(dir->path(), year);
            for (const QVariantList &r : dbi->fetch_list(SqlStmt("select data_sn from data")))
                out << r.at(0).toLongLong();
            dbi->close();
            std::sort(out.begin(), out.end());
            return out;
        };
        QCOMPARE(data_sns(kYear - 1), (QList<qint64>{601, 603}));
        QCOMPARE(data_sns(kYear), QList<qint64>{602});
        // Committed rows release their share of road_load.
        QCOMPARE(st->road_load.bytes(), 0);
    }

    // A tool's Modbus map id moving to another tool while results come: the
    // id's result block never shows a result of a tool it does not map.
    void remapped_id_never_shows_another_tools_result()
    {
        // Set by the feeder thread once its last result is in, and read by the loop below to stop.
        std::atomic<bool> done{false};
        // The feeder hands SN1 10000 results straight through take_fasn_result while the main
        // thread keeps remapping id 5.
        std::thread results([&] {
            for (qint64 i = 1; i <= 10000; ++i)
                st->take_fasn_result(conn, result(i), st->road_ticket(0, 1, kYear), nullptr);
            done = true;
        });
        int wrong = 0;
        for (int round = 0; !done; ++round) {
            // Holding st->mutex means the check and the remap see a state in which no result is
            // half applied.
            const auto lock = st->mutex.scope();
            const Record &slot = st->last_fasndata[5];
            // The id's current owner. The slot must be empty or show that owner's result.
            const QString owner = st->mbus_tool_cids.key(5);
            if (!slot.isEmpty() && slot.value(S("tool_sn")).toString() != owner) ++wrong;
            // Moved as the map page moves it: the old tool's block is emptied.
            st->mbus_tool_cids.remove(owner);
            st->last_fasndata[5] = Record();
            // Alternates id 5 between SN2 and SN1 on each round, so half the time SN1's results
            // must not reach slot 5.
            st->mbus_tool_cids.insert(round % 2 ? S("SN1") : S("SN2"), 5);
        }
        results.join();
        QCOMPARE(wrong, 0);
        // Every ticket's load is released, including for results that no slot showed.
        QCOMPARE(st->road_load.bytes(), 0);
    }

    // A row the table refuses is dropped; the rest of the group is stored.
    void refused_row_leaves_the_group_stored()
    {
        // 401 is already stored, so the queued 401 collides with its unique key.
        st->save_fasn_recs(conn, result(401));
        st->queue_fasn_recs(conn, result(402));
        st->queue_fasn_recs(conn, result(401));
        st->queue_fasn_recs(conn, result(403));
        const FasnCommit done = st->commit_fasn_recs();
        QVERIFY(!done.error);
        // Only 402 and 403 are committed, yet the refused 401 no longer waits either.
        QCOMPARE(done.rows.size(), 2);
        QCOMPARE(rows(), 3);
        QCOMPARE(st->fasn_rows_waiting(), std::size_t(0));
    }

    // The year's file refuses the transaction: nothing is stored, every row
    // keeps waiting and stays in the journal; once the file takes writes
    // again the same rows go in, once each, and leave the journal.
    void refused_group_waits_in_the_journal()
    {
        QTemporaryDir jdir;
        const auto journal = std::make_shared<ResultJournal>(jdir.path());
        st->set_journal(journal);
        // Reserves two journal records; first is the index of the first one, and the two tickets
        // below refer to it and the next index.
        const auto first = journal->append({JournalRec{}, JournalRec{}});
        QVERIFY(first);
        st->save_fasn_recs(conn, result(501));
        // Another program holds the write lock past the busy time-out.
        auto other = get_fasn_dbi(dir->path(), kYear);
        // An open transaction on another connection to the same year file holds its write lock.
        other->begin();
        st->queue_fasn_recs(conn, result(502), st->road_ticket(*first));
        st->queue_fasn_recs(conn, result(503), st->road_ticket(*first + 1));
        const FasnCommit refused = st->commit_fasn_recs();
        // The error text comes from the database and must mention the lock.
        QVERIFY(refused.error);
        QVERIFY2(refused.error->contains(S("locked")), qPrintable(*refused.error));
        QCOMPARE(refused.rows.size(), 0);
        QCOMPARE(st->fasn_rows_waiting(), std::size_t(2));
        QCOMPARE(journal->unreleased(), 2);
        // 503 is SN1's shown result while it waits, with no row id yet.
        QCOMPARE(st->fasn_data.value(S("SN1")).value(S("system_sn")).toLongLong(), 0);
        other->rollback();
        other->close();
        // Once the lock is released, the retry inserts both rows, 502 as 2 and 503 as 3, and
        // releases both journal records.
        const FasnCommit done = st->commit_fasn_recs();
        QVERIFY(!done.error);
        QCOMPARE(done.rows.size(), 2);
        QCOMPARE(rows(), 3);
        QCOMPARE(journal->unreleased(), 0);
        QCOMPARE(st->fasn_data.value(S("SN1")).value(S("system_sn")).toLongLong(), 3);
        st->set_journal(nullptr);
    }

    void rows_found_stored_have_their_log_flushed_data()
    {
        // window_refused makes the store's own log flush fail, and writer_refused makes the
        // writer's earlier flush fail.
        QTest::addColumn<bool>("window_refused");
        QTest::addColumn<bool>("writer_refused");
        QTest::newRow("flushed") << false << false;
        QTest::newRow("the disk refuses the window's flush") << true << false;
        // Told to the writer's descriptor only: the window's flush would
        // succeed, and must not count.
        QTest::newRow("the disk refused the writer's flush before") << false << true;
    }
    // Re-sent results that a writer stored already, its log not flushed yet:
    // the window's commit writes nothing for them, so before their records
    // leave the journal it flushes the year's log; refused, to it or to the
    // writer before, they stay.
    void rows_found_stored_have_their_log_flushed()
    {
        QFETCH(bool, window_refused);
        QFETCH(bool, writer_refused);
        QTemporaryDir jdir;
        const auto journal = std::make_shared<ResultJournal>(jdir.path());
        st->set_journal(journal);
        // -1 makes the probe refuse the flush; 0 lets it succeed.
        const auto flushes = SyncProbe::make(window_refused ? -1 : 0);
        st->acquire_fasn_dbi();
        st->fasn_db->set_log_datasync(SyncProbe::hook(flushes));
        QByteArray records;
        // Two simulated result records with data_sn 701 and 702, re-sent below as one block.
        for (const uint32_t data_sn : {701u, 702u}) {
            simrec::FasnResult r;
            r.data_sn = data_sn;
            records += simrec::fasn_record(r);
        }
        // A second connection on the same guard and directory. Lazy commits leave its log
        // unflushed after storing.
        FasnDbConn writer(st->fasndb_guard, dir->path(), [] { return kYear; });
        writer.set_lazy_commits(true);
        const auto writer_flushes = SyncProbe::make(writer_refused ? -1 : 0);
        writer.set_log_datasync(SyncProbe::hook(writer_flushes));
        std::vector<FasnRowJob> jobs =
            st->take_resent_rows(conn, records, st->road_ticket(0, 2, kYear));
        std::vector<RoadTicket> later;
        // The writer stores both rows first. Its flush result is recorded before the window's
        // commit runs.
        QVERIFY(!st->store_row_jobs([&writer](int y) -> Dbi & { return writer.acquire(y); }, jobs,
                                    false, &later)
                     .error);
        QCOMPARE(rows(), 2);
        QCOMPARE(writer.flush_log(kYear), !writer_refused);

        const auto first = journal->append({JournalRec{}, JournalRec{}});
        QVERIFY(first);
        // The same records come again through the window with a ticket on the two new journal
        // records.
        st->queue_resent_fasn_recs(conn, records, st->road_ticket(*first, 2, kYear));
        LogCapture log;
        const FasnCommit done = st->commit_fasn_recs();
        QVERIFY(!done.error);
        // Both rows are already in the table, so the commit inserts nothing.
        QCOMPARE(done.rows.size(), 0);
        QCOMPARE(rows(), 2);
        const bool refused = window_refused || writer_refused;
        // After a refused writer flush, the window does not flush at all; otherwise it flushes
        // exactly once.
        QCOMPARE(flushes->calls.load(), writer_refused ? 0 : 1);
        // Journal records are released only when every flush of the rows' log succeeded, and a
        // single log line reports when they stay.
        QCOMPARE(journal->unreleased(), refused ? 2 : 0);
        QCOMPARE(log.count(S("the records of its rows stay in the result journal")),
                 refused ? 1 : 0);
        writer.close();
        st->set_journal(nullptr);
    }
};

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TstStoreLive)
#include "tst_store_live.moc"
