// The standalone job setup page against simulated tools through the main
// worker: the sequences that go and the count text, a job written into a
// tool's job block and read back equal (with the cached list entry holding
// what the tool got), the bits that hold Write back (no tool, pre-check
// findings, the step editor's own rules, nothing to write), and the block
// line from the tool's list info.

#include "core/lang.h"
#include "qtx/fontset.h"
#include "simstation.h"
#include "store/dbrec.h"
#include "tooldata/tool_mdata.h"
#include "views/frame/resbundle.h"
#include "views/tools/sajobsetup.h"

using namespace simstation;

namespace {

const QString kSn = QStringLiteral("SJ-0001");

Record def_row(const char *table, const Record &values)
{
    return store().db->get_table_default_rec(S(table), values);
}

} // namespace

class TstSaJobSetup : public QObject
{
    Q_OBJECT

    Station m_st;
    std::unique_ptr<SaJobSetup> m_page;

    // Job `jid` with its sequences: (sequence_id, type, enabled, steps).
    void seed(qint64 jid, const QList<std::tuple<int, int, bool, int>> &seqs,
              const Record &step_more = {})
    {
        QList<SqlStmt> batch{sql_insert(
            S("job"), def_row("job", {{S("job_id"), jid}, {S("job_name"), S("JOB-%1").arg(jid)}}))};
        qint64 qrec = 0;
        for (const auto &[sid, type, en, nstep] : seqs) {
            batch.append(sql_insert(
                S("sequence"), def_row("sequence", {{S("job_id"), jid},
                                                    {S("seq_rec_id"), qrec},
                                                    {S("sequence_id"), qint64(sid)},
                                                    {S("sequence_type"), qint64(type)},
                                                    {S("sequence_enable"), qint64(en)},
                                                    {S("sequence_name"), S("Q%1").arg(sid)}})));
            for (qint64 p = 0; p < nstep; ++p) {
                Record r{{S("job_id"), jid},    {S("seq_rec_id"), qrec},
                         {S("step_rec_id"), p}, {S("sequence_id"), qint64(sid)},
                         {S("step_id"), p + 1}, {S("step_name"), S("P%1").arg(p + 1)}};
                r.update(step_more);
                batch.append(sql_insert(S("step"), def_row("step", r)));
            }
            ++qrec;
        }
        store().wt_dbi->execbatch(batch);
    }

    void show_job(qint64 jid)
    {
        store().load_rec_jobs();
        store().load_bc_recs();
        store().setup_curr_conf_job(jid);
        m_page->hide();
        m_aw_args(S("joblist"));
        m_page->show();
        QVERIFY(m_page->data_ready());
    }
    void m_aw_args(const QString &ret) { m_st.aw.page_args = ret; }

private slots:
    void initTestCase()
    {
        lang().setup(LANG_EN);
        init_icon_bundle();
        install_font_stand_ins();
        QVERIFY(m_st.start());
        seed(1, {{1, 1, true, 3},
                 {2, 2, true, 0},
                 {3, 1, true, 5},
                 {4, 1, false, 2},
                 {5, 1, true, 0},
                 {6, 1, true, 1},
                 {7, 1, true, 2},
                 {8, 1, true, 2}});
        seed(2, {{1, 2, true, 0}, {2, 1, false, 2}});
        // Steps the step editor would save: a high torque above the target
        // by the least gap at least.
        const Record valid{{S("high_torque"), 2.0}, {S("low_torque"), 1.0}};
        seed(3, {{1, 1, true, 2}}, valid);
        Record fast = valid;
        fast.insert(S("step_rpm"), qint64(30000));
        seed(4, {{1, 1, true, 2}}, fast);
        // The table's defaults untouched: a high torque of 1.6 under 1.5 + 0.12.
        seed(5, {{1, 1, true, 2}});
        m_page = std::make_unique<SaJobSetup>(&m_st.aw);
        m_page->resize(1280, 720);
    }
    void cleanupTestCase()
    {
        m_page.reset();
        m_st.stop();
    }

    void sequences_that_go()
    {
        show_job(1);
        QCOMPARE(m_page->ass_seqs(), (QList<qint64>{1, 3, 6, 7}));
        QCOMPARE(m_page->lbSeqCntVal->text(), S("4 / 8  (Seq. No. 1, 3, 6, 7)"));
        // No tool: only bit 16.
        QCOMPARE(m_page->invalidity(), SaJobSetup::INV_TOOL);
        QVERIFY(!m_page->btnWrite->isEnabled());
        QVERIFY(!m_page->cbxBlock->isEnabled());
        QCOMPARE(m_page->cbxTool->placeholderText(), fent(S("TOOL_SEL_EMPTY")));
        const SaJobSetup::JobWrite w = m_page->make_chunks();
        QCOMPARE(w.chunks.size(), 2);
        QCOMPARE(w.chunks[0].offset, 0);
        QCOMPARE(w.chunks[0].data.size(), 1089);
        QCOMPARE(w.chunks[1].offset, 1089);
        QCOMPARE(w.chunks[1].data.size(), 702);
        QCOMPARE(w.job_fwd.value(S("Seq_En")).toInt(), 15);
        QCOMPARE(w.job_fwd.value(S("Seq_Count")).toInt(), 7);

        show_job(2);
        QCOMPARE(m_page->lbSeqCntVal->text(), S("0 / 2"));
        QVERIFY(m_page->invalidity() & SaJobSetup::INV_NO_SEQ);
    }

