/*
 * Shows every barcode rule in a sortable table and edits one rule below it: its text, with a
 * From/Count mask window drawn in the text, its mode, its job and, in switch mode, its sequence.
 * Text edits go through `m_st` (`BcEditState`), which returns the From/Count values and ranges
 * that `apply_fields` writes and highlights. Row changes load a record into the editor, and editor
 * text that matches a stored rule makes its row current. While the code writes fields,
 * `BcPhaseScope` marks a phase in `m_st`, so the change handlers can tell the code's writes apart
 * from the user's. Scans restore the inputs captured before their first key. Save and delete go
 * through `appwin()`, then refresh the table, the used-job sets and the selectors.
 */
#include "views/jobs/bclist.h"

#include "core/debug.h"
#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/barcodefilter.h"
#include "qtx/msgbox.h"
#include "qtx/tooltip.h"
#include "qtx/xtable.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "tooldata/datautils.h"
#include "views/frame/appwin.h"
#include "views/frame/common.h"
#include "views/frame/deletebox.h"
#include "views/frame/inputvalidator.h"
#include "views/jobs/curbhighlighter.h"
#include "views/jobs/recvals.h"
#include "views/jobs/tablepicks.h"

#include <QAbstractTextDocumentLayout>
#include <QIntValidator>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Built once as a function-local static. The entries must stay in the order of the `Col` enum. The
// dummy column has zero width, and with `NO_SW_JOBSEQ` the sequence column gets no title and zero
// width.
const QList<XColumn> &bclist_cols()
{
    // In column-index order: the hidden dummy column holds the current cell.
    static const QList<XColumn> cols{
        {.t = S("BARCODE"), .a = Qt::AlignLeft, .w = 600, .s = S("natsort"), .maxw = 2048},
        {.t = S("BC_OFS"), .a = Qt::AlignHCenter, .w = 120},
        {.t = S("BC_LEN"), .a = Qt::AlignHCenter, .w = 120},
        {.t = S("MODE"), .a = Qt::AlignHCenter, .w = 150, .s = S("value")},
        {.t = QString(), .a = Qt::AlignHCenter, .w = 0, .minw = 0},
        {.t = NO_SW_JOBSEQ ? QString() : S("SEQ_NAME"),
         .a = Qt::AlignLeft,
         .w = NO_SW_JOBSEQ ? 0 : 400,
         .minw = 0},
        {.t = S("JOB_NAME"), .a = Qt::AlignLeft, .w = 400, .s = S("natsort")},
    };
    return cols;
}

// Indexed by the stored mode value 0..2, which is also the index of the mode selector's items.
const char *const BCLIST_MODE_KEYS[] = {"BCMODE_BS", "BCMODE_BSF", "BCMODE_SW"};
const char *const BCLIST_MODE_ITEMS[] = {"BARCODE_MODE_BS", "BARCODE_MODE_BSF", "BARCODE_MODE_SW"};
constexpr int BCLIST_MODE_SW = 2;

QString bclist_mode_text(qint64 mode)
{
    // A stored mode outside 0..2 is shown as its number; for example, 5 shows as "5".
    if (mode < 0 || mode > BCLIST_MODE_SW) return QString::number(mode);
    return fent(S(BCLIST_MODE_KEYS[mode]));
}

// An item of a selector that cannot be chosen is disabled and drawn #ccc.
void bclist_item_usable(QComboBox *cbx, int idx, bool usable)
{
    // Works only on a `QStandardItemModel`, which is a combo box's default model; any other model
    // leaves the item untouched.
    auto *model = qobject_cast<QStandardItemModel *>(cbx->model());
    if (!model) return;
    QStandardItem *it = model->item(idx);
    if (!it) return;
    it->setEnabled(usable);
    it->setForeground(QColor(usable ? S("#000") : S("#ccc")));
}

} // namespace

BcList::BcList(AppWin *appwin, QWidget *parent) : BasePage(appwin, parent) {}

BcList::~BcList() = default;

void BcList::setup_ui()
{
    setupUi(this);
    for (QWidget *w : {static_cast<QWidget *>(wxForm), static_cast<QWidget *>(wxFooter)})
        w->setAttribute(Qt::WA_StyledBackground);
    for (DimIconBtn *b : {btnDel, btnSaSet, btnBcClr})
        b->setup_disabled_icon_opacity();
    // The three items get their texts in `retranslate_self`.
    for (int i = 0; i < 3; ++i)
        cbxMode->addItem(QString());
    // The switch-mode item stays listed, but it cannot be picked for a rule.
    if (NO_SW_JOBSEQ) bclist_item_usable(cbxMode, BCLIST_MODE_SW, false);
}

