#include "tooldata/units.h"

#include "core/numfmt.h"

#include <cmath>
#include <iterator>

namespace {

constexpr double kBias = 0.500000000001;

// 10^dp: the powers up to 10^22 are exact doubles, the same as std::pow
// gives, without its cost on every torque converted.
double ten_to(int dp)
{
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (dp >= 0 && dp < int(std::size(kPowers))) return kPowers[dp];
    return std::pow(10.0, dp);
}

// The rounded value scaled by 10^dp (a whole number held as a double).
double scaled_round(double v, int dp)
{
    const double m = ten_to(dp);
    return v >= 0 ? std::floor(v * m + kBias) : std::ceil(v * m - kBias);
}

double unit_factor(int unita, int unitb)
{
    double f = 1;
    if (unita != unitb) {
        if (unita != TOR_UNIT_KGFCM) f *= to_kgfcm_factors[size_t(unita)];
        if (unitb != TOR_UNIT_KGFCM) f *= kgfcm_factors[size_t(unitb)];
    }
    return f;
}

} // namespace

void check_tor_unit(qint64 unit)
{
    if (!is_tor_unit(unit))
        throw UnitError(
            QStringLiteral("torque unit %1 out of range (0..%2)").arg(unit).arg(MAX_TOR_UNITS - 1));
}

int tor_unit_dp(qint64 unit)
{
    check_tor_unit(unit);
    return TOR_UNIT_DPS[size_t(unit)];
}

double fround(double v, int dp)
{
    if (!std::isfinite(v)) return v;
    if (dp == 0) return scaled_round(v, 0) + 0.0; // + 0.0 turns -0.0 into 0.0
    return scaled_round(v, dp) / ten_to(dp) + 0.0;
}

qint64 fround_int(double v)
{
    const double r = fround(v, 0);
    // 2^63 is exact as a double; casting anything at or past it is undefined.
    constexpr double lim = 9223372036854775808.0;
    if (!(r >= -lim && r < lim))
        throw RoundError(QStringLiteral("cannot round %1 to a whole number").arg(fmt_real(v)));
    return qint64(r);
}

QString frounds(double v, int dp)
{
    if (!std::isfinite(v)) return QString::number(v);
    const double n = scaled_round(v, dp);
    QString digits = QString::number(std::fabs(n), 'f', 0);
    if (digits.size() <= dp) digits = QString(dp + 1 - digits.size(), u'0') + digits;
    if (dp > 0) digits.insert(digits.size() - dp, u'.');
    return n < 0 ? u'-' + digits : digits;
}

double conv_tor(double val, int unita, int unitb)
{
    check_tor_unit(unita);
    check_tor_unit(unitb);
    // Two multiplications in this order, as the tools do; one combined factor
    // could differ in the last bit and round the other way.
    if (unita != unitb) {
        if (unita != TOR_UNIT_KGFCM) val *= to_kgfcm_factors[size_t(unita)];
        if (unitb != TOR_UNIT_KGFCM) val *= kgfcm_factors[size_t(unitb)];
    }
    return fround(val, TOR_UNIT_DPS[size_t(unitb)]);
}

std::function<double(double)> get_tor_conv(int unita, int unitb, double scale, RoundFn roundf)
{
    check_tor_unit(unita);
    check_tor_unit(unitb);
    const double f = unit_factor(unita, unitb);
    const int dp = TOR_UNIT_DPS[size_t(unitb)];
    if (!roundf) return [f, scale](double x) { return x * f / scale; };
    return [f, scale, dp, roundf](double x) { return roundf(x * f / scale, dp); };
}
