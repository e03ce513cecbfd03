#include "qtx/xdefs.h"

#include <QIntValidator>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

QStdFloatValidator::QStdFloatValidator(double lowest, double highest, int decimals, QObject *parent)
    : QDoubleValidator(lowest, highest, decimals, parent)
{
    setNotation(QDoubleValidator::StandardNotation);
}

namespace {

// Made once and kept to the end of the process: widgets hold plain pointers
// to their validator, and a static object would be destroyed after the
// application it belongs to.
QValidator *regex_validator(const QString &pattern)
{
    return new QRegularExpressionValidator(QRegularExpression(pattern));
}

} // namespace

QValidator *int_validator()
{
    static QValidator *const v = new QIntValidator();
    return v;
}

QValidator *digits_validator()
{
    static QValidator *const v = regex_validator(QStringLiteral("[0-9]+"));
    return v;
}

QValidator *alphanum_validator()
{
    static QValidator *const v = regex_validator(QStringLiteral("[a-zA-Z0-9]+"));
    return v;
}

QValidator *printable_validator()
{
    static QValidator *const v = regex_validator(QStringLiteral("[ -~]+"));
    return v;
}

const QIcon &QNoneIcon()
{
    static const QIcon icon;
    return icon;
}
