// The live result rules, driven by short scripts of what a tool reports.

#include "curvepoint.h"

#include "core/textlit.h"
#include "store/store.h"
#include "tooldata/msgcode.h"
#include "views/frame/common.h"
#include "views/live/liverules.h"

#include <QtTest>

#include <functional>
#include <future>

namespace {

using Step = std::function<void(LiveRules &)>;
// Wraps the steps in a struct so a script can be a QTest data column; Q_DECLARE_METATYPE below
// registers it.
struct Script
{
    QList<Step> steps;
};

// A sequence onset with job and sequence names, screw and step counters and targets; "#" is its
// stamp, which the rules compare with a result's. Entries in extra replace the defaults, which is
// how tests set job_reset or the downshift fields.
Record onset(double at, const Record &extra = {})
{
    // Shown torque here is the value over 10000 in three decimals, so high_torque 30000 reads
    // 3.000, the hi_tor the tests expect after an onset.
    Record o{{"job_name", "JOB-A"},
             {"sequence_name", "SEQ-B"},
             {"sequence_id", qint64(2)},
             {"sequence_count", qint64(3)},
             {"max_screw_count", qint64(4)},
             {"disp_screw_count", qint64(1)},
             {"step_id", qint64(1)},
             {"step_count", qint64(3)},
             {"target_type", enum_value(TarType::TAR_TYPE_TOR)},
             {"high_torque", qint64(30000)},
             {"low_torque", qint64(10000)},
             {"target_torque", qint64(20000)},
             {"high_angle", qint64(900)},
             {"low_angle", qint64(100)},
             {"target_angle", qint64(500)},
             {"job_reset", qint64(0)},
             {"torque_unit", qint64(1)},
             {"ds_mode", qint64(0)},
             {"ds_master", qint64(0)},
             {"ds_val", qint64(0)},
             {"ds_rpm", qint64(0)},
             {"#", at}};
    o.update(extra);
    return o;
}

// A fastening result with status st and error err at stamp at; its targets differ from the
// onset's, so a test can tell which record a shown value came from.
Record result(double at, int st, int err, const Record &extra = {})
{
    // fasten_torque 21235 shows as 2.124, fasten_time 123 as 1.23 and high_torque 40000 as 4.000.
    Record f{{"disp_screw_count", qint64(3)},
             {"step_id", qint64(3)},
             {"barcode", ""},
             {"fasten_time", qint64(123)},
             {"fasten_torque", qint64(21235)},
             {"fasten_angle", qint64(45)},
             {"total_angle", qint64(720)},
             {"target_type", enum_value(TarType::TAR_TYPE_TOR)},
             {"high_torque", qint64(40000)},
             {"low_torque", qint64(5000)},
             {"target_torque", qint64(25000)},
             {"high_angle", qint64(800)},
             {"low_angle", qint64(50)},
             {"target_angle", qint64(400)},
             {"fasten_status", qint64(st)},
             {"error_message", qint64(err)},
             {"downshift_speed", qint64(0)},
             {"downshift_angle", qint64(0)},
             {"downshift_torque", qint64(0)},
             {"#", at}};
    f.update(extra);
    return f;
}

// sp_st carries a special status such as NS or BS, cfm_st the confirmation phase, idle unless
// given.
SynInfo syn(uint32_t flag, int sp_st = 0, int cfm_st = SYN_PHASE_IDLE)
{
    SynInfo s;
    s.flag = flag;
    s.sp_st = sp_st;
    s.cfm_st = cfm_st;
    return s;
}

// Script steps.
Step do_onset(double at, const Record &extra = {})
{
    // Onsets in scripts carry no SynInfo.
    return [=](LiveRules &r) { r.on_seq_onset(onset(at, extra), std::nullopt); };
}
Step do_result(double at, int st, int err, const Record &extra = {})
{
    return [=](LiveRules &r) { r.on_fasn_data(result(at, st, err, extra)); };
}
// A chunk of a rundown: `list` names the rundown (a new list begins one).
Step do_chunk(const CurveChunksPtr &list, const QByteArray &chunk, double at)
{
    // Appending before the call means the list already holds the chunk when the rules see it;
    // passing the same list again continues that rundown.
    return [=](LiveRules &r) {
        list->append(chunk);
        r.on_curve_chunk(chunk, list, at);
    };
}
Step do_syn(const SynInfo &s, const std::optional<QString> &bc = std::nullopt)
{
    return [=](LiveRules &r) { r.on_synmsg(bc, s); };
}
Step do_disconn()
{
    return [](LiveRules &r) { r.on_disconnected(); };
}
Step do_colors(bool seq_yellow, bool job_yellow)
{
    // Yellow switches for OK-SEQ and OK-JOB; turned off, those statuses show the plain OK colour.
    return [=](LiveRules &r) { r.set_colors({seq_yellow, job_yellow}); };
}

// One-letter names keep the colour rows short: W normal, OK ok, Y ok in yellow, R error, G
// disconnected.
const QString W = COLOR_FASN_NORM;
const QString OK = COLOR_FASN_OK;
const QString Y = COLOR_FASN_OK_Y;
const QString R = COLOR_FASN_ERR;
const QString G = COLOR_DISCONN;

} // namespace

