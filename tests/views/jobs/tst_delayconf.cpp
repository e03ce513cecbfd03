// The delay-sequence editor over a real store: the three modes and their
// colours, the name and delay checks with their tips, the Save rule, the
// delay stored as a real, the information box and a save that fails.

#include "jobsfixture.h"

#include "qtx/tooltip.h"
#include "views/frame/confqss.h"
#include "views/jobs/delayconf.h"

#include <QtTest>

using namespace jobsfix;

// Checks the delay-sequence editor over a real store. In init, job 1 is seeded and made current,
// and its sequence in slot 1 is turned into a 5-second delay with no steps. show() hands the page
// its argument through the window's page_args and hides the page, then shows it again. Saves run
// through on_save_clicked. Results are read from the store, the window's info and error lists, and
// the named calls the fake window counts, such as goto_seq_list_page.
class TstDelayConf : public PageTest
{
    Q_OBJECT

private:
    // Kept for the whole test; show() reuses it, so a reference taken earlier still names the page
    // after a later show().
    std::unique_ptr<DelayConf> m_page;

    // Hiding first lets a page already shown run its show handling again with the new argument: -1
    // opens a new sequence, 0 the fastening sequence and 1 the delay sequence, as the modes rows
    // show.
    DelayConf &show(const QVariant &arg = {})
    {
        if (!m_page) m_page = std::make_unique<DelayConf>(m_win.get());
        m_page->hide();
        m_win->page_args = arg;
        m_page->show();
        return *m_page;
    }
    bool invalid(QWidget *w) { return m_page->validator()->wx_invalidity(w).any(); }
    QString tip(QWidget *w) const { return m_page->validator()->wx_inp(w).tip->text(); }

private slots:
    void initTestCase() { init_gui(); }

    void init()
    {
        start();
        // Sequence 1 fastening, 2 delay of 5 seconds.
        m_db->seed_job(1, 2, 1);
        // Slot 1 gets the type and delay that update mode starts from, and its steps go.
        m_db->exec(S("update sequence set sequence_type=3, sequence_delay=5 where seq_rec_id=1"));
        m_db->exec(S("delete from step where seq_rec_id=1"));
        m_db->reload();
        // Job 1 becomes current; every mode shows its name, JOB-1.
        store().setup_curr_conf_job(1);
    }

    void cleanup() { stop(m_page); }

    void the_base_sheet_and_empty_texts()
    {
        DelayConf &p = show(1);
        QCOMPARE(p.styleSheet(), QssSheet::conf_base().text());
        QCOMPARE(p.lbTime->text(), S("Delay Time"));
        QCOMPARE(p.lbTimeUnit->text(), S("Sec"));
        QCOMPARE(p.lbSeqId->text(), S("Sequence No."));
        QVERIFY(p.label->text().isEmpty() && p.label_2->text().isEmpty());
        // The page registers itself under delayconf in the window's debug variables.
        QCOMPARE(m_win->debug_vars.value(S("delayconf")).value<QObject *>(), &p);
    }

    void modes_data()
    {
        QTest::addColumn<QVariant>("arg");
        QTest::addColumn<QString>("save");
        QTest::addColumn<QString>("color");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("delay");
        // New: Add, yellow, the next default name SEQ-3 and a delay of 0.01. Update: the stored Q2
        // and 5.0, with Save off until an edit. Change: Q1 keeps its name, takes the 0.01 default
        // and starts with Save on.
        QTest::newRow("new") << QVariant(-1) << S("Add") << S("#ff0") << true << S("SEQ-3")
                             << S("0.01");
        QTest::newRow("update") << QVariant(1) << S("Update") << S("#fff") << false << S("Q2")
                                << S("5.0");
        QTest::newRow("change") << QVariant(0) << S("Change") << S("#ffa500") << true << S("Q1")
                                << S("0.01");
    }
    void modes()
    {
        QFETCH(QVariant, arg);
        QFETCH(QString, save);
        QFETCH(QString, color);
        QFETCH(bool, enabled);
        QFETCH(QString, name);
        QFETCH(QString, delay);
        DelayConf &p = show(arg);
        QCOMPARE(p.btnSave->text(), save);
        QCOMPARE(p.lbSeqIdVal->styleSheet(), S("color:%1;").arg(color));
        QCOMPARE(p.lbSeqId->styleSheet(), S("color:%1;").arg(color));
        QCOMPARE(p.btnSave->isEnabled(), enabled);
        QCOMPARE(p.leSeqName->text(), name);
        QCOMPARE(p.leTime->text(), delay);
        QCOMPARE(p.lbJobNameVal->full_text(), S("JOB-1"));
        // Close has the focus, unless no window has focus at all, as in a run without a display.
        QVERIFY(p.btnClose->hasFocus() || !QApplication::focusWindow());
        // The record carries sequence_type 3 in every mode, even in change mode, where the stored
        // sequence was a fastening one.
        QCOMPARE(ival(p.rec(), "sequence_type"), 3);
    }

    void an_update_needs_an_edit_even_one_taken_back()
    {
        DelayConf &p = show(1);
        QVERIFY(!p.btnSave->isEnabled());
        // Save follows any edit, not a difference from the stored name, so typing and taking it
        // back leaves Save on.
        p.leSeqName->setText(S("Q2x"));
        p.leSeqName->setText(S("Q2"));
        QVERIFY(p.btnSave->isEnabled());
    }

