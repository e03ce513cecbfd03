// The main window with its real workers on a free loopback port: start-up,
// the worker-message dispatcher, the facade's journal lines, routing and
// keys, and, last, a restart.

#include "adminlogin.h"
#include "core/lang.h"
#include "core/textlit.h"
#include "db/dbi.h"
#include "db/sql.h"
#include "dres.h"
#include "modbus/mbus_worker.h"
#include "qtx/base/baseloading.h"
#include "qtx/fontset.h"
#include "qtx/historylineedit.h"
#include "qtx/msgbox.h"
#include "qtx/wxutils.h"
#include "shell/applock.h"
#include "shell/debugcon.h"
#include "shell/loginbox.h"
#include "shell/logviewer.h"
#include "shell/maintabs.h"
#include "shell/mainwin.h"
#include "shell/peekcon.h"
#include "stationenv.h"
#include "store/store.h"
#include "support/fakeconn.h"
#include "support/logrecorder.h"
#include "views/frame/resbundle.h"
#include "views/jobs/stepconf.h"
#include "views/live/funcgate.h"
#include "views/system/funccodes.h"
#include "views/system/permconf.h"
#include "winoptions.h"
#include "workers/mainworker.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Upper bound in milliseconds for every wait on the workers or on a socket below; the QTRY macros
// poll and return as soon as their condition holds, so a passing run rarely waits this long.
constexpr int kWait = 20000;

} // namespace

// One MainWin is built in initTestCase and shared by every slot, which QtTest runs in declaration
// order, so login state, language and store contents carry from one slot to the next. Each slot
// therefore logs in or out itself first, and the restart slot stays last because it destroys the
// window.
class TstMainWin : public QObject
{
    Q_OBJECT

private:
    // Holds the environment that set_test_env points at and the TMPDIR folder; both vanish with
    // this object at the end of the run.
    QTemporaryDir m_dir;
    // The window keeps only a raw pointer to this lock, and m_win is declared after it, so the
    // window is destroyed before the lock.
    std::unique_ptr<SingletonAppLock> m_lock;
    std::unique_ptr<MainWin> m_win;
    // Attached as a handler to the window's journal; slots clear it before an action so that
    // lines() and levels() hold only what that action wrote.
    std::shared_ptr<LogRecorder> m_journal = std::make_shared<LogRecorder>();
    // Filled in call order by the restart action and by the relaunch callback from initTestCase,
    // then compared as a whole in the last slot.
    QStringList m_restart_steps;
    // Receives the resource files from write_dres; set_imgdir points the application at its imgs
    // subfolder.
    QTemporaryDir m_dres;
    // Empty unless the variable is set, and every picture-saving path returns or skips on empty,
    // so ordinary runs save no files.
    QString m_grab_dir = qEnvironmentVariable("TAVO_GRAB_DIR");