void BcList::retranslate_self()
{
    lbTotCnt->setText(fent(S("BC_CNT")));
    lbBc->setText(fent(S("BARCODE")));
    lbOfs->setText(fent(S("BC_OFS")));
    lbLen->setText(fent(S("BC_LEN")));
    lbMode->setText(fent(S("BC_MODE")));
    lbJobSel->setText(fent(S("SEL_JOB")));
    lbSeqSel->setText(fent(S("SEL_SEQ")));
    cbxJobSel->setPlaceholderText(fent(S("PLS_SEL_JOB")));
    cbxSeqSel->setPlaceholderText(fent(S("PLS_SEL_SEQX")));
    for (int i = 0; i < 3; ++i)
        cbxMode->setItemText(i, fent(S(BCLIST_MODE_ITEMS[i])));
    // Before `init_self` creates the table, only the labels and the mode items are renamed.
    if (!m_tbBc) return;
    m_tbBc->retranslate();
    // Each row's mode cell is rebuilt from the store record found by the row's raw "bc" attribute,
    // so the text follows the new language.
    for (int row = 0; row < m_tbBc->row_cnt(); ++row)
        if (XTableItem *it = m_tbBc->get_item(row, COL_BC))
            if (const auto rec = store().rec_bc(it->attr(S("bc")).toString()))
                m_tbBc->set_item(row, COL_MODE, bclist_mode_text(rec_ival(*rec, "barcode_enable")));
    // The remembered tip key lets a tip that is already shown switch language as well.
    if (!m_bc_tip_ent.isEmpty()) m_validator->wx_inp(teBc).tip->set_text(fent(m_bc_tip_ent));
    update_edit_mode();
}

void BcList::init_self()
{
    setFocusPolicy(Qt::StrongFocus);
    // The filter hands `on_scanned` the whole code. The before-key hook captures the inputs before
    // each key, so a scan can restore them afterwards.
    m_filter = new BarcodeFilter([this](const QString &code) { on_scanned(code); }, this);
    m_filter->set_before_key([this] { m_before_scan = inputs(); });
    // Whatever has the focus (the editor, From, Count, a selector, a button),
    // a scan that reaches the page finds or starts a rule.
    m_filter->watch_tree(this);
    // Every validity change of a watched field reruns the save-button check.
    m_validator = new InputValidator([this] { update_save_button(); }, nullptr, this);
    add_validator(m_validator);

    // The editor: at most 100 characters, the mask window drawn in it.
    teBc->setAttribute(Qt::WA_Hover);
    teBc->setWordWrapMode(QTextOption::WrapAnywhere);
    teBc->reset(BcEditState::MAX_TEXT);
    m_hl = new CurbHighlighter(teBc->document(), 1, BcEditState::MAX_TEXT);
    // A long barcode wraps: the editor grows to show all of its lines.
    m_bc_line_height = teBc->maximumHeight();
    connect(teBc->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
            this, &BcList::fit_bc_editor);
    // Before the validator's own connection: the fields follow the text first.
    connect(teBc, &QPlainTextEdit::textChanged, this, &BcList::on_bc_text_changed);

    // Three digits are enough for every value in the fields' ranges.
    for (QLineEdit *le : {leOfs, leLen})
        le->setMaxLength(3);
    connect(leOfs, &QLineEdit::textChanged, this, &BcList::on_ofs_changed);
    connect(leLen, &QLineEdit::textChanged, this, &BcList::on_len_changed);
    connect(btnBcClr, &QPushButton::clicked, this, &BcList::clear_bc_editor);
    // `update_del_btn` enables it once a row is current or picked.
    btnDel->setEnabled(false);
    connect(btnDel, &QPushButton::clicked, this, &BcList::on_delete);
    connect(btnSave, &QPushButton::clicked, this, &BcList::on_save);
    // Only acts when a current configuration job exists.
    connect(btnSaSet, &QPushButton::clicked, this, [this] {
        if (!store().curr_conf_job().isEmpty()) appwin()->goto_sa_jobset_page(S("barcode"));
    });
    connect(cbxMode, &QComboBox::currentIndexChanged, this, &BcList::on_mode_changed);
    connect(cbxJobSel, &QComboBox::currentIndexChanged, this, &BcList::on_sel_job_changed);
    connect(cbxSeqSel, &QComboBox::currentIndexChanged, this, [this] { update_save_button(); });

    XTableOptions t;
    t.name = S("tbBc");
    t.fent = [](const QString &key) { return fent(key); };
    t.stretch_col = COL_BC;
    // Every record counts as pickable.
    t.count_recs = [] { return qint64(store().rec_bcs().size()); };
    t.count_pickable = t.count_recs;
    // The table is reached through a getter because `m_tbBc` is created only below; pick changes
    // update the delete button.
    setup_row_picks(
        t, [this] { return m_tbBc; }, [this] { update_del_btn(); });
    m_tbBc = new XTable(wxBcList, bclist_cols(), t);
    m_tbBc->setColumnHidden(COL_SEQ, NO_SW_JOBSEQ);
    m_tbBc->setColumnHidden(COL_DUMMY, true);
    // Rows start sorted by barcode.
    m_tbBc->init_sorting(COL_BC);
    connect(m_tbBc, &QTableWidget::currentCellChanged, this, &BcList::on_currow_changed);

    FieldOpts bo;
    bo.tooltip_pl = TOOLTIP_PL_BOTTOM;
    m_validator->setup_field(
        teBc, lbBc, &QPlainTextEdit::textChanged,
        [this](InpField &f) {
            QString key;
            const bool valid = validate_bc(&key);
            m_bc_tip_ent = key;
            if (!valid) f.tip->set_text(fent(key));
            return valid;
        },
        bo);
    // Below the editor lies the Mode row: the tip stands flush with the
    // editor's right edge, over the row's free part, not over the selector.
    m_validator->wx_inp(teBc).tip->along = Qt::AlignRight;
    // From and Count start at 1..MAX_TEXT; `apply_fields` and `on_ofs_changed` narrow the ranges
    // once a text exists.
    const ValueRange whole(qint64(1), qint64(BcEditState::MAX_TEXT));
    m_validator->setup_field(leOfs, lbOfs, whole);
    FieldOpts lo;
    lo.tooltip_pl = TOOLTIP_PL_RIGHT;
    m_validator->setup_field(leLen, lbLen, whole, lo);

    appwin()->add_debug_vars({{S("bclist"), QVariant::fromValue<QObject *>(this)}});
}

