/*
 * Shows a connected tool's job blocks as a tree of jobs and their sequences, and asks the app
 * window to switch the tool to the chosen block, or block and sequence. The tool combo and its
 * state colours come from the shared satoolsel helpers. Each tool's list info is cached in an
 * SaLiJobs that asks through the app window and is filled by on_sa_lijobs_read. The tree is
 * rebuilt when the chosen tool changes or its list arrives, and every rebuild clears the
 * selection. The write button needs m_invalidity at zero and a chosen row; m_writing_data then
 * stays set until on_sa_job_switched or the chosen tool's disconnection ends it.
 */
#include "views/tools/sajobsw.h"

#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/base/baseloading.h"
#include "qtx/wxutils.h"
#include "store/fasnstat.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "store/store_utils.h"
#include "views/frame/appwin.h"
#include "views/tools/satoolsel.h"

#include <QEvent>
#include <QHeaderView>
#include <QIcon>
#include <QTreeWidget>

namespace {

// Data of a row in column 0's user role: block, state key or sequence position.
constexpr int SAJOBSW_ROLE_BLK = Qt::UserRole;
constexpr int SAJOBSW_ROLE_SEQ = Qt::UserRole + 1; // 0 for a job row
// Set only on job rows: the glossary key from lijob_state, which update_job_tree_ents translates
// into column 3 on every language change.
constexpr int SAJOBSW_ROLE_ST = Qt::UserRole + 2;

} // namespace

// The cache asks for a tool's list info through the app window; the answer comes back through
// signal_sa_lijobs_read to on_sa_lijobs_read.
SaJobSw::SaJobSw(AppWin *appwin, QWidget *parent)
    : BasePage(appwin, parent),
      m_lijobs([appwin](const QString &sn) { appwin->read_sa_lijobs(sn); })
{
    hide();
}

std::array<int, 4> SaJobSw::col_widths(int w)
{
    // Columns 0, 1 and 3 take fixed shares, column 2 takes the rest less 30 pixels. For w = 400:
    // c0 = 100, c1 = 60, c3 = 52, column 2 = 400 - 100 - 60 - 52 - 30 = 158.
    const int c0 = int(w * 0.25);
    const int c1 = int(w * 0.15);
    const int c3 = int(w * 0.13);
    return {c0, c1, w - c0 - c1 - c3 - 30, c3};
}

void SaJobSw::setup_ui()
{
    setupUi(this);
    // Without WA_StyledBackground a plain QWidget does not paint the background its style sheet
    // sets.
    wxHeader->setAttribute(Qt::WA_StyledBackground);
    wxFooter->setAttribute(Qt::WA_StyledBackground);
    trJob->setColumnCount(4);
}

void SaJobSw::retranslate_self()
{
    lbHeader->setText(fent(S("TOOL_JOB_SWITCH")));
    lbTool->setText(fent(S("TOOL_SEL")));
    btnWrite->setText(fent(S("TOOL_JOB_SW")));
    btnClose->setText(fent(S("CLOSE")));
    trJob->setHeaderLabels({fent(S("TOOL_JOB")), fent(S("ID_NO")), fent(S("NAME")), fent(S("TR"))});
    // Before init_self only the static texts and the selection prompt are set, and any old state
    // key is dropped.
    if (!inited()) {
        m_st_ent.clear();
        lbSelJobInfo->setText(fent(S("PLS_SEL_JOB_SEQX")));
        return;
    }
    // With no tool the combo shows the empty placeholder; otherwise the last state key kept by
    // update_tool_relatives is translated again.
    if (!m_curr_tool_sn)
        cbxTool->setPlaceholderText(fent(S("TOOL_SEL_EMPTY")));
    else if (!m_st_ent.isEmpty())
        lbConnSt->setText(fent(m_st_ent));
    // Row labels are rebuilt from the data stored in each item, so a language change relabels the
    // tree without reading the tool again.
    update_job_tree_ents();
    update_sel_labels();
}

