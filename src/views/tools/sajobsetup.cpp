/*
 * Builds and loads the standalone job setup page and keeps it in step with the chosen job and
 * tool. update_data fills the job and tool combos. reset_job_relatives then picks the sequences
 * and barcodes that can go, and update_tool_relatives checks them against the tool through
 * reset_tool_rec, which rebuilds the console. m_invalidity collects why Write stays disabled, and
 * each stage sets or clears only its own bit. Most handlers act only while data_ready() holds;
 * update_data sets it last and on_hidden clears it, so signals from refilling the combos are
 * ignored.
 */
#include "views/tools/sajobsetup.h"

#include "core/lang.h"
#include "core/numfmt.h"
#include "core/textlit.h"
#include "qtx/base/baseloading.h"
#include "qtx/useritemdelegate.h"
#include "store/fasnstat.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "store/store_utils.h"
#include "tooldata/units.h"
#include "views/frame/appwin.h"
#include "views/frame/common.h"
#include "views/frame/steprules.h"
#include "views/tools/autorun.h"
#include "views/tools/satoolsel.h"

#include <QAbstractItemView>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// Gives a style sheet fragment that sets the text color; used to grey out the block combo while no
// usable tool is chosen.
QString sajobsetup_color(const char *c)
{
    return S("color:%1;").arg(QLatin1StringView(c));
}

} // namespace

// The job list cache gets a reader that asks the app window for one tool's list info by serial
// number.
SaJobSetup::SaJobSetup(AppWin *appwin, QWidget *parent)
    : BasePage(appwin, parent),
      m_lijobs([appwin](const QString &sn) { appwin->read_sa_lijobs(sn); })
{
    // AutoRun has this page as its Qt parent, so it is deleted with the page.
    m_autorun = new AutoRun(appwin, this);
    hide();
}

SaJobSetup::~SaJobSetup() = default;

// Combo index 0 is block 1; while cbxBlock is null, block 1 is reported.
int SaJobSetup::jblk() const
{
    return cbxBlock ? cbxBlock->currentIndex() + 1 : 1;
}

// ---- Build -----------------------------------------------------------------------

void SaJobSetup::setup_ui()
{
    setupUi(this);
    wxHeader->setAttribute(Qt::WA_StyledBackground);
    wxFooter->setAttribute(Qt::WA_StyledBackground);
    teOutput->setReadOnly(true);
    // The console keeps at most MAX_OUTPUT_LINES blocks; older ones are dropped from the top.
    teOutput->document()->setMaximumBlockCount(MAX_OUTPUT_LINES);
    // One entry per block, labelled 1..SA_JOBS, so jblk() is the index plus one.
    for (int b = 1; b <= SA_JOBS; ++b)
        cbxBlock->addItem(QString::number(b));
    cbxBlock->setCurrentIndex(0);
}

void SaJobSetup::retranslate_self()
{
    lbHeader->setText(fent(S("TOOL_JOB_SETUP")));
    lbTool->setText(fent(S("TOOL_SEL")));
    lbBlock->setText(fent(S("TOOL_JOB_BLK")));
    lbToolJob->setText(fent(S("TOOL_JOB")));
    lbJobId->setText(fent(S("JOB_ID")));
    lbBc->setText(fent(S("BARCODE")));
    lbJobName->setText(fent(S("JOB_NAME")));
    lbSeqCnt->setText(fent(S("ASS_SEQ_CNT")));
    btnAutorun->setText(fent(S("AUTORUN")));
    btnWrite->setText(fent(S("WTITE_TO_TOOL")));
    btnClose->setText(fent(S("CLOSE")));
    // The placeholder is set only while no tool is chosen. After the chosen tool disconnects,
    // on_tool_conn_changed leaves the serial chosen and puts the tool's old text here, and this
    // keeps it.
    if (!m_curr_tool_sn) cbxTool->setPlaceholderText(fent(S("TOOL_SEL_EMPTY")));
    // Before init the labels below have nothing to show, so only the static texts are set and the
    // stored state key is dropped.
    if (!inited()) {
        m_st_ent.clear();
        return;
    }
    // m_st_ent holds the untranslated state key from update_tool_relatives, so a language change
    // translates it again.
    if (!m_st_ent.isEmpty()) lbConnSt->setText(fent(m_st_ent));
    update_seq_cnt();
    update_job_info();
    if (m_curr_tool_sn) dump_console();
}

