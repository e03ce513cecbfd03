// The step editor's ranges on its fields: applying a derived range, the
// cross checks of the high and low limits, and what each edit derives again.

#include "core/lang.h"
#include "core/textlit.h"
#include "store/recdefs.h"
#include "views/frame/validators.h"
#include "views/jobs/stepconf.h"

namespace {

// A cross check runs only against a partner whose content its filter takes
// and whose range, known, holds it: a partner out of its own bounds is
// wrong by itself and blames nobody else.
bool partner_acceptable(const InpField &f, const QString &text)
{
    if (f.validator) {
        QString copy = text;
        int pos = 0;
        if (f.validator->validate(copy, pos) != QValidator::Acceptable) return false;
    }
    // Unlike StepConf::accepts, a missing or invalid range counts as unacceptable here, so no
    // cross check is run against a partner whose bounds are unknown.
    if (!f.rng || !f.rng->is_valid()) return false;
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && f.rng->contains(v);
}

} // namespace

StepSrc StepConf::src(QLineEdit *le) const
{
    // A field marked invalid for any reason yields no source, even if its text parses. Derived
    // ranges are therefore built only from values that passed their own checks. A text that does
    // not parse, such as "abc", also gives nullopt.
    if (m_validator->wx_invalidity(le).any()) return std::nullopt;
    bool ok = false;
    const double v = le->text().toDouble(&ok);
    return ok ? StepSrc(v) : std::nullopt;
}

bool StepConf::tor_target() const
{
    // Reads the type stored by on_target_changed, not the box itself.
    return TAR_TYPES.from_int(m_curr_tar_type) == TarType::TAR_TYPE_TOR;
}

bool StepConf::window() const
{
    return rbMonWin->isChecked();
}

bool StepConf::stop_on() const
{
    return ANG_MONS.from_int(cbxOaStop->currentIndex()) != AngMon::ANG_MON_OFF;
}

std::optional<ThresMode> StepConf::thres_mode() const
{
    return THRES_MODES.from_int(cbxThresMode->currentIndex());
}

std::optional<DsMode> StepConf::ds_mode() const
{
    return DS_MODES.from_int(cbxDsMode->currentIndex());
}

// Writes the range, the filter and the text for an invalid source into the field's entry, then
// installs the filter on the line edit. When d has no range, a default ValueRange is stored.
// Passing check as false lets a caller set several fields before any of them is checked.
void StepConf::apply_range(QLineEdit *le, const DerivedRange &d, bool check)
{
    InpField &f = m_validator->wx_inp(le);
    f.rng = d.rng.value_or(ValueRange());
    f.validator = req_vrng_validator(d.filter);
    le->setValidator(f.validator);
    f.ent_val_err = d.src_err;
    if (check) revalidate(le);
}

void StepConf::revalidate(QLineEdit *le)
{
    // m_quiet is set while re-translating, so checks made then stay silent.
    m_validator->revalidate_wx(le, m_quiet);
}

void StepConf::clear_mark(QWidget *le)
{
    m_validator->set_wx_invalid(le, false, std::nullopt, m_quiet);
}

void StepConf::setup_joint_offset()
{
    // The joint offset's range depends on the target kind, the window state, and the target, high
    // torque, window top and percentage fields.
    apply_range(leJointOfs, m_ranges.joint_offset(tor_target(), window(), src(leTarTor),
                                                  src(leHiTor), src(leTorWin), src(leTorWinPct)));
}

void StepConf::setup_tor_win_pct()
{
    apply_range(leTorWinPct, m_ranges.tor_win_pct(src(leTorWin)));
}

void StepConf::setup_ang_win_pct()
{
    apply_range(leAngWinPct, m_ranges.ang_win_pct(src(leAngWin)));
}

void StepConf::setup_hilo_torques()
{
    const HiLoRanges r = m_ranges.hilo_torques(tor_target(), src(leTarTor));
    // Both ranges first: each field's gap check reads the other's filter.
    apply_range(leHiTor, r.high, false);
    apply_range(leLoTor, r.low, false);
    revalidate(leHiTor);
    revalidate(leLoTor);
}

void StepConf::setup_hilo_angles()
{
    const HiLoRanges r = m_ranges.hilo_angles(tor_target(), src(leTarAng));
    apply_range(leHiAng, r.high, false);
    apply_range(leLoAng, r.low, false);
    revalidate(leHiAng);
    revalidate(leLoAng);
}

void StepConf::setup_thres_torque()
{
    // The threshold torque and the downshift torque get the same bounded_torque range from the
    // same sources.
    apply_range(leThresTor, m_ranges.bounded_torque(tor_target(), window(), src(leTarTor),
                                                    src(leHiTor), src(leTorWin), src(leTorWinPct)));
}

void StepConf::setup_ds_torque()
{
    apply_range(leDsTor, m_ranges.bounded_torque(tor_target(), window(), src(leTarTor),
                                                 src(leHiTor), src(leTorWin), src(leTorWinPct)));
}

void StepConf::setup_thres_angle()
{
    apply_range(leThresAng, m_ranges.thres_angle(tor_target(), window(), stop_on(), src(leTarAng),
                                                 src(leHiAng), src(leAngWin), src(leAngWinPct)));
}

// The two torque fields are derived only when their mode selects torque, because the field of any
// other mode is disabled.
void StepConf::setup_offset_dependants()
{
    setup_joint_offset();
    if (thres_mode() == ThresMode::THRES_MODE_TOR) setup_thres_torque();
    if (ds_mode() == DsMode::DS_MODE_TOR) setup_ds_torque();
}

// ---- Cross checks
// --------------------------------------------------------------------------

