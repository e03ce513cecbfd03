/*
 * Shows the configured job's sequences and, for the store's current sequence, its steps, in two
 * XTables whose rows follow store().rec_seqs() and rec_steps() by position: row r holds ordinal r
 * + 1. User actions go through AppWin calls (change current, enable, swap, delete), and the tables
 * are then patched row by row instead of being rebuilt. Facade signals for added or modified
 * records patch them the same way; a job change rebuilds them, deferred until the page is visible.
 * The two on_moving flags mute the current-row and checkbox handlers while rows are rewritten
 * programmatically.
 */
#include "views/jobs/seqlist.h"

#include "core/lang.h"
#include "core/numfmt.h"
#include "core/textlit.h"
#include "qtx/dimiconbtn.h"
#include "qtx/msgbox.h"
#include "qtx/xtable.h"
#include "store/editmode.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "tooldata/datautils.h"
#include "tooldata/units.h"
#include "views/frame/appwin.h"
#include "views/frame/deletebox.h"
#include "views/jobs/cellwidgets.h"
#include "views/jobs/recvals.h"
#include "views/jobs/tablepicks.h"

#include <QHBoxLayout>
#include <QSignalBlocker>

#include <algorithm>

namespace {

const QList<XColumn> &seq_cols()
{
    // Widths in pixels. The name column (column 0) is the table's stretch column and is capped by
    // maxw.
    static const QList<XColumn> cols{
        {.t = S("NAME"), .a = Qt::AlignLeft, .w = 360, .maxw = 2048},
        {.t = S("TYPE"), .a = Qt::AlignLeft, .w = 140, .maxw = 180},
        {.t = S("TR"), .a = Qt::AlignHCenter, .w = 100, .maxw = 100},
        {.t = S("ENABLE"), .a = Qt::AlignHCenter, .w = 100, .maxw = 100},
        {.t = S("MOVE"), .a = Qt::AlignHCenter, .w = 160, .maxw = 180},
        {.t = S("VIEW"), .a = Qt::AlignHCenter, .w = 140, .maxw = 160},
    };
    return cols;
}

const QList<XColumn> &step_cols()
{
    static const QList<XColumn> cols{
        {.t = S("NAME"), .a = Qt::AlignLeft, .w = 320, .maxw = 2048},
        {.t = S("TAR_TYPE"), .a = Qt::AlignLeft, .w = 100, .maxw = 150},
        {.t = S("TAR_VAL"), .a = Qt::AlignLeft, .w = 150, .maxw = 150},
        {.t = S("DIR"), .a = Qt::AlignLeft, .w = 100, .maxw = 150},
        {.t = S("RPM"), .a = Qt::AlignLeft, .w = 100, .maxw = 150},
        {.t = S("MOVE"), .a = Qt::AlignHCenter, .w = 150, .minw = 72, .maxw = 180},
        {.t = S("VIEW"), .a = Qt::AlignHCenter, .w = 100, .maxw = 150},
    };
    return cols;
}

void fill_type_combo(QComboBox *cbx)
{
    // The index is read before clear(), which would reset it, and is restored with signals blocked
    // so no change is reported.
    const int idx = cbx->currentIndex();
    const QSignalBlocker block(cbx);
    cbx->clear();
    // The sequence types the pages offer, in selector order (index = type - 1).
    for (const QString &k : SEQ_NO_IO_TYPES.labels())
        cbx->addItem(fent(k));
    cbx->setCurrentIndex(idx);
}

// Cell widgets are reached through the "wx" attribute of the cell's item. The result is null when
// there is no item or the object is not a W.
template <class W> W *cell_widget(XTable *tb, int row, int col)
{
    XTableItem *it = tb->get_item(row, col);
    return it ? qobject_cast<W *>(it->attr(S("wx")).value<QObject *>()) : nullptr;
}

bool is_delete(const MsgBoxResult &res)
{
    return res.code == MBB_DELETE.code;
}

} // namespace

