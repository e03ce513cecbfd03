// The single-tool view offscreen: its form, the tool selector, a rundown
// live and final, disconnection, the process-control buttons with the
// password gate and Modbus-driven commands. The store's live operations run
// as the dispatcher runs them, and the facade stand-in emits the signals.

#include "core/textlit.h"
#include "curvepoint.h"

#include "core/lang.h"
#include "qtx/fontset.h"
#include "qtx/solidunder.h"
#include "qtx/wxutils.h"
#include "qtx/xcombobox.h"
#include "store/fasndb.h"
#include "store/store.h"
#include "support/eventcount.h"
#include "support/fakeappwin.h"
#include "support/fakeconn.h"
#include "tooldata/mdata.h"
#include "tooldata/msgcode.h"
#include "tooldata/proccodes.h"
#include "tooldata/tool_mdata.h"
#include "views/frame/common.h"
#include "views/frame/resbundle.h"
#include "views/live/funcgate.h"
#include "views/live/homeswitch.h"
#include "views/live/liverules.h"
#include "views/live/procbtns.h"
#include "views/live/unihome.h"
#include "views/plot/fasnplot.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

namespace {

// Each override calls the FakeAppWin version first and then records its argument, so the base
// behaviour stays and tests can check what the view asked the app window to do, and in what order.
class RecAppWin : public FakeAppWin
{
public:
    // Serial and action of each set_procctrl call, in call order. Tests compare the whole list, so
    // a repeated request would show up as a second entry rather than being merged.
    QList<std::pair<QString, int>> procs;
    QStringList closed;
    // Only the message text is kept; the timeout passed with it is not recorded.
    QStringList statuses;
    void status_msg(const QString &msg, int timeout) override
    {
        FakeAppWin::status_msg(msg, timeout);
        statuses << msg;
    }
    void set_procctrl(const QString &sn, int action) override
    {
        FakeAppWin::set_procctrl(sn, action);
        procs.append({sn, action});
    }
    void close_tool_conn(const QString &sn, const QString &reason) override
    {
        FakeAppWin::close_tool_conn(sn, reason);
        closed << sn;
    }
};

// Stands in for the home switch that UniHome is built with, so pressing the grid button can be
// observed without a real home page.
class HomeStub : public HomeSwitch
{
public:
    QList<bool> calls;
    // Keeps only the grid flag of each call and ignores the stat argument;
    // grid_button_and_disconnect_action expects exactly one call, with true.
    void set_grid_style(bool grid, const std::optional<FasnStat> &) override { calls << grid; }
};

Record tool_auth(const QString &sn, qint64 unit = 1, qint64 rate = 1)
{
    return Record{{S("sn"), sn},
                  {S("model"), S("T-12")},
                  {S("name"), S("Tool")},
                  {S("ip"), S("127.0.0.1:4000%1").arg(sn.right(1))},
                  {S("repr_name"), S("Line %1").arg(sn)},
                  {S("tool"), QVariant::fromValue(Record{{S("Torque_Unit"), unit},
                                                         {S("Data_Sample_Rate"), rate}})}};
}

// A fixed onset for every test. The tests trace it into labels: high_torque 30000 shows as "3.000"
// in N.m and as "3.00" in Kgf.cm, and max_screw_count 5 becomes lbTotTr "5". The job name keeps
// its tags, and lbJobName's text is expected to equal it exactly. reset fills job_reset.
Record onset_rec(qint64 reset = 0)
{
    return Record{{S("job_name"), S("Job <b>7</b>")},
                  {S("sequence_name"), S("Seq 2")},
                  {S("job_id"), qint64(7)},
                  {S("sequence_id"), qint64(2)},
                  {S("sequence_count"), qint64(4)},
                  {S("max_screw_count"), qint64(5)},
                  {S("disp_screw_count"), qint64(1)},
                  {S("step_id"), qint64(1)},
                  {S("step_count"), qint64(2)},
                  {S("target_type"), qint64(2)},
                  {S("high_torque"), qint64(30000)},
                  {S("low_torque"), qint64(10000)},
                  {S("target_torque"), qint64(20000)},
                  {S("high_angle"), qint64(900)},
                  {S("low_angle"), qint64(100)},
                  {S("target_angle"), qint64(0)},
                  {S("job_reset"), reset},
                  {S("torque_unit"), qint64(1)}};
}

// Starts from the MemData dictionary of Fasn_Data_fldd, so every field exists, and then overrides
// the ones the tests read. Traced through the view: fasten_torque 21235 shows as "2.124" and
// fasten_time 150 as "1.50", disp_screw_count 2 becomes lbCurTr, and a barcode such as "BC-0001"
// shows with length 7.
Record result_rec(qint64 status, qint64 err, const QString &bc = {})
{
    // A function-level static that is never reset, so data_sn keeps rising across every call in
    // the run, test functions included, and each saved result carries a new serial.
    static qint64 data_sn = 0;
    Record d = MemData(Fasn_Data_fldd()).dict();
    d.insert(S("data_sn"), ++data_sn);
    d.insert(S("year"), qint64(2026));
    d.insert(S("month"), qint64(3));
    d.insert(S("day"), qint64(4));
    d.insert(S("hour"), qint64(5));
    d.insert(S("minute"), qint64(6));
    d.insert(S("second"), qint64(7));
    d.insert(S("fasten_status"), status);
    d.insert(S("error_message"), err);
    d.insert(S("fasten_torque"), qint64(21235));
    d.insert(S("fasten_time"), qint64(150));
    d.insert(S("total_angle"), qint64(720));
    d.insert(S("fasten_angle"), qint64(45));
    d.insert(S("disp_screw_count"), qint64(2));
    d.insert(S("step_id"), qint64(2));
    d.insert(S("target_type"), qint64(2));
    d.insert(S("high_torque"), qint64(30000));
    d.insert(S("barcode"), bc);
    return d;
}

} // namespace

// Each test gets a fresh RecAppWin, HomeStub and UniHome from init(). The store is a process-wide
// singleton, so init() also clears the collections a previous test may have filled.
class TstUniHome : public QObject
{
    Q_OBJECT

private:
    // Holds the curve files and the result database for the whole run. It is removed only in
    // cleanupTestCase, after the database is closed.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<RecAppWin> aw;
    std::unique_ptr<HomeStub> home;
    // Owned by the test and deleted by hand in cleanup(). That happens before aw is reset, because
    // the view was built with that app window.
    UniHome *view = nullptr;
    // Each connection sits both here and in store().tool_conns. connect_tool adds it to both and
    // disconnect_tool takes it out of both, which keeps the helpers' conns.value(sn) look-ups in
    // step with the store.
    QHash<QString, std::shared_ptr<FakeToolConn>> conns;
    // Returned by store().live_clock. onset and result advance it by 1, chunk by 0.01, and the
    // burst's raw calls by smaller steps. init() does not reset it, so it only grows over the run.
    double clock = 100;

