// The job list: loading, the form's modes, add, update, delete (the shown
// job, picks against the current row), the question texts, the copy
// button's limit, and changes the facade refuses or that fail to write.

#include "jobsfixture.h"

#include "qtx/msgbox.h"
#include "qtx/xtable.h"
#include "views/frame/deletebox.h"
#include "views/jobs/joblist.h"

#include <QHeaderView>
#include <QtTest>

using namespace jobsfix;

// Checks the job list page: a table of jobs beside a form that edits the job chosen in the id box,
// over a store seeded per test. page() builds and shows the page on first use, so its first load
// runs after the test has seeded and reloaded. Tests set the table's current row and picks
// directly, call the save and delete slots, and answer the fake window's question box. They then
// compare the rows shown, the store, its current job and the window's info, error and call
// records. delete_question's texts are checked on their own.
class TstJobList : public PageTest
{
    Q_OBJECT

private:
    // Built by page() on first use and kept for the test, so every helper works on the same page.
    std::unique_ptr<JobList> m_page;

    // Nothing is built until the first call, so a test must seed and reload before it, or the
    // first load misses the rows.
    JobList &page()
    {
        if (!m_page) {
            m_page = std::make_unique<JobList>(m_win.get());
            m_page->show();
        }
        return *m_page;
    }
    // Rows follow the list, not the ids: with jobs 1 and 12, job 12 sits in row 1.
    int row_of(int jid) { return page().table()->find_row(jid); }
    // Reads the id column of every row, top to bottom.
    QStringList ids_shown()
    {
        QStringList out;
        for (int r = 0; r < page().table()->row_cnt(); ++r)
            out << page().table()->get_item_value(r, JobList::COL_ID).toString();
        return out;
    }
    // Assumes the id box lists ids from 1 without gaps, so id 7 is index 6.
    void choose_id(int jid) { page().cbxJobId->setCurrentIndex(jid - 1); }

private slots:
    void initTestCase() { init_gui(); }

    void init() { start(); }

    void cleanup() { stop(m_page); }

    void first_show_lists_the_jobs_and_shows_job_1()
    {
        m_db->seed_jobs(1, 3);
        m_db->reload();
        JobList &p = page();
        QCOMPARE(ids_shown(), (QStringList{S("1"), S("2"), S("3")}));
        QCOMPARE(p.lbJobCntVal->text(), S("3"));
        QCOMPARE(p.curr_edit_jobid(), 1);
        QCOMPARE(p.lbAddEditJob->text(), S("Edit Job"));
        QCOMPARE(p.btnSave->text(), S("Update"));
        QVERIFY(!p.btnSave->isEnabled());
        // The form edits job 1 while no table row is current, so Delete and Copy start off.
        QCOMPARE(p.table()->get_currow(), -1);
        QVERIFY(!p.btnDel->isEnabled());
        QVERIFY(!p.btnCopy->isEnabled());
        QVERIFY(p.btnSaSet->isEnabled());
        QCOMPARE(p.table()->get_item_value(0, JobList::COL_OK).toString(), S("ON"));
        QCOMPARE(p.table()->get_item_value(0, JobList::COL_OK_STOP).toString(), S("OFF"));
    }

    void a_free_id_is_a_new_job_and_leaves_the_current_job()
    {
        m_db->seed_jobs(1, 2);
        m_db->reload();
        JobList &p = page();
        p.table()->set_currow(1);
        QCOMPARE(ival(store().curr_conf_job(), "job_id"), 2);
        choose_id(7);
        QCOMPARE(p.lbAddEditJob->text(), S("New Job"));
        QVERIFY(p.lbAddEditJob->styleSheet().contains(S("#ff0")));
        QCOMPARE(p.btnSave->text(), S("Add"));
        QCOMPARE(p.leJobName->text(), S("JOB-7"));
        QVERIFY(p.rbJobOkOn->isChecked());
        QVERIFY(p.rbJobOkStopOff->isChecked());
        QVERIFY(p.btnSave->isEnabled());
        // Choosing a free id only resets the form to a new job; the table row and the store's
        // current job stay on job 2.
        QCOMPARE(p.table()->get_currow(), 1);
        QCOMPARE(ival(store().curr_conf_job(), "job_id"), 2);
    }