SeqList::SeqList(AppWin *appwin, QWidget *parent) : BasePage(appwin, parent) {}

void SeqList::setup_ui()
{
    setupUi(this);
}

void SeqList::retranslate_self()
{
    const Store &s = store();
    lbSeqCnt->setText(fent(S("SEQ_CNT")));
    lbStepCnt->setText(fent(S("STEP_CNT")));
    btnSeqQuick->setText(fent(S("QUICK_SET")));
    fill_type_combo(cbxSeqType);
    // The job and sequence labels are replaced only in their empty state; otherwise they show
    // record names, which are not translated.
    if (s.curr_conf_job().isEmpty()) lbJobName->setText(fent(S("NO_JOB")));
    if (s.curr_conf_seq().isEmpty()) lbSeqName->setText(fent(S("NO_SEQX")));
    // The tables exist only after init_self.
    if (!m_tbSeq) return;
    m_tbSeq->retranslate();
    m_tbStep->retranslate();
    for (int row = 0; row < m_tbSeq->row_cnt(); ++row) {
        if (auto *cbx = cell_widget<CellCombo>(m_tbSeq, row, SCOL_TYPE)) fill_type_combo(cbx);
        if (auto *btn = cell_widget<CellBtn>(m_tbSeq, row, SCOL_VIEW))
            btn->setText(fent(S("VIEW")));
    }
    const QList<Record> &steps = s.rec_steps();
    for (int row = 0; row < m_tbStep->row_cnt(); ++row) {
        // Step rows are refilled because their target type, direction and unit texts are
        // translated.
        if (row < steps.size()) fill_step_row(row, steps[row]);
        if (auto *btn = cell_widget<CellBtn>(m_tbStep, row, TCOL_VIEW))
            btn->setText(fent(S("VIEW")));
    }
}

void SeqList::init_self()
{
    for (QWidget *w : {static_cast<QWidget *>(cbSeqPick), static_cast<QWidget *>(cbStepPick),
                       static_cast<QWidget *>(btnSeqQuick), static_cast<QWidget *>(btnStepTest)})
        w->hide();
    // The type selector is fixed on its first entry and disabled, so Add always opens type 1.
    cbxSeqType->setCurrentIndex(0);
    cbxSeqType->setEnabled(false);
    for (DimIconBtn *b :
         {btnSeqDel, btnSeqCopy, btnSeqAdd, btnSaSet, btnStepDel, btnStepCopy, btnStepAdd})
        b->setup_disabled_icon_opacity();
    AppWin *w = appwin();
    connect(btnSeqDel, &QPushButton::clicked, this, &SeqList::on_delete_seqs);
    connect(btnStepDel, &QPushButton::clicked, this, &SeqList::on_delete_steps);
    connect(btnSeqCopy, &QPushButton::clicked, this, [w] { w->open_copybox(S("seq")); });
    connect(btnStepCopy, &QPushButton::clicked, this, [w] { w->open_copybox(S("step")); });
    connect(btnSeqAdd, &QPushButton::clicked, this,
            [this, w] { w->goto_seq_conf_page(cbxSeqType->currentIndex() + 1, -1); });
    connect(btnStepAdd, &QPushButton::clicked, this, [w] { w->goto_step_conf_page(-1); });
    connect(btnSaSet, &QPushButton::clicked, this, [w] { w->goto_sa_jobset_page(S("seqlist")); });

    auto make = [this](QWidget *holder, const QList<XColumn> &cols, const QString &name, bool seq) {
        XTableOptions t;
        t.name = name;
        t.fent = [](const QString &key) { return fent(key); };
        t.stretch_col = 0;
        // Both the record count and the pickable count read the store's lists at call time.
        t.count_recs = [seq] {
            return qint64(seq ? store().rec_seqs().size() : store().rec_steps().size());
        };
        t.count_pickable = t.count_recs;
        // The lambdas capture the address of the member, because the table is created only after
        // setup_row_picks is called.
        XTable **tb = seq ? &m_tbSeq : &m_tbStep;
        setup_row_picks(
            t, [tb] { return *tb; }, [this, seq] { seq ? update_seq_btns() : update_step_btns(); });
        auto *table = new XTable(holder, cols, t);
        table->init_sorting(0);
        return table;
    };
    m_tbSeq = make(wxSeqList, seq_cols(), S("tbSeq"), true);
    m_tbStep = make(wxStepList, step_cols(), S("tbStep"), false);
    connect(m_tbSeq, &QTableWidget::currentCellChanged, this, &SeqList::on_seq_currow_changed);
    connect(m_tbStep, &QTableWidget::currentCellChanged, this, &SeqList::on_step_currow_changed);
    connect(m_tbSeq, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { open_seq_row(row); });
    connect(m_tbStep, &QTableWidget::cellDoubleClicked, this,
            [w](int row, int) { w->goto_step_conf_page(row); });
    connect(lbJobName, &XLabel::clicked, this, [w] { w->goto_job_list_page(); });

    connect(w, &AppWin::signal_conf_job_changed, this, &SeqList::on_conf_job_changed);
    connect(w, &AppWin::signal_conf_seq_added, this, &SeqList::on_conf_seq_added);
    connect(w, &AppWin::signal_conf_seq_modified, this, &SeqList::on_conf_seq_modified);
    connect(w, &AppWin::signal_conf_step_added, this, &SeqList::on_conf_step_added);
    connect(w, &AppWin::signal_conf_step_modified, this, &SeqList::on_conf_step_modified);
    w->add_debug_vars({{S("seqlist"), QVariant::fromValue<QObject *>(this)}});
    // Fills both tables once at start-up.
    reload_seqs();
}

