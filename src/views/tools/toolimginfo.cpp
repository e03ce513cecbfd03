/*
 * Shows what one loaded tool image holds: the file name, a spec line built by a ToolChecker that
 * is made once from the image's spec record, and then either the image's findings as colored HTML
 * or a tree of its jobs, sequences and steps. set_timg only stores the image, and expose_self
 * fills every widget from it, so the image must be set before the dialog is shown. Each tree row
 * keeps its (job, sequence, step) position as item data. Selecting a row turns that position into
 * the path and ID labels and remembers it, and the collapse button uses the remembered position to
 * reopen only that row's branch.
 */
#include "views/tools/toolimginfo.h"

#include "core/textlit.h"

#include "core/debug.h"
#include "core/lang.h"
#include "store/recdefs.h"
#include "tooldata/units.h"
#include "views/frame/common.h"

#include <QHeaderView>
#include <QIcon>
#include <QTreeWidgetItem>

namespace {

// Item data of a tree row: its position (job, sequence, step; 0 for none).
constexpr int ROLE_POS = Qt::UserRole;

qint64 int_of(const Record &r, const char *key)
{
    return r.value(S(key)).toLongLong();
}

QString text_of(const Record &r, const char *key)
{
    return r.value(S(key)).toString();
}

QString span(const QString &color, const QString &text)
{
    // Only the text is HTML-escaped, so names read from the file cannot add markup; the color goes
    // in as given, and the callers pass the COLOR_ constants.
    return S("<span style=\"color:%1\">%2</span>").arg(color, text.toHtmlEscaped());
}

} // namespace

ToolImgInfo::ToolImgInfo(AppWin *appwin, QWidget *parent) : BaseDialog(appwin)
{
    // The parent is set after construction with the dialog's current window flags; a plain
    // setParent(parent) would reset the flags and turn the dialog into a child widget.
    if (parent) setParent(parent, windowFlags());
}

void ToolImgInfo::set_timg(const ToolImage &timg)
{
    m_timg = timg;
}

void ToolImgInfo::setup_ui()
{
    setupUi(this);
    setWindowModality(Qt::WindowModal);
    // Names and numbers from the file are shown as they are.
    lbHeader->setTextFormat(Qt::PlainText);
    lbSelJob->setTextFormat(Qt::PlainText);
    lbSelJobInfo->setTextFormat(Qt::PlainText);
    // The spec label is rich text because update_spec builds it from values that are HTML-escaped
    // one by one.
    lbSpec->setTextFormat(Qt::RichText);
    teErr->setReadOnly(true);
    // The four columns are the row label, its ID, its name, and an extra column: the barcode for a
    // job, the kind for a sequence, and the target type for a step.
    trJob->setColumnCount(4);
    QHeaderView *hh = trJob->header();
    hh->setStretchLastSection(true);
    hh->setSectionResizeMode(0, QHeaderView::Fixed);
    hh->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    hh->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    trJob->setColumnWidth(0, 130);
    trJob->setColumnWidth(1, 90);
    trJob->setColumnWidth(2, 140);
}

void ToolImgInfo::retranslate_self()
{
    btnClose->setText(fent(S("CLOSE")));
}

void ToolImgInfo::init_self()
{
    // Each init starts with the tree collapsed, and the button icon follows that state.
    m_tree_collapsed = true;
    update_collapse_button();
    connect(btnClose, &QPushButton::clicked, this, &ToolImgInfo::close);
    connect(btnCollapse, &QPushButton::clicked, this, &ToolImgInfo::on_collapse_clicked);
    connect(trJob, &QTreeWidget::currentItemChanged, this, &ToolImgInfo::on_tree_select_changed);
}

void ToolImgInfo::expose_self()
{
    setWindowTitle(fent(S("TOOL_DATA_INFO")));
    lbHeader->setText(m_timg.fname);
    update_spec();
    // Findings and the job tree exclude each other: an image with any finding shows only the error
    // text.
    const bool has_errs = !m_timg.errs.isEmpty();
    teErr->setVisible(has_errs);
    wxJob->setVisible(!has_errs);
    if (has_errs)
        update_errs();
    else
        update_jobs();
    btnClose->setFocus();
}