Q_DECLARE_METATYPE(Script)

class TstLiveRules : public QObject
{
    Q_OBJECT

private slots:
    void scripts_data();
    void scripts();
    void onset_without_result_data();
    void onset_without_result();
    void setup_new_sequence_data();
    void setup_new_sequence();
    void ng_downshift_data();
    void ng_downshift();
    void live_values_every_third_chunk();
    void live_time_data();
    void live_time();
    void short_chunk_keeps_values();
    void chunk_before_onset_clears_targets();
    void ready_status_zeroes_values();
    void offline_cut_off_rundown();
    void defaults_data();
    void defaults();
    void job_reset_unit_change();
    void store_read_under_its_mutex();
};

// Each row runs a script and names the status text, error code, system code and the five block
// colours it must end with.
void TstLiveRules::scripts_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<QString>("st");
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("sys");
    // Torque, angle, status, system and error block colours.
    QTest::addColumn<QStringList>("colors");

    // Each call makes a fresh list, and a fresh list starts a new rundown.
    const auto run = [] { return std::make_shared<CurveChunks>(); };
    const QByteArray pt = curve_point(1, 12345, 90, 600, 30);

    QTest::newRow("ok") << Script{{do_onset(1), do_chunk(run(), pt, 2), do_result(3, ST_OK, 0)}}
                        << "OK" << 0 << 0 << QStringList{OK, OK, OK, OK, OK};
    // A torque error paints torque, status, system and error red but leaves angle white; the angle
    // errors below do the reverse for the value blocks.
    QTest::newRow("ng high torque") << Script{{do_onset(1), do_result(3, ST_NG, ERR_HI_TOR)}}
                                    << "NG" << 5 << 0 << QStringList{R, W, R, R, R};
    QTest::newRow("ng low torque") << Script{{do_onset(1), do_result(3, ST_NG, ERR_LO_TOR)}} << "NG"
                                   << 23 << 0 << QStringList{R, W, R, R, R};
    QTest::newRow("ng high angle") << Script{{do_onset(1), do_result(3, ST_NG, ERR_HI_ANG)}} << "NG"
                                   << 18 << 0 << QStringList{W, R, R, R, R};
    QTest::newRow("ng low angle") << Script{{do_onset(1), do_result(3, ST_NG, ERR_LO_ANG)}} << "NG"
                                  << 24 << 0 << QStringList{W, R, R, R, R};
    // NS leaves both value blocks white and reds status, system and error.
    QTest::newRow("ns") << Script{{do_onset(1), do_result(3, ST_NS, 0)}} << "NS" << 0 << 0
                        << QStringList{W, W, R, R, R};
    QTest::newRow("setting leaves white") << Script{{do_onset(1), do_result(3, ST_SETTING, 0)}}
                                          << "SETTING" << 0 << 0 << QStringList{W, W, W, W, W};
    QTest::newRow("ok-seq yellow") << Script{{do_onset(1), do_result(3, ST_OK_SEQ, ERR_SEQ_DONE)}}
                                   << "OK-SEQ" << 32 << 0 << QStringList{Y, Y, Y, Y, Y};
    // With the sequence switch off, OK-SEQ takes the OK colour though the job switch is on.
    QTest::newRow("ok-seq green") << Script{{do_colors(false, true), do_onset(1),
                                             do_result(3, ST_OK_SEQ, ERR_SEQ_DONE)}}
                                  << "OK-SEQ" << 32 << 0 << QStringList{OK, OK, OK, OK, OK};
    QTest::newRow("ok-job yellow") << Script{{do_onset(1), do_result(3, ST_OK_JOB, ERR_JOB_DONE)}}
                                   << "OK-JOB" << 33 << 0 << QStringList{Y, Y, Y, Y, Y};
    // The job switch alone decides OK-JOB; the sequence switch being on does not matter.
    QTest::newRow("ok-job green, seq switch apart")
        << Script{{do_colors(true, false), do_onset(1), do_result(3, ST_OK_JOB, ERR_JOB_DONE)}}
        << "OK-JOB" << 33 << 0 << QStringList{OK, OK, OK, OK, OK};
    QTest::newRow("nab special status") << Script{{do_onset(1), do_syn(syn(SYNMSG_NAB, ST_NAB))}}
                                        << "NAB" << 35 << 0 << QStringList{W, W, R, R, R};
    // NS arriving after an NG keeps its error 5 and whitens the value blocks; BS in the next row
    // clears both the error and every colour.
    QTest::newRow("ns special status keeps the error")
        << Script{{do_onset(1), do_result(3, ST_NG, ERR_HI_TOR), do_syn(syn(SYNMSG_NS, ST_NS))}}
        << "NS" << 5 << 0 << QStringList{W, W, R, R, R};
    QTest::newRow("bs special status clears the error")
        << Script{{do_onset(1), do_result(3, ST_NG, ERR_HI_TOR), do_syn(syn(SYNMSG_BS, ST_BS))}}
        << "BS" << 0 << 0 << QStringList{W, W, W, W, W};
    // When confirmation finishes the error code drops to 0 while the NG colours stay; while it is
    // still active the code stays 5.
    QTest::newRow("confirmation request ended")
        << Script{{do_onset(1), do_result(3, ST_NG, ERR_HI_TOR),
                   do_syn(syn(0, 0, SYN_PHASE_FINISHED))}}
        << "NG" << 0 << 0 << QStringList{R, W, R, R, R};
    QTest::newRow("confirmation still requested")
        << Script{{do_onset(1), do_result(3, ST_NG, ERR_HI_TOR),
                   do_syn(syn(SYNMSG_EOC, 0, SYN_PHASE_ACTIVE))}}
        << "NG" << 5 << 0 << QStringList{R, W, R, R, R};
    // Stop flags with no held result give the status text and code but white blocks; with both
    // flags OK-JOB wins, and SEQ_OK_STOP wins over NS.
    QTest::newRow("job ok stop, no result")
        << Script{{do_onset(1), do_syn(syn(SYNMSG_JOB_OK_STOP | SYNMSG_SEQ_OK_STOP))}} << "OK-JOB"
        << 33 << 0 << QStringList{W, W, W, W, W};
    QTest::newRow("seq ok stop, no result")
        << Script{{do_onset(1), do_syn(syn(SYNMSG_SEQ_OK_STOP | SYNMSG_NS))}} << "OK-SEQ" << 32 << 0
        << QStringList{W, W, W, W, W};
    QTest::newRow("ns stop, no result") << Script{{do_onset(1), do_syn(syn(SYNMSG_NS))}} << "NS"
                                        << 25 << 0 << QStringList{W, W, W, W, W};
    // A held result keeps its own status over a later stop flag.
    QTest::newRow("stop with a result held")
        << Script{{do_onset(1), do_result(3, ST_OK, 0), do_syn(syn(SYNMSG_JOB_OK_STOP))}} << "OK"
        << 0 << 0 << QStringList{OK, OK, OK, OK, OK};
    // A job reset drops the held result, so the stop flag shows again.
    QTest::newRow("stop after job reset")
        << Script{{do_onset(1), do_result(3, ST_OK, 0), do_onset(4, {{"job_reset", qint64(1)}}),
                   do_syn(syn(SYNMSG_JOB_OK_STOP))}}
        << "OK-JOB" << 33 << 0 << QStringList{W, W, W, W, W};
    QTest::newRow("job reset") << Script{{do_onset(1), do_result(3, ST_NG, ERR_HI_TOR),
                                          do_onset(4, {{"job_reset", qint64(1)}})}}
                               << "READY" << 0 << 0 << QStringList{W, W, W, W, W};
    QTest::newRow("onset after result keeps it")
        << Script{{do_onset(1), do_result(3, ST_NG, ERR_HI_TOR), do_onset(4)}} << "NG" << 5 << 0
        << QStringList{R, W, R, R, R};
    // An unknown status shows as ST- and its number, and the unknown error passes through as 77.
    QTest::newRow("unknown status and error") << Script{{do_onset(1), do_result(3, 150, 77)}}
                                              << "ST-150" << 77 << 0 << QStringList{W, W, R, R, R};
    QTest::newRow("new rundown after a result")
        << Script{{do_onset(1), do_result(3, ST_NG, ERR_HI_TOR), do_chunk(run(), pt, 4)}}
        << "RUNNING" << 0 << 0 << QStringList{W, W, W, W, W};
    // Results that come faster than they are shown: the last one shows,
    // over the failed step's downshift of an earlier one.
    const Record ds{{"downshift_speed", qint64(90)}, {"downshift_torque", qint64(15000)}};
    QTest::newRow("burst of results")
        << Script{{do_onset(1), do_result(2, ST_NG, ERR_HI_TOR), do_result(3, ST_OK, 0),
                   do_result(4, ST_OK_SEQ, ERR_SEQ_DONE)}}
        << "OK-SEQ" << 32 << 0 << QStringList{Y, Y, Y, Y, Y};
    QTest::newRow("burst over a failed step")
        << Script{{do_onset(1, {{"ds_mode", qint64(1)}, {"ds_val", qint64(300)}}),
                   do_result(2, ST_NS, 0, ds), do_result(3, ST_OK, 0), do_result(4, ST_OK, 0)}}
        << "OK" << 0 << 0 << QStringList{OK, OK, OK, OK, OK};
    // In this mix the colour switches go off before the last OK-JOB, so it ends in the OK colour.
    QTest::newRow("burst between news")
        << Script{{do_onset(1), do_result(2, ST_NG, ERR_LO_ANG, ds), do_colors(false, false),
                   do_result(3, ST_OK_JOB, ERR_JOB_DONE), do_syn(syn(SYNMSG_NS, ST_NS)),
                   do_result(4, ST_NG, ERR_HI_TOR), do_chunk(run(), pt, 5), do_result(6, ST_OK, 0),
                   do_onset(7), do_result(8, ST_OK_JOB, ERR_JOB_DONE)}}
        << "OK-JOB" << 33 << 0 << QStringList{OK, OK, OK, OK, OK};
    // A disconnect mid-rundown blanks the status, sets SYS_CONN_ERR and greys every block.
    QTest::newRow("disconnect mid-rundown")
        << Script{{do_onset(1), do_chunk(run(), pt, 2), do_disconn()}} << "" << 0 << SYS_CONN_ERR
        << QStringList{G, G, G, G, G};
}

