/*
 * Base editor for one sequence type. It loads the record, decides between add, change and update,
 * fills the shared name and delay fields, and saves them through the app window. init_self builds
 * the validator and form watcher, then hands off to init_more. update_data runs load_record, then
 * fill_fields (with fill_more), then arms the watcher, and only then sets data_ready. save merges
 * the fields with save_more's additions and shows the done box only when the facade accepts.
 */
#include "views/jobs/specseqpage.h"

#include "core/debug.h"
#include "core/lang.h"
#include "core/textlit.h"
#include "db/database.h"
#include "qtx/xlabel.h"
#include "store/editmode.h"
#include "store/store.h"
#include "views/frame/appwin.h"
#include "views/frame/validators.h"
#include "views/jobs/recvals.h"
#include "views/jobs/seqsaved.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

SpecSeqPage::SpecSeqPage(AppWin *appwin, SeqType seqtype, const char *debug_name, QWidget *parent)
    : BasePage(appwin, parent), m_seqtype(seqtype), m_debug_name(debug_name)
{
}

void SpecSeqPage::retranslate_mode()
{
    // Returns before the widgets exist.
    if (!m_w.btnSave) return;
    if (!m_loaded) {
        m_w.btnSave->setText(QString());
        return;
    }
    // No edit mode means a new sequence; Change means the record had another sequence type.
    const char *key = !m_editmode ? "ADD" : m_editmode == EditMode::Change ? "CHANGE" : "UPDATE";
    const char *color = !m_editmode ? "#ff0" : m_editmode == EditMode::Change ? "#ffa500" : "#fff";
    m_w.btnSave->setText(fent(S(key)));
    const QString css = S("color:%1;").arg(QLatin1String(color));
    m_w.lbSeqId->setStyleSheet(css);
    m_w.lbSeqIdVal->setStyleSheet(css);
}

void SpecSeqPage::init_self()
{
    // The validator's callback passes no mask. The watcher's passes which fields changed, which
    // update_save_button needs for the Update case.
    m_validator = new InputValidator([this] { update_save_button(); }, nullptr, this);
    add_validator(m_validator);
    m_watcher = new FormWatcher(
        m_w.form, m_validator, [this](const FieldMask &mask) { update_save_button(mask); },
        watching());
    m_watcher->setParent(this);

    // The name's length limit is the end of the name range.
    m_w.leSeqName->setMaxLength(int(RNG_SEQ_NAME.end().toLongLong()));
    FieldOpts name;
    name.validator = common_obj_name_validator();
    name.ent_val_err = S("FIELD_USE_ALPHANUM_TAIL");
    m_validator->setup_field(m_w.leSeqName, m_w.lbSeqName, FieldType::Text, name);
    // One message for a missing, incomplete or too large time.
    FieldOpts time;
    time.ent_val_err = S("FIELD_VAL_RANGE_REQUIRED");
    m_validator->setup_field(m_w.leTime, m_w.lbTime, RNG_SEQ_DELAY, time);
    init_more();

    connect(m_w.btnSave, &QPushButton::clicked, this, &SpecSeqPage::on_save_clicked);
    connect(m_w.btnClose, &QPushButton::clicked, this, [this] { appwin()->goto_seq_list_page(); });
    appwin()->add_debug_vars({{S(m_debug_name), QVariant::fromValue<QObject *>(this)}});
    // data_ready stays false until update_data runs, so neither the save button updates nor a save
    // can act on an empty form.
    set_data_ready(false);
}

// ---- Loading
// ---------------------------------------------------------------------------------

void SpecSeqPage::update_data()
{
    // Kept off while loading, so filling the fields does not drive save button updates midway.
    set_data_ready(false);
    load_record();
    m_loaded = true;
    retranslate_mode();
    fill_fields();
    // Runs once the fields hold the record's values, and before data_ready turns on.
    m_watcher->setup();
    set_data_ready(true);
    update_save_button();
    m_w.btnClose->setFocus();
}

