/*
 * Drives the copy dialog for a job, sequence or step. open records the kind and, when it changes,
 * the key of the second subtitle, and asks for the texts anew. expose_self fills the source fields
 * from the store's current configuration records and picks the target id and slot. The validator
 * enables Copy only while the new name passes. copy hands id, slot and name to the main window,
 * and closes and reports only when that succeeds.
 */
#include "views/jobs/copybox.h"

#include "core/lang.h"
#include "core/textlit.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "tooldata/specs.h"
#include "views/frame/appwin.h"
#include "views/frame/inputvalidator.h"
#include "views/frame/validators.h"
#include "views/jobs/recvals.h"

namespace {

// Reads key of r as text, for the name labels.
QString sval(const Record &r, const char *key)
{
    return r.value(S(key)).toString();
}

} // namespace

CopyBox::CopyBox(AppWin *appwin) : BaseDialog(appwin) {}

void CopyBox::open(const QString &work)
{
    // Only a change of kind resets the sub-label key and the texts; reopening for the same kind
    // keeps them.
    if (work != m_work) {
        m_work = work;
        // A step's second subtitle shows the sequence id and a sequence's shows the job name,
        // matching what expose_self puts in lbSubVal2.
        m_ent_sub2 = work == S("step") ? S("SEQX_ID") : S("JOB_NAME");
        // The kind's texts are made anew at this exposure, in whatever
        // language is current.
        set_transed(-1);
    }
    // Calls the base directly: the parameterless override calls back into this method and would
    // recurse.
    QDialog::open();
}

// Any kind other than "seq" and "step", an empty one included, reads the job glossary.
QString CopyBox::wfent(const QString &key) const
{
    const GlosVars &gv = lang().glosvars();
    if (m_work == S("seq")) return gv.seqx(key);
    if (m_work == S("step")) return gv.step(key);
    return gv.job(key);
}

void CopyBox::setup_ui()
{
    setupUi(this);
}

void CopyBox::retranslate_self()
{
    // The title and the id and name labels use the kind's glossary; the other labels use shared
    // entries.
    const QString title = wfent(S("COPY_SOME"));
    setWindowTitle(title);
    lbTitle->setText(title);
    lbFromId->setText(wfent(S("SOME_ID")));
    lbToId->setText(wfent(S("SOME_ID")));
    lbFromName->setText(wfent(S("SOME_NAME")));
    lbToName->setText(wfent(S("SOME_NAME")));
    lbSub1->setText(fent(S("JOB_ID")));
    lbSub2->setText(fent(m_ent_sub2));
    lbSub3->setText(fent(S("SEQX_NAME")));
    gbFrom->setTitle(fent(S("COPY_FROM")));
    gbTo->setTitle(fent(S("COPY_TO")));
    btnCopy->setText(fent(S("COPY")));
    btnClose->setText(fent(S("CLOSE")));
    // The validator exists only after init_self; its tips follow the language as well.
    if (m_validator) m_validator->retranslate();
}

void CopyBox::init_self()
{
    // Each validation reruns update_copy_button, so Copy follows the name's state.
    m_validator = new InputValidator([this] { update_copy_button(); }, nullptr, this);
    FieldOpts o;
    o.validator = common_obj_name_validator();
    o.ent_val_err = S("FIELD_USE_ALPHANUM_TAIL");
    m_validator->setup_field(leToName, lbToName, FieldType::Text, o);
    // A job copy's target id comes from this combo, and each new choice renames the default.
    connect(cbxToId, &QComboBox::currentIndexChanged, this, &CopyBox::on_curr_toid_changed);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(btnCopy, &QPushButton::clicked, this, &CopyBox::copy);
}

void CopyBox::set_default_name(const char *patn)
{
    // The default name is built from the pattern and the target id, so m_work_id must be set
    // before this call.
    const QString name = def_name(patn, m_work_id);
    // Setting the same text emits nothing: validate it all the same, so
    // that Copy follows.
    if (leToName->text() == name)
        m_validator->validate_field(leToName, name, true);
    else
        leToName->setText(name);
}