    // Searches all descendants by object name and returns null when no child has that name;
    // form_has_every_name relies on that null.
    template <typename T = QWidget> T *wx(const char *name) const
    {
        return view->findChild<T *>(S(name));
    }
    QString text(const char *name) const { return wx<QLabel>(name)->text(); }
    QPushButton *btn(const char *name) const { return wx<QPushButton>(name); }
    // Reads PROP_STAT as a string. An unset property gives an empty string, which is what the
    // tests mean by QString() for a released button.
    QString stat(const char *name) const { return btn(name)->property(PROP_STAT).toString(); }
    // The background a block's style gives it.
    QColor bg(const char *name) const
    {
        // Reads the colour the palette resolves for the widget's background role. This reflects a
        // block's look only because its colour comes from a property rather than a sheet of its
        // own, as burst_shows_the_newest_state checks.
        return wx(name)->palette().color(wx(name)->backgroundRole());
    }
    // The view shows what it holds at its own pace: wait for it.
    void settle() const { QTRY_VERIFY(!view->show_due()); }

    // Follows the dispatcher's order: add the connection to the store under its mutex, renew the
    // tool's result info, and only then emit. That way the view, on receiving the signal, reads a
    // store that already holds the tool.
    void connect_tool(const QString &sn, qint64 unit = 1)
    {
        auto conn = std::make_shared<FakeToolConn>(tool_auth(sn, unit));
        conns.insert(sn, conn);
        {
            const auto lock = store().mutex.scope();
            store().tool_conns.append(conn);
        }
        // Called outside the locked block; the mutex scope above covers only the list append.
        store().renew_fasn_info(sn);
        emit aw->signal_tool_conn_changed(true, conn->auth());
    }
    void disconnect_tool(const QString &sn)
    {
        auto conn = conns.take(sn);
        {
            const auto lock = store().mutex.scope();
            store().tool_conns.removeAll(conn);
        }
        // Leaves the store a snapshot under the tool's auth. A view hidden and shown again while
        // the tool is offline rebuilds from that snapshot, as disconnect_and_reconnect checks.
        store().preserve_fasn_info(sn, conn->auth());
        emit aw->signal_tool_conn_changed(false, conn->auth());
    }
    // Emits the record returned by update_seq_onset rather than the raw one, as the dispatcher
    // does. It then waits until the view has shown it, so the caller can read labels straight
    // away.
    void onset(const QString &sn, qint64 reset = 0)
    {
        clock += 1;
        const Record o = store().update_seq_onset(sn, onset_rec(reset));
        emit aw->signal_seq_onset_update(sn, o);
        settle();
    }
    void chunk(const QString &sn, const QByteArray &c)
    {
        clock += 0.01;
        // Returns the chunks collected so far for the tool. The signal carries both the new raw
        // chunk and that whole list.
        const CurveChunksPtr list = store().append_curve_rawdata(conns.value(sn), c);
        emit aw->signal_fasn_curve_update(sn, c, *list);
        settle();
    }
    void result(const QString &sn, qint64 status, qint64 err, const QString &bc = {})
    {
        clock += 1;
        // If saving fails, QVERIFY returns only from this helper, after marking the test failed.
        // The emit and settle are then skipped.
        const auto saved = store().save_fasn_recs(conns.value(sn), result_rec(status, err, bc));
        QVERIFY(saved);
        emit aw->signal_fasn_data_update(sn, saved->fasn);
        settle();
    }
    void synmsg(const QString &sn, uint32_t flag, const std::optional<QString> &bc = {})
    {
        // The store merges the flag and optional barcode into a SynInfo. The view receives that
        // merged state as a shared const pointer, not the raw flag.
        const SynInfo s = store().update_synmsg(sn, flag, bc);
        emit aw->signal_synmsg(sn, bc, std::make_shared<const SynInfo>(s));
        settle();
    }
    // data_ready is checked right after show(), with no waiting, so the view has to fill itself
    // during the show itself.
    void show_view()
    {
        view->show();
        QVERIFY(view->data_ready());
    }

private slots:
    void initTestCase()
    {
        lang().setup(LANG_EN);
        init_icon_bundle();
        install_font_stand_ins();
        // One folder for the run: the store sets each year's file up once.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        store().curve_dir = dir->filePath(S("graph"));
        // The year provider returns a constant, so the yearly file the database opens does not
        // depend on the system clock.
        store().fasn_db =
            std::make_unique<FasnDbConn>(store().fasndb_guard, dir->path(), [] { return 2026; });
    }
    // Pool tasks are waited for before the database is closed and the folder removed, so no
    // background work touches files that are gone.
    void cleanupTestCase()
    {
        QThreadPool::globalInstance()->waitForDone();
        store().close_fasn_dbi();
        store().fasn_db.reset();
        dir.reset();
    }
    void init()
    {
        Store &st = store();
        st.tool_conns.clear();
        st.seq_onset.clear();
        st.syn_info.clear();
        st.fasn_data.clear();
        st.curve_recs.clear();
        st.offline_fasnstats.clear();
        // Empties every slot. no_tool_then_first_connects then checks that a first connection
        // writes its serial into slot GRID_TOOL_SLOTS + HOME_SLOT_SINGLE.
        st.grid_tools.fill(QString());
        st.live_clock = [this] { return clock; };
        st.device = Record{{S("device_id"), qint64(1)},
                           {S("unit"), qint64(1)},
                           {S("color_okSeq"), qint64(0)},
                           {S("color_okJob"), qint64(1)},
                           {S("datalog_frequency"), qint64(1)}};
        // Only clear_pwd is non-empty, so only Clear opens the password gate. answers_that_release
        // blanks it, and the click then sends straight away.
        st.operator_ = Record{{S("enable_pwd"), S("")},    {S("disable_pwd"), S("")},
                              {S("confirm_pwd"), S("")},   {S("clear_pwd"), S("1234")},
                              {S("seq_clear_pwd"), S("")}, {S("skip_pwd"), S("")}};
        aw = std::make_unique<RecAppWin>();
        home = std::make_unique<HomeStub>();
        view = new UniHome(aw.get(), home.get());
        // A fixed size, so the layout counts, the angle gap and the colour checks all run on the
        // same geometry.
        view->resize(1218, 736);
    }
    void cleanup()
    {
        // The view goes first. The thread pool is then drained before the store's connections, the
        // helpers' map and the app window are released.
        delete view;
        view = nullptr;
        QThreadPool::globalInstance()->waitForDone();
        store().tool_conns.clear();
        conns.clear();
        aw.reset();
    }

