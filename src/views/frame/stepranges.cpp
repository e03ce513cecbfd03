/*
 * Turns a tool's speed and torque limits into ranges rounded to the torque unit's decimals, then
 * derives each dependent field's range from the source values passed in. set_tool or set_tool_nm
 * must run first: until then the top and bottom torques are 0.
 */
#include "views/frame/stepranges.h"

#include "core/numfmt.h"
#include "store/dbrec.h"
#include "store/recdefs.h"
#include "tooldata/units.h"

#include <algorithm>
#include <cmath>

namespace {

// Shares of the torques that bound the joint offset.
constexpr double JOINT_OFS_SHARE = 0.3;
constexpr double JOINT_OFS_MIN_FACTOR = 0.7;
constexpr double JOINT_OFS_TOR_TARGET_FACTOR = 1.08;
constexpr double JOINT_OFS_ANG_TARGET_FACTOR = 1.1;
constexpr double HI_TOR_FACTOR = 1.1;
constexpr double MIN_DELTA_SHARE = 0.01;

qint64 max_angle()
{
    return RNG_THRES_ANG.end().toLongLong();
}

DerivedRange valid(const ValueRange &rng)
{
    return DerivedRange{rng, rng, QString()};
}

// Source missing: no range, so the field fails with err, and only the fallback filters what is
// typed.
DerivedRange invalid(const ValueRange &filter, const QString &err)
{
    return DerivedRange{std::nullopt, filter, err};
}

DerivedRange with_err(const ValueRange &rng, const QString &err)
{
    return err.isEmpty() ? valid(rng) : invalid(rng, err);
}

// The source's value, or the fallback with the source's key when none has
// been named yet.
double take(StepSrc src, double fallback, const char *key, QString &err)
{
    // Only the first missing source's key is kept: with W and p both missing, err stays
    // FIELD_OK_WIN_TOR_REQ.
    if (src) return *src;
    if (err.isEmpty()) err = QString::fromLatin1(key);
    return fallback;
}

qint64 whole(double v)
{
    return fround_int(v);
}

} // namespace

void StepRanges::set_tool(const ValueRange &sp, double min_tor, double max_tor, int unit)
{
    m_dp = tor_unit_dp(unit);
    m_unit = unit;
    m_rng_sp = sp;
    m_min = min_tor;
    m_max = max_tor;
    m_rng_tor = tor_rng(min_tor, max_tor);
    // A top torque of 12 N.m at 3 decimals gives a gap of 0.12; if its text does not parse, (0, 0)
    // lets any non-negative gap pass.
    m_delta = r(MIN_DELTA_SHARE * max_tor);
    m_delta_text = fmt_real(m_delta);
    m_delta_dec = parse_decimal(m_delta_text).value_or(std::pair<qint64, int>{0, 0});
}

void StepRanges::set_tool_nm(const ValueRange &sp, double min_nm, double max_nm, int unit)
{
    // Any unit that is not a torque unit falls back to N.m, which needs no conversion.
    const int u = is_tor_unit(unit) ? unit : TOR_UNIT_NM;
    if (u == TOR_UNIT_NM)
        set_tool(sp, min_nm, max_nm, u);
    else
        set_tool(sp, conv_tor(min_nm, TOR_UNIT_NM, u), conv_tor(max_nm, TOR_UNIT_NM, u), u);
}

double StepRanges::r(double v) const
{
    // Never -0.0: a bound shows as "0.0".
    return fround(v, m_dp) + 0.0;
}

double StepRanges::ulp() const
{
    return std::pow(10.0, -m_dp);
}

double StepRanges::hi_tor_ceiling() const
{
    return r(HI_TOR_FACTOR * m_max);
}

ValueRange StepRanges::tor_rng(double a, double b) const
{
    return ValueRange(a, b, m_dp);
}