void SaJobSw::init_self()
{
    btnClose->hide();
    // The filter lets eventFilter re-split the columns on every resize of the tree.
    trJob->installEventFilter(this);
    update_collapse_button();
    connect(cbxTool, &QComboBox::currentIndexChanged, this, &SaJobSw::on_tool_select_changed);
    connect(trJob, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *curr) { on_tree_select_changed(curr); });
    connect(btnCollapse, &QPushButton::clicked, this, &SaJobSw::on_collapse_clicked);
    connect(btnWrite, &QPushButton::clicked, this, &SaJobSw::on_write_clicked);
    // Exposes the page as the debug variable "sasw".
    appwin()->add_debug_vars({{S("sasw"), QVariant::fromValue<QObject *>(this)}});
}

bool SaJobSw::eventFilter(QObject *watched, QEvent *event)
{
    // Resize events are only observed here; the event still goes on to BasePage, so nothing is
    // swallowed.
    if (watched == trJob && event->type() == QEvent::Resize) {
        const auto w = col_widths(trJob->width());
        for (int c = 0; c < 4; ++c)
            trJob->setColumnWidth(c, w[size_t(c)]);
    }
    return BasePage::eventFilter(watched, event);
}

void SaJobSw::update_data()
{
    {
        // sa_fill_tool_combo blocks the combo's own signals, so refilling it does not reach
        // on_tool_select_changed.
        const QSignalBlocker tblock(trJob);
        sa_fill_tool_combo(cbxTool, m_tool_sns, m_curr_tool_sn);
    }
    // request is true only when the list is already cached; otherwise it asks, and the tree is
    // built later by on_sa_lijobs_read. After on_hidden emptied the cache, the first show after
    // that always asks.
    if (m_curr_tool_sn && m_lijobs.request(*m_curr_tool_sn)) update_job_tree();
    reset_selected_relatives();
    update_tool_relatives();
    // data_ready is set last, so the handlers that check it ignore every signal that arrives while
    // the page fills.
    set_data_ready(true);
}

void SaJobSw::connect_signals()
{
    connect_shown(appwin(), &AppWin::signal_synmsg, this, &SaJobSw::on_synmsg);
    connect_shown(appwin(), &AppWin::signal_tool_conn_changed, this,
                  &SaJobSw::on_tool_conn_changed);
    connect_shown(appwin(), &AppWin::signal_sa_lijobs_read, this, &SaJobSw::on_sa_lijobs_read);
    connect_shown(appwin(), &AppWin::signal_sa_job_switched, this, &SaJobSw::on_sa_job_switched);
}

void SaJobSw::on_hidden()
{
    set_data_ready(false);
    // Emptying the cache on hide makes each later show ask every tool again rather than trust a
    // stale list.
    m_lijobs.clear();
    // Blocked so clearing the tree does not emit currentItemChanged into on_tree_select_changed.
    const QSignalBlocker block(trJob);
    trJob->clear();
}

// ---- Tree ------------------------------------------------------------------------

