/*
 * Decides what a live tool view shows (names, counts, readings, targets, downshift, status and
 * colours) from the store's onset, result, curve and synchronisation news. News arrives through
 * on_seq_onset, on_fasn_data, on_curve_chunk and on_synmsg; setup_online, setup_offline and
 * setup_none rebuild the texts when a view is pointed at a tool. A result's texts are written
 * lazily: on_fasn_data only marks it due, and every other entry point calls settle first, so the
 * due result is written before anything else changes the texts. Hooks, when given, hear of curve
 * clears and torque unit changes.
 */
#include "views/live/liverules.h"

#include "core/textlit.h"

#include "store/store.h"
#include "tooldata/msgcode.h"
#include "tooldata/tool_mdata.h"
#include "tooldata/units.h"
#include "views/frame/common.h"

#include <cmath>
#include <utility>

namespace {

qint64 geti(const Record &rec, const char *key)
{
    return rec.value(S(key)).toLongLong();
}

QString num(const Record &rec, const char *key)
{
    return QString::number(geti(rec, key));
}

// The "#" field is a record's time stamp, used to order onsets, results and curves.
double stamp(const Record &rec)
{
    return rec.value(S("#")).toDouble();
}

// Only the three OK statuses get the green or yellow colours.
bool is_ok_color(int st)
{
    return st == ST_OK || st == ST_OK_SEQ || st == ST_OK_JOB;
}

// A status of a result that failed its step (NG or NS): the result shows
// the step's downshift.
bool is_failed(qint64 st)
{
    return st == ST_NG || st == ST_NS;
}

} // namespace

LiveColors live_colors_of(const Record &device)
{
    // A colour setting of 0 means that kind of OK shows yellow.
    return LiveColors{.ok_seq_yellow = geti(device, "color_okSeq") == 0,
                      .ok_job_yellow = geti(device, "color_okJob") == 0};
}

QLatin1StringView live_color_key(QLatin1StringView color)
{
    if (color == COLOR_FASN_OK) return QLatin1StringView("ok");
    if (color == COLOR_FASN_OK_Y) return QLatin1StringView("oky");
    if (color == COLOR_FASN_ERR) return QLatin1StringView("err");
    if (color == COLOR_DISCONN) return QLatin1StringView("disconn");
    if (color == COLOR_UNUSE) return QLatin1StringView("unuse");
    // Any other colour falls back to "norm".
    return QLatin1StringView("norm");
}

LiveSource live_source_of(Store &store, const QString &sn)
{
    LiveSource src;
    // The window's own: the running curves.
    if (const auto it = store.curve_recs.constFind(sn); it != store.curve_recs.cend())
        src.curve = *it;
    const auto lock = store.mutex.scope();
    if (const auto it = store.seq_onset.constFind(sn); it != store.seq_onset.cend())
        src.onset = *it;
    // An empty result record counts as none.
    if (const auto it = store.fasn_data.constFind(sn); it != store.fasn_data.cend())
        if (!it->isEmpty()) src.fasn = *it;
    if (const auto it = store.syn_info.constFind(sn); it != store.syn_info.cend()) src.syn = *it;
    return src;
}

std::optional<SynInfo> live_syn_of(Store &store, const QString &sn)
{
    const auto lock = store.mutex.scope();
    const auto it = store.syn_info.constFind(sn);
    if (it == store.syn_info.cend()) return std::nullopt;
    return *it;
}

QString live_torque_text(const QVariant &raw, int dp)
{
    // Raw torque is in ten-thousandths: 12345 becomes 1.2345, rounded to the unit's places. A
    // value that is not finite shows as zero.
    const double v = raw.toDouble() / 10000.0;
    return frounds(std::isfinite(v) ? v : 0.0, dp);
}

LiveRules::LiveRules(LiveFace face, LiveHooks *hooks) : m_face(face), m_hooks(hooks)
{
    // All colours start normal, before any news arrives.
    m_show.tor_color = m_show.ang_color = m_show.st_color = m_show.sys_color = m_show.err_color =
        COLOR_FASN_NORM;
}

void LiveRules::set_tor_unit(int unit)
{
    settle();
    // An unknown unit is ignored, and the old unit and places stay.
    if (!is_tor_unit(unit)) return;
    m_tor_unit = unit;
    m_tor_dp = TOR_UNIT_DPS[size_t(unit)];
}