void SeqList::update_data()
{
    // A job change that arrived while the page was hidden is applied here. Otherwise only the job
    // label and the SA button are refreshed.
    if (m_req_reload_seqs) {
        reload_seqs();
    } else {
        const Record &job = store().curr_conf_job();
        lbJobName->setText(job.isEmpty() ? fent(S("NO_JOB")) : job.value(S("job_name")).toString());
        update_sa_set_btn();
    }
    set_data_ready(true);
}

// ---- Loading ---------------------------------------------------------------------------------

void SeqList::reload_seqs()
{
    const Store &s = store();
    const Record &job = s.curr_conf_job();
    lbJobName->setText(job.isEmpty() ? fent(S("NO_JOB")) : job.value(S("job_name")).toString());
    update_sa_set_btn();
    // Set so that the current-row changes caused by removing and adding rows neither change the
    // store's current sequence nor save an enable state.
    m_seq_row_on_moving = true;
    m_tbSeq->remove_all();
    for (const Record &seq : s.rec_seqs())
        add_seq_row(seq);
    m_seq_row_on_moving = false;
    m_tbSeq->update_pickbtn();
    update_move_ends(m_tbSeq, SCOL_MOVE);
    update_counts();
    update_seq_add_btn();
    update_seq_btns();
    // Steps follow the store's current sequence after every sequence reload.
    reload_steps();
    m_req_reload_seqs = false;
}

void SeqList::reload_steps()
{
    const Store &s = store();
    m_step_row_on_moving = true;
    m_tbStep->remove_all();
    const Record &seq = s.curr_conf_seq();
    lbSeqName->setText(seq.isEmpty() ? fent(S("NO_SEQX"))
                                     : seq.value(S("sequence_name")).toString());
    // With no current sequence, the step table stays empty.
    if (!seq.isEmpty())
        for (const Record &step : s.rec_steps())
            add_step_row(step);
    m_step_row_on_moving = false;
    m_tbStep->update_pickbtn();
    update_move_ends(m_tbStep, TCOL_MOVE);
    update_counts();
    update_step_add_btn();
    update_step_btns();
}

// ---- Button states ---------------------------------------------------------------------------

