// The main window's life: construction, the completion of start-up at
// `ready`, the consoles, the 1-second routine, the ordered shutdown and the
// restart.

#include "shell/mainwin.h"

#include "core/textlit.h"

#include "core/appdefs.h"
#include "core/appver.h"
#include "core/debug.h"
#include "core/dumper.h"
#include "core/env.h"
#include "core/hostutils.h"
#include "core/lang.h"
#include "core/vertag.h"
#include "db/dbi.h"
#include "link/tcpserv.h"
#include "modbus/mbus_worker.h"
#include "qtx/dimiconbtn.h"
#include "qtx/historylineedit.h"
#include "qtx/msgbox.h"
#include "qtx/spinner.h"
#include "qtx/wxutils.h"
#include "shell/applock.h"
#include "shell/appstyle.h"
#include "shell/consolelogs.h"
#include "shell/debugvars.h"
#include "shell/interrupt.h"
#include "shell/loginbox.h"
#include "shell/maintabs.h"
#include "shell/peekcon.h"
#include "shell/toollampbar.h"
#include "store/localsess.h"
#include "store/store.h"
#include "views/data/graphpage.h"
#include "views/jobs/copybox.h"
#include "views/jobs/stepconf.h"
#include "views/tools/sajobsetup.h"
#include "workers/dataresync.h"
#include "workers/mainworker.h"
#include "workers/promptstop.h"
#include "workers/stopdeadline.h"
#include "workers/workerstop.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QSpacerItem>
#include <QStatusBar>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Once the station stops, the results the window stores itself (when the
// row writer could not start) get at most this long from then, every wait
// for the year's file included: what is left stays in the result journal,
// stored at the next start. As for the row writer's own stop, the station
// ends within 2 s of a SIGTERM.
constexpr int kStopStoreMsecs = 1000;

// Starts the program again as it was started: `command` begins with the
// name it was started by (the launcher, or a link to it whose name sets the
// mode), which is found as the start found it: a path from the working
// folder, which the station never changes, or a name on PATH. So the new
// process holds the stop signals back while it loads, as at a start, and
// runs in the same mode; it starts with them held already, so that one
// sent before the launcher's first instruction waits for the station's
// handler too. Only when that name starts nothing any more is the station
// program itself started, so that a restart never ends the station.
void relaunch_self(QStringList command)
{
    const QString started_as = command.isEmpty() ? QString() : command.takeFirst();
    if (!started_as.isEmpty() && start_detached(started_as, command, StopSignals::Held)) return;
    peekwarn("restart: the program cannot be started as it was started:", started_as);
    if (!start_detached(QCoreApplication::applicationFilePath(), command, StopSignals::Held))
        peekerr("restart: the program could not be started");
}

} // namespace

bool developer_build()
{
#ifdef TAVO_DEVELOPER_BUILD
    return true;
#else
    return false;
#endif
}

// ---- Construction ---------------------------------------------------------------

