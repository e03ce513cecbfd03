#pragma once
// Validators that the pages share, one object each for the whole run: the
// account, password and file-name validators of the dialogs, the name
// validator of jobs, sequences, steps, tools and the device, and the number
// validators of value ranges, one per range. Widgets do not own them.
// GUI thread only.

#include <QString>
#include <QValidator>
#include <QVariant>

#include <map>
#include <memory>

class ValueRange;

// 4 to 10 ASCII letters or digits.
const QValidator *acc_validator();
// 4 to 10 decimal digits, or the empty text (no password).
const QValidator *pwd_validator();
// ASCII letters, digits, blank and - _ . @ # $ [ ] ( ) ~ (a configuration copy).
const QValidator *strict_fname_validator();
// Any characters but \ / : * ? " ' < > | (a tool image file).
const QValidator *fname_validator();
// Letters and digits of any script, "_", "." and "-".
const QValidator *common_obj_name_validator();

// A number validator of a value range: it takes the characters a value in
// the range can have (digits, a minus sign when the range reaches below 0,
// at most dp decimals, no more integer digits than the larger bound has) and
// accepts a complete number written with them only within the bounds (in
// either order); one outside them stays intermediate, so that it can be
// typed on and the field check names the range. An absent bound lifts its
// limits.
class RangeNumValidator : public QValidator
{
    Q_OBJECT

public:
    RangeNumValidator(const QVariant &start, const QVariant &end, int dp,
                      QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;
    // What such a validator answers for `text`, without one.
    static State state_of(const QString &text, const QVariant &start, const QVariant &end, int dp);

    int decimals() const { return m_dp; }

private:
    QVariant m_start;
    QVariant m_end;
    int m_dp;
};

// Number validators shared by range: integers under "i:<start>:<end>",
// reals under "f:<start>:<end>:<dp>", each made on first request.
class ValidatorRegistry
{
public:
    const QValidator *req_int(const QVariant &start, const QVariant &end);
    const QValidator *req_float(const QVariant &start, const QVariant &end, int dp);
    // req_float for a range with decimals, else req_int.
    const QValidator *req_vrng(const ValueRange &rng);

    const std::map<QString, std::unique_ptr<QValidator>> &book() const { return m_book; }

private:
    const QValidator *request(const QString &key, const QVariant &start, const QVariant &end,
                              int dp);

    std::map<QString, std::unique_ptr<QValidator>> m_book;
};

// The one registry of the run.
ValidatorRegistry &validator_registry();
const QValidator *req_int_validator(const QVariant &start, const QVariant &end);
const QValidator *req_float_validator(const QVariant &start, const QVariant &end, int dp);
const QValidator *req_vrng_validator(const ValueRange &rng);