void SaJobSetup::init_self()
{
    // Each job item carries "No.<id> <name>" under Qt::UserRole (set in update_data) for this
    // delegate; the list view is widened to 450 px to fit it.
    auto *delegate = new UserItemDelegate(cbxJobId);
    cbxJobId->setItemDelegate(delegate);
    cbxJobId->view()->setMinimumWidth(450);
    connect(cbxTool, &QComboBox::currentIndexChanged, this, &SaJobSetup::on_tool_select_changed);
    // A block change only alters what the tool holds in that block, so only the job info is
    // refreshed, not the check.
    connect(cbxBlock, &QComboBox::currentIndexChanged, this, [this] { update_job_info(); });
    connect(cbxJobId, &QComboBox::currentIndexChanged, this, &SaJobSetup::on_job_select_changed);
    connect(btnWrite, &QPushButton::clicked, this, &SaJobSetup::on_write_clicked);
    connect(btnClose, &QPushButton::clicked, this, &SaJobSetup::on_close_clicked);
    connect(btnAutorun, &QPushButton::clicked, this, &SaJobSetup::on_autorun_clicked);
    // Exposes the page to the debug console under the name "sajob".
    appwin()->add_debug_vars({{S("sajob"), QVariant::fromValue<QObject *>(this)}});
}

// ---- Load ------------------------------------------------------------------------

void SaJobSetup::update_data()
{
    // Valid page args name the page Close returns to; otherwise Close goes to the job list.
    const QVariant args = appwin()->take_page_args();
    m_return_page = args.isValid() && !args.isNull() ? args.toString() : QString();
    Store &st = store();

    {
        // Signals are blocked while the combo is refilled, so on_job_select_changed does not run
        // on a half-filled list; the job relatives are reset once below.
        const QSignalBlocker block(cbxJobId);
        cbxJobId->clear();
        // m_jids keeps the job ids in combo order, so combo index i is job m_jids[i].
        m_jids = st.rec_jobs().keys();
        for (qint64 j : std::as_const(m_jids)) {
            cbxJobId->addItem(QString::number(j));
            const QString name = st.rec_jobs().value(j).value(S("job_name")).toString();
            cbxJobId->setItemData(cbxJobId->count() - 1, S("No.%1 %2").arg(j).arg(name),
                                  Qt::UserRole);
        }
        const qint64 cur = st.curr_conf_job().value(S("job_id")).toLongLong();
        // If the configured job is not listed, indexOf gives -1 and the combo has no selection;
        // reset_job_relatives then works with job 0, which has no record and no sequences.
        cbxJobId->setCurrentIndex(int(m_jids.indexOf(cur)));
    }
    // Loaded before reset_job_relatives, because update_bc_items reads the sequence names of
    // switch-mode barcodes.
    st.load_bc_seqnames();
    reset_job_relatives();

    // The tool combo and m_tool_sns are refilled together, so combo index i is tool m_tool_sns[i];
    // if a tool ends up chosen, its list info is requested.
    sa_fill_tool_combo(cbxTool, m_tool_sns, m_curr_tool_sn);
    if (m_curr_tool_sn) m_lijobs.request(*m_curr_tool_sn);
    // The block shows no job until the tool's list info arrives.
    lbToolJobVal->setText(S("----"));
    lbToolJobSt->clear();
    update_tool_relatives();
    update_job_info();
    // Autorun is offered only when the store enables it.
    btnAutorun->setVisible(st.autorun_enabled);
    // Set last, so the handlers ignored every signal the refill above emitted.
    set_data_ready(true);
}