void BcList::connect_signals()
{
    // Only the barcode of the message is used; an empty or missing one is ignored in `on_synmsg`.
    connect_shown(appwin(), &AppWin::signal_synmsg, this,
                  [this](const QString &sn, const std::optional<QString> &bc, const SynInfoPtr &) {
                      on_synmsg(sn, bc);
                  });
}

void BcList::update_data()
{
    Store &s = store();
    try {
        // Sequence names are used by `set_row` for switch-mode rules.
        s.load_bc_seqnames();
    } catch (const std::exception &e) {
        // The list still loads; switch-mode rules show no sequence name.
        peekerr("BcList: sequence names not read:", e);
    }
    // Must come before `setup_sel_jobs`, which decides from `m_used` which jobs can still be
    // picked.
    rebuild_used_jids();
    {
        // Blocked so that refilling the table does not run `on_currow_changed` for each row.
        const QSignalBlocker block(m_tbBc);
        m_tbBc->remove_all();
        for (const Record &rec : s.rec_bcs())
            set_row(m_tbBc->insert_row() - 1, rec);
    }
    m_tbBc->resort_orig_rowidxs();
    m_tbBc->sort_rows();
    m_tbBc->update_pickbtn();
    {
        // The mode, the editor and the selectors are reset while `m_st` is in the Loading phase.
        const BcPhaseScope loading(m_st, BcEditState::Phase::Loading);
        update_cnt();
        {
            const QSignalBlocker block(cbxMode);
            // Set with signals blocked so `on_mode_changed` does not rebuild the job selector
            // before the jobs are loaded.
            cbxMode->setCurrentIndex(enum_value(BarcodeMode::BARCODE_MODE_BS));
        }
        clear_bc_editor();
        // The first show starts from an editor that never changed.
        on_bc_text_changed();
        load_sel_jobs();
        setup_sel_jobs(std::nullopt);
    }
    QString key;
    // The editor is checked by hand once here, storing the tip key as the field's own check does,
    // so the first show starts with the right invalid state.
    const bool valid = validate_bc(&key);
    m_bc_tip_ent = key;
    m_validator->set_wx_invalid(teBc, !valid, valid ? std::nullopt : std::optional(fent(key)),
                                true);
    update_seqsel_usable();
    update_save_button();
    // A freshly loaded page shows no tips.
    m_validator->hide_tips();
    // Needs the job-setting permission and at least one job.
    btnSaSet->setEnabled(s.perm.job_set && !s.rec_jobs().isEmpty());
    update_del_btn();
    setFocus();
    set_data_ready(true);
}

// ---- Editor ----------------------------------------------------------------------------------

bool BcList::validate_bc(QString *tip_key) const
{
    const QString text = teBc->toPlainText();
    // Empty text is checked first, so an empty editor always gets the required-field tip, never
    // the printable-characters one.
    if (text.isEmpty()) {
        *tip_key = S("FIELD_REQUIRED");
        return false;
    }
    // Any character the highlighter marks as invalid rejects the whole text.
    if (m_hl->invalid_count() > 0) {
        *tip_key = S("FIELD_PRINTABLE_CHARS_ONLY");
        return false;
    }
    tip_key->clear();
    return true;
}

void BcList::on_bc_text_changed()
{
    const QString text = teBc->toPlainText();
    // A `nullopt` from `m_st` means this change is not the user's; then neither the fields nor the
    // clear button are touched.
    const auto fields = m_st.text_changed(text);
    if (!fields) return;
    apply_fields(*fields);
    btnBcClr->setEnabled(!text.isEmpty());
    // Deferred to the next event-loop turn, after the validator's handler for this same change has
    // run. The captured text lets `select_bc_row` drop the call if the editor has changed
    // meanwhile.
    if (m_st.text_selects_row()) QTimer::singleShot(0, this, [this, text] { select_bc_row(text); });
}

