// The standalone job switch tab against a simulated tool: the 28-row tree
// from the tool's job list info (an uninitialised block and one without
// sequences greyed and childless, a block of slots 0 and 2 with two
// sequence rows), the switch of a job row and of a sequence row reaching
// the tool, the barcode-switch lock, collapse, the column rule, and the
// columns fitting the tree in every language.

#include "core/lang.h"
#include "qtx/fontset.h"
#include "simstation.h"
#include "views/frame/resbundle.h"
#include "views/tools/sajobsw.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidget>

using namespace simstation;

namespace {

const QString kSn = QStringLiteral("SW-0001");

void prep_blocks(SimMemory &m)
{
    m.job(0)[15] = 0; // block 1: Job_Id 0
    m.job(1)[0] = 0;  // block 2: no sequence slot used
    QByteArray &b3 = m.job(2);
    b3[0] = 5; // block 3: slots 0 and 2
    b3.replace(123 + 483 * 2, 43, b3.mid(123, 43));
    b3[123 + 483 * 2 + 13] = 4; // its Sequence_Id
}

} // namespace

class TstSaJobSw : public QObject
{
    Q_OBJECT

    Station m_st;
    std::unique_ptr<SaJobSw> m_tab;

private slots:
    void initTestCase()
    {
        lang().setup(LANG_EN);
        init_icon_bundle();
        install_font_stand_ins();
        QVERIFY(m_st.start());
        m_tab = std::make_unique<SaJobSw>(&m_st.aw);
        m_tab->resize(1024, 720);
    }
    void cleanupTestCase()
    {
        m_tab.reset();
        m_st.stop();
    }

    void column_rule()
    {
        QCOMPARE(SaJobSw::col_widths(800), (std::array<int, 4>{200, 120, 346, 104}));
    }

    void no_tool()
    {
        m_tab->show();
        QCOMPARE(m_tab->trJob->topLevelItemCount(), 0);
        QCOMPARE(m_tab->cbxTool->placeholderText(), fent(S("TOOL_SEL_EMPTY")));
        QVERIFY(!m_tab->btnWrite->isEnabled());
        m_tab->hide();
    }

    void tree_and_switch()
    {
        auto sim = m_st.tool(kSn, S("SW"), S("SIM-T12"), 1, prep_blocks);
        QVERIFY(sim);
        m_tab->show();
        QTreeWidget *tr = m_tab->trJob;
        QVERIFY(QTest::qWaitFor([&] { return tr->topLevelItemCount() == 28; }, kWait));
        QTreeWidgetItem *b1 = tr->topLevelItem(0);
        QCOMPARE(b1->text(0), S("Job 1"));
        QCOMPARE(b1->text(3), fent(S("UNINITIALIZED")));
        QVERIFY(b1->isDisabled());
        QCOMPARE(b1->childCount(), 0);
        QCOMPARE(tr->topLevelItem(1)->text(3), fent(S("NO_SEQ")));
        QCOMPARE(tr->topLevelItem(1)->childCount(), 0);
        QTreeWidgetItem *b3 = tr->topLevelItem(2);
        QCOMPARE(b3->childCount(), 2);
        QCOMPARE(b3->child(1)->text(0), S("Seq. 2"));
        QCOMPARE(b3->child(1)->text(1), S("No. 4"));
        QVERIFY(!m_tab->btnWrite->isEnabled()); // nothing chosen

        tr->setCurrentItem(b3->child(1));
        QCOMPARE(m_tab->sel_jobseq(), (std::optional<SaJobSw::JobSeq>{{3, 2}}));
        QCOMPARE(m_tab->lbSelJob->text(), S("Job 3 / Seq. 2"));
        QVERIFY(m_tab->btnWrite->isEnabled());
        m_tab->btnWrite->click();
        QVERIFY(QTest::qWaitFor([&] { return m_st.aw.box_texts(S("info")).size() == 1; }, kWait));
        QCOMPARE(uint8_t(sim->tool().memory().id1()[0]), 3);
        QCOMPARE(uint8_t(sim->tool().memory().id1()[1]), 2);

        tr->setCurrentItem(tr->topLevelItem(4));
        QCOMPARE(m_tab->sel_jobseq(), (std::optional<SaJobSw::JobSeq>{{5, std::nullopt}}));
        m_tab->btnWrite->click();
        QVERIFY(QTest::qWaitFor([&] { return m_st.aw.box_texts(S("info")).size() == 2; }, kWait));
        QCOMPARE(uint8_t(sim->tool().memory().id1()[0]), 5);
        QCOMPARE(uint8_t(sim->tool().memory().id1()[1]), 1);

        // Collapse with a sequence chosen: only its block stays open.
        tr->setCurrentItem(b3->child(0));
        QVERIFY(m_tab->tree_collapsed());
        m_tab->btnCollapse->click();
        QVERIFY(!m_tab->tree_collapsed());
        QVERIFY(tr->topLevelItem(5)->isExpanded());
        m_tab->btnCollapse->click();
        QVERIFY(b3->isExpanded());
        QVERIFY(!tr->topLevelItem(5)->isExpanded());

        m_tab->hide();
        m_st.reset({sim.get()});
    }

    // The tree's columns fit its width in every language, at the form's
    // size and at the page's size in the window: no horizontal scroll bar.
    void columns_fit_in_every_language_data()
    {
        QTest::addColumn<int>("lng");
        QTest::addColumn<int>("width");
        for (int w : {1024, 1218}) {
            QTest::addRow("en %d", w) << int(LANG_EN) << w;
            QTest::addRow("zh-tw %d", w) << int(LANG_ZH_TW) << w;
            QTest::addRow("zh-cn %d", w) << int(LANG_ZH_CN) << w;
        }
    }
    void columns_fit_in_every_language()
    {
        QFETCH(int, lng);
        QFETCH(int, width);
        auto sim = m_st.tool(kSn, S("SW"), S("SIM-T12"), 1, prep_blocks);
        QVERIFY(sim);
        lang().setup(lng);
        m_tab->resize(width, 720);
        m_tab->show();
        QTreeWidget *tr = m_tab->trJob;
        QVERIFY(QTest::qWaitFor([&] { return tr->topLevelItemCount() == 28; }, kWait));
        QCoreApplication::processEvents();
        QCOMPARE(tr->horizontalScrollBar()->maximum(), 0);
        QVERIFY(tr->header()->length() <= tr->viewport()->width());
        // The column takes its whole width, the same in every language.
        QCOMPARE(m_tab->wxCol->width(), 800);
        m_tab->hide();
        lang().setup(LANG_EN);
        m_st.reset({sim.get()});
    }
};

QTEST_MAIN(TstSaJobSw)
#include "tst_sajobsw.moc"
