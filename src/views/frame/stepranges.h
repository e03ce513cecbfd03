#pragma once
// The ranges of a fastening step's fields: the tool's speed and torque
// limits in the page's torque unit, and every limit that follows from other
// fields (target, window, high and low limits). A range whose source field
// is invalid is absent: the field then fails with a text that names the
// source, and only a fallback range limits what can be typed. The high/low
// torque gap is compared on the decimal texts, so that 13.2 - 13.08 is 0.12
// and not 0.11999... The step editor and the check before a job goes to a
// tool share them (StepRules). No widgets; any thread.

#include "db/valuerange.h"

#include <QString>

#include <optional>

// The value of a source field, none while the field is invalid.
using StepSrc = std::optional<double>;

struct DerivedRange
{
    std::optional<ValueRange> rng; // none: a source is invalid
    ValueRange filter;             // what may be typed: rng, or the fallback's range
    QString src_err;               // glossary key naming the invalid source

    bool operator==(const DerivedRange &o) const = default;
};

struct HiLoRanges
{
    DerivedRange high;
    DerivedRange low;
};

class StepRanges
{
public:
    enum class Gap {
        Ok,
        HighBelowLow, // high < low
        TooClose,     // 0 <= high - low < the minimum gap
    };

    // The tool's limits: speeds in rpm, torques already in `unit` (rounded
    // to its decimals). An invalid unit throws UnitError.
    void set_tool(const ValueRange &sp, double min_tor, double max_tor, int unit);
    // The same from torques in N.m (a spec's cN.m / 100), converted to
    // `unit`; an invalid unit counts as N.m.
    void set_tool_nm(const ValueRange &sp, double min_nm, double max_nm, int unit);

    int unit() const { return m_unit; }
    int dp() const { return m_dp; }
    // One unit of the last decimal (0.001 in N.m).
    double ulp() const;
    const ValueRange &rng_sp() const { return m_rng_sp; }
    const ValueRange &rng_tor() const { return m_rng_tor; }
    double min_tor() const { return m_min; }
    double max_tor() const { return m_max; }
    // The least gap of high over low torque: 1 % of the top torque.
    double min_delta_tor() const { return m_delta; }
    QString min_delta_tor_text() const { return m_delta_text; }
    // The highest high torque: 110 % of the top torque.
    double hi_tor_ceiling() const;

    // Joint offset. Torque target: from the target T; angle target: from
    // the high torque HT (high/low monitoring) or the top of the torque
    // window W + W x p / 100 (window monitoring).
    DerivedRange joint_offset(bool tor_target, bool window, StepSrc t, StepSrc ht, StepSrc w,
                              StepSrc p) const;
    // Threshold and downshift torque: below the same torque by one unit of
    // the last decimal.
    DerivedRange bounded_torque(bool tor_target, bool window, StepSrc t, StepSrc ht, StepSrc w,
                                StepSrc p) const;
    DerivedRange tor_win_pct(StepSrc w) const;
    DerivedRange ang_win_pct(StepSrc v) const;
    HiLoRanges hilo_torques(bool tor_target, StepSrc t) const;
    HiLoRanges hilo_angles(bool tor_target, StepSrc a) const;
    DerivedRange thres_angle(bool tor_target, bool window, bool stop_on, StepSrc a, StepSrc ha,
                             StepSrc v, StepSrc q) const;

    // The high/low torque texts against each other, exactly; texts that are
    // no plain decimal numbers compare as Ok (their own checks report them).
    Gap torque_gap(const QString &high, const QString &low) const;

    // A plain decimal text as an exact value: (digits, decimals), or none.
    static std::optional<std::pair<qint64, int>> parse_decimal(const QString &text);
    // -1, 0 or 1 as a < b, a == b, a > b.
    static int cmp_decimal(std::pair<qint64, int> a, std::pair<qint64, int> b);

private:
    double r(double v) const; // rounded to the unit's decimals
    ValueRange tor_rng(double a, double b) const;
    // The torque the joint offset and the bounded torques hang on, with
    // the key of the first invalid source.
    std::pair<double, QString> upper_torque(bool tor_target, bool window, StepSrc t, StepSrc ht,
                                            StepSrc w, StepSrc p) const;

    int m_unit = 1;
    int m_dp = 3;
    ValueRange m_rng_sp;
    ValueRange m_rng_tor;
    double m_min = 0;
    double m_max = 0;
    double m_delta = 0;
    QString m_delta_text;
    std::pair<qint64, int> m_delta_dec{0, 0};
};