MainWin::MainWin(QApplication *app, SingletonAppLock *applock, LoggerPtr noter, MainWinOptions opts)
    : AppWin(app), m_opts(std::move(opts)), m_applock(applock)
{
    setup_loggers(noter);

    if (env().ENV_FOR_DEV) {
        peek("======== App Environmet ========");
        peek("Qt", qVersion(), "QCustomPlot", "2.1");
        for (const QString &line : env().env_paths_report())
            peek(line);
    }
    peek("======== AppWin started ========");

    m_journal = make_events_noter(env()).logr;

    create_workers();
    m_stop = std::make_shared<StopDeadline>(kStopStoreMsecs);
    // A SIGTERM can come while this thread waits for the year's file (its
    // commits are tried again while another program holds the file): the
    // wait sees it, and the stop's time counts from then.
    store().set_fasn_busy_cancel([stop = m_stop] {
        if (prompt_stop_requested()) stop->arm();
        return stop->passed();
    });
    for (MsgWorker *w : {static_cast<MsgWorker *>(m_worker), static_cast<MsgWorker *>(m_dr_worker),
                         static_cast<MsgWorker *>(m_mb_worker)})
        if (w)
            connect(w, &MsgWorker::signal_post, this, &MainWin::on_worker_post,
                    Qt::QueuedConnection);
    store().host_ip = m_worker->get_tcpserv_ip();

    setWindowTitle(S("%1 Ver. %2 %3")
                       .arg(QString::fromUtf8(VENDOR_CONFIG.app_name), QString::fromUtf8(APP_VER),
                            QString::fromUtf8(APP_VERTAG)));
    setWindowIcon(QIcon(image_path(S("logo.png"))));

    setup_form();
    m_lampbar = new ToolLampBar(layToolLamps, this);
    m_lbCurrTime = new QLabel(this);
    statusBar()->addPermanentWidget(m_lbCurrTime);

    connect(btnLang, &QPushButton::clicked, this, [this] { change_lang((lang().id() + 1) % 3); });
    connect(btnShutdown, &QPushButton::clicked, this, &MainWin::on_click_shutdown);
    m_loginbox = new LoginBox(this);
    connect(btnLogin, &QPushButton::clicked, this, &MainWin::on_click_login);

    m_debug_cmds = read_history_file(env().PATH_DEBUGCON_CMDS_JSON);
    fill_debug_vars();

    m_curr_mainpage = wxMainBase;
    create_standing_pages();
    m_loading = new Spinner(this, main_spinner_opts());
    set_loading(m_loading);
    m_s1timer = new QTimer(this);
    m_s1timer->setInterval(1000);
    connect(m_s1timer, &QTimer::timeout, this, &MainWin::routine_1s);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWin::on_quit);

    m_lbCurrTime->setText(QTime::currentTime().toString(S("hh:mm:ss")));
    if (QToolBar *tb = findChild<QToolBar *>()) tb->hide();
    if (m_opts.fullscreen)
        showFullScreen();
    else
        show();
    m_msgbox_mngr = new WindowModalManager(this);
    m_copybox = new CopyBox(this);

    m_worker->start();
    if (m_mb_worker) m_mb_worker->start();
    m_dr_worker->start();
    peek("MainWindow starts running", QThreadWorker::curr_thread());
    // After the window's own show, so that the console comes up over it; the
    // mode is asked then, as F12 asks it.
    if (m_opts.open_console)
        QTimer::singleShot(0, this, [this] {
            if (!debug_mode()) return;
            open_peekcon();
            peek("output console opened at start");
        });
    // From here on an interrupt closes the window without a question, at
    // once, whatever the window is doing (start-up included).
    InterruptWatch::set_action([this] { close_by_interrupt(); });
}

MainWin::~MainWin()
{
    InterruptWatch::set_action({});
    // Runs when the event loop never quit (a test): the same order.
    if (!m_quit_done) on_quit();
    m_logs.reset();
    delete m_debugcon;
    delete m_logviewer;
    delete m_worker;
    delete m_dr_worker;
    delete m_mb_worker;
}

void MainWin::setup_loggers(const LoggerPtr &noter)
{
    m_logs = std::make_unique<ConsoleLogs>(
        env(), noter, ConsoleLogsOptions{m_opts.redirect_stdio, m_opts.redirect_stdio});
    m_peekcon = m_logs->peekcon();
    m_mbuscon = m_logs->mbuscon();
    m_logr = m_logs->app_logr();
}

void MainWin::create_workers()
{
    MainWorker::Options wo = MainWorker::Options::from_env();
    if (m_opts.db_path) wo.db_path = *m_opts.db_path;
    if (m_opts.host_ip) wo.host_ip = *m_opts.host_ip;
    if (m_opts.tool_port) wo.port = *m_opts.tool_port;
    if (m_opts.journal) wo.journal = *m_opts.journal;
    wo.log_datasync = m_opts.log_datasync;
    try {
        m_worker = new MainWorker(store(), m_logr, wo);
        m_worker->setObjectName(S("mainworker"));
        DataResyncWorker::Options ro;
        ro.log_datasync = m_opts.log_datasync;
        m_dr_worker = new DataResyncWorker(store(), ro);
        m_dr_worker->setObjectName(S("dataresyncworker"));
        // Rows go to the year's file without waiting for this window.
        m_worker->set_writer(m_dr_worker->sink());
    } catch (const ServerHostError &e) {
        peekerr("MainWin: workers cannot be created:", e.message());
        delete m_worker;
        m_worker = nullptr;
        throw TavoError(S("ERR_NO_NETWORK"));
    }
    ModbusWorker::Options mo;
    if (m_opts.mbus_port) mo.port = quint16(*m_opts.mbus_port);
    auto *mb = new ModbusWorker(mbusdata(), mo);
    mb->setObjectName(S("modbusworker"));
    mb->init(m_logs->mbus_handlers());
    // The gateway reaches the tools through the main worker, whose answers
    // come back through the gateway's queue.
    mb->link(*m_worker);
    m_mb_sink = mb->queue();
    m_mb_worker = mb;
}

