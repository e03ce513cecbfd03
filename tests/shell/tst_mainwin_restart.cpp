// A restart from the interface as the program makes it: the configuration
// page's reset ends the station, and the program is started again under the
// name it was started by, so through its launcher, which holds the stop
// signals back while the station's libraries load. A terminate signal sent
// as soon as the new process shows ends it with the status of a stop during
// the start (1), never with the system's end of the signal. The name here is
// a link to the launcher (TAVO_BENCH_EXE), as a debug-mode start uses one.
// The new process is detached from this one; this test adopts it (a child
// subreaper) to read how it ended.

#include "core/env.h"
#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/fontset.h"
#include "qtx/msgbox.h"
#include "shell/applock.h"
#include "shell/mainwin.h"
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

// The processes whose parent this one is.
QList<qint64> child_processes()
{
    QList<qint64> out;
    const QByteArray ppid = "\nPPid:\t" + QByteArray::number(::getpid()) + '\n';
    for (const QString &e : QDir(S("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok) continue;
        QFile f(S("/proc/%1/status").arg(pid));
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(ppid)) out << pid;
    }
    return out;
}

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
        Store &s = store();
        const auto [done, acc] = s.login(s.operator_.value(S("admin_account")).toString(),
                                         s.operator_.value(S("adminpwd")).toString());
        QVERIFY(done);
        m_win->login(done, acc);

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
        m_win.reset();
        m_lock.reset();
        AppWin::finish_event().store(false);

        // The new process, under the name this station was started by.
        QList<qint64> next;
        QVERIFY2(QTest::qWaitFor([&] { return !(next = child_processes()).isEmpty(); }, kWait),
                 "the station did not start again");
        QCOMPARE(next.size(), 1);
        m_next = next.first();
        QCOMPARE(cmdline(m_next), (QStringList{m_name, S("--mbus-port"), S("0")}));
        // At once, as soon as it takes the signal at all (past the exec that
        // a busy machine may not have run yet): while the station's
        // libraries still load, as a rule.
        QElapsedTimer since;
        since.start();
        Sigterm state = Sigterm::Neither;
        while ((state = sigterm_state(m_next)) == Sigterm::Neither && since.elapsed() < kWait &&
               !cmdline(m_next).isEmpty())
            QThread::usleep(200);
        QVERIFY(state != Sigterm::Neither);
        QCOMPARE(::kill(pid_t(m_next), SIGTERM), 0);
        qInfo("SIGTERM %s, %lld ms after it showed",
              state == Sigterm::Held ? "held back while it loads" : "taken by its handler",
              static_cast<long long>(since.elapsed()));
        const int status = reaped(kWait);
        QVERIFY2(status != -1, "SIGTERM ignored");
        QVERIFY2(WIFEXITED(status), qPrintable(S("ended by signal %1").arg(WTERMSIG(status))));
        QCOMPARE(WEXITSTATUS(status), 1);
    }
};

QTEST_MAIN(TstMainWinRestart)
#include "tst_mainwin_restart.moc"
