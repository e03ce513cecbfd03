// The sequence and step list: rows, moves at both ends with the current row
// and picks following, the enable box, deletion and its question texts, the
// downshift warning, and changes the facade refuses or that fail.

#include "jobsfixture.h"

#include "qtx/dimiconbtn.h"
#include "qtx/msgbox.h"
#include "qtx/xtable.h"
#include "views/jobs/cellwidgets.h"
#include "views/jobs/seqlist.h"

#include <QtTest>

using namespace jobsfix;

class TstSeqList : public PageTest
{
    Q_OBJECT

private:
    std::unique_ptr<SeqList> m_page;

    SeqList &page()
    {
        if (!m_page) {
            m_page = std::make_unique<SeqList>(m_win.get());
            m_page->show();
        }
        return *m_page;
    }
    QStringList names(XTable *tb)
    {
        QStringList out;
        for (int r = 0; r < tb->row_cnt(); ++r)
            out << tb->get_item_value(r, 0).toString();
        return out;
    }
    DimIconBtn *move_btn(XTable *tb, int row, int col, const char *which)
    {
        return qobject_cast<DimIconBtn *>(
            tb->get_item(row, col)->attr(S(which)).value<QObject *>());
    }
    QStringList store_seq_names()
    {
        QStringList out;
        for (const Record &q : store().rec_seqs())
            out << q.value(S("sequence_name")).toString();
        return out;
    }

private slots:
    void initTestCase() { init_gui(); }

    void init() { start(); }

    void cleanup() { stop(m_page); }

    // Seeds job 1 with three sequences and two steps. It then checks the labels, both tables and
    // the two counts, and that the first row's up button and the last row's down button are
    // disabled. It also checks which toolbar buttons start enabled.
    void rows_show_the_current_job()
    {
        m_db->seed_job(1, 3, 2);
        m_db->reload();
        SeqList &p = page();
        QCOMPARE(p.lbJobName->full_text(), S("JOB-1"));
        QCOMPARE(names(p.seq_table()), (QStringList{S("Q1"), S("Q2"), S("Q3")}));
        QCOMPARE(names(p.step_table()), (QStringList{S("P1"), S("P2")}));
        QCOMPARE(p.lbSeqCntVal->text(), S("3"));
        QCOMPARE(p.lbStepCntVal->text(), S("2"));
        QVERIFY(!move_btn(p.seq_table(), 0, SeqList::SCOL_MOVE, "up")->isEnabled());
        QVERIFY(move_btn(p.seq_table(), 0, SeqList::SCOL_MOVE, "down")->isEnabled());
        QVERIFY(!move_btn(p.seq_table(), 2, SeqList::SCOL_MOVE, "down")->isEnabled());
        QVERIFY(!p.cbxSeqType->isEnabled());
        QVERIFY(p.btnSeqAdd->isEnabled());
        QVERIFY(p.btnStepAdd->isEnabled());
        QVERIFY(!p.btnSeqDel->isEnabled());
        QVERIFY(!p.btnSeqCopy->isEnabled());
    }

    void no_job_reads_no_job()
    {
        // Removing every job row leaves the store with no current job, so the labels fall back to
        // their "No Job" and "No Sequence" texts and no step can be added.
        m_db->exec(S("delete from job"));
        m_db->reload();
        SeqList &p = page();
        QCOMPARE(p.lbJobName->full_text(), S("No Job"));
        QCOMPARE(p.lbSeqName->full_text(), S("No Sequence"));
        QCOMPARE(p.seq_table()->row_cnt(), 0);
        QVERIFY(!p.btnStepAdd->isEnabled());
    }

    // The second argument of move_seq_row picks the direction: true moves the row down and false
    // moves it up. The current row and the pick stay on the same sequence wherever it goes.
    void moves_at_both_ends_carry_current_row_and_picks()
    {
        m_db->seed_job(1, 3, 1);
        m_db->reload();
        SeqList &p = page();
        XTable *tb = p.seq_table();
        // The row is made both current and picked, so the test can check that the move carries
        // each of the two states separately.
        tb->set_currow(0);
        tb->pick_row(0);
        // Q1 moves from row 0 to row 1, so the table reads Q2, Q1, Q3 and the store's order must
        // match it.
        p.move_seq_row(0, true);
        QCOMPARE(names(tb), (QStringList{S("Q2"), S("Q1"), S("Q3")}));
        QCOMPARE(store_seq_names(), names(tb));
        QCOMPARE(tb->get_currow(), 1);
        QVERIFY(tb->picked(1) && !tb->picked(0));
        QCOMPARE(store().curr_conf_seq().value(S("sequence_name")).toString(), S("Q1"));
        // The current sequence is still Q1, but its sequence_id is now 2, so the id follows the
        // row's position and not the record.
        QCOMPARE(ival(store().curr_conf_seq(), "sequence_id"), 2);
        // The ends do not move further.
        p.move_seq_row(0, false);
        // The last row moving down does nothing, just as the first row moving up does nothing.
        p.move_seq_row(2, true);
        QCOMPARE(store_seq_names(), names(tb));
        QCOMPARE(names(tb), (QStringList{S("Q2"), S("Q1"), S("Q3")}));
        // Q3 moves up past Q1, so Q1 is pushed from row 1 to row 2, and the current row and the
        // pick go with it to 2.
        p.move_seq_row(2, false);
        QCOMPARE(names(tb), (QStringList{S("Q2"), S("Q3"), S("Q1")}));
        QCOMPARE(tb->get_currow(), 2);
        QVERIFY(tb->picked(2) && !tb->picked(1));
        // A later question names the new ordinal.
        QCOMPARE(SeqList::delete_question(S("seq"), tb->picked_row_list()),
                 S("Delete No. 3 Seq. ?"));
        // The step section still shows the moved sequence's steps.
        QCOMPARE(names(p.step_table()), QStringList{S("P1")});
    }

