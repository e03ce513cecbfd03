// A restart from the interface as the program makes it: the configuration
// page's reset ends the station, and the program is started again from the
// command line it was started with, which the window takes from the
// application as the program's does (this test's application is given the
// command line "<link> --mbus-port 0" for it). So the new process is the
// launcher, under the name the station was started by, with the same
// arguments; it holds the stop signals back while the station's libraries
// load, and has them held from its very first instruction. A terminate
// signal sent the moment the new process exists (before its exec, as a
// rule) ends it with the status of a stop before the main window (1), never
// with the system's end of the signal, try after try. The name is a link to
// the launcher (TAVO_BENCH_EXE), as a debug-mode start uses one; the year's
// file of another version holds the new station at its start-up question,
// so that the signal comes before its window however busy the machine. The
// new process is detached from this one (a fork of this one starts a
// session and forks the process that runs the program); this test adopts
// it (a child subreaper) to read how it ended.

#include "adminlogin.h"
#include "core/appdefs.h"
#include "core/env.h"
#include "core/filefd.h"
#include "core/lang.h"
#include "core/textlit.h"
#include "db/dbi.h"
#include "qtx/fontset.h"
#include "qtx/msgbox.h"
#include "shell/applock.h"
#include "shell/interrupt.h"
#include "shell/mainwin.h"
#include "store/fasndb.h"
#include "store/store.h"
#include "support/sigtermstate.h"
#include "views/data/confdata.h"
#include "views/frame/resbundle.h"
#include "winoptions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kWait = 20000;
// Restarts, each stopped at once.
constexpr int kTries = 3;

// What /proc/<pid>/<what> holds (its first 4 KiB); empty when it cannot be
// read. Plain system calls: the watch below has to see a process within
// the moments between its fork and its exec.
QByteArray read_proc(qint64 pid, const char *what)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/%s", static_cast<long long>(pid), what);
    const FileFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    char buf[4096];
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    return n > 0 ? QByteArray(buf, n) : QByteArray();
}

// The arguments of process `pid` as it was started, its name first.
QStringList cmdline(qint64 pid)
{
    QStringList out;
    for (const QByteArray &a : read_proc(pid, "cmdline").split('\0'))
        out << QString::fromLocal8Bit(a);
    if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
}

// The program process `pid` runs; empty once it has ended.
QByteArray exe_of(qint64 pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/exe", static_cast<long long>(pid));
    char buf[4096];
    const ssize_t n = ::readlink(path, buf, sizeof buf);
    return n > 0 ? QByteArray(buf, n) : QByteArray();
}

// Process `pid`'s state letter and session; none when it is gone.
struct ProcStat
{
    char state = 0;
    qint64 session = 0;
};

std::optional<ProcStat> proc_stat(qint64 pid)
{
    const QByteArray stat = read_proc(pid, "stat");
    const qsizetype end = stat.lastIndexOf(") ");
    if (end < 0) return std::nullopt;
    // After the name: state, parent, process group, session.
    const QList<QByteArray> f = stat.mid(end + 2).split(' ');
    if (f.size() < 4 || f[0].isEmpty()) return std::nullopt;
    return ProcStat{f[0].at(0), f[3].toLongLong()};
}

// The children of process `pid`'s first thread: those it forked from it
// (the window's thread forks the restart) and those it adopted.
QList<qint64> children_of(qint64 pid)
{
    char what[48];
    std::snprintf(what, sizeof what, "task/%lld/children", static_cast<long long>(pid));
    QList<qint64> out;
    for (const QByteArray &c : read_proc(pid, what).split(' ')) {
        bool ok = false;
        const qint64 child = c.trimmed().toLongLong(&ok);
        if (ok) out << child;
    }
    return out;
}

// Watches for the restarted process from its own thread while the station
// ends, and sends it SIGTERM the moment it exists: the process of a session
// that this one's fork started, not that fork itself (it leads the session
// and runs this program until it ends). Then it notes the programs the
// process runs and their command line until it has ended. What it saw is
// read once joined.
class Terminator
{
public:
    Terminator() : m_thread([this] { run(); }) {}
    ~Terminator() { join(); }
    void join()
    {
        if (m_thread.joinable()) m_thread.join();
    }