void ToolImgInfo::update_spec()
{
    // Without a spec the label is emptied and no checker is made, so update_errs will then show
    // nothing.
    if (!m_timg.has_spec()) {
        lbSpec->clear();
        return;
    }
    const Record &spec = m_timg.spec;
    const qint64 unit = int_of(m_timg.id1, "Torque_Unit");
    // The checker is cached in the image, so it is built only on the first expose. If set_specs
    // throws, chkr stays null, the spec line is cleared, and the error pane stays empty too.
    try {
        if (!m_timg.chkr) {
            auto chk = std::make_shared<ToolChecker>();
            chk->set_specs(int(unit),
                           {int_of(spec, "min_sp"), int_of(spec, "max_sp"), int_of(spec, "min_tor"),
                            int_of(spec, "max_tor"), int_of(spec, "ds_sp_pct")});
            m_timg.chkr = std::move(chk);
        }
    } catch (const TavoError &e) {
        peekerr("toolimginfo: spec of", m_timg.fname, "not shown:", e.message());
        lbSpec->clear();
        return;
    }
    // The limits are taken back from the checker rather than from the raw spec. By the names they
    // fill, the list is ordered min speed, max speed, min torque, max torque, downshift percent.
    const QVariantList lim = m_timg.chkr->specs();
    const qint64 max_sp = lim.value(1).toLongLong();
    const qint64 pct = lim.value(4).toLongLong();
    // The unit label follows the checker's torque unit, not the Torque_Unit value read from id1.
    const int shown_unit = m_timg.chkr->tor_unit();
    lbSpec->setText(fent(S("TOOLIMG_SPEC_PATN"),
                         {{S("model"), text_of(spec, "model").toHtmlEscaped()},
                          {S("sn"), text_of(spec, "sn").toHtmlEscaped()},
                          {S("name"), text_of(m_timg.id1, "User_Tool_Name").toHtmlEscaped()},
                          {S("min_sp"), lim.value(0)},
                          {S("max_sp"), max_sp},
                          {S("min_tor"), lim.value(2)},
                          {S("max_tor"), lim.value(3)},
                          {S("ds_sp_pct"), pct},
                          {S("ds_sp"), master_ds_speed(double(max_sp), double(pct))},
                          {S("unit"), fent(S(TOR_UNITS[size_t(shown_unit)]))}}));
}

void ToolImgInfo::update_errs()
{
    teErr->clear();
    if (!m_timg.chkr) return;
    QString html;
    for (const TimgFinding &f : std::as_const(m_timg.errs)) {
        // A tool-wide finding gets a "[TOOL]" header; a job finding gets "[JOB-n]" with the
        // finding's job number.
        const QString head = f.job == TIMG_ENT_TOOL ? S("[%1]").arg(fent(S("TOOL")))
                                                    : S("[%1-%2]").arg(fent(S("JOB"))).arg(f.job);
        html += span(S(COLOR_ERR_HEAD), head) + S("<br>");
        const auto lines = m_timg.chkr->dump_errs(f.errs);
        // Dumped lines and errors are paired by index, and the loop stops at the shorter of the
        // two lists.
        for (qsizetype i = 0; i < lines.size() && i < f.errs.size(); ++i) {
            const ChkErr &e = f.errs.at(i);
            // For a job error with seq_id 2 and step_id 5 the prefix reads "SEQs-2 STEP-5：". For
            // tool errors, and for job errors with no seq_id, the first part of the dumped line is
            // used instead.
            if (f.job == TIMG_ENT_TOOL || !e.seq_id) {
                html += span(S(COLOR_ERR_SEQ), lines.at(i).first + S("："));
            } else {
                html +=
                    span(S(COLOR_ERR_SEQ), fent(S("SEQs")) + S("-") + QString::number(*e.seq_id));
                if (e.step_id)
                    html += S(" ") + span(S(COLOR_ERR_STEP),
                                          fent(S("STEP")) + S("-") + QString::number(*e.step_id));
                html += span(S(COLOR_ERR_SEQ), S("："));
            }
            html += span(S(COLOR_ERR_MSG), lines.at(i).second) + S("<br>");
        }
    }
    teErr->setHtml(html);
}

QString ToolImgInfo::barcode_text(const Record &job)
{
    const QString bc = text_of(job, "Barcode");
    // A job without a barcode leaves the fourth column empty.
    if (bc.isEmpty()) return {};
    const qint64 mode = int_of(job, "Barcode_Enable");
    // A mode inside BC_FW_MODES shows its translated label; any other mode, for example -1, shows
    // "BC-MODE(-1)".
    const QString mode_text = mode >= 0 && mode < BC_FW_MODES.size() ? fent(BC_FW_MODES.at(mode))
                                                                     : S("BC-MODE(%1)").arg(mode);
    return mode_text + S(", ") +
           makeup_bc(bc, int(int_of(job, "Mask_From")), int(int_of(job, "Mask_Count")));
}

