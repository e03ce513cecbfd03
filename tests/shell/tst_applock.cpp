// The single-instance lock: a second holder on the same data folder is
// refused, another data folder is another station, a release lets the next
// one in, neither a child process nor a killed holder keeps the lock, and
// whatever else stands at the lock file's name keeps every station out.

#include "shell/applock.h"

#include "core/textlit.h"
#include "support/stdoutcap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

// Each slot makes its own temporary data folder, so the lock files of different slots never meet.
class TstAppLock : public QObject
{
    Q_OBJECT

private slots:
    void second_instance_is_refused()
    {
        QTemporaryDir dir;
        SingletonAppLock first(dir.path());
        QVERIFY(!first.running());
        // A taken lock reports held and not running; running() means that another holder already
        // has the folder.
        QVERIFY(first.held());
        QCOMPARE(first.path(), dir.filePath(QStringLiteral(".TavoSingleton.lock")));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(first.path()).constData(), &st), 0);
        // Only the permission bits are compared; the mask drops the file type bits from st_mode.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        // A second lock on the same folder is refused even inside the same process.
        SingletonAppLock second(dir.path());
        QVERIFY(second.running());
        QVERIFY(!second.held());
    }

    // Stations of other data folders (another user's, a test's) run side by
    // side.
    void another_data_folder_is_another_station()
    {
        QTemporaryDir a, b;
        SingletonAppLock first(a.path());
        SingletonAppLock other(b.path());
        QVERIFY(!first.running());
        QVERIFY(!other.running());
        QVERIFY(other.held());
    }

    void release_lets_the_next_in_once()
    {
        QTemporaryDir dir;
        SingletonAppLock first(dir.path());
        // The second release must be harmless.
        first.release();
        first.release();
        QVERIFY(!first.held());
        SingletonAppLock next(dir.path());
        QVERIFY(!next.running());
        // After one release, only one newcomer gets in; the third lock on the folder is refused
        // again.
        SingletonAppLock third(dir.path());
        QVERIFY(third.running());
    }

    void ends_with_its_holder()
    {
        QTemporaryDir dir;
        {
            // Destroying the holder at the end of this scope releases the lock.
            SingletonAppLock first(dir.path());
            QVERIFY(!first.running());
        }
        SingletonAppLock after(dir.path());
        QVERIFY(!after.running());
    }

    // A restarted station starts while children of the old one may still
    // run: they must not hold the lock.
    void children_do_not_inherit_the_lock()
    {
        QTemporaryDir dir;
        auto first = std::make_unique<SingletonAppLock>(dir.path());
        QProcess child;
        // The child starts while the lock is held, so it would inherit any lock descriptor not
        // marked close-on-exec; the lock must still be free after release while the child runs.
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        first->release();
        SingletonAppLock next(dir.path());
        QVERIFY(!next.running());
        // The child is killed and reaped so that it does not outlive the test.
        child.kill();
        child.waitForFinished();
    }

    // A holder killed outright (kill -9) leaves nothing behind that blocks.
    void killed_holder_frees_the_lock()
    {
        QTemporaryDir dir;
        const QByteArray path =
            QFile::encodeName(dir.filePath(QStringLiteral(".TavoSingleton.lock")));
        // The pipe makes the parent wait until the child really holds the flock; without it the
        // parent could try the lock too early and find it free.
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only system calls in the child of a forked test process.
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            // Exit codes 2 and 3 tell an open or flock failure from a failed write; either exit
            // closes the child's write end.
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
            // The child holds the flock until SIGKILL arrives.
            for (;;)
                ::pause();
        }
        QVERIFY(pid > 0);
        ::close(ready[1]);
        char byte = 0;
        // The parent closed its own write end first, so a child that died early makes this read
        // return 0 instead of blocking.
        QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
        ::close(ready[0]);
        {
            SingletonAppLock blocked(dir.path());
            // A plain flock held by another process is enough to make the lock report running.
            QVERIFY(blocked.running());
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        // WIFSIGNALED confirms that the child died from the signal, not through one of its own
        // _exit calls.
        QVERIFY(WIFSIGNALED(status));
        SingletonAppLock after(dir.path());
        QVERIFY(!after.running());
        // The kernel drops a flock when its process dies, so the file left behind does not block.
        QVERIFY(after.held());
    }

    void obstacle_refuses_the_start_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<int>("fault");
        QTest::newRow("folder") << S("folder") << int(SingletonAppLock::Fault::Folder);
        QTest::newRow("link to nothing") << S("dangling") << int(SingletonAppLock::Fault::Link);
        QTest::newRow("link to a file") << S("link") << int(SingletonAppLock::Fault::Link);
        QTest::newRow("named pipe") << S("fifo") << int(SingletonAppLock::Fault::NotFile);
        QTest::newRow("socket") << S("socket") << int(SingletonAppLock::Fault::NotFile);
        QTest::newRow("file of another user") << S("owner") << int(SingletonAppLock::Fault::Owner);
        // The "nofolder" obstacle points the lock at a folder that doesn't exist, which counts as
        // a system fault.
        QTest::newRow("no data folder") << S("nofolder") << int(SingletonAppLock::Fault::System);
    }

    // Whatever stands where the lock file goes, the lock fails closed: it is
    // not taken, and not by a second station either (neither may start),
    // and what stands there is left as it was.
    void obstacle_refuses_the_start()
    {
        QFETCH(QString, obstacle);
        QFETCH(int, fault);
        QTemporaryDir tmp;
        QString folder = tmp.path();
        const QString name = tmp.filePath(S(".TavoSingleton.lock"));
        const QByteArray native = QFile::encodeName(name);
        const QString target = tmp.filePath(S("elsewhere"));
        int sock = -1;
        if (obstacle == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(name));
        } else if (obstacle == QLatin1String("dangling")) {
            QVERIFY(QFile::link(target, name));
        } else if (obstacle == QLatin1String("link")) {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QVERIFY(QFile::link(target, name));
        } else if (obstacle == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (obstacle == QLatin1String("socket")) {
            // Binding a Unix socket to the lock path creates a socket file at that name.
            sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            // sun_path must keep a terminating zero, which the zero-initialised address supplies,
            // so the path must be strictly shorter than the field.
            QVERIFY(size_t(native.size()) < sizeof a.sun_path);
            std::memcpy(a.sun_path, native.constData(), size_t(native.size()));
            QCOMPARE(::bind(sock, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        } else if (obstacle == QLatin1String("owner")) {
            // Only root may give a file to another user; 4321 differs from root's id 0.
            if (::geteuid() != 0) QSKIP("only root can give a file to another user");
            const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            QVERIFY(fd >= 0);
            QCOMPARE(::fchown(fd, 4321, 4321), 0);
            ::close(fd);
        } else {
            folder = tmp.filePath(S("gone"));
        }
        // The guard closes the socket when the slot returns, including a return caused by a failed
        // check.
        const auto cleanup = qScopeGuard([sock] {
            if (sock >= 0) ::close(sock);
        });
        // The refusals may write to stdout, so they run inside capture_stdout.
        capture_stdout([&] {
            SingletonAppLock first(folder);
            QVERIFY(first.failed());
            QCOMPARE(int(first.fault()), fault);
            QVERIFY(!first.running());
            QVERIFY(!first.held());
            QVERIFY(!first.error().isEmpty());
            // A failed lock takes nothing that a later station could then take.
            SingletonAppLock second(folder);
            QVERIFY(second.failed());
            QVERIFY(!second.held());
        });
        // The obstacle is left as it was: the dangling link's target is still absent, the linked
        // file is still empty, and the folder is still a folder.
        if (obstacle == QLatin1String("dangling")) QVERIFY(!QFile::exists(target));
        if (obstacle == QLatin1String("link")) QCOMPARE(QFileInfo(target).size(), 0);
        if (obstacle == QLatin1String("folder")) QVERIFY(QFileInfo(name).isDir());
    }

    // Language ids 0, 1 and 2 have their own texts; an unknown id such as 7 falls back to English.
    void refusal_text_in_each_language_data()
    {
        QTest::addColumn<int>("langid");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("reason");
        QTest::newRow("English") << 0
                                 << S("The application cannot take its lock on the data folder")
                                 << S("A folder stands there.");
        QTest::newRow("traditional Chinese")
            << 1 << S("應用程式無法取得資料夾的鎖定") << S("該處是一個資料夾。");
        QTest::newRow("simplified Chinese")
            << 2 << S("应用程序无法取得数据文件夹的锁定") << S("该处是一个文件夹。");
        QTest::newRow("unknown language")
            << 7 << S("The application cannot take its lock on the data folder")
            << S("A folder stands there.");
    }

    // The refusal names the lock file and what stands there, in the
    // station's language, and says what to do.
    void refusal_text_in_each_language()
    {
        QFETCH(int, langid);
        QFETCH(QString, head);
        QFETCH(QString, reason);
        QTemporaryDir tmp;
        // A folder at the lock's name gives Fault::Folder, so the reason line is a fixed text in
        // each language.
        QVERIFY(QDir().mkdir(tmp.filePath(S(".TavoSingleton.lock"))));
        capture_stdout([&] {
            SingletonAppLock lock(tmp.path());
            // The refusal has four lines: heading, lock path, reason, and a last line that these
            // checks don't compare.
            const QStringList lines = lock.refusal_text(langid).split(QLatin1Char('\n'));
            QCOMPARE(lines.size(), 4);
            QVERIFY2(lines[0].startsWith(head), qPrintable(lines[0]));
            QCOMPARE(lines[1], tmp.filePath(S(".TavoSingleton.lock")));
            QCOMPARE(lines[2], reason);
        });
    }

    // A refusal of the system's own is shown in its words.
    void system_refusal_shows_its_words()
    {
        QTemporaryDir tmp;
        capture_stdout([&] {
            // A folder that doesn't exist gives a System fault, whose reason line is error()
            // itself in every language.
            SingletonAppLock lock(tmp.filePath(S("gone")));
            QCOMPARE(lock.fault(), SingletonAppLock::Fault::System);
            for (int langid : {0, 1, 2})
                QCOMPARE(lock.refusal_text(langid).split(QLatin1Char('\n')).value(2), lock.error());
        });
    }
};

QTEST_GUILESS_MAIN(TstAppLock)
#include "tst_applock.moc"
