/*
 * Validates a form's input fields and shows why a value is refused. Each registered widget gets an
 * InpField with the next bit, a tooltip owned by the validator and an optional caption label. Line
 * edits are validated on every text change. validate_field builds an error text from the range,
 * the empty rule and the QValidator, then lets the field's own check add an error. mark then sets
 * the field's bit in the invalidity mask, shows or hides the tip and colours the label, and the
 * page's callback runs. With a scroll area, scrolling hides the tips of fields that leave the
 * viewport.
 */
#include "views/frame/inputvalidator.h"

#include "core/error.h"
#include "core/lang.h"
#include "qtx/tooltip.h"
#include "qtx/wxutils.h"
#include "views/frame/validators.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QValidator>

// These sheets are set on the caption label itself. Each gives a red or white colour plus a dimmer
// shade for the disabled state.
const QString InputValidator::qss_invalid =
    QStringLiteral("QLabel{color:#f00;}QLabel:disabled{color:#f44;}");
const QString InputValidator::qss_regular =
    QStringLiteral("QLabel{color:#fff;}QLabel:disabled{color:#888;}");

namespace {

// The message key the page gave, else the default.
QString key_or(const QString &given, const char *def)
{
    return given.isEmpty() ? QString::fromLatin1(def) : given;
}

QString err_key_or(const ErrEnt &ent, const char *def)
{
    // Only a string alternative of ErrEnt is used as a key; an empty string or the function
    // alternative falls back to the default key.
    const QString *key = std::get_if<QString>(&ent);
    return key ? key_or(*key, def) : QString::fromLatin1(def);
}

bool validator_accepts(const QValidator *validator, const QString &text)
{
    if (!validator) return true;
    // validate needs a modifiable string and position, so a copy is passed. Only Acceptable
    // counts: an Intermediate answer, such as a partly typed number, is refused. Without a
    // validator any text passes.
    QString copy = text;
    int pos = 0;
    return validator->validate(copy, pos) == QValidator::Acceptable;
}

} // namespace

QLineEdit *InpField::line_edit() const
{
    return qobject_cast<QLineEdit *>(wx);
}

InputValidator::InputValidator(std::function<void()> after_field_update,
                               QAbstractScrollArea *scrollarea, QObject *parent)
    : QObject(parent), m_after(std::move(after_field_update)), m_scrollarea(scrollarea)
{
    if (scrollarea) {
        // Both scroll bars trigger the hiding, so tips do not float over content that has scrolled
        // away from their field.
        for (QScrollBar *bar : {scrollarea->horizontalScrollBar(), scrollarea->verticalScrollBar()})
            connect(bar, &QScrollBar::valueChanged, this, &InputValidator::hide_outside_tips);
    }
}

InputValidator::~InputValidator() = default;

QList<InpField *> InputValidator::fields() const
{
    QList<InpField *> out;
    for (const auto &f : m_fields)
        out.append(f.get());
    return out;
}

QString InputValidator::signal_name(const QMetaMethod &method)
{
    return QString::fromLatin1(method.name());
}

InpField &InputValidator::add_field(QWidget *wx, QLabel *lb, const FieldOpts &opts)
{
    // A widget may be registered only once.
    if (m_inps.contains(wx))
        throw TavoError(
            QStringLiteral("InputValidator: %1 is registered already").arg(wx->objectName()));
    // The limit keeps every bit within the FieldMask width that the invalidity mask uses.
    if (m_fields.size() >= std::size_t(MAX_FORM_FIELDS))
        throw TavoError(
            QStringLiteral("InputValidator: a form holds at most %1 fields").arg(MAX_FORM_FIELDS));
    auto f = std::make_unique<InpField>();
    f->wx = wx;
    f->lb = lb;
    f->bit = int(m_fields.size());
    f->validator = opts.validator;
    f->check = opts.check;
    f->ignore_empty = opts.ignore_empty;
    f->ent_field = opts.ent_field;
    f->ent_val_req = opts.ent_val_req;
    f->ent_val_err = opts.ent_val_err;
    // The tip is parented to the validator, so it is deleted with it. Hovering shows the tip only
    // while the field's bit is invalid, and that needs the widget's hover attribute. The bit is
    // captured by value because the field object is moved into the list.
    auto *tip = new Tooltip(wx, QString(), MSEC_FIELD_TIP, opts.tooltip_pl);
    tip->setParent(this);
    const int bit = f->bit;
    tip->set_hover_enter_show_check([this, bit] { return m_invalidity.test(std::size_t(bit)); });
    wx->setAttribute(Qt::WA_Hover);
    f->tip = tip;
    // unique_ptr keeps the field's address fixed, so the reference and the pointer in m_inps stay
    // valid after the move into m_fields.
    InpField &ref = *f;
    m_inps.insert(wx, f.get());
    m_fields.push_back(std::move(f));
    return ref;
}