    // Every widget the view's form should create is looked up by name, and a few fixed texts in
    // English are checked.
    void form_has_every_name()
    {
        show_view();
        const char *names[] = {
            "wxTool",        "cbxTool",      "btnDisc",     "lbConnSt",      "btnGrid",
            "divJob",        "lbJobName",    "divTs",       "lbTs",          "lbCurTs",
            "lbTsSep",       "lbTotTs",      "divTr",       "lbTr",          "lbCurTr",
            "lbTrSep",       "lbTotTr",      "divStep",     "lbStep",        "lbCurStep",
            "lbStepSep",     "lbTotStep",    "divDsTor",    "lbDsTar",       "lbDsTarVal",
            "lbDsTarUnit",   "divSeq",       "lbSeqName",   "divTime",       "lbTime",
            "lbTimeVal",     "lbTimeUnit",   "divSp",       "lbSp",          "lbSpVal",
            "lbSpUnit",      "divDsSp",      "lbDsSp",      "lbDsSpVal",     "lbDsSpUnit",
            "divTor",        "lbTorUnit",    "lbTorVal",    "lbHiTor",       "lbHiTorVal",
            "lbTarTor",      "lbTarTorVal",  "lbLoTor",     "lbLoTorVal",    "divAng",
            "lbStepAng",     "lbStepAngVal", "lbTotAng",    "lbTotAngVal",   "lbHiAng",
            "lbHiAngVal",    "lbTarAng",     "lbTarAngVal", "lbLoAng",       "lbLoAngVal",
            "wxMsgSect",     "divStMsg",     "lbStMsg",     "divErrMsg",     "lbErrMsg",
            "divSysMsg",     "lbSysMsg",     "wxPlot",      "wxFuncBtnSect", "btnEnable",
            "btnDisable",    "btnConfirm",   "btnClear",    "btnSkip",       "btnClrSeq",
            "wxBarcodeSect", "wxBcLabel",    "lbBc",        "lbQuoL",        "lbBcLen",
            "lbBcLenVal",    "lbQuoR",       "lbBcVal"};
        // QVERIFY2 reports the missing name as its message.
        for (const char *n : names)
            QVERIFY2(wx(n), n);
        // layPlot is a layout rather than a widget, so wx cannot find it and it is looked up
        // separately.
        QVERIFY(view->findChild<QLayout *>(S("layPlot")));
        QCOMPARE(text("lbStepAng"), S("Step Angle º"));
        QCOMPARE(text("lbTorUnit"), S("N.m"));
        QCOMPARE(btn("btnClear")->text(), S("Clear"));
        QCOMPARE(btn("btnClrSeq")->text(), S("Seq. Clear"));
        QCOMPARE(text("lbHiTor"), S("▲"));
        QVERIFY(aw->debug_vars.contains(S("unihome")));
        // Showing the view reports it to the app window as the current page.
        QCOMPARE(aw->curr_pages.last(), view);
    }

    // With no tool the view shows placeholders and defaults: "JOB-1", torque "0.000", an empty
    // status and every process button disabled.
    void no_tool_then_first_connects()
    {
        show_view();
        auto *cbx = wx<XComboBox>("cbxTool");
        QCOMPARE(cbx->placeholderText(), S("No Connected Tools"));
        QCOMPARE(cbx->styleSheet(), QString(CSS_CBX_NOSEL));
        QCOMPARE(text("lbJobName"), S("JOB-1"));
        QCOMPARE(text("lbTorVal"), S("0.000"));
        QCOMPARE(text("lbStMsg"), QString());
        for (QPushButton *b : view->procbtns()->buttons())
            QVERIFY(!b->isEnabled());
        QVERIFY(wx("wxBcLabel")->isHidden());

        // The first tool to connect is selected without any user action and recorded in the
        // single-view slot of grid_tools.
        connect_tool(S("SN1"));
        QCOMPARE(view->curr_tool_sn(), std::optional<QString>(S("SN1")));
        QCOMPARE(cbx->currentIndex(), 0);
        QCOMPARE(cbx->currentText(), S("Line SN1 (127.0.0.1:40001)"));
        QCOMPARE(cbx->styleSheet(), QString(CSS_CBX_CONN));
        QCOMPARE(text("lbStMsg"), S("INIT"));
        QCOMPARE(store().grid_tools[GRID_TOOL_SLOTS + HOME_SLOT_SINGLE], S("SN1"));

        // A second tool only joins the list.
        connect_tool(S("SN2"));
        QCOMPARE(cbx->count(), 2);
        QCOMPARE(view->curr_tool_sn(), std::optional<QString>(S("SN1")));
        // Changing the combo's index alone switches the view's current tool.
        cbx->setCurrentIndex(1);
        QCOMPARE(view->curr_tool_sn(), std::optional<QString>(S("SN2")));
    }

    // One tool's rundown: the onset fills limits, live chunks update the values, then a result
    // replaces them and sets colours and barcode.
    void rundown_live_then_final()
    {
        connect_tool(S("SN1"));
        show_view();
        onset(S("SN1"));
        QCOMPARE(text("lbJobName"), S("Job <b>7</b>"));
        QCOMPARE(text("lbStMsg"), S("READY"));
        QCOMPARE(text("lbHiTorVal"), S("3.000"));
        QCOMPARE(text("lbTotTr"), S("5"));

        // Two step-1 points. Torque 12345 becomes "1.235" because 1.2345 rounds half away from
        // zero; angle 20 shows as "20".
        chunk(S("SN1"), curve_point(1, 5000, 10) + curve_point(1, 12345, 20));
        QCOMPARE(text("lbStMsg"), S("RUNNING"));
        QCOMPARE(text("lbTorVal"), S("1.235")); // half away from zero
        QCOMPARE(text("lbTotAngVal"), S("20"));
        QCOMPARE(text("lbTimeVal"), S("0.00"));
        // The test expects these first two step-2 points to leave the torque label at 1.235. The
        // third point then shows 2.444 and step 2.
        chunk(S("SN1"), curve_point(2, 22222, 30));
        chunk(S("SN1"), curve_point(2, 23333, 40));
        QCOMPARE(text("lbTorVal"), S("1.235"));
        chunk(S("SN1"), curve_point(2, 24444, 50));
        QCOMPARE(text("lbTorVal"), S("2.444"));
        QCOMPARE(text("lbCurStep"), S("2"));
        // Six points for the five sent, the same one-more count that burst_shows_the_newest_state
        // checks as 1 + CHUNKS * POINTS.
        QCOMPARE(view->plot()->dcnt(), 6);
        QVERIFY(view->plot()->isVisible());

        // An NG result with a high-torque error and a barcode overrides the live values with the
        // result's own.
        result(S("SN1"), ST_NG, ERR_HI_TOR, S("BC-0001"));
        QCOMPARE(text("lbStMsg"), S("NG"));
        QCOMPARE(text("lbErrMsg"), S("ERR-HIGH-TORQUE"));
        // 21235 becomes "2.124" by the same half-away rounding, and fasten_time 150 becomes
        // "1.50".
        QCOMPARE(text("lbTorVal"), S("2.124"));
        QCOMPARE(text("lbTimeVal"), S("1.50"));
        QCOMPARE(text("lbCurTr"), S("2"));
        QCOMPARE(wx<QLabel>("lbBcVal")->text(), S("BC-0001"));
        QCOMPARE(text("lbBcLenVal"), S("7"));
        QVERIFY(!wx("wxBcLabel")->isHidden());
        // Only the torque block and the error block take the error colour; the angle block stays
        // at normal.
        QCOMPARE(bg("divTor"), QColor(QString(COLOR_FASN_ERR)));
        QCOMPARE(bg("divAng"), QColor(QString(COLOR_FASN_NORM)));
        QCOMPARE(bg("divErrMsg"), QColor(QString(COLOR_FASN_ERR)));

        // Hidden and shown again: rebuilt from the store, the curve decoded again.
        view->hide();
        // Hiding drops every shown connection and unbinds the plot. Showing again must therefore
        // rebuild labels and curve from the store alone.
        QCOMPARE(view->shown_connections(), 0);
        QVERIFY(!view->plot()->bound());
        view->show();
        QCOMPARE(text("lbStMsg"), S("NG"));
        QCOMPARE(text("lbTorVal"), S("2.124"));
        QCOMPARE(view->plot()->dcnt(), 6);
    }

