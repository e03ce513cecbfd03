#pragma once
// What a live display of one tool shows, decided without widgets.
//
// LiveRules holds the sequence onset, the result and the curve chunk list a
// display shows for its chosen tool, follows the tool's news (onsets,
// results, curve chunks, status flags, disconnection) and keeps the outcome
// in `show()`: every text, every block colour and the barcode line. The
// single-tool view and the result tiles both run their tool through it and
// copy `show()` onto their labels; each shows the subset of fields it has.
//
// A result's texts are written when they are next needed (show(), or any
// other news or step), not when it comes: a tool re-sending what it kept
// brings thousands of results a second, and a display only ever shows the
// last of them. What is shown is the same as if each had been written at
// once.
//
// Texts in `show()` are final except three, which follow the language and are
// rendered by the face when it applies them: the downshift captions (glossary
// keys), the error text (fent_errmsg(show().errcode)) and the system text
// (fent_sysmsg(show().syscode)).
//
// Torques are the x10000 integers of the tool divided by 10000 and written
// with the decimals of the shown unit (no conversion), rounded half away from
// zero; angles, counters and speeds are whole numbers.
//
// A face that draws the curve learns through LiveHooks when the curve must be
// cleared and when the shown torque unit changes; the rebuild of a shown
// chunk list after setup() and the drawing of each chunk stay with the face.
//
// GUI thread only (the store's live maps it reads are the GUI thread's).

#include "core/record.h"
#include "store/fasnstat.h"
#include "store/recdefs.h"

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>

#include <optional>

class Store;

// Which display the rules serve. A tile shows empty values where the
// single-tool view shows its default texts.
enum class LiveFace { Unit, Tile };

// The colour state of a display, for faces that colour fewer blocks than the
// single-tool view (the tile colours one status area by look).
enum class LiveLook {
    Unused,  // no tool chosen
    Plain,   // every block white (a rundown in progress, READY)
    Status,  // coloured by look_st and look_err (update_st_color)
    Disconn, // the tool is offline
};

// Everything a display shows. Field names follow the single-tool view's
// labels (lbJobName -> job_name, lbHiTorVal -> hi_tor, ...).
struct LiveShow
{
    QString job_name, seq_name;
    QString cur_ts, tot_ts, cur_tr, tot_tr, cur_step, tot_step;
    QString time, speed;
    // Downshift block: caption keys, value, speed; the unit label beside the
    // value is hidden in angle mode.
    QString ds_tar_ent, ds_tar_val, ds_sp_ent, ds_sp_val;
    bool ds_tar_unit_visible = true;
    QString tor, hi_tor, tar_tor, lo_tor;
    QString step_ang, tot_ang, hi_ang, tar_ang, lo_ang;
    // Target type of the record the targets came from (onset or result);
    // none when the record names no type.
    std::optional<TarType> tar_type = TarType::TAR_TYPE_TOR;
    QString st_msg;  // status name, never translated
    int errcode = 0; // 0: no error text
    int syscode = 0; // 0: no system text
    // The barcode line: none hides it.
    std::optional<QString> barcode;
    // Backgrounds of the torque, angle, status, system and error blocks.
    QLatin1StringView tor_color, ang_color, st_color, sys_color, err_color;
    LiveLook look = LiveLook::Unused;
    int look_st = 0;  // with LiveLook::Status: the status coloured by
    int look_err = 0; // and the error
    bool operator==(const LiveShow &) const = default;
};

// Device settings the colours follow: OK-SEQ and OK-JOB in yellow or green.
struct LiveColors
{
    bool ok_seq_yellow = true; // color_okSeq == 0
    bool ok_job_yellow = true; // color_okJob == 0
};

// Read from `device` of the store: color_okSeq and color_okJob (0 = yellow).
LiveColors live_colors_of(const Record &device);

// The dynamic property a face's blocks carry for their colour, which the
// form's style sheet selects on, and its value for each colour of `show`:
// "norm", "ok", "oky" (OK in yellow), "err", "disconn", "unuse".
inline constexpr char PROP_BG[] = "bg";
QLatin1StringView live_color_key(QLatin1StringView color);

// Callbacks of a face that draws the curve; every default does nothing.
class LiveHooks
{
public:
    virtual ~LiveHooks() = default;
    // The drawn curve must go (defaults, a job reset): reset it without an interval.
    virtual void curve_clear() {}
    // A job-reset onset names another torque unit than the one shown.
    virtual void tor_unit_changed(int unit) { (void)unit; }
};

// What an online tool has in the store, as setup() takes it.
struct LiveSource
{
    std::optional<Record> onset;   // none: the tool sent no onset yet
    std::optional<Record> fasn;    // the last result, none when none
    std::optional<CurveRec> curve; // none: no curve record
    std::optional<SynInfo> syn;    // none: no status flags yet
};

// The online tool `sn` as the store holds it, read under the store's mutex:
// the main worker and its lane write these maps while the window reads them.
LiveSource live_source_of(Store &store, const QString &sn);
// The tool's latest status flags, under the store's mutex (none: none yet).
std::optional<SynInfo> live_syn_of(Store &store, const QString &sn);