void SaJobSw::update_job_tree()
{
    // Kept only to place the collapsed tree around it; the selection itself is cleared after the
    // rebuild.
    const std::optional<JobSeq> before = m_sel_jobseq;
    // nullptr while the tool's answer has not arrived, which leaves the tree empty.
    const LiJobs *list = m_curr_tool_sn ? m_lijobs.lijobs(*m_curr_tool_sn) : nullptr;
    {
        const QSignalBlocker block(trJob);
        trJob->clear();
        if (list) {
            // b is the 1-based block number; entry b sits at index b - 1 of the list.
            for (int b = 1; b <= list->size(); ++b) {
                const LiJobEnt &e = list->at(b - 1);
                const QString st = lijob_state(e);
                auto *row = new QTreeWidgetItem(trJob);
                row->setData(0, SAJOBSW_ROLE_BLK, b);
                row->setData(0, SAJOBSW_ROLE_SEQ, 0);
                row->setData(0, SAJOBSW_ROLE_ST, st);
                row->setText(1, S("No. %1").arg(e.job.value(S("Job_Id")).toLongLong()));
                row->setText(2, e.job.value(S("Job_Name")).toString());
                // A block with a state key (UNINITIALIZED or NO_SEQ) is greyed, cannot be selected
                // and gets no sequence rows.
                if (!st.isEmpty()) {
                    row->setDisabled(true);
                    row->setFlags(row->flags() & ~Qt::ItemIsSelectable);
                    continue;
                }
                // Usable job rows get white text in columns 0 to 2.
                for (int c = 0; c < 3; ++c)
                    row->setForeground(c, QColor(QStringLiteral("#fff")));
                // s is the 1-based position within the entry's used sequences, not the slot
                // number; on_write_clicked sends this position.
                for (int s = 1; s <= e.seqs.size(); ++s) {
                    const Record &q = e.seqs[s - 1];
                    auto *child = new QTreeWidgetItem(row);
                    child->setData(0, SAJOBSW_ROLE_BLK, b);
                    child->setData(0, SAJOBSW_ROLE_SEQ, s);
                    child->setText(1, S("No. %1").arg(q.value(S("Sequence_Id")).toLongLong()));
                    child->setText(2, q.value(S("Sequence_Name")).toString());
                    // Column 3 of a sequence row holds its Tightening_Repeat, where job rows hold
                    // their state.
                    child->setText(3,
                                   QString::number(q.value(S("Tightening_Repeat")).toLongLong()));
                }
            }
        }
        update_job_tree_ents();
        // Done while signals are still blocked, so a rebuild never produces a selection by itself.
        trJob->setCurrentItem(nullptr);
    }
    // The old selection only decides which block stays open and centred; reset_selected_relatives
    // then clears it, so after every rebuild nothing is chosen and the write button is disabled.
    update_tree_collapsed(before);
    trJob->scrollToTop();
    reset_selected_relatives();
    update_write_button();
}

void SaJobSw::update_job_tree_ents()
{
    for (int i = 0; i < trJob->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = trJob->topLevelItem(i);
        // Block 3 reads as the translated "JOB" followed by 3.
        row->setText(0, S("%1 %2").arg(fent(S("JOB"))).arg(row->data(0, SAJOBSW_ROLE_BLK).toInt()));
        const QString st = row->data(0, SAJOBSW_ROLE_ST).toString();
        // A usable job gets an empty column 3.
        row->setText(3, st.isEmpty() ? QString() : fent(st));
        for (int c = 0; c < row->childCount(); ++c) {
            QTreeWidgetItem *ch = row->child(c);
            ch->setText(0,
                        S("%1 %2").arg(fent(S("SEQ"))).arg(ch->data(0, SAJOBSW_ROLE_SEQ).toInt()));
        }
    }
}

// Does not touch the write button; each caller calls update_write_button itself.
void SaJobSw::reset_selected_relatives()
{
    m_sel_jobseq.reset();
    update_sel_labels();
}

void SaJobSw::update_sel_labels()
{
    // With nothing chosen the job label is hidden and the info label shows the prompt.
    if (!m_sel_jobseq) {
        lbSelJob->hide();
        lbSelJobInfo->setText(fent(S("PLS_SEL_JOB_SEQX")));
        return;
    }
    // s is nullopt when a job row was chosen.
    const auto [b, s] = *m_sel_jobseq;
    QString sel = S("%1 %2").arg(fent(S("JOB"))).arg(b);
    QString info;
    // entry is nullptr when the tool's list is not cached or b is out of range; the label still
    // shows the block, with empty info.
    const LiJobEnt *e = m_curr_tool_sn ? m_lijobs.entry(*m_curr_tool_sn, b) : nullptr;
    if (e)
        info = S("No.%1 %2")
                   .arg(e->job.value(S("Job_Id")).toLongLong())
                   .arg(e->job.value(S("Job_Name")).toString());
    // Block 2 with sequence 3 reads "JOB 2 / SEQ 3", and the info "No.<Job_Id> <Job_Name> /
    // No.<Sequence_Id> <Sequence_Name>".
    if (s) {
        sel += S(" / %1 %2").arg(fent(S("SEQ"))).arg(*s);
        // The position is checked against the entry's sequences before indexing.
        if (e && *s <= e->seqs.size()) {
            const Record &q = e->seqs[*s - 1];
            info += S(" / No.%1 %2")
                        .arg(q.value(S("Sequence_Id")).toLongLong())
                        .arg(q.value(S("Sequence_Name")).toString());
        }
    }
    lbSelJob->setText(sel);
    lbSelJob->show();
    lbSelJobInfo->setText(info);
}

