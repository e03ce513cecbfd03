// The store's live tool state: onsets, curves, results, status flags and the
// snapshots of tools that went offline, and the storing of each result.
#include "store/store.h"

#include "core/textlit.h"

#include "core/env.h"
#include "core/numfmt.h"
#include "db/dbi.h"
#include "db/sql.h"
#include "store/fasnrec.h"
#include "store/localsess.h"
#include "store/store_utils.h"
#include "store/storelog.h"
#include "tooldata/msgcode.h"
#include "tooldata/tool_mdata.h"

#include <QRegularExpression>

#include <algorithm>
#include <chrono>

namespace {

// Seconds on the monotonic clock as a double; the epoch is unspecified, so only differences
// between two readings mean anything.
double steady_secs()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A missing key gives an invalid QVariant, which reads as 0, so an absent field counts as zero;
// the downshift choice below relies on this to mean "off".
qint64 int_at(const Record &r, const char *key)
{
    return r.value(S(key)).toLongLong();
}

// Moves the value out and erases its entry; a missing key gives nullopt and leaves the map
// unchanged.
template <typename K, typename V> std::optional<V> take_opt(QHash<K, V> &h, const K &key)
{
    const auto it = h.find(key);
    if (it == h.end()) return std::nullopt;
    V v = std::move(it.value());
    h.erase(it);
    return v;
}

// The downshift a running step really uses: a job-wide ("master") downshift
// present in the onset wins, and applies only to torque targets; otherwise
// the step's own, by angle when it names one, else by torque.
void put_effective_downshift(Record &d)
{
    // With neither a master nor a step downshift, the onset gets mode off and three zeros.
    DsMode mode = DsMode::DS_MODE_OFF;
    qint64 val = 0, rpm = 0, master = 0;
    const qint64 m_trq = int_at(d, "master_ds_trq");
    const qint64 m_rpm = int_at(d, "master_ds_rpm");
    // A master downshift needs both torque and rpm nonzero. When it is set and the target is not
    // torque, the result stays off and the step's own downshift is not consulted: master_ds_trq 5,
    // master_ds_rpm 100 with an angle target gives mode off and zeros.
    if (m_trq != 0 && m_rpm != 0) {
        if (TAR_TYPES.from_int(int_at(d, "target_type")) == TarType::TAR_TYPE_TOR) {
            mode = DsMode::DS_MODE_TOR;
            val = m_trq;
            rpm = m_rpm;
            master = 1;
        }
    } else if (const qint64 speed = int_at(d, "downshift_speed"); speed != 0) {
        const qint64 angle = int_at(d, "downshift_angle");
        // For example, speed 200 with angle 30 gives angle mode, value 30, rpm 200; speed 200 with
        // angle 0 and torque 12 gives torque mode, value 12.
        mode = angle != 0 ? DsMode::DS_MODE_ANG : DsMode::DS_MODE_TOR;
        val = angle != 0 ? angle : int_at(d, "downshift_torque");
        rpm = speed;
    }
    d.insert(S("ds_mode"), enum_value(mode));
    d.insert(S("ds_val"), val);
    d.insert(S("ds_rpm"), rpm);
    d.insert(S("ds_master"), master);
}

// Maps a home-view index to a grid_tools place: tiles keep their index, the graph view takes the
// place just after the tiles and the single view the one after that, so grid_tools needs
// GRID_TILE_SLOTS + 2 places.
std::optional<int> grid_slot(int idx)
{
    if (idx == HOME_SLOT_GRAPH) return GRID_TILE_SLOTS;
    if (idx == HOME_SLOT_SINGLE) return GRID_TILE_SLOTS + 1;
    if (idx >= 0 && idx < GRID_TILE_SLOTS) return idx;
    return std::nullopt;
}

} // namespace

double Store::live_now() const
{
    // An injected clock wins over the steady clock; onset stamps, result stamps and curve times
    // all come from here.
    return live_clock ? live_clock() : steady_secs();
}

QString Store::fasn_db_folder() const
{
    // A folder set on the store overrides the environment's; without an environment the set value
    // is returned even when empty.
    if (!fasn_db_dir.isEmpty() || !has_env()) return fasn_db_dir;
    return env().DPO_DATABASE;
}