    // With the facade set to refuse, a move changes neither the table nor the store's sequence
    // order.
    void a_refused_move_keeps_the_rows()
    {
        m_db->seed_job(1, 2, 0);
        m_db->reload();
        SeqList &p = page();
        m_win->refuse = true;
        p.move_seq_row(0, true);
        QCOMPARE(names(p.seq_table()), (QStringList{S("Q1"), S("Q2")}));
        QCOMPARE(store_seq_names(), names(p.seq_table()));
    }

    // Ticking the enable box writes at once to both the store record and the database row. A write
    // that fails turns the box back and reports one error.
    void the_enable_box_saves_at_once()
    {
        m_db->seed_job(1, 2, 0);
        m_db->reload();
        SeqList &p = page();
        XTable *tb = p.seq_table();
        // The check box hangs on the enable cell as a QObject attribute under "wx". Row 1 of the
        // table is the row with seq_rec_id 1.
        auto *chk = qobject_cast<CellChkBox *>(
            tb->get_item(1, SeqList::SCOL_ENABLE)->attr(S("wx")).value<QObject *>());
        QVERIFY(chk && chk->isChecked());
        chk->setChecked(false);
        QCOMPARE(ival(store().rec_seqs()[1], "sequence_enable"), 0);
        QCOMPARE(m_db->rows(S("select sequence_enable from sequence where seq_rec_id=1"))
                     .first()
                     .value(S("sequence_enable"))
                     .toLongLong(),
                 0);
        // A write that fails puts the box back.
        m_db->lock_writes();
        chk->setChecked(true);
        QVERIFY(!chk->isChecked());
        QCOMPARE(m_win->errors.size(), 1);
        QCOMPARE(ival(store().rec_seqs()[1], "sequence_enable"), 0);
    }