void BcList::apply_fields(const BcEditState::Fields &f)
{
    // These maxima bound `field_value`, so a typed From or Count above them counts as missing.
    m_from_max = f.from_max;
    m_count_max = f.count_max;
    m_validator->set_field_range(leOfs, ValueRange(qint64(1), qint64(f.from_max)));
    m_validator->set_field_range(leLen, ValueRange(qint64(1), qint64(f.count_max)));
    {
        // In the WritingMask phase `on_ofs_changed` and `on_len_changed` return at once, so
        // writing From here does not recompute Count.
        const BcPhaseScope writing(m_st, BcEditState::Phase::WritingMask);
        leOfs->setEnabled(f.enabled);
        leLen->setEnabled(f.enabled);
        leOfs->setText(QString::number(f.mask.from));
        leLen->setText(QString::number(f.mask.count));
        m_validator->revalidate_wxs({leOfs, leLen}, true);
    }
    m_hl->update_curb(f.mask.from, f.mask.count);
}

std::optional<int> BcList::field_value(QLineEdit *le, int max) const
{
    bool ok = false;
    const int v = le->text().toInt(&ok);
    if (!ok || v < 1 || v > max) return std::nullopt;
    return v;
}

void BcList::on_ofs_changed()
{
    if (m_st.writing_mask()) return;
    // Length in code points: a character outside the basic plane counts once, not twice.
    const int len = int(teBc->toPlainText().toUcs4().size());
    // A new From gives a new largest Count, and possibly a new Count value.
    const BcEditState::Fields f = BcEditState::from_edited(len, field_value(leOfs, m_from_max));
    m_count_max = f.count_max;
    m_validator->set_field_range(leLen, ValueRange(qint64(1), qint64(f.count_max)));
    {
        // Count is rewritten under WritingMask, so `on_len_changed` does not run on this write.
        const BcPhaseScope writing(m_st, BcEditState::Phase::WritingMask);
        leLen->setText(QString::number(f.mask.count));
        m_validator->revalidate_wx(leLen, true);
    }
    m_hl->update_curb(f.mask.from, f.mask.count);
    update_save_button();
}

void BcList::on_len_changed()
{
    // A typed Count moves only the highlighted window; neither range changes.
    if (m_st.writing_mask()) return;
    // With From "3" and Count "x", `field_value` gives 3 and `nullopt`, and `count_edited` decides
    // the window drawn from these.
    const BcEditState::Mask m =
        BcEditState::count_edited(field_value(leOfs, m_from_max), field_value(leLen, m_count_max));
    m_hl->update_curb(m.from, m.count);
}

void BcList::fit_bc_editor()
{
    const QTextDocument *doc = teBc->document();
    const QRectF text = doc->documentLayout()->blockBoundingRect(doc->firstBlock());
    // The block's rectangle holds the bottom margin, not the top one; the
    // editor keeps one more pixel free before it counts all lines as shown.
    const QMargins frame = teBc->contentsMargins();
    // For example, a block height of 40.0, a document margin of 4 and frame margins of 1 and 1
    // give ceil(44) + 1 + 2 = 47 pixels.
    const int needed =
        int(std::ceil(text.height() + doc->documentMargin())) + 1 + frame.top() + frame.bottom();
    const int height = std::max(m_bc_line_height, needed);
    // The height is set only when it differs, so a size signal does not set the same height again.
    if (teBc->height() != height || teBc->minimumHeight() != height) teBc->setFixedHeight(height);
}

void BcList::clear_bc_editor()
{
    // Clearing emits `textChanged`, which resets the fields through `on_bc_text_changed`.
    teBc->clear();
}

void BcList::refresh_bc_editor(const QString &text)
{
    teBc->setPlainText(text);
    // The cursor is put after the text, so typing continues at its end.
    teBc->moveCursor(QTextCursor::End);
}

void BcList::select_bc_row(const QString &text)
{
    // A text that changed before this deferred call ran, or that matches no row, selects nothing.
    if (!m_tbBc || teBc->toPlainText() != text) return;
    const int row = m_tbBc->find_attr_row(S("bc"), text, COL_BC);
    if (row < 0) return;
    // The SelectingRow phase tells `m_st` that the editor caused the row change.
    const BcPhaseScope selecting(m_st, BcEditState::Phase::SelectingRow);
    m_tbBc->set_currow(row);
}

std::optional<Record> BcList::editor_rec() const
{
    const QString text = teBc->toPlainText();
    if (text.isEmpty()) return std::nullopt;
    // Looks up the stored rule whose barcode is exactly the editor text.
    return store().rec_bc(text);
}

void BcList::on_bc_read(const QString &text)
{
    if (!m_tbBc) return;
    // A known code only makes its row current; `on_currow_changed` then loads the rule.
    const int row = m_tbBc->find_attr_row(S("bc"), text, COL_BC);
    if (row >= 0) {
        m_tbBc->set_currow(row);
        return;
    }
    // A code the editor cannot hold leaves it as it was.
    if (LimitedTextEdit::text_length(text) > BcEditState::MAX_TEXT) return;
    refresh_bc_editor(text);
}