QString StepConf::on_hilo_torque_check(bool high, const QString &text, bool invalid)
{
    // Returns the error for the checked field, where empty means no cross error. The torque limit
    // pair is cross checked only when the target is not a torque.
    if (!data_ready() || tor_target()) return {};
    QLineEdit *other = high ? leLoTor : leHiTor;
    const QString otext = other->text();
    QString own;
    QString partner;
    // If this field is invalid by itself, or the partner fails its own filter or range, the gap is
    // not judged and the partner is simply revalidated.
    if (!invalid && partner_acceptable(m_validator->wx_inp(other), otext)) {
        // torque_gap always takes the high text first, whichever field is being checked. A
        // reversed pair gives each field the mirrored message, while a pair that is too close
        // gives both fields the same text naming the minimum delta.
        switch (m_ranges.torque_gap(high ? text : otext, high ? otext : text)) {
        case StepRanges::Gap::HighBelowLow:
            own = fent(S(high ? "FIELD_TOR_HI_MUST_GT_LO" : "FIELD_TOR_LO_MUST_LT_HI"));
            partner = fent(S(high ? "FIELD_TOR_LO_MUST_LT_HI" : "FIELD_TOR_HI_MUST_GT_LO"));
            break;
        case StepRanges::Gap::TooClose:
            own = fent(S("FIELD_TOR_LO_HI_TOO_CLOSE"), {{S("val"), m_ranges.min_delta_tor_text()}});
            partner = own;
            break;
        case StepRanges::Gap::Ok:
            break;
        }
    }
    // When there is no conflict, the partner is revalidated on its own text, which clears a cross
    // error left on it earlier.
    if (!own.isEmpty())
        m_validator->set_wx_invalid(other, true, partner, m_quiet);
    else
        m_validator->validate_field(other, otext, m_quiet, true);
    // A check of the low limit also derives the joint offset and its dependants again, and then
    // revalidates the joint offset.
    if (!high) {
        setup_offset_dependants();
        revalidate(leJointOfs);
    }
    return own;
}

QString StepConf::on_hilo_angle_check(bool high, const QString &text, bool invalid)
{
    // The angle limit pair is cross checked only for a torque target with the over-angle stop on.
    if (!data_ready() || !tor_target() || !stop_on()) return {};
    QLineEdit *other = high ? leLoAng : leHiAng;
    const QString otext = other->text();
    if (!invalid && partner_acceptable(m_validator->wx_inp(other), otext)) {
        // Both angles are compared as integers, and only high below low is a conflict. For
        // example, high 30 with low 45 marks both fields, while high 45 with low 45 passes.
        const qint64 ha = (high ? text : otext).toLongLong();
        const qint64 la = (high ? otext : text).toLongLong();
        if (ha < la) {
            m_validator->set_wx_invalid(
                other, true, fent(S(high ? "FIELD_ANG_LO_OVER_HI" : "FIELD_ANG_HI_LESS_LO")),
                m_quiet);
            return fent(S(high ? "FIELD_ANG_HI_LESS_LO" : "FIELD_ANG_LO_OVER_HI"));
        }
    }
    m_validator->validate_field(other, otext, m_quiet, true);
    return {};
}

// ---- What an edit derives again
// ------------------------------------------------------------

void StepConf::on_tar_tor_changed(const QString &text)
{
    if (!data_ready()) return;
    // With a window, only a torque target copies its value into the window top; an angle target's
    // torque changes nothing here. Without a window, the torque limits are always derived again.
    if (window()) {
        if (!tor_target()) return;
        leTorWin->setText(text);
        // While a control holds the guard, these dependants are left to that control's
        // close_mode_change.
        if (!m_setup_joint_offset_wx) setup_offset_dependants();
        return;
    }
    setup_hilo_torques();
    if (tor_target() && !m_setup_joint_offset_wx) setup_offset_dependants();
}

void StepConf::on_tar_ang_changed(const QString &text)
{
    if (!data_ready()) return;
    if (window()) {
        if (!tor_target()) leAngWin->setText(text);
    } else {
        setup_hilo_angles();
    }
    // The threshold angle follows the target angle even while a mode change holds the guard.
    if (thres_mode() == ThresMode::THRES_MODE_ANG) setup_thres_angle();
}

void StepConf::on_win_tor_changed()
{
    if (!data_ready()) return;
    // Takes the guard so that edits triggered by deriving the percentage do not each recompute the
    // dependants. They are derived once, for an angle target with a window, and the guard is
    // released only by the call that took it.
    const bool took = take_guard(leTorWin);
    setup_tor_win_pct();
    if (took) {
        if (!tor_target() && window()) setup_offset_dependants();
        m_setup_joint_offset_wx = nullptr;
    }
}

void StepConf::on_win_tor_pct_changed()
{
    if (!data_ready()) return;
    // The percentage feeds the dependants only for an angle target with a window, and only when no
    // change holds the guard.
    if (!tor_target() && window() && !m_setup_joint_offset_wx) setup_offset_dependants();
}

void StepConf::on_win_ang_changed()
{
    if (!data_ready()) return;
    setup_ang_win_pct();
    if (tor_target() && thres_mode() == ThresMode::THRES_MODE_ANG) setup_thres_angle();
}

void StepConf::on_win_ang_pct_changed()
{
    if (!data_ready()) return;
    if (tor_target() && thres_mode() == ThresMode::THRES_MODE_ANG) setup_thres_angle();
}

void StepConf::on_hi_tor_changed()
{
    if (!data_ready()) return;
    // The high torque feeds the dependants only for an angle target without a window.
    if (!tor_target() && !window() && !m_setup_joint_offset_wx) setup_offset_dependants();
}

void StepConf::on_hi_ang_changed()
{
    if (!data_ready()) return;
    if (tor_target() && thres_mode() == ThresMode::THRES_MODE_ANG) setup_thres_angle();
}