void SeqList::update_seq_btns()
{
    const bool curr = m_tbSeq->get_currow() >= 0;
    const bool picked = m_tbSeq->picked_cnt() > 0;
    btnSeqDel->setEnabled(curr || picked);
    // Copy needs a current row, no picked rows, and fewer than MAX_JOB_SEQS sequences.
    btnSeqCopy->setEnabled(curr && !picked && store().rec_seqs().size() < MAX_JOB_SEQS);
}

void SeqList::update_step_btns()
{
    const bool curr = m_tbStep->get_currow() >= 0;
    const bool picked = m_tbStep->picked_cnt() > 0;
    btnStepDel->setEnabled(curr || picked);
    btnStepCopy->setEnabled(curr && !picked && store().rec_steps().size() < MAX_SEQ_STEPS);
}

void SeqList::update_seq_add_btn()
{
    btnSeqAdd->setEnabled(!store().curr_conf_job().isEmpty() &&
                          store().rec_seqs().size() < MAX_JOB_SEQS);
}

void SeqList::update_step_add_btn()
{
    const Store &s = store();
    const Record &seq = s.curr_conf_seq();
    // Steps can be added only to a fastening sequence that is current, and only below
    // MAX_SEQ_STEPS.
    btnStepAdd->setEnabled(!s.rec_seqs().isEmpty() && !seq.isEmpty() &&
                           SEQ_TYPES.from_int(rec_ival(seq, "sequence_type")) ==
                               SeqType::SEQ_TYPE_FASN &&
                           s.rec_steps().size() < MAX_SEQ_STEPS);
}

void SeqList::update_move_ends(XTable *tb, int col)
{
    const int n = tb->row_cnt();
    for (int row = 0; row < n; ++row) {
        XTableItem *it = tb->get_item(row, col);
        if (!it) continue;
        // With 3 rows, row 0 has its up button disabled, row 2 has its down button disabled, and
        // row 1 has both enabled.
        if (auto *down = qobject_cast<DimIconBtn *>(it->attr(S("down")).value<QObject *>()))
            down->setEnabled(row < n - 1);
        if (auto *up = qobject_cast<DimIconBtn *>(it->attr(S("up")).value<QObject *>()))
            up->setEnabled(row > 0);
    }
}

void SeqList::update_counts()
{
    lbSeqCntVal->setText(QString::number(store().rec_seqs().size()));
    lbStepCntVal->setText(QString::number(store().rec_steps().size()));
}

void SeqList::update_sa_set_btn()
{
    btnSaSet->setEnabled(!store().rec_jobs().isEmpty());
}

// ---- Rows ------------------------------------------------------------------------------------

void SeqList::add_move_cell(XTable *tb, int row, int col, bool seq)
{
    // The cell's item stays in its row (rows are rewritten in place when
    // they move), so the buttons find their row through it.
    XTableItem *it = tb->set_item(row, col, QVariant());
    QHBoxLayout *lay = tb->set_cell_layout(row, col, QMargins(0, 4, 0, 4));
    // The icon side follows the default row height, less 14 pixels.
    const int side = tb->verticalHeader()->defaultSectionSize() - 14;
    for (const bool down : {true, false}) {
        auto *btn = new DimIconBtn;
        btn->setIcon(QIcon(down ? S(":/icons/arrow_down") : S(":/icons/arrow_up")));
        btn->setIconSize(QSize(side, side));
        btn->setup_disabled_icon_opacity();
        lay->addWidget(btn);
        it->set_attr(down ? S("down") : S("up"), QVariant::fromValue<QObject *>(btn));
        connect(btn, &QPushButton::clicked, this, [this, it, seq, down] {
            // The row is read from the item at click time, so the button still acts on the right
            // row after moves or deletes.
            seq ? move_seq_row(it->row(), down) : move_step_row(it->row(), down);
        });
    }
}

