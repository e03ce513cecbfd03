#pragma once
// The validator of a tool's power-off time: whole seconds, either 0 (never)
// or 600 to 3600, typed as at most four digits. Anything between is left
// standing as intermediate so the field shows why it is refused, while a
// fifth digit, a sign or a point cannot be typed at all. Stateless; any
// thread.

#include <QValidator>

class PwrOffValidator : public QValidator
{
    Q_OBJECT

public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override;

    // The one instance the tool settings share.
    static const PwrOffValidator &shared();
};