void SaJobSw::on_tree_select_changed(QTreeWidgetItem *curr)
{
    // A null current item, as after a clear, keeps the previous selection.
    if (!curr) return;
    const int b = curr->data(0, SAJOBSW_ROLE_BLK).toInt();
    const int s = curr->data(0, SAJOBSW_ROLE_SEQ).toInt();
    // A job row carries sequence 0, which becomes nullopt.
    m_sel_jobseq = JobSeq{b, s > 0 ? std::optional<int>(s) : std::nullopt};
    update_sel_labels();
    update_write_button();
}

void SaJobSw::update_tree_collapsed(const std::optional<JobSeq> &sel)
{
    if (m_tree_collapsed) {
        trJob->collapseAll();
        // The 1-based block is checked against the row count, which is 0 for an empty tree.
        if (sel && sel->first >= 1 && sel->first <= trJob->topLevelItemCount()) {
            QTreeWidgetItem *row = trJob->topLevelItem(sel->first - 1);
            // Collapsed, only the selected block is opened, and only when one of its sequences was
            // chosen.
            if (sel->second) row->setExpanded(true);
            trJob->scrollToItem(row, QAbstractItemView::PositionAtCenter);
        }
    } else {
        // Expanded, all rows are shown and the current item, if any, is scrolled into view.
        trJob->expandAll();
        if (QTreeWidgetItem *c = trJob->currentItem()) trJob->scrollToItem(c);
    }
}

void SaJobSw::update_collapse_button()
{
    // The plus icon offers to expand a collapsed tree; the minus icon offers to collapse it.
    btnCollapse->setIcon(QIcon(m_tree_collapsed ? S(":/icons/plus") : S(":/icons/minus")));
}

void SaJobSw::on_collapse_clicked()
{
    m_tree_collapsed = !m_tree_collapsed;
    update_collapse_button();
    // The new mode is laid out again around the current selection.
    update_tree_collapsed(m_sel_jobseq);
}

// ---- Tool --------------------------------------------------------------------------

void SaJobSw::update_tool_relatives()
{
    // bs_lock true: a tool that reports its barcode switch locked counts as not usable here.
    const SaToolState ts = sa_show_tool_state(cbxTool, lbConnSt, m_curr_tool_sn, m_tool_sns, true);
    // Kept so retranslate_self can translate the state again.
    m_st_ent = ts.st_ent;
    // Only the INV_TOOL bit changes; any other bit set in m_invalidity still keeps the write
    // button disabled.
    if (ts.usable)
        m_invalidity &= ~INV_TOOL;
    else
        m_invalidity |= INV_TOOL;
    update_write_button();
}

void SaJobSw::update_write_button()
{
    btnWrite->setEnabled(m_invalidity == 0 && m_sel_jobseq.has_value());
}

void SaJobSw::on_tool_select_changed(int index)
{
    // Ignored until update_data ends, and while on_tool_conn_changed moves the combo's index
    // itself.
    if (!data_ready() || m_tool_conn_changing) return;
    // The combo reports -1 when it is emptied.
    if (index < 0 || index >= m_tool_sns.size()) return;
    m_curr_tool_sn = m_tool_sns[index];
    // A cached list rebuilds the tree at once; otherwise request asks and the tree stays empty
    // until on_sa_lijobs_read.
    if (m_lijobs.request(*m_curr_tool_sn)) {
        update_job_tree();
    } else {
        const QSignalBlocker block(trJob);
        trJob->clear();
        reset_selected_relatives();
    }
    update_tool_relatives();
}

void SaJobSw::on_synmsg(const QString &sn, const std::optional<QString> &, const SynInfoPtr &)
{
    // Only the chosen tool's sync messages refresh its state colours and the write button.
    if (!data_ready() || !m_curr_tool_sn || sn != *m_curr_tool_sn) return;
    update_tool_relatives();
}