    // The global qualifier is needed because this member has the same name as the free helper it
    // calls.
    void login_admin() { QVERIFY(::login_admin(*m_win)); }
    void logout()
    {
        // on_click_login acts as a logout only while someone is logged in, so it is called just in
        // that case; a second logout in a row is then harmless.
        if (store().logined) m_win->on_click_login();
        QVERIFY(!store().logined);
    }
    QString status() const { return m_win->statusBar()->currentMessage(); }
    // The box opened last, still open.
    MsgBox *newest_box() const
    {
        // Walks from the end of the child list so that the latest box still visible and not ended
        // wins; returns nullptr when no box qualifies.
        const QList<MsgBox *> boxes = m_win->findChildren<MsgBox *>();
        for (auto it = boxes.crbegin(); it != boxes.crend(); ++it)
            if ((*it)->isVisible() && !(*it)->ended()) return *it;
        return nullptr;
    }
    void close_boxes()
    {
        for (MsgBox *b : m_win->findChildren<MsgBox *>())
            if (b->isVisible()) b->close();
        // Runs pending deferred deletions now, so boxes scheduled for deletion are gone before a
        // later findChildren or newest_box call could find them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // With TAVO_GRAB_DIR set: the box over the window at its real size.
    void grab_box(MsgBox *box, const QString &name) const
    {
        if (m_grab_dir.isEmpty()) return;
        // A fixed window size keeps every saved picture the same dimensions.
        m_win->resize(1280, 800);
        box->move(calc_move_xy(box, m_win.get(), POS_CENTER));
        // Lets the resize and the move take effect before the grabs.
        QCoreApplication::processEvents();
        QPixmap shot = m_win->grab();
        QPainter p(&shot);
        // The window's grab does not contain the box, so the box's own grab is painted at its
        // offset from the window's top-left corner.
        p.drawPixmap(box->geometry().topLeft() - m_win->geometry().topLeft(), box->grab());
        p.end();
        shot.save(S("%1/%2.png").arg(m_grab_dir, name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        set_test_env(m_dir);
        // The log viewer's copies go to a temporary folder of this run's own.
        QVERIFY(QDir().mkpath(m_dir.filePath(S("tmp"))));
        // Files the application creates in the temporary folder land inside m_dir and are removed
        // with it.
        qputenv("TMPDIR", QFile::encodeName(m_dir.filePath(S("tmp"))));
        install_font_stand_ins();
        init_icon_bundle();
        QStringList written;
        // write_dres answers an empty string on success, so any text here is its error.
        QCOMPARE(write_dres(m_dres.path(), &written), QString());
        set_imgdir(m_dres.path() + S("/imgs/"));
        m_lock = std::make_unique<SingletonAppLock>(env().DPO_DATABASE);
        // No other instance holds the lock for this database path before the window takes it.
        QVERIFY(!m_lock->running());
        MainWinOptions o = test_win_options();
        // Called during the restart; a second lock object on the same path reports whether the
        // window's lock was already released at that moment.
        o.relaunch = [this] {
            // The lock is free before the new process starts.
            SingletonAppLock next(env().DPO_DATABASE);
            m_restart_steps << (next.running() ? S("relaunch, lock held") : S("relaunch"));
        };
        m_win =
            std::make_unique<MainWin>(qApp, m_lock.get(), std::make_shared<Logger>(S("t_app")), o);
        // Attached before the workers are ready, so start-up lines such as the first job's
        // creation, checked in started(), are recorded.
        m_win->journal()->add_handler(m_journal);
        QVERIFY(!m_win->is_ready());
        // Right after construction the window is not ready and has no shortcut keys yet; both
        // appear only once its workers have started.
        QVERIFY(m_win->shortcut_keys().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(m_win->is_ready(), kWait);
        m_win->activateWindow();
        // Key clicks in later slots reach the window's shortcuts only while it is the active
        // window.
        QVERIFY(QTest::qWaitForWindowActive(m_win.get()));
    }

    // Resetting a null pointer does nothing, so this is harmless after the restart slot and still
    // destroys the window when that slot did not run.
    void cleanupTestCase() { m_win.reset(); }

    void started()
    {
        // A port above zero means the tool server is listening.
        QVERIFY(m_win->main_worker()->tool_port() > 0);
        QCOMPARE(m_win->curr_mainpage(), static_cast<QWidget *>(m_win->maintabs()));
        QCOMPARE(status(), S("Ready"));
        // A configuration database made in this run gets its first job.
        QVERIFY(m_journal->has(S("Create job(1) rec")));
        // The fresh database holds exactly one job after start-up.
        QCOMPARE(store().rec_jobs().size(), 1);
        QCOMPARE(m_win->login_button()->text(), S("Login"));
    }

    void modbus_gateway_joined()
    {
        // The main worker hands the tools' answers to the gateway's queue.
        QVERIFY(m_win->mbus_sink());
        QVERIFY(m_win->mbus_worker());
        // The same sink object is shared: the main worker writes into it and the Modbus worker
        // reads from it as its queue.
        QCOMPARE(m_win->main_worker()->mbus().get(), m_win->mbus_sink());
        QCOMPARE(m_win->mbus_worker()->queue().get(), m_win->mbus_sink());
        // The debug console exposes the Modbus worker under the name "mb".
        QCOMPARE(m_win->debug_vars().value(S("mb")).value<QObject *>(),
                 static_cast<QObject *>(m_win->mbus_worker()));

        // Port 0 took a free port, and a client is answered there: one word
        // of the last command's result, function 3.
        QTRY_VERIFY_WITH_TIMEOUT(m_win->mbus_worker()->port() > 0, kWait);
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, m_win->mbus_worker()->port());
        QVERIFY(c.waitForConnected(kWait));
        // A fixed request; the reply is checked against a fixed prefix below.
        const QByteArray req = QByteArray::fromHex("000700000006010300010001");
        QCOMPARE(c.write(req), req.size());
        QByteArray rsp;
        // The reply may arrive in pieces, so reads accumulate until at least 11 bytes are in.
        QTRY_VERIFY_WITH_TIMEOUT((rsp += c.readAll()).size() >= 11, kWait);
        // Only the first 9 bytes are compared; the remaining bytes are left unchecked.
        QCOMPARE(rsp.left(9), QByteArray::fromHex("000700000005010302"));
    }

    void language_button_cycles_and_stores()
    {
        const int first = lang().id();
        QSignalSpy spy(m_win.get(), &AppWin::signal_lang_changed);
        auto *btn = m_win->findChild<QPushButton *>(S("btnLang"));
        QVERIFY(btn);
        // Each click advances the language id by one modulo 3 and stores it under "language";
        // starting from 2, for example, the clicks give 0, 1, 2, so three clicks end at the start.
        for (int i = 1; i <= 3; ++i) {
            btn->click();
            QCOMPARE(lang().id(), (first + i) % 3);
            QCOMPARE(store().device.value(S("language")).toLongLong(), qint64((first + i) % 3));
        }
        // One signal per click.
        QCOMPARE(spy.count(), 3);
        // After the full cycle the button shows the symbol of the language in force.
        QCOMPARE(btn->text(), lang().symbol());
    }

    // With TAVO_GRAB_DIR set: the window in the three languages, logged out
    // and logged in, for a person to look at.
    void pictures()
    {
        if (m_grab_dir.isEmpty()) QSKIP("TAVO_GRAB_DIR not set");
        const int first = lang().id();
        m_win->resize(1280, 800);
        // Each of the three languages is saved twice: logged out on the start page and as
        // administrator on the system settings page.
        for (int id = 0; id < 3; ++id) {
            m_win->change_lang(id, true);
            logout();
            QVERIFY(m_win->grab().save(S("%1/mainwin-%2-out.png").arg(m_grab_dir).arg(id)));
            login_admin();
            m_win->goto_page(S("syssettings"), {});
            QVERIFY(m_win->grab().save(S("%1/mainwin-%2-admin.png").arg(m_grab_dir).arg(id)));
            m_win->goto_page(S("home"), {});
        }
        // Restores the language from before and leaves the window logged out for the next slot.
        m_win->change_lang(first, true);
        logout();
    }

    // ---- the dispatcher ---------------------------------------------------------

    void refused_tools_are_journalled_data()
    {
        // Each row gives the refusal kind, the value that goes with it and the exact English
        // journal line expected.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("line");
        QTest::newRow("sn") << S("sn") << QVariant(S("SN1"))
                            << S("Tool SN1 serial number conflict, connection denied.");
        QTest::newRow("ip") << S("ip") << QVariant(S("10.0.0.9:4000"))
                            << S("Tool SN1 IP 10.0.0.9:4000 address conflict, connection denied.");
        QTest::newRow("max") << S("max") << QVariant(qint64(8))
                             << S("Maximum connection limit of 8 reached, tool SN1 connection "
                                  "denied.");
    }
    void refused_tools_are_journalled()
    {
        QFETCH(QString, kind);
        QFETCH(QVariant, value);
        QFETCH(QString, line);
        // English is set so that the expected lines match word for word.
        lang().setup(0);
        m_journal->clear();
        QSignalSpy conn(m_win.get(), &AppWin::signal_tool_conn_changed);
        // A state of -1 with a kind in text marks a refused connection rather than a change of
        // state.
        m_win->on_worker_post({.id = WorkerMsgId::tool_conn,
                               .sn = S("SN1"),
                               .text = kind,
                               .value = value,
                               .state = -1});
        // Exactly one Info line is written, the same text is shown in the status bar, and no
        // connection-change signal fires because the tool never connected.
        QCOMPARE(m_journal->lines(), QStringList{line});
        QCOMPARE(m_journal->levels(), QList<int>{LogLevel::Info});
        QCOMPARE(status(), line);
        QCOMPARE(conn.count(), 0);
    }

    void tool_online_and_offline()
    {
        lang().setup(0);
        m_journal->clear();
        QSignalSpy conn(m_win.get(), &AppWin::signal_tool_conn_changed);
        const Record auth{
            {S("sn"), S("SNX")}, {S("ip"), S("127.0.0.1:4001")}, {S("repr_name"), S("T-X")}};
        // The fake connection carries the same record as the message.
        auto c = std::make_shared<FakeToolConn>(auth);
        m_win->on_worker_post(
            {.id = WorkerMsgId::tool_conn, .conn = c, .sn = S("SNX"), .state = 2, .rec = auth});
        QCOMPARE(m_journal->levels(), QList<int>{LogLevel::Warning});
        QVERIFY(
            m_journal->lines().first().startsWith(S("The registered tool SNX (127.0.0.1:4001)")));
        m_win->on_worker_post(
            {.id = WorkerMsgId::tool_conn, .conn = c, .sn = S("SNX"), .state = 0, .rec = auth});
        QCOMPARE(m_journal->lines().last(), S("Tool SNX (127.0.0.1:4001) disconnected."));
        // The connection-change signal fires once per change, true for online and false for
        // offline.
        QCOMPARE(conn.count(), 2);
        QCOMPARE(conn.at(0).at(0).toBool(), true);
        QCOMPARE(conn.at(1).at(0).toBool(), false);
        // The last display stays viewable.
        QVERIFY(store().get_offline_fasnstat(S("SNX")));
    }

    void barcode_shows_and_empty_barcode_does_not()
    {
        lang().setup(0);
        const Record auth{
            {S("sn"), S("SNB")}, {S("ip"), S("127.0.0.1:4002")}, {S("repr_name"), S("T-B")}};
        auto c = std::make_shared<FakeToolConn>(auth);
        // Gives SNB fastening information in the store before the barcode messages arrive.
        store().renew_fasn_info(S("SNB"));
        QSignalSpy syn(m_win.get(), &AppWin::signal_synmsg);
        // A marker text, so it is visible whether the next message replaces the status.
        m_win->status_msg(S("before"), 0);
        m_win->on_worker_post(
            {.id = WorkerMsgId::synmsg, .conn = c, .sn = S("SNB"), .barcode = S("")});
        QCOMPARE(status(), S("before"));
        m_win->on_worker_post(
            {.id = WorkerMsgId::synmsg, .conn = c, .sn = S("SNB"), .barcode = S("AB-12")});
        // A non-empty barcode is shown with the tool's repr_name, not its serial.
        QCOMPARE(status(), S("Tool T-B barcode input【AB-12】"));
        // The signal is passed on for both messages, the empty barcode included.
        QCOMPARE(syn.count(), 2);
        QCOMPARE(syn.at(1).at(0).toString(), S("SNB"));
    }

    // A message of the main worker carries the curve chunks of several tools
    // that came meanwhile: each is added to its tool's running curve and
    // passed on alone, in order, with the curve as it held it then.
    void curve_chunks_of_one_message_passed_on_in_order()
    {
        // Builds a fake connection whose record holds just the serial.
        const auto tool = [](const char *sn) {
            return std::make_shared<FakeToolConn>(Record{{S("sn"), S(sn)}});
        };
        const auto c1 = tool("SNC1"), c2 = tool("SNC2");
        // Three chunks of distinct contents, so each can be told apart in the signal arguments.
        const QByteArray a(15, 'a'), b(30, 'b'), c(15, 'c');
        QSignalSpy curve(m_win.get(), &AppWin::signal_fasn_curve_update);
        m_win->on_worker_post(
            {.id = WorkerMsgId::fasn_curve, .curves = {{c1, a}, {c2, b}, {c1, c}}});
        QCOMPARE(curve.count(), 3);
        // Per signal: the serial, the chunk just added and the tool's running curve after that
        // chunk; the third entry shows that SNC1 kept its first chunk while SNC2's chunk went to
        // its own curve.
        const QList<std::tuple<QString, QByteArray, QList<QByteArray>>> want{
            {S("SNC1"), a, {a}}, {S("SNC2"), b, {b}}, {S("SNC1"), c, {a, c}}};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(curve.at(i).at(0).toString(), std::get<0>(want[i]));
            QCOMPARE(curve.at(i).at(1).toByteArray(), std::get<1>(want[i]));
            QCOMPARE(curve.at(i).at(2).value<QList<QByteArray>>(), std::get<2>(want[i]));
        }
        // After the message the store holds the same running curves: a then c for SNC1, b alone
        // for SNC2.
        QCOMPARE(*store().curve_recs.value(S("SNC1")).running, (QList<QByteArray>{a, c}));
        QCOMPARE(*store().curve_recs.value(S("SNC2")).running, QList<QByteArray>{b});
    }

    void passed_on_as_signals()
    {
        QSignalSpy conf(m_win.get(), &AppWin::signal_tool_conf_written);
        QSignalSpy writing(m_win.get(), &AppWin::signal_sa_job_writing);
        QSignalSpy reading(m_win.get(), &AppWin::signal_sa_jobs_reading);
        QSignalSpy proc(m_win.get(), &AppWin::signal_mbus_procctrl_set_done);
        QSignalSpy swjob(m_win.get(), &AppWin::signal_mbus_switch_sa_job);
        QSignalSpy stored(m_win.get(), &AppWin::signal_fasn_data_stored);
        using Id = WorkerMsgId;
        // Each message id below is passed on as its own window signal, with the message's fields
        // as the signal's arguments.
        m_win->on_worker_post({.id = Id::tool_conf_written, .sn = S("A")});
        m_win->on_worker_post({.id = Id::sa_job_writing, .sn = S("A"), .index = 3});
        m_win->on_worker_post({.id = Id::sa_jobs_reading, .sn = S("A"), .index = 7, .data = "ab"});
        m_win->on_worker_post(
            {.id = Id::mbus_procctrl_set_done, .sn = S("A"), .action = 4, .answer = 5});
        m_win->on_worker_post({.id = Id::mbus_switch_sa_job, .sn = S("A"), .job = 28, .seq = 4});
        m_win->on_worker_post(
            {.id = Id::dr_fasn_data_stored, .row = QVariantList{qint64(77), qint64(1)}});
        QCOMPARE(conf.count(), 1);
        QCOMPARE(writing.first(), (QVariantList{S("A"), 3}));
        QCOMPARE(reading.first().at(1).toInt(), 7);
        QCOMPARE(reading.first().at(2).toByteArray(), QByteArray("ab"));
        QCOMPARE(proc.first(), (QVariantList{S("A"), 4, 5}));
        QCOMPARE(swjob.first(), (QVariantList{S("A"), 28, 4}));
        const Record row = stored.first().at(0).value<Record>();
        QCOMPARE(row.value(S("system_sn")).toLongLong(), 77);
    }

    void server_events_and_unknown_messages()
    {
        lang().setup(0);
        m_journal->clear();
        // A refused client at the server, marked by state -1, gives a Warning line naming its
        // address and the limit taken from value.
        m_win->on_worker_post({.id = WorkerMsgId::tcpserv,
                               .text = S("10.1.1.1:5555"),
                               .value = qint64(10),
                               .state = -1});
        // Another server state; since the journal ends up holding only two lines, this one adds
        // none.
        m_win->on_worker_post({.id = WorkerMsgId::tcpserv, .state = 3});
        // Messages that go only to workers are not the GUI's.
        m_win->on_worker_post({.id = WorkerMsgId::data});
        // A worker event is journalled with its own text, at the level named in level.
        m_win->on_worker_post({.id = WorkerMsgId::event,
                               .text = S("mainworker: failed"),
                               .level = S("error"),
                               .show = 10000});
        QCOMPARE(m_journal->lines(),
                 (QStringList{S("Maximum connection limit of 10 reached, IP 10.1.1.1:5555 "
                                "connection denied."),
                              S("mainworker: failed")}));
        // Two lines in all: the data message and the plain server state added none.
        QCOMPARE(m_journal->levels(), (QList<int>{LogLevel::Warning, LogLevel::Error}));
    }

    // ---- routing ------------------------------------------------------------------

    void logged_out_routes()
    {
        logout();
        QStringList reached;
        // For every route the window knows, the slot starts from home and asks for it with an
        // argument; a route counts as reached if its argument is pending or the page changed.
        for (const QString &r : MainWin::route_names()) {
            m_win->goto_page(S("home"), {});
            const QWidget *before = m_win->curr_pagewx();
            m_win->goto_page(r, S("arg"));
            const QVariant arg = m_win->take_page_args();
            // A page that takes its argument as it shows (the history list)
            // has taken it already.
            if (arg.isValid() || m_win->curr_pagewx() != before) reached << r;
        }
        // Logged out, only these three routes are reachable.
        QCOMPARE(reached, (QStringList{S("home"), S("histlist"), S("curvepage")}));
    }

    void output_needs_any_login()
    {
        logout();
        m_win->goto_page(S("output"), S("x"));
        // Logged out the output route is refused, and no argument is left pending.
        QVERIFY(!m_win->take_page_args().isValid());
        login_admin();
        m_win->goto_page(S("output"), S("x"));
        // Any login suffices; the argument is then waiting to be taken.
        QCOMPARE(m_win->take_page_args(), QVariant(S("x")));
        // The argument is handed over once.
        QVERIFY(!m_win->take_page_args().isValid());
    }

    // The administrator leaves System › Settings (or Permission) open and
    // logs out; an account without any setup right reaches no setup page by
    // the keys: the setup container shows nothing, the main tabs stay home.
    void keys_reach_no_setup_page_without_a_right_data()
    {
        QTest::addColumn<QString>("left_open");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        // Modifier flags are stored as ints because the data columns are ints; they are cast back
        // when the key is sent.
        const int ctrl = int(Qt::ControlModifier);
        const int ctrl_shift = int(Qt::ControlModifier | Qt::ShiftModifier);
        QTest::newRow("settings, Ctrl+O") << "syssettings" << int(Qt::Key_O) << ctrl;
        QTest::newRow("permission, Ctrl+O") << "sysperm" << int(Qt::Key_O) << ctrl;
        QTest::newRow("settings, Ctrl+S") << "syssettings" << int(Qt::Key_S) << ctrl;
        QTest::newRow("permission, Ctrl+Shift+P") << "sysperm" << int(Qt::Key_P) << ctrl_shift;
    }
    void keys_reach_no_setup_page_without_a_right()
    {
        QFETCH(QString, left_open);
        QFETCH(int, key);
        QFETCH(int, mods);
        Store &s = store();
        // The operator record is copied so that the permission change below can be undone at the
        // end.
        const Record op = s.operator_;
        login_admin();
        // The administrator opens the setup page named in the row before logging out.
        m_win->goto_page(left_open, {});
        auto *setup = qobject_cast<BaseTabs *>(BaseTabs::tab_page(m_win->maintabs()->tabSetup));
        QVERIFY(setup);
        auto *system =
            qobject_cast<BaseTabs *>(BaseTabs::tab_page(setup->tab_named(S("tabSystem"))));
        // The System tab inside the setup container is visible, which proves the page was open.
        QVERIFY(system && system->isVisible());
        logout();
        // Changes u1's permission item in memory only; s.login below reads it.
        s.operator_.insert(S("u1perm_item"), S("0000000"));
        // The store checks the credentials and returns the result and the account; the window then
        // applies them.
        const auto [done, acc] = s.login(s.operator_.value(S("u1_account")).toString(),
                                         s.operator_.value(S("u1pwd")).toString());
        QVERIFY(done);
        m_win->login(done, acc);
        m_win->activateWindow();
        // The login may have moved focus, and the shortcut needs the active window.
        QVERIFY(QTest::qWaitForWindowActive(m_win.get()));
        QTest::keyClick(m_win.get(), Qt::Key(key), Qt::KeyboardModifiers(mods));
        QCOMPARE(m_win->maintabs()->currentWidget(), m_win->maintabs()->tabHome);
        QVERIFY(!system->isVisible());
        // Every page of the setup container must be hidden or absent; the failing tab's object
        // name is reported.
        for (int i = 0; i < setup->count(); ++i) {
            const QWidget *p = BaseTabs::tab_page(setup->widget(i));
            QVERIFY2(!p || !p->isVisible(), qPrintable(setup->widget(i)->objectName()));
        }
        logout();
        // Restores the operator record saved at the start.
        s.operator_ = op;
    }

    void spinner_refuses_every_route()
    {
        login_admin();
        // While the loading spinner runs, routes are refused.
        m_win->loading().start();
        m_win->goto_page(S("home"), S("x"));
        QVERIFY(!m_win->take_page_args().isValid());
        auto *btn = m_win->login_button();
        QVERIFY(btn->isEnabled());
        // Ctrl+L is the login key; while loading it changes nothing, even though the button stays
        // enabled.
        QTest::keyClick(m_win.get(), Qt::Key_L, Qt::ControlModifier);
        QVERIFY(store().logined);
        m_win->loading().stop();
        // Once the spinner stops, the same route goes through and its argument is pending.
        m_win->goto_page(S("home"), S("x"));
        QCOMPARE(m_win->take_page_args(), QVariant(S("x")));
    }

    void standing_pages_and_the_login_button()
    {
        login_admin();
        m_win->goto_page(S("curvepage"), {});
        // The curve page replaces the main tabs and disables the login button while it is shown.
        QCOMPARE(m_win->curr_mainpage(), m_win->curve_page());
        QVERIFY(!m_win->login_button()->isEnabled());
        m_win->goto_page(S("histlist"), {});
        // The history list lives inside the main tabs, and the button is enabled again.
        QCOMPARE(m_win->curr_mainpage(), static_cast<QWidget *>(m_win->maintabs()));
        QVERIFY(m_win->login_button()->isEnabled());
        // A new step needs no current step.
        m_win->goto_step_conf_page(-1);
        QCOMPARE(m_win->curr_mainpage(), m_win->step_conf_page());
        // The step editor took its argument as it showed.
        QVERIFY(qobject_cast<StepConf *>(m_win->step_conf_page()));
        // Nothing is pending, because the editor took its argument as it showed.
        QCOMPARE(m_win->take_page_args(), QVariant());
        QVERIFY(!m_win->login_button()->isEnabled());
        m_win->goto_page(S("home"), {});
        QCOMPARE(m_win->maintabs()->currentWidget()->objectName(), S("tabHome"));
    }

    // A refused editor route leaves the sequence type in force as it was:
    // the job tabs would otherwise enable an editor nobody opened.
    void seq_tab_kept_when_refused()
    {
        logout();
        QSignalSpy tab(m_win.get(), &AppWin::signal_set_curr_conf_seq_tab);
        // Logged out, the sequence editor route is refused.
        m_win->goto_seq_conf_page(2, 0);
        // The sequence tab stays -1 and no signal tells the job tabs of a change.
        QCOMPARE(store().curr_conf_seq_tab, -1);
        QCOMPARE(tab.count(), 0);
        QVERIFY(!m_win->take_page_args().isValid());
        // Resetting afterwards leaves it at -1 as well.
        m_win->reset_curr_conf_seq_tab();
        QCOMPARE(store().curr_conf_seq_tab, -1);
    }

    void keys()
    {
        // The key names are the window's text forms of its shortcuts.
        const QStringList keys = m_win->shortcut_keys();
        for (const char *k : {"Ctrl+L", "Ctrl+H", "Ctrl+Shift+P", "F8", "F9", "Ctrl+F9", "F12"})
            QVERIFY2(keys.contains(S(k)), k);
        // Only a developer build has the quick log-in keys; the debug console
        // is there in every build (it only reads outside a developer build).
        QCOMPARE(keys.contains(S("Ctrl+F11")), developer_build());
        QCOMPARE(keys.contains(S("Ctrl+F12")), developer_build());
        QVERIFY(keys.contains(S("F11")));
        QVERIFY(keys.contains(S("F10")));
        logout();
        // Logged out, Ctrl+F12 leaves the store logged out.
        QTest::keyClick(m_win.get(), Qt::Key_F12, Qt::ControlModifier);
        QVERIFY(!store().logined);
    }

    // F11 and F10 open the debug console and the log viewer in debug mode
    // only, once each; the console's history is saved owner-only at close.
    void developer_windows()
    {
        // Returns the first top-level widget of the class, visible or not, so a window that was
        // closed but kept is still found.
        const auto find_top = [](const char *cls) -> QWidget * {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->inherits(cls)) return w;
            return nullptr;
        };
        Store &s = store();
        // The store's debug mode is saved and restored at the end, since the slot switches it.
        const bool was = s.debug_mode;
        s.debug_mode = false;
        m_win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_win.get()));
        QTest::keyClick(m_win.get(), Qt::Key_F11);
        QTest::keyClick(m_win.get(), Qt::Key_F10);
        // With debug mode off, neither key created a window.
        QVERIFY(!find_top("DebugCon"));
        QVERIFY(!find_top("LogViewer"));
        s.debug_mode = true;
        QTest::keyClick(m_win.get(), Qt::Key_F11);
        auto *con = qobject_cast<DebugCon *>(find_top("DebugCon"));
        QVERIFY(con);
        QTRY_VERIFY(con->isVisible());
        QCOMPARE(con->windowTitle(), S("Debug Console"));
        // The evaluator is writable only in a developer build.
        QCOMPARE(con->evaluator().writable(), developer_build());
        con->execute_command(S("w.objectName"));
        // The console output must not contain the text checked here after the command has run.
        QVERIFY(!con->output()->toPlainText().contains(S("錯誤")));
        if (!m_grab_dir.isEmpty()) {
            con->execute_command(S("w?"));
            con->execute_command(S("ENVS!!"));
            con->execute_command(S("nope"));
            m_win->peekcon()->log(S("[12:00:00.000    INFO] 工具 1 已連線\n"));
            m_win->peekcon()->warn(S("[12:00:01.000 WARNING] 儲存失敗\n"));
            m_win->peekcon()->write_sepline();
            // The second argument is the line's colour.
            m_win->mbuscon()->log(S("[12:00:02.000 ModbusRead] read 30000 x 8\n"), S("#eee"));
            m_win->mbuscon()->log(S("[12:00:03.000 ModbusWrite] write 40001\n"), S("#F7CA18"));
            const int lang0 = lang().id();
            for (int id = 0; id < 3; ++id) {
                // Each language is applied and the events processed before the three windows are
                // saved.
                m_win->change_lang(id);
                QCoreApplication::processEvents();
                QVERIFY(con->grab().save(S("%1/debugcon-%2.png").arg(m_grab_dir).arg(id)));
                m_win->peekcon()->show();
                m_win->mbuscon()->show();
                QCoreApplication::processEvents();
                QVERIFY(
                    m_win->peekcon()->grab().save(S("%1/peekcon-%2.png").arg(m_grab_dir).arg(id)));
                QVERIFY(
                    m_win->mbuscon()->grab().save(S("%1/mbuscon-%2.png").arg(m_grab_dir).arg(id)));
                m_win->peekcon()->hide();
                m_win->mbuscon()->hide();
            }
            m_win->change_lang(lang0);
        }
        con->input()->setText(S("ENVS"));
        // Entering through Return, rather than calling execute_command, puts the command in the
        // console's history.
        QTest::keyClick(con->input(), Qt::Key_Return);
        // Closing the console writes the history file.
        con->close();
        QCOMPARE(read_history_file(env().PATH_DEBUGCON_CMDS_JSON).value(0), S("ENVS"));
        // Zero-initialised so that no field is read uninitialised if stat fails.
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(env().PATH_DEBUGCON_CMDS_JSON).constData(), &st), 0);
        // Only the owner's read and write bits may be set.
        QCOMPARE(int(st.st_mode & 0777), 0600);

        m_win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_win.get()));
        QTest::keyClick(m_win.get(), Qt::Key_F10);
        auto *viewer = qobject_cast<LogViewer *>(find_top("LogViewer"));
        QVERIFY(viewer);
        QTRY_VERIFY(viewer->isVisible());
        // The viewer has loaded every line it was given before any picture is taken or the viewer
        // is closed.
        QTRY_COMPARE(viewer->waiting_lines(), 0);
        if (!m_grab_dir.isEmpty()) {
            const int lang0 = lang().id();
            for (int id = 0; id < 3; ++id) {
                m_win->change_lang(id);
                QCoreApplication::processEvents();
                QVERIFY(viewer->grab().save(S("%1/logviewer-%2.png").arg(m_grab_dir).arg(id)));
            }
            m_win->change_lang(lang0);
        }
        viewer->close();
        m_win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_win.get()));
        QTest::keyClick(m_win.get(), Qt::Key_F10);
        // F10 after a close shows the same viewer again; no second one is made.
        QCOMPARE(find_top("LogViewer"), viewer);
        viewer->close();
        s.debug_mode = was;
    }

    // A Manager switches debug mode on with its function code on the
    // permission page, opens the log viewer (with a copy of the database)
    // and the debug console, and logs out: debug mode ends, both windows
    // close and the copy goes. With nobody logged in, or with an account
    // that never switched it on, the debug keys open nothing.
    void debug_mode_ends_at_logout()
    {
        // Unlike the helper in developer_windows, this one finds only visible windows, since
        // closed ones may be kept hidden.
        const auto find_top = [](const char *cls) -> QWidget * {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->inherits(cls) && w->isVisible()) return w;
            return nullptr;
        };
        // Reactivates the window before each key, because a window that opened meanwhile may have
        // taken focus.
        const auto key = [this](Qt::Key k) {
            m_win->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(m_win.get()));
            QTest::keyClick(m_win.get(), k);
        };
        Store &s = store();
        // Saved so that the account changes below can be undone at the end.
        const Record op = s.operator_;
        logout();
        // u1's privilege and permission item are set in memory before it logs in.
        s.operator_.insert(S("u1privilege"), qint64(3));
        s.operator_.insert(S("u1perm_item"), S("0000001"));
        const QString u1 = s.operator_.value(S("u1_account")).toString();
        const QString u1pwd = s.operator_.value(S("u1pwd")).toString();
        {
            const auto [done, acc] = s.login(u1, u1pwd);
            QVERIFY(done);
            m_win->login(done, acc);
        }
        m_win->goto_page(S("sysperm"), {});
        auto *perm = qobject_cast<PermConf *>(m_win->curr_pagewx());
        QVERIFY(perm);
        // Opens the function gate, types the debug-on code and confirms; debug mode must then be
        // on.
        perm->btnFuncSwitch->click();
        QTRY_VERIFY(perm->funcgate()->isVisible());
        QTest::keyClicks(perm->funcgate()->input(), func_code_text(FuncCode::DebugOn));
        perm->funcgate()->confirm_button()->click();
        QVERIFY(s.debug_mode);
        // Closes any boxes the confirmation opened, so they do not take the keys that follow.
        close_boxes();

        key(Qt::Key_F10);
        auto *viewer = qobject_cast<LogViewer *>(find_top("LogViewer"));
        QVERIFY(viewer);
        QStringList opened;
        // The opener is replaced by a recorder, so the copied file's path is captured and no
        // outside program is started.
        viewer->set_opener([&opened](const QString &p) { opened << p; });
        // Copies the database and hands the copy's path to the opener once.
        viewer->open_db_file();
        QCOMPARE(opened.size(), 1);
        QVERIFY(QFile::exists(opened.first()));
        key(Qt::Key_F11);
        QVERIFY(find_top("DebugCon"));

        // The logout switches debug mode off, closes both windows and removes the database copy.
        logout();
        QVERIFY(!s.debug_mode);
        QVERIFY(!find_top("LogViewer"));
        QVERIFY(!find_top("DebugCon"));
        QVERIFY(!QFile::exists(opened.first()));
        // After the logout neither debug key opens anything.
        for (Qt::Key k : {Qt::Key_F10, Qt::Key_F11}) {
            key(k);
            QVERIFY(!find_top("LogViewer"));
            QVERIFY(!find_top("DebugCon"));
        }

        // The next account finds it off as well.
        s.operator_.insert(S("u1perm_item"), S("0000000"));
        {
            const auto [done, acc] = s.login(u1, u1pwd);
            QVERIFY(done);
            m_win->login(done, acc);
        }
        QVERIFY(!s.debug_mode);
        key(Qt::Key_F10);
        QVERIFY(!find_top("LogViewer"));
        logout();
        s.operator_ = op;
    }

    // ---- facade operations -----------------------------------------------------------

    void journal_lines()
    {
        login_admin();
        Store &s = store();
        m_journal->clear();
        // A job 4 with three sequences; deleting the first and the third.
        Record job = s.rec_jobs().first();
        job.insert(S("job_id"), qint64(4));
        job.insert(S("job_name"), S("JOB-4"));
        m_win->save_job_rec(job, EditMode::Add);
        // Sequences added below belong to the job currently being configured, so job 4 is selected
        // first.
        m_win->change_conf_job(4);
        QCOMPARE(s.curr_conf_job().value(S("job_id")).toLongLong(), 4);
        // (a new job may come with a first sequence of its own)
        while (s.rec_seqs().size() < 3) {
            const auto seq = s.get_new_seq(1);
            QVERIFY(seq);
            m_win->save_seq_rec(*seq, EditMode::Add, std::nullopt);
        }
        QCOMPARE(s.rec_seqs().size(), 3);
        // Zero-based indexes 0 and 2 show up in the journal as seq(1, 3).
        m_win->delete_conf_seq_ordidxs({0, 2});
        // The count 1234 is written with a thousands separator as "1,234".
        m_win->report_fasn_recs_export(QDate(2026, 1, 1), QDate(2026, 3, 31), S("csv"), 1234);
        // The password is only re-stored here; the line below shows it masked.
        m_win->update_user_pwd(0, Record{{S("adminpwd"), s.operator_.value(S("adminpwd"))}});
        // An empty value is masked just like a real one.
        m_win->update_acs_pwds(Record{{S("acs_setup_pwd"), S("")}, {S("acs_data_pwd"), S("1234")}});
        const QStringList lines = m_journal->lines();
        QVERIFY2(lines.contains(S("Add job(4) rec")), qPrintable(lines.join(u'\n')));
        QVERIFY(lines.contains(S("Add job(4).seq(3) rec")));
        QVERIFY(lines.contains(S("Delete job(4).seq(1, 3)")));
        QVERIFY(lines.contains(S("Export fastening data recs from 2026-01-01 to 2026-03-31 with "
                                 "csv format done, total 1,234 recs")));
        QVERIFY(lines.contains(S("Admin password updated: {'adminpwd': '****'}")));
        QVERIFY(lines.contains(S("System access passwords updated: {'acs_setup_pwd': '****', "
                                 "'acs_data_pwd': '****'}")));
        // No line anywhere contains the actual administrator password.
        for (const QString &l : lines)
            QVERIFY2(!l.contains(s.operator_.value(S("adminpwd")).toString()), qPrintable(l));
    }

    // A failed login through the login dialog journals the account tried,
    // never the password.
    void failed_login_is_journalled_without_password()
    {
        logout();
        auto *box = m_win->findChild<LoginBox *>();
        QVERIFY(box);
        // The policy set here is replaced by the configured one at the end of the slot.
        box->set_retry({0, 0, 0});
        m_journal->clear();
        m_win->activateWindow();
        // Logged out, the button opens the login dialog.
        m_win->login_button()->click();
        QTRY_VERIFY(box->isVisible());
        QTest::keyClicks(box->leName, S("admin"));
        QTest::keyClicks(box->lePwd, S("99998888"));
        box->btnLogin->click();
        QVERIFY(!store().logined);
        // One Warning line that names the account tried and nothing else.
        QCOMPARE(m_journal->lines(), QStringList{S("'admin' login fail")});
        QCOMPARE(m_journal->levels(), QList<int>{LogLevel::Warning});
        close_boxes();
        box->set_retry(PwdRetryPolicy::configured());
    }

    void refused_operation_changes_nothing()
    {
        logout();
        Store &s = store();
        // Snapshots of the jobs and sequences, compared after the refused calls.
        const auto jobs = s.rec_jobs();
        const auto seqs = s.rec_seqs();
        Record job = s.rec_jobs().first();
        job.insert(S("job_id"), qint64(9));
        QSignalSpy added(m_win.get(), &AppWin::signal_conf_job_added);
        QSignalSpy cnt(m_win.get(), &AppWin::signal_conf_seq_cnt_changed);
        // A page left open after the logout reaches none of these.
        QVERIFY(!m_win->save_job_rec(job, EditMode::Add));
        QVERIFY(!m_win->copy_job(9, S("JOB-9")));
        QVERIFY(!m_win->delete_conf_jobs({int(s.rec_jobs().firstKey())}));
        QVERIFY(!m_win->enable_conf_seq_ordidx(0, false));
        QVERIFY(!m_win->delete_conf_seq_ordidxs({0}));
        // Copying to one past the last sequence would be a valid target if the call were allowed.
        QVERIFY(!m_win->copy_seq(int(seqs.size()) + 1, 50, S("SEQ-X")));
        // The swap answers a pair whose first part is empty when refused.
        QVERIFY(m_win->swap_conf_seq_ordidx(0, 1).first.isEmpty());
        QVERIFY(!m_win->copy_step(2, 4, S("STEP-X")));
        QVERIFY(!m_win->delete_conf_step_ordidxs({0}));
        QCOMPARE(s.rec_jobs(), jobs);
        QCOMPARE(s.rec_seqs(), seqs);
        QCOMPARE(added.size(), 0);
        QCOMPARE(cnt.size(), 0);
    }

    // Barcode writes check their right themselves, and a scanned text
    // cannot break a journal line.
    void barcode_writes_need_the_right_and_keep_the_journal_whole()
    {
        Store &s = store();
        // A quote and a line break in the barcode test how the journal line is written.
        const QString text = S("A'B\nC");
        const Record rule{{S("barcode"), text}, {S("selected_job"), s.rec_jobs().firstKey()}};
        logout();
        // Logged out, the write is refused and no rule is stored.
        QVERIFY(!m_win->save_bc_rec(rule, false));
        QVERIFY(!s.rec_bc(text));
        login_admin();
        QVERIFY(m_win->save_bc_rec(rule, false));
        QVERIFY(s.rec_bc(text));
        logout();
        // Logged out, the delete is refused and the rule stays stored.
        QVERIFY(!m_win->delete_bc_recs({text}));
        QVERIFY(s.rec_bc(text));
        login_admin();
        m_journal->clear();
        // The row id is read before the delete, because the expected line names it.
        const qint64 rowid = s.rec_bc(text)->value(S("rowid")).toLongLong();
        QVERIFY(m_win->delete_bc_recs({text}));
        QVERIFY(!s.rec_bc(text));
        // One journal entry: a real line break follows the header, while the barcode's quote and
        // line break are escaped with backslashes, so the scanned text cannot start a line of its
        // own.
        QCOMPARE(
            m_journal->lines(),
            QStringList{S("Delete barcode 1 rec(s):\nrowid=%1 barcode='A\\'B\\nC'").arg(rowid)});
    }

    void failed_store_operation_is_caught_and_changes_nothing()
    {
        login_admin();
        Store &s = store();
        const auto jobs = s.rec_jobs();
        QSignalSpy added(m_win.get(), &AppWin::signal_conf_job_added);
        // The store refuses a job beyond the last id before it writes.
        Record job = s.rec_jobs().first();
        job.insert(S("job_id"), qint64(101));
        // Both calls are refused before any write; each opens an error box, so at least two boxes
        // exist afterwards.
        QVERIFY(!m_win->save_job_rec(job, EditMode::Add));
        QVERIFY(!m_win->copy_job(101, S("JOB-101")));
        QCOMPARE(s.rec_jobs(), jobs);
        QCOMPARE(added.size(), 0);
        const QList<MsgBox *> boxes = m_win->findChildren<MsgBox *>();
        QVERIFY(boxes.size() >= 2);
        for (MsgBox *b : boxes)
            b->close();
    }

    // Only the store's own set-up of a new database may create a job
    // without a right; a creation at any other time is checked and refused.
    void creating_a_job_needs_the_right()
    {
        Store &s = store();
        Record job = s.rec_jobs().first();
        job.insert(S("job_id"), qint64(9));
        logout();
        m_journal->clear();
        // Logged out, a Create is refused with one Warning line and job 9 does not appear.
        m_win->save_job_rec(job, EditMode::Create);
        QVERIFY(!s.rec_jobs().contains(9));
        QCOMPARE(m_journal->levels(), QList<int>{LogLevel::Warning});
        // With the right, the store still creates no job outside its set-up
        // and never over a stored one.
        login_admin();
        // With the right, a Create aimed at an existing id leaves that job's name unchanged.
        job.insert(S("job_id"), s.rec_jobs().firstKey());
        job.insert(S("job_name"), S("OVER"));
        m_win->save_job_rec(job, EditMode::Create);
        QVERIFY(s.rec_jobs().first().value(S("job_name")).toString() != S("OVER"));
        close_boxes();
    }

    // A box's mode colour holds under the main window's style sheet ("Login
    // Failed" is red, not the sheet's white).
    void box_colours_under_the_window_sheet_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QColor>("colour");
        // Each row gives a message mode and the text colour its box must show.
        QTest::newRow("norm") << QString(MB_NORM) << QColor(S("#ff0000"));
        QTest::newRow("warn") << QString(MB_WARN) << QColor(S("#ffb570"));
        QTest::newRow("alert") << QString(MB_ALERT) << QColor(S("#ffb0b0"));
        // Without a colour of its own the box takes the window's.
        QTest::newRow("info") << QString(MB_INFO) << QColor(S("#ffffff"));
    }
    void box_colours_under_the_window_sheet()
    {
        QFETCH(QString, mode);
        QFETCH(QColor, colour);
        MsgBoxOpts o;
        o.mode = mode;
        MsgBox *box = m_win->open_msgbox(S("text"), {}, {MBB_OK}, o);
        // Polishing applies the style sheets now, so the palette read below is the one the sheets
        // produce.
        box->ensurePolished();
        box->text_label()->ensurePolished();
        QCOMPARE(box->text_label()->palette().color(QPalette::WindowText), colour);
        box->close();
    }

    void login_failure_box()
    {
        logout();
        const int first = lang().id();
        for (int id = 0; id < 3; ++id) {
            m_win->change_lang(id, true);
            // An unknown account fails, and the window's login opens the failure box.
            const auto [done, acc] = store().login(S("nobody"), S("99998888"));
            m_win->login(done, acc);
            MsgBox *box = newest_box();
            QVERIFY(box);
            QCOMPARE(box->text_label()->palette().color(QPalette::WindowText),
                     QColor(S("#ff0000")));
            // The box text is the station's own text for LOGIN_FAIL in the language in force.
            QVERIFY(box->text_label()->text().contains(fent(S("LOGIN_FAIL"))));
            grab_box(box, S("box-login-fail-%1").arg(id));
            close_boxes();
        }
        m_win->change_lang(first, true);
    }

    // A store failure shows the station's own text in the user's language;
    // the store's English text stays in the log.
    void store_failure_shows_the_stations_text()
    {
        login_admin();
        const int first = lang().id();
        for (int id = 0; id < 3; ++id) {
            m_win->change_lang(id, true);
            Record job = store().rec_jobs().first();
            // Updating job 77 makes the store fail; the box must show the station's save-error
            // text in the current language, in alert mode, without the store's English wording.
            job.insert(S("job_id"), qint64(77));
            m_win->save_job_rec(job, EditMode::Update);
            MsgBox *box = newest_box();
            QVERIFY(box);
            const QString text = box->text_label()->text();
            QVERIFY2(text.contains(fent(S("ERR_STORE_SAVE"))), qPrintable(text));
            QVERIFY2(!text.contains(S("not stored")), qPrintable(text));
            QCOMPARE(box->mode().title_key, S("MB_ALERT"));
            grab_box(box, S("box-store-error-%1").arg(id));
            close_boxes();
        }
        m_win->change_lang(first, true);
    }

    void server_port_change_restarts_the_server_once()
    {
        login_admin();
        const int before = m_win->main_worker()->tool_port();
        Record dev{{S("device_name"), S("Bench A")}};
        // A change that leaves the port alone keeps the server where it is; the short wait lets a
        // wrongly scheduled restart show.
        m_win->update_sys_settings(dev);
        QTest::qWait(200);
        QCOMPARE(m_win->main_worker()->tool_port(), before);
        const int port = free_port();
        // A new free port restarts the tool server, which then listens on that port.
        m_win->update_sys_settings(Record{{S("server_port"), qint64(port)}});
        QTRY_COMPARE_WITH_TIMEOUT(m_win->main_worker()->tool_port(), port, kWait);
    }

    // A port another program holds is refused before anything changes: the
    // error box names it, nothing is stored, the language stays, and the
    // tool server keeps its port.
    void a_port_in_use_is_refused()
    {
        login_admin();
        Store &s = store();
        const int before = m_win->main_worker()->tool_port();
        const Record dev = s.device;
        const int lang_before = lang().id();
        const qsizetype journal_before = m_journal->lines().size();
        QTcpServer other;
        // Port 0 asks the system for any free port; this server then holds it for the rest of the
        // slot.
        QVERIFY(other.listen(QHostAddress::AnyIPv4, 0));
        const int port = other.serverPort();
        // The language change travels in the same request and must be refused together with the
        // port.
        QVERIFY(!m_win->update_sys_settings(Record{
            {S("server_port"), qint64(port)}, {S("language"), qint64((lang_before + 1) % 3)}}));
        MsgBox *box = newest_box();
        QVERIFY(box);
        QVERIFY(box->text_label()->text().contains(
            fent(S("ERR_PORT_UNUSABLE"),
                 {{S("val"), port}, {S("old"), dev.value(S("server_port")).toLongLong()}})));
        grab_box(box, S("box-port-in-use-%1").arg(lang_before));
        close_boxes();
        QCOMPARE(s.device, dev);
        QCOMPARE(lang().id(), lang_before);
        QTest::qWait(200);
        QCOMPARE(m_win->main_worker()->tool_port(), before);
        // No line written during this slot reports changed settings.
        QVERIFY(!m_journal->lines()
                     .mid(journal_before)
                     .join(u'\n')
                     .contains(S("System settings changed")));
    }

    // A write the database refuses: each settings operation answers false
    // after the error box, and memory (rows, language, login) stays as it
    // was.
    void a_failed_settings_write_changes_nothing()
    {
        login_admin();
        Store &s = store();
        const Record dev = s.device;
        const Record op = s.operator_;
        const int lang_before = lang().id();
        const qsizetype journal_before = m_journal->lines().size();
        // Temporary triggers make every update of the device and operator tables abort with an
        // error, before any row changes.
        for (const char *t : {"device", "operator"})
            s.wt_dbi->execute(SqlStmt(S("CREATE TEMP TRIGGER t_fail_%1 BEFORE UPDATE ON main.%1 "
                                        "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")
                                          .arg(S(t))));
        QVERIFY(!m_win->update_sys_settings(Record{
            {S("device_name"), S("Other")}, {S("language"), qint64((lang_before + 1) % 3)}}));
        QVERIFY(!m_win->update_acs_pwds(Record{{S("skip_pwd"), S("2468")}}));
        QVERIFY(!m_win->update_user_pwd(1, Record{{S("u1pwd"), S("1357")}}));
        // All four operations answer false, and the last box shows the save-error text.
        QVERIFY(!m_win->update_user_perm(0, Record{{S("adminpwd"), S("13572468")}}));
        MsgBox *box = newest_box();
        QVERIFY(box);
        QVERIFY(box->text_label()->text().contains(fent(S("ERR_STORE_SAVE"))));
        close_boxes();
        // The triggers are dropped so the database takes writes again.
        for (const char *t : {"device", "operator"})
            s.wt_dbi->execute(SqlStmt(S("DROP TRIGGER temp.t_fail_%1").arg(S(t))));
        QCOMPARE(s.device, dev);
        QCOMPARE(s.operator_, op);
        QCOMPARE(lang().id(), lang_before);
        // The logged-in account still holds the administrator password from before.
        QCOMPARE(s.acc.pwd, op.value(S("adminpwd")).toString());
        const QString journal = m_journal->lines().mid(journal_before).join(u'\n');
        QVERIFY(!journal.contains(S("System settings changed: ")));
        // No settings line was written, and neither new password appears in the journal.
        QVERIFY(!journal.contains(S("1357")) && !journal.contains(S("2468")));
        // Stored again once the database takes writes.
        QVERIFY(m_win->update_acs_pwds(Record{{S("skip_pwd"), S("2468")}}));
        QCOMPARE(s.operator_.value(S("skip_pwd")).toString(), S("2468"));
        // The last line names the changed key but not its value.
        QVERIFY(m_journal->lines().last().contains(S("skip_pwd")));
        QVERIFY(!m_journal->lines().last().contains(S("2468")));
        // Clears skip_pwd again so that the value set above does not stay stored.
        QVERIFY(m_win->update_acs_pwds(Record{{S("skip_pwd"), QVariant()}}));
    }

    // Last: the window closes.
    void restart_releases_the_lock_first()
    {
        login_admin();
        MainWin *w = m_win.get();
        // The action records whether the main worker had already finished when it ran.
        m_win->request_restart([this, w] {
            // Runs once the workers have stopped.
            m_restart_steps << (w->main_worker()->state() == QThreadWorker::RunState::Finished
                                    ? S("action")
                                    : S("action, workers running"));
        });
        // The window is hidden and the finish flag is set as soon as the restart is asked for.
        QVERIFY(!m_win->isVisible());
        QVERIFY(AppWin::finish_event().load());
        // Once the window is destroyed both callbacks have run, the action first; the relaunch
        // entry would read "lock held" had the lock still been taken at that point.
        m_win.reset();
        QCOMPARE(m_restart_steps, (QStringList{S("action"), S("relaunch")}));
    }
};

// QTEST_MAIN provides main and the application object; the moc include is needed because this
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TstMainWin)
#include "tst_mainwin.moc"