std::pair<double, QString> StepRanges::upper_torque(bool tor_target, bool window, StepSrc t,
                                                    StepSrc ht, StepSrc w, StepSrc p) const
{
    QString err;
    if (tor_target) {
        const double tt = take(t, m_max, "FIELD_OK_TAR_TOR_REQ", err);
        return {tt, err};
    }
    if (!window) {
        const double h = take(ht, m_max, "FIELD_OK_HI_TOR_REQ", err);
        return {h, err};
    }
    const double ww = take(w, m_max, "FIELD_OK_WIN_TOR_REQ", err);
    const double pp = take(p, DEF_TOR_WIN, "FIELD_OK_WIN_TOR_PCT_REQ", err);
    // W = 10 and p = 5 give 10.5.
    return {ww + ww * pp / 100, err};
}

DerivedRange StepRanges::joint_offset(bool tor_target, bool window, StepSrc t, StepSrc ht,
                                      StepSrc w, StepSrc p) const
{
    const auto [h, err] = upper_torque(tor_target, window, t, ht, w, p);
    double lo = 0;
    double hi = 0;
    if (tor_target) {
        // Torque target with T = 10, bottom 2 and top 12: lo = max(-3, 1.4 - 10) = -3, hi = min(3,
        // 12.96 - 10) = 2.96.
        lo = std::max(-JOINT_OFS_SHARE * h, JOINT_OFS_MIN_FACTOR * m_min - h);
        hi = std::min(JOINT_OFS_SHARE * h, JOINT_OFS_TOR_TARGET_FACTOR * m_max - h);
    } else {
        lo = std::max(-JOINT_OFS_SHARE * m_max, JOINT_OFS_MIN_FACTOR * m_min - h);
        hi = std::min(JOINT_OFS_SHARE * m_max, JOINT_OFS_ANG_TARGET_FACTOR * m_max - h);
    }
    return with_err(tor_rng(r(lo), r(hi)), err);
}

DerivedRange StepRanges::bounded_torque(bool tor_target, bool window, StepSrc t, StepSrc ht,
                                        StepSrc w, StepSrc p) const
{
    const auto [h, err] = upper_torque(tor_target, window, t, ht, w, p);
    // An upper torque of 10 at 3 decimals gives 0 to 9.999.
    return with_err(tor_rng(0.0, r(h - ulp())), err);
}

DerivedRange StepRanges::tor_win_pct(StepSrc w) const
{
    if (!w) return invalid(RNG_TOR_WIN_PCT, QStringLiteral("FIELD_OK_WIN_TOR_REQ"));
    return valid(ValueRange(qint64(1), calc_tor_win_pct(*w, m_max, 0)));
}

DerivedRange StepRanges::ang_win_pct(StepSrc v) const
{
    if (!v) return invalid(RNG_ANG_WIN_PCT, QStringLiteral("FIELD_OK_WIN_ANG_REQ"));
    return valid(ValueRange(qint64(1), calc_ang_win_pct(whole(*v), max_angle(), 0)));
}

HiLoRanges StepRanges::hilo_torques(bool tor_target, StepSrc t) const
{
    const double ceiling = hi_tor_ceiling();
    // Angle target: high torque from the bottom torque up to the ceiling, low torque from 0 up to
    // the ceiling.
    if (!tor_target)
        return HiLoRanges{valid(tor_rng(m_min, ceiling)), valid(tor_rng(0.0, ceiling))};
    QString err;
    const double tt = take(t, m_min, "FIELD_OK_TAR_TOR_REQ", err);
    // T = 5 with a gap of 0.12: high from 5.12, low up to 4.88; a missing T falls back to the
    // bottom torque.
    return HiLoRanges{with_err(tor_rng(r(tt + m_delta), ceiling), err),
                      with_err(tor_rng(0.0, r(tt - m_delta)), err)};
}

HiLoRanges StepRanges::hilo_angles(bool tor_target, StepSrc a) const
{
    if (tor_target) return HiLoRanges{valid(RNG_HI_ANG), valid(RNG_LO_ANG)};
    QString err;
    // A = 720 gives high from 720 to the largest angle and low from 0 to 720; both ranges end at
    // A.
    const qint64 aa = whole(take(a, DEF_TAR_ANG, "FIELD_OK_TAR_ANG_REQ", err));
    return HiLoRanges{with_err(ValueRange(aa, max_angle()), err),
                      with_err(ValueRange(qint64(0), aa), err)};
}