    void write_and_read_back()
    {
        auto sim = m_st.tool(kSn, S("SJ"));
        QVERIFY(sim);
        show_job(3);
        QCOMPARE(m_page->curr_tool_sn(), std::optional<QString>(kSn));
        QVERIFY(QTest::qWaitFor([&] { return m_page->lijobs().lijobs(kSn) != nullptr; }, kWait));
        QCOMPARE(m_page->invalidity(), 0);
        QVERIFY(m_page->btnWrite->isEnabled());
        QVERIFY(m_page->teOutput->toPlainText().startsWith(kSn + u'\n'));
        QVERIFY(m_page->teOutput->toPlainText().contains(S("Max RPM: ")));
        m_page->cbxBlock->setCurrentIndex(6);
        const SaJobSetup::JobWrite w = m_page->make_chunks();
        QCOMPARE(w.chunks.size(), 1);
        QCOMPARE(w.chunks[0].data.size(), 123 + 43 + 2 * 88);
        m_page->btnWrite->click();
        QVERIFY(QTest::qWaitFor([&] { return m_st.aw.box_texts(S("info")).size() == 1; }, kWait));
        QCOMPARE(m_st.aw.box_texts(S("info")).first(), fent(S("CONFIG_DONE")));
        QCOMPARE(m_st.aw.spinner.texts.last(), S("100%"));
        QVERIFY(!m_st.aw.spinner.running());
        const QByteArray blk = sim->tool().memory().job(6);
        QCOMPARE(blk.left(w.chunks[0].data.size()), w.chunks[0].data);
        // The cached entry holds what the tool got.
        const LiJobEnt *e = m_page->lijobs().entry(kSn, 7);
        QVERIFY(e);
        QCOMPARE(e->job.value(S("Job_Id")).toInt(), 3);
        QCOMPARE(e->job.value(S("Seq_Count")).toInt(), 1);
        QCOMPARE(e->seqs.size(), 1);
        QCOMPARE(m_page->lbToolJobVal->text(), S("No.3 JOB-3"));

        // Shown again: the tool's own list info says the same.
        show_job(3);
        QVERIFY(QTest::qWaitFor([&] { return m_page->lijobs().lijobs(kSn) != nullptr; }, kWait));
        QCOMPARE(m_page->lbToolJobVal->text(), S("No.3 JOB-3"));
        QCOMPARE(m_page->tool_job_st(), QString());

        // A step too fast for the tool: a finding, Write held back.
        show_job(4);
        QCOMPARE(m_page->invalidity(), SaJobSetup::INV_CHECK);
        QVERIFY(!m_page->btnWrite->isEnabled());
        QVERIFY(m_page->teOutput->toPlainText().contains(S("Seq-1 Step-1: ")));

        // Steps the step editor would refuse go no further either, each named.
        show_job(5);
        QCOMPARE(m_page->invalidity(), SaJobSetup::INV_CHECK);
        QVERIFY(!m_page->btnWrite->isEnabled());
        QVERIFY(m_page->checker().errs().isEmpty());
        QCOMPARE(m_page->rule_errs().size(), 2);
        const QString out = m_page->teOutput->toPlainText();
        for (const char *step : {"Seq-1 Step-1: ", "Seq-1 Step-2: "})
            QVERIFY2(out.contains(S(step) + S("The high torque 1.6 is out of 1.62 to 13.2 N.m")),
                     qPrintable(out));

        // The tool leaves: its text stays as placeholder, "Offline", bit 16.
        sim->disconnect_from();
        QVERIFY(QTest::qWaitFor([&] { return m_page->tool_sns().isEmpty(); }, kWait));
        QVERIFY(m_page->invalidity() & SaJobSetup::INV_TOOL);
        QCOMPARE(m_page->lbConnSt->text(), fent(S("TOOLCONN_ST_OFFLINE")));
        QCOMPARE(m_page->lbToolJobVal->text(), S("----"));
        m_page->hide();
        m_st.reset({});
    }
};

QTEST_MAIN(TstSaJobSetup)
#include "tst_sajobsetup.moc"