void SaJobSetup::connect_signals()
{
    connect_shown(appwin(), &AppWin::signal_synmsg, this, &SaJobSetup::on_synmsg);
    connect_shown(appwin(), &AppWin::signal_tool_conn_changed, this,
                  &SaJobSetup::on_tool_conn_changed);
    connect_shown(appwin(), &AppWin::signal_sa_job_writing, this, &SaJobSetup::on_sa_job_writing);
    connect_shown(appwin(), &AppWin::signal_sa_lijobs_read, this, &SaJobSetup::on_sa_lijobs_read);
}

void SaJobSetup::on_hidden()
{
    // Drops the steps and the cached list info, so the next show requests them again; with
    // data_ready false, signals are ignored until update_data runs.
    m_seq_steps.clear();
    set_data_ready(false);
    m_lijobs.clear();
}

// ---- The job and what of it goes --------------------------------------------------

void SaJobSetup::reset_job_relatives()
{
    Store &st = store();
    // No selection, or an index beyond m_jids, gives job 0, which has no record and no sequences.
    const int idx = cbxJobId->currentIndex();
    const qint64 jid = idx >= 0 && idx < m_jids.size() ? m_jids[idx] : 0;
    m_curr_job = st.rec_jobs().value(jid);
    lbJobNameVal->setText(m_curr_job.value(S("job_name")).toString());
    m_seqs = jid ? st.query_ordered_seqs(jid) : QList<Record>();
    m_seq_steps.clear();
    m_ass_seqs.clear();
    // m_seq_steps runs parallel to m_seqs: entry i holds the steps of sequence i if it goes, else
    // nullopt. For example, sequences [enabled fastening with steps, disabled, enabled fastening
    // with steps] give [steps, nullopt, steps], and m_ass_seqs gets the two sequence_ids.
    const qint64 fasn = enum_value(SeqType::SEQ_TYPE_FASN);
    for (const Record &q : std::as_const(m_seqs)) {
        // At most SA_JOB_SEQS sequences go. The loop stops once that many are taken, so
        // m_seq_steps can be shorter than m_seqs, and every index into it is still valid in
        // m_seqs.
        if (m_ass_seqs.size() == SA_JOB_SEQS) break;
        if (q.value(S("sequence_type")).toLongLong() == fasn &&
            q.value(S("sequence_enable")).toLongLong() != 0) {
            const QList<Record> steps =
                st.query_ordered_steps(jid, q.value(S("seq_rec_id")).toLongLong());
            if (!steps.isEmpty()) {
                m_ass_seqs.append(q.value(S("sequence_id")).toLongLong());
                m_seq_steps.append(steps);
                continue;
            }
        }
        // A sequence that does not go keeps its place with nullopt, so the indices still match
        // m_seqs.
        m_seq_steps.append(std::nullopt);
    }
    // Trailing nullopts are dropped, so the list ends at the last sequence that goes, or is empty
    // if none goes.
    while (!m_seq_steps.isEmpty() && !m_seq_steps.last())
        m_seq_steps.removeLast();
    update_seq_cnt();
    // Resets all bits. Both callers run update_tool_relatives right after this, and it sets
    // INV_TOOL and INV_CHECK again.
    m_invalidity = m_ass_seqs.isEmpty() ? INV_NO_SEQ : 0;
    update_bc_items();
}

void SaJobSetup::update_seq_cnt()
{
    // If every sequence goes, only the count is shown. Otherwise "a / t" is shown with the ids
    // that go: 2 of 5 with ids 1 and 3 shows "2 / 5  (SEQ_ID 1, 3)", and 0 of 5 shows "0 / 5" with
    // no tail.
    const qsizetype t = m_seqs.size();
    const qsizetype a = m_ass_seqs.size();
    if (a == t) {
        lbSeqCntVal->setText(QString::number(t));
        return;
    }
    QString tail;
    if (a > 0) {
        QStringList ids;
        for (qint64 id : std::as_const(m_ass_seqs))
            ids << QString::number(id);
        tail = S("  (%1 %2)").arg(fent(S("SEQ_ID")), ids.join(S(", ")));
    }
    lbSeqCntVal->setText(S("%1 / %2%3").arg(a).arg(t).arg(tail));
}

