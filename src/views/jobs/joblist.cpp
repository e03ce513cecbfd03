/*
 * Runs the job list page. init_self builds the validator, the form watcher and the table, wires
 * the buttons and facade signals, and loads the rows once through reset_data. cbxJobId holds ids 1
 * to MAX_APP_JOBS at index id-1 and is the one way the form changes job: change_edit_jobid sets
 * its index, and on_curr_edit_jid_changed loads the stored record or a default one. Selecting a
 * row moves the form and the main window's current job. Saves and deletes go through the main
 * window, and only on success are rows, count and buttons patched from the store's cache.
 */
#include "views/jobs/joblist.h"

#include "core/lang.h"
#include "core/textlit.h"
#include "db/database.h"
#include "qtx/msgbox.h"
#include "qtx/xtable.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "tooldata/datautils.h"
#include "tooldata/specs.h"
#include "views/frame/appwin.h"
#include "views/frame/deletebox.h"
#include "views/frame/formwatcher.h"
#include "views/frame/validators.h"
#include "views/jobs/cellwidgets.h"
#include "views/jobs/recvals.h"
#include "views/jobs/tablepicks.h"

#include <QHBoxLayout>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// Built once; the entries follow the order of the Col enum.
const QList<XColumn> &joblist_cols()
{
    static const QList<XColumn> cols{
        {.t = S("ID_NO"), .a = Qt::AlignHCenter, .w = 140, .s = S("value"), .maxw = 140},
        {.t = S("NAME"), .a = Qt::AlignLeft, .w = 600, .s = S("natsort"), .maxw = 2048},
        {.t = S("JOB_OK"), .a = Qt::AlignHCenter, .w = 160, .maxw = 180},
        {.t = S("OK_STOP"), .a = Qt::AlignHCenter, .w = 160, .maxw = 180},
        {.t = S("TOTAL_SEQS"), .a = Qt::AlignHCenter, .w = 140, .s = S("value"), .maxw = 180},
        {.t = S("SEQ"), .a = Qt::AlignHCenter, .w = 160, .maxw = 240},
    };
    return cols;
}

// Any value that SWS does not map to SW_ON shows as off.
QString sw_text(const Record &r, const char *key)
{
    return fent(SWS.from_int(rec_ival(r, key)) == Sw::SW_ON ? S("SW_ONS") : S("SW_OFFS"));
}

} // namespace

JobList::JobList(AppWin *appwin, QWidget *parent) : BasePage(appwin, parent) {}

void JobList::setup_ui()
{
    setupUi(this);
    for (QWidget *w : {static_cast<QWidget *>(wxForm), static_cast<QWidget *>(wxFooter)})
        w->setAttribute(Qt::WA_StyledBackground);
    for (DimIconBtn *b : {btnDel, btnCopy, btnSaSet})
        b->setup_disabled_icon_opacity();
    // Index id-1 holds id; change_edit_jobid and on_curr_edit_jid_changed rely on this.
    for (int id = 1; id <= MAX_APP_JOBS; ++id)
        cbxJobId->addItem(QString::number(id));
}

void JobList::retranslate_self()
{
    btnSaSw->setText(fent(S("JOB_SA_SW")));
    lbJobCnt->setText(fent(S("JOB_CNT")));
    lbJobId->setText(fent(S("JOB_ID")));
    lbJobName->setText(fent(S("JOB_NAME")));
    lbJobOk->setText(fent(S("JOB_OK")));
    lbJobOkStop->setText(fent(S("JOB_OK_STOP")));
    for (QRadioButton *rb : {rbJobOkOff, rbJobOkStopOff})
        rb->setText(fent(S("SW_OFF")));
    for (QRadioButton *rb : {rbJobOkOn, rbJobOkStopOn})
        rb->setText(fent(S("SW_ON")));
    // Before init_self there is no table, and only the form labels above are set.
    if (!m_tbJob) return;
    update_edit_mode();
    m_tbJob->retranslate();
    const auto &jobs = store().rec_jobs();
    // Switch cells and row buttons hold translated texts, so each row is redone; a row whose id is
    // not in the store keeps its switch cells.
    for (int row = 0; row < m_tbJob->row_cnt(); ++row) {
        const qint64 jid = m_tbJob->get_item_value(row, COL_ID).toLongLong();
        if (jobs.contains(jid)) set_switch_cells(row, jobs.value(jid));
        if (XTableItem *it = m_tbJob->get_item(row, COL_SEQ_BTN))
            if (auto *btn = it->attr(S("btn")).value<QObject *>())
                static_cast<CellBtn *>(btn)->setText(fent(S("SEQ")));
    }
}

