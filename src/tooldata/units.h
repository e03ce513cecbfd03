#pragma once
// Torque units, the one conversion rule every screen, record and Modbus value
// goes through (kgf.cm as the pivot), and the station's rounding: half away
// from zero with a small bias that absorbs binary fractions.
// Constant tables and pure functions: any thread.

#include "core/error.h"

#include <QString>

#include <array>
#include <functional>

constexpr int TOR_UNIT_KGFM = 0;
constexpr int TOR_UNIT_NM = 1;
constexpr int TOR_UNIT_KGFCM = 2;
constexpr int TOR_UNIT_INLBS = 3;
constexpr int TOR_UNIT_CNM = 4;
constexpr int MAX_TOR_UNITS = 5;

// Glossary keys of the unit names, by index.
inline constexpr std::array<const char *, MAX_TOR_UNITS> TOR_UNITS = {
    "TOR_UNIT_KGFM", "TOR_UNIT_NM", "TOR_UNIT_KGFCM", "TOR_UNIT_INLBS", "TOR_UNIT_CNM"};

constexpr int TOR_UNIT_DP_KGFM = 4;
constexpr int TOR_UNIT_DP_NM = 3;
constexpr int TOR_UNIT_DP_KGFCM = 2;
constexpr int TOR_UNIT_DP_INLBS = 2;
constexpr int TOR_UNIT_DP_CNM = 1;
inline constexpr std::array<int, MAX_TOR_UNITS> TOR_UNIT_DPS = {
    TOR_UNIT_DP_KGFM, TOR_UNIT_DP_NM, TOR_UNIT_DP_KGFCM, TOR_UNIT_DP_INLBS, TOR_UNIT_DP_CNM};
inline constexpr std::array<int, MAX_TOR_UNITS> conv_dps = TOR_UNIT_DPS;

// 10 to the power of the unit's decimals: Modbus carries torque x this.
constexpr int TOR_UNIT_MUL_KGFM = 10000;
constexpr int TOR_UNIT_MUL_NM = 1000;
constexpr int TOR_UNIT_MUL_KGFCM = 100;
constexpr int TOR_UNIT_MUL_INLBS = 100;
constexpr int TOR_UNIT_MUL_CNM = 10;
inline constexpr std::array<int, MAX_TOR_UNITS> TOR_UNIT_MULS = {
    TOR_UNIT_MUL_KGFM, TOR_UNIT_MUL_NM, TOR_UNIT_MUL_KGFCM, TOR_UNIT_MUL_INLBS, TOR_UNIT_MUL_CNM};

// Exact factors the tools use; not the physical constants (10.2, not 10.19716).
inline constexpr std::array<double, MAX_TOR_UNITS> to_kgfcm_factors = {100, 10.2, 1, 1.152, 0.102};
inline constexpr std::array<double, MAX_TOR_UNITS> kgfcm_factors = {0.01, 0.0980392156, 1, 0.86805,
                                                                    9.80392156};

// A unit index outside 0..MAX_TOR_UNITS-1.
class UnitError : public TavoError
{
public:
    using TavoError::TavoError;
};

// A value that has no whole-number form (NaN, infinite, beyond 64 bits).
class RoundError : public TavoError
{
public:
    using TavoError::TavoError;
};

constexpr bool is_tor_unit(qint64 unit)
{
    return unit >= 0 && unit < MAX_TOR_UNITS;
}

// Throws UnitError "torque unit <u> out of range (0..4)" for an invalid index.
void check_tor_unit(qint64 unit);

// Decimals of a unit (checked).
int tor_unit_dp(qint64 unit);

// Rounds half away from zero to `dp` decimals (bias 0.500000000001).
double fround(double v, int dp = 0);
// fround to 0 decimals as an integer; throws RoundError "cannot round <v> to
// a whole number" for NaN, infinities and values beyond 64 bits.
qint64 fround_int(double v);
// The same rounding written with exactly `dp` decimals; never "-0.00".
QString frounds(double v, int dp = 0);

// `val` in unit `unita` converted to `unitb`, rounded to unitb's decimals.
double conv_tor(double val, int unita, int unitb = TOR_UNIT_KGFCM);

using RoundFn = std::function<double(double, int)>;
// A converter x -> x * factor / scale, rounded with `roundf` to unitb's
// decimals (no rounding when roundf is empty).
std::function<double(double)> get_tor_conv(int unita, int unitb, double scale = 1,
                                           RoundFn roundf = fround);