    // A show that changes a value of a section and one of the body's own
    // blocks lays the body and the page out once, not once for each.
    void a_show_lays_out_the_body_once()
    {
        // Counts LayoutRequest events, but only for objects passed to watch(), so requests made
        // while setting up are ignored.
        EventCount requests(QEvent::LayoutRequest);
        connect_tool(S("SN1"));
        show_view();
        // Waiting for exposure ensures layout requests come from a real, visible window.
        QVERIFY(QTest::qWaitForWindowExposed(view));
        onset(S("SN1"));
        chunk(S("SN1"), curve_point(1, 5000, 10));
        chunk(S("SN1"), curve_point(2, 22222, 30));
        chunk(S("SN1"), curve_point(2, 23333, 40));
        // Gives pending layouts time to finish before counting starts, so only the last chunk's
        // requests are counted.
        QTest::qWait(50);
        QCOMPARE(text("lbCurStep"), S("1"));
        requests.watch({view, wx("wxBody")});
        chunk(S("SN1"), curve_point(2, 24444, 50));
        QTest::qWait(50);
        // A block of the body and the torque's section both took new texts.
        QCOMPARE(text("lbCurStep"), S("2"));
        QCOMPARE(text("lbTorVal"), S("2.444"));
        // The last chunk changed lbCurStep in the body and lbTorVal in the torque section, yet
        // each of body and view saw exactly one request.
        QCOMPARE(requests.of(wx("wxBody")), 1);
        QCOMPARE(requests.of(view), 1);
    }

    // A burst of news, as the dispatcher hands on a backlog that tools send
    // again: the view shows none of it while the burst lasts, then the
    // newest state: the last result's texts, counters and colours (the
    // blocks' colours a property of theirs, no sheet of their own), and
    // every point of that result's curve. Another tool's news change nothing.
    void burst_shows_the_newest_state()
    {
        // Two tools send a backlog with no event-loop turn in between; only the first is shown.
        connect_tool(S("SN1"));
        connect_tool(S("SN2"));
        show_view();
        onset(S("SN1"));
        // Unlike chunk(), this does not settle, so the whole burst is handed over before the view
        // gets a turn to show anything.
        const auto raw_chunk = [this](const QString &sn, const QByteArray &c) {
            clock += 0.001;
            const CurveChunksPtr list = store().append_curve_rawdata(conns.value(sn), c);
            emit aw->signal_fasn_curve_update(sn, c, *list);
        };
        // Goes through queue_fasn_recs rather than save_fasn_recs. disp_screw_count and
        // fasten_torque follow r, so the last result, r = 300, gives counter "300" and torque
        // 10300, shown as "1.030".
        const auto raw_result = [this](const QString &sn, int r, qint64 status, qint64 err) {
            clock += 0.01;
            Record d = result_rec(status, err);
            d.insert(S("disp_screw_count"), qint64(r));
            d.insert(S("fasten_torque"), qint64(10000 + r));
            const auto saved = store().queue_fasn_recs(conns.value(sn), d);
            QVERIFY(saved);
            emit aw->signal_fasn_data_update(sn, saved->fasn);
        };
        // SN1 gets 300 results, each after 3 chunks of 4 points; SN2 gets the same chunks doubled
        // plus its own OK results.
        constexpr int RESULTS = 300;
        constexpr int CHUNKS = 3;
        constexpr int POINTS = 4;
        for (int r = 1; r <= RESULTS; ++r) {
            for (int c = 0; c < CHUNKS; ++c) {
                QByteArray chunk;
                for (int p = 0; p < POINTS; ++p)
                    chunk += curve_point(1, 1000 * r + c * POINTS + p, r + p);
                raw_chunk(S("SN1"), chunk);
                raw_chunk(S("SN2"), chunk + chunk);
            }
            // Even results are NG, so the last one, r = 300, leaves the view in NG with the
            // high-torque error.
            const bool ng = r % 2 == 0;
            raw_result(S("SN1"), r, ng ? ST_NG : ST_OK, ng ? ERR_HI_TOR : 0);
            raw_result(S("SN2"), r, ST_OK, 0);
        }
        // Straight after the burst the view still shows the onset's state: READY and counter 1.
        QCOMPARE(text("lbStMsg"), S("READY"));
        QCOMPARE(text("lbCurTr"), S("1"));

        settle();
        QCOMPARE(text("lbStMsg"), S("NG"));
        QCOMPARE(text("lbErrMsg"), S("ERR-HIGH-TORQUE"));
        QCOMPARE(text("lbCurTr"), QString::number(RESULTS));
        QCOMPARE(text("lbTotTr"), S("5"));
        // frounds(10300 / 10000.0, 3) is the expected text "1.030".
        QCOMPARE(text("lbTorVal"), frounds((10000 + RESULTS) / 10000.0, 3));
        QCOMPARE(text("lbTimeVal"), S("1.50"));
        QCOMPARE(bg("divTor"), QColor(QString(COLOR_FASN_ERR)));
        QCOMPARE(bg("divAng"), QColor(QString(COLOR_FASN_NORM)));
        QCOMPARE(bg("divStMsg"), QColor(QString(COLOR_FASN_ERR)));
        // None of the blocks has a sheet of its own; their colours must come from a property.
        for (const char *div : {"divTor", "divAng", "divStMsg", "divErrMsg", "divSysMsg"})
            QVERIFY2(wx(div)->styleSheet().isEmpty(), div);
        const FasnPlot *plot = view->plot();
        // Only the last result's curve is drawn: its 12 points plus one.
        QCOMPARE(plot->dcnt(), 1 + CHUNKS * POINTS);
        QVERIFY(plot->cur_curve());
        QCOMPARE(plot->cur_curve()->data()->size(), 1 + CHUNKS * POINTS);
        // Its last point is the last result's last point.
        const double last = (1000.0 * RESULTS + CHUNKS * POINTS - 1) / 10000;
        // Index 12 is the last of the 13 points. 300011 / 10000 gives 30.0011, compared within
        // 1e-3.
        QVERIFY(qAbs(plot->cur_curve()->data()->at(CHUNKS * POINTS)->value - last) < 1e-3);

        // One more result, OK: every block turns from red to green.
        raw_result(S("SN1"), RESULTS + 1, ST_OK, 0);
        settle();
        QCOMPARE(text("lbStMsg"), S("OK"));
        for (const char *div : {"divTor", "divAng", "divStMsg", "divErrMsg", "divSysMsg"})
            QCOMPARE(bg(div), QColor(QString(COLOR_FASN_OK)));
    }

