/*
 * Watches a form's input widgets for changes. A table of watched classes says how to read each
 * class's value and how to connect to its change signal. setup walks the form's descendants, gives
 * each matching widget the next bit and then connects every one of them. Each change signal sets
 * that widget's bit in the alteration mask and calls the page back. setup runs reset first, so
 * connections never pile up across repeated setups.
 */
#include "views/frame/formwatcher.h"

#include "core/debug.h"
#include "core/error.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

namespace {

// A class watched through its value getter; the change signal carries the
// value (or, for a signal without arguments, the getter reads it).
template <typename W, typename C, typename... Args>
WatchedClass watch(std::function<QVariant(W *)> value, void (C::*signal)(Args...))
{
    // The class's meta-object is kept because setup matches with inherits, so subclasses such as
    // CellEdit are watched as line edits.
    WatchedClass c;
    c.cls = &W::staticMetaObject;
    c.value = [value](QWidget *wx) { return value(static_cast<W *>(wx)); };
    c.connect = [value, signal](QWidget *wx, QObject *ctx, std::function<void(QVariant)> handler) {
        W *w = static_cast<W *>(wx);
        // The branch is chosen at compile time. A signal without arguments, such as
        // QPlainTextEdit::textChanged, gets a handler that reads the value back through the
        // getter. Otherwise the signal's argument is wrapped in a QVariant. The connection ends
        // when the widget or ctx is destroyed.
        if constexpr (sizeof...(Args) == 0) {
            return QObject::connect(w, signal, ctx, [w, value, handler] { handler(value(w)); });
        } else {
            return QObject::connect(w, signal, ctx,
                                    [handler](Args... v) { handler(QVariant::fromValue(v...)); });
        }
    };
    return c;
}

WatchedClass watch_line_edit()
{
    return watch<QLineEdit>([](QLineEdit *w) { return QVariant(w->text()); },
                            &QLineEdit::textChanged);
}

WatchedClass watch_combo()
{
    return watch<QComboBox>([](QComboBox *w) { return QVariant(w->currentIndex()); },
                            &QComboBox::currentIndexChanged);
}

WatchedClass watch_radio()
{
    return watch<QRadioButton>([](QRadioButton *w) { return QVariant(w->isChecked()); },
                               &QRadioButton::toggled);
}

WatchedClass watch_check()
{
    return watch<QCheckBox>([](QCheckBox *w) { return QVariant(w->isChecked()); },
                            &QCheckBox::toggled);
}

WatchedClass watch_plaintext()
{
    return watch<QPlainTextEdit>([](QPlainTextEdit *w) { return QVariant(w->toPlainText()); },
                                 &QPlainTextEdit::textChanged);
}

WatchedClass watch_striped_plaintext()
{
    return watch<QPlainTextEdit>(
        [](QPlainTextEdit *w) { return QVariant(w->toPlainText().trimmed()); },
        &QPlainTextEdit::textChanged);
}

} // namespace

const WatchTable &base_watching_classes()
{
    // Each table is built once on first use. A watcher copies its table into m_classes, and
    // WatchedWidget::cls points into that copy.
    static const WatchTable table{watch_line_edit(), watch_combo(), watch_radio()};
    return table;
}

const WatchTable &std_watching_classes()
{
    static const WatchTable table{watch_line_edit(), watch_combo(), watch_radio(), watch_check(),
                                  watch_plaintext()};
    return table;
}

const WatchTable &striped_plaintextedit_watching()
{
    static const WatchTable table{watch_striped_plaintext()};
    return table;
}

WatchTable merge_watching(WatchTable a, const WatchTable &b)
{
    // Replacing in place keeps the entry's position. That matters because setup uses the first
    // entry whose class a widget inherits. Merging the striped table into the standard one puts
    // the trimming plain-text entry in the old plain-text slot.
    for (const WatchedClass &entry : b) {
        bool replaced = false;
        for (WatchedClass &mine : a) {
            if (mine.cls == entry.cls) {
                mine = entry;
                replaced = true;
                break;
            }
        }
        if (!replaced) a.append(entry);
    }
    return a;
}