    // A click on a row number only toggles its pick: the current job and
    // the form stay.
    void a_row_number_click_picks_without_choosing_the_job()
    {
        m_db->seed_jobs(1, 3);
        m_db->reload();
        JobList &p = page();
        p.table()->set_currow(0);
        QCOMPARE(ival(store().curr_conf_job(), "job_id"), 1);
        QHeaderView *vh = p.table()->verticalHeader();
        const auto click_number = [vh](int row) {
            // The click lands halfway across the header and 5 px below the row's top, inside that
            // row's number.
            QTest::mouseClick(vh->viewport(), Qt::LeftButton, {},
                              QPoint(vh->width() / 2, vh->sectionViewportPosition(row) + 5));
        };
        click_number(2);
        QVERIFY(p.table()->picked(2));
        QCOMPARE(p.table()->get_currow(), 0);
        QCOMPARE(ival(store().curr_conf_job(), "job_id"), 1);
        QCOMPARE(p.curr_edit_jobid(), 1);
        // A pick alone is enough to enable Delete.
        QVERIFY(p.btnDel->isEnabled());
        click_number(2);
        QVERIFY(!p.table()->picked(2));
        QCOMPARE(ival(store().curr_conf_job(), "job_id"), 1);
        QCOMPARE(p.curr_edit_jobid(), 1);
    }

    void add_stores_the_job_and_makes_its_row_current()
    {
        m_db->seed_jobs(1, 1);
        m_db->reload();
        JobList &p = page();
        choose_id(12);
        p.leJobName->setText(S("Frame-A"));
        p.rbJobOkOff->setChecked(true);
        // Turning OK off greys the OK-stop pair, yet setChecked still checks it.
        QVERIFY(!p.rbJobOkStopOn->isEnabled());
        p.rbJobOkStopOn->setChecked(true);
        p.on_job_save();
        QCOMPARE(m_win->infos, QStringList{S("Job added successfully")});
        QVERIFY(m_win->errors.isEmpty());
        QCOMPARE(ids_shown(), (QStringList{S("1"), S("12")}));
        QCOMPARE(p.table()->get_currow(), row_of(12));
        const Record job = store().rec_jobs().value(12);
        QCOMPARE(job.value(S("job_name")).toString(), S("Frame-A"));
        QCOMPARE(ival(job, "ok_job"), 0);
        // Stored as shown, although the pair is greyed.
        QCOMPARE(ival(job, "ok_job_stop"), 1);
        QCOMPARE(ival(job, "seq_cnt"), 1);
        // The added job becomes the store's current job, and the form switches to update mode with
        // Save off.
        QCOMPARE(ival(store().curr_conf_job(), "job_id"), 12);
        QCOMPARE(p.btnSave->text(), S("Update"));
        QVERIFY(!p.btnSave->isEnabled());
        QCOMPARE(p.lbJobCntVal->text(), S("2"));
        // Its own addition signal adds no second row.
        QCOMPARE(p.table()->row_cnt(), 2);
    }

    void update_needs_a_change_and_rewrites_the_row()
    {
        m_db->seed_jobs(1, 2);
        m_db->reload();
        JobList &p = page();
        choose_id(2);
        // Choosing a stored job leaves Save off until something changes.
        QVERIFY(!p.btnSave->isEnabled());
        p.leJobName->setText(S("JOB-2b"));
        QVERIFY(p.btnSave->isEnabled());
        p.on_job_save();
        QCOMPARE(m_win->infos, QStringList{S("Job updated successfully")});
        QCOMPARE(p.table()->get_item_value(row_of(2), JobList::COL_NAME).toString(), S("JOB-2b"));
        QCOMPARE(store().rec_jobs().value(2).value(S("job_name")).toString(), S("JOB-2b"));
        QVERIFY(!p.btnSave->isEnabled());
    }

    void an_empty_name_disables_save()
    {
        JobList &p = page();
        choose_id(4);
        QVERIFY(p.btnSave->isEnabled());
        p.leJobName->clear();
        QVERIFY(!p.btnSave->isEnabled());
        QVERIFY(p.validator()->wx_invalidity(p.leJobName).any());
        // The name field accepts at most 250 characters.
        QCOMPARE(p.leJobName->maxLength(), 250);
    }

