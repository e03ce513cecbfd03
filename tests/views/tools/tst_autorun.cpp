// The autorun test dialog driven by scripted answers through a facade: the
// state table of its action buttons, answers that count only with the
// tool's serial and the action sent (late, wrong serial), the disconnection
// and Escape paths (Stop sent only after a confirmed switch), the list of at
// most 100 results with a continuing count, the unit relabel, and the copy
// range formula.

#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/fontset.h"
#include "qtx/xtable.h"
#include "support/fakeappwin.h"
#include "views/frame/resbundle.h"
#include "views/tools/autorun.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

namespace {

// Records the action codes and job switches the dialog sends, and keeps the callback of the last
// error box so a test can answer that box itself; the base class still counts each call.
class ArFacade : public FakeAppWin
{
public:
    // Action codes in the order sent; state_table shows which button sends each one: 5 from
    // btnAutoRunDis, 2 from btnJobRunEn, 1 from btnStart and 0 from btnStop.
    QList<int> acts;
    QList<std::tuple<QString, int, int>> switches;
    // Filled only by open_errbox; disconnect_during_switch calls it to close the dialog as a
    // person pressing the box's button would.
    MsgResultCb err_cb;
    void set_procctrl(const QString &, int action) override
    {
        FakeAppWin::set_procctrl({}, action);
        acts << action;
    }
    void switch_sa_job(const QString &sn, int jblk, int qblk) override
    {
        FakeAppWin::switch_sa_job(sn, jblk, qblk);
        switches << std::tuple{sn, jblk, qblk};
    }
    MsgBox *open_errbox(const QString &m, const QString &h, int t, MsgResultCb cb,
                        const MsgBoxOpts &o) override
    {
        err_cb = cb;
        return FakeAppWin::open_errbox(m, h, t, cb, o);
    }
};

// Torque is sent scaled by 10000 as an integer, so result(1.5) carries 15000; the unit defaults to
// 1.
Record result(double torque, qint64 unit = 1)
{
    return {{S("fasten_torque"), qint64(torque * 10000)}, {S("torque_unit"), unit}};
}

} // namespace

// Each test function gets a new AutoRun, created in init on the shown 1280x720 parent and deleted
// in cleanup; m_aw lives for the whole program, so init clears what it recorded.
class TstAutoRun : public QObject
{
    Q_OBJECT

    ArFacade m_aw;
    std::unique_ptr<QWidget> m_main;
    AutoRun *m_ar = nullptr;

    // set_tool's second argument comes back as the job block of the switch request, which
    // open_switches_then_confirm_by_serial checks as (SN1, 5, 1).
    void open(const QString &sn = S("SN1"))
    {
        m_ar->set_tool(sn, 5);
        m_ar->open();
        QVERIFY(m_ar->isVisible());
    }
    // Stands for the tool's answer to the job switch; it carries only a serial, so the dialog must
    // match it against its own tool.
    void confirm(const QString &sn = S("SN1")) { emit m_aw.signal_sa_job_switched(sn); }
    // One mode button is checked for all four; state_table uses it for "modes on" and "modes off".
    bool modes_enabled() const { return m_ar->btnJobRunEn->isEnabled(); }

private slots:
    // Language, icons and fonts are set once for the program, and the parent stays shown so
    // isVisible on the dialog can be checked.
    void initTestCase()
    {
        lang().setup(LANG_EN);
        init_icon_bundle();
        install_font_stand_ins();
        m_main = std::make_unique<QWidget>();
        m_main->resize(1280, 720);
        m_main->show();
    }

    void init()
    {
        // A fresh dialog per test keeps kept results and switch state from leaking between tests.
        m_ar = new AutoRun(&m_aw, m_main.get());
        m_aw.acts.clear();
        m_aw.switches.clear();
        m_aw.calls.clear();
    }
    void cleanup()
    {
        m_ar->hide();
        delete m_ar;
        m_ar = nullptr;
    }