void SeqList::add_view_cell(XTable *tb, int row, int col, bool seq)
{
    XTableItem *it = tb->set_item(row, col, QVariant());
    auto *btn = new CellBtn(fent(S("VIEW")));
    tb->set_cell_layout(row, col, QMargins(0, 4, 0, 4))->addWidget(btn);
    it->set_attr(S("wx"), QVariant::fromValue<QObject *>(btn));
    // Sequence rows open the sequence page through open_seq_row; step rows open the step page for
    // that row.
    connect(btn, &QPushButton::clicked, this, [this, it, seq] {
        if (seq)
            open_seq_row(it->row());
        else
            appwin()->goto_step_conf_page(it->row());
    });
}

void SeqList::add_seq_row(const Record &seq)
{
    // insert_row returns the new row count, so the new row's index is one less.
    const int row = m_tbSeq->insert_row() - 1;
    auto *cbx = new CellCombo;
    fill_type_combo(cbx);
    // The type combo only shows the type and cannot be changed here.
    cbx->setEnabled(false);
    m_tbSeq->set_cell_layout(row, SCOL_TYPE, QMargins(0, 0, 0, 0))->addWidget(cbx);
    m_tbSeq->set_item(row, SCOL_TYPE, QVariant())
        ->set_attr(S("wx"), QVariant::fromValue<QObject *>(cbx));

    XTableItem *ena = m_tbSeq->set_item(row, SCOL_ENABLE, QVariant());
    auto *chk = new CellChkBox;
    chk->setFixedSize(28, 28);
    m_tbSeq->set_cell_layout(row, SCOL_ENABLE, QMargins(4, 4, 4, 4))->addWidget(chk);
    ena->set_attr(S("wx"), QVariant::fromValue<QObject *>(chk));
    connect(chk, &QCheckBox::toggled, this,
            [this, ena](bool on) { toggle_seq_enable(ena->row(), on); });

    add_move_cell(m_tbSeq, row, SCOL_MOVE, true);
    add_view_cell(m_tbSeq, row, SCOL_VIEW, true);
    fill_seq_row(row, seq);
}

void SeqList::fill_seq_row(int row, const Record &seq)
{
    const qint64 type = rec_ival(seq, "sequence_type");
    m_tbSeq->set_item(row, SCOL_NAME, seq.value(S("sequence_name")).toString());
    // The tightening repeat is shown only for fastening sequences; other types leave the cell
    // empty.
    m_tbSeq->set_item(row, SCOL_TR,
                      SEQ_TYPES.from_int(type) == SeqType::SEQ_TYPE_FASN
                          ? seq.value(S("tightening_repeat"))
                          : QVariant());
    if (auto *cbx = cell_widget<CellCombo>(m_tbSeq, row, SCOL_TYPE)) {
        const std::optional<SeqType> offered = SEQ_NO_IO_TYPES.from_int(type);
        // A type that the combo does not offer leaves the combo with no selection (-1).
        cbx->setCurrentIndex(offered ? int(SEQ_NO_IO_TYPES.index(*offered)) : -1);
    }
    const bool enabled = rec_ival(seq, "sequence_enable") != 0;
    if (auto *chk = cell_widget<CellChkBox>(m_tbSeq, row, SCOL_ENABLE)) {
        // Loading a row saves nothing.
        const bool moving = std::exchange(m_seq_row_on_moving, true);
        chk->setChecked(enabled);
        m_seq_row_on_moving = moving;
    }
    color_seq_row(row, enabled);
}

void SeqList::color_seq_row(int row, bool enabled)
{
    if (enabled) {
        // An invalid QColor restores the table's default colours.
        m_tbSeq->set_row_text_color(row, QColor());
    } else {
        const XTableStyle st = XTableStyle::current();
        m_tbSeq->set_row_text_color(row, st.inact_fg, st.sel_inact_fg, st.sel_inact_bg);
    }
    m_tbSeq->refresh_rows({row});
}