FormWatcher::FormWatcher(QWidget *form, InputValidator *validator,
                         std::function<void(const FieldMask &)> after_content_changed,
                         std::optional<WatchTable> watching_classes, QList<QWidget *> excludes)
    : m_form(form), m_validator(validator), m_after(std::move(after_content_changed)),
      m_classes(watching_classes ? *watching_classes : base_watching_classes()),
      m_excludes(std::move(excludes))
{
}

FormWatcher::~FormWatcher()
{
    reset();
}

int FormWatcher::bit_of(const QWidget *wx) const
{
    for (const WatchedWidget &w : m_watched)
        if (w.wx == wx) return w.bit;
    return -1;
}

FormWatcher &FormWatcher::setup()
{
    reset();
    if (!m_form) return *this;
    // Depth first in child order.
    const QList<QWidget *> found = m_form->findChildren<QWidget *>();
    for (QWidget *wx : found) {
        // Excluded widgets are skipped before class matching, so they take no bit.
        if (m_excludes.contains(wx)) continue;
        const WatchedClass *cls = nullptr;
        // Table order decides: a widget that inherits two watched classes takes the earlier entry.
        for (const WatchedClass &c : std::as_const(m_classes)) {
            if (wx->metaObject()->inherits(c.cls)) {
                cls = &c;
                break;
            }
        }
        if (!cls) continue;
        // MAX_FORM_FIELDS bounds the bits a FieldMask can hold. Widgets found before the limit
        // stay listed but are not yet connected when this throws.
        if (m_watched.size() >= MAX_FORM_FIELDS)
            throw TavoError(
                QStringLiteral("FormWatcher: a form holds at most %1 fields").arg(MAX_FORM_FIELDS));
        WatchedWidget w;
        w.wx = wx;
        w.cls = cls;
        // The bit is the widget's position in m_watched, counting only widgets that are watched.
        w.bit = int(m_watched.size());
        w.orig = cls->value(wx);
        if (m_validator) {
            if (const InpField *f = m_validator->get_inp(wx);
                f && (f->vtype == FieldType::Int || f->vtype == FieldType::Real)) {
                // For a field the validator knows as Int or Real, the setup text is stored as a
                // number: "12" becomes the integer 12. Text that does not convert, such as an
                // empty field, stays a string and a diagnostic line names the widget, the type and
                // the text.
                const QString text = w.orig.toString();
                bool ok = false;
                const QVariant v = f->vtype == FieldType::Int ? QVariant(text.toLongLong(&ok))
                                                              : QVariant(text.toDouble(&ok));
                if (ok)
                    w.orig = v;
                else
                    peekerr("資料轉型錯誤", wx->objectName(),
                            f->vtype == FieldType::Int ? "int" : "float", text);
            }
        }
        m_watched.append(w);
    }
    // Connecting only after discovery means the field-limit exception leaves no handler behind.
    // The handler captures the index rather than a pointer into the list.
    for (int i = 0; i < m_watched.size(); ++i) {
        WatchedWidget &w = m_watched[i];
        w.conn =
            w.cls->connect(w.wx, this, [this, i](const QVariant &v) { content_changed(i, v); });
    }
    // Whatever the page filled in before setup counts as unchanged.
    m_alteration.reset();
    return *this;
}

FormWatcher &FormWatcher::reset()
{
    // Each connection is broken before the list is cleared, so no handler can run with an index
    // into the emptied list.
    for (const WatchedWidget &w : std::as_const(m_watched))
        disconnect(w.conn);
    m_watched.clear();
    m_alteration.reset();
    return *this;
}

FormWatcher &FormWatcher::resetup()
{
    reset();
    return setup();
}

void FormWatcher::content_changed(int index, const QVariant &value)
{
    Q_UNUSED(value);
    // An index outside the current list is ignored.
    if (index < 0 || index >= m_watched.size()) return;
    WatchedWidget &w = m_watched[index];
    // The value is not compared with orig: the bit stays set even when the widget returns to its
    // value at setup, until the next setup.
    w.altered = true;
    m_alteration.set(std::size_t(w.bit));
    // The callback gets the whole mask, not only the bit that changed.
    if (m_after) m_after(m_alteration);
}