void SaJobSetup::update_bc_items()
{
    const Store &st = store();
    const qint64 jid = m_curr_job.value(S("job_id")).toLongLong();
    const qint64 sw = enum_value(BarcodeMode::BARCODE_MODE_SW);
    m_sel_bcs.clear();
    cbxBc->clear();
    // Lists the barcodes that select this job. Switch-mode barcodes are shown with their sequence
    // name, and the first barcode not in switch mode is listed and ends the search, so at most one
    // such barcode is offered.
    for (const Record &bc : st.rec_bcs()) {
        if (bc.value(S("selected_job")).toLongLong() != jid) continue;
        const bool is_sw = bc.value(S("barcode_enable")).toLongLong() == sw;
        const qint64 sel_seq = bc.value(S("selected_seq")).toLongLong();
        // A switch-mode barcode is left out when its sequence does not go, because make_chunks
        // numbers the sequence by its place among those that go.
        if (is_sw && !m_ass_seqs.contains(sel_seq)) continue;
        QString text =
            makeup_bc(bc.value(S("barcode")).toString(), bc.value(S("mask_from")).toInt(),
                      bc.value(S("mask_count")).toInt());
        if (is_sw) text += S(" (%1)").arg(st.get_bc_seqname(jid, sel_seq).value_or(QString()));
        m_sel_bcs.append(bc);
        cbxBc->addItem(text);
        if (!is_sw) break;
    }
    const bool any = !m_sel_bcs.isEmpty();
    cbxBc->setVisible(any);
    lbBc->setVisible(any);
    // The first barcode is the default; the combo and its label are hidden when none fits.
    if (any) cbxBc->setCurrentIndex(0);
}

void SaJobSetup::on_job_select_changed(int)
{
    // Ignores index changes from refilling, which update_data handles itself.
    if (!data_ready()) return;
    reset_job_relatives();
    update_tool_relatives();
}

// ---- The tool -------------------------------------------------------------------

std::optional<Record> SaJobSetup::tool_auth() const
{
    // nullopt when no tool is chosen or the chosen tool has no connection now.
    if (!m_curr_tool_sn) return std::nullopt;
    Store &st = store();
    const auto lock = st.mutex.scope();
    const ToolConnPtr c = st.tool_conn_locked(*m_curr_tool_sn);
    if (!c) return std::nullopt;
    return c->auth();
}

bool SaJobSetup::tool_held_back(const QString &sn) const
{
    Store &st = store();
    const auto lock = st.mutex.scope();
    const SynInfo syn = st.syn_info.value(sn);
    // While the tool has a setting in progress or a confirmation requested, Autorun stays
    // disabled.
    return syn.setting || syn.cfm_req;
}

void SaJobSetup::update_tool_relatives()
{
    // The combo and state label are updated, and the result tells whether the chosen tool can take
    // a write; its state key is kept for retranslation.
    const SaToolState ts = sa_show_tool_state(cbxTool, lbConnSt, m_curr_tool_sn, m_tool_sns, false);
    m_st_ent = ts.st_ent;
    cbxBlock->setEnabled(ts.usable);
    cbxBlock->setStyleSheet(sajobsetup_color(ts.usable ? "#000" : "#888"));
    if (ts.usable)
        m_invalidity &= ~INV_TOOL;
    else
        m_invalidity |= INV_TOOL;
    // Must run before Write is enabled below, because it recomputes INV_CHECK.
    reset_tool_rec();
    // Write is enabled only while no invalidity bit is set; on_write_clicked checks this again.
    btnWrite->setEnabled(m_invalidity == 0);
}

