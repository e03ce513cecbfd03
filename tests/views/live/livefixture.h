/*
 * Builds the shared setting for the live-view tests, all of it around the one global store().
 * tool_auth makes a tool's golden connection record. put_online and take_offline add or remove
 * that tool's connection under the store's mutex and then let the store renew or keep its
 * fastening info. clear_store empties what a test may have left in the store. SessFolder and
 * LiveFeed install a session database and a clock in the store for as long as they live. LiveFeed
 * runs each piece of news through the store's own update method first and emits the matching
 * AppWin signal only after that, so a tile reacting to the signal already finds the news in the
 * store.
 */
#pragma once
// What the live-view tests share: golden connection records, tools put
// online and taken offline in the store as the dispatcher does, and a
// session store in a temporary folder that can be reopened like a restart.

#include "core/lang.h"
#include "core/textlit.h"
#include "db/dbi.h"
#include "qtx/fontset.h"
#include "store/localsess.h"
#include "store/store.h"
#include "support/fakeappwin.h"
#include "support/fakeconn.h"
#include "tooldata/msgcode.h"
#include "views/frame/resbundle.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace livefix {

// Options for tool_auth; tests pass {} for the defaults or change single fields.
struct ToolOpts
{
    qint64 fwv = 1005, fwv_sa = 0, lcdv = 12, lcdv_sa = 7;
    qint64 min_tor = 84, max_tor = 1200, min_rpm = 60, max_rpm = 700;
    QString mac = S("0a:1b:2c:3d:4e:5f");
    // The sum of mac's six octets, 10 + 27 + 44 + 61 + 78 + 95 = 315, so a test that changes mac
    // has to change macsum with it to keep the two consistent.
    qint64 macsum = 0x0a + 0x1b + 0x2c + 0x3d + 0x4e + 0x5f;
    qint64 unit = 1;
    qint64 sample_rate = 1;
};

inline Record tool_auth(const QString &sn, int port, const ToolOpts &o = {})
{
    // Nested records, stored under "sys" and "tool" as QVariant values of Record.
    const Record sys{{S("Min_Torque"), o.min_tor},
                     {S("Max_Torque"), o.max_tor},
                     {S("Min_RPM"), o.min_rpm},
                     {S("Max_RPM"), o.max_rpm}};
    const Record tool{{S("Data_Sample_Rate"), o.sample_rate}, {S("Torque_Unit"), o.unit}};
    return Record{{S("sn"), sn},
                  {S("name"), S("T-") + sn},
                  {S("model"), S("MX-12")},
                  {S("fwv"), o.fwv},
                  {S("fwv_sa"), o.fwv_sa},
                  {S("lcdv"), o.lcdv},
                  {S("lcdv_sa"), o.lcdv_sa},
                  {S("mac"), o.mac},
                  {S("macsum"), o.macsum},
                  {S("ip"), QStringLiteral("127.0.0.1:%1").arg(port)},
                  {S("sys"), QVariant::fromValue(sys)},
                  {S("tool"), QVariant::fromValue(tool)},
                  {S("repr_name"), S("Tool ") + sn}};
}

// The store side of a connection and of a disconnection.
inline void put_online(const Record &auth)
{
    // take_offline finds this connection again by comparing mid() with the serial.
    auto conn = std::make_shared<FakeToolConn>(auth);
    {
        auto guard = store().mutex.scope();
        store().tool_conns.append(conn);
    }
    // Runs after the guard's scope has ended, so it runs without the mutex held, and only once the
    // connection is in the list.
    store().renew_fasn_info(conn->mid());
}

inline void take_offline(const QString &sn)
{
    // Stays an empty Record when no connection has the serial; preserve_fasn_info is still called
    // with it.
    Record auth;
    {
        auto guard = store().mutex.scope();
        for (qsizetype i = 0; i < store().tool_conns.size(); ++i)
            if (store().tool_conns.at(i)->mid() == sn) {
                auth = store().tool_conns.at(i)->auth();
                // Only the first match is removed; the break stops the loop before the shifted
                // index is read again.
                store().tool_conns.removeAt(i);
                break;
            }
    }
    store().preserve_fasn_info(sn, auth);
}