InpField &InputValidator::setup_field(QLineEdit *le, QLabel *lb, FieldType vtype,
                                      const FieldOpts &opts)
{
    InpField &f = add_field(le, lb, opts);
    f.vtype = vtype;
    if (f.validator) le->setValidator(f.validator);
    InpField *fp = &f;
    // Every text change is validated, setText included, and each validation runs the page's
    // callback.
    connect(le, &QLineEdit::textChanged, this,
            [this, fp](const QString &text) { validate_field(*fp, text); });
    return f;
}

InpField &InputValidator::setup_field(QLineEdit *le, QLabel *lb, const ValueRange &rng,
                                      const FieldOpts &opts)
{
    FieldOpts o = opts;
    // A range validator is used only when the page gave none. A range with decimal places makes
    // the field Real; with none it is Int.
    if (!o.validator) o.validator = req_vrng_validator(rng);
    InpField &f = setup_field(le, lb, rng.dp() > 0 ? FieldType::Real : FieldType::Int, o);
    f.rng = rng;
    return f;
}

void InputValidator::set_field_range(QWidget *wx, const std::optional<ValueRange> &rng)
{
    InpField &f = wx_inp(wx);
    // Computed before the range is overwritten. It is true when there was no range or the field
    // still uses the validator the old range produced, so a validator the page supplied is kept.
    // Removing the range leaves vtype and validator as they were.
    const bool shared = !f.rng || f.validator == req_vrng_validator(*f.rng);
    f.rng = rng;
    if (!rng) return;
    f.vtype = rng->dp() > 0 ? FieldType::Real : FieldType::Int;
    if (shared) {
        f.validator = req_vrng_validator(*rng);
        if (QLineEdit *le = f.line_edit()) le->setValidator(f.validator);
    }
}

InpField *InputValidator::get_inp(QWidget *wx) const
{
    return m_inps.value(wx, nullptr);
}

InpField &InputValidator::wx_inp(QWidget *wx) const
{
    InpField *f = get_inp(wx);
    if (!f)
        throw TavoError(QStringLiteral("InputValidator: %1 is not registered")
                            .arg(wx ? wx->objectName() : QStringLiteral("null")));
    return *f;
}

FieldMask InputValidator::wx_invalidity(QWidget *wx) const
{
    // flag() is the field's single bit, so the result is empty unless this field is invalid.
    return wx_inp(wx).flag() & m_invalidity;
}

QString InputValidator::field_name(const InpField &field) const
{
    // A glossary key given for the field wins over the label's current text.
    if (!field.ent_field.isEmpty()) return fent(field.ent_field);
    return field.lb ? field.lb->text() : QString();
}

QString InputValidator::error_text(const InpField &f, const QString &text) const
{
    const bool is_text = f.vtype == FieldType::Text;
    if (f.rng) {
        // Every range message is rendered with the bounds as val1 and val2.
        const GlosValues bounds{{QStringLiteral("val1"), f.rng->start()},
                                {QStringLiteral("val2"), f.rng->end()}};
        const bool known = f.rng->is_valid();
        // An empty field passes when empties are ignored. Otherwise it asks for a value, in the
        // range when the range is valid.
        if (text.isEmpty()) {
            if (f.ignore_empty) return {};
            if (!known) return fent(err_key_or(f.ent_val_err, "FIELD_V_REQUIRED"), bounds);
            return fent(key_or(f.ent_val_req, "FIELD_VAL_RANGE_REQUIRED"), bounds);
        }
        // The glossary has no text for the key the design names here.
        if (!known) return fent(err_key_or(f.ent_val_err, "FIELD_RANGE_CANNOT_GET"), bounds);
        bool ok = false;
        const QVariant value = f.vtype == FieldType::Real ? QVariant(text.toDouble(&ok))
                                                          : QVariant(text.toLongLong(&ok));
        // A number the filter refuses only for its bounds is out of the range
        // and is told so; any other refusal asks for a value in the range.
        const bool out = ok && !f.rng->contains(value);
        if (out) return fent(err_key_or(f.ent_val_err, "FIELD_VAL_OUT_OF_RANGE"), bounds);
        if (!ok || !validator_accepts(f.validator, text))
            return fent(err_key_or(f.ent_val_err, "FIELD_VAL_RANGE_REQUIRED"), bounds);
        return {};
    }
    // Without a range, messages name the field as vname, and Text fields use their own keys.
    const GlosValues vname{{QStringLiteral("vname"), field_name(f)}};
    if (text.isEmpty()) {
        if (f.ignore_empty) return {};
        return fent(key_or(f.ent_val_req, is_text ? "FIELD_VN_REQUIRED" : "FIELD_V_REQUIRED"),
                    vname);
    }
    if (!validator_accepts(f.validator, text)) {
        // A function in ent_val_err builds the message from the refused text, but only for a
        // refusal by the validator; an empty function falls back to the default key.
        if (const auto *fn = std::get_if<std::function<QString(const QString &)>>(&f.ent_val_err);
            fn && *fn)
            return (*fn)(text);
        return fent(err_key_or(f.ent_val_err, is_text ? "FIELD_VN_INVALID" : "FIELD_V_INVALID"),
                    vname);
    }
    return {};
}