QString SeqList::step_value_text(const Record &step, qint64 device_unit)
{
    if (TAR_TYPES.from_int(rec_ival(step, "target_type")) == TarType::TAR_TYPE_ANG)
        return step.value(S("target_angle")).toString() + S(" \u00ba");
    const qint64 unit = rec_ival(step, "torque_unit");
    const double tor = step.value(S("target_torque")).toDouble();
    // A unit index read from the database is checked before it converts.
    if (!is_tor_unit(unit) || !is_tor_unit(device_unit)) return fmt_real(tor);
    // Torque targets are converted from the step's unit to the device's unit and labelled with the
    // device unit.
    return fmt_real(conv_tor(tor, int(unit), int(device_unit))) + u' ' +
           fent(S(TOR_UNITS[std::size_t(device_unit)]));
}

void SeqList::add_step_row(const Record &step)
{
    const int row = m_tbStep->insert_row() - 1;
    add_move_cell(m_tbStep, row, TCOL_MOVE, false);
    add_view_cell(m_tbStep, row, TCOL_VIEW, false);
    fill_step_row(row, step);
}

void SeqList::fill_step_row(int row, const Record &step)
{
    m_tbStep->set_item(row, TCOL_NAME, step.value(S("step_name")).toString());
    m_tbStep->set_item(
        row, TCOL_TARGET,
        fent(TAR_TYPES.from_int(rec_ival(step, "target_type")) == TarType::TAR_TYPE_ANG
                 ? S("TAR_TYPE_ANG")
                 : S("TAR_TYPE_TOR")));
    m_tbStep->set_item(row, TCOL_VALUE,
                       step_value_text(step, store().device.value(S("unit")).toLongLong()));
    m_tbStep->set_item(row, TCOL_DIR,
                       fent(rec_ival(step, "tool_direction") == 1 ? S("DIR_CCW") : S("DIR_CW")));
    m_tbStep->set_item(row, TCOL_RPM, step.value(S("step_rpm")));
}

// ---- User actions ----------------------------------------------------------------------------

void SeqList::on_seq_currow_changed(int row, int, int prow, int)
{
    // Ignored during programmatic row changes, when the current row is cleared (-1), and when the
    // row is unchanged.
    if (m_seq_row_on_moving || row < 0 || row == prow) return;
    // The store's current sequence changes first, so that reload_steps lists the new sequence's
    // steps.
    appwin()->change_conf_seq_ordidx(row);
    reload_steps();
    update_seq_btns();
}

void SeqList::on_step_currow_changed(int row, int, int prow, int)
{
    if (m_step_row_on_moving || row < 0 || row == prow) return;
    appwin()->change_conf_step_ordidx(row);
    update_step_btns();
}

void SeqList::open_seq_row(int row)
{
    const QList<Record> &seqs = store().rec_seqs();
    if (row < 0 || row >= seqs.size()) return;
    // Passes the record's own type, so the page for that type opens on this row.
    appwin()->goto_seq_conf_page(int(rec_ival(seqs[row], "sequence_type")), row);
}

void SeqList::toggle_seq_enable(int row, bool on)
{
    if (row < 0 || row >= m_tbSeq->row_cnt()) return;
    // While rows are being loaded nothing is saved. When the facade refuses, the box is set back
    // to the opposite state with its signals blocked, so no second save is attempted.
    if (!m_seq_row_on_moving && !appwin()->enable_conf_seq_ordidx(row, on)) {
        // Not saved: the box shows the stored state again.
        if (auto *chk = cell_widget<CellChkBox>(m_tbSeq, row, SCOL_ENABLE)) {
            const QSignalBlocker block(chk);
            chk->setChecked(!on);
        }
        return;
    }
    color_seq_row(row, on);
}