inline void clear_store()
{
    {
        auto guard = store().mutex.scope();
        store().tool_conns.clear();
    }
    store().seq_onset.clear();
    store().fasn_data.clear();
    store().curve_recs.clear();
    store().syn_info.clear();
    store().offline_fasnstats.clear();
    // Keeps the number of grid slots and empties each one.
    store().grid_tools.fill(QString());
    // A device record with only these keys; color_okSeq 0 is the value under which the result
    // tests expect an OK-SEQ status to be drawn yellow, and 1 green.
    store().device = Record{{S("unit"), qint64(1)},
                            {S("color_okSeq"), qint64(0)},
                            {S("color_okJob"), qint64(0)},
                            {S("diskfull_warning"), qint64(80)}};
    store().host_ip = S("127.0.0.1");
}

// A session store in its own folder; reopen() closes and opens it again.
class SessFolder
{
public:
    SessFolder() { reopen(); }
    ~SessFolder() { close(); }
    // Closing first lets a test call reopen on an open folder; the file name stays the same, so
    // the reopened session reads what the earlier one wrote.
    void reopen()
    {
        close();
        store().wt_sess_dbi = Dbi::open(m_dir.filePath(S("sess.dat")));
        store().sess = std::make_unique<LocalSess>(*store().wt_sess_dbi);
    }
    void close()
    {
        // The session is reset before the Dbi it was built on.
        store().sess.reset();
        store().wt_sess_dbi.reset();
    }

private:
    // Removed with its files when the fixture is destroyed, which happens after the destructor's
    // close().
    QTemporaryDir m_dir;
};

// The live news of one tool as the main window hands it on: the store is
// updated first, then the facade's signal is emitted. The clock moves one
// second per call.
class LiveFeed
{
public:
    explicit LiveFeed(AppWin &win) : m_win(win)
    {
        // The lambda holds this, so the destructor has to clear it before the feed is gone.
        store().live_clock = [this] { return m_now; };
    }
    ~LiveFeed() { store().live_clock = nullptr; }

    // Each onset, result and chunk moves the clock by 1 before the store sees the news; synmsg
    // leaves it as is.
    void onset(const QString &sn, const Record &rec)
    {
        m_now += 1;
        const Record d = store().update_seq_onset(sn, rec);
        emit m_win.signal_seq_onset_update(sn, d);
    }
    // What the store does with a result, without storing its row.
    void result(const QString &sn, Record d)
    {
        m_now += 1;
        // The row number is the clock value after the step, e.g. 1001 for a first result on a new
        // feed.
        d.insert(S("#"), m_now);
        CurveRec &cr = store().curve_recs[sn];
        // The running curve becomes the finished one, or an empty one when no chunk came yet, and
        // a new empty list takes the running place, so the next chunk starts a new rundown.
        cr.done = cr.running ? cr.running : std::make_shared<CurveChunks>();
        cr.running = std::make_shared<CurveChunks>();
        {
            auto guard = store().mutex.scope();
            // Both the synchronisation reset and the new result are written under one lock; a
            // serial without syn info is skipped.
            if (auto it = store().syn_info.find(sn); it != store().syn_info.end()) {
                it->sp_st = 0;
                it->cfm_st = SYN_PHASE_IDLE;
            }
            store().fasn_data.insert(sn, d);
        }
        emit m_win.signal_fasn_data_update(sn, d);
    }
    void chunk(const QString &sn, const QByteArray &bytes)
    {
        m_now += 1;
        ToolConnPtr conn;
        {
            auto guard = store().mutex.scope();
            // The connection is looked up under the mutex, and appending the raw bytes happens
            // after it is released.
            conn = store().tool_conn_locked(sn);
        }
        // The signal carries the store's whole chunk list for the running rundown, not only these
        // bytes.
        const CurveChunksPtr list = store().append_curve_rawdata(conn, bytes);
        emit m_win.signal_fasn_curve_update(sn, bytes, *list);
    }
    void synmsg(const QString &sn, uint32_t flag, const std::optional<QString> &bc = std::nullopt)
    {
        // The signal gets a const copy of the updated state in a shared pointer.
        const SynInfo si = store().update_synmsg(sn, flag, bc);
        emit m_win.signal_synmsg(sn, bc, std::make_shared<const SynInfo>(si));
    }

private:
    AppWin &m_win;
    // Starts at 1000, so the first stamped value in any test is 1001.
    double m_now = 1000;
};