    // The row lists are 0-based and the texts are 1-based. Rows {3, 0} come out sorted as "No. 1,
    // 4". Nine rows are shortened to the first two and the last, "1, 2, ..., 9".
    void question_texts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QString>("text");
        QTest::newRow("one seq") << S("seq") << QList<int>{2} << S("Delete No. 3 Seq. ?");
        QTest::newRow("two steps")
            << S("step") << QList<int>{3, 0} << S("Delete 2 Steps (No. 1, 4) ?");
        QTest::newRow("nine seqs") << S("seq") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}
                                   << S("Delete 9 Seq.s (No. 1, 2, ..., 9) ?");
    }
    void question_texts()
    {
        QFETCH(QString, kind);
        QFETCH(QList<int>, rows);
        QFETCH(QString, text);
        QCOMPARE(SeqList::delete_question(kind, rows), text);
    }

    // After deleting the current sequence there is no current row (-1), the label falls back to
    // the first remaining sequence, and the new last row loses its down button.
    void deleting_the_current_sequence_shows_the_first()
    {
        m_db->seed_job(1, 3, 1);
        m_db->reload();
        SeqList &p = page();
        // Making row 1 current also makes Q2 the store's current sequence, which is the one the
        // question then names.
        p.seq_table()->set_currow(1);
        QCOMPARE(store().curr_conf_seq().value(S("sequence_name")).toString(), S("Q2"));
        p.on_delete_seqs();
        QCOMPARE(m_win->last_msg, S("Delete No. 2 Seq. ?"));
        // The question is only shown, and the deletion happens only when the test answers it with
        // MBB_DELETE.
        m_win->answer(MBB_DELETE);
        QCOMPARE(names(p.seq_table()), (QStringList{S("Q1"), S("Q3")}));
        QCOMPARE(p.seq_table()->get_currow(), -1);
        QCOMPARE(p.lbSeqName->full_text(), S("Q1"));
        QCOMPARE(m_win->infos, QStringList{S("Seq. deleted successfully")});
        QVERIFY(!move_btn(p.seq_table(), 1, SeqList::SCOL_MOVE, "down")->isEnabled());
    }

    // With writes locked, a confirmed step deletion leaves the table and the store as they were.
    // It shows no success message and one error.
    void a_failed_delete_keeps_the_rows()
    {
        m_db->seed_job(1, 2, 2);
        m_db->reload();
        SeqList &p = page();
        m_db->lock_writes();
        p.step_table()->set_currow(0);
        p.on_delete_steps();
        m_win->answer(MBB_DELETE);
        QCOMPARE(names(p.step_table()), (QStringList{S("P1"), S("P2")}));
        QCOMPARE(store().rec_steps().size(), 2);
        QVERIFY(m_win->infos.isEmpty());
        QCOMPARE(m_win->errors.size(), 1);
    }

    // The second step is seeded with a downshift. Moving it up off the final position warns once.
    // Moving it back down adds no second warning.
    void moving_the_last_step_with_a_downshift_warns_once()
    {
        m_db->seed_job(1, 1, 0);
        // The two statements add two steps to the empty sequence, and only the second one carries
        // downshift_mode 1.
        m_db->db().execbatch({m_db->step_stmt(1, 0, 1, 0, 1),
                              m_db->step_stmt(1, 0, 1, 1, 2, {{S("downshift_mode"), qint64(1)}})});
        m_db->reload();
        SeqList &p = page();
        p.move_step_row(1, false);
        QCOMPARE(m_win->warnings,
                 QStringList{S("The downshift set in the final step has been cleared.")});
        QCOMPARE(names(p.step_table()), (QStringList{S("P2"), S("P1")}));
        p.move_step_row(0, true);
        QCOMPARE(m_win->warnings.size(), 1);
    }

    // After a copy the new row becomes current in the table and in the store. The move buttons are
    // rebuilt so the old last row can move down and the new last row cannot.
    void an_added_sequence_becomes_current()
    {
        m_db->seed_job(1, 1, 1);
        m_db->reload();
        SeqList &p = page();
        QVERIFY(m_win->copy_seq(2, 1, S("Q1-copy")));
        QCOMPARE(names(p.seq_table()), (QStringList{S("Q1"), S("Q1-copy")}));
        QCOMPARE(p.seq_table()->get_currow(), 1);
        QCOMPARE(store().curr_conf_seq().value(S("sequence_name")).toString(), S("Q1-copy"));
        QVERIFY(move_btn(p.seq_table(), 0, SeqList::SCOL_MOVE, "down")->isEnabled());
        QVERIFY(!move_btn(p.seq_table(), 1, SeqList::SCOL_MOVE, "down")->isEnabled());
        QCOMPARE(p.lbSeqCntVal->text(), S("2"));
    }

    // The double-click on row 1 and the add button each call seq_conf on the window. The recorded
    // pairs show type 3 with row 1 for the double-click, and type 1 with -1 for the add button.
    void view_opens_the_editor_of_the_rows_type()
    {
        m_db->seed_job(1, 2, 0);
        m_db->exec(S("update sequence set sequence_type=3 where seq_rec_id=1"));
        m_db->reload();
        SeqList &p = page();
        // Sequence type 3 leaves the SCOL_TR cell of row 1 empty.
        QCOMPARE(p.seq_table()->get_item_value(1, SeqList::SCOL_TR).toString(), QString());
        emit p.seq_table()->cellDoubleClicked(1, 0);
        p.btnSeqAdd->click();
        QCOMPARE(m_win->seq_conf_calls,
                 (QList<std::pair<int, std::optional<int>>>{{3, 1}, {1, -1}}));
    }

    // Each row gives a step, a device unit and the expected cell text. A torque stored in unit 2
    // is converted to unit 1: 10.0 becomes 0.98 N.m. A whole value keeps one decimal, 2.0. An
    // unknown unit 9 shows the bare number with no unit text.
    void step_value_texts_data()
    {
        QTest::addColumn<Record>("step");
        QTest::addColumn<qint64>("unit");
        QTest::addColumn<QString>("text");
        QTest::newRow("angle") << Record{{S("target_type"), 1}, {S("target_angle"), 720}}
                               << qint64(1) << S("720 \u00ba");
        QTest::newRow("kgf.cm in N.m")
            << Record{{S("target_type"), 2}, {S("target_torque"), 10.0}, {S("torque_unit"), 2}}
            << qint64(1) << S("0.98 N.m");
        QTest::newRow("whole") << Record{{S("target_type"), 2},
                                         {S("target_torque"), 2.0},
                                         {S("torque_unit"), 1}}
                               << qint64(1) << S("2.0 N.m");
        QTest::newRow("bad unit") << Record{{S("target_type"), 2},
                                            {S("target_torque"), 1.5},
                                            {S("torque_unit"), 9}}
                                  << qint64(1) << S("1.5");
    }
    void step_value_texts()
    {
        QFETCH(Record, step);
        QFETCH(qint64, unit);
        QFETCH(QString, text);
        QCOMPARE(SeqList::step_value_text(step, unit), text);
    }
};

// QTEST_MAIN provides main(), which runs every private slot of TstSeqList.
QTEST_MAIN(TstSeqList)
#include "tst_seqlist.moc"