BcList::Inputs BcList::inputs() const
{
    return {teBc->toPlainText(),
            leOfs->text(),
            leLen->text(),
            cbxMode->currentIndex(),
            cbxJobSel->currentIndex(),
            cbxSeqSel->currentIndex(),
            m_tbBc ? m_tbBc->get_currow() : -1};
}

void BcList::on_scanned(const QString &code)
{
    // The first key of a scan reaches a field that takes text before it is
    // known to start one (the filter holds it back from the selectors, the
    // list and the buttons): what it changed there goes back first.
    if (const auto before = std::exchange(m_before_scan, std::nullopt)) put_back(*before);
    on_bc_read(code);
}

void BcList::put_back(const Inputs &before)
{
    // Without a table, or with nothing changed since the capture, there is nothing to restore.
    if (!m_tbBc || inputs() == before) return;
    {
        const BcPhaseScope putting_back(m_st, BcEditState::Phase::PuttingBack);
        // Restoring the text runs `on_bc_text_changed` under the PuttingBack phase.
        if (teBc->toPlainText() != before.text) refresh_bc_editor(before.text);
        // From and Count as they were typed, the text's own values or not.
        if (leOfs->text() != before.from || leLen->text() != before.count) {
            const BcPhaseScope writing(m_st, BcEditState::Phase::WritingMask);
            leOfs->setText(before.from);
            // Count's largest value is recomputed from the restored text and From before Count is
            // written, so Count is not checked against the scanned text's limit. With an empty
            // text, the current largest value is kept.
            const int len = int(before.text.toUcs4().size());
            if (len > 0) {
                m_count_max =
                    BcEditState::from_edited(len, field_value(leOfs, m_from_max)).count_max;
                m_validator->set_field_range(leLen, ValueRange(qint64(1), qint64(m_count_max)));
            }
            leLen->setText(before.count);
            m_validator->revalidate_wxs({leOfs, leLen}, true);
        }
        // The highlight is redrawn from the restored fields, since the text handler may have drawn
        // the scanned text's window.
        const BcEditState::Mask mask = BcEditState::count_edited(field_value(leOfs, m_from_max),
                                                                 field_value(leLen, m_count_max));
        m_hl->update_curb(mask.from, mask.count);
        {
            const QSignalBlocker block(cbxMode);
            // Restored without running `on_mode_changed`, which would otherwise pick another job.
            cbxMode->setCurrentIndex(before.mode);
        }
        // A job index of -1 leaves the job selector showing its placeholder.
        setup_sel_jobs(before.job);
        if (cbxSeqSel->currentIndex() != before.seq) cbxSeqSel->setCurrentIndex(before.seq);
        if (m_tbBc->get_currow() != before.row) {
            // Blocked so the restored row does not load its rule over the restored fields. The
            // hidden dummy column holds the current cell.
            const QSignalBlocker block(m_tbBc);
            if (before.row < 0)
                m_tbBc->clear_currow();
            else
                m_tbBc->setCurrentCell(before.row, COL_DUMMY);
        }
    }
    // These run after the restore scope has ended, so they see the restored inputs.
    update_seqsel_usable();
    update_save_button();
    update_del_btn();
}

void BcList::on_synmsg(const QString &, const std::optional<QString> &bc)
{
    if (bc && !bc->isEmpty()) on_bc_read(*bc);
}

// ---- Table -----------------------------------------------------------------------------------

void BcList::on_currow_changed(int row, int, int, int)
{
    // Read first, before the steps below open their own phases.
    const bool from_editor = m_st.row_change_from_editor();
    if (row < 0) {
        update_del_btn();
        return;
    }
    XTableItem *it = m_tbBc->get_item(row, COL_BC);
    const QString bc = it ? it->attr(S("bc")).toString() : QString();
    const auto rec = store().rec_bc(bc);
    if (rec) {
        // The rule's stored mask, which is applied either through the text handler or directly
        // below.
        const BcEditState::Mask mask{int(rec_ival(*rec, "mask_from")),
                                     int(rec_ival(*rec, "mask_count"))};
        if (from_editor) {
            // The editor already holds this text and its mask, so only the mode, job and sequence
            // are loaded.
            load_bc_config(*rec);
        } else if (bc != teBc->toPlainText()) {
            // The text handler takes the row's mask, and on its next turn
            // makes the row current again through the editor.
            m_st.replace_text_with(mask);
            const BcPhaseScope replacing(m_st, BcEditState::Phase::ReplacingText);
            refresh_bc_editor(bc);
        } else {
            // For example, a length of 10 and From 4 give a From limit of 10 and a Count limit of
            // 10 - 4 + 1 = 7; `std::max` keeps both at least 1.
            const int len = int(bc.toUcs4().size());
            const BcEditState::Fields f{mask, std::max(1, len), std::max(1, len - mask.from + 1),
                                        true};
            {
                const BcPhaseScope loading(m_st, BcEditState::Phase::Loading);
                apply_fields(f);
            }
            load_bc_config(*rec);
        }
    }
    {
        const QSignalBlocker block(m_tbBc);
        // The current cell moves to the hidden dummy column without signals, so this handler is
        // not entered again.
        m_tbBc->setCurrentCell(row, COL_DUMMY);
    }
    update_del_btn();
}