QString Store::curve_folder() const
{
    if (!curve_dir.isEmpty() || !has_env()) return curve_dir;
    return env().DPO_CURVE;
}

Dbi &Store::acquire_fasn_dbi()
{
    return acquire_fasn_dbi(0);
}

Dbi &Store::acquire_fasn_dbi(int year)
{
    // The connection is made on first use and then kept; it takes the busy-cancel set before it
    // existed.
    if (!fasn_db) {
        fasn_db = std::make_unique<FasnDbConn>(fasndb_guard, fasn_db_folder());
        fasn_db->set_busy_cancel(m_fasn_busy_cancel);
    }
    return fasn_db->acquire(year);
}

void Store::set_fasn_busy_cancel(Dbi::BusyCancel cancel)
{
    // Kept so that a connection made later gets it too, and passed on at once to one already made.
    m_fasn_busy_cancel = std::move(cancel);
    if (fasn_db) fasn_db->set_busy_cancel(m_fasn_busy_cancel);
}

void Store::close_fasn_dbi()
{
    // Only closes: the connection object stays, and the next acquire asks that same object again.
    if (fasn_db) fasn_db->close();
}

void Store::renew_fasn_info(const QString &sn)
{
    // Replaces any curve record of the tool, dropping both the running and the finished curve, and
    // forgets its offline snapshot.
    curve_recs.insert(sn, CurveRec{0, std::make_shared<CurveChunks>(), nullptr});
    offline_fasnstats.remove(sn);
}

LiveLeft Store::take_live_left(const QString &sn)
{
    LiveLeft left;
    // The three maps are shared under this mutex; one lock takes a consistent view of the tool's
    // onset and result.
    const auto lock = mutex.scope();
    syn_info.remove(sn);
    left.onset = take_opt(seq_onset, sn);
    left.fasn = take_opt(fasn_data, sn);
    return left;
}

void Store::preserve_fasn_info(const QString &sn, const Record &auth)
{
    preserve_fasn_info(sn, auth, take_live_left(sn));
}

void Store::preserve_fasn_info(const QString &sn, const Record &auth, const LiveLeft &left)
{
    // The curve record leaves the live map, so from now on the curves exist only in the snapshot.
    const std::optional<CurveRec> cr = take_opt(curve_recs, sn);
    const Record tool = auth.value(S("tool")).value<Record>();

    FasnStat st;
    st.tool_sn = sn;
    st.tool_text = make_tool_selitem_text(auth);
    st.tor_unit = tool.value(S("Torque_Unit"));
    st.seq_onset = left.onset;
    st.fasn_data = left.fasn;
    const double rate = tool.value(S("Data_Sample_Rate")).toDouble();
    // A missing or zero sample rate falls back to 0.5.
    st.curve_sr = rate == 0 ? 0.5 : rate;
    if (cr) {
        st.curve_time = cr->time;
        st.done_curve_rawdata = cr->done;
        // A rundown cut off mid-way shows its partial curve; otherwise the last finished one is
        // shown.
        st.curve_rawdata = cr->running && !cr->running->isEmpty() ? cr->running : cr->done;
    }
    offline_fasnstats.insert(sn, st);
}

Record Store::take_seq_onset(const QString &sn, Record d)
{
    // The downshift and the stamp are added outside the lock; only the map writes happen under it.
    const qint64 job_reset = int_at(d, "job_reset");
    put_effective_downshift(d);
    d.insert(S("#"), live_now());

    const auto lock = mutex.scope();
    // Any nonzero reset drops the tool's last result; only the value 1 also clears the barcode,
    // and only when the tool already has sync info.
    if (job_reset != 0) {
        fasn_data.remove(sn);
        if (job_reset == 1)
            if (const auto it = syn_info.find(sn); it != syn_info.end()) it->bc.reset();
    }
    seq_onset.insert(sn, d);
    return d;
}

Record Store::update_seq_onset(const QString &sn, Record d)
{
    // A reset also starts fresh curves and drops the offline snapshot before the onset is stored.
    if (int_at(d, "job_reset") != 0) renew_fasn_info(sn);
    return take_seq_onset(sn, std::move(d));
}