    void question_texts_data()
    {
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << QList<int>{3} << S("Delete No. 3 Job ?");
        // Four ids are all listed, while five show only the first two and the last around an
        // ellipsis.
        QTest::newRow("four") << QList<int>{1, 2, 5, 9} << S("Delete 4 Jobs (No. 1, 2, 5, 9) ?");
        QTest::newRow("five") << QList<int>{1, 2, 3, 4, 5}
                              << S("Delete 5 Jobs (No. 1, 2, ..., 5) ?");
    }
    void question_texts()
    {
        QFETCH(QList<int>, ids);
        QFETCH(QString, text);
        QCOMPARE(delete_question(S("job"), ids), text);
    }

    void delete_takes_the_picks_and_ignores_the_current_row()
    {
        m_db->seed_jobs(1, 4);
        m_db->reload();
        JobList &p = page();
        p.table()->set_currow(row_of(1));
        p.table()->pick_row(row_of(2));
        p.table()->pick_row(row_of(4));
        p.on_delete_jobs();
        // Only the picks 2 and 4 are asked about; the current row of job 1 is left out.
        QCOMPARE(m_win->last_msg, S("Delete 2 Jobs (No. 2, 4) ?"));
        // Cancel deletes nothing, so all four jobs remain.
        m_win->answer(MBB_CANCEL);
        QCOMPARE(store().rec_jobs().size(), 4);
        p.on_delete_jobs();
        m_win->answer(MBB_DELETE);
        QCOMPARE(ids_shown(), (QStringList{S("1"), S("3")}));
        QCOMPARE(store().rec_jobs().keys(), (QList<qint64>{1, 3}));
        QCOMPARE(m_win->infos, QStringList{S("Job deleted successfully")});
        // Job 1's row stays current after the others go.
        QCOMPARE(p.table()->get_currow(), row_of(1));
        QCOMPARE(ival(store().curr_conf_job(), "job_id"), 1);
        QCOMPARE(p.lbJobCntVal->text(), S("2"));
    }

    void deleting_the_shown_job_shows_job_1_again()
    {
        m_db->seed_jobs(1, 3);
        m_db->reload();
        JobList &p = page();
        p.table()->set_currow(row_of(1));
        QCOMPARE(p.curr_edit_jobid(), 1);
        p.on_delete_jobs();
        QCOMPARE(m_win->last_msg, S("Delete No. 1 Job ?"));
        m_win->answer(MBB_DELETE);
        QCOMPARE(ids_shown(), (QStringList{S("2"), S("3")}));
        // The deleted current row made no other job current through the table.
        QCOMPARE(p.table()->get_currow(), -1);
        // The store's current job moves to the first remaining job, 2, while the form stays on the
        // now free id 1 as a new job named JOB-1.
        QCOMPARE(ival(store().curr_conf_job(), "job_id"), 2);
        QCOMPARE(p.curr_edit_jobid(), 1);
        QCOMPARE(p.lbAddEditJob->text(), S("New Job"));
        QCOMPARE(p.leJobName->text(), S("JOB-1"));
    }

    void deleting_every_job_disables_the_buttons()
    {
        m_db->seed_jobs(1, 2);
        m_db->reload();
        JobList &p = page();
        p.table()->pick_row(0);
        p.table()->pick_row(1);
        p.on_delete_jobs();
        m_win->answer(MBB_DELETE);
        QCOMPARE(p.table()->row_cnt(), 0);
        QCOMPARE(p.lbJobCntVal->text(), S("0"));
        QVERIFY(!p.btnDel->isEnabled());
        QVERIFY(!p.btnCopy->isEnabled());
        // With no rows left, every button that needs a job, and the pick button, is off, and the
        // store has no current job.
        QVERIFY(!p.btnSaSet->isEnabled());
        QVERIFY(!p.table()->pickbtn()->isEnabled());
        QVERIFY(store().curr_conf_job().isEmpty());
    }