QString ToolImgInfo::seq_kind_text(const Record &seq)
{
    const std::optional<SeqType> type = SEQ_TYPES.from_int(int_of(seq, "sequence_type"));
    // A fastening sequence shows its repeat count, such as "TR: 3". Other known types show their
    // translated label, and an unknown type shows an untranslated marker.
    if (type == SeqType::SEQ_TYPE_FASN)
        return fent(S("TR")) + S(": ") + QString::number(int_of(seq, "tightening_repeat"));
    if (type) return fent(SEQ_TYPES.label(*type));
    return S("UNKNOWN_SEQ_TYPE");
}

QString ToolImgInfo::job_label(int n) const
{
    return fent(S("JOB")) + S(" ") + QString::number(n);
}

QString ToolImgInfo::job_info(const Record &job) const
{
    return fent(S("ID_NO")) + QString::number(int_of(job, "Job_Id")) + S(" ") +
           text_of(job, "Job_Name");
}

void ToolImgInfo::update_jobs()
{
    const QString no = fent(S("ID_NO")) + S(" ");
    const QString seq_lb = fent(S("SEQ"));
    const QString step_lb = fent(S("STEP"));
    trJob->setHeaderLabels({fent(S("TOOL_JOB")), fent(S("ID_NO")), fent(S("NAME")), QString()});
    // Blocking the tree's signals keeps clear and setCurrentItem from firing
    // on_tree_select_changed while the tree is rebuilt.
    const QSignalBlocker block(trJob);
    trJob->clear();
    const auto paint = [](QTreeWidgetItem *it, const char *color) {
        for (int c = 0; c < 4; ++c)
            it->setForeground(c, QColor(QLatin1String(color)));
    };
    for (qsizetype j = 0; j < m_timg.jobs.size(); ++j) {
        const TimgJob &job = m_timg.jobs.at(j);
        // Positions are 1-based, so 0 can mean "no sequence" or "no step" in ROLE_POS.
        const int n = int(j) + 1;
        auto *jit = new QTreeWidgetItem(
            trJob, {job_label(n), no + QString::number(int_of(job.job, "Job_Id")),
                    text_of(job.job, "Job_Name"), barcode_text(job.job)});
        jit->setData(0, ROLE_POS, QVariantList{n, 0, 0});
        paint(jit, COLOR_JOB);
        for (qsizetype q = 0; q < job.seqs.size(); ++q) {
            const Record &seq = job.seqs.at(q);
            auto *qit =
                new QTreeWidgetItem(jit, {seq_lb + S(" ") + QString::number(q + 1),
                                          no + QString::number(int_of(seq, "sequence_id")),
                                          text_of(seq, "sequence_name"), seq_kind_text(seq)});
            qit->setData(0, ROLE_POS, QVariantList{n, int(q) + 1, 0});
            paint(qit, COLOR_SEQ);
            // value(q) gives an empty list when a sequence has no step list, so that sequence
            // simply gets no children.
            const QList<Record> steps = job.steps.value(q);
            for (qsizetype p = 0; p < steps.size(); ++p) {
                const Record &step = steps.at(p);
                // Only an angle target shows TAR_ANG; every other or unknown target type shows
                // TAR_TOR.
                const bool ang =
                    TAR_TYPES.from_int(int_of(step, "target_type")) == TarType::TAR_TYPE_ANG;
                auto *pit = new QTreeWidgetItem(qit, {step_lb + S(" ") + QString::number(p + 1),
                                                      no + QString::number(int_of(step, "step_id")),
                                                      text_of(step, "step_name"),
                                                      fent(ang ? S("TAR_ANG") : S("TAR_TOR"))});
                pit->setData(0, ROLE_POS, QVariantList{n, int(q) + 1, int(p) + 1});
                paint(pit, COLOR_STEP);
            }
        }
    }
    // The collapse state is applied again after the rebuild. The selection and its labels are then
    // reset, while m_sel_jss keeps the last selected position.
    update_tree_collapsed();
    trJob->scrollToTop();
    trJob->setCurrentItem(nullptr);
    lbSelJob->setText(fent(S("JOB_TREE")));
    lbSelJobInfo->clear();
}