void MainWin::setup_form()
{
    resize(1280, 800);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setStyleSheet(mainwin_qss());

    auto *central = new QWidget(this);
    central->setObjectName(S("centralwidget"));
    auto *vlay = new QVBoxLayout(central);
    vlay->setContentsMargins(0, 0, 0, 0);
    vlay->setSpacing(0);

    wxNavbar = new QWidget(central);
    wxNavbar->setObjectName(S("wxNavbar"));
    wxNavbar->setMinimumHeight(42);
    auto *nav = new QHBoxLayout(wxNavbar);
    nav->setContentsMargins(15, 5, 15, 5);
    nav->setSpacing(13);

    auto *wxNavFunc = new QWidget(wxNavbar);
    wxNavFunc->setObjectName(S("wxNavFunc"));
    auto *left = new QHBoxLayout(wxNavFunc);
    left->setContentsMargins(0, 0, 0, 0);
    btnLang = new QPushButton(wxNavFunc);
    btnLang->setObjectName(S("btnLang"));
    btnLang->setMinimumSize(32, 32);
    btnLang->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    left->addWidget(btnLang);
    wxTools = new QWidget(wxNavFunc);
    wxTools->setObjectName(S("wxTools"));
    wxTools->setMaximumWidth(400);
    QSizePolicy tp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    tp.setHorizontalStretch(2);
    wxTools->setSizePolicy(tp);
    layToolLamps = new QHBoxLayout(wxTools);
    layToolLamps->setContentsMargins(0, 0, 0, 0);
    layToolLamps->setSpacing(0);
    left->addWidget(wxTools);
    left->addStretch();
    nav->addWidget(wxNavFunc, 1);

    lbToolName = new QLabel(wxNavbar);
    lbToolName->setObjectName(S("lbToolName"));
    lbToolName->setAlignment(Qt::AlignCenter);
    QSizePolicy np(QSizePolicy::Preferred, QSizePolicy::Preferred);
    np.setHorizontalStretch(3);
    lbToolName->setSizePolicy(np);
    nav->addWidget(lbToolName, 1);

    auto *wxRight = new QWidget(wxNavbar);
    auto *right = new QHBoxLayout(wxRight);
    right->setContentsMargins(0, 0, 0, 0);
    right->addStretch();
    btnLogin = new DimIconBtn(wxRight);
    btnLogin->setObjectName(S("btnLogin"));
    btnLogin->setMinimumWidth(120);
    btnLogin->setMaximumSize(160, 36);
    QFont bf = btnLogin->font();
    bf.setPointSize(12);
    bf.setBold(true);
    btnLogin->setFont(bf);
    btnLogin->setIcon(QIcon(S(":/icons/user")));
    btnLogin->setIconSize(QSize(24, 24));
    btnLogin->setup_disabled_icon_opacity();
    right->addWidget(btnLogin);
    btnShutdown = new QPushButton(wxRight);
    btnShutdown->setObjectName(S("btnShutdown"));
    btnShutdown->setMinimumSize(32, 32);
    btnShutdown->setMaximumWidth(32);
    btnShutdown->setIcon(QIcon(S(":/icons/shutdown")));
    right->addWidget(btnShutdown);
    btnDebugCon = new QPushButton(S("偵"), wxRight);
    btnDebugCon->setObjectName(S("btnDebugCon"));
    right->addWidget(btnDebugCon);
    nav->addWidget(wxRight, 1);
    vlay->addWidget(wxNavbar, 1);

    wxMain = new QWidget(central);
    wxMain->setObjectName(S("wxMain"));
    wxMain->setStyleSheet(S("#wxMain{background:#000;}"));
    wxMain->setAttribute(Qt::WA_StyledBackground);
    layMain = new QVBoxLayout(wxMain);
    layMain->setContentsMargins(0, 0, 0, 0);
    layMain->setSpacing(0);
    wxMainBase = new QWidget(wxMain);
    wxMainBase->setObjectName(S("wxMainBase"));
    auto *baselay = new QVBoxLayout(wxMainBase);
    auto *baselabel = new QLabel(wxMainBase);
    baselabel->setEnabled(false);
    baselabel->setAlignment(Qt::AlignCenter);
    baselay->addWidget(baselabel);
    layMain->addWidget(wxMainBase);
    vlay->addWidget(wxMain, 15);
    setCentralWidget(central);

    statusBar()->setStyleSheet(S("QStatusBar{background:#555555;}"));
    auto *tb = new QToolBar(this);
    addToolBar(tb);

    wxTools->setVisible(!env().ENVS.SA);
    btnShutdown->setVisible(env().ENV_FOR_DEV);
    btnShutdown->setEnabled(false);
    btnDebugCon->hide();
    retranslate_win();
}