void SaJobSetup::add_rule_errs(const StepRules &rules, int unit, const Record &seq,
                               const Record &step)
{
    const qint64 seq_id = seq.value(S("sequence_id")).toLongLong();
    const qint64 step_id = step.value(S("step_id")).toLongLong();
    // Tells whether the checker already flagged this value on the same sequence and step, so the
    // editor's finding is not listed twice.
    const auto told = [this, seq_id, step_id](const QString &vname) {
        for (const ChkErr &e : m_checker.errs()) {
            if (e.seq_id != seq_id || e.step_id != step_id) continue;
            QString v = e.kw.value(S("vname")).toString();
            // The checker names the rundown speed by its unit.
            if (v == S("RPM")) v = S("RD_SP_U");
            if (v == vname) return true;
        }
        return false;
    };
    for (const StepFinding &f : rules.check(StepRules::shown_values(step, unit))) {
        const QString vname = f.kw.value(S("vname")).toString();
        // A finding without a value name is always added; one naming a value the checker already
        // flagged is skipped.
        if (!vname.isEmpty() && told(vname)) continue;
        m_rule_errs.append(ChkErr{seq_id, step_id, QString(), f.err, f.kw});
    }
}

ChkErrs SaJobSetup::check_errs() const
{
    // Within one place, stable_sort keeps the checker's findings ahead of the rule findings. A
    // missing sequence or step counts as -1, so an entry with neither, (-1, -1), comes before (1,
    // 2).
    ChkErrs all = m_checker.errs() + m_rule_errs;
    // By sequence and step, the tool's own entries first.
    std::stable_sort(all.begin(), all.end(), [](const ChkErr &a, const ChkErr &b) {
        return std::pair(a.seq_id.value_or(-1), a.step_id.value_or(-1)) <
               std::pair(b.seq_id.value_or(-1), b.step_id.value_or(-1));
    });
    return all;
}

void SaJobSetup::reset_tool_rec()
{
    // Every stage of the previous check is cleared first; without a connected tool it returns with
    // m_checked false, and the console stays empty.
    teOutput->clear();
    m_checker.clear();
    m_rule_errs.clear();
    m_checked = false;
    m_chk_fail.clear();
    const std::optional<Record> auth = tool_auth();
    if (!auth) return;
    const Record sys = auth->value(S("sys")).value<Record>();
    const Record tool = auth->value(S("tool")).value<Record>();
    const int unit = store().device.value(S("unit")).toInt();
    // Set before the try, so a failed check still prints the serial and its failure.
    m_checked = true;
    try {
        // Limits come from the tool's own sys and tool records in its connection record; a missing
        // value reads as 0.
        const ToolSpecs specs{
            sys.value(S("Min_RPM")).toLongLong(), sys.value(S("Max_RPM")).toLongLong(),
            sys.value(S("Min_Torque")).toLongLong(), sys.value(S("Max_Torque")).toLongLong(),
            tool.value(S("Global_DS_RPM_Percent")).toLongLong()};
        m_checker.set_specs(unit, specs);
        // The step editor's own rules too, over this tool's limits: a step
        // the editor would not save does not go to the tool either.
        StepRanges ranges;
        // Torque limits are scaled by 1/100 for the step ranges: a Max_Torque of 1250 becomes
        // 12.5.
        ranges.set_tool_nm(ValueRange(specs.min_sp, specs.max_sp), double(specs.min_tor) / 100.0,
                           double(specs.max_tor) / 100.0, unit);
        const StepRules rules(ranges);
        // Only sequences that go are checked, and each step is checked by both the checker and the
        // editor's rules.
        for (qsizetype i = 0; i < m_seq_steps.size(); ++i) {
            if (!m_seq_steps[i]) continue;
            m_checker.verify_seq(m_seqs[i]);
            const QList<Record> &steps = *m_seq_steps[i];
            for (const Record &step : steps) {
                m_checker.verify_step(step, steps.size());
                add_rule_errs(rules, unit, m_seqs[i], step);
            }
        }
    } catch (const TavoError &e) {
        // A record or limit the checker cannot read blocks the write like a finding.
        qCritical("sajob: pre-check of %s failed: %s", qUtf8Printable(*m_curr_tool_sn),
                  qUtf8Printable(e.message()));
        m_chk_fail = e.message();
    }
    // Any checker finding, rule finding or failed check sets INV_CHECK.
    if (m_checker.errs().isEmpty() && m_rule_errs.isEmpty() && m_chk_fail.isEmpty())
        m_invalidity &= ~INV_CHECK;
    else
        m_invalidity |= INV_CHECK;
    dump_console();
}