void BcList::load_bc_config(const Record &rec)
{
    {
        const BcPhaseScope loading(m_st, BcEditState::Phase::Loading);
        {
            const QSignalBlocker block(cbxMode);
            // The stored mode value is used directly as the selector index.
            cbxMode->setCurrentIndex(int(rec_ival(rec, "barcode_enable")));
        }
        // `indexOf` gives -1 for a job missing from the selector, which leaves the job unselected.
        setup_sel_jobs(int(m_sel_jobids.indexOf(rec_ival(rec, "selected_job"))));
        // The stored sequence value minus one is the selector index; for example, 3 selects item
        // 2.
        if (sw_mode()) cbxSeqSel->setCurrentIndex(int(rec_ival(rec, "selected_seq")) - 1);
    }
    update_seqsel_usable();
    update_save_button();
}

void BcList::set_row(int row, const Record &rec)
{
    const QString bc = rec.value(S("barcode")).toString();
    const qint64 from = rec_ival(rec, "mask_from");
    const qint64 count = rec_ival(rec, "mask_count");
    const qint64 mode = rec_ival(rec, "barcode_enable");
    const qint64 jid = rec_ival(rec, "selected_job");
    // The cell shows the barcode with its mask marked by `makeup_bc`, while the "bc" attribute
    // keeps the raw text that lookups match against.
    m_tbBc->set_item(row, COL_BC, makeup_bc(bc, int(from), int(count)))->set_attr(S("bc"), bc);
    m_tbBc->set_item(row, COL_OFS, from);
    m_tbBc->set_item(row, COL_LEN, count);
    m_tbBc->set_item(row, COL_MODE, bclist_mode_text(mode));
    // A job id missing from the store gives an empty name.
    m_tbBc->set_item(row, COL_JOB, store().rec_jobs().value(jid).value(S("job_name")).toString());
    QString seqname;
    // Only switch-mode rules show a sequence name; a name that cannot be found shows as empty.
    if (mode == BCLIST_MODE_SW)
        seqname = store().get_bc_seqname(jid, rec_ival(rec, "selected_seq")).value_or(QString());
    m_tbBc->set_item(row, COL_SEQ, seqname);
    // An item in the dummy column, where the current cell is parked.
    m_tbBc->set_item(row, COL_DUMMY, QString());
}

void BcList::rebuild_used_jids()
{
    // `used` gets every job that has a rule; `used_nonsw` gets only jobs with a rule in a
    // non-switch mode. `job_unavailable` reads both.
    m_used = {};
    for (const Record &rec : store().rec_bcs()) {
        const qint64 jid = rec_ival(rec, "selected_job");
        m_used.used.insert(jid);
        if (rec_ival(rec, "barcode_enable") != BCLIST_MODE_SW) m_used.used_nonsw.insert(jid);
    }
}

void BcList::update_cnt()
{
    lbTotCntVal->setText(QString::number(store().rec_bcs().size()));
}

void BcList::update_del_btn()
{
    // Deleting needs a current row or at least one picked row.
    btnDel->setEnabled(m_tbBc && (m_tbBc->get_currow() >= 0 || m_tbBc->picked_cnt() > 0));
}

// ---- Selectors -------------------------------------------------------------------------------

bool BcList::sw_mode() const
{
    return cbxMode->currentIndex() == BCLIST_MODE_SW;
}

std::optional<qint64> BcList::sel_job() const
{
    const int idx = cbxJobSel->currentIndex();
    // The placeholder index -1, or an index past the list, means no job.
    if (idx < 0 || idx >= m_sel_jobids.size()) return std::nullopt;
    return m_sel_jobids.at(idx);
}

std::optional<qint64> BcList::sel_seq() const
{
    const int idx = cbxSeqSel->currentIndex();
    if (idx < 0 || idx >= m_sel_seqs.size()) return std::nullopt;
    return rec_ival(m_sel_seqs.at(idx), "sequence_id");
}

void BcList::load_sel_jobs()
{
    const QSignalBlocker block(cbxJobSel);
    cbxJobSel->clear();
    m_sel_jobids.clear();
    const auto &jobs = store().rec_jobs();
    for (auto it = jobs.cbegin(); it != jobs.cend(); ++it) {
        // `m_sel_jobids` stays parallel to the selector's items: item i is job `m_sel_jobids[i]`.
        m_sel_jobids.append(it.key());
        cbxJobSel->addItem(S("No.%1 %2").arg(it.key()).arg(it->value(S("job_name")).toString()));
    }
    // Nothing is selected after loading, so the placeholder shows.
    cbxJobSel->setCurrentIndex(-1);
    cbxJobSel->setEnabled(!m_sel_jobids.isEmpty());
    lbJobSel->setEnabled(!m_sel_jobids.isEmpty());
    // With no job selected, the sequence selector ends up empty.
    load_sel_seqs();
}