CurveChunksPtr Store::append_curve_rawdata(const ToolConnPtr &conn, const QByteArray &chunk,
                                           std::optional<double> time)
{
    // operator[] creates the record the first time a tool sends a chunk.
    CurveRec &cr = curve_recs[conn->mid()];
    if (!cr.running) cr.running = std::make_shared<CurveChunks>();
    // An empty running list means a new rundown, so the byte count and the cap flag start over.
    if (cr.running->isEmpty()) {
        cr.running_bytes = 0;
        cr.capped = false;
    }
    // The time moves on with every chunk, dropped or kept, so expiry counts from the last chunk
    // received.
    cr.time = time ? *time : live_now();
    // A rundown that never ends (chunks and no result) is kept only as far as
    // the curve widget draws one; the rest is dropped, so the list is bounded.
    if (cr.running_bytes + chunk.size() > qsizetype(MAX_CURVE_POINTS) * BLK_FASN_CURVE_SIZE) {
        // The capped flag limits the warning to one per rundown.
        if (!cr.capped)
            store_peekwarn(QStringLiteral("%1 curve longer than %2 points: the rest is dropped")
                               .arg(conn->mid())
                               .arg(MAX_CURVE_POINTS));
        cr.capped = true;
        return cr.running;
    }
    cr.running->append(chunk);
    cr.running_bytes += chunk.size();
    return cr.running;
}

SynInfo Store::update_synmsg(const QString &sn, uint32_t flag, const std::optional<QString> &bc)
{
    const auto lock = mutex.scope();
    SynInfo &s = syn_info[sn];
    // The previous flags detect falling edges: a phase goes from active to finished only when its
    // flag was set last time and is clear now. Later checks overwrite st, so EOC beats NAB, NAB
    // beats NS, NS beats SETTING, and SETTING beats BS.
    const bool prev_bs = s.bs, prev_ns = s.ns, prev_nab = s.nab, prev_cfm = s.cfm_req;
    s.flag = flag;
    int st = 0;

    if (flag & SYNMSG_BS) {
        st = ST_BS;
        s.bs = true;
        // The barcode is cleared only when a BS phase starts from idle; repeated BS flags keep it.
        if (s.bs_st == SYN_PHASE_IDLE) s.bc.reset();
        s.bs_st = SYN_PHASE_ACTIVE;
    } else {
        s.bs = false;
    }
    if (bc && !bc->isEmpty()) {
        s.bc = *bc;
        // data_bc marks a barcode that came without a preceding BS flag; one that follows BS
        // finishes that phase.
        s.data_bc = !prev_bs;
        if (prev_bs && s.bs_st == SYN_PHASE_ACTIVE) s.bs_st = SYN_PHASE_FINISHED;
    }
    if (flag & SYNMSG_SETTING) st = ST_SETTING;
    if (flag & SYNMSG_NS) {
        st = ST_NS;
        s.ns = true;
        s.ns_st = SYN_PHASE_ACTIVE;
    } else {
        s.ns = false;
        if (prev_ns && s.ns_st == SYN_PHASE_ACTIVE) s.ns_st = SYN_PHASE_FINISHED;
    }
    if (flag & SYNMSG_NAB) {
        st = ST_NAB;
        s.nab = true;
        s.nab_st = SYN_PHASE_ACTIVE;
    } else {
        s.nab = false;
        if (prev_nab && s.nab_st == SYN_PHASE_ACTIVE) s.nab_st = SYN_PHASE_FINISHED;
    }
    if (flag & SYNMSG_CFM_REQ) {
        if (flag & SYNMSG_EOC) st = ST_EOC;
        s.cfm_req = true;
        s.cfm_st = SYN_PHASE_ACTIVE;
    } else {
        s.cfm_req = false;
        if (prev_cfm && s.cfm_st == SYN_PHASE_ACTIVE) s.cfm_st = SYN_PHASE_FINISHED;
    }
    // Ready is reported only when no other state applies and an NS, BS or NAB phase has finished;
    // a finished confirm phase alone does not count.
    if (st == 0 && (s.ns_st == SYN_PHASE_FINISHED || s.bs_st == SYN_PHASE_FINISHED ||
                    s.nab_st == SYN_PHASE_FINISHED))
        st = ST_READY;
    s.sp_st = st;
    s.setting = flag & SYNMSG_SETTING;
    s.tool_dis = flag & SYNMSG_TOOL_DIS;
    s.bs_locked = flag & SYNMSG_BS_LOCKED;
    return s;
}