void SaJobSetup::dump_console()
{
    teOutput->clear();
    // Shows nothing unless a tool is chosen and was checked; then shows the serial, the four
    // limits, each finding as place and message, and any failure.
    if (!m_curr_tool_sn || !m_checked) return;
    QTextCursor cur(teOutput->document());
    const auto put = [&cur](const QString &text, const char *color) {
        QTextCharFormat f;
        f.setForeground(QColor(QLatin1StringView(color)));
        cur.insertText(text, f);
    };
    put(*m_curr_tool_sn + u'\n', COLOR_SN);
    const QVariantList lim = m_checker.specs();
    // When the checker holds no limits, only the failure text, if there is one, follows the
    // serial.
    if (lim.isEmpty()) {
        if (!m_chk_fail.isEmpty()) put(m_chk_fail + u'\n', COLOR_ERR_MSG);
        return;
    }
    const int unit = m_checker.tor_unit();
    // The torque unit name is looked up only for a valid unit; otherwise the torque rows have
    // none.
    const QString unit_text = is_tor_unit(unit) ? fent(S(TOR_UNITS[size_t(unit)])) : QString();
    const auto num = [](const QVariant &v) {
        // Doubles are formatted with fmt_real, and other values as plain text.
        return v.typeId() == QMetaType::Double ? fmt_real(v.toDouble()) : v.toString();
    };
    // Row i shows limit i; lim.value gives an empty value when the list is shorter.
    const std::array<std::pair<const char *, QString>, 4> rows{{
        {"TOOL_MIN_SP", QString()},
        {"TOOL_MAX_SP", QString()},
        {"TOOL_MIN_TOR", unit_text},
        {"TOOL_MAX_TOR", unit_text},
    }};
    for (size_t i = 0; i < rows.size(); ++i)
        put(S("%1: %2 %3\n").arg(fent(S(rows[i].first)), num(lim.value(int(i))), rows[i].second),
            COLOR_SPEC);
    const ChkErrs errs = check_errs();
    // dump_errs is called only when there are findings.
    for (const auto &[place, msg] :
         errs.isEmpty() ? QList<std::pair<QString, QString>>() : m_checker.dump_errs(errs)) {
        put(place + S(": "), COLOR_ERR_PLACE);
        put(msg + u'\n', COLOR_ERR_MSG);
    }
    if (!m_chk_fail.isEmpty()) put(m_chk_fail + u'\n', COLOR_ERR_MSG);
}

// ---- Block state ------------------------------------------------------------------

void SaJobSetup::update_job_info()
{
    // With no tool, or no list info entry for the chosen block yet, placeholders are shown and
    // Autorun is disabled.
    const LiJobEnt *e = m_curr_tool_sn ? m_lijobs.entry(*m_curr_tool_sn, jblk()) : nullptr;
    if (!e) {
        lbToolJobVal->setText(S("----"));
        lbToolJobSt->clear();
        m_tool_job_st.clear();
        btnAutorun->setEnabled(false);
        return;
    }
    const qint64 jid = e->job.value(S("Job_Id")).toLongLong();
    // Job_Id 0 is shown as an empty block.
    lbToolJobVal->setText(
        jid == 0 ? S("----") : S("No.%1 %2").arg(jid).arg(e->job.value(S("Job_Name")).toString()));
    m_tool_job_st = lijob_state(*e);
    lbToolJobSt->setText(m_tool_job_st.isEmpty() ? QString() : fent(m_tool_job_st));
    // Autorun is enabled only when lijob_state reports no state for the block and the tool is not
    // held back.
    btnAutorun->setEnabled(m_tool_job_st.isEmpty() && !tool_held_back(*m_curr_tool_sn));
}