    void open_switches_then_confirm_by_serial()
    {
        // Opening alone sends the switch request, and the main area stays disabled until a
        // matching confirmation.
        open();
        QCOMPARE(m_aw.switches.size(), 1);
        QCOMPARE(m_aw.switches[0], (std::tuple{S("SN1"), 5, 1}));
        QVERIFY(m_ar->job_switching());
        QVERIFY(!m_ar->wxMain->isEnabled());
        QCOMPARE(m_ar->lbCurrAct->text(), fent(S("TOOL_JOB_SWICHING")));
        confirm(S("OTHER")); // another tool's answer never confirms
        QVERIFY(m_ar->job_switching());
        confirm();
        QVERIFY(!m_ar->job_switching());
        QVERIFY(m_ar->wxMain->isEnabled());
        QVERIFY(modes_enabled());
        QVERIFY(!m_ar->btnStart->isEnabled());
        QVERIFY(m_ar->btnStop->isEnabled());
    }

    // The action buttons keep their column's full width, so their longest
    // texts are not cut, in every language.
    void buttons_fit_their_texts_data()
    {
        QTest::addColumn<int>("langid");
        QTest::newRow("en") << int(LANG_EN);
        QTest::newRow("zh_tw") << 1;
        QTest::newRow("zh_cn") << 2;
    }
    void buttons_fit_their_texts()
    {
        QFETCH(int, langid);
        // The language is set before open so the dialog builds its texts in it.
        lang().setup(langid);
        open();
        m_ar->resize(600, 720);
        QCoreApplication::processEvents();
        // At a 600-pixel dialog, the button column keeps a fixed 240-pixel width.
        QCOMPARE(m_ar->wxBtns->width(), 240);
        for (QPushButton *b : {m_ar->btnJobRunEn, m_ar->btnJobRunDis, m_ar->btnAutoRunEn,
                               m_ar->btnAutoRunDis, m_ar->btnStart, m_ar->btnStop})
            QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
        // Later tests compare English texts, as set up in initTestCase.
        lang().setup(LANG_EN);
    }

    void state_table()
    {
        open();
        confirm();
        // Waiting for a mode: every action button off.
        m_ar->btnAutoRunDis->click();
        // The mode is sent at once, and the status shows "..." until an answer with both this
        // serial and this action arrives.
        QCOMPARE(m_aw.acts, QList<int>{5});
        QCOMPARE(std::get<QString>(m_ar->curr_act_st()), S("..."));
        QVERIFY(!modes_enabled() && !m_ar->btnStart->isEnabled() && !m_ar->btnStop->isEnabled());
        // A late answer of another action, and one from another tool: nothing.
        emit m_aw.signal_procctrl_set_done(S("SN1"), 2, 0);
        emit m_aw.signal_procctrl_set_done(S("SN2"), 5, 0);
        QCOMPARE(std::get<QString>(m_ar->curr_act_st()), S("..."));
        // The matching answer turns the status to OK, shows one info box and enables the mode
        // buttons again.
        emit m_aw.signal_procctrl_set_done(S("SN1"), 5, 0);
        QCOMPARE(std::get<QString>(m_ar->curr_act_st()), S("OK"));
        QCOMPARE(m_aw.count(S("open_infobox")), 1);
        QVERIFY(modes_enabled());
        QVERIFY(!m_ar->btnStart->isEnabled()); // after a disable mode

        m_ar->btnJobRunEn->click();
        emit m_aw.signal_procctrl_set_done(S("SN1"), 2, 0);
        QVERIFY(m_ar->btnStart->isEnabled()); // after an enable mode
        // Again the current mode: sent again, no waiting, no box.
        m_ar->btnJobRunEn->click();
        QCOMPARE(m_aw.acts.last(), 2);
        QCOMPARE(std::get<QString>(m_ar->curr_act_st()), S("OK"));
        // The count of two comes from the earlier answers, the disable at 578 and the enable at
        // 585; the repeated click adds none.
        QCOMPARE(m_aw.count(S("open_infobox")), 2);

        m_ar->btnStart->click();
        // While running, curr_act_st holds the int 1 rather than a text, shown as START, and only
        // Stop stays enabled.
        QCOMPARE(std::get<int>(m_ar->curr_act_st()), 1);
        QCOMPARE(m_ar->lbCurrActSt->text(), fent(S("START")));
        QVERIFY(!modes_enabled() && !m_ar->btnStart->isEnabled() && m_ar->btnStop->isEnabled());
        m_ar->btnStop->click();
        QCOMPARE(m_ar->lbCurrActSt->text(), fent(S("STOP")));
        QVERIFY(modes_enabled() && m_ar->btnStart->isEnabled());
        // Every click was sent, the repeated enable included: 5, 2, 2, then 1 to start and 0 to
        // stop.
        QCOMPARE(m_aw.acts, (QList<int>{5, 2, 2, 1, 0}));
    }