void JobList::init_self()
{
    // Validation combines with the watcher's change mask; before the watcher exists a default mask
    // is used.
    m_validator = new InputValidator(
        [this] { update_save_button(m_watcher ? m_watcher->alteration() : FieldMask()); }, nullptr,
        this);
    add_validator(m_validator);
    m_watcher = new FormWatcher(wxForm, m_validator,
                                [this](const FieldMask &mask) { update_save_button(mask); });
    m_watcher->setParent(this);

    cbPick->hide();
    btnSaSw->hide();
    // Disabled until update_func_btns finds a current or picked row.
    for (DimIconBtn *b : {btnDel, btnCopy, btnSaSet})
        b->setEnabled(false);
    connect(btnSave, &QPushButton::clicked, this, &JobList::on_job_save);
    connect(btnDel, &QPushButton::clicked, this, &JobList::on_delete_jobs);
    connect(btnCopy, &QPushButton::clicked, this, [this] { appwin()->open_copybox(S("job")); });
    connect(btnSaSet, &QPushButton::clicked, this, [this] { appwin()->goto_sa_jobset_page(); });
    connect(btnSaSw, &QPushButton::clicked, this, [this] { appwin()->goto_sa_jobsw_page(); });

    // Starts with no selection and is connected only afterwards, so this loads nothing;
    // reset_data's first choice then emits a change.
    cbxJobId->setCurrentIndex(-1);
    connect(cbxJobId, &QComboBox::currentIndexChanged, this, &JobList::on_curr_edit_jid_changed);

    leJobName->setMaxLength(int(RNG_JOB_NAME.end().toLongLong()));
    FieldOpts o;
    o.validator = common_obj_name_validator();
    o.ent_val_err = S("FIELD_USE_ALPHANUM_TAIL");
    m_validator->setup_field(leJobName, lbJobName, FieldType::Text, o);

    XTableOptions t;
    t.name = S("tbJob");
    t.fent = [](const QString &key) { return fent(key); };
    t.stretch_col = COL_NAME;
    // Counts come from the store, not from the table.
    t.count_recs = [] { return qint64(store().rec_jobs().size()); };
    t.count_pickable = t.count_recs;
    // The table is reached through a lambda because m_tbJob is created only on the next line.
    setup_row_picks(
        t, [this] { return m_tbJob; }, [this] { update_func_btns(); });
    m_tbJob = new XTable(wxJobList, joblist_cols(), t);
    connect(m_tbJob, &QTableWidget::currentCellChanged, this, &JobList::on_currow_changed);
    connect(m_tbJob, &QTableWidget::cellDoubleClicked, this, &JobList::on_row_dblclicked);
    // The stop switch and its label are disabled while OK is off.
    connect(rbJobOkOff, &QRadioButton::toggled, this, [this](bool off) {
        for (QWidget *w :
             {static_cast<QWidget *>(lbJobOkStop), static_cast<QWidget *>(rbJobOkStopOff),
              static_cast<QWidget *>(rbJobOkStopOn)})
            w->setEnabled(!off);
    });

    AppWin *w = appwin();
    connect(w, &AppWin::signal_conf_seq_cnt_changed, this, &JobList::on_conf_seq_cnt_changed);
    connect(w, &AppWin::signal_conf_job_added, this, &JobList::on_conf_job_added);
    connect(w, &AppWin::signal_conf_job_assigned, this, &JobList::on_conf_job_assigned);
    w->add_debug_vars({{S("joblist"), QVariant::fromValue<QObject *>(this)}});
    // reset_data needs the table and the watcher made above.
    reset_data();
}

