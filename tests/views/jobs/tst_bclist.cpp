// The barcode page over a real store: the mask window typed and saved, the
// editor's limits, the record limit, the one-rule-per-job rule, scanner
// bursts against slow typing, loading a stored rule, delete, and a save
// the facade refuses.

#include "jobsfixture.h"

#include "qtx/barcodefilter.h"
#include "qtx/xtable.h"
#include "views/frame/inputvalidator.h"
#include "views/jobs/bclist.h"
#include "views/jobs/curbhighlighter.h"

#include <QStandardItemModel>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

using namespace jobsfix;

class TstBcList : public PageTest
{
    Q_OBJECT

private:
    std::unique_ptr<BcList> m_page;

    BcList &page()
    {
        if (!m_page) {
            m_page = std::make_unique<BcList>(m_win.get());
            m_page->resize(1218, 720);
            m_page->show();
        }
        return *m_page;
    }
    void seed_bc(const QString &text, qint64 jid, qint64 from = 1, qint64 count = -1,
                 qint64 mode = 0, qint64 seq = 1)
    {
        m_db->db().execute(sql_insert(
            S("barcode"),
            m_db->row("barcode", {{S("barcode"), text},
                                  {S("mask_from"), from},
                                  {S("mask_count"), count < 0 ? qint64(text.size()) : count},
                                  {S("barcode_enable"), mode},
                                  {S("selected_job"), jid},
                                  {S("selected_seq"), seq}})));
    }
    // Lets the editor's deferred row selection run.
    static void settle() { QCoreApplication::processEvents(); }
    void type(const QString &text)
    {
        page().teBc->setFocus();
        QTest::keyClicks(page().teBc, text, Qt::NoModifier, 120);
        settle();
    }
    void set_field(QLineEdit *le, const QString &v)
    {
        le->selectAll();
        QTest::keyClicks(le, v);
    }
    bool item_enabled(QComboBox *cbx, int idx)
    {
        auto *m = qobject_cast<QStandardItemModel *>(cbx->model());
        return m && m->item(idx) && m->item(idx)->isEnabled();
    }
    // Formats of the editor's text: (struck out, red) per character.
    QList<std::pair<bool, bool>> char_formats()
    {
        const QTextBlock b = page().teBc->document()->firstBlock();
        QList<std::pair<bool, bool>> out(b.length() - 1, {false, false});
        for (const QTextLayout::FormatRange &r : b.layout()->formats())
            for (int i = r.start; i < r.start + r.length && i < out.size(); ++i) {
                if (r.format.fontStrikeOut()) out[i].first = true;
                if (r.format.foreground().color() == QColor(Qt::red)) out[i].second = true;
            }
        return out;
    }
    QString shown(int row)
    {
        return page().table()->get_item_value(row, BcList::COL_BC).toString();
    }
    void scan(QWidget *target, const QString &code)
    {
        // Keys under 0.1 s apart, closed by Enter.
        QTest::keyClicks(target, code);
        QTest::keyClick(target, Qt::Key_Return);
        settle();
    }

private slots:
    void initTestCase() { init_gui(); }
    void init()
    {
        start();
        store().perm.job_set = true;
    }
    void cleanup() { stop(m_page); }

