/*
 * Shows the job configuration as a read-only tree of jobs, sequences and steps. update_data runs
 * two ordered queries and hands them, with the store's job map, to walk_job_tree, which merges all
 * three in one forward pass; update_job_tree then turns the result into items whose data roles
 * keep each node's path and its raw description fields. Those roles let a language change rewrite
 * every text without querying again, and let the selection label be rebuilt from the path and
 * m_jobs. m_stage makes showEvent and hideEvent bypass BasePage until setup_ui has run.
 */
#include "views/jobs/jobtree.h"

#include "core/debug.h"
#include "core/lang.h"
#include "core/textlit.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "views/frame/appwin.h"
#include "views/jobs/recvals.h"

#include <QHeaderView>
#include <QIcon>
#include <QShowEvent>
#include <QSignalBlocker>

namespace {

const QColor COLOR_JOB(QStringLiteral("#fff"));
const QColor COLOR_SEQ(QStringLiteral("#aca"));
const QColor COLOR_STEP(QStringLiteral("#a7c33c"));

// ROLE_PATH holds (job index, sequence id, step id) with null for levels below the node; ROLE_INFO
// holds the fields indexed by Info, only INFO_ID for a job.
constexpr int ROLE_PATH = Qt::UserRole;
constexpr int ROLE_INFO = Qt::UserRole + 1;

// Positions in a node's information list.
enum Info { INFO_ID, INFO_TYPE, INFO_TR, INFO_DISABLED, INFO_TOOL };

const QString K_JOB_ID = QStringLiteral("job_id");
const QString K_SEQ_ID = QStringLiteral("sequence_id");

// (job, ordinal) of a row, to walk in the order of the queries.
std::pair<qint64, qint64> seq_pos(const Record &r)
{
    // std::pair compares lexicographically, so (job, sequence) ordering matches "order by job_id,
    // sequence_id".
    return {rec_ival(r, K_JOB_ID), rec_ival(r, K_SEQ_ID)};
}

// The texts of the nodes in the current language, looked up once per
// build or re-translation rather than once per node.
struct NodeTexts
{
    // The trailing space lets an id be appended directly, e.g. the job text, a space and "3".
    QString job = fent(S("JOB")) + u' ';
    QString seq = fent(S("SEQ")) + u' ';
    QString step = fent(S("STEP")) + u' ';
    QString tr = fent(S("TR")) + S(": ");
    QString disabled = S(", ") + fent(S("DISABLED"));
    QString tar_ang = fent(S("TAR_ANG"));
    QString tar_tor = fent(S("TAR_TOR"));
    QString unknown = fent(S("UNKNOWN_SEQ_TYPE"));
    // Maps every stored type number to its translated label; built once per NodeTexts by an
    // immediately called lambda.
    QHash<qint64, QString> types = [] {
        QHash<qint64, QString> t;
        for (const EnumItem<SeqType> &it : SEQ_TYPES.items)
            t.insert(enum_value(it.value), fent(SEQ_TYPES.label(it.value)));
        return t;
    }();

    QString seq_desc(const QVariantList &info) const
    {
        const qint64 type = info.value(INFO_TYPE).toLongLong();
        // Non-fastening sequences show only their type label, or the unknown text for a number
        // outside the map; fastening ones show the repeat count, then the disabled mark and the
        // tool when present.
        if (SEQ_TYPES.from_int(type) != SeqType::SEQ_TYPE_FASN) return types.value(type, unknown);
        QString d = tr + info.value(INFO_TR).toString();
        if (info.value(INFO_DISABLED).toBool()) d += disabled;
        const QString tool = info.value(INFO_TOOL).toString();
        if (!tool.isEmpty()) d += S(", ") + tool;
        return d;
    }
    QString step_desc(const QVariantList &info) const
    {
        // Any target type that is not angle, an unknown number included, shows the torque text.
        return TAR_TYPES.from_int(info.value(INFO_TYPE).toLongLong()) == TarType::TAR_TYPE_ANG
                   ? tar_ang
                   : tar_tor;
    }
};

void color_item(QTreeWidgetItem *it, const QBrush &c, int cols)
{
    // Job items pass 2 because their third column stays empty.
    for (int i = 0; i < cols; ++i)
        it->setForeground(i, c);
}

} // namespace