QString LiveRules::torque(const QVariant &raw) const
{
    return live_torque_text(raw, m_tor_dp);
}

QString LiveRules::zero_torque() const
{
    return frounds(0.0, m_tor_dp);
}

QString LiveRules::dflt(const char *text) const
{
    // Tiles leave default fields blank; the full view shows the default text.
    return m_face == LiveFace::Tile ? QString() : S(text);
}

// Takes over a handed-over state without writing any texts; a setup call afterwards shows it.
void LiveRules::hold(const FasnStat &st)
{
    settle();
    m_onset = st.seq_onset;
    m_fasn = st.fasn_data;
    m_chunks = st.curve_rawdata;
    m_curve_time = st.curve_time;
    set_sr(st.curve_sr);
}

FasnStat LiveRules::snapshot() const
{
    FasnStat st;
    st.seq_onset = m_onset;
    st.fasn_data = m_fasn;
    st.curve_sr = m_sr;
    st.curve_time = m_curve_time;
    st.curve_rawdata = m_chunks;
    st.tor_unit = qint64(m_tor_unit);
    return st;
}

// ---- Choosing what to show ---------------------------------------------------

void LiveRules::setup_none()
{
    settle();
    m_tool_chosen = false;
    m_syn.reset();
    show_defaults();
}

void LiveRules::setup_online(const LiveSource &src)
{
    settle();
    m_syn = src.syn;
    // Without an onset there is nothing to show for the tool, so the defaults are shown.
    if (!src.onset) {
        show_defaults();
        return;
    }
    m_onset = src.onset;
    m_fasn = src.fasn;
    m_chunks.reset();
    m_running = false;
    m_curve_time = src.curve ? src.curve->time : 0;
    if (src.curve) {
        // A running curve that has points wins over a finished one, and only a running curve marks
        // the view as running.
        if (src.curve->running && !src.curve->running->isEmpty()) {
            m_chunks = src.curve->running;
            m_running = true;
        } else if (src.curve->done) {
            m_chunks = src.curve->done;
        }
    }
    finish_setup(true, src.syn);
}

void LiveRules::setup_offline()
{
    settle();
    m_syn.reset();
    if (!m_onset) {
        show_defaults();
        set_disconnected();
        return;
    }
    // Offline, the view counts as still running when there is no result, or when the curve is
    // newer than the last result.
    m_running = !m_fasn || m_curve_time > stamp(*m_fasn);
    finish_setup(false, std::nullopt);
}

void LiveRules::finish_setup(bool online, const std::optional<SynInfo> &syn)
{
    if (m_fasn) {
        // A result stamped no later than the onset is from before this sequence, so the onset's
        // counts, step and targets stand, and the result fills only its readings.
        const bool new_seq = stamp(*m_fasn) <= stamp(*m_onset);
        update_onset_info(new_seq, m_running);
        update_fasn_data(new_seq, m_running);
    } else {
        update_onset_info(true, false);
        reset_fasn_data(false);
    }

    m_curve_data_cnt = 0;
    if (m_chunks) {
        // Only whole points are counted: a chunk holding two and a half points' bytes adds 2.
        for (const QByteArray &chunk : *m_chunks)
            m_curve_data_cnt += int(chunk.size() / BLK_FASN_CURVE_SIZE);
        if (m_running && !m_chunks->isEmpty()) {
            // Setting the count to zero makes this first chunk show, since readings update on
            // every third chunk.
            m_curve_update_cnt = 0;
            update_fasn_runtime(m_chunks->constLast());
        }
    }

    if (!online) {
        set_disconnected();
    } else if (!m_running && syn) {
        update_bc(syn->bc);
        update_symmsg_relatives(*syn);
    }
}

// ---- News ----------------------------------------------------------------------