void JobList::reset_data()
{
    const Store &s = store();
    {
        // Blocked so that the refill emits no currentCellChanged.
        const QSignalBlocker block(m_tbJob);
        m_tbJob->remove_all();
        for (const Record &rec : s.rec_jobs())
            add_row(rec);
    }
    update_job_cnt();
    m_tbJob->init_sorting(COL_ID);
    m_tbJob->update_pickbtn();
    // An assigned job that has a row is selected; otherwise the form opens on id 1.
    const auto assigned = s.appinted_conf_jobid;
    if (assigned && m_tbJob->find_row(*assigned) >= 0)
        on_conf_job_assigned(int(*assigned));
    else
        change_edit_jobid(1);
    // The watcher takes the loaded form as its baseline, so it must follow the job being loaded.
    m_watcher->setup();
    update_save_button(m_watcher->alteration());
    update_sa_set_btn();
}

void JobList::update_data()
{
    // Rows are loaded once; the page's own changes and the facade's signals
    // keep them in step.
    set_data_ready(true);
}

bool JobList::is_stored(std::optional<int> jid) const
{
    // An empty optional or an id with no cached record counts as new.
    return jid && store().rec_jobs().contains(*jid);
}

// ---- Form ------------------------------------------------------------------------------------

void JobList::change_edit_jobid(std::optional<int> jid)
{
    cbxJobId->setCurrentIndex(jid && *jid > 0 ? *jid - 1 : -1);
}

void JobList::on_curr_edit_jid_changed(int index)
{
    // -1 means a cleared choice; the form keeps its last job.
    if (index < 0) return;
    // Loading is no change of the user's: unsaved edits are dropped.
    m_watcher->reset();
    // Index 0 is job 1.
    const int jid = index + 1;
    m_curr_edit_jobid = jid;
    const Store &s = store();
    Record rec = s.rec_jobs().value(jid);
    // An id with no stored job gets the table's default record with that id and a default name;
    // without a database the record stays empty and the name field is cleared.
    if (rec.isEmpty() && s.db)
        rec = s.db->get_table_default_rec(
            S("job"),
            Record{{S("job_id"), qint64(jid)}, {S("job_name"), def_name(DEF_JOB_NAME_PATN, jid)}});
    const QString name = rec.value(S("job_name")).toString();
    // The text is set only when it differs.
    if (leJobName->text() != name) leJobName->setText(name);
    (SWS.from_int(rec_ival(rec, "ok_job")) == Sw::SW_ON ? rbJobOkOn : rbJobOkOff)->setChecked(true);
    (SWS.from_int(rec_ival(rec, "ok_job_stop")) == Sw::SW_ON ? rbJobOkStopOn : rbJobOkStopOff)
        ->setChecked(true);
    update_edit_mode();
    // The loaded record is the baseline, so nothing counts as altered yet.
    m_watcher->setup();
    update_save_button(m_watcher->alteration());
}

void JobList::update_edit_mode()
{
    const bool stored = is_stored(m_curr_edit_jobid);
    const GlosVars &gv = lang().glosvars();
    lbAddEditJob->setText(gv.job(stored ? S("EDIT_ITEM") : S("NEW_ITEM")));
    lbAddEditJob->setStyleSheet(stored ? S("color:#fff;") : S("color:#ff0;"));
    btnSave->setText(fent(stored ? S("UPDATE") : S("ADD")));
}

void JobList::update_save_button(const FieldMask &alteration)
{
    const bool invalid = m_validator && !m_validator->is_valid();
    // A new job can be saved as soon as it is valid; a stored one also needs a change.
    btnSave->setEnabled(!invalid && (!is_stored(m_curr_edit_jobid) || alteration.any()));
}

