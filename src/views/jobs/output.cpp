/*
 * Shows the station's output pins read-only in effect. setup_ui collects each pin's widgets by
 * object name into lists indexed by pin order; update_data fills the event and time fields from
 * the store's loaded output rows; a FormWatcher over the form, with a validator that checks
 * nothing, reports edits to update_save_button, which keeps Save disabled. on_hidden resets the
 * watcher and marks the data not ready.
 */
#include "views/jobs/output.h"

#include "core/debug.h"
#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/xlabel.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "views/frame/appwin.h"
#include "views/frame/formwatcher.h"

Output::Output(AppWin *appwin, QWidget *parent) : BasePage(appwin, parent) {}

QssSheet Output::style_sheet()
{
    QssSheet s = QssSheet::conf_base();
    s.drop({S("QRadioButton"), S("QRadioButton:disabled"), S("QRadioButton::indicator"),
            S("QRadioButton::indicator:checked"), S("QRadioButton::indicator:disabled"),
            S("#wxHeader")})
        .extend(S("QLabel"), S("max-height:36px;"))
        .extend(S("QComboBox"), S("max-height:28px;"))
        .extend(S("QLineEdit"), S("max-height:30px;"));
    return s;
}

QString Output::event_text(qint64 event)
{
    // A known event shows its label; any other number is logged and shown under its "EVT_<n>" key.
    if (const std::optional<Oevt> e = OEVTS.from_int(event)) return fent(OEVTS.label(*e));
    // Not a known event: the glossary has no such key and shows it as is.
    const QString key = S("EVT_%1").arg(event);
    peek("output event without text:", key, event);
    return fent(key);
}

void Output::setup_ui()
{
    // The sheet reaches every child the form makes after it.
    setStyleSheet(style_sheet().text());
    setupUi(this);
    wxFooter->setAttribute(Qt::WA_StyledBackground);
    // Each list gets one entry per pin in the range; findChild yields null for a missing name, and
    // the null is still appended so the four lists stay aligned by index.
    for (qint64 pin = RNG_OUTPUT_PIN.start().toLongLong(); pin <= RNG_OUTPUT_PIN.end().toLongLong();
         ++pin) {
        const QString n = QString::number(pin);
        m_events.append(findChild<QComboBox *>(S("cbxEvt") + n));
        m_times.append(findChild<QLineEdit *>(S("leTm") + n));
        m_tools.append(findChild<QComboBox *>(S("cbxTool") + n));
        m_jobs.append(findChild<QComboBox *>(S("cbxJob") + n));
        if (XLabel *lb = findChild<XLabel *>(S("lbP") + n)) lb->setText(n);
    }
}

void Output::retranslate_self()
{
    lbPin->setText(fent(S("NO.")));
    lbWave->setText(fent(S("SIGNAL")));
    lbEvent->setText(fent(S("EVENT")));
    lbTime->setText(fent(S("TIME")));
    lbTool->setText(fent(S("TOOL")));
    lbJob->setText(fent(S("TOOL_JOB")));
    btnSave->setText(fent(S("SAVE")));
}

void Output::init_self()
{
    // No field is checked: the validator only keeps the page protocol.
    m_validator = new InputValidator({}, nullptr, this);
    add_validator(m_validator);
    // Parented to the page so it lives and dies with it.
    m_watcher = new FormWatcher(wxForm, m_validator,
                                [this](const FieldMask &mask) { update_save_button(mask); });
    m_watcher->setParent(this);
    btnSave->setEnabled(false);
    appwin()->add_debug_vars({{S("outp"), QVariant::fromValue<QObject *>(this)}});
    set_data_ready(false);
}

void Output::update_data()
{
    set_data_ready(false);
    const Store &s = store();
    for (qsizetype i = 0; i < m_events.size(); ++i) {
        QComboBox *evt = m_events[i];
        QLineEdit *tm = m_times[i];
        evt->clear();
        // Row i of the store's outputs belongs to the pin at list index i.
        const Record &row = s.outputs[std::size_t(i)];
        const QVariant ev = row.value(S("output_event"));
        // An empty row, a null, empty or zero event counts as no event: the cleared box shows the
        // none text as placeholder and the time is blanked.
        if (row.isEmpty() || ev.isNull() || ev.toString().isEmpty() || ev.toLongLong() == 0) {
            evt->setPlaceholderText(event_text(enum_value(Oevt::OEVT_NONE)));
            tm->clear();
            continue;
        }
        evt->setPlaceholderText(event_text(ev.toLongLong()));
        const QVariant wave_on = row.value(S("wave_on"));
        tm->setText(wave_on.isNull() ? QString() : QString::number(wave_on.toLongLong()));
    }
    // The watcher is set up after every field has been filled and before the page is marked ready.
    m_watcher->setup();
    set_data_ready(true);
    update_save_button();
}

void Output::update_save_button(const FieldMask &alteration)
{
    Q_UNUSED(alteration);
    // Calls made before a load has finished are ignored.
    if (!data_ready()) return;
    // Nothing stores the pins yet (no store operation writes the table), so
    // an edit cannot be saved: Save stays disabled rather than reporting a
    // save that stored nothing.
    btnSave->setEnabled(false);
}

void Output::on_hidden()
{
    // The watcher is reset on every hide, and update_data sets it up again on the next load.
    m_watcher->reset();
    set_data_ready(false);
}