void BcList::setup_sel_jobs(std::optional<int> selidx)
{
    // The job of the rule being edited is passed on, so the rule can keep its own job.
    const auto own = editor_rec();
    const std::optional<qint64> own_job =
        own ? std::optional<qint64>(rec_ival(*own, "selected_job")) : std::nullopt;
    const bool sw = sw_mode();
    int first = -1;
    for (int i = 0; i < m_sel_jobids.size(); ++i) {
        const bool unavailable =
            BcEditState::job_unavailable(m_used, sw, m_sel_jobids.at(i), own_job);
        bclist_item_usable(cbxJobSel, i, !unavailable);
        if (!unavailable && first < 0) first = i;
    }
    // A given index wins even if its item is disabled. Otherwise the first usable job is chosen,
    // or -1 when none is usable.
    const int idx = selidx ? *selidx : first;
    // Set only on a real change, so `on_sel_job_changed` does not reload sequences for nothing.
    if (cbxJobSel->currentIndex() != idx) cbxJobSel->setCurrentIndex(idx);
}

void BcList::on_sel_job_changed()
{
    load_sel_seqs();
    update_seqsel_usable();
    update_save_button();
}

void BcList::load_sel_seqs()
{
    // Blocked so that refilling does not rerun the save check for each item.
    const QSignalBlocker block(cbxSeqSel);
    cbxSeqSel->clear();
    m_sel_seqs.clear();
    if (const auto jid = sel_job()) {
        try {
            m_sel_seqs = store().query_ordered_seqs_with_step_cnt(*jid);
        } catch (const std::exception &e) {
            // The selector stays empty: no sequence can be chosen.
            peekerr("BcList: sequences of job", *jid, "not read:", e);
        }
    }
    for (int i = 0; i < m_sel_seqs.size(); ++i) {
        const Record &q = m_sel_seqs.at(i);
        cbxSeqSel->addItem(S("No.%1 %2")
                               .arg(rec_ival(q, "sequence_id"))
                               .arg(q.value(S("sequence_name")).toString()));
        // Usable only for a FASN-type sequence that is switched on and has at least one step;
        // other sequences stay listed but disabled.
        const bool usable =
            SEQ_TYPES.from_int(rec_ival(q, "sequence_type")) == SeqType::SEQ_TYPE_FASN &&
            SWS.from_int(rec_ival(q, "sequence_enable")) == Sw::SW_ON &&
            rec_ival(q, "step_cnt") > 0;
        bclist_item_usable(cbxSeqSel, i, usable);
    }
    // No sequence is selected after a reload.
    cbxSeqSel->setCurrentIndex(-1);
}

void BcList::update_seqsel_usable()
{
    // Needs switch mode and at least one listed sequence.
    const bool usable = sw_mode() && cbxSeqSel->count() > 0;
    cbxSeqSel->setEnabled(usable);
    lbSeqSel->setEnabled(usable);
}

void BcList::on_mode_changed()
{
    // A different mode changes which jobs are free, so usability is rechecked and the first usable
    // job is picked.
    setup_sel_jobs(std::nullopt);
    update_seqsel_usable();
    update_save_button();
}

// ---- Save ------------------------------------------------------------------------------------

void BcList::update_edit_mode()
{
    const bool stored = editor_rec().has_value();
    btnSave->setText(fent(stored ? S("UPDATE") : S("ADD")));
    // The label colour is set only while the editor has no invalidity, so the validator's own
    // marking is not overwritten.
    if (m_validator && m_validator->wx_invalidity(teBc).none())
        lbBc->setStyleSheet(stored ? S("color:#fff;") : S("color:#ff0;"));
}

void BcList::update_save_button()
{
    // Does nothing before `init_self` creates the validator, and while `m_st` suspends the check.
    if (!m_validator || m_st.save_check_suspended()) return;
    update_edit_mode();
    const auto rec = editor_rec();
    if (!rec) {
        // For a new text, a selected job that is no longer free is replaced with the first usable
        // one.
        if (const auto jid = sel_job();
            jid && BcEditState::job_unavailable(m_used, sw_mode(), *jid, std::nullopt))
            setup_sel_jobs(std::nullopt);
    }
    BcEditState::SaveInputs in;
    in.fields_valid = m_validator->is_valid();
    in.job = sel_job();
    in.mode = cbxMode->currentIndex();
    in.sw_mode = sw_mode();
    in.seq = sel_seq();
    in.from = field_value(leOfs, m_from_max);
    in.count = field_value(leLen, m_count_max);
    in.rec_count = int(store().rec_bcs().size());
    // The stored values let `save_enabled` compare the inputs against the rule being edited.
    if (rec) {
        in.stored = true;
        in.stored_mask = {int(rec_ival(*rec, "mask_from")), int(rec_ival(*rec, "mask_count"))};
        in.stored_mode = int(rec_ival(*rec, "barcode_enable"));
        in.stored_job = rec_ival(*rec, "selected_job");
        in.stored_seq = rec_ival(*rec, "selected_seq");
    }
    btnSave->setEnabled(BcEditState::save_enabled(in));
}