    qint64 pid = 0;
    bool sent = false;
    bool before_exec = false; // the signal came while it ran this program still
    QStringList exes;         // the programs it ran, in turn
    QStringList args;         // its command line while it ran them

private:
    void run()
    {
        QElapsedTimer since;
        since.start();
        const qint64 self = ::getpid();
        const QByteArray self_exe = exe_of(self);
        const auto own = proc_stat(self);
        if (!own) return;
        while (pid == 0 && since.elapsed() < kWait) {
            for (qint64 c : children_of(self)) {
                for (qint64 d : QList<qint64>{c} + children_of(c)) {
                    const auto st = proc_stat(d);
                    if (!st || st->state == 'Z' || st->session == own->session) continue;
                    const QByteArray exe = exe_of(d);
                    if (exe.isEmpty()) continue; // ended meanwhile
                    if (st->session != d || exe != self_exe) {
                        pid = d;
                        break;
                    }
                }
                if (pid) break;
            }
            if (pid == 0) std::this_thread::yield();
        }
        if (pid == 0) return;
        sent = ::kill(pid_t(pid), SIGTERM) == 0;
        before_exec = exe_of(pid) == self_exe;
        // Until it has ended (a zombie until this process reaps it).
        while (since.elapsed() < kWait) {
            const auto st = proc_stat(pid);
            if (!st || st->state == 'Z') break;
            const QString exe = QFile::decodeName(exe_of(pid));
            if (!exe.isEmpty() && exe != QFile::decodeName(self_exe)) {
                if (exes.isEmpty() || exes.last() != exe) exes << exe;
                // A process in the midst of an exec (the launcher's own, into
                // the station) shows an empty command line for a moment.
                if (const QStringList a = cmdline(pid); !a.isEmpty()) args = a;
            }
            QThread::usleep(50);
        }
    }

    std::thread m_thread;
};

} // namespace

class TstMainWinRestart : public QObject
{
    Q_OBJECT

    QString m_root; // the test's folder
    QString m_name; // what the station was started as
    std::unique_ptr<SingletonAppLock> m_lock;
    std::unique_ptr<MainWin> m_win;
    qint64 m_next = 0; // the restarted process, until it is reaped

    // Reaps the restarted process within `ms`; its wait status, or -1.
    int reaped(int ms)
    {
        int status = -1;
        const bool done = QTest::qWaitFor(
            [&] { return ::waitpid(pid_t(m_next), &status, WNOHANG) == pid_t(m_next); }, ms);
        if (!done) return -1;
        m_next = 0;
        return status;
    }

public:
    TstMainWinRestart(QString root, QString name) : m_root(std::move(root)), m_name(std::move(name))
    {
    }

private slots:
    void initTestCase()
    {
        // The restarted process is detached from this one; once the process
        // that started it is gone it becomes this one's child.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
        // This station and the one it starts again share their folders: the
        // same home, working folder and program.
        const QString home = m_root + S("/home");
        QVERIFY(QDir().mkpath(home));
        qputenv("HOME", QFile::encodeName(home));
        QVERIFY(QDir::setCurrent(m_root));
        EnvInputs in;
        in.platform = S("linux");
        in.cwd = m_root;
        in.home = home;
        in.program = m_name;
        in.program_dir = QFileInfo(S(TAVO_BENCH_EXE)).absolutePath();
        in.uid = unsigned(::geteuid());
        set_env(Env::load(in));
        install_font_stand_ins();
        init_icon_bundle();
        lang().setup(LANG_EN);
    }

    void cleanupTestCase()
    {
        if (m_next > 0) {
            ::kill(pid_t(m_next), SIGKILL);
            ::waitpid(pid_t(m_next), nullptr, 0);
        }
        QDir::setCurrent(QDir::tempPath());
    }

    void reset_restarts_through_the_launcher_data()
    {
        QTest::addColumn<int>("attempt");
        for (int i = 1; i <= kTries; ++i)
            QTest::addRow("try %d", i) << i;
    }