void TstLiveRules::scripts()
{
    QFETCH(Script, script);
    QFETCH(QString, st);
    QFETCH(int, err);
    QFETCH(int, sys);
    QFETCH(QStringList, colors);

    // `r` writes a result's texts only when they are read, at the end; its
    // twin reads them after every step, as a display that keeps up would.
    LiveRules r, twin;
    for (LiveRules *x : {&r, &twin}) {
        x->set_tool_chosen(true);
        x->setup_online(LiveSource{});
    }
    // Before any step a chosen, online tool shows INIT.
    QCOMPARE(twin.show().st_msg, QStringLiteral("INIT"));
    for (const Step &s : script.steps) {
        s(r);
        s(twin);
        (void)twin.show();
    }
    const LiveShow &shown = r.show();
    // Equal end states show that reading after every step changes nothing.
    QVERIFY(shown == twin.show());
    // The failed step's downshift mode must agree as well.
    QCOMPARE(r.ng_step_ds_mode(), twin.ng_step_ds_mode());
    QCOMPARE(shown.st_msg, st);
    QCOMPARE(shown.errcode, err);
    QCOMPARE(shown.syscode, sys);
    const QStringList got{shown.tor_color, shown.ang_color, shown.st_color, shown.sys_color,
                          shown.err_color};
    QCOMPARE(got, colors);
}