void SpecSeqPage::load_record()
{
    const Store &s = store();
    const QVariant arg = appwin()->take_page_args();
    std::optional<Record> src;
    // With no argument, or a null one, the current configured sequence is used if it is not empty.
    // An integer argument indexes rec_seqs, and an index out of range leads to a new record.
    if (!arg.isValid() || arg.isNull()) {
        if (!s.curr_conf_seq().isEmpty()) src = s.curr_conf_seq();
    } else if (const int idx = arg.toInt(); idx >= 0 && idx < s.rec_seqs().size()) {
        src = s.rec_seqs()[idx];
    }
    const qint64 own = enum_value(m_seqtype);
    if (!src) {
        m_rec = s.get_new_seq(own).value_or(Record());
        m_editmode.reset();
        m_srctype.reset();
    } else if (const qint64 type = rec_ival(*src, "sequence_type"); type != own) {
        Record keep;
        for (const char *k :
             {"job_id", "seq_rec_id", "sequence_id", "sequence_name", "sequence_enable"})
            keep.insert(S(k), src->value(S(k)));
        keep.insert(S("sequence_type"), own);
        keep.insert(S("sequence_delay"),
                    m_seqtype == SeqType::SEQ_TYPE_MSG ? DEF_SEQ_MSG_DELAY : DEF_SEQ_DELAY);
        m_rec = s.db ? s.db->get_table_default_rec(S("sequence"), keep) : keep;
        m_editmode = EditMode::Change;
        m_srctype = int(type);
    } else {
        m_rec = *src;
        // Same type: Update, which enables saving only after an edit.
        m_editmode = EditMode::Update;
        m_srctype = int(own);
    }
    peek("seq_rec", m_rec);
}

void SpecSeqPage::fill_fields()
{
    m_w.lbJobNameVal->setText(store().curr_conf_job().value(S("job_name")).toString());
    m_w.lbSeqIdVal->setText(m_rec.value(S("sequence_id")).toString());
    m_w.leSeqName->setText(m_rec.value(S("sequence_name")).toString());
    m_w.leTime->setText(rec_num_text(m_rec.value(S("sequence_delay")), true));
    fill_more();
    // A text equal to the one shown before emits nothing: both fields are
    // checked again for this record.
    m_validator->revalidate_wxs({m_w.leSeqName, m_w.leTime}, true);
}

// ---- Rules and saving
// ------------------------------------------------------------------------

void SpecSeqPage::update_save_button(const FieldMask &alteration)
{
    if (!data_ready()) return;
    // Add and Change need only valid fields; Update also needs at least one altered field.
    m_w.btnSave->setEnabled(m_validator->is_valid() &&
                            (m_editmode != EditMode::Update || alteration.any()));
}

void SpecSeqPage::on_save_clicked()
{
    if (!data_ready() || !m_validator->is_valid()) return;
    try {
        save();
    } catch (const std::exception &e) {
        // The facade reports its own failures; this catches what escapes it.
        peekerr("save_seq_rec failed:", e);
        m_validator->hide_tips();
        appwin()->open_errbox(fent(S("ERR_STORE_SAVE")));
    }
}

void SpecSeqPage::save()
{
    Record rec = m_rec;
    rec.insert(S("sequence_name"), m_w.leSeqName->text());
    // The validator has already accepted the text as a number in the delay range.
    rec.insert(S("sequence_delay"), m_w.leTime->text().toDouble());
    save_more(rec);
    peek("on_save_clicked", rec);

    // A refusal or a failed write was shown by the facade: no done box, and
    // the page keeps what was typed.
    if (!appwin()->save_seq_rec(rec, m_editmode.value_or(EditMode::Add), m_srctype)) return;
    // m_rec takes the saved values only after the facade accepts them.
    m_rec = rec;
    show_seq_saved(appwin(), m_editmode, m_validator);
}

void SpecSeqPage::on_hidden()
{
    // The watcher is reset and data_ready dropped, so no stale mask or handler acts before the
    // next update_data.
    m_watcher->reset();
    set_data_ready(false);
    appwin()->reset_curr_conf_seq_tab();
}
