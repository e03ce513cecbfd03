// The tool image information dialog: the spec summary, the findings or the
// job tree, the barcode and sequence texts, and the collapsed mode with the
// remembered position across openings and images.

#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/fontset.h"
#include "support/fakeappwin.h"
#include "toolimg/timg_fixture.h"
#include "views/frame/resbundle.h"
#include "views/tools/toolimginfo.h"
#include "views/tools/toolreg.h"

#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

namespace {

// An image file's content, loaded and checked as the tab does it.
ToolImage loaded(const QByteArray &file, const QString &fname = S("T.IMG"))
{
    // The image is checked with the register tab's rules. A failure is only logged and the image
    // is still returned, so a check can show what it holds.
    TimgLoad r = load_toolimg(file, ToolReg::timg_rules());
    if (!r.ok()) qWarning() << r.err << r.detail;
    // The loader takes only bytes, so the file name is set afterwards.
    r.img.fname = fname;
    return r.img;
}

// 28 blocks: block 5 with `seqs` sequences of 2 steps each, the rest unused.
QList<QByteArray> blocks_with_job5(int seqs)
{
    QList<QByteArray> out;
    for (int k = 0; k < SA_JOBS; ++k) {
        QList<fixture::SeqSpec> sq;
        // Only block index 4 gets sequences, which makes it Job 5, since Job_Id is k + 1.
        if (k == 4)
            for (int q = 0; q < seqs; ++q)
                sq.append({2, {{"Sequence_Name", S("SQ%1").arg(q + 1)}}, {}});
        out.append(fixture::job_block(sq, {{"Job_Id", qint64(k + 1)}}));
    }
    return out;
}

} // namespace

class TstToolImgInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        lang().setup(LANG_EN);
        init_icon_bundle();
        install_font_stand_ins();
    }

    void tree_of_an_image_without_findings()
    {
        FakeAppWin aw;
        ToolImgInfo dlg(&aw);
        dlg.set_timg(loaded(fixture::image(), S("LINE-4.IMG")));
        dlg.open();
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.windowTitle(), S("Tool Config Information"));
        QCOMPARE(dlg.lbHeader->text(), S("LINE-4.IMG"));
        QVERIFY(dlg.teErr->isHidden());
        QVERIFY(!dlg.wxJob->isHidden());
        // One top-level item per block, 28 in all.
        QCOMPARE(dlg.trJob->topLevelItemCount(), 28);
        QCOMPARE(dlg.trJob->headerItem()->text(0), S("Tool Job"));
        const QTreeWidgetItem *job1 = dlg.trJob->topLevelItem(0);
        QCOMPARE(job1->text(0), S("Job 1"));
        // Column 0 holds the place (Job 1) and column 2 the job's name.
        QCOMPARE(job1->text(2), S("JOB-1"));
        QCOMPARE(job1->childCount(), 2);
        QCOMPARE(job1->child(1)->text(0), S("Seq. 2"));
        QCOMPARE(job1->child(1)->text(1), S("No. 2"));
        QCOMPARE(job1->child(1)->childCount(), 2);
        QCOMPARE(job1->child(1)->child(1)->text(0), S("Step 2"));
        QCOMPARE(job1->child(1)->child(1)->text(2), S("STEP-2"));
        // The tree also carries fixed foreground colours on sequence and step items.
        QCOMPARE(job1->child(0)->foreground(3).color(), QColor(S("#aca")));
        QCOMPARE(job1->child(0)->child(0)->foreground(0).color(), QColor(S("#a7c33c")));
        // A block without sequences has no children.
        QCOMPARE(dlg.trJob->topLevelItem(27)->childCount(), 0);
        QCOMPARE(dlg.lbSelJob->text(), S("Job Tree"));
        QVERIFY(dlg.lbSelJobInfo->text().isEmpty());
        // The spec summary includes the fixture's model name.
        QVERIFY(dlg.lbSpec->text().contains(S("TM-12")));

        // Selecting a step names its place and its numbers.
        dlg.trJob->setCurrentItem(job1->child(1)->child(0));
        QCOMPARE(dlg.lbSelJob->text(), S("Job 1 / Seq. 2 / Step 1"));
        QCOMPARE(dlg.lbSelJobInfo->text(), S("No.1 JOB-1 / No.2 SEQ-1 / No.1 STEP-1"));
        // The position is 1-based job, sequence and step numbers, matching "Job 1 / Seq. 2 / Step
        // 1".
        QCOMPARE(dlg.sel_jss(), std::optional(ToolImgInfo::JobPos{1, 2, 1}));
        dlg.close();
    }

    void findings_instead_of_the_tree()
    {
        QList<QByteArray> blocks = fixture::jobs();
        // Block index 2 gets one step at 900 rpm, reported below as [Job-3] Seq-1 Step-1.
        blocks[2] = fixture::job_block({{1, {}, {{"Step_Rpm", qint64(900)}}}});
        // A torque filter of 20 N.m, above the tool's 12.
        const ToolImage img =
            loaded(fixture::image({{"Torque_Disp_Filter", qint64(20000)}}, blocks));
        // Two findings come back: the torque filter and that step.
        QCOMPARE(img.errs.size(), 2);
        FakeAppWin aw;
        ToolImgInfo dlg(&aw);
        dlg.set_timg(img);
        dlg.open();
        // With findings present, the text box replaces the job tree.
        QVERIFY(!dlg.teErr->isHidden());
        QVERIFY(dlg.wxJob->isHidden());
        // Each group heading line is followed by its findings, with a full-width colon after the
        // place.
        const QStringList lines = dlg.teErr->toPlainText().split(u'\n');
        QCOMPARE(lines.value(0), S("[Tool]"));
        QVERIFY2(lines.value(1).startsWith(S("Torque Filter：")), qPrintable(lines.value(1)));
        QCOMPARE(lines.value(2), S("[Job-3]"));
        QVERIFY2(lines.value(3).startsWith(S("Seq-1 Step-1：")), qPrintable(lines.value(3)));
        QVERIFY(dlg.teErr->toHtml().contains(S("#19b5fe"), Qt::CaseInsensitive));
        dlg.close();
    }

    void barcode_texts_data()
    {
        QTest::addColumn<QString>("bc");
        QTest::addColumn<qint64>("mode");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        // The mode picks the label, 2 as BS-F, 1 as BS and 0 as Data. The masked span shows, and
        // each side outside it shrinks to one '*'. For from 3, count 4 on ABCDEFGH the text is
        // *CDEF*; a span reaching the end, as from 5, has no trailing '*'.
        QTest::newRow("masked") << S("ABCDEFGH") << qint64(2) << qint64(3) << qint64(4)
                                << S("BS-F, *CDEF*");
        QTest::newRow("whole") << S("ABCDEFGH") << qint64(2) << qint64(1) << qint64(8)
                               << S("BS-F, ABCDEFGH");
        QTest::newRow("to the end")
            << S("ABCDEFGH") << qint64(1) << qint64(5) << qint64(4) << S("BS, *EFGH");
        QTest::newRow("data") << S("XY") << qint64(0) << qint64(1) << qint64(1) << S("Data, X*");
        // An unknown mode is shown with its number.
        QTest::newRow("beyond the modes")
            << S("ABC") << qint64(7) << qint64(1) << qint64(3) << S("BC-MODE(7), ABC");
        // Without a barcode the text is empty whatever the mode.
        QTest::newRow("no barcode")
            << QString() << qint64(3) << qint64(1) << qint64(1) << QString();
    }

    void barcode_texts()
    {
        QFETCH(QString, bc);
        QFETCH(qint64, mode);
        QFETCH(qint64, from);
        QFETCH(qint64, count);
        QFETCH(QString, text);
        const Record job{{S("Barcode_Enable"), mode},
                         {S("Mask_From"), from},
                         {S("Mask_Count"), count},
                         {S("Barcode"), bc}};
        // barcode_text is static and needs only the job record.
        QCOMPARE(ToolImgInfo::barcode_text(job), text);
    }

    void sequence_kinds()
    {
        // Type 1 shows the tightening repeat, type 3 a translated name, and other types a fixed
        // UNKNOWN_SEQ_TYPE.
        QCOMPARE(ToolImgInfo::seq_kind_text(
                     Record{{S("sequence_type"), qint64(1)}, {S("tightening_repeat"), qint64(3)}}),
                 S("TR: 3"));
        QCOMPARE(ToolImgInfo::seq_kind_text(Record{{S("sequence_type"), qint64(3)}}),
                 fent(S("SEQ_TYPE_DELAY")));
        QCOMPARE(ToolImgInfo::seq_kind_text(Record{{S("sequence_type"), qint64(9)}}),
                 S("UNKNOWN_SEQ_TYPE"));
    }

    void spec_summary_rounds_as_the_checker()
    {
        ToolImage img(S("A1"));
        img.fname = S("A1.IMG");
        // Torques are in hundredths: 120 and 1200 appear as 1.2 - 12.0 N.m.
        img.spec = Record{{S("model"), S("M<b>")},     {S("sn"), S("A1")},
                          {S("min_sp"), qint64(60)},   {S("max_sp"), qint64(1250)},
                          {S("min_tor"), qint64(120)}, {S("max_tor"), qint64(1200)},
                          {S("ds_sp_pct"), qint64(33)}};
        img.id1 =
            fixture::id1({{"Torque_Unit", qint64(TOR_UNIT_NM)}, {"User_Tool_Name", S("T&1")}});
        FakeAppWin aw;
        ToolImgInfo dlg(&aw);
        dlg.set_timg(img);
        dlg.open();
        const QString spec = dlg.lbSpec->text();
        // 1,250 x 33 % is 412.5: the checker's rule gives 413.
        QVERIFY2(spec.contains(S("413 <span")), qPrintable(spec));
        QVERIFY(spec.contains(S("(33%)")));
        QVERIFY2(spec.contains(S("1.2 - 12.0")), qPrintable(spec));
        QVERIFY(spec.contains(S("N.m")));
        // Texts from the file are escaped, never taken as markup.
        QVERIFY(spec.contains(S("M&lt;b&gt;")));
        QVERIFY(spec.contains(S("T&amp;1")));
        QCOMPARE(master_ds_speed(1250, 33), qint64(413));
        dlg.close();
    }

    void collapsed_mode_and_remembered_position()
    {
        FakeAppWin aw;
        ToolImgInfo dlg(&aw);
        dlg.set_timg(loaded(fixture::image({}, blocks_with_job5(2))));
        dlg.open();
        // The dialog opens collapsed by default.
        QVERIFY(dlg.tree_collapsed());
        QTreeWidgetItem *job5 = dlg.trJob->topLevelItem(4);
        QVERIFY(!job5->isExpanded());
        dlg.trJob->setCurrentItem(job5->child(1)->child(0));
        QCOMPARE(dlg.lbSelJob->text(), S("Job 5 / Seq. 2 / Step 1"));
        dlg.close();

        // Open again: collapsed, the remembered step's sequence open.
        dlg.open();
        // The item is read again after reopening rather than reusing the earlier pointer.
        job5 = dlg.trJob->topLevelItem(4);
        QVERIFY(job5->isExpanded());
        QVERIFY(job5->child(1)->isExpanded());
        QVERIFY(!dlg.trJob->topLevelItem(0)->isExpanded());
        // The remembered position opens its job and sequence but is not made current, so the label
        // falls back to Job Tree.
        QVERIFY(!dlg.trJob->currentItem());
        QCOMPARE(dlg.lbSelJob->text(), S("Job Tree"));

        // Expanded mode: everything open, kept across openings.
        dlg.on_collapse_clicked();
        QVERIFY(!dlg.tree_collapsed());
        QVERIFY(dlg.trJob->topLevelItem(0)->isExpanded());
        dlg.close();

        // Another image whose job 5 has one sequence: nothing fails and the
        // remembered step does not exist there.
        dlg.on_collapse_clicked();
        dlg.set_timg(loaded(fixture::image({}, blocks_with_job5(1)), S("B.IMG")));
        dlg.open();
        QCOMPARE(dlg.lbHeader->text(), S("B.IMG"));
        QVERIFY(dlg.tree_collapsed());
        for (int i = 0; i < dlg.trJob->topLevelItemCount(); ++i)
            QVERIFY(!dlg.trJob->topLevelItem(i)->isExpanded());
        // The remembered position is kept unchanged even though this image's job 5 has no second
        // sequence.
        QCOMPARE(dlg.sel_jss(), std::optional(ToolImgInfo::JobPos{5, 2, 1}));
        dlg.close();
    }
};

QTEST_MAIN(TstToolImgInfo)
#include "tst_toolimginfo.moc"
