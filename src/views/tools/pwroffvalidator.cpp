/*
 * Implements the power-off time check: an empty entry stays intermediate, non-digits or more than
 * four characters are invalid, and one function-local static instance is shared.
 */
#include "views/tools/pwroffvalidator.h"

#include "store/recdefs.h"

QValidator::State PwrOffValidator::validate(QString &input, int &pos) const
{
    Q_UNUSED(pos);
    if (input.isEmpty()) return Intermediate;
    if (input.size() > 4) return Invalid;
    for (const QChar c : std::as_const(input))
        if (c < u'0' || c > u'9') return Invalid;
    const qint64 v = input.toLongLong();
    // A number out of the range stays intermediate, so typing can continue.
    if (v == 0 || RNG_TOOL_PWR_OFF_TIME_SP.contains(QVariant(v))) return Acceptable;
    return Intermediate;
}

const PwrOffValidator &PwrOffValidator::shared()
{
    static const PwrOffValidator instance;
    return instance;
}