void LiveRules::on_seq_onset(const Record &onset, const std::optional<SynInfo> &syn)
{
    settle();
    m_syn = syn;
    m_onset = onset;
    update_onset_info(true, false);
    // A job reset drops the result and the curve, clears the plot, and shows the barcode wait when
    // the synchronisation says so.
    if (geti(onset, "job_reset") != 0) {
        m_fasn.reset();
        m_chunks.reset();
        m_running = false;
        reset_fasn_data(syn && syn->bs);
        if (m_hooks) m_hooks->curve_clear();
        const qint64 unit = geti(onset, "torque_unit");
        // The unit switches only when the onset names a known unit different from the current one;
        // the hook then hears of it.
        if (onset.contains(S("torque_unit")) && is_tor_unit(unit) && unit != m_tor_unit) {
            set_tor_unit(int(unit));
            if (m_hooks) m_hooks->tor_unit_changed(int(unit));
        }
    } else if (!m_fasn) {
        reset_fasn_data(false);
    }
}

void LiveRules::on_fasn_data(const Record &fasn)
{
    // A failed result's downshift stays shown under the results after it
    // (they leave those texts alone): one still to be written is written
    // before the next takes its place.
    if (m_fasn_due && m_fasn && is_failed(geti(*m_fasn, "fasten_status"))) settle();
    m_fasn = fasn;
    m_running = false;
    // Only marked due; any later call writes it through settle. A due result that did not fail is
    // simply replaced, because the next one rewrites every text it would have written.
    m_fasn_due = true;
}

void LiveRules::settle()
{
    // The flag is cleared before writing, so the settle call inside update_fasn_data returns at
    // once instead of writing twice.
    if (!std::exchange(m_fasn_due, false)) return;
    update_fasn_data(false, false);
}

bool LiveRules::on_curve_chunk(QByteArrayView chunk, const CurveChunksPtr &list, double time)
{
    settle();
    // A null list changes nothing and is not a new rundown.
    if (!list) return false;
    // A list other than the held one starts a new rundown. It resets the downshift, shows the
    // onset's targets and the running status, and restarts the counts.
    const bool fresh = list != m_chunks;
    if (fresh) {
        m_chunks = list;
        m_running = true;
        m_ng_step_ds_mode = DsMode::DS_MODE_OFF;
        if (m_onset) {
            show_onset_downshift(*m_onset);
            show_targets(*m_onset);
        } else {
            // No onset to take targets from: show none rather than leave the
            // previous result's targets standing as this rundown's.
            show_no_targets();
        }
        plain_messages(ST_RUNNING);
        m_curve_data_cnt = 0;
        m_curve_update_cnt = 0;
    }
    m_curve_time = time;
    m_curve_data_cnt += int(chunk.size() / BLK_FASN_CURVE_SIZE);
    update_fasn_runtime(chunk);
    return fresh;
}

void LiveRules::update_fasn_runtime(QByteArrayView chunk)
{
    settle();
    // Readings are written on the first chunk and then every third; the count goes up on every
    // chunk.
    if (m_curve_update_cnt % 3 == 0) {
        // The last whole point; a chunk too short to hold one shows nothing.
        const qsizetype n = chunk.size() / BLK_FASN_CURVE_SIZE;
        const QList<CurvePoint> pts =
            n > 0 ? parse_curve_chunk(
                        chunk.sliced((n - 1) * BLK_FASN_CURVE_SIZE, BLK_FASN_CURVE_SIZE))
                  : QList<CurvePoint>();
        if (!pts.isEmpty()) {
            const CurvePoint &p = pts.constFirst();
            m_show.cur_step = QString::number(p.step_id);
            // Elapsed time is the point count times m_sr, over 1000: 500 points with m_sr 2 give
            // 1.0, at two places.
            m_show.time = frounds(m_curve_data_cnt * m_sr / 1000.0, 2);
            m_show.speed = QString::number(p.rpm);
            m_show.tor = torque(QVariant(p.torque));
            m_show.tot_ang = QString::number(p.angle);
            m_show.step_ang = QString::number(p.step_angle);
        }
    }
    ++m_curve_update_cnt;
}

void LiveRules::on_synmsg(const std::optional<QString> &bc, const SynInfo &syn)
{
    settle();
    m_syn = syn;
    // An empty barcode keeps the one shown.
    if (bc && !bc->isEmpty()) update_bc(bc);
    update_symmsg_relatives(syn);
}

// ---- Steps -----------------------------------------------------------------------