// Needs all three inputs sorted as the queries sort them. Example: jobs {1, 3}, sequences with job
// ids [1, 2, 3]: while walking job 3 the sequence of job 2 is passed over and counted, and its
// steps are counted when the step cursor passes them.
QList<JobTreeJob> walk_job_tree(const QMap<qint64, Record> &jobs, const QList<Record> &seqs,
                                const QList<Record> &steps, int *orphans)
{
    static const QString k_job_name = QStringLiteral("job_name");
    QList<JobTreeJob> out;
    out.reserve(jobs.size());
    int skipped = 0;
    qsizetype i = 0;
    qsizetype k = 0;
    for (auto it = jobs.cbegin(); it != jobs.cend(); ++it) {
        const qint64 jid = it.key();
        JobTreeJob job;
        job.job_id = jid;
        job.job_name = it.value().value(k_job_name).toString();
        // Every cursor only moves forward: a row the walk does not meet is
        // passed over, never waited for.
        for (; i < seqs.size() && rec_ival(seqs[i], K_JOB_ID) < jid; ++i)
            ++skipped;
        // For each sequence of this job the step cursor k goes on from where the previous sequence
        // left it.
        for (; i < seqs.size() && rec_ival(seqs[i], K_JOB_ID) == jid; ++i) {
            JobTreeJob::Seq seq{seqs[i], {}};
            const auto pos = seq_pos(seqs[i]);
            for (; k < steps.size(); ++k) {
                const auto at = seq_pos(steps[k]);
                // A step of a later sequence stops the inner loop without moving k, so the next
                // sequence starts at that step; a step of an earlier, unmet sequence is counted as
                // an orphan.
                if (at > pos) break;
                if (at < pos)
                    ++skipped;
                else
                    seq.steps.append(steps[k]);
            }
            job.seqs.append(std::move(seq));
        }
        out.append(std::move(job));
    }
    // Rows left after the last job, e.g. sequences of a job id above every stored job, were never
    // reached by the loops and are counted here.
    skipped += int(seqs.size() - i);
    skipped += int(steps.size() - k);
    if (orphans) *orphans = skipped;
    return out;
}

JobTree::JobTree(AppWin *appwin, QWidget *parent) : BasePage(appwin, parent) {}

void JobTree::showEvent(QShowEvent *event)
{
    // The first show comes while the job tabs build themselves, with this
    // tab current for a moment: nothing is built or read then.
    if (!event->spontaneous() && m_stage == 0) {
        // Only a first show that is not spontaneous takes this path; stage 1 keeps later shows on
        // the BasePage path, and a spontaneous show at stage 0 goes there as well.
        m_stage = 1;
        QWidget::showEvent(event);
        return;
    }
    BasePage::showEvent(event);
}

void JobTree::hideEvent(QHideEvent *event)
{
    // Until setup_ui has set stage 2, hiding only marks the data not ready and skips BasePage's
    // hide handling.
    if (m_stage < 2) {
        set_data_ready(false);
        QWidget::hideEvent(event);
        return;
    }
    BasePage::hideEvent(event);
}

void JobTree::setup_ui()
{
    setupUi(this);
    // A built form starts expanded with nothing selected; the stage also opens both event handlers
    // to BasePage.
    m_stage = 2;
    m_sel_jss.clear();
    m_tree_collapsed = false;
    for (QWidget *w : {static_cast<QWidget *>(wxHeader), static_cast<QWidget *>(wxFooter)})
        w->setAttribute(Qt::WA_StyledBackground);
    // Column 0 (ids) is fixed at 160 px, column 1 (names) fits its contents up to 400 px, and
    // column 2 (descriptions) takes the remaining width.
    trJob->setColumnCount(3);
    // Every row is 36 px high: the view need not measure each one.
    trJob->setUniformRowHeights(true);
    QHeaderView *hh = trJob->header();
    hh->setSectionResizeMode(0, QHeaderView::Fixed);
    trJob->setColumnWidth(0, 160);
    hh->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    hh->setMaximumSectionSize(400);
    hh->setStretchLastSection(true);
}

void JobTree::retranslate_self()
{
    lbHeader->setText(fent(S("JOB_TREE")));
    lbJobCnt->setText(fent(S("JOB_CNT")));
    trJob->setHeaderLabels({fent(S("ID_NO")), fent(S("NAME")), QString()});
    btnClose->setText(fent(S("CLOSE")));
    // Rewrites the texts in place from ROLE_INFO, then the selection label, with no query.
    update_job_tree_ents();
    update_sel_job();
}

void JobTree::init_self()
{
    update_collapse_button();
    connect(btnCollapse, &QPushButton::clicked, this, &JobTree::on_collapse_clicked);
    // currentItemChanged also passes the previous item; only the current one is used.
    connect(trJob, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *curr) { on_tree_select_changed(curr); });
    connect(btnClose, &QPushButton::clicked, this, [this] { appwin()->goto_job_list_page(); });
    appwin()->add_debug_vars({{S("jtree"), QVariant::fromValue<QObject *>(this)}});
    // update_data marks the data ready only after a full load.
    set_data_ready(false);
}