void InputValidator::validate_field(InpField &field, const QString &text, bool silent,
                                    bool no_check)
{
    ++m_checks;
    QString err = error_text(field, text);
    bool invalid = !err.isEmpty();
    // The check receives the computed verdict and may return a message that replaces the error. An
    // empty return keeps the verdict, so a check can add an error but never clear one. no_check
    // skips it.
    if (!no_check && field.check) {
        const QString rule = field.check(field, text, invalid);
        if (!rule.isEmpty()) {
            err = rule;
            invalid = true;
        }
    }
    // The tip text changes only for an invalid field. A valid field keeps its old text, but mark
    // hides it unless silent.
    if (invalid) field.tip->set_text(err);
    mark(field, invalid, silent);
    if (m_after) m_after();
}

void InputValidator::validate_field(QWidget *wx, const QString &text, bool silent, bool no_check)
{
    validate_field(wx_inp(wx), text, silent, no_check);
}

// For fields whose validity the page decides itself. The tip text is left as it is.
void InputValidator::validate_spec_field(InpField &field, bool valid)
{
    ++m_checks;
    mark(field, !valid, false);
    if (m_after) m_after();
}

void InputValidator::set_wx_invalid(QWidget *wx, bool invalid, const std::optional<QString> &tip,
                                    bool silent)
{
    InpField &f = wx_inp(wx);
    // Unlike validate_field, this does not run the page's callback.
    if (tip) f.tip->set_text(*tip);
    mark(f, invalid, silent);
}

bool InputValidator::tip_may_show(const InpField &field) const
{
    return !m_scrollarea || is_wx_in_viewport(field.wx, m_scrollarea->viewport());
}

void InputValidator::mark(InpField &field, bool invalid, bool silent)
{
    // The mask and the label colour are always updated; silent only suppresses showing or hiding
    // the tip.
    m_invalidity.set(std::size_t(field.bit), invalid);
    if (!silent) {
        if (!invalid)
            field.tip->hide();
        else if (tip_may_show(field))
            field.tip->show();
    }
    if (field.lb) field.lb->setStyleSheet(invalid ? qss_invalid : qss_regular);
}

void InputValidator::revalidate_wx(QWidget *wx, bool silent, bool no_check)
{
    InpField &f = wx_inp(wx);
    QLineEdit *le = f.line_edit();
    // Revalidation reads the text of a line edit, so any other registered widget makes it throw.
    if (!le)
        throw TavoError(QStringLiteral("InputValidator: %1 is no line edit").arg(wx->objectName()));
    validate_field(f, le->text(), silent, no_check);
}

void InputValidator::revalidate_wxs(const QList<QWidget *> &wxs, bool silent)
{
    for (QWidget *wx : wxs)
        revalidate_wx(wx, silent);
}

void InputValidator::clear_invalidity()
{
    m_invalidity.reset();
    for (const auto &f : m_fields) {
        // Every field is reset at once: the mask is emptied, the tips are hidden with empty text
        // and the labels get the regular colours. The page's callback is not run.
        f->tip->to_hide();
        f->tip->set_text(QString());
        if (f->lb) f->lb->setStyleSheet(qss_regular);
    }
}

void InputValidator::hide_tips()
{
    for (const auto &f : m_fields)
        f->tip->to_hide();
}

void InputValidator::hide_outside_tips()
{
    if (!m_scrollarea) return;
    // Tips of fields still wholly in view are left alone.
    for (const auto &f : m_fields)
        if (!is_wx_in_viewport(f->wx, m_scrollarea->viewport())) f->tip->to_hide();
}

void InputValidator::retranslate()
{
    hide_tips();
    for (const auto &f : m_fields) {
        QLineEdit *le = f->line_edit();
        // Only invalid line edits are validated again, silently, so their tip texts are rendered
        // in the new language while the tips stay hidden until hovered.
        if (le && m_invalidity.test(std::size_t(f->bit))) validate_field(*f, le->text(), true);
    }
}

bool InputValidator::is_wx_in_viewport(const QWidget *wx, const QWidget *view)
{
    if (!wx || !view) return false;
    // The whole widget must lie inside the view in global coordinates; a partly visible widget
    // counts as outside, and a null widget or view gives false.
    return get_wx_global_rect(view).contains(get_wx_global_rect(wx));
}