// A torque of the tool (x10000) as shown: dp decimals, half away from zero.
QString live_torque_text(const QVariant &raw, int dp);

class LiveRules
{
public:
    explicit LiveRules(LiveFace face = LiveFace::Unit, LiveHooks *hooks = nullptr);

    // What the display shows now.
    const LiveShow &show()
    {
        settle();
        return m_show;
    }

    // ---- Configuration, read by the rules on every use -----------------------
    void set_colors(const LiveColors &colors)
    {
        settle();
        m_colors = colors;
    }
    // The torque unit shown (0..4) and its decimals; out-of-range is ignored.
    void set_tor_unit(int unit);
    int tor_unit() const { return m_tor_unit; }
    int tor_dp() const { return m_tor_dp; }
    // The curve sample interval in ms (0 is taken as 0.5).
    void set_sr(double sr)
    {
        settle();
        m_sr = sr > 0 ? sr : 0.5;
    }
    double sr() const { return m_sr; }
    // Whether the display has a tool chosen (status INIT or empty in the
    // defaults, the unused look without one).
    void set_tool_chosen(bool chosen)
    {
        settle();
        m_tool_chosen = chosen;
    }
    bool tool_chosen() const { return m_tool_chosen; }

    // ---- What the display holds ------------------------------------------
    const std::optional<Record> &seq_onset() const { return m_onset; }
    const std::optional<Record> &fasn_data() const { return m_fasn; }
    const CurveChunksPtr &curve_rawdata() const { return m_chunks; }
    double curve_time() const { return m_curve_time; }
    // Whether the shown chunk list is a rundown still in progress (set by
    // setup(), a new chunk list and a result).
    bool running() const { return m_running; }
    std::optional<DsMode> ds_mode() const { return m_ds_mode; }
    int ds_master() const { return m_ds_master; }
    DsMode ng_step_ds_mode()
    {
        settle();
        return m_ng_step_ds_mode;
    }
    int total_steps() const { return m_total_steps; }
    int curve_data_cnt() const { return m_curve_data_cnt; }
    int curve_update_cnt() const { return m_curve_update_cnt; }
    // Held state to show for an offline tool: its own from when it was
    // online, or a snapshot handed over (its tool text and unit are the
    // face's business).
    void hold(const FasnStat &st);
    // The held state as a snapshot of the display.
    FasnStat snapshot() const;

    // ---- Choosing what to show ---------------------------------------------
    // No tool chosen: the defaults.
    void setup_none();
    // The chosen tool is online; `src` is what the store holds of it.
    void setup_online(const LiveSource &src);
    // The chosen tool is offline: the held state (see hold()).
    void setup_offline();

    // ---- News of the chosen tool -------------------------------------------
    // `syn`: the tool's current status flags, none when none came yet.
    void on_seq_onset(const Record &onset, const std::optional<SynInfo> &syn);
    void on_fasn_data(const Record &fasn);
    // A curve chunk of the running list `list` that arrived at `time`.
    // Returns true when it began a new rundown (the face resets its curve
    // before drawing the chunk).
    bool on_curve_chunk(QByteArrayView chunk, const CurveChunksPtr &list, double time);
    // Live values from the chunk's last point on the first chunk of a
    // rundown and every third one after it; counts the chunk.
    void update_fasn_runtime(QByteArrayView chunk);
    void on_synmsg(const std::optional<QString> &bc, const SynInfo &syn);
    void on_disconnected() { set_disconnected(); }

    // ---- The rules' steps, for faces and tests ---------------------------------
    void show_defaults();
    void set_disconnected();
    void plain_messages(int st);
    void reset_fasn_data(bool bc_wait);
    void update_st_color(int st, int err);
    void update_onset_info(bool new_seq = true, bool running = false);
    void update_fasn_data(bool new_seq = false, bool running = false);
    void update_symmsg_relatives(const SynInfo &syn);
    void update_bc(const std::optional<QString> &bc);

private:
    // Writes the texts of a result that came since they were last needed.
    void settle();
    QString torque(const QVariant &raw) const;
    QString zero_torque() const;
    QString dflt(const char *text) const;
    void show_targets(const Record &rec);
    void show_no_targets();
    void show_onset_downshift(const Record &onset);
    void finish_setup(bool online, const std::optional<SynInfo> &syn);

    LiveShow m_show;
    // m_fasn came after the texts in m_show were written.
    bool m_fasn_due = false;
    LiveFace m_face;
    LiveHooks *m_hooks;
    LiveColors m_colors;
    int m_tor_unit = 1;
    int m_tor_dp = 3;
    double m_sr = 0.5;
    bool m_tool_chosen = false;

    std::optional<Record> m_onset;
    std::optional<Record> m_fasn;
    CurveChunksPtr m_chunks;
    double m_curve_time = 0;
    bool m_running = false;
    std::optional<SynInfo> m_syn;

    std::optional<DsMode> m_ds_mode = DsMode::DS_MODE_OFF;
    int m_ds_master = 0;
    DsMode m_ng_step_ds_mode = DsMode::DS_MODE_OFF;
    int m_total_steps = 0;
    int m_curve_data_cnt = 0;
    int m_curve_update_cnt = 0;
};