void MainWin::retranslate_win()
{
    btnLang->setText(lang().symbol());
    if (!store().logined) btnLogin->setText(fent(S("LOGIN")));
    statusBar()->clearMessage();
    if (m_loginbox) m_loginbox->retranslate();
}

void MainWin::fill_debug_vars()
{
    m_debug_vars.insert(S("w"), QVariant::fromValue<QObject *>(this));
    m_debug_vars.insert(S("m"), QVariant::fromValue<QObject *>(m_worker));
    m_debug_vars.insert(S("mb"), QVariant::fromValue<QObject *>(m_mb_worker));
    m_debug_vars.insert(S("dr"), QVariant::fromValue<QObject *>(m_dr_worker));
    m_debug_vars.insert(S("ENVS"), QVariantMap{{S("SA"), env().ENVS.SA},
                                               {S("SHOW_CURVE_DATA"), env().ENVS.SHOW_CURVE_DATA}});
    m_debug_vars.insert(debug_helper_vars(store(), developer_build(), this));
}

void MainWin::create_standing_pages()
{
    m_step_conf_page = new StepConf(this, wxMain);
    m_sajob_setup_page = new SaJobSetup(this, wxMain);
    auto *curve = new GraphPage(this, true, wxMain);
    curve->hide();
    m_curve_page = curve;
}

QPushButton *MainWin::login_button() const
{
    return btnLogin;
}

// ---- Journal and language ---------------------------------------------------------

void MainWin::log_event(const QString &msg, const QString &level)
{
    static const QHash<QString, int> levels{{S("debug"), LogLevel::Debug},
                                            {S("info"), LogLevel::Info},
                                            {S("warn"), LogLevel::Warning},
                                            {S("error"), LogLevel::Error}};
    m_journal->log(levels.value(level, LogLevel::Info), msg);
}

void MainWin::post_event(const QString &msg, const QString &level, std::optional<int> show)
{
    log_event(msg, level);
    if (show) statusBar()->showMessage(msg, *show);
}

void MainWin::post_event(const QString &key, const GlosValues &values, const QString &level,
                         std::optional<int> show)
{
    post_event(fent(key, values), level, show);
}

void MainWin::change_lang(int langid, bool signal_only)
{
    const int id = int(((langid % 3) + 3) % 3);
    lang().setup(id);
    if (!signal_only) {
        try {
            store().set_device_lang(id);
        } catch (const std::exception &e) {
            peekerr("change_lang: the language could not be stored:", e);
        }
    }
    retranslate_win();
    emit signal_lang_changed();
}

// ---- Start-up at `ready` ------------------------------------------------------------

void MainWin::on_ready()
{
    if (m_ready) return;
    Store &s = store();
    s.setup_for_appwin(*this);

    const QVariant sess_lang = s.sess ? s.sess->get(S("app/lang")) : QVariant();
    if (sess_lang.isValid() && !sess_lang.isNull())
        change_lang(int(sess_lang.toLongLong()));
    else
        change_lang(int(s.device.value(S("language")).toLongLong()), true);

    m_debug_vars.insert(S("d"), QVariant::fromValue(static_cast<void *>(s.wt_dbi.get())));
    for (int pos = 0; pos < MAX_REG_TOOLS; ++pos) {
        RegToolPtr reg;
        {
            const auto lock = s.mutex.scope();
            reg = s.reg_tool_pos[std::size_t(pos)];
        }
        if (!reg) continue;
        const QString name = reg->rec.value(S("tool_name")).toString();
        m_lampbar->set_reg_lamp(pos, name, s.check_reg_tool_state(reg));
    }

    m_maintabs = new MainTabs(this);
    m_ready = true;
    expose_mainpage(m_maintabs, nullptr);
    install_shortcuts();
    check_disk_space();
    btnShutdown->setEnabled(true);
    m_tcp_serv_closed = false;
    m_s1timer->start();
    statusBar()->showMessage(S("Ready"));
}

void MainWin::check_disk_space()
{
    const auto sp = check_storage_space(S("/"));
    if (!sp) return;
    const qint64 limit = store().device.value(S("diskfull_warning")).toLongLong();
    if (sp->used_pct < limit) return;
    open_warnbox(fent(S("DISK_SPACE_WARN"), {{S("free"), sp->free_gb},
                                             {S("free_ratio"), sp->free_pct},
                                             {S("used"), sp->used_gb},
                                             {S("used_ratio"), sp->used_pct}}),
                 {}, 0, {}, {});
}

void MainWin::routine_1s()
{
    m_lbCurrTime->setText(QTime::currentTime().toString(S("hh:mm:ss")));
    const QStringList expired = store().check_curve_rec_expired();
    if (!expired.isEmpty())
        post_main({.id = WorkerMsgId::close_conns, .sns = expired, .text = S("鎖附逾時")});
}