void TstLiveRules::onset_without_result_data()
{
    QTest::addColumn<bool>("chunks");
    QTest::addColumn<QString>("st");
    QTest::newRow("no chunks") << false << "READY";
    QTest::newRow("rundown under way") << true << "RUNNING";
}

// An onset with no result zeroes the live values and takes its own targets, so high_torque 30000
// reads 3.000 and cur_tr reads 1; chunks already received make the status RUNNING instead of
// READY.
void TstLiveRules::onset_without_result()
{
    QFETCH(bool, chunks);
    QFETCH(QString, st);
    LiveRules r;
    r.set_tool_chosen(true);
    r.setup_online(LiveSource{});
    if (chunks) do_chunk(std::make_shared<CurveChunks>(), curve_point(1, 99999, 9, 9, 9), 1)(r);
    r.on_seq_onset(onset(2), std::nullopt);
    QCOMPARE(r.show().st_msg, st);
    QCOMPARE(r.show().tor, QStringLiteral("0.000"));
    QCOMPARE(r.show().tot_ang, QStringLiteral("0"));
    QCOMPARE(r.show().hi_tor, QStringLiteral("3.000"));
    QCOMPARE(r.show().cur_tr, QStringLiteral("1"));
}

// The result's counters and targets win only when stamped strictly after the onset; an equal stamp
// counts as the onset being newer.
void TstLiveRules::setup_new_sequence_data()
{
    QTest::addColumn<double>("onset_at");
    QTest::addColumn<double>("result_at");
    QTest::addColumn<QString>("cur_tr");
    QTest::addColumn<QString>("hi_tor");
    QTest::newRow("result after onset") << 1.0 << 2.0 << "3"
                                        << "4.000";
    QTest::newRow("result stamped before onset") << 2.0 << 1.0 << "1"
                                                 << "3.000";
    QTest::newRow("same stamp") << 2.0 << 2.0 << "1"
                                << "3.000";
}

