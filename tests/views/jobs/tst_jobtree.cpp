// The job tree: the walk of the two ordered lists (rows without their job or
// sequence never stall it), node texts and colours, collapsing, the first
// show that builds nothing, and re-translation in place.

#include "jobsfixture.h"

#include "views/jobs/jobtree.h"

#include <QtTest>

using namespace jobsfix;

namespace {

// A sequence row holding only the two keys walk_job_tree matches on; step() adds step_id the same
// way.
Record seq(qint64 jid, qint64 id)
{
    return Record{{S("job_id"), jid}, {S("sequence_id"), id}};
}

Record step(qint64 jid, qint64 seqid, qint64 id)
{
    return Record{{S("job_id"), jid}, {S("sequence_id"), seqid}, {S("step_id"), id}};
}

} // namespace

// Tests JobTree: first the walk of job, sequence and step rows on its own, then the widget's
// texts, colours, collapsing and re-translation over the fixture's seeded database.
class TstJobTree : public PageTest
{
    Q_OBJECT

private:
    std::unique_ptr<JobTree> m_page;

    // Returns the page after a fresh hide and show, so every call ends in a show that builds the
    // tree anew; the collapse test relies on this to find it collapsed with nothing selected.
    JobTree &page()
    {
        if (!m_page) {
            m_page = std::make_unique<JobTree>(m_win.get());
            // The first show belongs to the tab container's build.
            m_page->show();
            m_page->hide();
        }
        m_page->hide();
        m_page->show();
        return *m_page;
    }

private slots:
    void initTestCase() { init_gui(); }

    void init() { start(); }

    void cleanup() { stop(m_page); }

    void walk_skips_rows_without_their_job_or_sequence()
    {
        // Only jobs 1 and 3 exist; job 1 has no sequence 3 and job 3 has no sequence 2.
        const QMap<qint64, Record> jobs{{1, {}}, {3, {}}};
        const QList<Record> seqs{seq(1, 1), seq(1, 2), seq(2, 1), seq(3, 1), seq(4, 1)};
        const QList<Record> steps{step(1, 1, 1), step(1, 1, 2), step(1, 3, 1), step(2, 1, 1),
                                  step(3, 1, 1), step(3, 2, 1), step(5, 1, 1)};
        int orphans = 0;
        const QList<JobTreeJob> out = walk_job_tree(jobs, seqs, steps, &orphans);
        QCOMPARE(out.size(), 2);
        QCOMPARE(out[0].seqs.size(), 2);
        QCOMPARE(out[0].seqs[0].steps.size(), 2);
        QCOMPARE(out[0].seqs[1].steps.size(), 0);
        QCOMPARE(out[1].job_id, 3);
        QCOMPARE(out[1].seqs.size(), 1);
        QCOMPARE(out[1].seqs[0].steps.size(), 1);
        // Orphan sequences (2,1) and (4,1) give 2; orphan steps (1,3,1), (2,1,1), (3,2,1) and
        // (5,1,1) give 4, while the rows after each orphan are still walked.
        QCOMPARE(orphans, 2 + 4);
    }

    void first_show_reads_nothing()
    {
        m_db->seed_job(1);
        m_db->reload();
        m_page = std::make_unique<JobTree>(m_win.get());
        m_page->show();
        // The first show stops at stage 1 and records no add_debug_vars call; the second builds
        // stage 2 with the one seeded job.
        QCOMPARE(m_page->build_stage(), 1);
        QVERIFY(!m_win->calls.contains(S("add_debug_vars")));
        m_page->hide();
        m_page->show();
        QCOMPARE(m_page->build_stage(), 2);
        QCOMPARE(m_page->trJob->topLevelItemCount(), 1);
    }