    void reset_restarts_through_the_launcher()
    {
        QFETCH(int, attempt);
        // The window's command line is the application's, as in the program.
        QCOMPARE(QCoreApplication::arguments(), (QStringList{m_name, S("--mbus-port"), S("0")}));
        m_lock = std::make_unique<SingletonAppLock>(env().DPO_DATABASE);
        QVERIFY(!m_lock->running());
        m_win = std::make_unique<MainWin>(qApp, m_lock.get(), std::make_shared<Logger>(S("t_app")),
                                          test_win_options());
        QTRY_VERIFY_WITH_TIMEOUT(m_win->is_ready(), kWait);
        QVERIFY(login_admin(*m_win));

        // The year's file is of another version, with a result: the new
        // station's start-up check will ask, and wait, before any window.
        {
            std::unique_ptr<Dbi> dbi =
                get_fasn_dbi(env().DPO_DATABASE, fasndb_current_year(), FasnDbSetup::None);
            QVERIFY(dbi);
            dbi->execute(SqlStmt(S("update info set ver=2000")));
            dbi->execute(
                SqlStmt(S("insert or replace into data(data_sn, tool_sn) values(1, 'SN-1')")));
            dbi->close();
        }

        // Reset Config, confirmed: the station closes and starts again.
        {
            auto page = new ConfData(m_win.get(), m_win.get());
            page->show();
            page->btnReset->click();
            MsgBoxResult yes;
            yes.code = MBB_CONFIRM.code;
            page->on_conf_act_ask(yes);
            QVERIFY(page->restart_pending());
        }
        QTRY_VERIFY_WITH_TIMEOUT(AppWin::finish_event().load(), kWait);
        Terminator term;
        m_win.reset();
        m_lock.reset();
        AppWin::finish_event().store(false);
        term.join();

        // The new process, stopped at once, ended as a stop does.
        QVERIFY2(term.pid > 0, "the station did not start again");
        m_next = term.pid;
        QVERIFY(term.sent);
        const int status = reaped(kWait);
        if (status == -1) {
            ::kill(pid_t(m_next), SIGKILL);
            ::waitpid(pid_t(m_next), nullptr, 0);
            m_next = 0;
            QFAIL("SIGTERM ignored");
        }
        QVERIFY2(!WIFSIGNALED(status), qPrintable(S("ended by signal %1").arg(WTERMSIG(status))));
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 1);

        // It ran the launcher under the name this station was started by,
        // with its arguments, and the launcher the station program beside
        // it (the launcher may have been past already when first seen).
        const QString launcher = QFileInfo(S(TAVO_BENCH_EXE)).canonicalFilePath();
        const QString station =
            QFileInfo(QFileInfo(launcher).dir().filePath(S("tavo_station"))).canonicalFilePath();
        QVERIFY2(!term.exes.isEmpty() && (term.exes == QStringList{launcher, station} ||
                                          term.exes == QStringList{station}),
                 qPrintable(term.exes.join(S(", "))));
        QCOMPARE(term.args, (QStringList{m_name, S("--mbus-port"), S("0")}));
        qInfo("try %d: SIGTERM sent %s its exec; seen in %s", attempt,
              term.before_exec ? "before" : "after",
              term.exes.size() == 2 ? "the launcher, then the station program"
                                    : "the station program");

        // The year's file as it was, for the next try.
        {
            std::unique_ptr<Dbi> dbi =
                get_fasn_dbi(env().DPO_DATABASE, fasndb_current_year(), FasnDbSetup::None);
            QVERIFY(dbi);
            dbi->execute(SqlStmt(S("update info set ver=?"), {qint64(DATA_DB_VER)}));
            dbi->execute(SqlStmt(S("delete from data")));
            dbi->close();
        }
    }
};

// As in the program: the interrupt handler first, and no test library's
// handler in its place (what a fork of this process does with a signal
// before its exec is what the program's would do), the link the station is
// started by in a folder of the test's own, and the application given the
// station's command line, as the program's application is; the test's own
// arguments go to the test.
int main(int argc, char *argv[])
{
    install_interrupt_handler();
    QTemporaryDir dir(QDir::tempPath() + S("/tst_mainwin_restart-XXXXXX"));
    const QString name = dir.filePath(S("bin/line3_station"));
    if (!dir.isValid() || !QDir().mkpath(dir.filePath(S("bin"))) ||
        !QFile::link(S(TAVO_BENCH_EXE), name)) {
        std::fprintf(stderr, "cannot make the link %s\n", qPrintable(name));
        return 1;
    }
    QByteArray prog = QFile::encodeName(name), opt("--mbus-port"), port("0");
    char *station_argv[] = {prog.data(), opt.data(), port.data(), nullptr};
    int station_argc = 3;
    QApplication app(station_argc, station_argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TstMainWinRestart tc(dir.path(), name);
    QTEST_SET_MAIN_SOURCE_PATH
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    args << S("-nocrashhandler");
    return QTest::qExec(&tc, args);
}

#include "tst_mainwin_restart.moc"