    // The angle values end well before the limits' markers begin: the two
    // blocks of the angle row keep a gap wider than the labels' own spacing.
    void angle_values_keep_clear_of_the_markers()
    {
        // Angle 99999 makes the value labels about as wide as they get, the hardest case for the
        // gap.
        connect_tool(S("SN1"));
        show_view();
        onset(S("SN1"));
        chunk(S("SN1"), curve_point(1, 5000, 99999));
        // A few turns of the loop let the layouts take the new texts' widths before geometry is
        // read.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QWidget *div = wx("divAng");
        // Maps each label's rectangle into divAng's coordinates, so labels nested at different
        // depths can be compared.
        const auto rect_in_div = [&](const char *name) {
            QWidget *w = wx(name);
            return QRect(w->mapTo(div, QPoint(0, 0)), w->size());
        };
        for (const char *val : {"lbStepAngVal", "lbTotAngVal"})
            for (const char *mark : {"lbHiAng", "lbTarAng", "lbLoAng"})
                QVERIFY2(rect_in_div(mark).left() - rect_in_div(val).right() > 12,
                         qPrintable(S("%1 / %2").arg(S(val), S(mark))));
    }

    void disconnect_and_reconnect()
    {
        connect_tool(S("SN1"));
        show_view();
        onset(S("SN1"));
        chunk(S("SN1"), curve_point(1, 5000, 10));
        // After one chunk of torque 5000, the tool drops.
        disconnect_tool(S("SN1"));
        auto *cbx = wx<XComboBox>("cbxTool");
        // The combo is emptied but keeps the lost tool's text as its placeholder. It also takes
        // the disconnected style, the connection icon is set, and the status block takes the
        // disconnected colour.
        QCOMPARE(cbx->count(), 0);
        QCOMPARE(cbx->currentIndex(), -1);
        QCOMPARE(cbx->placeholderText(), S("Line SN1 (127.0.0.1:40001)"));
        QCOMPARE(cbx->styleSheet(), QString(CSS_CBX_DISCONN));
        QVERIFY(!wx<QLabel>("lbConnSt")->pixmap().isNull());
        QCOMPARE(text("lbSysMsg"), S("WARN-MCB-COMM"));
        QCOMPARE(text("lbStMsg"), QString());
        QCOMPARE(bg("divStMsg"), QColor(QString(COLOR_DISCONN)));
        // The last live torque, 5000, stays on screen as "0.500" after the disconnect.
        QCOMPARE(text("lbTorVal"), S("0.500"));
        for (QPushButton *b : view->procbtns()->buttons())
            QVERIFY(!b->isEnabled());

        // Shown again while offline: the store's snapshot.
        view->hide();
        view->show();
        QCOMPARE(text("lbSysMsg"), S("WARN-MCB-COMM"));
        QCOMPARE(text("lbTorVal"), S("0.500"));
        QCOMPARE(text("lbJobName"), S("Job <b>7</b>"));

        // Reconnecting the same serial selects it again at index 0, back to INIT, and clears the
        // system message.
        connect_tool(S("SN1"));
        QCOMPARE(cbx->currentIndex(), 0);
        QCOMPARE(cbx->styleSheet(), QString(CSS_CBX_CONN));
        QCOMPARE(text("lbStMsg"), S("INIT"));
        QCOMPARE(text("lbSysMsg"), QString());
    }

    // A FasnStat for a tool that is not connected is handed to the view before it is shown. The
    // view is expected to show its text, unit and onset, and to warn about communication.
    void handed_over_offline_tool()
    {
        FasnStat st;
        st.tool_sn = S("SN9");
        st.tool_text = S("Far tool (10.0.0.9:5000)");
        st.tor_unit = qint64(TOR_UNIT_KGFCM);
        Record o = onset_rec();
        o.insert(S("#"), 5.0);
        st.seq_onset = o;
        st.curve_sr = 1;
        view->set_fasnstat(st);
        show_view();
        QCOMPARE(wx<XComboBox>("cbxTool")->placeholderText(), S("Far tool (10.0.0.9:5000)"));
        QCOMPARE(text("lbTorUnit"), S("Kgf.cm"));
        QCOMPARE(view->plot()->src_unit(), TOR_UNIT_KGFCM);
        // In Kgf.cm, high_torque 30000 shows with two decimals, "3.00", where N.m gives "3.000".
        QCOMPARE(text("lbHiTorVal"), S("3.00"));
        QCOMPARE(text("lbSysMsg"), S("WARN-MCB-COMM"));
    }

    // The torque unit comes from the Torque_Unit field in the auth record's tool block, and it
    // reaches the labels and the plot.
    void tool_unit_from_its_block()
    {
        connect_tool(S("SN1"), TOR_UNIT_KGFCM);
        show_view();
        QCOMPARE(view->tor_unit(), TOR_UNIT_KGFCM);
        QCOMPARE(text("lbTorUnit"), S("Kgf.cm"));
        QCOMPARE(text("lbDsTarUnit"), S("Kgf.cm"));
        QCOMPARE(view->plot()->src_unit(), TOR_UNIT_KGFCM);
        QCOMPARE(text("lbTorVal"), S("0.00"));
    }

    void grid_button_and_disconnect_action()
    {
        connect_tool(S("SN1"));
        show_view();
        // The grid button asks the home switch for the grid style once, with true.
        btn("btnGrid")->click();
        QCOMPARE(home->calls, QList<bool>{true});
        // Closing goes through the app window for the current tool's serial.
        view->on_disconnect_clicked();
        QCOMPARE(aw->closed, QStringList{S("SN1")});
    }

    void button_states_data()
    {
        // One column per flag combination; each row gives six button states.
        QTest::addColumn<uint>("flag");
        // enable, disable, confirm, clear, clrseq, skip: "+" enabled, "-"
        // disabled, "v" disabled and vivid.
        QTest::addColumn<QString>("states");
        // With no flags, Enable and Confirm are disabled and the other four are enabled.
        QTest::newRow("idle") << 0u << "-+-+++";
        // A disabled tool makes Enable available and marks Disable vivid while it stays disabled.
        QTest::newRow("tool disabled") << uint(SYNMSG_TOOL_DIS) << "+v-+++";
        QTest::newRow("scan awaited") << uint(SYNMSG_BS) << "-v----";
        QTest::newRow("disabled and scan") << uint(SYNMSG_BS | SYNMSG_TOOL_DIS) << "-v----";
        // A confirmation request leaves Confirm as the only enabled button.
        QTest::newRow("confirmation") << uint(SYNMSG_EOC) << "--+---";
        QTest::newRow("settings") << uint(SYNMSG_SETTING | SYNMSG_EOC) << "------";
    }