// An onset that came after the result starts a new sequence: counters and
// targets from the onset, values and status from the result.
void TstLiveRules::setup_new_sequence()
{
    QFETCH(double, onset_at);
    QFETCH(double, result_at);
    QFETCH(QString, cur_tr);
    QFETCH(QString, hi_tor);
    LiveRules r;
    r.set_tool_chosen(true);
    LiveSource src;
    src.onset = onset(onset_at);
    src.fasn = result(result_at, ST_NG, ERR_HI_TOR);
    src.curve = CurveRec{0.5, std::make_shared<CurveChunks>(), nullptr};
    r.setup_online(src);
    QCOMPARE(r.show().cur_tr, cur_tr);
    QCOMPARE(r.show().hi_tor, hi_tor);
    // Values and status come from the result in every row.
    QCOMPARE(r.show().tor, QStringLiteral("2.124"));
    QCOMPARE(r.show().time, QStringLiteral("1.23"));
    QCOMPARE(r.show().st_msg, QStringLiteral("NG"));
    QCOMPARE(r.show().tor_color, COLOR_FASN_ERR);
    QVERIFY(!r.running());
}

// On an NG, a step before the last shows the torque entry with zero values and no speed; on the
// last step the result's downshift decides, the angle entry with angle 35 and speed 150 in the
// first case, torque 15000 read as 1.500 otherwise; the last row, with no speed and ds_mode 1,
// gets the torque entry though its angle is 35.
void TstLiveRules::ng_downshift_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("ds_mode");
    QTest::addColumn<Record>("ds");
    QTest::addColumn<QString>("ent");
    QTest::addColumn<QString>("val");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<DsMode>("ng_mode");

    const Record ang{{"downshift_speed", qint64(150)},
                     {"downshift_angle", qint64(35)},
                     {"downshift_torque", qint64(15000)}};
    const Record tor{{"downshift_speed", qint64(150)},
                     {"downshift_angle", qint64(0)},
                     {"downshift_torque", qint64(15000)}};
    const Record still{{"downshift_speed", qint64(0)},
                       {"downshift_angle", qint64(35)},
                       {"downshift_torque", qint64(15000)}};
    QTest::newRow("step 2 of 3") << 2 << 2 << ang << "DS_TOR"
                                 << "0.000"
                                 << "0" << DsMode::DS_MODE_TOR;
    // ds_mode 1 writes the zero as a whole number, where ds_mode 2 wrote it with three decimals.
    QTest::newRow("step 2 of 3, angle mode") << 2 << 1 << ang << "DS_TOR"
                                             << "0"
                                             << "0" << DsMode::DS_MODE_TOR;
    QTest::newRow("last step, angle") << 3 << 2 << ang << "DS_ANG_U"
                                      << "35"
                                      << "150" << DsMode::DS_MODE_ANG;
    QTest::newRow("last step, torque") << 3 << 2 << tor << "DS_TOR"
                                       << "1.500"
                                       << "150" << DsMode::DS_MODE_TOR;
    QTest::newRow("last step, no speed") << 3 << 1 << still << "DS_TOR"
                                         << "1.500"
                                         << "0" << DsMode::DS_MODE_TOR;
}

void TstLiveRules::ng_downshift()
{
    QFETCH(int, step);
    QFETCH(int, ds_mode);
    QFETCH(Record, ds);
    QFETCH(QString, ent);
    QFETCH(QString, val);
    QFETCH(QString, speed);
    QFETCH(DsMode, ng_mode);
    LiveRules r;
    r.set_tool_chosen(true);
    r.setup_online(LiveSource{});
    r.on_seq_onset(onset(1, {{"ds_mode", qint64(ds_mode)},
                             {"ds_master", qint64(1)},
                             {"ds_val", qint64(40)},
                             {"ds_rpm", qint64(300)}}),
                   std::nullopt);
    // Before any result the speed row shows the MDS_SP entry; the NG result switches it to DS_SP.
    QCOMPARE(r.show().ds_sp_ent, QStringLiteral("MDS_SP"));
    Record extra = ds;
    extra.insert("step_id", qint64(step));
    r.on_fasn_data(result(2, ST_NG, ERR_HI_TOR, extra));
    QCOMPARE(r.show().ds_tar_ent, ent);
    QCOMPARE(r.show().ds_tar_val, val);
    QCOMPARE(r.show().ds_sp_ent, QStringLiteral("DS_SP"));
    QCOMPARE(r.show().ds_sp_val, speed);
    QCOMPARE(r.ng_step_ds_mode(), ng_mode);
}

