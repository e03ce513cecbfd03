// The station's program entry: environment, single-instance lock, start-up
// check of the year's fastening database, application style, main window,
// event loop. Every failure before the event loop ends the process with
// status 1 after a box; nothing of it is journalled (there is no journal yet).
// An interrupt (SIGINT, SIGTERM) before the main window ends the process
// with status 1 too, a box waiting for its answer included.

#include "core/debug.h"
#include "core/dumper.h"
#include "core/env.h"
#include "core/error.h"
#include "core/lang.h"
#include "core/noter.h"
#include "core/qtmsglog.h"
#include "qtx/wxutils.h"
#include "shell/applock.h"
#include "shell/appstyle.h"
#include "shell/earlybox.h"
#include "shell/interrupt.h"
#include "shell/mainwin.h"
#include "shell/startupcheck.h"
#include "store/fasndb.h"
#include "views/frame/resbundle.h"
#include "views/plot/plotstyle.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QThreadPool>

#include <cstdlib>
#include <memory>

namespace {

// What the loggers' files still buffer, written now.
void flush_logs(const QList<LoggerPtr> &loggers)
{
    for (const LoggerPtr &l : loggers) {
        if (!l) continue;
        for (const LogHandlerPtr &h : l->handlers())
            if (const auto f = std::dynamic_pointer_cast<TimedRotatingFileHandler>(h)) f->flush();
    }
}

void error_mgsbox(const QString &msg)
{
    early_box(EarlyBoxKind::Error, fent(QStringLiteral("ERROR")), msg);
}

// The command line: `--mbus-port N` puts the Modbus gateway on another port
// than the standard one (tests, or a second gateway on one host); 0 takes a
// free port. `--open-console` opens the output console once the window shows,
// where F12 would open it (debug mode), so that a bench or a developer sees it
// from the start; elsewhere it does nothing. A malformed command line leaves
// `error` set.
struct Args
{
    MainWinOptions opts;
    QString error;
};

Args parse_args(const QStringList &argv)
{
    Args a;
    QCommandLineParser p;
    const QCommandLineOption mbus_port(QStringLiteral("mbus-port"),
                                       QStringLiteral("Modbus TCP port (0: a free one)."),
                                       QStringLiteral("port"));
    p.addOption(mbus_port);
    const QCommandLineOption open_console(
        QStringLiteral("open-console"),
        QStringLiteral("Open the output console at start (debug mode only)."));
    p.addOption(open_console);
    if (!p.parse(argv)) {
        a.error = p.errorText();
        return a;
    }
    if (p.isSet(mbus_port)) {
        bool ok = false;
        const int port = p.value(mbus_port).toInt(&ok);
        if (!ok || port < 0 || port > 65535) {
            a.error = QStringLiteral("Invalid Modbus port: %1").arg(p.value(mbus_port));
            return a;
        }
        a.opts.mbus_port = port;
    }
    a.opts.open_console = p.isSet(open_console);
    return a;
}

} // namespace

int main(int argc, char *argv[])
{
    // First: no thread exists yet, and a signal from here on is noted.
    install_interrupt_handler();
    try {
        set_env(Env::load(EnvInputs::from_process(QString::fromLocal8Bit(argv[0]))));
    } catch (const std::exception &e) {
        QApplication app(argc, argv);
        InterruptWatch watch;
        QMessageBox::critical(nullptr, QStringLiteral("Error"),
                              env_setup_error_text(QString::fromUtf8(e.what())));
        return 1;
    }

    set_default_background(QColor(QStringLiteral("#fff")));
    set_default_foreground(QColor(QStringLiteral("#666")));
    set_imgdir(env().DIR_IMGS);

    LoggerPtr devlogr;
    if (env().ENV_IN_CODING) {
        devlogr = make_app_noter(env()).logr;
        Dumper::set_default_logr(devlogr);
    }
    install_qt_message_handler();
    lang();

    QApplication app(argc, argv);
    // Until the main window takes over, an interrupt ends every event loop
    // (a box's too) with status 1.
    InterruptWatch watch;
    init_icon_bundle();

    const Args args = parse_args(QApplication::arguments());
    if (!args.error.isEmpty()) {
        error_mgsbox(args.error);
        return 1;
    }

    // One station per data folder, whoever else runs one on the host.
    SingletonAppLock applock(env().DPO_DATABASE);
    if (applock.running()) {
        peekwarn("another station holds", applock.path());
        early_box(EarlyBoxKind::Warning, fent(QStringLiteral("WARN")),
                  fent(QStringLiteral("ERR_APP_IS_RUNNING")));
        return 1;
    }
    // Without the lock nothing tells whether another station uses the
    // folder: the station does not start.
    if (applock.failed()) {
        early_box(EarlyBoxKind::Error, fent(QStringLiteral("ERROR")),
                  applock.refusal_text(lang().id()));
        return 1;
    }
    if (interrupt_requested()) return 1;

    StartupUi ui;
    ui.ask = [](const QString &question) {
        return early_box(EarlyBoxKind::Question, fent(QStringLiteral("MB_ALERT")), question);
    };
    ui.error = error_mgsbox;
    if (!startup_proc(env().DPO_DATABASE, fasndb_current_year(), lang().id(), ui)) return 1;
    if (interrupt_requested()) return 1;

    app.setStyle(new AppToolTipStyle);
    app.setStyleSheet(app_qss());

    std::unique_ptr<MainWin> win;
    try {
        win = std::make_unique<MainWin>(&app, &applock, devlogr, args.opts);
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        error_mgsbox(text.startsWith(QLatin1String("ERR_")) ? fent(text) : text);
        return 1;
    }

    const int rc = app.exec();
    peek("app exit", rc);
    const QList<LoggerPtr> loggers{win->app_logger(), win->journal(), devlogr};
    win.reset();
    // The window gave the pool's tasks, told to finish, a bounded time: the
    // application's end would wait for one still running without a bound.
    // Everything the station keeps is closed by now; the process ends
    // without it.
    if (QThreadPool::globalInstance()->activeThreadCount() > 0) {
        peekwarn("app exit: pool tasks still running are left");
        flush_logs(loggers);
        std::_Exit(0);
    }
    return 0;
}