DerivedRange StepRanges::thres_angle(bool tor_target, bool window, bool stop_on, StepSrc a,
                                     StepSrc ha, StepSrc v, StepSrc q) const
{
    const ValueRange any(qint64(0), max_angle());
    if (!tor_target) {
        if (!a) return invalid(any, QStringLiteral("FIELD_OK_TAR_ANG_REQ"));
        // Angle target A = 720: threshold from 0 to 719, one below the target.
        return valid(ValueRange(qint64(0), whole(*a) - 1));
    }
    if (!stop_on) return valid(any);
    if (!window) {
        if (!ha) return invalid(any, QStringLiteral("FIELD_OK_HI_ANG_REQ"));
        return valid(ValueRange(qint64(0), whole(*ha) - 1));
    }
    QString err;
    const qint64 vv = whole(take(v, double(max_angle()), "FIELD_OK_WIN_ANG_REQ", err));
    // V = 100 and q = 15 give floor(11500 / 100) - 1 = 114 as the top threshold; missing values
    // fall back to the largest angle and 100 %.
    const qint64 qq = whole(take(q, 100, "FIELD_OK_WIN_ANG_PCT_REQ", err));
    // The window's upper angle as the tool data has it: V + floor(V x q / 100).
    return with_err(ValueRange(qint64(0), floordiv(vv * (100 + qq), 100) - 1), err);
}

std::optional<std::pair<qint64, int>> StepRanges::parse_decimal(const QString &text)
{
    qsizetype i = 0;
    bool neg = false;
    // A leading sign is taken once; "-13.08" yields (-1308, 2).
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) neg = text[i++] == u'-';
    qint64 digits = 0;
    int decimals = 0;
    int count = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9') return std::nullopt;
        // At most 18 digits, so the value stays inside qint64.
        if (++count > 18) return std::nullopt;
        digits = digits * 10 + (c.unicode() - u'0');
        if (point) ++decimals;
    }
    // Empty text, a lone sign or a lone point has no digits and is rejected; ".5" and "5." are
    // accepted.
    if (count == 0) return std::nullopt;
    return std::pair<qint64, int>{neg ? -digits : digits, decimals};
}

namespace {

// Brings both decimals to the larger number of decimals; the texts hold at
// most a few decimals, so the scaled values stay far inside 64 bits.
void align_decimals(std::pair<qint64, int> &a, std::pair<qint64, int> &b)
{
    // 13.2 as (132, 1) against 13.08 as (1308, 2) becomes (1320, 2).
    while (a.second < b.second) {
        a.first *= 10;
        ++a.second;
    }
    while (b.second < a.second) {
        b.first *= 10;
        ++b.second;
    }
}

} // namespace

int StepRanges::cmp_decimal(std::pair<qint64, int> a, std::pair<qint64, int> b)
{
    align_decimals(a, b);
    return a.first < b.first ? -1 : a.first > b.first ? 1 : 0;
}

StepRanges::Gap StepRanges::torque_gap(const QString &high, const QString &low) const
{
    const auto hi = parse_decimal(high);
    const auto lo = parse_decimal(low);
    // Unparsable texts and texts with more than 9 decimals compare as Ok.
    if (!hi || !lo || hi->second > 9 || lo->second > 9) return Gap::Ok;
    // high - low, exactly, at the larger number of decimals.
    auto a = *hi;
    auto b = *lo;
    align_decimals(a, b);
    // 13.2 over 13.08 gives (12, 2), equal to a gap text of 0.12, so Ok; 13.2 over 13.2 gives 0,
    // TooClose; 13.08 over 13.2 gives -12, HighBelowLow.
    const std::pair<qint64, int> gap{a.first - b.first, a.second};
    if (gap.first < 0) return Gap::HighBelowLow;
    if (cmp_decimal(gap, m_delta_dec) < 0) return Gap::TooClose;
    return Gap::Ok;
}