void CopyBox::expose_self()
{
    const Store &s = store();
    const Record &job = s.curr_conf_job();
    // A job copy offers a choice of free ids; a sequence or step copy shows its fixed new id under
    // its parents' subtitles.
    const bool is_job = m_work == S("job");
    wxSubtitle->setVisible(!is_job);
    lbToIdVal->setVisible(!is_job);
    cbxToId->setVisible(is_job);
    leToName->setMaxLength(int(RNG_NAME.end().toLongLong()));
    if (is_job) {
        lbFromIdVal->setText(QString::number(rec_ival(job, "job_id")));
        lbFromNameVal->setText(sval(job, "job_name"));
        // Blocked while refilling, so on_curr_toid_changed does not run for each item; the id and
        // name are set once below.
        const QSignalBlocker block(cbxToId);
        cbxToId->clear();
        // Offers each id in RNG_JOB that no stored job uses; with every id in use the combo is
        // empty and the target id is 0.
        for (qint64 id = RNG_JOB.start().toLongLong(); id <= RNG_JOB.end().toLongLong(); ++id)
            if (!s.rec_jobs().contains(id)) cbxToId->addItem(QString::number(id), id);
        cbxToId->setCurrentIndex(cbxToId->count() > 0 ? 0 : -1);
        m_work_id = cbxToId->count() > 0 ? cbxToId->itemData(0).toInt() : 0;
        m_work_recid = 0;
        set_default_name(DEF_JOB_NAME_PATN);
    } else {
        lbSubVal1->setText(QString::number(rec_ival(job, "job_id")));
        const bool is_seq = m_work == S("seq");
        // A sequence's only parent is the job, so the third subtitle is hidden.
        wxSub3->setVisible(!is_seq);
        const Record &seq = s.curr_conf_seq();
        const Record &src = is_seq ? seq : s.curr_conf_step();
        if (is_seq) {
            lbSubVal2->setText(sval(job, "job_name"));
            lbFromIdVal->setText(QString::number(rec_ival(src, "sequence_id")));
            lbFromNameVal->setText(sval(src, "sequence_name"));
        } else {
            lbSubVal2->setText(QString::number(rec_ival(seq, "sequence_id")));
            lbSubVal3->setText(sval(seq, "sequence_name"));
            lbFromIdVal->setText(QString::number(rec_ival(src, "step_id")));
            lbFromNameVal->setText(sval(src, "step_name"));
        }
        // The facade gives the new ordinal and an optional slot; no slot is kept as -1, and copy
        // then returns without copying.
        const auto [id, slot] = is_seq ? s.get_new_seqid() : s.get_new_stepid();
        m_work_id = int(id);
        m_work_recid = int(slot.value_or(-1));
        lbToIdVal->setText(QString::number(m_work_id));
        set_default_name(is_seq ? DEF_SEQ_NAME_PATN : DEF_STEP_NAME_PATN);
    }
    leToName->setFocus();
}

void CopyBox::on_curr_toid_changed(int index)
{
    // -1 comes from clearing or from an empty combo; the id and name stay as they are.
    if (index < 0) return;
    m_work_id = cbxToId->itemData(index).toInt();
    set_default_name(DEF_JOB_NAME_PATN);
}

void CopyBox::update_copy_button()
{
    btnCopy->setEnabled(m_validator->wx_invalidity(leToName).none());
}

void CopyBox::copy()
{
    // Rechecks the name, since copy is public and may run without the button.
    if (!m_validator || !m_validator->wx_invalidity(leToName).none()) return;
    const QString name = leToName->text();
    AppWin *w = appwin();
    QString done;
    if (m_work == S("job")) {
        // A copy that is refused or fails returns here, so the dialog stays open with the typed
        // name.
        if (!w->copy_job(m_work_id, name)) return;
        done = lang().glosvars().job(S("MSG_COPY_REC_DONE"));
    } else if (m_work == S("seq")) {
        if (m_work_recid < 0 || !w->copy_seq(m_work_id, m_work_recid, name)) return;
        done = lang().glosvars().seqx(S("MSG_COPY_REC_DONE"));
    } else if (m_work == S("step")) {
        if (m_work_recid < 0 || !w->copy_step(m_work_id, m_work_recid, name)) return;
        done = fent(S("MSG_COPY_STEP_DONE"));
    } else {
        return;
    }
    // Only after a copy succeeds: tips are hidden, the dialog closes and the info box shows the
    // kind's done message.
    m_validator->hide_tips();
    close();
    w->open_infobox(done);
}
