// A restart from the interface as the program makes it: the configuration
// page's reset ends the station, and the program is started again under the
// name it was started by, so through its launcher, which holds the stop
// signals back while the station's libraries load. A terminate signal sent
// the moment the new process shows ends it with the status of a stop before
// the main window (1), never with the system's end of the signal. The name
// here is a link to the launcher (TAVO_BENCH_EXE), as a debug-mode start
// uses one; the year's file of another version holds the new station at its
// start-up question, so that the signal comes before its window however
// busy the machine. The new process is detached from this one; this test
// adopts it (a child subreaper) to read how it ended.

#include "adminlogin.h"
#include "core/env.h"
#include "core/lang.h"
#include "core/textlit.h"
#include "db/dbi.h"
#include "qtx/fontset.h"
#include "qtx/msgbox.h"
#include "shell/applock.h"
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
#include <thread>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kWait = 20000;

// The arguments of process `pid` as it was started, its name first.
QStringList cmdline(qint64 pid)
{
    QFile f(S("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    for (const QByteArray &a : f.readAll().split('\0'))
        out << QString::fromLocal8Bit(a);
    if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
}

// The processes whose parent this one is and that run another program:
// not the fork of this one that a detached start goes through, nor one that
// has ended.
QList<qint64> child_processes()
{
    QList<qint64> out;
    const QByteArray ppid = "\nPPid:\t" + QByteArray::number(::getpid()) + '\n';
    const QString self = QFile::symLinkTarget(S("/proc/self/exe"));
    for (const QString &e : QDir(S("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok) continue;
        QFile f(S("/proc/%1/status").arg(pid));
        if (!f.open(QIODevice::ReadOnly) || !f.readAll().contains(ppid)) continue;
        const QString exe = QFile::symLinkTarget(S("/proc/%1/exe").arg(pid));
        if (!exe.isEmpty() && exe != self) out << pid;
    }
    return out;
}

// Watches for the restarted process from its own thread while the station
// ends, and sends it SIGTERM the moment it takes the signal at all (past the
// exec that a busy machine may not have run yet): while its libraries load,
// as a rule. What it saw is read once joined.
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
    QStringList args; // its command line, read before the signal
    Sigterm state = Sigterm::Neither;
    bool sent = false;

private:
    void run()
    {
        QElapsedTimer since;
        since.start();
        while (pid == 0 && since.elapsed() < kWait) {
            const QList<qint64> found = child_processes();
            if (!found.isEmpty())
                pid = found.first();
            else
                QThread::usleep(200);
        }
        if (pid == 0) return;
        while ((state = sigterm_state(pid)) == Sigterm::Neither && since.elapsed() < kWait)
            QThread::usleep(100);
        // A process in the midst of an exec (the launcher's own, into the
        // station) shows an empty command line for a moment.
        while ((args = cmdline(pid)).isEmpty() && since.elapsed() < kWait)
            QThread::usleep(50);
        sent = ::kill(pid_t(pid), SIGTERM) == 0;
    }

    std::thread m_thread;
};

} // namespace

class TstMainWinRestart : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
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

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The restarted process is detached from this one; once the process
        // that started it is gone it becomes this one's child.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
        QVERIFY(QDir().mkpath(m_dir.filePath(S("bin"))));
        m_name = m_dir.filePath(S("bin/line3_station"));
        QVERIFY(QFile::link(S(TAVO_BENCH_EXE), m_name));
        // This station and the one it starts again share their folders: the
        // same home, working folder and program.
        const QString home = m_dir.filePath(S("home"));
        QVERIFY(QDir().mkpath(home));
        qputenv("HOME", QFile::encodeName(home));
        QVERIFY(QDir::setCurrent(m_dir.path()));
        EnvInputs in;
        in.platform = S("linux");
        in.cwd = m_dir.path();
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

    void reset_restarts_through_the_launcher()
    {
        m_lock = std::make_unique<SingletonAppLock>(env().DPO_DATABASE);
        QVERIFY(!m_lock->running());
        MainWinOptions o = test_win_options();
        o.command = QStringList{m_name, S("--mbus-port"), S("0")};
        m_win =
            std::make_unique<MainWin>(qApp, m_lock.get(), std::make_shared<Logger>(S("t_app")), o);
        QTRY_VERIFY_WITH_TIMEOUT(m_win->is_ready(), kWait);
        QVERIFY(login_admin(*m_win));

        // The year's file is of another version, with a result: the new
        // station's start-up check will ask, and wait, before any window.
        {
            std::unique_ptr<Dbi> dbi =
                get_fasn_dbi(env().DPO_DATABASE, fasndb_current_year(), FasnDbSetup::None);
            QVERIFY(dbi);
            dbi->execute(SqlStmt(S("update info set ver=2000")));
            dbi->execute(SqlStmt(S("insert into data(data_sn, tool_sn) values(1, 'SN-1')")));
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

        // The new process, under the name this station was started by,
        // stopped at once.
        QVERIFY2(term.pid > 0, "the station did not start again");
        m_next = term.pid;
        QCOMPARE(term.args, (QStringList{m_name, S("--mbus-port"), S("0")}));
        QVERIFY(term.state != Sigterm::Neither);
        QVERIFY(term.sent);
        qInfo("SIGTERM %s", term.state == Sigterm::Held ? "held back while the program loads"
                                                        : "taken by its handler");
        const int status = reaped(kWait);
        QVERIFY2(status != -1, "SIGTERM ignored");
        QVERIFY2(WIFEXITED(status), qPrintable(S("ended by signal %1").arg(WTERMSIG(status))));
        QCOMPARE(WEXITSTATUS(status), 1);
    }
};

QTEST_MAIN(TstMainWinRestart)
#include "tst_mainwin_restart.moc"