void ToolImgInfo::update_collapse_button()
{
    btnCollapse->setIcon(QIcon(m_tree_collapsed ? S(":/icons/plus") : S(":/icons/minus")));
}

QTreeWidgetItem *ToolImgInfo::item_at(const JobPos &pos) const
{
    // The walk starts at job pos[0]-1 and goes down while the next index is positive. {2,3,0}
    // gives the third sequence of job 2, and {2,0,0} stops at job 2. Any index out of range gives
    // null.
    QTreeWidgetItem *it = trJob->topLevelItem(pos[0] - 1);
    for (int level = 1; it && level < 3 && pos[size_t(level)] > 0; ++level)
        it = pos[size_t(level)] <= it->childCount() ? it->child(pos[size_t(level)] - 1) : nullptr;
    return it;
}

void ToolImgInfo::update_tree_collapsed()
{
    // In expanded mode every row is open, and only the current row is scrolled into view.
    if (!m_tree_collapsed) {
        trJob->expandAll();
        if (QTreeWidgetItem *cur = trJob->currentItem()) trJob->scrollToItem(cur);
        return;
    }
    // In collapsed mode everything is closed, and then just the branch that holds the remembered
    // row is reopened and centered.
    trJob->collapseAll();
    if (!m_sel_jss) return;
    QTreeWidgetItem *it = item_at(*m_sel_jss);
    if (!it) return;
    const JobPos &pos = *m_sel_jss;
    if (pos[2] > 0) {
        // A step: its sequence open (with its job) and in the middle.
        QTreeWidgetItem *seq = it->parent();
        // it was reached through child(), so a step always has a sequence parent and a job above
        // it.
        seq->parent()->setExpanded(true);
        seq->setExpanded(true);
        trJob->scrollToItem(seq, QAbstractItemView::PositionAtCenter);
    } else if (pos[1] > 0) {
        QTreeWidgetItem *job = it->parent();
        job->setExpanded(true);
        trJob->scrollToItem(job, QAbstractItemView::PositionAtCenter);
    } else {
        trJob->scrollToItem(it, QAbstractItemView::PositionAtCenter);
    }
}

void ToolImgInfo::on_collapse_clicked()
{
    m_tree_collapsed = !m_tree_collapsed;
    update_tree_collapsed();
    update_collapse_button();
}

void ToolImgInfo::on_tree_select_changed(QTreeWidgetItem *current, QTreeWidgetItem *)
{
    if (!current) return;
    const QVariantList v = current->data(0, ROLE_POS).toList();
    // Rows that carry no three-part position are ignored.
    if (v.size() != 3) return;
    const JobPos pos{v[0].toInt(), v[1].toInt(), v[2].toInt()};
    // The stored position is checked against the current image's job count before it is used to
    // index.
    if (pos[0] < 1 || pos[0] > m_timg.jobs.size()) return;
    const TimgJob &job = m_timg.jobs.at(pos[0] - 1);
    QString path = job_label(pos[0]);
    QString info = job_info(job.job);
    const QString no = fent(S("ID_NO"));
    // Each level is added only when it is in range. Step 2 of sequence 1 in job 3 gives the path
    // "JOB 3 / SEQ 1 / STEP 2" with its IDs and names beside it.
    if (pos[1] > 0 && pos[1] <= job.seqs.size()) {
        const Record &seq = job.seqs.at(pos[1] - 1);
        path += S(" / ") + fent(S("SEQ")) + S(" ") + QString::number(pos[1]);
        info += S(" / ") + no + QString::number(int_of(seq, "sequence_id")) + S(" ") +
                text_of(seq, "sequence_name");
        const QList<Record> steps = job.steps.value(pos[1] - 1);
        if (pos[2] > 0 && pos[2] <= steps.size()) {
            const Record &step = steps.at(pos[2] - 1);
            path += S(" / ") + fent(S("STEP")) + S(" ") + QString::number(pos[2]);
            info += S(" / ") + no + QString::number(int_of(step, "step_id")) + S(" ") +
                    text_of(step, "step_name");
        }
    }
    lbSelJob->setText(path);
    lbSelJobInfo->setText(info);
    // The remembered position is what update_tree_collapsed reopens when the tree is collapsed
    // again.
    m_sel_jss = pos;
}
