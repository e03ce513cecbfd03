// The step editor's mode controls: which fields each mode enables, what a
// field gets when a mode disables it, and what each change derives again.

#include "core/lang.h"
#include "core/numfmt.h"
#include "core/textlit.h"
#include "store/recdefs.h"
#include "views/frame/appwin.h"
#include "views/jobs/stepconf.h"
#include "views/jobs/stepconf_p.h"

#include <QValidator>

// ---- Enabling passes
// -----------------------------------------------------------------------
// A pass writes fields with data_ready cleared, so that its writes derive
// nothing (each field's own check still runs).

namespace {

// Restores on destruction the data_ready value it saw at construction, so nested passes unwind
// correctly: update_target_rel_wxs saves true and clears it, the update_win_hilo_wxs it calls
// saves false and puts back false, and only the outer guard sets true again. Copying is deleted so
// the restore runs exactly once.
class NotReady
{
public:
    NotReady(bool ready, std::function<void(bool)> set) : m_ready(ready), m_set(std::move(set))
    {
        m_set(false);
    }
    ~NotReady() { m_set(m_ready); }
    NotReady(const NotReady &) = delete;
    NotReady &operator=(const NotReady &) = delete;

private:
    bool m_ready;
    std::function<void(bool)> m_set;
};

} // namespace

// Gives a column's loaded value as field text, used as the fallback when a mode disables a field.
// The column is looked up in step_num_fields(); a column not listed there, or one whose value is
// null, gives an empty string. Real columns go through fmt_real and the others print as integers.
QString StepConf::rec_text(const char *col) const
{
    for (const StepNumField &f : step_num_fields()) {
        if (qstrcmp(f.col, col) != 0) continue;
        const QVariant v = m_rec.value(S(col));
        if (v.isNull()) return QString();
        return f.real ? fmt_real(v.toDouble()) : QString::number(v.toLongLong());
    }
    return QString();
}

// Mirrors the field's own check. A line edit with no registered input is accepted, and its filter
// must report Acceptable. With no range that is enough, but a range that is not valid rejects
// everything. A valid range is inclusive at both ends: with 0 to 100, "100" passes and "100.5"
// does not.
bool StepConf::accepts(QLineEdit *le) const
{
    const InpField *f = m_validator->get_inp(le);
    if (!f) return true;
    const QString text = le->text();
    if (f->validator) {
        QString copy = text;
        int pos = 0;
        if (f->validator->validate(copy, pos) != QValidator::Acceptable) return false;
    }
    if (!f->rng) return true;
    if (!f->rng->is_valid()) return false;
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && f->rng->start().toDouble() <= v && v <= f->rng->end().toDouble();
}

// The fallback is written only when a field is being disabled and its current text would fail, so
// a disabled field keeps any value it can still hold. Only line edits are rewritten, so a combo
// box such as cbxOaStop just changes its enabled state.
void StepConf::enable_field(QWidget *wx, bool enable, const QString &fallback)
{
    if (!enable) {
        if (auto *le = qobject_cast<QLineEdit *>(wx); le && !accepts(le)) le->setText(fallback);
    }
    wx->setEnabled(enable);
    for (QWidget *lb : m_field_labels.value(wx))
        lb->setEnabled(enable);
}

void StepConf::update_target_rel_wxs()
{
    // While data_ready is cleared, the change handlers return at once, so the texts enable_field
    // writes trigger no range derivation. The nested update_win_hilo_wxs call follows because the
    // target type decides which window and limit fields are in use.
    const NotReady pass(data_ready(), [this](bool r) { set_data_ready(r); });
    const bool tor = tor_target();
    enable_field(leTarTor, tor, rec_text("target_torque"));
    enable_field(leTarAng, !tor, rec_text("target_angle"));
    enable_field(cbxOaStop, tor);
    update_win_hilo_wxs();
}

void StepConf::update_win_hilo_wxs()
{
    const NotReady pass(data_ready(), [this](bool r) { set_data_ready(r); });
    const bool tor = tor_target();
    const bool win = window();
    // Angle limits matter for an angle target, or for a torque target whose over-angle stop is on.
    const bool angles = !tor || stop_on();
    // With a torque target and a window, the torque window top is disabled and falls back to the
    // target torque's text. For example, with a torque target, the window on and the stop off,
    // only the torque window percentage stays enabled, and every high and low field and the angle
    // window fields are disabled.
    enable_field(leTorWin, !tor && win, leTarTor->text());
    enable_field(leTorWinPct, win, rec_text("torque_win"));
    enable_field(leAngWin, tor && win && stop_on(), leTarAng->text());
    enable_field(leAngWinPct, win && angles, rec_text("angle_win"));
    enable_field(leHiTor, !win, rec_text("high_torque"));
    enable_field(leLoTor, !win, rec_text("low_torque"));
    enable_field(leHiAng, !win && angles, rec_text("high_angle"));
    enable_field(leLoAng, !win && angles, rec_text("low_angle"));
}

