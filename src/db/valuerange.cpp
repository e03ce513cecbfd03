/*
 * Builds and queries closed numeric ranges whose bounds are QVariants holding qint64, double or
 * nothing (an absent bound). from_bounds normalises each bound and, when the two kinds differ,
 * turns both into doubles, so is_integral, contains, range and length can rely on matching kinds.
 * Comparisons go through cmp, which is exact for two integers and uses doubles otherwise.
 */
#include "db/valuerange.h"

#include "core/numfmt.h"
#include "db/dberror.h"

#include <QHashFunctions>

#include <cmath>

// Any integer kind becomes qint64, any real kind becomes double, and an invalid variant stays
// absent; anything else, a string included, throws DbError instead of being read as a number.
static QVariant normBound(const QVariant &v)
{
    if (!v.isValid()) return QVariant();
    if (is_integer_variant(v)) return QVariant(v.toLongLong());
    if (is_real_variant(v)) return QVariant(v.toDouble());
    throw DbError(QStringLiteral("ValueRange bound is not a number: %1").arg(value_repr(v)));
}

ValueRange ValueRange::from_bounds(const QVariant &start, const QVariant &end, int dp)
{
    ValueRange r;
    r.m_start = normBound(start);
    r.m_end = normBound(end);
    // Keep both bounds of one kind so that comparisons and the text form agree.
    if (r.is_valid() && r.m_start.typeId() != r.m_end.typeId()) {
        // Example: bounds 1 and 2.5 arrive as qint64 and double and become 1.0 and 2.5, so
        // is_integral then reports false.
        r.m_start = QVariant(r.m_start.toDouble());
        r.m_end = QVariant(r.m_end.toDouble());
    }
    r.m_dp = dp;
    return r;
}

bool ValueRange::is_integral() const
{
    return is_valid() && m_start.typeId() == QMetaType::LongLong &&
           m_end.typeId() == QMetaType::LongLong;
}

// -1, 0, 1 for a < b, a == b, a > b, comparing integers exactly.
static int cmp(const QVariant &a, const QVariant &b)
{
    // Integers compare as qint64 so values above 2^53 keep an exact order that a double comparison
    // could lose.
    if (is_integer_variant(a) && is_integer_variant(b)) {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool ValueRange::contains(const QVariant &v) const
{
    if (!is_valid() || !(is_integer_variant(v) || is_real_variant(v))) return false;
    // NaN is neither below nor above anything, so cmp would call it equal to both bounds and
    // contains would accept it; it is refused here instead.
    if (is_real_variant(v) && std::isnan(v.toDouble())) return false;
    // Bounds may be in either order: for bounds 10 and 2, lo is 2 and hi is 10, so 5 is contained.
    const bool reversed = cmp(m_start, m_end) > 0;
    const QVariant &lo = reversed ? m_end : m_start;
    const QVariant &hi = reversed ? m_start : m_end;
    return cmp(lo, v) <= 0 && cmp(v, hi) <= 0;
}

QList<qint64> ValueRange::range(qint64 step) const
{
    if (!is_integral())
        throw DbError(QStringLiteral("%1.range() needs integer bounds").arg(toString()));
    if (step == 0) throw DbError(QStringLiteral("%1.range() step must not be 0").arg(toString()));
    const qint64 s = m_start.toLongLong(), e = m_end.toLongLong();
    QList<qint64> out;
    if (step > 0) {
        // Step 2 over bounds 0 and 5 gives 0, 2, 4; a start above the end gives an empty list for
        // either sign of step.
        for (qint64 v = s; v <= e; v += step)
            out.append(v);
    } else {
        // A negative step walks down from the end: bounds 0 and 5 with step -2 give 5, 3, 1.
        for (qint64 v = e; v >= s; v += step)
            out.append(v);
    }
    return out;
}

qint64 ValueRange::length() const
{
    if (!is_valid()) return 0;
    if (is_integral()) {
        const qint64 s = m_start.toLongLong(), e = m_end.toLongLong();
        // Example: 3 to 7 gives 5; reversed 7 to 3 gives 3 - 7 - 1 = -5, so the sign shows the
        // direction.
        return s <= e ? e - s + 1 : e - s - 1;
    }
    const double s = m_start.toDouble(), e = m_end.toDouble();
    // Reals use the same formula and then drop the fraction: 0.5 to 2.0 gives 2.5, hence 2.
    return qint64(s <= e ? e - s + 1 : e - s - 1);
}

static QString boundText(const QVariant &v)
{
    return v.isValid() ? value_text(v) : QStringLiteral("None");
}

QString ValueRange::toString() const
{
    return QStringLiteral("ValueRange(%1, %2)").arg(boundText(m_start), boundText(m_end));
}

bool ValueRange::operator==(const ValueRange &o) const
{
    auto same = [](const QVariant &a, const QVariant &b) {
        if (a.isValid() != b.isValid()) return false;
        // Two absent bounds match; present ones must share type as well as value, so qint64 1 and
        // double 1.0 differ.
        return !a.isValid() || (a.typeId() == b.typeId() && a == b);
    };
    return m_dp == o.m_dp && same(m_start, o.m_start) && same(m_end, o.m_end);
}

size_t qHash(const ValueRange &r, size_t seed)
{
    return qHashMulti(seed, r.start().toDouble(), r.end().toDouble(), r.dp(), r.has_start(),
                      r.has_end());
}