void LiveRules::show_defaults()
{
    settle();
    m_onset.reset();
    m_fasn.reset();
    m_chunks.reset();
    m_curve_time = 0;
    m_running = false;
    m_ds_mode = DsMode::DS_MODE_OFF;
    m_ds_master = 0;
    m_ng_step_ds_mode = DsMode::DS_MODE_OFF;
    m_curve_data_cnt = 0;
    m_curve_update_cnt = 0;
    if (m_hooks) m_hooks->curve_clear();

    const bool tile = m_face == LiveFace::Tile;
    const QString zt = tile ? QString() : zero_torque();
    m_show.job_name = dflt("JOB-1");
    m_show.seq_name = dflt("SEQ-1");
    m_show.cur_ts = m_show.tot_ts = m_show.cur_tr = m_show.tot_tr = m_show.cur_step =
        m_show.tot_step = dflt("1");
    m_show.time = m_show.speed = dflt("0");
    m_show.ds_tar_ent = S("DS_TOR");
    m_show.ds_tar_val = zt;
    m_show.ds_sp_ent = S("DS_SP");
    m_show.ds_sp_val = dflt("0");
    m_show.tor = m_show.hi_tor = m_show.tar_tor = m_show.lo_tor = zt;
    m_show.step_ang = m_show.tot_ang = m_show.hi_ang = m_show.tar_ang = m_show.lo_ang = dflt("0");
    m_show.tar_type = TarType::TAR_TYPE_TOR;
    m_show.errcode = 0;
    m_show.syscode = 0;
    m_show.barcode.reset();
    // The status text shows only once a tool is chosen. update_st_color sets the look to status,
    // so the unused look must be set after it.
    m_show.st_msg = m_tool_chosen ? get_stcode(ST_INIT) : QString();
    update_st_color(ST_INIT, 0);
    if (!m_tool_chosen) m_show.look = LiveLook::Unused;
}

void LiveRules::set_disconnected()
{
    settle();
    m_show.st_msg.clear();
    m_show.errcode = 0;
    // The system code shows the connection error, and every colour turns to the disconnected one.
    m_show.syscode = SYS_CONN_ERR;
    m_show.tor_color = m_show.ang_color = m_show.st_color = m_show.sys_color = m_show.err_color =
        COLOR_DISCONN;
    m_show.look = LiveLook::Disconn;
}

void LiveRules::plain_messages(int st)
{
    settle();
    m_show.tor_color = m_show.ang_color = m_show.st_color = m_show.sys_color = m_show.err_color =
        COLOR_FASN_NORM;
    m_show.look = LiveLook::Plain;
    m_show.st_msg = get_stcode(st);
    m_show.errcode = 0;
    m_show.syscode = 0;
}

void LiveRules::reset_fasn_data(bool bc_wait)
{
    settle();
    m_show.tor = zero_torque();
    m_show.step_ang = m_show.tot_ang = QStringLiteral("0");
    m_show.time = QStringLiteral("0");
    // The barcode wait comes first, then running while a curve is held, else ready.
    plain_messages(bc_wait ? ST_BS : m_chunks ? ST_RUNNING : ST_READY);
}

void LiveRules::update_st_color(int st, int err)
{
    settle();
    QLatin1StringView tor = COLOR_FASN_NORM;
    QLatin1StringView ang = COLOR_FASN_NORM;
    QLatin1StringView stc = COLOR_FASN_NORM;
    // This relies on every status below ST_OK being a non-result one.
    if (st < ST_OK) {
        // INIT, READY, RUNNING, REVERSE: all white.
    } else if (is_ok_color(st)) {
        const bool yellow = (st == ST_OK_SEQ && m_colors.ok_seq_yellow) ||
                            (st == ST_OK_JOB && m_colors.ok_job_yellow);
        tor = ang = stc = yellow ? COLOR_FASN_OK_Y : COLOR_FASN_OK;
    } else if (is_failed(st)) {
        // A failed result colours red only the quantity its error names; the status is always red.
        if (err == ERR_HI_TOR || err == ERR_LO_TOR) tor = COLOR_FASN_ERR;
        if (err == ERR_HI_ANG || err == ERR_LO_ANG) ang = COLOR_FASN_ERR;
        stc = COLOR_FASN_ERR;
    } else if (st == ST_DISCONN) {
        tor = ang = stc = COLOR_DISCONN;
    } else if (err != 0) {
        stc = COLOR_FASN_ERR;
    }
    m_show.tor_color = tor;
    m_show.ang_color = ang;
    m_show.st_color = stc;
    m_show.sys_color = stc;
    // Sequence-done and job-done codes do not turn the error red; it follows the status colour.
    const bool err_red = err != 0 && err != ERR_SEQ_DONE && err != ERR_JOB_DONE;
    m_show.err_color = err_red ? COLOR_FASN_ERR : stc;
    m_show.look = st == ST_DISCONN ? LiveLook::Disconn : LiveLook::Status;
    m_show.look_st = st;
    m_show.look_err = err;
}