// Only chunks 1, 4, 7, ... of a rundown refresh the live values.
void TstLiveRules::live_values_every_third_chunk()
{
    LiveRules r;
    r.set_tool_chosen(true);
    // One point per millisecond; live_time covers other rates.
    r.set_sr(1);
    r.setup_online(LiveSource{});
    r.on_seq_onset(onset(1), std::nullopt);
    const auto list = std::make_shared<CurveChunks>();
    QStringList tors;
    for (int i = 1; i <= 5; ++i) {
        // Each chunk has two points; the second carries torque i*10000+5, so chunk 1 reads 1.001
        // and chunk 4 reads 4.001, while chunks 2, 3 and 5 keep the last value.
        QByteArray c = curve_point(1, 1000, i, 10, 1);
        c += curve_point(2, i * 10000 + 5, -i * 10, 100 * i, qint16(-i));
        list->append(c);
        r.on_curve_chunk(c, list, i);
        tors << r.show().tor;
    }
    QCOMPARE(tors, (QStringList{"1.001", "1.001", "1.001", "4.001", "4.001"}));
    // The remaining values come from chunk 4's second point: step 2, total angle -40, step angle
    // -4 and speed 400.
    QCOMPARE(r.show().cur_step, QStringLiteral("2"));
    QCOMPARE(r.show().tot_ang, QStringLiteral("-40"));
    QCOMPARE(r.show().step_ang, QStringLiteral("-4"));
    QCOMPARE(r.show().speed, QStringLiteral("400"));
    QCOMPARE(r.show().time, QStringLiteral("0.01")); // 8 points of 1 ms
    // Ten points from five chunks of two, five updates, and curve_time is the last chunk's stamp.
    QCOMPARE(r.curve_data_cnt(), 10);
    QCOMPARE(r.curve_update_cnt(), 5);
    QCOMPARE(r.curve_time(), 5.0);
    QVERIFY(r.running());
}

void TstLiveRules::live_time_data()
{
    QTest::addColumn<double>("sr");
    QTest::addColumn<QString>("time");
    // 2,000 points at the rate give the time in seconds: 1 ms makes 2.00, 0.5 ms makes 1.00 and 10
    // ms makes 20.00; a zero rate is used as 0.5 ms.
    QTest::newRow("1 ms") << 1.0 << "2.00";
    QTest::newRow("0.5 ms") << 0.5 << "1.00";
    QTest::newRow("0 taken as 0.5 ms") << 0.0 << "1.00";
    QTest::newRow("10 ms") << 10.0 << "20.00";
}

// A refresh on the 2,000th point of a rundown.
void TstLiveRules::live_time()
{
    QFETCH(double, sr);
    QFETCH(QString, time);
    LiveRules r;
    r.set_tool_chosen(true);
    r.set_sr(sr);
    r.setup_online(LiveSource{});
    QByteArray c;
    for (int i = 0; i < 2000; ++i)
        c += curve_point(1, 10, 1, 1, 1);
    // The list passed already holds the chunk, as do_chunk arranges.
    r.on_curve_chunk(c, std::make_shared<CurveChunks>(CurveChunks{c}), 1);
    QCOMPARE(r.show().time, time);
}

// A chunk too short to hold a point counts as a chunk and changes no value.
void TstLiveRules::short_chunk_keeps_values()
{
    LiveRules r;
    r.set_tool_chosen(true);
    r.setup_online(LiveSource{});
    r.on_seq_onset(onset(1), std::nullopt);
    const auto list = std::make_shared<CurveChunks>();
    // An empty chunk and seven bytes hold no point; the third is a whole point but is chunk 3,
    // which the every-third rule does not refresh.
    for (const QByteArray &c : {QByteArray(), QByteArray(7, '\x01'), curve_point(0, 5, 5, 5, 5)}) {
        list->append(c);
        r.on_curve_chunk(c, list, 1);
        QCOMPARE(r.show().tor, QStringLiteral("0.000"));
        QCOMPARE(r.show().st_msg, QStringLiteral("RUNNING"));
    }
    // All three still count as updates.
    QCOMPARE(r.curve_update_cnt(), 3);
}

void TstLiveRules::chunk_before_onset_clears_targets()
{
    LiveRules r;
    r.set_tool_chosen(true);
    r.setup_online(LiveSource{});
    // A result with no onset sets the targets from the result, 40000 reading 4.000.
    r.on_fasn_data(result(1, ST_OK, 0));
    QCOMPARE(r.show().hi_tor, QStringLiteral("4.000"));
    const auto list = std::make_shared<CurveChunks>();
    const QByteArray c = curve_point(1, 5000, 3, 4, 5);
    list->append(c);
    // on_curve_chunk returns true when the chunk starts a new rundown; this one clears every
    // target to zero and shows its point's 5000 as 0.500.
    QVERIFY(r.on_curve_chunk(c, list, 2));
    QCOMPARE(r.show().hi_tor, QStringLiteral("0.000"));
    QCOMPARE(r.show().tar_tor, QStringLiteral("0.000"));
    QCOMPARE(r.show().hi_ang, QStringLiteral("0"));
    QCOMPARE(r.show().ds_tar_ent, QStringLiteral("DS_TOR"));
    QCOMPARE(r.show().tor, QStringLiteral("0.500"));
    QCOMPARE(r.show().st_msg, QStringLiteral("RUNNING"));
    // The same list again continues the rundown.
    QVERIFY(!r.on_curve_chunk(c, list, 3));
}

