/*
 * Builds the shared validators. Each regex validator is made once inside a function-local static
 * and is held for the whole run. RangeNumValidator does its number checking in the static
 * state_of, so other code can ask for a verdict without an object. ValidatorRegistry caches one
 * RangeNumValidator per key built from the bounds' text and the decimals, so identical ranges
 * share one validator. The free req_* functions all go through the single registry from
 * validator_registry.
 */
#include "views/frame/validators.h"

#include "db/valuerange.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <cmath>

namespace {

// Digits are written [0-9]: \d would take other scripts' digits too.
const QValidator *regex_validator(const QString &pattern,
                                  QRegularExpression::PatternOptions opts = {})
{
    // Returns a new heap object; each caller keeps it in a function-local static, so it is built
    // on first call and never freed.
    return new QRegularExpressionValidator(QRegularExpression(pattern, opts));
}

QString bound_text(const QVariant &v)
{
    // An absent bound contributes empty text to the key: a range with only an end of 5 gets
    // "i::5".
    return v.isValid() ? v.toString() : QString();
}

int int_digits(const QVariant &v)
{
    // Counts the integer digits of the magnitude. 0.5 gives 1, 150 gives floor(log10 150)+1 = 3,
    // and -1000 gives 4.
    const double a = std::floor(std::fabs(v.toDouble()));
    return a < 1 ? 1 : int(std::floor(std::log10(a))) + 1;
}

} // namespace

const QValidator *acc_validator()
{
    static const QValidator *const v = regex_validator(QStringLiteral("^[a-zA-Z0-9]{4,10}$"));
    return v;
}

const QValidator *pwd_validator()
{
    static const QValidator *const v = regex_validator(QStringLiteral("^([0-9]{4,10})?$"));
    return v;
}

const QValidator *strict_fname_validator()
{
    static const QValidator *const v =
        regex_validator(QStringLiteral("^[a-zA-Z0-9 \\-_.@#$\\[\\]()~]+$"));
    return v;
}

const QValidator *fname_validator()
{
    static const QValidator *const v = regex_validator(QStringLiteral("^[^\\\\/:*?\"'<>|]+$"));
    return v;
}

const QValidator *common_obj_name_validator()
{
    // With Unicode properties, \w matches letters and digits of any script plus "_".
    static const QValidator *const v = regex_validator(
        QStringLiteral("^[\\w.\\-]+$"), QRegularExpression::UseUnicodePropertiesOption);
    return v;
}

RangeNumValidator::RangeNumValidator(const QVariant &start, const QVariant &end, int dp,
                                     QObject *parent)
    : QValidator(parent), m_start(start), m_end(end), m_dp(qMax(0, dp))
{
}

QValidator::State RangeNumValidator::validate(QString &input, int &pos) const
{
    // Only judges the text: it neither edits the input nor moves the cursor.
    Q_UNUSED(pos);
    return state_of(input, m_start, m_end, m_dp);
}

QValidator::State RangeNumValidator::state_of(const QString &text, const QVariant &start,
                                              const QVariant &end, int dp)
{
    // An empty field can still be typed into, so it is Intermediate, not Invalid.
    if (text.isEmpty()) return Intermediate;
    // Captures the sign, the integer digits, the point with its decimals, and the decimals alone;
    // anything else is Invalid.
    static const QRegularExpression re(QStringLiteral("^(-?)([0-9]*)(\\.([0-9]*))?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return Invalid;
    const bool bounded = start.isValid() && end.isValid();
    // A minus sign is allowed when either bound is missing or either bound is below 0.
    const bool allow_neg = !bounded || start.toDouble() < 0 || end.toDouble() < 0;
    // 0 means no digit limit and applies only when a bound is missing. With 0..150 the limit is 3,
    // so "1500" is Invalid.
    const int max_int_digits = bounded ? qMax(int_digits(start), int_digits(end)) : 0;
    const bool neg = !m.captured(1).isEmpty();
    const QString ints = m.captured(2);
    const bool point = m.capturedLength(3) > 0;
    const QString decs = m.captured(4);
    if (neg && !allow_neg) return Invalid;
    // With dp 2, "1.234" is Invalid, while "1." and "-" (when negatives are allowed) are
    // Intermediate.
    if (point && qMax(0, dp) == 0) return Invalid;
    if (decs.size() > qMax(0, dp)) return Invalid;
    if (max_int_digits > 0 && ints.size() > max_int_digits) return Invalid;
    if (ints.isEmpty() || (point && decs.isEmpty())) return Intermediate;
    if (bounded) {
        // A value outside the bounds is not acceptable: it may still be the
        // start of one inside them, so it can be typed on.
        const double v = text.toDouble();
        // The bounds may come in either order.
        const double lo = qMin(start.toDouble(), end.toDouble());
        const double hi = qMax(start.toDouble(), end.toDouble());
        if (v < lo || v > hi) return Intermediate;
    }
    return Acceptable;
}

const QValidator *ValidatorRegistry::request(const QString &key, const QVariant &start,
                                             const QVariant &end, int dp)
{
    // A key is built once on first request; later requests with the same key return that same
    // object.
    auto it = m_book.find(key);
    if (it == m_book.end())
        it = m_book.emplace(key, std::make_unique<RangeNumValidator>(start, end, dp)).first;
    return it->second.get();
}

const QValidator *ValidatorRegistry::req_int(const QVariant &start, const QVariant &end)
{
    return request(QStringLiteral("i:%1:%2").arg(bound_text(start), bound_text(end)), start, end,
                   0);
}

const QValidator *ValidatorRegistry::req_float(const QVariant &start, const QVariant &end, int dp)
{
    // %1 and %2 take the bound texts, then the chained arg fills %3 with the decimals.
    return request(QStringLiteral("f:%1:%2:%3").arg(bound_text(start), bound_text(end)).arg(dp),
                   start, end, dp);
}

const QValidator *ValidatorRegistry::req_vrng(const ValueRange &rng)
{
    // Any range with decimals gets a real validator; 0 decimals gets an integer one.
    return rng.dp() > 0 ? req_float(rng.start(), rng.end(), rng.dp())
                        : req_int(rng.start(), rng.end());
}

ValidatorRegistry &validator_registry()
{
    // Owns every cached validator through its map, for the whole run.
    static ValidatorRegistry registry;
    return registry;
}

const QValidator *req_int_validator(const QVariant &start, const QVariant &end)
{
    return validator_registry().req_int(start, end);
}

const QValidator *req_float_validator(const QVariant &start, const QVariant &end, int dp)
{
    return validator_registry().req_float(start, end, dp);
}

const QValidator *req_vrng_validator(const ValueRange &rng)
{
    return validator_registry().req_vrng(rng);
}