void LiveRules::show_targets(const Record &rec)
{
    m_show.tar_type = TAR_TYPES.from_int(geti(rec, "target_type"));
    const bool ang = m_show.tar_type == TarType::TAR_TYPE_ANG;
    m_show.hi_tor = torque(rec.value(S("high_torque")));
    m_show.lo_tor = torque(rec.value(S("low_torque")));
    // An angle target shows a torque target of 0, and any other target shows an angle target of 0.
    m_show.tar_tor = ang ? QStringLiteral("0") : torque(rec.value(S("target_torque")));
    m_show.hi_ang = num(rec, "high_angle");
    m_show.lo_ang = num(rec, "low_angle");
    m_show.tar_ang = ang ? num(rec, "target_angle") : QStringLiteral("0");
}

void LiveRules::show_no_targets()
{
    const QString zt = zero_torque();
    m_show.hi_tor = m_show.tar_tor = m_show.lo_tor = zt;
    m_show.hi_ang = m_show.tar_ang = m_show.lo_ang = QStringLiteral("0");
    m_show.tar_type = TarType::TAR_TYPE_TOR;
    m_ds_mode = DsMode::DS_MODE_OFF;
    m_ds_master = 0;
    m_show.ds_tar_ent = S("DS_TOR");
    m_show.ds_tar_val = zt;
    m_show.ds_sp_ent = S("DS_SP");
    m_show.ds_sp_val = QStringLiteral("0");
}

void LiveRules::show_onset_downshift(const Record &onset)
{
    // Reads m_ds_mode and m_ds_master, so it shows what the last onset set.
    const bool ang = m_ds_mode == DsMode::DS_MODE_ANG;
    m_show.ds_tar_unit_visible = !ang;
    // Angle downshift has no torque unit. A nonzero master uses the master texts.
    m_show.ds_tar_ent = ang ? S("DS_ANG_U") : m_ds_master ? S("MDS_TOR") : S("DS_TOR");
    m_show.ds_tar_val = ang ? num(onset, "ds_val") : torque(onset.value(S("ds_val")));
    m_show.ds_sp_ent = m_ds_master ? S("MDS_SP") : S("DS_SP");
    m_show.ds_sp_val = num(onset, "ds_rpm");
}

void LiveRules::update_onset_info(bool new_seq, bool running)
{
    settle();
    if (!m_onset) return;
    const Record &o = *m_onset;
    m_ng_step_ds_mode = DsMode::DS_MODE_OFF;
    m_ds_master = int(geti(o, "ds_master"));
    m_ds_mode = DS_MODES.from_int(geti(o, "ds_mode"));
    m_total_steps = int(geti(o, "step_count"));

    m_show.job_name = o.value(S("job_name")).toString();
    m_show.seq_name = o.value(S("sequence_name")).toString();
    m_show.cur_ts = num(o, "sequence_id");
    m_show.tot_ts = num(o, "sequence_count");
    m_show.tot_tr = num(o, "max_screw_count");
    m_show.tot_step = num(o, "step_count");

    show_onset_downshift(o);

    // The current count, step and barcode come from the onset only for a new sequence; otherwise
    // the result's stand.
    if (new_seq) {
        m_show.cur_tr = num(o, "disp_screw_count");
        m_show.cur_step = num(o, "step_id");
        update_bc(m_syn ? m_syn->bc : std::nullopt);
    }
    if (new_seq || running) show_targets(o);
}