    void copy_needs_room_data()
    {
        QTest::addColumn<int>("jobs");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("99 jobs") << 99 << true;
        // Copy needs a free id: 99 jobs leave one, 100 leave none.
        QTest::newRow("100 jobs") << 100 << false;
    }
    void copy_needs_room()
    {
        QFETCH(int, jobs);
        QFETCH(bool, enabled);
        m_db->seed_jobs(1, jobs);
        m_db->reload();
        JobList &p = page();
        QCOMPARE(p.table()->row_cnt(), jobs);
        p.table()->set_currow(0);
        QCOMPARE(p.btnCopy->isEnabled(), enabled);
        // A click on a row number picks it.
        emit p.table()->verticalHeader()->sectionClicked(3);
        QVERIFY(p.table()->picked(3));
        // A pick turns Copy off even when ids are free.
        QVERIFY(!p.btnCopy->isEnabled());
    }

    void a_job_copied_elsewhere_becomes_current()
    {
        m_db->seed_job(1, 2, 1);
        m_db->reload();
        JobList &p = page();
        // The window copies job 1 to id 40 outside the page; the page adds the row, makes it
        // current and loads it into the form.
        QVERIFY(m_win->copy_job(40, S("Copied")));
        QCOMPARE(ids_shown(), (QStringList{S("1"), S("40")}));
        QCOMPARE(p.table()->get_currow(), 1);
        QCOMPARE(p.curr_edit_jobid(), 40);
        QCOMPARE(p.leJobName->text(), S("Copied"));
        QCOMPARE(p.table()->get_item_value(1, JobList::COL_SEQ_CNT).toLongLong(), 2);
        QCOMPARE(ival(store().curr_conf_job(), "job_id"), 40);
    }

    void a_failed_write_changes_nothing_shown()
    {
        m_db->seed_jobs(1, 2);
        m_db->reload();
        JobList &p = page();
        // Writes fail from here: the add reports one error and changes neither the rows nor the
        // form's Add mode.
        m_db->lock_writes();
        choose_id(9);
        p.on_job_save();
        QCOMPARE(m_win->errors.size(), 1);
        QVERIFY(m_win->infos.isEmpty());
        QCOMPARE(ids_shown(), (QStringList{S("1"), S("2")}));
        QVERIFY(!store().rec_jobs().contains(9));
        QCOMPARE(p.btnSave->text(), S("Add"));
        // A delete that fails keeps its rows.
        p.table()->set_currow(0);
        p.on_delete_jobs();
        m_win->answer(MBB_DELETE);
        // The failed delete adds a second error and keeps both rows in the table and the store.
        QCOMPARE(m_win->errors.size(), 2);
        QVERIFY(m_win->infos.isEmpty());
        QCOMPARE(ids_shown(), (QStringList{S("1"), S("2")}));
        QCOMPARE(store().rec_jobs().size(), 2);
    }

    void a_refused_write_changes_nothing_shown()
    {
        m_db->seed_job(1);
        m_db->reload();
        JobList &p = page();
        // The facade now refuses saves; the call is recorded as refused, and the page adds no row
        // and shows no info.
        m_win->refuse = true;
        choose_id(5);
        p.on_job_save();
        QVERIFY(m_win->calls.contains(S("refused save_job_rec")));
        QVERIFY(m_win->infos.isEmpty());
        QCOMPARE(p.table()->row_cnt(), 1);
        QVERIFY(!store().rec_jobs().contains(5));
    }

    void sequence_counts_follow_the_signal()
    {
        m_db->seed_jobs(1, 2);
        m_db->reload();
        JobList &p = page();
        emit m_win->signal_conf_seq_cnt_changed(2, 7);
        // Job 55 has no row; only job 2's row is checked, and it shows 7.
        emit m_win->signal_conf_seq_cnt_changed(55, 3);
        QCOMPARE(p.table()->get_item_value(row_of(2), JobList::COL_SEQ_CNT).toLongLong(), 7);
    }

    void language_switch_renews_the_switch_cells()
    {
        m_db->seed_job(1);
        m_db->reload();
        JobList &p = page();
        // Language 1 with the change signal renews the switch cells and the Save text.
        lang().setup(1);
        emit m_win->signal_lang_changed();
        QCOMPARE(p.table()->get_item_value(0, JobList::COL_OK).toString(), fent(S("SW_ONS")));
        QCOMPARE(p.btnSave->text(), fent(S("UPDATE")));
        QVERIFY(p.btnSave->text() != S("Update"));
    }
};

QTEST_MAIN(TstJobList)
#include "tst_joblist.moc"