void JobList::on_job_save()
{
    // Guards calls that bypass the button: a chosen id and a valid form are needed.
    if (!m_curr_edit_jobid || !m_validator->is_valid()) return;
    const int jid = *m_curr_edit_jobid;
    const bool update = is_stored(jid);
    const Record rec{
        {S("job_id"), qint64(jid)},
        {S("job_name"), leJobName->text()},
        {S("ok_job"), enum_value(rbJobOkOn->isChecked() ? Sw::SW_ON : Sw::SW_OFF)},
        {S("ok_job_stop"), enum_value(rbJobOkStopOn->isChecked() ? Sw::SW_ON : Sw::SW_OFF)}};
    // While set, on_conf_job_added skips the facade's signal for this save; the row is added below
    // from the cache instead.
    m_saving = true;
    const bool done = appwin()->save_job_rec(rec, update ? EditMode::Update : EditMode::Add);
    m_saving = false;
    // The facade has shown why; the form keeps what was typed.
    if (!done) return;
    // Rows are built from the store's cached record, not from the form.
    const Record cached = store().rec_jobs().value(jid);
    if (update) {
        update_row(cached);
    } else {
        add_row(cached);
        m_tbJob->resort_orig_rowidxs();
        update_sa_set_btn();
    }
    // Sorts, reselects and reloads the form, so a new job turns to edit mode.
    update_job(jid);
    m_validator->hide_tips();
    appwin()->open_infobox(
        lang().glosvars().job(update ? S("MSG_UPDATE_REC_DONE") : S("MSG_ADD_REC_DONE")));
}

// ---- Delete ----------------------------------------------------------------------------------

void JobList::on_delete_jobs()
{
    const QList<int> rows = m_tbJob->picked_or_current_rows();
    if (rows.isEmpty()) return;
    // The ids wait in m_del_jids until the answer's callback runs.
    m_del_jids.clear();
    for (int row : rows)
        m_del_jids.append(m_tbJob->get_item_value(row, COL_ID).toInt());
    std::sort(m_del_jids.begin(), m_del_jids.end());
    m_validator->hide_tips();
    ask_delete(appwin(), S("job"), m_del_jids,
               [this](const MsgBoxResult &res) { on_delete_confirmed(res); });
}

void JobList::on_delete_confirmed(const MsgBoxResult &res)
{
    // Taken out first, so no list outlives the answer, whatever it is.
    const QList<int> jids = std::exchange(m_del_jids, {});
    // A code of 0 or less counts as no.
    if (res.code <= 0 || jids.isEmpty()) return;
    if (!appwin()->delete_conf_jobs(jids)) return;

    QVariantList keys;
    for (int jid : jids)
        keys.append(jid);
    const QList<int> rows = m_tbJob->find_rows(keys);
    // Removing rows moves the current cell; this flag keeps on_currow_changed from updating the
    // buttons midway, and they are set once below.
    m_update_func_btns_disabled = true;
    // The current row is cleared first when it is among those deleted.
    if (rows.contains(m_tbJob->get_currow())) m_tbJob->clear_currow();
    m_tbJob->remove_rows(rows);
    m_update_func_btns_disabled = false;
    m_tbJob->update_pickbtn();
    update_job_cnt();
    // The form moves only when the job it edits was deleted.
    if (m_curr_edit_jobid && jids.contains(*m_curr_edit_jobid)) {
        // Through "no selection", so that id 1 loads even when it is shown.
        change_edit_jobid(std::nullopt);
        change_edit_jobid(1);
    }
    update_func_btns();
    update_sa_set_btn();
    appwin()->open_infobox(lang().glosvars().job(S("MSG_DEL_REC_DONE")));
}

// ---- Table -----------------------------------------------------------------------------------

void JobList::on_currow_changed(int row, int, int prow, int)
{
    // A row leaving (-1) keeps the form and the current job.
    if (row < 0 || row == prow) return;
    const int jid = m_tbJob->get_item_value(row, COL_ID).toInt();
    change_edit_jobid(jid);
    // The main window's current configuration job follows the selection as well.
    appwin()->change_conf_job(jid);
    if (!m_update_func_btns_disabled) update_func_btns();
}

void JobList::on_row_dblclicked(int, int)
{
    appwin()->goto_seq_list_page();
}

void JobList::on_row_view_btn_clicked(int jid)
{
    // The id is looked up anew, since sorting moves rows.
    const int row = m_tbJob->find_row(jid);
    if (row < 0) return;
    m_tbJob->set_currow(row);
    appwin()->goto_seq_list_page();
}

void JobList::on_conf_seq_cnt_changed(int jid, int count)
{
    // Jobs without a row are ignored.
    if (const int row = m_tbJob->find_row(jid); row >= 0)
        m_tbJob->set_item(row, COL_SEQ_CNT, qint64(count));
}