    void the_name_is_required()
    {
        DelayConf &p = show(1);
        p.leSeqName->clear();
        QVERIFY(invalid(p.leSeqName));
        QCOMPARE(tip(p.leSeqName), S("Sequence Name is required"));
        QVERIFY(!p.btnSave->isEnabled());
        p.leSeqName->setText(S("Wait_1"));
        QVERIFY(!invalid(p.leSeqName));
        QVERIFY(p.btnSave->isEnabled());
    }

    void delay_range_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // The range is 0 to 60 inclusive, so 60.00 passes and 60.5 fails; an empty field fails
        // too.
        QTest::newRow("0") << S("0") << true;
        QTest::newRow("60") << S("60") << true;
        QTest::newRow("60.00") << S("60.00") << true;
        QTest::newRow("60.5") << S("60.5") << false;
        QTest::newRow("empty") << S("") << false;
    }
    void delay_range()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        DelayConf &p = show(1);
        p.leTime->setText(text);
        QCOMPARE(!invalid(p.leTime), valid);
        QCOMPARE(p.btnSave->isEnabled(), valid);
        if (!valid) QCOMPARE(tip(p.leTime), S("Enter a value within the range 0.0 to 60.0"));
    }

    void a_third_decimal_cannot_be_typed()
    {
        DelayConf &p = show(1);
        p.leTime->clear();
        // Typed keys go through the field's input rule, which setText skips, so the third decimal
        // is refused and 1.23 stays.
        QTest::keyClicks(p.leTime, S("1.234"));
        QCOMPARE(p.leTime->text(), S("1.23"));
    }

    void a_delay_of_5_is_stored_as_a_real()
    {
        DelayConf &p = show(1);
        p.leTime->setText(S("5"));
        p.leSeqName->setText(S("Wait"));
        p.on_save_clicked();
        QCOMPARE(m_win->infos, QStringList{S("Seq. updated successfully")});
        const QList<Record> rows =
            m_db->rows(S("select sequence_delay, sequence_name from sequence where seq_rec_id=1"));
        // The text 5 is stored as a double, not as an integer.
        QCOMPARE(rows[0].value(S("sequence_delay")).typeId(), int(QMetaType::Double));
        QCOMPARE(rows[0].value(S("sequence_delay")).toDouble(), 5.0);
        // However the box ends, the page goes back to the list.
        ConfAppWin::close_box(m_win->info_cb);
        QCOMPARE(m_win->count(S("goto_seq_list_page")), 1);
        // Shown again, the page reads the stored value back with one decimal, as 5.0.
        QCOMPARE(show(1).leTime->text(), S("5.0"));
        QCOMPARE(p.leSeqName->text(), S("Wait"));
    }

    void adding_and_changing()
    {
        DelayConf &p = show(-1);
        p.on_save_clicked();
        // New mode appends a third sequence of type 3.
        QCOMPARE(store().rec_seqs().size(), 3);
        QCOMPARE(ival(store().rec_seqs().last(), "sequence_type"), 3);
        // Change mode rewrites sequence 0 as type 3 with the default 0.01 and removes its steps.
        show(0).on_save_clicked();
        QCOMPARE(m_win->infos.last(), S("Seq. changed successfully"));
        const Record seq = store().rec_seqs().first();
        QCOMPARE(ival(seq, "sequence_type"), 3);
        QCOMPARE(seq.value(S("sequence_delay")).toDouble(), 0.01);
        QVERIFY(m_db->rows(S("select * from step where seq_rec_id=0")).isEmpty());
    }

    void a_failed_save_shows_no_done_box()
    {
        DelayConf &p = show(1);
        // Writes fail from here: one error, no info, no move to the list, the stored 5.0 kept and
        // the typed 7 left with Save on for another try.
        m_db->lock_writes();
        p.leTime->setText(S("7"));
        p.on_save_clicked();
        QCOMPARE(m_win->errors.size(), 1);
        QVERIFY(m_win->infos.isEmpty());
        QCOMPARE(m_win->count(S("goto_seq_list_page")), 0);
        QCOMPARE(store().rec_seqs()[1].value(S("sequence_delay")).toDouble(), 5.0);
        QCOMPARE(p.leTime->text(), S("7"));
        QVERIFY(p.btnSave->isEnabled());
    }

    void close_drops_the_edits_and_hiding_gives_the_type_back()
    {
        DelayConf &p = show(1);
        p.leTime->setText(S("9"));
        // Close moves to the list without saving. Hiding then resets the sequence tab once, and
        // the next show reads 5.0 again, dropping the typed 9.
        QTest::mouseClick(p.btnClose, Qt::LeftButton);
        QCOMPARE(m_win->count(S("goto_seq_list_page")), 1);
        p.hide();
        QCOMPARE(m_win->count(S("reset_curr_conf_seq_tab")), 1);
        QCOMPARE(show(1).leTime->text(), S("5.0"));
    }

    void language_switch_while_shown()
    {
        DelayConf &p = show(-1);
        // A language change while the page is shown renews the button and labels at once; fent
        // gives the expected texts.
        lang().setup(LANG_ZH_TW);
        emit m_win->signal_lang_changed();
        QCOMPARE(p.btnSave->text(), fent(S("ADD")));
        QCOMPARE(p.lbTime->text(), fent(S("DELAY_TIME")));
        QVERIFY(p.btnSave->text() != S("Add"));
    }
};

QTEST_MAIN(TstDelayConf)
#include "tst_delayconf.moc"