void BcList::on_save()
{
    // The public entry point rechecks the button's state, so a direct call cannot save what the
    // button would refuse.
    if (!btnSave->isEnabled()) return;
    const QString text = teBc->toPlainText();
    const auto jid = sel_job();
    if (text.isEmpty() || !jid) return;
    const int mode = cbxMode->currentIndex();
    // Non-switch rules store sequence 1.
    qint64 seqid = 1;
    QString seqname;
    if (mode == BCLIST_MODE_SW) {
        const int idx = cbxSeqSel->currentIndex();
        // Switch mode cannot save without a selected sequence.
        if (idx < 0 || idx >= m_sel_seqs.size()) return;
        seqid = rec_ival(m_sel_seqs.at(idx), "sequence_id");
        seqname = m_sel_seqs.at(idx).value(S("sequence_name")).toString();
    }
    const Record rec{{S("barcode"), text},
                     {S("mask_from"), qint64(field_value(leOfs, m_from_max).value_or(1))},
                     {S("mask_count"), qint64(field_value(leLen, m_count_max).value_or(1))},
                     {S("barcode_enable"), qint64(mode)},
                     {S("selected_job"), *jid},
                     {S("selected_seq"), seqid}};
    // Decided before saving: a text that is already stored is updated, not added.
    const bool editmode = store().rec_bc(text).has_value();
    // The facade has shown why; the editor keeps what was typed.
    if (!appwin()->save_bc_rec(rec, editmode)) return;
    // The sequence name is cached, so `set_row` can show it without reading it again.
    if (mode == BCLIST_MODE_SW) store().update_bc_seqname(*jid, seqid, seqname);

    const auto saved = store().rec_bc(text);
    if (saved) {
        const int row = m_tbBc->find_attr_row(S("bc"), text, COL_BC);
        // A stored rule is redrawn in place. A new rule is appended, which changes the count and
        // the pick button.
        if (editmode && row >= 0) {
            set_row(row, *saved);
            m_tbBc->set_currow(row);
        } else {
            const int added = m_tbBc->insert_row() - 1;
            set_row(added, *saved);
            m_tbBc->resort_orig_rowidxs();
            update_cnt();
            m_tbBc->update_pickbtn();
            m_tbBc->set_currow(added);
        }
    }
    m_tbBc->sort_rows();
    // The saved rule changes which jobs are used, so job usability is recomputed while the current
    // job index is kept.
    rebuild_used_jids();
    setup_sel_jobs(cbxJobSel->currentIndex());
    update_save_button();
    m_validator->hide_tips();
    appwin()->open_infobox(
        lang().glosvars().bc(editmode ? S("MSG_UPDATE_REC_DONE") : S("MSG_ADD_REC_DONE")));
}

// ---- Delete ----------------------------------------------------------------------------------

void BcList::on_delete()
{
    // The question numbers the rows by their places in the list.
    const QList<int> rows = m_tbBc->picked_or_current_rows();
    if (rows.isEmpty()) return;
    m_del_bcs.clear();
    m_del_nums.clear();
    for (int row : rows) {
        // Numbers start from 1 for the question.
        m_del_nums.append(row + 1);
        // Kept in members until the answer arrives in `on_delete_confirmed`.
        if (XTableItem *it = m_tbBc->get_item(row, COL_BC))
            m_del_bcs.append(it->attr(S("bc")).toString());
    }
    m_validator->hide_tips();
    ask_delete(appwin(), S("bc"), m_del_nums,
               [this](const MsgBoxResult &res) { on_delete_confirmed(res); });
}

void BcList::on_delete_confirmed(const MsgBoxResult &res)
{
    // Emptied whatever the answer, so a later answer cannot delete the same rules again.
    const QStringList bcs = std::exchange(m_del_bcs, {});
    m_del_nums.clear();
    // A result code of zero or less deletes nothing.
    if (res.code <= 0 || bcs.isEmpty()) return;
    // If the facade fails, the table stays as it was.
    if (!appwin()->delete_bc_recs(bcs)) return;

    QVariantList keys;
    for (const QString &bc : bcs)
        keys.append(bc);
    // Rows are found again by barcode text, not by the indices shown in the question.
    const QList<int> rows = m_tbBc->find_attr_rows(S("bc"), keys, COL_BC);
    // If the current rule is deleted, the editor is cleared as well.
    if (rows.contains(m_tbBc->get_currow())) {
        m_tbBc->clear_currow();
        clear_bc_editor();
    }
    m_tbBc->remove_rows(rows);
    m_tbBc->update_pickbtn();
    update_cnt();
    rebuild_used_jids();
    // The job stays selected while a row is current; otherwise the first usable job is picked.
    if (m_tbBc->get_currow() >= 0)
        setup_sel_jobs(cbxJobSel->currentIndex());
    else
        setup_sel_jobs(std::nullopt);
    update_save_button();
    update_del_btn();
    appwin()->open_infobox(lang().glosvars().bc(S("MSG_DEL_REC_DONE")));
}