void JobList::on_conf_job_added(const Record &rec)
{
    // The page's own save adds its row itself.
    if (m_saving) return;
    const int jid = int(rec_ival(rec, "job_id"));
    const Record cached = store().rec_jobs().value(jid);
    // Only a job the store has and the table lacks is added, so a repeated signal adds nothing.
    if (cached.isEmpty() || m_tbJob->find_row(jid) >= 0) return;
    add_row(cached);
    m_tbJob->resort_orig_rowidxs();
    update_job(jid);
    update_sa_set_btn();
}

void JobList::on_conf_job_assigned(int jid)
{
    const int row = m_tbJob->find_row(jid);
    if (row < 0) return;
    {
        // Blocked so that on_currow_changed, and with it change_conf_job, does not run; the form
        // and buttons are updated by hand below.
        const QSignalBlocker block(m_tbJob);
        m_tbJob->set_currow(row);
    }
    change_edit_jobid(jid);
    update_func_btns();
}

void JobList::update_job(int jid)
{
    m_tbJob->sort_rows();
    update_job_cnt();
    const int row = m_tbJob->find_row(jid);
    // Looked up after sorting, since the row may have moved.
    m_tbJob->set_currow(row);
    // The row may have been current already: the form shows the job all
    // the same.
    change_edit_jobid(jid);
    update_edit_mode();
    // The watcher is set up again on the saved values, so they are the new baseline.
    m_watcher->resetup();
    update_save_button(m_watcher->alteration());
    m_tbJob->update_pickbtn();
}

void JobList::update_func_btns()
{
    const bool curr = m_tbJob->get_currow() >= 0;
    const bool picked = m_tbJob->picked_cnt() > 0;
    // Copy needs a current job, none picked, and fewer than MAX_APP_JOBS stored; delete takes
    // either a current or a picked row.
    btnCopy->setEnabled(curr && !picked && store().rec_jobs().size() < MAX_APP_JOBS);
    btnDel->setEnabled(curr || picked);
}

void JobList::update_sa_set_btn()
{
    btnSaSet->setEnabled(!store().rec_jobs().isEmpty());
}

void JobList::update_job_cnt()
{
    lbJobCntVal->setText(QString::number(store().rec_jobs().size()));
}

void JobList::set_switch_cells(int row, const Record &rec)
{
    m_tbJob->set_item(row, COL_OK, sw_text(rec, "ok_job"));
    m_tbJob->set_item(row, COL_OK_STOP, sw_text(rec, "ok_job_stop"));
}

void JobList::add_row(const Record &rec)
{
    // The result of insert_row, less one, is the new row's index.
    const int row = m_tbJob->insert_row() - 1;
    const qint64 jid = rec_ival(rec, "job_id");
    m_tbJob->set_item(row, COL_ID, jid);
    m_tbJob->set_item(row, COL_NAME, rec.value(S("job_name")).toString());
    set_switch_cells(row, rec);
    m_tbJob->set_item(row, COL_SEQ_CNT, rec_ival(rec, "seq_cnt"));
    // The button sits in a cell layout, and its item keeps a pointer to it (for retranslation)
    // together with the job id.
    auto *btn = new CellBtn(fent(S("SEQ")));
    m_tbJob->set_cell_layout(row, COL_SEQ_BTN, QMargins(0, 4, 0, 4))->addWidget(btn);
    XTableItem *it = m_tbJob->set_item(row, COL_SEQ_BTN, QVariant());
    it->set_attr(S("btn"), QVariant::fromValue<QObject *>(btn));
    it->set_attr(S("jid"), jid);
    // The id, not the row, is captured, since rows move when sorted.
    connect(btn, &QPushButton::clicked, this, [this, jid] { on_row_view_btn_clicked(int(jid)); });
}

void JobList::update_row(const Record &rec)
{
    // Rows are found by job id; a job without a row is ignored.
    const int row = m_tbJob->find_row(rec_ival(rec, "job_id"));
    if (row < 0) return;
    m_tbJob->set_item(row, COL_NAME, rec.value(S("job_name")).toString());
    set_switch_cells(row, rec);
}