void LiveRules::update_fasn_data(bool new_seq, bool running)
{
    settle();
    if (!m_fasn) return;
    const Record &f = *m_fasn;
    // For an older result, the onset already set the count, step and targets.
    if (!new_seq) {
        m_show.cur_tr = num(f, "disp_screw_count");
        m_show.cur_step = num(f, "step_id");
        update_bc(f.value(S("barcode")).toString());
    }
    if (running) {
        plain_messages(ST_RUNNING);
        return;
    }

    // Fasten time is in hundredths of a second: 250 shows as 2.5.
    m_show.time = frounds(geti(f, "fasten_time") / 100.0, 2);
    m_show.speed = QStringLiteral("0");
    m_show.tor = torque(f.value(S("fasten_torque")));
    m_show.step_ang = num(f, "fasten_angle");
    m_show.tot_ang = num(f, "total_angle");
    if (!new_seq) show_targets(f);

    const int st = int(geti(f, "fasten_status"));
    const int err = int(geti(f, "error_message"));
    if (is_failed(st)) {
        // The failed step's downshift.
        m_show.ds_sp_ent = S("DS_SP");
        // A failure before the last step shows a zero torque downshift.
        if (geti(f, "step_id") != m_total_steps) {
            m_ng_step_ds_mode = DsMode::DS_MODE_TOR;
            m_show.ds_tar_ent = S("DS_TOR");
            m_show.ds_tar_val =
                m_ds_mode == DsMode::DS_MODE_ANG ? QStringLiteral("0") : zero_torque();
            m_show.ds_sp_val = QStringLiteral("0");
        } else {
            const qint64 speed = geti(f, "downshift_speed");
            // Angle downshift is chosen only when both the speed and the angle are nonzero: speed
            // 200 with angle 0 shows torque.
            const bool ang = speed != 0 && geti(f, "downshift_angle") != 0;
            m_ng_step_ds_mode = ang ? DsMode::DS_MODE_ANG : DsMode::DS_MODE_TOR;
            m_show.ds_tar_ent = ang ? S("DS_ANG_U") : S("DS_TOR");
            m_show.ds_tar_val =
                ang ? num(f, "downshift_angle") : torque(f.value(S("downshift_torque")));
            m_show.ds_sp_val = QString::number(speed);
        }
    }

    m_show.st_msg = get_stcode(st);
    m_show.errcode = err;
    m_show.syscode = 0;
    update_st_color(st, err);
}

void LiveRules::update_symmsg_relatives(const SynInfo &syn)
{
    settle();
    // A nonzero special status overrides the shown status. NAB brings its own error, NS keeps the
    // current error, and any other status clears it.
    if (syn.sp_st != 0) {
        m_show.st_msg = get_stcode(syn.sp_st);
        const bool nab = syn.sp_st == ST_NAB;
        if (nab)
            m_show.errcode = ERR_NAB;
        else if (syn.sp_st != ST_NS)
            m_show.errcode = 0;
        update_st_color(syn.sp_st, nab ? ERR_NAB : 0);
        // Ready also zeroes the readings and the codes.
        if (syn.sp_st == ST_READY) {
            m_show.tor = zero_torque();
            m_show.step_ang = m_show.tot_ang = QStringLiteral("0");
            m_show.time = QStringLiteral("0");
            m_show.errcode = 0;
            m_show.syscode = 0;
        }
    }
    if (syn.cfm_st == SYN_PHASE_FINISHED) {
        m_show.errcode = 0;
    } else if (!m_fasn && (syn.flag & SYNMSG_STOP)) {
        if (syn.flag & SYNMSG_JOB_OK_STOP) {
            m_show.st_msg = get_stcode(ST_OK_JOB);
            m_show.errcode = ERR_JOB_DONE;
        } else if (syn.flag & SYNMSG_SEQ_OK_STOP) {
            m_show.st_msg = get_stcode(ST_OK_SEQ);
            m_show.errcode = ERR_SEQ_DONE;
        } else {
            m_show.st_msg = get_stcode(ST_NS);
            m_show.errcode = ERR_MALOPERATION;
        }
    }
}

void LiveRules::update_bc(const std::optional<QString> &bc)
{
    settle();
    // An empty barcode counts as none.
    if (bc && !bc->isEmpty())
        m_show.barcode = bc;
    else
        m_show.barcode.reset();
}
