#pragma once
// The job tree page: the whole job configuration read-only, as a tree of
// jobs, their sequences and the steps of their fastening sequences, each
// sequence and step with a short description. It reads the configuration
// at every show with two queries (all sequences, all steps) and walks them
// beside the job cache; it listens to no configuration signal. A language
// change renders the node texts again in place. The first show, while the
// job tabs build themselves, builds and reads nothing. GUI thread only.

#include "core/record.h"
#include "ui_jobtree.h"
#include "views/frame/basepage.h"

#include <QList>
#include <QMap>
#include <QVariantList>

#include <optional>

// One job of the tree with its sequences and their steps.
struct JobTreeJob
{
    qint64 job_id = 0;
    QString job_name;
    struct Seq
    {
        Record rec;
        QList<Record> steps;
    };
    QList<Seq> seqs;
};

// Walks the sequences (ordered by job and ordinal) and the steps (ordered by
// job, sequence ordinal and step ordinal) beside the jobs in ascending id.
// Rows whose job or sequence the walk does not meet (an imported file can
// hold them) are skipped and counted in *orphans.
QList<JobTreeJob> walk_job_tree(const QMap<qint64, Record> &jobs, const QList<Record> &seqs,
                                const QList<Record> &steps, int *orphans = nullptr);

class JobTree : public BasePage, public Ui_JobTree
{
    Q_OBJECT

public:
    explicit JobTree(AppWin *appwin, QWidget *parent = nullptr);

    // 0 before the first show, 1 after it, 2 once the form is built.
    int build_stage() const { return m_stage; }
    const QList<JobTreeJob> &jobs() const { return m_jobs; }
    bool tree_collapsed() const { return m_tree_collapsed; }
    // The selected node's path: (job index, sequence id or none, step id
    // or none); empty without a selection.
    const QVariantList &sel_jss() const { return m_sel_jss; }

    // Fills the tree from a walk (the load's second half).
    void update_job_tree(const QList<JobTreeJob> &jobs);
    void on_collapse_clicked();

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void update_data() override;
    void on_hidden() override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void update_job_tree_ents();
    void update_tree_collapsed();
    void update_collapse_button();
    void update_sel_job();
    void on_tree_select_changed(QTreeWidgetItem *curr);

    int m_stage = 0;
    bool m_tree_collapsed = false;
    QVariantList m_sel_jss;
    QList<JobTreeJob> m_jobs;
};
