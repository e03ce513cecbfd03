// The copy dialog: offered ids and slots, default names, the name rule, the
// copies themselves and a failed copy that keeps the dialog open.

#include "jobsfixture.h"

#include "qtx/xlabel.h"
#include "views/frame/inputvalidator.h"
#include "views/jobs/copybox.h"

#include <QtTest>

using namespace jobsfix;

// Checks the copy dialog for jobs, sequences and steps against a store seeded per test. Each test
// seeds rows through m_db, reloads the store and opens the dialog with box() for one kind. It then
// checks the offered id, the record slot, the labels and the default name. After copy() it checks
// the store's records, the window's info and error lists, and whether the dialog closed. start()
// in init has to run before any seeding, and cleanup passes the dialog to stop().
class TstCopyBox : public PageTest
{
    Q_OBJECT

private:
    // Made on the first box() call and kept for the rest of the test, so later calls reopen the
    // same dialog.
    std::unique_ptr<CopyBox> m_box;

    // Every call runs open() with the kind, so a second call with another kind sets up the same
    // dialog again, as the language test needs.
    CopyBox &box(const char *work)
    {
        if (!m_box) m_box = std::make_unique<CopyBox>(m_win.get());
        m_box->open(S(work));
        return *m_box;
    }

private slots:
    void initTestCase() { init_gui(); }

    void init() { start(); }

    void cleanup() { stop(m_box); }

    void a_job_copy_offers_the_free_ids()
    {
        m_db->seed_job(1, 2, 1);
        m_db->seed_jobs(2, 5);
        m_db->reload();
        CopyBox &b = box("job");
        QVERIFY(b.isVisible());
        QCOMPARE(b.windowTitle(), S("Copy Job"));
        QVERIFY(b.cbxToId->isVisibleTo(&b));
        QVERIFY(!b.wxSubtitle->isVisibleTo(&b));
        // Jobs 1 to 5 are seeded, so the free ids are 6 to 100: 95 entries, with 6 first and JOB-6
        // as its default name.
        QCOMPARE(b.cbxToId->count(), 95);
        QCOMPARE(b.cbxToId->itemText(0), S("6"));
        QCOMPARE(b.leToName->text(), S("JOB-6"));
        // A typed name does not survive a change of id: choosing 50 replaces Mine with the default
        // JOB-50.
        b.leToName->setText(S("Mine"));
        b.cbxToId->setCurrentIndex(b.cbxToId->findText(S("50")));
        QCOMPARE(b.work_id(), 50);
        QCOMPARE(b.leToName->text(), S("JOB-50"));
        QVERIFY(b.btnCopy->isEnabled());
        b.copy();
        QVERIFY(!b.isVisible());
        QCOMPARE(m_win->infos, QStringList{S("Job copied successfully")});
        QCOMPARE(ival(store().rec_jobs().value(50), "seq_cnt"), 2);
        QCOMPARE(store().rec_jobs().value(50).value(S("job_name")).toString(), S("JOB-50"));
    }

    void an_empty_name_disables_copy()
    {
        m_db->seed_job(1);
        m_db->reload();
        CopyBox &b = box("job");
        b.leToName->clear();
        QVERIFY(!b.btnCopy->isEnabled());
        QVERIFY(b.validator()->wx_invalidity(b.leToName).any());
        // Called directly, copy() with the empty name still adds no job, so the rule does not rest
        // on the button alone.
        b.copy();
        QCOMPARE(store().rec_jobs().size(), 1);
        b.leToName->setText(S("X"));
        QVERIFY(b.btnCopy->isEnabled());
    }

    void a_sequence_copy_goes_last_in_the_lowest_free_slot()
    {
        m_db->seed_job(1, 0, 0);
        // The two sequences take record slots 0 and 2 with ids 1 and 2, leaving slot 1 free.
        m_db->db().execbatch(
            {sql_insert(S("sequence"),
                        m_db->row("sequence",
                                  {{S("job_id"), 1}, {S("seq_rec_id"), 0}, {S("sequence_id"), 1}})),
             sql_insert(S("sequence"), m_db->row("sequence", {{S("job_id"), 1},
                                                              {S("seq_rec_id"), 2},
                                                              {S("sequence_id"), 2},
                                                              {S("sequence_name"), S("Two")}}))});
        m_db->reload();
        // After this the dialog copies the sequence named Two, as its from-name label shows.
        store().setup_curr_conf_seq_by_ordidx(1, 1);
        CopyBox &b = box("seq");
        QCOMPARE(b.windowTitle(), S("Copy Sequence"));
        QCOMPARE(b.lbFromId->text(), S("Sequence No."));
        QCOMPARE(b.lbSub2->text(), S("Job Name"));
        QCOMPARE(b.lbFromNameVal->full_text(), S("Two"));
        // The copy gets the next id after the highest, 3, and the lowest free slot, 1.
        QCOMPARE(b.work_id(), 3);
        QCOMPARE(b.work_recid(), 1);
        QCOMPARE(b.leToName->text(), S("SEQ-3"));
        b.copy();
        QCOMPARE(store().rec_seqs().size(), 3);
        // The copy is listed last although its slot, 1, lies between the others' 0 and 2.
        QCOMPARE(ival(store().rec_seqs()[2], "seq_rec_id"), 1);
        QCOMPARE(m_win->infos, QStringList{S("Sequence copied successfully")});
    }