void TstLiveRules::ready_status_zeroes_values()
{
    LiveRules r;
    r.set_tool_chosen(true);
    r.setup_online(LiveSource{});
    r.on_seq_onset(onset(1), std::nullopt);
    r.on_fasn_data(result(2, ST_NG, ERR_HI_TOR));
    // A READY special status with a barcode zeroes every live value and the error, shows the
    // barcode and turns the status block back to normal.
    r.on_synmsg(QStringLiteral("BC-42"), syn(0, ST_READY));
    QCOMPARE(r.show().st_msg, QStringLiteral("READY"));
    QCOMPARE(r.show().tor, QStringLiteral("0.000"));
    QCOMPARE(r.show().tot_ang, QStringLiteral("0"));
    QCOMPARE(r.show().step_ang, QStringLiteral("0"));
    QCOMPARE(r.show().time, QStringLiteral("0"));
    QCOMPARE(r.show().errcode, 0);
    QCOMPARE(r.show().barcode, std::optional<QString>(QStringLiteral("BC-42")));
    QCOMPARE(r.show().st_color, COLOR_FASN_NORM);
}

// An offline tool whose last chunk came after its last result: live values
// from the last point, then the disconnected state over them.
void TstLiveRules::offline_cut_off_rundown()
{
    // Onset at 1, result at 2 and curve at 3: the curve is newest, so the tool counts as running,
    // with the last point's 77770 read as 7.777 on step 2.
    FasnStat st;
    st.seq_onset = onset(1);
    st.fasn_data = result(2, ST_OK, 0);
    st.curve_time = 3;
    st.curve_sr = 1;
    st.curve_rawdata = std::make_shared<CurveChunks>(
        CurveChunks{curve_point(1, 10000, 10, 10, 10), curve_point(2, 77770, 80, 90, 7)});
    LiveRules r;
    r.set_tool_chosen(true);
    r.hold(st);
    r.setup_offline();
    QVERIFY(r.running());
    QCOMPARE(r.show().tor, QStringLiteral("7.777"));
    QCOMPARE(r.show().cur_step, QStringLiteral("2"));
    // Two points at 1 ms are 0.002 s, shown as 0.00.
    QCOMPARE(r.show().time, QStringLiteral("0.00"));
    QCOMPARE(r.curve_data_cnt(), 2);
    QCOMPARE(r.show().syscode, SYS_CONN_ERR);
    QCOMPARE(r.show().st_msg, QString());
    QCOMPARE(r.show().look, LiveLook::Disconn);

    // The result came last: the final values.
    st.curve_time = 1.5;
    LiveRules f;
    f.set_tool_chosen(true);
    f.hold(st);
    f.setup_offline();
    QVERIFY(!f.running());
    // The result's 21235 reads 2.124, in the disconnected colour.
    QCOMPARE(f.show().tor, QStringLiteral("2.124"));
    QCOMPARE(f.show().st_color, COLOR_DISCONN);
}

// Defaults per face and choice: the unit face shows the job name JOB-1 and zero torques, the tile
// face blanks them, and an unchosen tool shows no status in the unused look.
void TstLiveRules::defaults_data()
{
    QTest::addColumn<int>("face");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("tor");
    QTest::addColumn<QString>("st");
    QTest::addColumn<int>("look");
    QTest::newRow("view, tool") << int(LiveFace::Unit) << true << "JOB-1"
                                << "0.000"
                                << "INIT" << int(LiveLook::Status);
    QTest::newRow("view, none") << int(LiveFace::Unit) << false << "JOB-1"
                                << "0.000"
                                << "" << int(LiveLook::Unused);
    QTest::newRow("tile, tool") << int(LiveFace::Tile) << true << ""
                                << ""
                                << "INIT" << int(LiveLook::Status);
    QTest::newRow("tile, none") << int(LiveFace::Tile) << false << ""
                                << ""
                                << "" << int(LiveLook::Unused);
}