// ---- Buttons and consoles --------------------------------------------------------------

void MainWin::on_click_login()
{
    Store &s = store();
    if (!s.logined) {
        m_loginbox->open();
        return;
    }
    s.logout();
    end_debug_mode();
    btnLogin->setText(fent(S("LOGIN")));
    emit signal_login_changed(nullptr);
}

void MainWin::on_click_shutdown()
{
    if (m_tcp_serv_closed) {
        m_tcp_serv_closed = false;
        btnShutdown->setStyleSheet(S("background:#fff"));
        post_main({.id = WorkerMsgId::serv_startup});
    } else {
        m_tcp_serv_closed = true;
        btnShutdown->setStyleSheet(S("background:#f00"));
        post_main({.id = WorkerMsgId::serv_shutdown});
    }
}

void MainWin::open_peekcon()
{
    m_peekcon->pop_up();
}

// ---- Close, quit and restart --------------------------------------------------------------

void MainWin::close_by_interrupt()
{
    m_close_confirmed = true;
    QApplication::closeAllWindows();
    // The loop ends even when a window stays (one that refused to close).
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void MainWin::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    if (!(env().ENV_FOR_DEV || m_restart_req || m_close_confirmed)) {
        event->ignore();
        MsgBoxOpts o;
        o.pos = POS_CENTER;
        open_quesbox(
            fent(S("EXIT_APP")), {},
            [this](const MsgBoxResult &r) {
                if (r.code != MBB_CONFIRM.code) return;
                m_close_confirmed = true;
                close();
            },
            o);
        return;
    }
    m_closing = true;
    event->accept();
    shutdown_steps();
}

void MainWin::shutdown_steps()
{
    AppWin::finish_event().store(true);
    // The workers are told to stop only once the event loop has ended
    // (on_quit): the main worker first, so that its last posts still reach
    // the store and the data-resync worker (see stop_workers).
    m_s1timer->stop();
    m_peekcon->close();
    m_mbuscon->close();
    if (m_debugcon) m_debugcon->close();
    if (m_logviewer) m_logviewer->close();
    // Boxes left open would keep the event loop alive.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && qobject_cast<MsgBox *>(w)) w->close();
}

void MainWin::on_quit()
{
    if (m_quit_done) return;
    m_quit_done = true;
    // Whatever stops the station, what the window still stores has a
    // bounded time from here (from the signal, when a wait saw it first).
    m_stop->arm();
    AppWin::finish_event().store(true);
    m_s1timer->stop();
    stop_workers(m_worker, m_dr_worker, m_mb_worker);
    // The last results the main worker handed over, then the journal is
    // flushed and, with nothing left uncommitted, emptied.
    store_last_results();
    store().set_journal(nullptr);
    try {
        store().deinit_by_appwin();
    } catch (const std::exception &e) {
        peekerr("MainWin: closing the store:", e);
    }
    // The window's connection is closed: a later one (a test's next window)
    // waits its whole time-out again.
    store().set_fasn_busy_cancel({});
    QThreadPool *pool = QThreadPool::globalInstance();
    peek("ThreadPool active:", pool->activeThreadCount());
    if (!pool->waitForDone(STOP_POOL_MSECS))
        peekwarn("MainWin:", pool->activeThreadCount(),
                 "pool tasks still running at the stop are not waited for");
    if (m_restart_req) run_restart();
    peek("======== AppWin finished ========");
}

void MainWin::store_last_results()
{
    Store &s = store();
    if (s.fasn_rows_waiting() == 0) return;
    const std::optional<QString> error = commit_waiting_rows().error;
    if (!error) return;
    peekerr(QStringLiteral("MainWin: %1 results left to the result journal: %2")
                .arg(s.fasn_rows_waiting())
                .arg(*error));
    s.drop_waiting_rows();
}

void MainWin::request_restart(std::function<void()> action)
{
    if (!check_op_right(u"request_restart")) return;
    log_event(S("App restart request"));
    m_restart_req = std::move(action);
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    close();
}

void MainWin::run_restart()
{
    const std::function<void()> action = *m_restart_req;
    if (action) {
        try {
            action();
        } catch (const std::exception &e) {
            peekerr("restart_req error: ", e);
            return;
        } catch (...) {
            peekerr("restart_req error: ", current_exception_text());
            return;
        }
    }
    if (m_applock) m_applock->release();
    if (m_opts.relaunch)
        m_opts.relaunch();
    else
        relaunch_self(m_opts.command.isEmpty() ? QCoreApplication::arguments() : m_opts.command);
}