QStringList Store::check_curve_rec_expired() const
{
    // Lists the tools whose running curve has chunks but whose last chunk is older than
    // SECS_CURVE_REC_EXPIRED, measured on the clock used to stamp chunks.
    const double t = live_clock ? live_clock() : steady_secs();
    QStringList out;
    for (auto it = curve_recs.cbegin(); it != curve_recs.cend(); ++it)
        if (it->running && !it->running->isEmpty() && t - it->time > SECS_CURVE_REC_EXPIRED)
            out.append(it.key());
    return out;
}

void Store::setup_offline_fasn_info(const LocalSess &sess)
{
    // Keys are "sn" followed by exactly two digits.
    static const QRegularExpression key_re(QStringLiteral("^sn(\\d\\d)$"));
    Record rows;
    try {
        rows = sess.get_ns(S("sa_home"));
    } catch (const std::exception &e) {
        store_peekerr(
            QStringLiteral("setup_offline_fasn_info: %1").arg(QString::fromUtf8(e.what())));
        // When the session cannot be read, the grid is left as it was.
        return;
    }
    int taken = 0;
    for (const auto &[key, val] : rows) {
        const QRegularExpressionMatch m = key_re.match(key);
        if (!m.hasMatch()) continue;
        // Every matching key counts, null ones included, and reading stops once more than
        // GRID_TILE_SLOTS of them have been seen.
        if (++taken > GRID_TILE_SLOTS) break;
        if (val.isNull()) continue;
        const int slot = m.captured(1).toInt();
        const QString text = val.toString();
        // Two digits allow up to 99, so numbers at or past the tile count are skipped, as are
        // values that are not strings or are empty.
        if (slot >= GRID_TILE_SLOTS || val.typeId() != QMetaType::QString || text.isEmpty()) {
            store_peekerr(QStringLiteral("setup_offline_fasn_info: sa_home/%1 = %2 skipped")
                              .arg(key, value_repr(val)));
            continue;
        }
        // Only the text before the first ';' is kept: "A12;tool" gives "A12".
        grid_tools[std::size_t(slot)] = text.section(QLatin1Char(';'), 0, 0);
    }
}

void Store::change_home_tool(int idx, const QString &sn)
{
    const std::optional<int> slot = grid_slot(idx);
    if (!slot) {
        store_peekerr(QStringLiteral("change_home_tool: no view slot %1").arg(idx));
        return;
    }
    QString &cur = grid_tools[std::size_t(*slot)];
    if (cur == sn) return;
    const QString old = cur;
    cur = sn;
    // The old tool's snapshot is dropped only when no other place still shows it.
    if (!old.isEmpty() && std::find(grid_tools.begin(), grid_tools.end(), old) == grid_tools.end())
        offline_fasnstats.remove(old);
}

std::optional<FasnStat> Store::get_offline_fasnstat(const QString &sn) const
{
    const auto it = offline_fasnstats.constFind(sn);
    if (it == offline_fasnstats.constEnd()) return std::nullopt;
    return *it;
}

QList<QVariantList> Store::load_last_fasn_recs(int cnt, const QList<qint64> &sts)
{
    QString where;
    QVariantList params;
    // One placeholder per status keeps values out of the SQL text; an empty list means no filter.
    // Statuses {1,2} give "in (?,?)" with parameters 1, 2, cnt.
    if (!sts.isEmpty()) {
        QStringList marks;
        for (qint64 st : sts) {
            marks.append(S("?"));
            params.append(st);
        }
        where = QStringLiteral(" where fasten_status in (%1)").arg(marks.join(QLatin1Char(',')));
    }
    params.append(qint64(cnt));
    // The newest rows by row serial, read through the connection that year 0 acquires.
    return acquire_fasn_dbi().fetch_list(SqlStmt(
        QStringLiteral("select * from data%1 order by system_sn desc limit ?").arg(where), params));
}