void TstLiveRules::defaults()
{
    QFETCH(int, face);
    QFETCH(bool, chosen);
    QFETCH(QString, job);
    QFETCH(QString, tor);
    QFETCH(QString, st);
    QFETCH(int, look);
    LiveRules r{LiveFace(face)};
    r.set_tool_chosen(chosen);
    // Onset, result and barcode are set first so the defaults must clear each of them.
    r.on_seq_onset(onset(1), std::nullopt);
    r.on_fasn_data(result(2, ST_NG, ERR_HI_TOR));
    r.on_synmsg(QStringLiteral("BC"), syn(0));
    r.show_defaults();
    QVERIFY(!r.seq_onset());
    QVERIFY(!r.fasn_data());
    QCOMPARE(r.show().job_name, job);
    QCOMPARE(r.show().tor, tor);
    QCOMPARE(r.show().hi_tor, tor);
    QCOMPARE(r.show().st_msg, st);
    QCOMPARE(int(r.show().look), look);
    QCOMPARE(r.show().errcode, 0);
    QVERIFY(!r.show().barcode);
    QCOMPARE(r.show().st_color, COLOR_FASN_NORM);
    QCOMPARE(r.show().ds_tar_ent, QStringLiteral("DS_TOR"));
}

namespace {
// Counts curve clears and records each reported torque unit.
struct Hooks : LiveHooks
{
    int clears = 0;
    QList<int> units;
    void curve_clear() override { ++clears; }
    void tor_unit_changed(int unit) override { units << unit; }
};
} // namespace

void TstLiveRules::job_reset_unit_change()
{
    Hooks h;
    LiveRules r(LiveFace::Unit, &h);
    r.set_tool_chosen(true);
    r.set_tor_unit(1);
    r.setup_online(LiveSource{});
    // Going online clears the curve once.
    QCOMPARE(h.clears, 1);
    // A job reset clears the curve again and reports the onset's torque unit 2, which sets two
    // torque decimals.
    r.on_seq_onset(onset(1, {{"job_reset", qint64(1)}, {"torque_unit", qint64(2)}}), syn(0));
    QCOMPARE(r.show().st_msg, QStringLiteral("READY"));
    QCOMPARE(h.clears, 2);
    QCOMPARE(h.units, QList<int>{2});
    QCOMPARE(r.tor_dp(), 2);
    // With the bs flag set the reset shows BS and a zero torque in the new two decimals; the unit
    // is unchanged, so nothing more is reported.
    SynInfo bs = syn(SYNMSG_BS);
    bs.bs = true;
    r.on_seq_onset(onset(2, {{"job_reset", qint64(1)}, {"torque_unit", qint64(2)}}), bs);
    QCOMPARE(r.show().st_msg, QStringLiteral("BS"));
    QCOMPARE(r.show().tor, QStringLiteral("0.00"));
    QCOMPARE(h.units, QList<int>{2});
    // Out of range: ignored.
    r.on_seq_onset(onset(3, {{"job_reset", qint64(1)}, {"torque_unit", qint64(9)}}), bs);
    QCOMPARE(r.tor_unit(), 2);
}

// The main worker and its lane write the tool's onset, result and status
// flags while the window reads them: the window's read waits for the store's
// mutex, and takes what the writer left.
void TstLiveRules::store_read_under_its_mutex()
{
    Store st;
    const QString sn = QStringLiteral("SN1");
    st.take_seq_onset(sn, onset(1));
    st.update_synmsg(sn, 0, QStringLiteral("BC-1"));
    {
        // The futures go last: an early return frees the mutex before their
        // ends wait for the reads.
        std::future<LiveSource> source;
        std::future<std::optional<SynInfo>> syn;
        // The test holds the store's mutex while both reads start.
        std::unique_lock<ContextMutex> lock(st.mutex);
        source = std::async(std::launch::async, [&] { return live_source_of(st, sn); });
        syn = std::async(std::launch::async, [&] { return live_syn_of(st, sn); });
        // A 100 ms wait that times out shows the source read is blocked; the syn read is checked
        // without waiting.
        QCOMPARE(source.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        QCOMPARE(syn.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        // Written under the lock, so the reads see it only if they run after the unlock.
        st.fasn_data.insert(sn, Record{{"fasten_status", qint64(1)}});
        lock.unlock();
        const LiveSource src = source.get();
        QVERIFY(src.onset);
        QCOMPARE(src.onset->value(S("job_name")).toString(), S("JOB-A"));
        QVERIFY(src.fasn);
        QCOMPARE(src.fasn->value(S("fasten_status")).toLongLong(), 1);
        // SynInfo exists because update_synmsg ran for SN1 at the start.
        QVERIFY(src.syn);
        QVERIFY(syn.get());
    }
    // A serial with no status flags gives no SynInfo.
    QVERIFY(!live_syn_of(st, S("SN2")));
}

QTEST_GUILESS_MAIN(TstLiveRules)
#include "tst_liverules.moc"
