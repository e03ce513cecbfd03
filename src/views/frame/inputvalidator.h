#pragma once
// Field validation of one form. Each registered input field gets a bit in
// the form's invalid-field mask (`invalidity`), a red label while it is
// invalid and a tooltip that says why, shown for 5,000 ms beside the field
// and again on hover while the field stays invalid. Line edits are checked
// on every text change against their validator and value range, then
// against the page's own rule; other widgets by a function of the page on
// their change signal. A page enables Save when `invalidity` is empty and
// its change watcher reports a change. GUI thread only.

#include "db/valuerange.h"

#include <QHash>
#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QString>

#include <bitset>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

class QAbstractScrollArea;
class QLabel;
class QLineEdit;
class QValidator;
class QWidget;
class Tooltip;

// Forms may hold more fields than a machine word has bits.
inline constexpr int MAX_FORM_FIELDS = 256;
using FieldMask = std::bitset<MAX_FORM_FIELDS>;

inline constexpr int MSEC_FIELD_TIP = 5000;

enum class FieldType {
    Text,
    Int,
    Real,
    Signal, // not a line edit: checked on its change signal
};

struct InpField;

// A page rule: (field, text, already invalid) -> an error text, or empty.
using FieldCheck = std::function<QString(const InpField &, const QString &, bool)>;
// A glossary key, or (for a field without a range) a function of the text
// giving the message.
using ErrEnt = std::variant<QString, std::function<QString(const QString &)>>;

// Named settings of a field.
struct FieldOpts
{
    const QValidator *validator = nullptr;
    FieldCheck check{};
    QString ent_field{};   // key of the field's name in messages; empty: the label's text
    QString ent_val_req{}; // replaces the message for a missing value
    ErrEnt ent_val_err{};  // replaces the messages for a bad or out-of-range value
    int tooltip_pl = 0;    // side of the tip (TOOLTIP_PL_*), automatic by default
    bool ignore_empty = false;
};

struct InpField
{
    QWidget *wx = nullptr;
    QLabel *lb = nullptr;
    int bit = 0; // registration number: flag() is 1 << bit
    FieldType vtype = FieldType::Text;
    QString signal; // change signal of a widget that is no line edit
    // None: no range. A range without start or end: the limit is not known yet.
    std::optional<ValueRange> rng;
    Tooltip *tip = nullptr;
    const QValidator *validator = nullptr;
    FieldCheck check;
    bool ignore_empty = false;
    QString ent_field;
    QString ent_val_req;
    ErrEnt ent_val_err;

    FieldMask flag() const { return FieldMask().set(std::size_t(bit)); }
    QLineEdit *line_edit() const;
};

class InputValidator : public QObject
{
    Q_OBJECT

public:
    static const QString qss_invalid;
    static const QString qss_regular;

    // With a scroll area, tips show only for fields wholly inside its
    // viewport, and scrolling hides the tips of fields that leave it.
    explicit InputValidator(std::function<void()> after_field_update = {},
                            QAbstractScrollArea *scrollarea = nullptr, QObject *parent = nullptr);
    ~InputValidator() override;

    const FieldMask &invalidity() const { return m_invalidity; }
    // Field checks run since construction: what one edit costs in checks.
    qint64 checks() const { return m_checks; }
    bool is_valid() const { return m_invalidity.none(); }
    void set_after_field_update(std::function<void()> fn) { m_after = std::move(fn); }
    QList<InpField *> fields() const;

    // A line edit with a value type, or with a value range (integer, or real
    // when the range has decimals). Without a validator in opts a range gets
    // the shared one of the range. Registering does not validate.
    InpField &setup_field(QLineEdit *le, QLabel *lb, FieldType vtype, const FieldOpts &opts = {});
    InpField &setup_field(QLineEdit *le, QLabel *lb, const ValueRange &rng,
                          const FieldOpts &opts = {});
    // Any other widget: every emission of `signal` runs `validator` with the
    // field and the signal's arguments; it returns whether the field is
    // valid and may set the tip's text.
    template <typename W, typename C, typename... Args>
    InpField &setup_field(
        W *wx, QLabel *lb, void (C::*signal)(Args...),
        std::type_identity_t<std::function<bool(InpField &, std::decay_t<Args>...)>> validator,
        const FieldOpts &opts = {})
    {
        InpField &f = add_field(wx, lb, opts);
        f.vtype = FieldType::Signal;
        f.signal = signal_name(QMetaMethod::fromSignal(signal));
        InpField *fp = &f;
        connect(wx, signal, this, [this, fp, validator](Args... args) {
            validate_spec_field(*fp, validator(*fp, args...));
        });
        return f;
    }

    // Checks a line edit's text (the field's or the widget's) and marks it;
    // silent: no tip shown or faded; no_check: the page rule is skipped.
    void validate_field(InpField &field, const QString &text, bool silent = false,
                        bool no_check = false);
    void validate_field(QWidget *wx, const QString &text, bool silent = false,
                        bool no_check = false);
    // Marks a field by a result computed elsewhere (the road of widgets that
    // are no line edits).
    void validate_spec_field(InpField &field, bool valid);
    // Forces a field invalid or valid; a given tip replaces the tip's text.
    // It does not call after_field_update.
    void set_wx_invalid(QWidget *wx, bool invalid, const std::optional<QString> &tip = std::nullopt,
                        bool silent = false);
    // Checks line edits again on their current text (after a range or rule
    // changed); anything else is a programming error (TavoError).
    void revalidate_wx(QWidget *wx, bool silent = false, bool no_check = false);
    void revalidate_wxs(const QList<QWidget *> &wxs, bool silent = false);
    // Replaces a field's range, and the line edit's validator with the
    // shared one of the new range, unless the page gave its own validator.
    void set_field_range(QWidget *wx, const std::optional<ValueRange> &rng);

    // The field of a registered widget (TavoError otherwise), or null.
    InpField &wx_inp(QWidget *wx) const;
    InpField *get_inp(QWidget *wx) const;
    // The field's bit when it is invalid, else nothing.
    FieldMask wx_invalidity(QWidget *wx) const;

    // Every field valid: mask empty, tips hidden at once and emptied,
    // labels regular.
    void clear_invalidity();
    // Every tip hidden at once (pages call it on hide and before a box).
    void hide_tips();
    // Tips of fields not wholly inside the scroll area's viewport, at once.
    void hide_outside_tips();
    // Tips hidden at once; invalid line edits checked again silently, so
    // their tip texts follow the new language without showing.
    void retranslate();

    static bool is_wx_in_viewport(const QWidget *wx, const QWidget *view);

private:
    InpField &add_field(QWidget *wx, QLabel *lb, const FieldOpts &opts);
    static QString signal_name(const QMetaMethod &method);
    void mark(InpField &field, bool invalid, bool silent);
    bool tip_may_show(const InpField &field) const;
    QString field_name(const InpField &field) const;
    QString error_text(const InpField &field, const QString &text) const;

    std::function<void()> m_after;
    QPointer<QAbstractScrollArea> m_scrollarea;
    FieldMask m_invalidity;
    qint64 m_checks = 0;
    std::vector<std::unique_ptr<InpField>> m_fields;
    QHash<QWidget *, InpField *> m_inps;
};