void SaJobSetup::on_tool_select_changed(int index)
{
    // m_tool_conn_changing ignores index changes the combo emits while on_tool_conn_changed adds
    // or removes items.
    if (!data_ready() || m_tool_conn_changing) return;
    // A cleared selection (-1) is ignored, so the chosen serial stays.
    if (index < 0 || index >= m_tool_sns.size()) return;
    m_curr_tool_sn = m_tool_sns[index];
    m_lijobs.request(*m_curr_tool_sn);
    update_tool_relatives();
    update_job_info();
}

void SaJobSetup::on_synmsg(const QString &sn, const std::optional<QString> &, const SynInfoPtr &)
{
    // Sync messages for other tools are ignored.
    if (!data_ready() || !m_curr_tool_sn || sn != *m_curr_tool_sn) return;
    update_tool_relatives();
    update_job_info();
}

void SaJobSetup::on_sa_lijobs_read(const QString &sn, const QByteArray &data)
{
    if (!data_ready()) return;
    // Nothing is refreshed when m_lijobs does not take the data.
    if (!m_lijobs.take(sn, data)) return;
    if (m_curr_tool_sn && sn == *m_curr_tool_sn) update_job_info();
}

void SaJobSetup::on_tool_conn_changed(bool connected, const Record &auth)
{
    if (!data_ready()) return;
    const QString sn = auth.value(S("sn")).toString();
    // Combo edits below emit index changes, and this makes on_tool_select_changed ignore them; the
    // state is refreshed once at the end.
    m_tool_conn_changing = true;
    if (connected) {
        // A second connect of a listed tool is only logged.
        if (m_tool_sns.contains(sn)) {
            qCritical("sajob: tool %s connected twice", qUtf8Printable(sn));
        } else {
            if (m_lijobs.lijobs(sn))
                qCritical("sajob: tool %s connected with its list info held", qUtf8Printable(sn));
            m_tool_sns.append(sn);
            cbxTool->addItem(make_tool_selitem_text(auth));
            m_lijobs.request(sn);
            // The new tool is chosen when none is, or when it is the chosen tool returning: a
            // disconnect keeps its serial as chosen.
            if (!m_curr_tool_sn || *m_curr_tool_sn == sn) {
                m_curr_tool_sn = sn;
                cbxTool->setCurrentIndex(int(m_tool_sns.size() - 1));
            }
        }
    } else {
        const qsizetype idx = m_tool_sns.indexOf(sn);
        if (idx < 0) {
            qCritical("sajob: tool %s left unlisted", qUtf8Printable(sn));
        } else {
            // The item text is kept so the placeholder can still name the tool that left.
            const QString text = cbxTool->itemText(int(idx));
            const bool chosen = m_curr_tool_sn && *m_curr_tool_sn == sn;
            m_tool_sns.removeAt(idx);
            cbxTool->removeItem(int(idx));
            m_lijobs.drop(sn);
            // A write still running to this tool is dropped and shown as failed.
            if (m_writing_data && m_writing_sn == sn) {
                m_writing_data.reset();
                show_write_done(false);
            }
            // The selection is cleared but m_curr_tool_sn stays, so the same tool is chosen again
            // when it reconnects.
            if (chosen) {
                cbxTool->setCurrentIndex(-1);
                cbxTool->setPlaceholderText(text);
            } else if (m_curr_tool_sn) {
                cbxTool->setCurrentIndex(int(m_tool_sns.indexOf(*m_curr_tool_sn)));
            }
        }
    }
    m_tool_conn_changing = false;
    // Refreshed once, after the flag is cleared.
    update_tool_relatives();
    update_job_info();
}

void SaJobSetup::on_close_clicked()
{
    appwin()->goto_page(m_return_page.isEmpty() ? S("joblist") : m_return_page);
}