// One 15-byte curve point.
inline QByteArray curve_point(int step, int no, quint32 torque, qint32 angle, int rpm = 300,
                              int step_angle = 0)
{
    // Layout, all little-endian: byte 0 step, 1 to 2 the point number, 3 to 6 torque, 7 to 10
    // angle, 11 to 12 rpm, 13 to 14 step angle.
    QByteArray b(15, '\0');
    b[0] = char(step);
    b[1] = char(no & 0xff);
    b[2] = char((no >> 8) & 0xff);
    for (int i = 0; i < 4; ++i) {
        b[3 + i] = char((torque >> (8 * i)) & 0xff);
        // The angle goes through quint32 so a negative value keeps its two's-complement bytes: -50
        // gives CE FF FF FF.
        b[7 + i] = char((quint32(angle) >> (8 * i)) & 0xff);
    }
    b[11] = char(rpm & 0xff);
    b[12] = char((rpm >> 8) & 0xff);
    b[13] = char(step_angle & 0xff);
    b[14] = char((step_angle >> 8) & 0xff);
    return b;
}

inline Record onset_rec(const QString &job, const QString &seq, qint64 tar_type = 2,
                        qint64 tar_tor = 15000, qint64 tar_ang = 0, qint64 job_reset = 0)
{
    // Target values are raw; the tile tests expect torque shown as raw ÷ 10000 to three places,
    // e.g. 15000 as "1.500", and an angle target shown raw.
    return Record{{S("job_name"), job},
                  {S("sequence_name"), seq},
                  {S("sequence_id"), qint64(2)},
                  {S("sequence_count"), qint64(4)},
                  {S("max_screw_count"), qint64(6)},
                  {S("disp_screw_count"), qint64(1)},
                  {S("step_id"), qint64(1)},
                  {S("step_count"), qint64(1)},
                  {S("target_type"), tar_type},
                  {S("high_torque"), qint64(20000)},
                  {S("low_torque"), qint64(10000)},
                  {S("target_torque"), tar_tor},
                  {S("high_angle"), qint64(900)},
                  {S("low_angle"), qint64(0)},
                  {S("target_angle"), tar_ang},
                  {S("job_reset"), job_reset},
                  {S("torque_unit"), qint64(1)},
                  {S("downshift_speed"), qint64(0)},
                  {S("downshift_angle"), qint64(0)},
                  {S("downshift_torque"), qint64(0)}};
}

inline Record fasn_rec(qint64 status, qint64 err, qint64 torque = 15234, qint64 tot_ang = 725)
{
    // The tile's angle value comes from total_angle, so the default shows "725", not the 360 of
    // fasten_angle; the default torque 15234 shows as "1.523".
    return Record{{S("disp_screw_count"), qint64(1)}, {S("step_id"), qint64(1)},
                  {S("barcode"), QString()},          {S("fasten_time"), qint64(123)},
                  {S("fasten_torque"), torque},       {S("fasten_angle"), qint64(360)},
                  {S("total_angle"), tot_ang},        {S("high_torque"), qint64(20000)},
                  {S("low_torque"), qint64(10000)},   {S("target_torque"), qint64(15000)},
                  {S("high_angle"), qint64(900)},     {S("low_angle"), qint64(0)},
                  {S("target_angle"), qint64(0)},     {S("target_type"), qint64(2)},
                  {S("fasten_status"), status},       {S("error_message"), err},
                  {S("downshift_speed"), qint64(0)},  {S("downshift_angle"), qint64(0)},
                  {S("downshift_torque"), qint64(0)}};
}

// With TAVO_GRAB_DIR set, `wx` as a picture "<stem>-<language>.png" in
// each language, for a person to look at; the language ends as English.
inline bool grab_in_languages(AppWin &win, QWidget *wx, const QString &stem)
{
    // Without the variable, or with it empty, nothing is grabbed and the call counts as passed.
    const QString dir = qEnvironmentVariable("TAVO_GRAB_DIR");
    if (dir.isEmpty()) return true;
    // Indexed by the language constant itself, so this order has to follow the values of LANG_EN,
    // LANG_ZH_TW and LANG_ZH_CN.
    const char *names[] = {"en", "zh_tw", "zh_cn"};
    bool ok = true;
    for (int l : {LANG_EN, LANG_ZH_TW, LANG_ZH_CN}) {
        lang().setup(l);
        emit win.signal_lang_changed();
        QTest::qWait(100); // let the layouts settle before the picture
        // The save comes before && ok, so a failed save does not skip the remaining languages.
        ok = wx->grab().save(QStringLiteral("%1/%2-%3.png").arg(dir, stem, S(names[l]))) && ok;
    }
    // Back to English, with the signal, so the next step of the test sees English texts again.
    lang().setup(LANG_EN);
    emit win.signal_lang_changed();
    return ok;
}

inline void init_gui()
{
    install_font_stand_ins();
    init_icon_bundle();
}

} // namespace livefix