void JobTree::update_data()
{
    const Store &s = store();
    // The sort orders must match what walk_job_tree expects, or valid rows would be counted as
    // orphans.
    const QList<Record> seqs =
        s.query_all_recs(S("sequence"),
                         SqlCols{"job_id", "sequence_id", "sequence_name", "sequence_type",
                                 "sequence_enable", "tightening_repeat", "select_tool"},
                         S("order by job_id, sequence_id"));
    const QList<Record> steps = s.query_all_recs(
        S("step"), SqlCols{"job_id", "sequence_id", "step_id", "step_name", "target_type"},
        S("order by job_id, sequence_id, step_id"));
    int orphans = 0;
    const QList<JobTreeJob> jobs = walk_job_tree(s.rec_jobs(), seqs, steps, &orphans);
    // Orphan rows are only logged; the tree shows no sign of them.
    if (orphans > 0) peekwarn("job tree: rows without their job or sequence skipped:", orphans);
    update_job_tree(jobs);
    set_data_ready(true);
}

void JobTree::on_hidden()
{
    // The blocker keeps clear() from reaching the selection slot while the items are deleted.
    const QSignalBlocker block(trJob);
    trJob->clear();
    m_jobs.clear();
    set_data_ready(false);
}

void JobTree::update_job_tree(const QList<JobTreeJob> &jobs)
{
    static const QString k_name = QStringLiteral("sequence_name");
    static const QString k_type = QStringLiteral("sequence_type");
    static const QString k_tr = QStringLiteral("tightening_repeat");
    static const QString k_ena = QStringLiteral("sequence_enable");
    static const QString k_tool = QStringLiteral("select_tool");
    static const QString k_step_id = QStringLiteral("step_id");
    static const QString k_step_name = QStringLiteral("step_name");
    static const QString k_tar = QStringLiteral("target_type");
    const QBrush job_color(COLOR_JOB);
    const QBrush seq_color(COLOR_SEQ);
    const QBrush step_color(COLOR_STEP);
    const NodeTexts t;

    // Kept so update_sel_job can turn the job index in a path into a job id.
    m_jobs = jobs;
    lbJobCntVal->setText(QString::number(jobs.size()));
    // With signals blocked, clear() and setCurrentItem(nullptr) do not reach
    // on_tree_select_changed, so the selection state is reset by hand at the end.
    const QSignalBlocker block(trJob);
    trJob->clear();
    QList<QTreeWidgetItem *> tops;
    tops.reserve(jobs.size());
    for (qsizetype j = 0; j < jobs.size(); ++j) {
        const JobTreeJob &job = jobs[j];
        auto *jit = new QTreeWidgetItem;
        jit->setText(0, t.job + QString::number(job.job_id));
        jit->setText(1, job.job_name);
        // A job's path holds its index in jobs, not its id; sequence and step paths hold their
        // ids.
        jit->setData(0, ROLE_PATH, QVariantList{j, QVariant(), QVariant()});
        jit->setData(0, ROLE_INFO, QVariantList{job.job_id});
        color_item(jit, job_color, 2);
        QList<QTreeWidgetItem *> seq_items;
        seq_items.reserve(job.seqs.size());
        for (const JobTreeJob::Seq &seq : job.seqs) {
            const qint64 seqid = rec_ival(seq.rec, K_SEQ_ID);
            // INFO_DISABLED is true only when sequence_enable is 0; an empty tool string is left
            // out of the description.
            const QVariantList info{seqid, rec_ival(seq.rec, k_type), seq.rec.value(k_tr),
                                    rec_ival(seq.rec, k_ena) == 0,
                                    seq.rec.value(k_tool).toString()};
            auto *qit = new QTreeWidgetItem;
            qit->setText(0, t.seq + QString::number(seqid));
            qit->setText(1, seq.rec.value(k_name).toString());
            qit->setText(2, t.seq_desc(info));
            qit->setData(0, ROLE_PATH, QVariantList{j, seqid, QVariant()});
            qit->setData(0, ROLE_INFO, info);
            color_item(qit, seq_color, 3);
            QList<QTreeWidgetItem *> step_items;
            step_items.reserve(seq.steps.size());
            for (const Record &step : seq.steps) {
                const qint64 stepid = rec_ival(step, k_step_id);
                const QVariantList sinfo{stepid, rec_ival(step, k_tar)};
                auto *sit = new QTreeWidgetItem;
                sit->setText(0, t.step + QString::number(stepid));
                sit->setText(1, step.value(k_step_name).toString());
                sit->setText(2, t.step_desc(sinfo));
                sit->setData(0, ROLE_PATH, QVariantList{j, seqid, stepid});
                sit->setData(0, ROLE_INFO, sinfo);
                color_item(sit, step_color, 3);
                step_items.append(sit);
            }
            qit->addChildren(step_items);
            seq_items.append(qit);
        }
        jit->addChildren(seq_items);
        tops.append(jit);
    }
    trJob->addTopLevelItems(tops);
    // The collapse state chosen by the user carries over each reload.
    if (m_tree_collapsed)
        trJob->collapseAll();
    else
        trJob->expandAll();
    trJob->setCurrentItem(nullptr);
    m_sel_jss.clear();
    lbSelJob->clear();
}