    void button_states()
    {
        QFETCH(uint, flag);
        QFETCH(QString, states);
        connect_tool(S("SN1"));
        show_view();
        synmsg(S("SN1"), flag);
        QString got;
        // The string follows the order of procbtns()->buttons(), which must match the column order
        // in the data.
        for (QPushButton *b : view->procbtns()->buttons()) {
            const bool vivid = b->property(PROP_STAT).toString() == QString(STAT_VIVID);
            // An enabled button gives "+" whatever its stat. Only a disabled button can show as
            // "v", and then only when PROP_STAT is STAT_VIVID.
            got += b->isEnabled() ? u'+' : vivid ? u'v' : u'-';
        }
        QCOMPARE(got, states);
    }

    void clear_through_the_gate()
    {
        connect_tool(S("SN1"));
        show_view();
        synmsg(S("SN1"), 0);
        // Clicking Clear, which has a password, marks it STAT_SETTING and sets Seq. Clear and Skip
        // to STAT_NOEXHIBIT. All three stay locked until the gate is resolved.
        btn("btnClear")->click();
        QVERIFY(!btn("btnClear")->isEnabled());
        QCOMPARE(stat("btnClear"), QString(STAT_SETTING));
        QCOMPARE(stat("btnClrSeq"), QString(STAT_NOEXHIBIT));
        QCOMPARE(stat("btnSkip"), QString(STAT_NOEXHIBIT));
        QVERIFY(!btn("btnSkip")->isEnabled());
        FuncGate *gate = view->gate();
        // The gate opens after the click returns, hence the retrying check.
        QTRY_VERIFY(gate->isVisible());
        QCOMPARE(gate->windowTitle(), S("Please enter password"));
        // With nothing typed, the confirm button starts out disabled.
        QVERIFY(!gate->confirm_button()->isEnabled());

        // Cancel restores all three.
        gate->cancel_button()->click();
        QVERIFY(!gate->isVisible());
        for (const char *n : {"btnClear", "btnClrSeq", "btnSkip"}) {
            QVERIFY(btn(n)->isEnabled());
            QCOMPARE(stat(n), QString());
        }
        // Cancelling sends nothing to the tool.
        QVERIFY(aw->procs.isEmpty());

        // A wrong password keeps the gate open; the right one sends 9.
        btn("btnClear")->click();
        QTRY_VERIFY(gate->isVisible());
        // The wrong password leaves the gate open and empties the input, ready for another try.
        QTest::keyClicks(gate->input(), S("4321"));
        gate->confirm_button()->click();
        QVERIFY(gate->isVisible());
        QCOMPARE(gate->input()->text(), QString());
        QTest::keyClicks(gate->input(), S("1234"));
        gate->confirm_button()->click();
        QVERIFY(!gate->isVisible());
        // Sent once, with PROC_TR_CLR, for the current tool.
        QCOMPARE(aw->procs, (QList<std::pair<QString, int>>{{S("SN1"), PROC_TR_CLR}}));
        // The button stays in the setting state until the tool answers.
        QCOMPARE(stat("btnClear"), QString(STAT_SETTING));

        // The tool's refusal releases.
        emit aw->signal_procctrl_set_done(S("SN1"), PROC_TR_CLR, PROC_TR_CLR_ERR);
        QVERIFY(btn("btnClear")->isEnabled());
        QVERIFY(btn("btnSkip")->isEnabled());
    }