    void from_2_then_count_3_saves_the_middle_between_asterisks()
    {
        m_db->seed_jobs(1, 2);
        m_db->reload();
        BcList &p = page();
        QVERIFY(!p.leOfs->isEnabled());
        QVERIFY(!p.btnSave->isEnabled());
        type(S("AXYZB"));
        QCOMPARE(p.leOfs->text(), S("1"));
        QCOMPARE(p.leLen->text(), S("5"));
        QCOMPARE(p.btnSave->text(), S("Add"));
        QVERIFY(p.lbBc->styleSheet().contains(S("#ff0")));
        set_field(p.leOfs, S("2"));
        QCOMPARE(p.leLen->text(), S("4"));
        set_field(p.leLen, S("3"));
        QCOMPARE(p.highlighter()->start(), 2);
        QCOMPARE(p.highlighter()->length(), 3);
        const auto fmts = char_formats();
        QCOMPARE(fmts.size(), 5);
        QVERIFY(fmts[0].first && fmts[4].first);
        QVERIFY(!fmts[1].first && !fmts[2].first && !fmts[3].first);
        QCOMPARE(p.cbxJobSel->currentIndex(), 0);
        QVERIFY(p.btnSave->isEnabled());
        p.btnSave->click();
        QCOMPARE(m_win->infos, QStringList{S("Barcode added successfully")});
        QCOMPARE(p.table()->row_cnt(), 1);
        QCOMPARE(shown(0), S("*XYZ*"));
        QCOMPARE(p.table()->get_item_value(0, BcList::COL_OFS).toLongLong(), 2);
        QCOMPARE(p.table()->get_item_value(0, BcList::COL_LEN).toLongLong(), 3);
        QCOMPARE(p.table()->get_item_value(0, BcList::COL_JOB).toString(), S("JOB-1"));
        QCOMPARE(p.lbTotCntVal->text(), S("1"));
        const auto rows = m_db->rows(S("select * from barcode"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(ival(rows[0], "mask_from"), 2);
        QCOMPARE(ival(rows[0], "mask_count"), 3);
        // Stored and unchanged: Update, off.
        QCOMPARE(p.btnSave->text(), S("Update"));
        QVERIFY(!p.btnSave->isEnabled());
        QVERIFY(p.lbBc->styleSheet().contains(S("#fff")));
    }

    void a_non_printable_character_is_red_and_blocks_save()
    {
        m_db->seed_jobs(1, 1);
        m_db->reload();
        BcList &p = page();
        p.teBc->setPlainText(S("AB\u00e9C"));
        settle();
        const auto fmts = char_formats();
        QVERIFY(fmts[2].second);
        QVERIFY(!fmts[1].second);
        QVERIFY(!p.validator()->is_valid());
        QVERIFY(!p.btnSave->isEnabled());
    }

    void a_scan_over_100_characters_leaves_the_editor()
    {
        BcList &p = page();
        p.on_bc_read(S("KEEP"));
        settle();
        QCOMPARE(p.teBc->toPlainText(), S("KEEP"));
        p.on_bc_read(QString(101, QLatin1Char('Q')));
        settle();
        QCOMPARE(p.teBc->toPlainText(), S("KEEP"));
        p.on_bc_read(QString(100, QLatin1Char('Q')));
        settle();
        QCOMPARE(p.leLen->text(), S("100"));
    }

    void the_100th_rule_is_added_and_a_101st_is_not()
    {
        m_db->seed_jobs(1, 100);
        for (int i = 1; i <= 99; ++i)
            seed_bc(S("BC%1").arg(i), i);
        m_db->reload();
        BcList &p = page();
        QCOMPARE(p.table()->row_cnt(), 99);
        type(S("NEW100"));
        QCOMPARE(p.cbxJobSel->currentIndex(), 99); // the one free job
        QVERIFY(p.btnSave->isEnabled());
        p.btnSave->click();
        QCOMPARE(p.lbTotCntVal->text(), S("100"));
        p.clear_bc_editor();
        type(S("NEW101"));
        QCOMPARE(p.btnSave->text(), S("Add"));
        QVERIFY(!p.btnSave->isEnabled());
        // A stored rule still changes.
        p.on_bc_read(S("BC5"));
        settle();
        QCOMPARE(p.btnSave->text(), S("Update"));
        set_field(p.leLen, S("2"));
        QVERIFY(p.btnSave->isEnabled());
    }

    void a_bs_job_taken_by_another_rule_is_greyed()
    {
        m_db->seed_jobs(1, 3);
        seed_bc(S("RULE1"), 1);
        m_db->reload();
        BcList &p = page();
        QVERIFY(!item_enabled(p.cbxJobSel, 0));
        QVERIFY(item_enabled(p.cbxJobSel, 1));
        QCOMPARE(p.cbxJobSel->currentIndex(), 1);
        type(S("OTHER"));
        QVERIFY(!item_enabled(p.cbxJobSel, 0));
        // With that rule in the editor, its own job stays selectable.
        scan(&p, S("RULE1"));
        QCOMPARE(p.teBc->toPlainText(), S("RULE1"));
        QVERIFY(item_enabled(p.cbxJobSel, 0));
        QCOMPARE(p.cbxJobSel->currentIndex(), 0);
        QVERIFY(!p.btnSave->isEnabled());
    }

    void a_scanned_burst_loads_the_rule_and_slow_keys_are_typing()
    {
        m_db->seed_jobs(1, 2);
        seed_bc(S("ABCDE"), 2, 2, 3);
        m_db->reload();
        BcList &p = page();
        QCOMPARE(shown(0), S("*BCD*"));
        p.teBc->setFocus();
        scan(p.teBc, S("ABCDE"));
        QCOMPARE(p.teBc->toPlainText(), S("ABCDE"));
        QCOMPARE(p.leOfs->text(), S("2"));
        QCOMPARE(p.leLen->text(), S("3"));
        QCOMPARE(p.table()->get_currow(), 0);
        QCOMPARE(p.cbxJobSel->currentIndex(), 1);
        QCOMPARE(p.btnSave->text(), S("Update"));
        QVERIFY(!p.btnSave->isEnabled());

        // A slow key passes through as typing; Enter after it adds nothing.
        // The first key comes well after the scan's last one, or it would
        // continue that burst.
        p.clear_bc_editor();
        settle();
        QTest::qWait(int(BarcodeFilter::BURST_GAP.count()) + 50);
        QTest::keyClick(p.teBc, Qt::Key_Q);
        QTest::qWait(150);
        QTest::keyClick(p.teBc, Qt::Key_R);
        QTest::qWait(150);
        QTest::keyClick(p.teBc, Qt::Key_Return);
        settle();
        QCOMPARE(p.teBc->toPlainText(), S("qr"));
        QVERIFY(p.barcode_filter()->buffer().isEmpty());
    }

    void typing_a_stored_text_loads_mode_and_job_but_not_its_mask()
    {
        m_db->seed_jobs(1, 2);
        seed_bc(S("ABCDE"), 2, 2, 3);
        m_db->reload();
        BcList &p = page();
        type(S("ABCDE"));
        QCOMPARE(p.table()->get_currow(), 0);
        QCOMPARE(p.leOfs->text(), S("1"));
        QCOMPARE(p.leLen->text(), S("5"));
        QCOMPARE(p.cbxJobSel->currentIndex(), 1);
        QCOMPARE(p.btnSave->text(), S("Update"));
        QVERIFY(p.btnSave->isEnabled());
    }

    void delete_asks_for_the_list_positions_and_empties_the_editor()
    {
        m_db->seed_jobs(1, 3);
        seed_bc(S("A1"), 1);
        seed_bc(S("B2"), 2);
        seed_bc(S("C3"), 3);
        m_db->reload();
        BcList &p = page();
        QVERIFY(!p.btnDel->isEnabled());
        p.table()->set_currow(2);
        settle();
        QCOMPARE(p.teBc->toPlainText(), S("C3"));
        QVERIFY(p.btnDel->isEnabled());
        p.on_delete();
        QCOMPARE(m_win->last_msg, S("Delete No. 3 Barcode ?"));
        m_win->answer(MBB_CANCEL);
        QCOMPARE(p.table()->row_cnt(), 3);
        p.on_delete();
        m_win->answer(MBB_DELETE);
        QCOMPARE(p.table()->row_cnt(), 2);
        QCOMPARE(p.table()->get_currow(), -1);
        QCOMPARE(p.teBc->toPlainText(), QString());
        QCOMPARE(m_win->infos.last(), S("Barcode deleted successfully"));
        QCOMPARE(m_db->rows(S("select barcode from barcode")).size(), 2);
        QCOMPARE(BcList::delete_question({1, 2, 5}), S("Delete 3 Barcodes (No. 1, 2, 5) ?"));
    }

    void a_refused_save_changes_nothing()
    {
        m_db->seed_jobs(1, 1);
        m_db->reload();
        BcList &p = page();
        type(S("XY"));
        m_win->refuse = true;
        p.btnSave->click();
        QCOMPARE(p.table()->row_cnt(), 0);
        QVERIFY(m_win->infos.isEmpty());
        QCOMPARE(p.teBc->toPlainText(), S("XY"));
    }

    void languages_name_the_modes()
    {
        BcList &p = page();
        QCOMPARE(p.cbxMode->itemText(2), S("Switch Job / Sequence"));
        QVERIFY(!item_enabled(p.cbxMode, 2));
        lang().setup(LANG_ZH_TW);
        p.retranslate();
        QCOMPARE(p.lbBc->text(), S("條碼"));
        lang().setup(LANG_EN);
    }
};

QTEST_MAIN(TstBcList)
#include "tst_bclist.moc"