    // Closing by button and by Escape, each with and without a confirmed switch.
    void close_sends_stop_only_after_switch_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("escape");
        QTest::newRow("close, unconfirmed") << false << false;
        QTest::newRow("close, confirmed") << true << false;
        QTest::newRow("escape, unconfirmed") << false << true;
        QTest::newRow("escape, confirmed") << true << true;
    }
    void close_sends_stop_only_after_switch()
    {
        QFETCH(bool, confirmed);
        QFETCH(bool, escape);
        open();
        if (confirmed) confirm();
        if (escape)
            QTest::keyClick(m_ar, Qt::Key_Escape);
        else
            m_ar->btnClose->click();
        QVERIFY(!m_ar->isVisible());
        // Stop (0) goes out on close only once the switch was confirmed; an unconfirmed close
        // sends nothing.
        QCOMPARE(m_aw.acts, confirmed ? QList<int>{0} : QList<int>{});
        // Closed: signals no longer reach it.
        emit m_aw.signal_fasn_data_update(S("SN1"), result(1.0));
        QCOMPARE(m_ar->recs().size(), size_t(0));
    }

    void disconnect_during_switch()
    {
        open();
        // The serial is read from the record's "sn" field, so another tool's disconnection leaves
        // the dialog as it was.
        emit m_aw.signal_tool_conn_changed(false, Record{{S("sn"), S("SN2")}});
        QVERIFY(!m_ar->err_closing());
        emit m_aw.signal_tool_conn_changed(false, Record{{S("sn"), S("SN1")}});
        QVERIFY(m_ar->err_closing());
        QCOMPARE(m_ar->lbCurrAct->text(), fent(S("ERROR")).toUpper());
        QCOMPARE(m_aw.count(S("open_errbox")), 1);
        emit m_aw.signal_fasn_data_update(S("SN1"), result(1.0)); // ignored now
        QCOMPARE(m_ar->recs().size(), size_t(0));
        QVERIFY(m_aw.err_cb);
        // Answering the error box is what closes the dialog in the error state.
        m_aw.err_cb(MsgBoxResult{});
        QVERIFY(!m_ar->isVisible());
        // Stop goes out as on every close after the switch ended; the worker
        // drops it for a tool that is gone.
        QCOMPARE(m_aw.acts, QList<int>{0});
    }

    void results_list_and_count()
    {
        open();
        confirm();
        // Seven results for SN1, and one for SN2 that must not be listed.
        for (int i = 1; i <= 7; ++i)
            emit m_aw.signal_fasn_data_update(S("SN1"), result(i));
        emit m_aw.signal_fasn_data_update(S("SN2"), result(99)); // another tool
        QCOMPARE(m_ar->tb()->row_cnt(), 7);
        m_ar->btnClear->click();
        QCOMPARE(m_ar->tb()->row_cnt(), 0);
        // Clearing empties the table and the copy label, but the running count continues.
        QVERIFY(m_ar->lbCopyCnt->text().isEmpty());
        emit m_aw.signal_fasn_data_update(S("SN1"), result(8));
        // The count continues after the clear: seven results before it, so the next one is
        // numbered 8.
        QCOMPARE(m_ar->tb()->get_item_value(0, AutoRun::COL_CNT).toString(), S("8"));
        // A hundred more makes 101 since the clear, so the oldest row is dropped to keep 100, and
        // the last count is 7 + 1 + 100 = 108.
        for (int i = 0; i < 100; ++i)
            emit m_aw.signal_fasn_data_update(S("SN1"), result(1.5));
        QCOMPARE(m_ar->tb()->row_cnt(), 100);
        QCOMPARE(m_ar->recs().size(), size_t(100));
        // The current row follows the newest result, and the copy label shows the 25 rows ending
        // there.
        QCOMPARE(m_ar->tb()->currentRow(), 99);
        QCOMPARE(m_ar->lbCopyCnt->text(), S("Row 76-100"));
        QCOMPARE(m_ar->tb()->get_item_value(99, AutoRun::COL_CNT).toString(), S("108"));

        // Reopened for the same tool: kept; for another: a fresh list.
        m_ar->btnClose->click();
        open();
        // Closing keeps the count for the same serial; opening for another serial starts at zero.
        QCOMPARE(m_ar->count(), 108);
        m_ar->btnClose->click();
        open(S("SN2"));
        QCOMPARE(m_ar->count(), 0);
        QCOMPARE(m_ar->tb()->row_cnt(), 0);
    }

    void unit_relabel()
    {
        open();
        confirm();
        // Unit 1 is shown with three decimals and unit 2 with two; rows already listed keep their
        // text after a unit change.
        emit m_aw.signal_fasn_data_update(S("SN1"), result(1.2346, 1));
        QVERIFY(m_ar->lbUnit->text().endsWith(fent(S("TOR_UNIT_NM"))));
        QCOMPARE(m_ar->recs().back(), S("1.235"));
        emit m_aw.signal_fasn_data_update(S("SN1"), result(12.5, 2));
        QCOMPARE(m_ar->tor_unit(), 2);
        QCOMPARE(m_ar->recs().back(), S("12.50"));
        QCOMPARE(m_ar->recs().front(), S("1.235"));
        // A unit outside the table is an error shown, never an index.
        emit m_aw.signal_fasn_data_update(S("SN1"), result(3.0, 9));
        QCOMPARE(m_ar->tor_unit(), -1);
        QVERIFY(m_ar->lbUnit->text().endsWith(fent(S("ERRs"))));
        // The result with the unknown unit is still listed, making three rows.
        QCOMPARE(m_ar->recs().size(), size_t(3));
    }

    // Rows are zero-based and the range one-based, 25 rows wide at most: row 29 of 40 gives 6-30,
    // and rows 0 to 24 give 1-25 because the range cannot start before row 1. With only 10 rows it
    // gives 1-10.
    void copy_range_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::newRow("row 1 of 40") << 0 << 40 << 1 << 25;
        QTest::newRow("row 3 of 40") << 2 << 40 << 1 << 25;
        QTest::newRow("row 24 of 40") << 23 << 40 << 1 << 25;
        QTest::newRow("row 25 of 40") << 24 << 40 << 1 << 25;
        QTest::newRow("row 30 of 40") << 29 << 40 << 6 << 30;
        QTest::newRow("row 100 of 100") << 99 << 100 << 76 << 100;
        QTest::newRow("row 4 of 10") << 3 << 10 << 1 << 10;
    }
    void copy_range()
    {
        QFETCH(int, row);
        QFETCH(int, rows);
        QFETCH(int, a);
        QFETCH(int, b);
        QCOMPARE(AutoRun::row_range(row, rows), (std::pair{a, b}));
        // Without a current row there is no range at all.
        QVERIFY(!AutoRun::row_range(std::nullopt, rows));
    }

    void copy_rows()
    {
        open();
        confirm();
        QGuiApplication::clipboard()->setText(S("before"));
        // With an empty list the clipboard keeps its earlier text.
        m_ar->btnCopy->click(); // empty list: nothing
        QCOMPARE(QGuiApplication::clipboard()->text(), S("before"));
        for (double t : {1.0, 2.0, 3.0})
            emit m_aw.signal_fasn_data_update(S("SN1"), result(t));
        m_ar->btnCopy->click();
        // Rows are joined by newlines with no trailing one, each value with three decimals for
        // unit 1.
        QCOMPARE(QGuiApplication::clipboard()->text(), S("1.000\n2.000\n3.000"));
    }
};

// Builds the application object the widgets need and runs every private slot as a test.
QTEST_MAIN(TstAutoRun)
#include "tst_autorun.moc"
