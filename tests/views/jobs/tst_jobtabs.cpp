// The job tab container: which tabs may be used for each state of the jobs,
// the current sequence and the sequence type in force, also while hidden.

#include "jobsfixture.h"

#include "views/jobs/jobtabs.h"
#include "views/jobs/jobtree.h"

#include <QtTest>

using namespace jobsfix;

// Checks which job tabs are enabled for each state of jobs and sequences, read as a four-character
// flag string, and that the container keeps updating while hidden; it uses the fixture's window
// and database, seeded before the container is first built.
class TstJobTabs : public PageTest
{
    Q_OBJECT

private:
    // Built on first use by tabs(), so a test seeds and reloads the database first; cleanup hands
    // it to stop().
    std::unique_ptr<JobTabs> m_tabs;

    JobTabs &tabs()
    {
        if (!m_tabs) {
            // Both page factories give a bare QWidget, so the delay and message tabs hold no real
            // editor.
            const PageFactory blank = [](AppWin *) { return new QWidget; };
            m_tabs = std::make_unique<JobTabs>(
                m_win.get(),
                QHash<QString, PageFactory>{{S("delayseq"), blank}, {S("msgseq"), blank}});
            m_tabs->show();
        }
        return *m_tabs;
    }
    // Enabled flags of: sequence list, fastening, delay, message.
    QString enabled()
    {
        JobTabs &t = tabs();
        QString out;
        // This order fixes the flag string: "1010" reads sequence list on, fastening off, delay
        // on, message off.
        for (QWidget *w : {t.tabSeqList, t.tabFasnSeq, t.tabDelaySeq, t.tabMsgSeq})
            out += t.isTabEnabled(t.indexOf(w)) ? u'1' : u'0';
        return out;
    }

private slots:
    void initTestCase() { init_gui(); }

    void init() { start(); }

    void cleanup() { stop(m_tabs); }

    void opens_on_the_job_list_with_the_tree_unbuilt()
    {
        m_db->seed_job(1);
        m_db->reload();
        JobTabs &t = tabs();
        QCOMPARE(t.currentWidget(), t.tabJobList);
        auto *tree = qobject_cast<JobTree *>(BaseTabs::tab_page(t.tabTree));
        QVERIFY(tree);
        // The tree stays at stage 1 until its tab is made current; selecting it builds stage 2 and
        // fills the job count.
        QCOMPARE(tree->build_stage(), 1);
        QVERIFY(t.isTabEnabled(t.indexOf(t.tabTree)));
        QVERIFY(t.isTabEnabled(t.indexOf(t.tabJobList)));
        t.setCurrentWidget(t.tabTree);
        QCOMPARE(tree->build_stage(), 2);
        QCOMPARE(tree->lbJobCntVal->text(), S("1"));
    }

    void tabs_by_state_data()
    {
        QTest::addColumn<int>("jobs");
        QTest::addColumn<int>("type");    // of the only sequence, 0: none
        QTest::addColumn<int>("inforce"); // signal_set_curr_conf_seq_tab, -2: none sent
        QTest::addColumn<QString>("flags");
        // With a job but no sequence only the sequence list is on; an emitted 1 ("adding one")
        // also turns on fastening, and an emitted value overrides the stored type, as in "delay,
        // message opened".
        QTest::newRow("no job") << 0 << 0 << -2 << S("0000");
        QTest::newRow("no sequence") << 1 << 0 << -2 << S("1000");
        QTest::newRow("adding one") << 1 << 0 << 1 << S("1100");
        QTest::newRow("fastening") << 1 << 1 << -2 << S("1100");
        QTest::newRow("delay") << 1 << 3 << -2 << S("1010");
        QTest::newRow("message") << 1 << 2 << -2 << S("1001");
        QTest::newRow("delay, message opened") << 1 << 3 << 2 << S("1001");
        QTest::newRow("message editor hidden") << 1 << 2 << -1 << S("1001");
    }
    void tabs_by_state()
    {
        QFETCH(int, jobs);
        QFETCH(int, type);
        QFETCH(int, inforce);
        QFETCH(QString, flags);
        m_db->exec(S("delete from job"));
        // With type 0 the job is seeded without a sequence, matching the column's "0: none".
        if (jobs) m_db->seed_job(1, type ? 1 : 0, 0);
        if (type) m_db->exec(S("update sequence set sequence_type=%1").arg(type));
        m_db->reload();
        tabs();
        // -2 leaves the signal unsent, so the flags come from the stored type alone.
        if (inforce != -2) emit m_win->signal_set_curr_conf_seq_tab(inforce);
        QCOMPARE(enabled(), flags);
    }

    void deleting_the_last_job_while_hidden()
    {
        m_db->seed_job(2, 1, 1);
        m_db->reload();
        // Hidden before the deletion, so the flags must drop to 0000 without a new show.
        tabs().hide();
        QCOMPARE(enabled(), S("1100"));
        QVERIFY(m_win->delete_conf_jobs({2}));
        QCOMPARE(enabled(), S("0000"));
    }
};

QTEST_MAIN(TstJobTabs)
#include "tst_jobtabs.moc"