void SaJobSw::on_sa_lijobs_read(const QString &sn, const QByteArray &data)
{
    // take caches an answer for any tool, chosen or not; a short answer changes nothing.
    if (!data_ready() || !m_lijobs.take(sn, data)) return;
    // The tree is rebuilt only for the chosen tool's answer.
    if (m_curr_tool_sn && sn == *m_curr_tool_sn) update_job_tree();
}

void SaJobSw::on_tool_conn_changed(bool connected, const Record &auth)
{
    if (!data_ready()) return;
    const QString sn = auth.value(S("sn")).toString();
    // Keeps the combo index changes below from reaching on_tool_select_changed.
    m_tool_conn_changing = true;
    if (connected) {
        // A second connect of a listed serial is logged and changes nothing.
        if (m_tool_sns.contains(sn)) {
            qCritical("sasw: tool %s connected twice", qUtf8Printable(sn));
        } else {
            m_tool_sns.append(sn);
            cbxTool->addItem(make_tool_selitem_text(auth));
            // The first tool becomes the chosen one; so does a chosen tool coming back, since its
            // disconnection kept m_curr_tool_sn.
            if (!m_curr_tool_sn || *m_curr_tool_sn == sn) {
                m_curr_tool_sn = sn;
                cbxTool->setCurrentIndex(int(m_tool_sns.size() - 1));
                if (m_lijobs.request(sn)) update_job_tree();
            } else {
                // Other tools' lists are fetched ahead, so choosing them later shows their tree at
                // once.
                m_lijobs.request(sn);
            }
        }
    } else {
        const qsizetype idx = m_tool_sns.indexOf(sn);
        if (idx < 0) {
            qCritical("sasw: tool %s left unlisted", qUtf8Printable(sn));
        } else {
            const QString text = cbxTool->itemText(int(idx));
            const bool chosen = m_curr_tool_sn && *m_curr_tool_sn == sn;
            // The serial list and the combo items stay parallel, and the tool's cached list goes
            // with them.
            m_tool_sns.removeAt(idx);
            cbxTool->removeItem(int(idx));
            m_lijobs.drop(sn);
            // The chosen tool leaves: the combo shows its text as a placeholder with no index,
            // m_curr_tool_sn is kept so its reconnection re-selects it, and a switch under way
            // ends as failed.
            if (chosen) {
                cbxTool->setCurrentIndex(-1);
                cbxTool->setPlaceholderText(text);
                if (m_writing_data) {
                    m_writing_data = false;
                    show_write_done(false);
                }
            } else if (m_curr_tool_sn) {
                // Removing an earlier item shifts the indices, so the chosen tool's index is set
                // again.
                cbxTool->setCurrentIndex(int(m_tool_sns.indexOf(*m_curr_tool_sn)));
            }
        }
    }
    m_tool_conn_changing = false;
    // A chosen tool no longer listed is not usable, so this disables the write button.
    update_tool_relatives();
}

// ---- Switch ------------------------------------------------------------------------

void SaJobSw::on_write_clicked()
{
    if (!m_curr_tool_sn || !m_sel_jobseq || m_invalidity != 0 || m_writing_data) return;
    // The busy overlay stays until show_write_done stops it.
    appwin()->loading().start(QString(), fent(S("CONFIGURING")));
    m_writing_data = true;
    // A chosen job row sends sequence 1: block 5 with no sequence calls switch_sa_job(sn, 5, 1).
    appwin()->switch_sa_job(*m_curr_tool_sn, m_sel_jobseq->first, m_sel_jobseq->second.value_or(1));
}

void SaJobSw::on_sa_job_switched(const QString &sn)
{
    // Only the answer of the tool that was told to switch ends the wait.
    if (!m_writing_data || !m_curr_tool_sn || sn != *m_curr_tool_sn) return;
    m_writing_data = false;
    // The done box opens only while the overlay still runs, 300 ms later, and with this page as
    // the timer's context.
    if (appwin()->loading().running())
        after_msec(
            300, [this] { show_write_done(true); }, this);
}

void SaJobSw::show_write_done(bool okay)
{
    // Stops the overlay and opens the done or failure box.
    sa_show_write_done(appwin(), okay);
}