    void node_texts()
    {
        m_db->seed_job(1);
        m_db->seed_job(2, 3, 2);
        // Sequences with rec id 1 and 2, in every job, become type 2 and the unknown type 9, and
        // the next statement deletes their steps.
        m_db->exec(S("update sequence set sequence_type=2 where seq_rec_id=1"));
        m_db->exec(S("update sequence set sequence_type=9 where seq_rec_id=2"));
        m_db->exec(S("delete from step where seq_rec_id in (1, 2)"));
        // Disabling job 2's first sequence with repeat 3 and tool ToolA is what yields the text
        // "TR: 3, Disabled, ToolA" and its own colour.
        m_db->exec(S("update sequence set sequence_enable=0, tightening_repeat=3, "
                     "select_tool='ToolA' where job_id=2 and seq_rec_id=0"));
        // Step rec id 1 is the second child, "Step 2", so target type 1 reads "Target Angle" while
        // the first stays "Target Torque".
        m_db->exec(S("update step set target_type=1 where job_id=2 and step_rec_id=1"));
        m_db->reload();
        JobTree &p = page();
        QCOMPARE(p.lbJobCntVal->text(), S("2"));
        QTreeWidgetItem *job1 = p.trJob->topLevelItem(0);
        QCOMPARE(job1->childCount(), 0);
        QCOMPARE(job1->text(0), S("Job 1"));
        QTreeWidgetItem *job2 = p.trJob->topLevelItem(1);
        QCOMPARE(job2->text(1), S("JOB-2"));
        QTreeWidgetItem *fasn = job2->child(0);
        QCOMPARE(fasn->text(0), S("Seq. 1"));
        QCOMPARE(fasn->text(2), S("TR: 3, Disabled, ToolA"));
        QCOMPARE(fasn->foreground(2).color(), QColor(S("#aca")));
        QCOMPARE(fasn->child(0)->text(2), S("Target Torque"));
        QCOMPARE(fasn->child(1)->text(2), S("Target Angle"));
        QCOMPARE(fasn->child(1)->text(0), S("Step 2"));
        QCOMPARE(fasn->child(1)->foreground(0).color(), QColor(S("#a7c33c")));
        QCOMPARE(job2->child(1)->text(2), S("Message"));
        QCOMPARE(job2->child(1)->childCount(), 0);
        QCOMPARE(job2->child(2)->text(2), S("UNKNOWN_SEQ_TYPE"));
        QVERIFY(p.lbSelJob->text().isEmpty());
    }

    void collapse_keeps_the_selected_step_open()
    {
        m_db->seed_job(1);
        m_db->seed_job(2, 2, 2);
        m_db->reload();
        JobTree &p = page();
        // Job 2's second sequence, first step; its path fills the selection label.
        QTreeWidgetItem *target = p.trJob->topLevelItem(1)->child(1)->child(0);
        p.trJob->setCurrentItem(target);
        QCOMPARE(p.lbSelJob->text(), S("Job 2 / Seq. 2 / Step 1"));
        // Collapsing closes every node except the ancestors of the selected step.
        p.on_collapse_clicked();
        QVERIFY(p.tree_collapsed());
        QVERIFY(!p.trJob->topLevelItem(0)->isExpanded());
        QVERIFY(p.trJob->topLevelItem(1)->isExpanded());
        QVERIFY(!p.trJob->topLevelItem(1)->child(0)->isExpanded());
        QVERIFY(p.trJob->topLevelItem(1)->child(1)->isExpanded());
        // Hidden and shown: collapsed, nothing selected.
        page();
        QVERIFY(!p.trJob->topLevelItem(1)->isExpanded());
        QVERIFY(p.sel_jss().isEmpty());
    }

    void language_change_renders_in_place()
    {
        m_db->seed_job(1);
        m_db->seed_job(2, 1, 1);
        m_db->reload();
        JobTree &p = page();
        QTreeWidgetItem *s = p.trJob->topLevelItem(1)->child(0);
        p.trJob->setCurrentItem(s);
        // Switches the language so the sequence label comes from fent("SEQ") instead of "Seq.".
        lang().setup(1);
        emit m_win->signal_lang_changed();
        // The same item objects remain and the selection is kept: texts are rewritten, the tree is
        // not rebuilt.
        QCOMPARE(p.trJob->topLevelItem(1)->child(0), s);
        QCOMPARE(p.trJob->currentItem(), s);
        QCOMPARE(s->text(0), fent(S("SEQ")) + S(" 1"));
        QVERIFY(s->text(0) != S("Seq. 1"));
    }
};

QTEST_MAIN(TstJobTree)
#include "tst_jobtree.moc"