void SeqList::move_seq_row(int row0, bool down)
{
    // For example, row 2 moved down swaps with row 3. Moving the first row up or the last row down
    // does nothing.
    const int row1 = down ? row0 + 1 : row0 - 1;
    if (row0 < 0 || row1 < 0 || row1 >= m_tbSeq->row_cnt()) return;
    const auto [seq0, seq1] = appwin()->swap_conf_seq_ordidx(row0, row1);
    // An empty record means the swap failed, and the table stays as it was.
    if (seq0.isEmpty() || seq1.isEmpty()) return;
    m_seq_row_on_moving = true;
    // Rows are rewritten in place: row0 gets seq1 and row1 gets seq0, so the cell items and their
    // buttons stay in their rows.
    fill_seq_row(row0, seq1);
    fill_seq_row(row1, seq0);
    follow_swapped_rows(m_tbSeq, row0, row1);
    m_seq_row_on_moving = false;
}

void SeqList::move_step_row(int row0, bool down)
{
    const int row1 = down ? row0 + 1 : row0 - 1;
    if (row0 < 0 || row1 < 0 || row1 >= m_tbStep->row_cnt()) return;
    const QList<Record> &steps = store().rec_steps();
    const int later = std::max(row0, row1);
    // Read before the swap, while rec_steps is still in its old order. If the later of the two
    // rows is the last step and its downshift mode is set, a warning follows a successful swap.
    // For example, with 4 steps, moving row 2 down gives later 3.
    const bool ds_cleared =
        later == steps.size() - 1 && rec_ival(steps[later], "downshift_mode") != 0;
    const auto [step0, step1] = appwin()->swap_conf_step_ordidx(row0, row1);
    if (step0.isEmpty() || step1.isEmpty()) return;
    if (ds_cleared) appwin()->open_warnbox(fent(S("MSG_DS_MODE_STEP_CHANGED")));
    m_step_row_on_moving = true;
    fill_step_row(row0, step1);
    fill_step_row(row1, step0);
    follow_swapped_rows(m_tbStep, row0, row1);
    m_step_row_on_moving = false;
}

// ---- Delete ----------------------------------------------------------------------------------

namespace {

// Row r holds ordinal r + 1.
QList<int> ordinals(const QList<int> &rows)
{
    QList<int> ords;
    for (int r : rows)
        ords.append(r + 1);
    return ords;
}

} // namespace

QString SeqList::delete_question(const QString &kind, const QList<int> &rows)
{
    // The shared delete question is built with 1-based ordinals.
    return ::delete_question(kind, ordinals(rows));
}

void SeqList::on_delete_seqs()
{
    confirm_delete(true);
}

void SeqList::on_delete_steps()
{
    confirm_delete(false);
}

void SeqList::confirm_delete(bool seq)
{
    // The rows are kept in a member until the answer arrives; the picked rows take precedence over
    // the current row.
    QList<int> &rows = seq ? m_del_seq_rows : m_del_step_rows;
    rows = (seq ? m_tbSeq : m_tbStep)->picked_or_current_rows();
    if (rows.isEmpty()) return;
    ask_delete(appwin(), seq ? S("seq") : S("step"), ordinals(rows),
               [this, seq](const MsgBoxResult &res) {
                   seq ? on_delete_seqs_confirmed(res) : on_delete_steps_confirmed(res);
               });
}

void SeqList::on_delete_seqs_confirmed(const MsgBoxResult &res)
{
    // Taken and cleared at once, so a second answer finds no rows and does nothing.
    const QList<int> rows = std::exchange(m_del_seq_rows, {});
    if (!is_delete(res) || rows.isEmpty()) return;
    // A copy of the store's current sequence, since deleting may replace it.
    const Record before = store().curr_conf_seq();
    if (!appwin()->delete_conf_seq_ordidxs(rows)) return;
    const Record &now = store().curr_conf_seq();
    // Read before removal, while the table's current row still refers to the old rows.
    const bool curr_gone = rows.contains(m_tbSeq->get_currow());
    m_seq_row_on_moving = true;
    // The current row is cleared before the rows are removed, under the flag, so the removal does
    // not make another sequence current through the row handler.
    if (curr_gone || store().rec_seqs().isEmpty()) m_tbSeq->clear_currow();
    m_tbSeq->remove_rows(rows);
    m_seq_row_on_moving = false;
    // The step section follows the store's current sequence, also when the
    // deleted one was current in the store without a current row here.
    if (curr_gone || now.isEmpty() || now.value(S("seq_rec_id")) != before.value(S("seq_rec_id")))
        reload_steps();
    m_tbSeq->update_pickbtn();
    update_counts();
    update_seq_btns();
    update_seq_add_btn();
    update_move_ends(m_tbSeq, SCOL_MOVE);
    // The confirmation text is phrased for sequences.
    appwin()->open_infobox(lang().glosvars().seq(S("MSG_DEL_REC_DONE")));
}