void StepConf::update_thres_mode_wxs()
{
    const NotReady pass(data_ready(), [this](bool r) { set_data_ready(r); });
    // The threshold mode enables at most one of its two fields. If the box is at THRES_MODE_OFF,
    // both are disabled and fall back to their loaded values.
    enable_field(leThresTor, thres_mode() == ThresMode::THRES_MODE_TOR,
                 rec_text("threshold_torque"));
    enable_field(leThresAng, thres_mode() == ThresMode::THRES_MODE_ANG,
                 rec_text("threshold_angle"));
}

void StepConf::update_ds_mode_wxs()
{
    const NotReady pass(data_ready(), [this](bool r) { set_data_ready(r); });
    enable_field(leDsTor, ds_mode() == DsMode::DS_MODE_TOR, rec_text("downshift_torque"));
    enable_field(leDsAng, ds_mode() == DsMode::DS_MODE_ANG, rec_text("downshift_angle"));
    // The downshift speed is enabled in every mode other than off, whereas each downshift value
    // field is enabled only in its own mode.
    enable_field(leDsSp, ds_mode() != DsMode::DS_MODE_OFF, rec_text("downshift_speed"));
}

void StepConf::update_adv_mode_wxs()
{
    const NotReady pass(data_ready(), [this](bool r) { set_data_ready(r); });
    // Any mode other than tapping or engaging disables all eight advanced fields.
    const std::optional<AdvMode> mode = ADV_MODES.from_int(cbxAdvMode->currentIndex());
    const bool tap = mode == AdvMode::ADV_MODE_TAPPING;
    const bool eng = mode == AdvMode::ADV_MODE_ENGAGING;
    enable_field(leTapTarTor, tap, rec_text("tapping_target_torque"));
    enable_field(leTapSp, tap, rec_text("tapping_speed"));
    enable_field(leTapHiTor, tap, rec_text("tapping_high_torque"));
    enable_field(leTapLoTor, tap, rec_text("tapping_low_torque"));
    enable_field(leEngTor, eng, rec_text("engaging_torque"));
    enable_field(leEngSp, eng, rec_text("engaging_speed"));
    enable_field(leEngAng, eng, rec_text("engaging_angle"));
    enable_field(leEngTime, eng, rec_text("engaging_time"));
}

// ---- Mode changes
// --------------------------------------------------------------------------

bool StepConf::take_guard(QWidget *taker)
{
    // If another control's change is already being applied, the caller gets false. That nested
    // change must then neither release the guard nor close, because its taker closes once at its
    // own end.
    if (m_setup_joint_offset_wx) return false;
    m_setup_joint_offset_wx = taker;
    return true;
}

// Derives the fields that hang on the target and the windows once a mode change is complete. With
// target_order the joint offset comes last, and otherwise it comes first. The threshold field is
// derived for its active mode, and the downshift torque only in the torque mode.
void StepConf::close_mode_change(bool target_order)
{
    const auto thres = [this] {
        if (thres_mode() == ThresMode::THRES_MODE_TOR)
            setup_thres_torque();
        else if (thres_mode() == ThresMode::THRES_MODE_ANG)
            setup_thres_angle();
    };
    if (!target_order) setup_joint_offset();
    thres();
    if (ds_mode() == DsMode::DS_MODE_TOR) setup_ds_torque();
    if (target_order) setup_joint_offset();
}

void StepConf::on_target_changed(int idx)
{
    // The type is stored even while loading, because tor_target() reads this field rather than the
    // box. The box index is offset by one: index 0 stores type 1.
    m_curr_tar_type = idx + 1;
    if (!data_ready()) return;
    // Taken directly rather than through take_guard, so the target change holds the guard for its
    // whole run and releases it at the end.
    m_setup_joint_offset_wx = cbxTar;
    update_target_rel_wxs();
    const bool tor = tor_target();
    // Without a window, the torque limits follow the target. With a window, the window top of the
    // current target kind copies the target.
    if (!window())
        setup_hilo_torques();
    else if (tor)
        leTorWin->setText(leTarTor->text());
    else
        leAngWin->setText(leTarAng->text());
    // With an angle target, the torque target mark is cleared because that field is now disabled.
    // The over-angle stop is forced off.
    if (!tor) {
        revalidate(leTarAng);
        clear_mark(leTarTor);
        cbxOaStop->setCurrentIndex(int(enum_value(AngMon::ANG_MON_OFF)));
        if (!window()) {
            setup_hilo_angles();
        } else {
            revalidate(leAngWin);
            setup_ang_win_pct();
        }
    } else {
        revalidate(leTarTor);
        clear_mark(leTarAng);
        if (!window() && stop_on()) {
            setup_hilo_angles();
        } else {
            clear_mark(leHiAng);
            clear_mark(leLoAng);
        }
        if (window()) {
            setup_tor_win_pct();
            if (!stop_on()) {
                clear_mark(leAngWin);
                clear_mark(leAngWinPct);
            }
        }
    }
    // This closes while the guard is still held, so edits made by the closing derivations do not
    // start another round. The guard is released only afterwards.
    close_mode_change(true);
    m_setup_joint_offset_wx = nullptr;
    update_save_button();
}

