// The single-instance lock: a second holder on the same data folder is
// refused, another data folder is another station, a release lets the next
// one in, and neither a child process nor a killed holder keeps the lock.

#include "shell/applock.h"

#include "support/stdoutcap.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

class TstAppLock : public QObject
{
    Q_OBJECT

private slots:
    void second_instance_is_refused()
    {
        QTemporaryDir dir;
        SingletonAppLock first(dir.path());
        QVERIFY(!first.running());
        QVERIFY(first.held());
        QCOMPARE(first.path(), dir.filePath(QStringLiteral(".TavoSingleton.lock")));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(first.path()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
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
        first.release();
        first.release();
        QVERIFY(!first.held());
        SingletonAppLock next(dir.path());
        QVERIFY(!next.running());
        SingletonAppLock third(dir.path());
        QVERIFY(third.running());
    }

    void ends_with_its_holder()
    {
        QTemporaryDir dir;
        {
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
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        first->release();
        SingletonAppLock next(dir.path());
        QVERIFY(!next.running());
        child.kill();
        child.waitForFinished();
    }

    // A holder killed outright (kill -9) leaves nothing behind that blocks.
    void killed_holder_frees_the_lock()
    {
        QTemporaryDir dir;
        const QByteArray path =
            QFile::encodeName(dir.filePath(QStringLiteral(".TavoSingleton.lock")));
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only system calls in the child of a forked test process.
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
            for (;;)
                ::pause();
        }
        QVERIFY(pid > 0);
        ::close(ready[1]);
        char byte = 0;
        QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
        ::close(ready[0]);
        {
            SingletonAppLock blocked(dir.path());
            QVERIFY(blocked.running());
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFSIGNALED(status));
        SingletonAppLock after(dir.path());
        QVERIFY(!after.running());
        QVERIFY(after.held());
    }

    // Something planted at the lock's name (a link, a named pipe) is no
    // lock: the station starts without one rather than hang or follow it.
    void planted_name_does_not_block()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral(".TavoSingleton.lock"));
        QVERIFY(::mkfifo(QFile::encodeName(name).constData(), 0600) == 0);
        const QString out = capture_stdout([&] {
            SingletonAppLock fifo(dir.path());
            QVERIFY(!fifo.running());
            QVERIFY(!fifo.held());
        });
        QVERIFY2(out.contains(QStringLiteral("not the station's lock file")), qPrintable(out));
        QVERIFY(QFile::remove(name));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), name));
        capture_stdout([&] {
            SingletonAppLock link(dir.path());
            QVERIFY(!link.running());
            QVERIFY(!link.held());
        });
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("elsewhere"))));
    }
};

QTEST_GUILESS_MAIN(TstAppLock)
#include "tst_applock.moc"