void JobTree::update_job_tree_ents()
{
    const NodeTexts t;
    for (int j = 0; j < trJob->topLevelItemCount(); ++j) {
        QTreeWidgetItem *jit = trJob->topLevelItem(j);
        // The id is read back from the item's own data, so re-translation does not depend on
        // m_jobs.
        jit->setText(0, t.job + jit->data(0, ROLE_INFO).toList().value(INFO_ID).toString());
        for (int q = 0; q < jit->childCount(); ++q) {
            QTreeWidgetItem *qit = jit->child(q);
            const QVariantList qinfo = qit->data(0, ROLE_INFO).toList();
            qit->setText(0, t.seq + qinfo.value(INFO_ID).toString());
            qit->setText(2, t.seq_desc(qinfo));
            for (int p = 0; p < qit->childCount(); ++p) {
                QTreeWidgetItem *sit = qit->child(p);
                const QVariantList sinfo = sit->data(0, ROLE_INFO).toList();
                sit->setText(0, t.step + sinfo.value(INFO_ID).toString());
                sit->setText(2, t.step_desc(sinfo));
            }
        }
    }
}

void JobTree::on_collapse_clicked()
{
    m_tree_collapsed = !m_tree_collapsed;
    update_tree_collapsed();
    update_collapse_button();
}

void JobTree::update_tree_collapsed()
{
    // Collapsing reopens the path down to the current node so it stays visible: a step opens its
    // sequence and job, a sequence opens its job, and a job is only scrolled to.
    QTreeWidgetItem *curr = trJob->currentItem();
    if (!m_tree_collapsed) {
        trJob->expandAll();
        if (curr) trJob->scrollToItem(curr);
        return;
    }
    trJob->collapseAll();
    if (!curr) return;
    // The parent of the current node, or the node itself when it is a job.
    QTreeWidgetItem *open = curr->parent() ? curr->parent() : curr;
    if (curr->parent() && curr->parent()->parent()) {
        // A step: its sequence opens (and with it its job).
        open->parent()->setExpanded(true);
        open->setExpanded(true);
    } else if (curr->parent()) {
        open->setExpanded(true);
    }
    trJob->scrollToItem(open, QAbstractItemView::PositionAtCenter);
}

void JobTree::update_collapse_button()
{
    btnCollapse->setIcon(QIcon(m_tree_collapsed ? S(":/icons/plus") : S(":/icons/minus")));
}

void JobTree::on_tree_select_changed(QTreeWidgetItem *curr)
{
    m_sel_jss = curr ? curr->data(0, ROLE_PATH).toList() : QVariantList();
    update_sel_job();
}

void JobTree::update_sel_job()
{
    // A path from any node has three entries; anything else, the empty one included, clears the
    // label.
    if (m_sel_jss.size() != 3) {
        lbSelJob->clear();
        return;
    }
    const qsizetype j = m_sel_jss[0].toLongLong();
    // The index is checked against the cached jobs before it is used.
    if (j < 0 || j >= m_jobs.size()) {
        lbSelJob->clear();
        return;
    }
    const NodeTexts t;
    QString text = t.job + QString::number(m_jobs[j].job_id);
    // Null entries mark a job or sequence node: path (0, 2, null) with job 0 of id 5 gives the job
    // text with 5, " / ", and the sequence text with 2.
    if (!m_sel_jss[1].isNull()) text += S(" / ") + t.seq + m_sel_jss[1].toString();
    if (!m_sel_jss[2].isNull()) text += S(" / ") + t.step + m_sel_jss[2].toString();
    lbSelJob->setText(text);
}