    // Whether the tool's answer re-enables the clicked button. By the test's expectations, a done
    // Confirm, Enable or Disable keeps it locked, while the other answers release it.
    void answers_that_release_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("released");
        QTest::newRow("confirm done") << int(PROC_CONFIRM) << int(PROC_CONFIRM) << false;
        QTest::newRow("confirm refused") << int(PROC_CONFIRM) << int(PROC_CONFIRM_ERR) << true;
        QTest::newRow("enable done") << int(PROC_TOOL_EN) << int(PROC_TOOL_EN) << false;
        QTest::newRow("disable done") << int(PROC_TOOL_DIS) << int(PROC_TOOL_DIS) << false;
        QTest::newRow("clear done") << int(PROC_TR_CLR) << int(PROC_TR_CLR) << true;
        QTest::newRow("seq clear done") << int(PROC_SEQ_CLR) << int(PROC_SEQ_CLR) << true;
        QTest::newRow("skip done") << int(PROC_SEQ_SKIP) << int(PROC_SEQ_SKIP) << true;
        QTest::newRow("skip refused") << int(PROC_SEQ_SKIP) << int(PROC_SEQ_SKIP + 100) << true;
    }

    void answers_that_release()
    {
        QFETCH(int, action);
        QFETCH(int, answer);
        QFETCH(bool, released);
        connect_tool(S("SN1"));
        show_view();
        // Picks the flag under which the action's button is enabled: confirmation for Confirm,
        // tool disabled for Enable, and idle for the rest.
        synmsg(S("SN1"), action == PROC_CONFIRM   ? SYNMSG_EOC
                         : action == PROC_TOOL_EN ? SYNMSG_TOOL_DIS
                                                  : 0);
        // An empty password sends on click without opening the gate.
        store().operator_.insert(S("clear_pwd"), S(""));
        QPushButton *b = view->procbtns()->btnset(action)->btn;
        QVERIFY(b->isEnabled());
        b->click();
        QCOMPARE(aw->procs.size(), 1);
        QCOMPARE(aw->procs[0].second, action);
        QVERIFY(!b->isEnabled());
        // Another tool's answer changes nothing.
        emit aw->signal_procctrl_set_done(S("SN2"), action, answer);
        QVERIFY(!b->isEnabled());
        emit aw->signal_procctrl_set_done(S("SN1"), action, answer);
        QCOMPARE(b->isEnabled(), released);
        // The button's object name feeds stat(), so each row checks its own button.
        QCOMPARE(stat(qPrintable(b->objectName())), released ? QString() : QString(STAT_SETTING));
    }

    // With a scan awaited every button is disabled. Answers that arrive with no command pending
    // must not enable any of them.
    void done_with_nothing_pending_changes_nothing()
    {
        connect_tool(S("SN1"));
        show_view();
        synmsg(S("SN1"), SYNMSG_BS);
        emit aw->signal_procctrl_set_done(S("SN1"), PROC_TR_CLR, PROC_TR_CLR);
        emit aw->signal_mbus_procctrl_set_done(S("SN1"), PROC_SEQ_SKIP, PROC_SEQ_SKIP);
        QVERIFY(!btn("btnClear")->isEnabled());
        QVERIFY(!btn("btnSkip")->isEnabled());
        QVERIFY(!btn("btnEnable")->isEnabled());
    }

    void modbus_command_locks_and_releases()
    {
        connect_tool(S("SN1"));
        show_view();
        synmsg(S("SN1"), SYNMSG_EOC);
        // A Modbus command locks its button like a click would, but sends nothing through
        // set_procctrl.
        emit aw->signal_mbus_set_procctrl(S("SN1"), PROC_CONFIRM);
        QVERIFY(!btn("btnConfirm")->isEnabled());
        QCOMPARE(stat("btnConfirm"), QString(STAT_SETTING));
        QVERIFY(aw->procs.isEmpty());
        // The Modbus refusal releases the button and clears its stat.
        emit aw->signal_mbus_procctrl_set_done(S("SN1"), PROC_CONFIRM, PROC_CONFIRM_ERR);
        QVERIFY(btn("btnConfirm")->isEnabled());
        QCOMPARE(stat("btnConfirm"), QString());

        // A Modbus command while the gate is open closes it and takes over.
        synmsg(S("SN1"), 0);
        btn("btnClear")->click();
        QTRY_VERIFY(view->gate()->isVisible());
        emit aw->signal_mbus_set_procctrl(S("SN1"), PROC_SEQ_SKIP);
        QVERIFY(!view->gate()->isVisible());
        QCOMPARE(stat("btnSkip"), QString(STAT_SETTING));
        // The Modbus Skip takes over as the pending command. Clear falls back to STAT_NOEXHIBIT,
        // and nothing is sent through set_procctrl.
        QCOMPARE(stat("btnClear"), QString(STAT_NOEXHIBIT));
        QVERIFY(aw->procs.isEmpty());
        // The Modbus answer releases both Skip and Clear.
        emit aw->signal_mbus_procctrl_set_done(S("SN1"), PROC_SEQ_SKIP, PROC_SEQ_SKIP);
        QVERIFY(btn("btnSkip")->isEnabled());
        QVERIFY(btn("btnClear")->isEnabled());
    }

    // What the shown tool produces while the password is typed leaves the
    // gate open: results, curves, onsets and status flags that still allow
    // the command. The right password then sends it.
    void production_keeps_the_gate_open_data()
    {
        QTest::addColumn<uint>("flag");
        QTest::newRow("idle flags") << 0u;
        QTest::newRow("tool disabled") << uint(SYNMSG_TOOL_DIS);
    }
    // Twenty rounds of production on the shown tool must neither close the gate nor touch what was
    // typed.
    void production_keeps_the_gate_open()
    {
        QFETCH(uint, flag);
        connect_tool(S("SN1"));
        show_view();
        onset(S("SN1"));
        synmsg(S("SN1"), flag);
        btn("btnClear")->click();
        QTRY_VERIFY(view->gate()->isVisible());
        // Half of the password, so the input's text can be checked after the rounds.
        QTest::keyClicks(view->gate()->input(), S("12"));
        for (int i = 0; i < 20; ++i) {
            onset(S("SN1"));
            chunk(S("SN1"), curve_point(1, 5000, 10) + curve_point(2, 15000, 200));
            // Results alternate between NG and OK, each with error code 0.
            result(S("SN1"), i % 2 ? ST_OK : ST_NG, 0);
            synmsg(S("SN1"), flag);
            // Another tool's news, and an answer to an earlier command.
            emit aw->signal_procctrl_set_done(S("SN1"), PROC_SEQ_SKIP, PROC_SEQ_SKIP);
            emit aw->signal_mbus_procctrl_set_done(S("SN1"), PROC_CONFIRM, PROC_CONFIRM);
        }
        // The gate is still open and its input still holds "12".
        QVERIFY(view->gate()->isVisible());
        QCOMPARE(view->gate()->input()->text(), S("12"));
        // The command stays pending while its password is typed.
        QCOMPARE(stat("btnClear"), QString(STAT_SETTING));
        QCOMPARE(stat("btnSkip"), QString(STAT_NOEXHIBIT));
        // "12" + "34" completes "1234", the clear password from init().
        QTest::keyClicks(view->gate()->input(), S("34"));
        view->gate()->confirm_button()->click();
        QVERIFY(!view->gate()->isVisible());
        QCOMPARE(aw->procs, (QList<std::pair<QString, int>>{{S("SN1"), PROC_TR_CLR}}));
        // No status message was given, so nothing closed the gate on the way.
        QVERIFY(aw->statuses.isEmpty());
    }

    // What the gate guards goes away: it closes, releases the buttons and
    // the status bar says why.
    void gate_closes_when_what_it_guards_goes_away_data()
    {
        // news picks what happens while the gate is open: 0 a disconnection, 1 new status flags, 2
        // a Modbus job switch, 3 a Modbus command.
        QTest::addColumn<int>("news");
        QTest::addColumn<uint>("flag");
        QTest::addColumn<QString>("why");
        const QString lapsed =
            S("Clear no longer applies to the tool: the password entry was closed.");
        QTest::newRow("disconnection")
            << 0 << 0u << "The tool disconnected: the password entry was closed.";
        QTest::newRow("scan awaited") << 1 << uint(SYNMSG_BS) << lapsed;
        QTest::newRow("confirmation asked") << 1 << uint(SYNMSG_EOC) << lapsed;
        QTest::newRow("settings") << 1 << uint(SYNMSG_SETTING) << lapsed;
        QTest::newRow("modbus job switch") << 2 << 0u << lapsed;
        QTest::newRow("modbus command") << 3 << 0u << lapsed;
    }
    void gate_closes_when_what_it_guards_goes_away()
    {
        QFETCH(int, news);
        QFETCH(uint, flag);
        QFETCH(QString, why);
        connect_tool(S("SN1"));
        show_view();
        onset(S("SN1"));
        synmsg(S("SN1"), 0);
        btn("btnClear")->click();
        QTRY_VERIFY(view->gate()->isVisible());
        QTest::keyClicks(view->gate()->input(), S("12"));
        if (news == 0)
            disconnect_tool(S("SN1"));
        else if (news == 1)
            synmsg(S("SN1"), flag);
        else if (news == 2)
            emit aw->signal_mbus_switch_sa_job(S("SN1"), 1, 1);
        else
            emit aw->signal_mbus_set_procctrl(S("SN1"), PROC_SEQ_SKIP);
        QVERIFY(!view->gate()->isVisible());
        QVERIFY(aw->procs.isEmpty());
        QCOMPARE(aw->statuses, QStringList{why});
        // A Modbus command leaves Skip pending. Otherwise Clear is released, and it is enabled
        // only after a job switch, since a disconnection and the three flags each leave it
        // disabled.
        if (news == 3) {
            QCOMPARE(stat("btnSkip"), QString(STAT_SETTING));
        } else {
            QCOMPARE(stat("btnClear"), QString());
            QCOMPARE(btn("btnClear")->isEnabled(), news == 2);
        }
    }

    // Nothing typed for the idle time: the gate closes and says so.
    void gate_times_out_without_keystrokes()
    {
        connect_tool(S("SN1"));
        show_view();
        synmsg(S("SN1"), 0);
        btn("btnClear")->click();
        QTRY_VERIFY(view->gate()->isVisible());
        // The gate's idle time defaults to ProcBtns::GATE_IDLE_MS. It is shortened to 50 ms so the
        // retrying check needs only a brief wait.
        QCOMPARE(view->gate()->idle_timeout(), ProcBtns::GATE_IDLE_MS);
        view->gate()->set_idle_timeout(50);
        // One key is typed and then nothing more, so the gate still closes once the idle time has
        // passed.
        QTest::keyClicks(view->gate()->input(), S("1"));
        QTRY_VERIFY(!view->gate()->isVisible());
        QVERIFY(aw->procs.isEmpty());
        QVERIFY(btn("btnClear")->isEnabled());
        QCOMPARE(aw->statuses,
                 QStringList{S("No password was entered in time: the password entry was closed.")});
    }

    // The gate makes the one comparison, with the password in force when
    // the entry is confirmed; the view sends on its word.
    void one_compare_with_the_password_in_force()
    {
        connect_tool(S("SN1"));
        show_view();
        synmsg(S("SN1"), 0);
        btn("btnClear")->click();
        QTRY_VERIFY(view->gate()->isVisible());
        // The password changes while the gate is open. The old "1234" is then refused and the new
        // "5678" accepted, so the check uses the password in force at confirm time.
        store().operator_.insert(S("clear_pwd"), S("5678"));
        QTest::keyClicks(view->gate()->input(), S("1234"));
        view->gate()->confirm_button()->click();
        QVERIFY(view->gate()->isVisible());
        QVERIFY(aw->procs.isEmpty());
        QTest::keyClicks(view->gate()->input(), S("5678"));
        view->gate()->confirm_button()->click();
        QVERIFY(!view->gate()->isVisible());
        QCOMPARE(aw->procs, (QList<std::pair<QString, int>>{{S("SN1"), PROC_TR_CLR}}));
    }

    // The texts that say why the gate closed, in the three languages.
    void gate_notices_in_each_language()
    {
        // English comes last, so the later tests in the run start from English.
        for (int id : {LANG_ZH_TW, LANG_ZH_CN, LANG_EN}) {
            lang().setup(id);
            aw->statuses.clear();
            connect_tool(S("SN1"));
            show_view();
            synmsg(S("SN1"), 0);
            btn("btnClear")->click();
            QTRY_VERIFY(view->gate()->isVisible());
            synmsg(S("SN1"), SYNMSG_BS);
            // The expected notice fills GATE_ACT_LAPSED's name with the Clear button's text in the
            // same language.
            QCOMPARE(aw->statuses,
                     QStringList{lang().fent(S("GATE_ACT_LAPSED"),
                                             {{S("name"), btn("btnClear")->text()}})});
            // No "{" left means the placeholder was filled in.
            QVERIFY(!aw->statuses.first().contains(u'{'));
            // Disconnecting lets the next round connect the same serial afresh.
            disconnect_tool(S("SN1"));
        }
    }

    // Exactly the labels of a block paint alone, over their block's colour
    // in each of its looks: a new value repaints neither the block nor the
    // page under it.
    void block_labels_paint_alone()
    {
        show_view();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        int marked = 0;
        for (QLabel *lb : view->findChildren<QLabel *>()) {
            // A label counts as in a block only when its direct parent is a BlockDiv.
            const bool in_block = qobject_cast<BlockDiv *>(lb->parentWidget());
            QVERIFY2(SolidUnder::marked(lb) == in_block, qPrintable(lb->objectName()));
            marked += in_block;
        }
        // More than 40 labels must be marked, so the first loop cannot pass on an almost empty
        // form.
        QVERIFY(marked > 40);
        for (BlockDiv *block : view->findChildren<BlockDiv *>()) {
            for (const char *key : {"", "ok", "oky", "err", "disconn"}) {
                // Each look: "" is the default, then the keys for the other colours the block can
                // take.
                refresh_style_prop(block, PROP_BG, QString::fromLatin1(key));
                const QColor under = block->palette().color(block->backgroundRole());
                // The block's colour must be opaque, because the labels over it paint alone with
                // that colour.
                QCOMPARE(under.alpha(), 255);
                for (QLabel *lb : block->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
                    // Polishing the label again makes it take up the new look before its palette
                    // is read.
                    lb->style()->unpolish(lb);
                    lb->style()->polish(lb);
                    QVERIFY2(lb->palette().color(lb->backgroundRole()) == under,
                             qPrintable(lb->objectName() + S(" ") + S(key)));
                }
            }
        }
        EventCount paints(QEvent::Paint);
        auto *block = wx("divTor");
        auto *lb = wx<QLabel>("lbTorVal");
        // Waits for the view's pending show and for paints already queued, so only the new value's
        // paints are counted.
        QTRY_VERIFY(!view->show_due());
        QTest::qWait(50);
        paints.watch({view, block, lb});
        lb->setText(S("12.34"));
        QTRY_VERIFY(paints.of(lb) > 0);
        // Only the label repainted; neither its block nor the view under it did.
        QCOMPARE(paints.of(block), 0);
        QCOMPARE(paints.of(view), 0);
    }

    void click_without_tool_does_nothing()
    {
        show_view();
        // The click is called directly, with no tool connected: nothing is sent and no stat is
        // set.
        view->procbtns()->on_procbtn_clicked(PROC_TOOL_DIS);
        QVERIFY(aw->procs.isEmpty());
        QCOMPARE(stat("btnDisable"), QString());
    }

    void languages()
    {
        connect_tool(S("SN1"));
        show_view();
        onset(S("SN1"));
        chunk(S("SN1"), curve_point(1, 5000, 10) + curve_point(2, 15000, 200));
        // An NG result with ERR_MALOPERATION, plus a disabled tool, gives each language an error
        // text and button texts to show.
        result(S("SN1"), ST_NG, ERR_MALOPERATION, S("BC-12345"));
        synmsg(S("SN1"), SYNMSG_TOOL_DIS);
        // When TAVO_GRAB_DIR is set, a picture of the view is saved for each language; otherwise
        // the texts are only compared.
        const QByteArray grab_dir = qgetenv("TAVO_GRAB_DIR");
        const struct
        {
            int lang;
            const char *err;
            const char *tag;
        } rows[] = {{LANG_EN, "ERR-MALOPERATION", "en"},
                    {LANG_ZH_TW, nullptr, "zh_tw"},
                    {LANG_ZH_CN, nullptr, "zh_cn"}};
        // English expects the code as it stands. The Chinese rows expect lang().fent of the same
        // key.
        for (const auto &r : rows) {
            lang().setup(r.lang);
            // The language signal makes the view translate again; transed() reports which language
            // it used.
            emit aw->signal_lang_changed();
            QCOMPARE(view->transed(), r.lang);
            const QString err = text("lbErrMsg");
            if (r.err)
                QCOMPARE(err, S(r.err));
            else
                QCOMPARE(err, lang().fent(S("ERR-MALOPERATION")));
            QCOMPARE(btn("btnConfirm")->text(), lang().fent(S("CONFIRM")));
            if (!grab_dir.isEmpty()) {
                // Layouts and the plot catch up on the next turns of the loop.
                for (int i = 0; i < 5; ++i)
                    QCoreApplication::processEvents();
                view->grab().save(QString::fromLocal8Bit(grab_dir) +
                                  S("/unihome-%1.png").arg(S(r.tag)));
            }
        }
        // Returns to English so the language does not carry over.
        lang().setup(LANG_EN);
        emit aw->signal_lang_changed();
    }
};

QTEST_MAIN(TstUniHome)
#include "tst_unihome.moc"