void SeqList::on_delete_steps_confirmed(const MsgBoxResult &res)
{
    const QList<int> rows = std::exchange(m_del_step_rows, {});
    if (!is_delete(res) || rows.isEmpty()) return;
    // On failure, the table and the pending state are left as they are.
    if (!appwin()->delete_conf_step_ordidxs(rows)) return;
    m_step_row_on_moving = true;
    // As with sequences, the current row is cleared under the flag if it was deleted.
    if (rows.contains(m_tbStep->get_currow())) m_tbStep->clear_currow();
    m_tbStep->remove_rows(rows);
    m_step_row_on_moving = false;
    m_tbStep->update_pickbtn();
    update_counts();
    update_step_btns();
    update_step_add_btn();
    update_move_ends(m_tbStep, TCOL_MOVE);
    appwin()->open_infobox(lang().glosvars().step(S("MSG_DEL_REC_DONE")));
}

// ---- Facade signals --------------------------------------------------------------------------

void SeqList::on_conf_job_changed()
{
    // A hidden page only marks the reload; update_data performs it on the next show.
    if (isVisible())
        reload_seqs();
    else
        m_req_reload_seqs = true;
}

void SeqList::on_conf_seq_added(const Record &seq)
{
    const int n = m_tbSeq->row_cnt();
    // The former last row gets its down button enabled, since the new row now follows it.
    if (n > 0)
        if (XTableItem *it = m_tbSeq->get_item(n - 1, SCOL_MOVE))
            if (auto *down = qobject_cast<DimIconBtn *>(it->attr(S("down")).value<QObject *>()))
                down->setEnabled(true);
    add_seq_row(seq);
    update_move_ends(m_tbSeq, SCOL_MOVE);
    // The new row, at the old row count, becomes the current row.
    m_tbSeq->set_currow(n);
    m_tbSeq->update_pickbtn();
    update_counts();
    update_seq_add_btn();
}

void SeqList::on_conf_seq_modified(const Record &seq, EditMode editmode, std::optional<int>)
{
    // sequence_id is the 1-based ordinal, so id 3 means row 2. Ids outside the table are ignored.
    const int row = int(rec_ival(seq, "sequence_id")) - 1;
    if (row < 0 || row >= m_tbSeq->row_cnt()) return;
    fill_seq_row(row, seq);
    if (m_tbSeq->get_currow() == row) {
        // A type change made or removed steps.
        if (editmode == EditMode::Change) {
            appwin()->change_conf_seq_ordidx(row);
            reload_steps();
            update_seq_btns();
        }
    } else {
        // Selecting another row makes it the current row.
        m_tbSeq->set_currow(row);
    }
    // The label takes the modified sequence's name.
    lbSeqName->setText(seq.value(S("sequence_name")).toString());
}

void SeqList::on_conf_step_added(const Record &step)
{
    const int n = m_tbStep->row_cnt();
    add_step_row(step);
    update_move_ends(m_tbStep, TCOL_MOVE);
    // The new step becomes the current row.
    m_tbStep->set_currow(n);
    m_tbStep->update_pickbtn();
    update_counts();
    update_step_add_btn();
}

void SeqList::on_conf_step_modified(const Record &step)
{
    // step_id is the 1-based ordinal within the sequence; ids outside the table are ignored.
    const int row = int(rec_ival(step, "step_id")) - 1;
    if (row >= 0 && row < m_tbStep->row_cnt()) fill_step_row(row, step);
}