void StepConf::on_mon_win_toggled(bool checked)
{
    if (!data_ready()) return;
    // The window toggle may arrive nested inside a target change. In that case it neither releases
    // the guard nor closes, and the outer change does both.
    const bool took = take_guard(rbMonWin);
    update_win_hilo_wxs();
    const bool tor = tor_target();
    if (checked) {
        // The high and low limits are disabled under a window, so their marks are cleared. The
        // window top is seeded from the target, and its percentage range is derived from it.
        for (QLineEdit *le : {leHiTor, leLoTor, leHiAng, leLoAng})
            clear_mark(le);
        if (tor) {
            leTorWin->setText(leTarTor->text());
            if (stop_on()) {
                revalidate(leAngWin);
                setup_ang_win_pct();
            }
        } else {
            leAngWin->setText(leTarAng->text());
            revalidate(leAngWin);
            setup_ang_win_pct();
        }
        revalidate(leTorWin);
        setup_tor_win_pct();
    } else {
        // Leaving window mode clears the window marks and derives the limit ranges from the
        // target. Angle limits are derived only when angles are in use.
        for (QLineEdit *le : {leTorWin, leTorWinPct, leAngWin, leAngWinPct})
            clear_mark(le);
        setup_hilo_torques();
        if (!tor || stop_on()) setup_hilo_angles();
    }
    if (took) {
        m_setup_joint_offset_wx = nullptr;
        close_mode_change(false);
    }
    update_save_button();
}

void StepConf::on_over_angle_stop_changed(int idx)
{
    if (!data_ready()) return;
    const bool took = take_guard(cbxOaStop);
    update_win_hilo_wxs();
    // Reads the new index directly, which gives the same result as stop_on() after the change.
    const bool on = ANG_MONS.from_int(idx) != AngMon::ANG_MON_OFF;
    // Angle limits apply only without a window, and the angle window only with one. The pair not
    // in use has its marks cleared.
    if (!window() && on) {
        setup_hilo_angles();
    } else {
        clear_mark(leHiAng);
        clear_mark(leLoAng);
    }
    if (window() && on) {
        revalidate(leAngWin);
        setup_ang_win_pct();
    } else {
        clear_mark(leAngWin);
        clear_mark(leAngWinPct);
    }
    if (took) {
        m_setup_joint_offset_wx = nullptr;
        close_mode_change(false);
    }
    update_save_button();
}

void StepConf::on_thres_mode_changed(int idx)
{
    if (!data_ready()) return;
    // The box does not wait: the change goes on at once.
    const std::optional<ThresMode> mode = THRES_MODES.from_int(idx);
    // The warning appears only when leaving the off mode. For example, going from off to torque
    // warns, while going from torque to angle does not. The stored index is what makes the
    // comparison possible after the box has already moved.
    if (THRES_MODES.from_int(m_last_thres_mode) == ThresMode::THRES_MODE_OFF &&
        mode != ThresMode::THRES_MODE_OFF)
        appwin()->open_warnbox(fent(S("MSG_THRES_MODE_WARN")));
    m_last_thres_mode = idx;
    update_thres_mode_wxs();
    // Fields the new mode disables lose their marks, and the field it enables gets a freshly
    // derived range.
    if (mode != ThresMode::THRES_MODE_TOR) clear_mark(leThresTor);
    if (mode != ThresMode::THRES_MODE_ANG) clear_mark(leThresAng);
    if (mode == ThresMode::THRES_MODE_TOR) setup_thres_torque();
    if (mode == ThresMode::THRES_MODE_ANG) setup_thres_angle();
    update_save_button();
}

void StepConf::on_ds_mode_changed(int idx)
{
    if (!data_ready()) return;
    update_ds_mode_wxs();
    const std::optional<DsMode> mode = DS_MODES.from_int(idx);
    // The speed mark is cleared only in the off mode, matching the enabling rule in
    // update_ds_mode_wxs.
    if (mode == DsMode::DS_MODE_OFF) clear_mark(leDsSp);
    if (mode != DsMode::DS_MODE_TOR) clear_mark(leDsTor);
    if (mode != DsMode::DS_MODE_ANG) clear_mark(leDsAng);
    if (mode == DsMode::DS_MODE_TOR) setup_ds_torque();
    update_save_button();
}

void StepConf::on_adv_mode_changed(int)
{
    // Advanced fields have no derived ranges and no cross checks, so only their enabled state
    // changes here.
    if (!data_ready()) return;
    update_adv_mode_wxs();
}