    void a_step_copy_takes_the_free_slot_between()
    {
        m_db->seed_job(1, 1, 0);
        m_db->db().execbatch({m_db->step_stmt(1, 0, 1, 0, 1), m_db->step_stmt(1, 0, 1, 1, 2),
                              m_db->step_stmt(1, 0, 1, 3, 3)});
        m_db->reload();
        CopyBox &b = box("step");
        QCOMPARE(b.lbSub2->text(), S("Sequence No."));
        QVERIFY(b.wxSub3->isVisibleTo(&b));
        // The seeded steps hold slots 0, 1 and 3, so the copy gets slot 2 between them and the
        // next id, 4.
        QCOMPARE(b.work_id(), 4);
        QCOMPARE(b.work_recid(), 2);
        QCOMPARE(b.leToName->text(), S("STEP-4"));
        b.copy();
        QCOMPARE(store().rec_steps().size(), 4);
        QCOMPARE(ival(store().rec_steps()[3], "step_rec_id"), 2);
        QCOMPARE(m_win->infos.size(), 1);
    }

    void a_failed_copy_keeps_the_dialog_open()
    {
        m_db->seed_job(1, 1, 1);
        m_db->reload();
        // Every write now fails, so copy() must report one error, add nothing and leave the dialog
        // open.
        m_db->lock_writes();
        CopyBox &b = box("job");
        b.copy();
        QVERIFY(b.isVisible());
        QVERIFY(m_win->infos.isEmpty());
        QCOMPARE(m_win->errors.size(), 1);
        QCOMPARE(store().rec_jobs().size(), 1);
        // The failed copy left the dialog shown, so it is closed here.
        b.close();
    }

    // A name that fits shows whole, in every kind and language: the value
    // labels are cut only when the dialog has no room left.
    void short_names_show_whole_data()
    {
        // Six rows: the sequence and step kinds, each in languages 0, 1 and 2.
        QTest::addColumn<QString>("work");
        QTest::addColumn<int>("langid");
        for (const char *w : {"seq", "step"})
            for (int l = 0; l < 3; ++l)
                QTest::addRow("%s %d", w, l) << S(w) << l;
    }
    void short_names_show_whole()
    {
        QFETCH(QString, work);
        QFETCH(int, langid);
        lang().setup(langid);
        m_db->seed_job(1, 1, 1);
        m_db->exec(S("update job set job_name='Copy_J'"));
        m_db->exec(S("update sequence set sequence_name='Copy_A'"));
        m_db->exec(S("update step set step_name='Copy_S'"));
        m_db->reload();
        CopyBox &b = box(qPrintable(work));
        // Label widths are only final once the window is shown, so the texts are compared after
        // exposure.
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        QList<XLabel *> labels{b.lbSubVal1, b.lbSubVal2, b.lbFromNameVal};
        // Only the step kind shows a third value label.
        if (work == S("step")) labels << b.lbSubVal3;
        for (XLabel *lb : labels) {
            QVERIFY(!lb->full_text().isEmpty());
            QVERIFY2(lb->text() == lb->full_text(),
                     qPrintable(S("%1 shows \"%2\" of \"%3\" in %4 px")
                                    .arg(lb->objectName(), lb->text(), lb->full_text())
                                    .arg(lb->width())));
        }
        b.close();
        // Back to English, since other tests compare English texts.
        lang().setup(LANG_EN);
    }

    void the_kind_texts_follow_the_kind_in_every_language()
    {
        m_db->seed_job(1, 1, 1);
        m_db->reload();
        // Opening as a job first means the sequence texts below come from reopening the dialog for
        // another kind.
        box("job").close();
        lang().setup(2);
        CopyBox &b = box("seq");
        QCOMPARE(b.windowTitle(), lang().glosvars().seqx(S("COPY_SOME")));
        QCOMPARE(b.lbToId->text(), lang().glosvars().seqx(S("SOME_ID")));
        b.close();
    }
};

QTEST_MAIN(TstCopyBox)
#include "tst_copybox.moc"
