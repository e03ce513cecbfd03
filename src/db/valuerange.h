#pragma once
// Closed value range: both bounds inclusive, integers or reals, with the
// number of decimals of its values (`dp`, 0 = integers). For a text the range
// bounds its length in characters. A bound may be absent: the limit is not
// known yet, and nothing is contained. Fixed after construction; any thread.

#include <QList>
#include <QString>
#include <QVariant>

#include <concepts>
#include <utility>

template <typename T>
concept RangeBound = std::is_arithmetic_v<T>;

class ValueRange
{
public:
    // No bounds at all (an absent range).
    ValueRange() = default;
    // 0 up to `end`.
    template <RangeBound A> explicit ValueRange(A end) : ValueRange(A(0), end) {}
    // `start` up to `end`; integers when both bounds are integers, else reals.
    template <RangeBound A, RangeBound B> ValueRange(A start, B end, int dp = 0) : m_dp(dp)
    {
        if constexpr (std::is_integral_v<A> && std::is_integral_v<B>) {
            m_start = QVariant(qint64(start));
            m_end = QVariant(qint64(end));
        } else {
            m_start = QVariant(double(start));
            m_end = QVariant(double(end));
        }
    }
    // Bounds given as values (qint64, double or NULL for an absent bound).
    static ValueRange from_bounds(const QVariant &start, const QVariant &end, int dp = 0);

    QVariant start() const { return m_start; }
    QVariant end() const { return m_end; }
    int dp() const { return m_dp; }
    bool has_start() const { return m_start.isValid(); }
    bool has_end() const { return m_end.isValid(); }
    // Both bounds known.
    bool is_valid() const { return has_start() && has_end(); }
    bool is_integral() const;

    // True when v (a number) lies between the bounds, inclusive, in either
    // order of the bounds; false for a non-number or an incomplete range.
    bool contains(const QVariant &v) const;
    std::pair<QVariant, QVariant> tuple() const { return {m_start, m_end}; }
    // start, start+step, ... up to end; a negative step gives end, end+step,
    // ... down to start. Integer bounds only (DbError otherwise, or for step 0).
    QList<qint64> range(qint64 step = 1) const;
    // end - start + 1; for a reversed range end - start - 1. Integer part for reals.
    qint64 length() const;
    // "ValueRange(<start>, <end>)".
    QString toString() const;

    bool operator==(const ValueRange &o) const;
    bool operator!=(const ValueRange &o) const { return !(*this == o); }

private:
    QVariant m_start;
    QVariant m_end;
    int m_dp = 0;
};

size_t qHash(const ValueRange &r, size_t seed = 0);
