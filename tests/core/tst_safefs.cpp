#include "core/safefs.h"
#include "support/filesizecap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_all(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The files a folder holds, hidden ones (temporary files) included.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TstSafeFs : public QObject
{
    Q_OBJECT

private slots:
    void levels_are_made_below_the_root()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path() + "/data";
        const SafeDir d = SafeDir::open(root, QStringLiteral("a/b"), true, 0750);
        QCOMPARE(d.path(), root + "/a/b");
        struct stat st;
        QVERIFY(::lstat(QFile::encodeName(root + "/a/b").constData(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // Opening again, without creating, finds the same folder.
        QCOMPARE(SafeDir::open(root, QStringLiteral("a/b")).path(), root + "/a/b");
    }

    // A link where a folder or a file of the station should be is refused;
    // nothing is made or written where it points.
    void links_are_refused_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("folder level") << QStringLiteral("a");
        QTest::newRow("lower level") << QStringLiteral("a/b");
    }

    void links_are_refused()
    {
        QFETCH(QString, link);
        QTemporaryDir tmp;
        QTemporaryDir outside;
        const QString root = tmp.path() + "/data";
        QVERIFY(QDir().mkpath(QFileInfo(root + "/" + link).path()));
        QVERIFY(QFile::link(outside.path(), root + "/" + link));
        try {
            SafeDir::open(root, QStringLiteral("a/b/c"), true);
            QFAIL("a symbolic link was followed");
        } catch (const SafeFsError &e) {
            QCOMPARE(e.message(),
                     QStringLiteral("'%1/%2' is a symbolic link: refused").arg(root, link));
        }
        QVERIFY(entries(outside.path()).isEmpty());
    }

    void a_file_in_the_way_names_its_level()
    {
        QTemporaryDir tmp;
        write_all(tmp.path() + "/f", "x");
        try {
            SafeDir::open(tmp.path() + "/f/g", {}, true);
            QFAIL("no error");
        } catch (const SafeFsError &e) {
            QCOMPARE(e.message(), "[Errno 20] Not a directory: '" + tmp.path() + "/f'");
        }
    }

    void save_file_replaces_whole()
    {
        QTemporaryDir tmp;
        const SafeDir d = SafeDir::open(tmp.path());
        write_all(tmp.path() + "/out.csv", "old");
        {
            SafeSaveFile f(d, QStringLiteral("out.csv"));
            QVERIFY(f.open());
            QCOMPARE(f.write("new "), qint64(4));
            // Until the commit readers see the old file.
            QCOMPARE(read_all(tmp.path() + "/out.csv"), QByteArray("old"));
            QCOMPARE(f.write("text"), qint64(4));
            QVERIFY2(f.commit(), qPrintable(f.errorString()));
            QCOMPARE(f.fileName(), tmp.path() + "/out.csv");
        }
        QCOMPARE(read_all(tmp.path() + "/out.csv"), QByteArray("new text"));
        QCOMPARE(entries(tmp.path()), QStringList{"out.csv"});

        // A writer given up leaves nothing behind.
        {
            SafeSaveFile f(d, QStringLiteral("other.csv"));
            QVERIFY(f.open());
            f.write("x");
        }
        QCOMPARE(entries(tmp.path()), QStringList{"out.csv"});
    }

    void save_file_refuses_a_link_at_its_name()
    {
        QTemporaryDir tmp;
        QTemporaryDir outside;
        write_all(outside.path() + "/victim", "keep");
        QVERIFY(QFile::link(outside.path() + "/victim", tmp.path() + "/out.csv"));
        const SafeDir d = SafeDir::open(tmp.path());
        SafeSaveFile f(d, QStringLiteral("out.csv"));
        QVERIFY(!f.open());
        QCOMPARE(f.errorString(),
                 QStringLiteral("'%1/out.csv' is a symbolic link: refused").arg(tmp.path()));
        QCOMPARE(read_all(outside.path() + "/victim"), QByteArray("keep"));

        // A link planted while the file is written is refused at the commit.
        QFile::remove(tmp.path() + "/out.csv");
        SafeSaveFile g(d, QStringLiteral("out.csv"));
        QVERIFY(g.open());
        g.write("text");
        QVERIFY(QFile::link(outside.path() + "/victim", tmp.path() + "/out.csv"));
        QVERIFY(!g.commit());
        QVERIFY(g.errorString().contains(QStringLiteral("symbolic link")));
        QCOMPARE(read_all(outside.path() + "/victim"), QByteArray("keep"));
        QCOMPARE(entries(tmp.path()), QStringList{"out.csv"});
    }

    void full_disk_gives_the_systems_reason()
    {
        QTemporaryDir tmp;
        const SafeDir d = SafeDir::open(tmp.path());
        SafeSaveFile f(d, QStringLiteral("big.bin"));
        QVERIFY(f.open());
        {
            const FileSizeCap cap(4096);
            QCOMPARE(f.write(QByteArray(10000, 'x')), qint64(-1));
        }
        QCOMPARE(f.errorString(), sys_reason(EFBIG));
        QVERIFY(!f.commit());
        QCOMPARE(f.errorString(), sys_reason(EFBIG));
        QVERIFY(entries(tmp.path()).isEmpty());
    }

    void reading_refuses_links()
    {
        QTemporaryDir tmp;
        QTemporaryDir outside;
        write_all(outside.path() + "/secret", "secret");
        write_all(tmp.path() + "/plain", "plain");
        QVERIFY(QFile::link(outside.path() + "/secret", tmp.path() + "/link"));
        const SafeDir d = SafeDir::open(tmp.path());
        QCOMPARE(d.read_file(QStringLiteral("plain")), QByteArray("plain"));
        QCOMPARE(d.kind(QStringLiteral("link")), SafeDir::Kind::Link);
        QCOMPARE(d.kind(QStringLiteral("plain")), SafeDir::Kind::File);
        QCOMPARE(d.kind(QStringLiteral("none")), SafeDir::Kind::Missing);
        QVERIFY_THROWS_EXCEPTION(SafeFsError, d.read_file(QStringLiteral("link")));
        QVERIFY_THROWS_EXCEPTION(SafeFsError, d.read_file(QStringLiteral("../x")));
        // Deleting the link deletes the link only.
        QVERIFY(d.remove_file(QStringLiteral("link")));
        QCOMPARE(read_all(outside.path() + "/secret"), QByteArray("secret"));
    }

    void private_file_is_owner_only_and_never_through_a_link()
    {
        QTemporaryDir tmp;
        const QString path = tmp.path() + "/db.cfg";
        create_private_file(path);
        struct stat st;
        QVERIFY(::lstat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, 0600u);

        QTemporaryDir outside;
        write_all(outside.path() + "/victim", "keep");
        QFile::remove(path);
        QVERIFY(QFile::link(outside.path() + "/victim", path));
        QVERIFY_THROWS_EXCEPTION(SafeFsError, create_private_file(path));
        QCOMPARE(read_all(outside.path() + "/victim"), QByteArray("keep"));
    }
};

QTEST_GUILESS_MAIN(TstSafeFs)
#include "tst_safefs.moc"
