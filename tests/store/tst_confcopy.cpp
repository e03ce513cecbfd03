/*
 * Tests the configuration copy functions on small databases in a temporary folder. These cover the
 * names of exports and time-tagged backups, and the examination that accepts a candidate only when
 * it is a readable database of the right version and not the live file itself. They also cover
 * owner-only exports and backups, backup clean-up, and imports and resets of the live file. Before
 * each test, init rebuilds the live file at version 0.1 with password 1234. Each test therefore
 * starts from the same state and can read the password back to tell which copy a file holds.
 */
#include "core/textlit.h"

#include "db/dbi.h"
#include "db/sqlite_raii.h"
#include "store/confcopy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A configuration database of `ver` with one password row.
void make_conf(const QString &path, const QString &ver, const QString &pwd = S("1234"))
{
    // Two tables: device holds the version the examination compares, and operator holds a password
    // that tells copies apart.
    auto db = Dbi::open(path, false);
    db->execute(SqlStmt(S("create table device(db_version text)")));
    db->execute(SqlStmt(S("insert into device values(?)"), {ver}));
    db->execute(SqlStmt(S("create table operator(adminpwd text)")));
    db->execute(SqlStmt(S("insert into operator values(?)"), {pwd}));
    db->close();
}

QString read_pwd(const QString &path)
{
    auto db = Dbi::open(path);
    const auto v = db->fetchone_col0(SqlStmt(S("select adminpwd from operator")));
    db->close();
    // A file with no operator row reads as an empty string.
    return v ? v->toString() : QString();
}

int file_mode(const QString &path)
{
    struct stat st
    {
    };
    // stat follows symbolic links. A missing file gives -1, and masking keeps only the permission
    // bits, so 0600 can be compared directly.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

void write_bytes(const QString &path, const QByteArray &b)
{
    QFile f(path);
    // A failed QVERIFY returns only from this helper; the calling test carries on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(b);
}

} // namespace

class TstConfCopy : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the live configuration file, recreated by init before every test.
    QString m_live;

    QString at(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The temporary folder lives as long as the test object, so each test first removes every
        // file left by the last one, hidden ones and journals included.
        for (const QString &n : QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(at(n));
        m_live = at(S("tavocon.cfg"));
        make_conf(m_live, S("0.1"));
    }

    void names()
    {
        QCOMPARE(conf_export_name(), S("TAVO_BENCH.CFG"));
        const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7));
        // The tag is the two-digit year, month and day, an underscore, then hour, minute and
        // second. A backup path is the live path plus the tag and ".backup".
        QCOMPARE(conf_time_tag(t), S("260304_050607"));
        QCOMPARE(conf_backup_path(S("/d/tavocon.cfg"), t),
                 S("/d/tavocon.cfg.260304_050607.backup"));
    }

    void examine_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("version"); // "-" none
        QTest::addColumn<QString>("reason");  // a part of it
        // Each row builds one kind of candidate and gives the expected acceptance, live flag,
        // version read and part of the reason.
        QTest::newRow("text named .cfg") << "text" << false << false << "-"
                                         << "not a slite file";
        QTest::newRow("missing file") << "missing" << false << false << "-"
                                      << "not a slite file";
        QTest::newRow("header, then garbage") << "garbage" << false << false << "-"
                                              << "no schema version";
        QTest::newRow("no device table") << "nodevice" << false << false << "-"
                                         << "no such table: device";
        QTest::newRow("empty device table") << "norow" << false << false << "-"
                                            << "no row";
        // A database of another version is refused but still reports the version it read.
        QTest::newRow("other version") << "v02" << false << false << "0.2"
                                       << "version mismatch";
        QTest::newRow("a copy") << "copy" << true << false << "0.1"
                                << "";
        // The live file is never accepted and is flagged live with no reason. The expected result
        // is the same whether it is reached through a hard link, a symbolic link or a path with
        // "/./".
        QTest::newRow("the live file") << "live" << false << true << "0.1"
                                       << "";
        QTest::newRow("the live file, hard link") << "hardlink" << false << true << "0.1"
                                                  << "";
        QTest::newRow("the live file, symbolic link") << "symlink" << false << true << "0.1"
                                                      << "";
        QTest::newRow("the live file, other path") << "dotpath" << false << true << "0.1"
                                                   << "";
    }

    void examine()
    {
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        QFETCH(bool, live);
        QFETCH(QString, version);
        QFETCH(QString, reason);
        QString path = at(S("cand.cfg"));
        if (kind == S("text")) {
            write_bytes(path, "hello\n");
        } else if (kind == S("garbage")) {
            // The 16-byte header string, with its terminating zero, followed by filler to 4096
            // bytes: it looks like a database at first, but no schema can be read.
            write_bytes(path, QByteArray("SQLite format 3", 16) + QByteArray(4080, '\x5a'));
        } else if (kind == S("nodevice")) {
            auto db = Dbi::open(path, false);
            db->execute(SqlStmt(S("create table data(x integer)")));
            db->close();
        } else if (kind == S("norow")) {
            auto db = Dbi::open(path, false);
            db->execute(SqlStmt(S("create table device(db_version text)")));
            db->close();
        } else if (kind == S("v02")) {
            make_conf(path, S("0.2"));
        } else if (kind == S("copy")) {
            QVERIFY(QFile::copy(m_live, path));
        } else if (kind == S("live")) {
            path = m_live;
        } else if (kind == S("hardlink")) {
            // A second directory entry for the same file, unlike the symbolic link made below.
            QCOMPARE(
                ::link(QFile::encodeName(m_live).constData(), QFile::encodeName(path).constData()),
                0);
        } else if (kind == S("symlink")) {
            QVERIFY(QFile::link(m_live, path));
        } else if (kind == S("dotpath")) {
            path = m_dir.path() + S("/./tavocon.cfg");
        }
        // A snapshot of the candidate's bytes taken before the examination. A missing file gives
        // an empty snapshot, and the later comparison is then skipped.
        const QByteArray before = QFile::exists(path) ? [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }() : QByteArray();
        const ConfCheck c = examine_conf_file(path, m_live);
        QCOMPARE(c.accepted, accepted);
        QCOMPARE(c.live, live);
        // No version read maps to the "-" used in the data rows.
        QCOMPARE(c.version.value_or(S("-")), version);
        if (reason.isEmpty())
            QVERIFY2(c.reason.isEmpty(), qPrintable(c.reason));
        else
            QVERIFY2(c.reason.contains(reason), qPrintable(c.reason));
        // The examination writes nothing into the file.
        if (!before.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
        }
        // The examination must not leave a rollback journal beside the candidate either.
        QVERIFY(!QFile::exists(path + S("-journal")));
    }

    void export_is_private_and_replaces()
    {
        const QString folder = at(S("export/config"));
        // The nested folder does not exist yet, so the export has to create it.
        const QString p1 = export_conf_db(m_live, folder, S("TAVO_BENCH.CFG"));
        QCOMPARE(p1, QDir(folder).filePath(S("TAVO_BENCH.CFG")));
        QCOMPARE(file_mode(p1), 0600);
        QCOMPARE(read_pwd(p1), S("1234"));
        QVERIFY(examine_conf_file(p1, m_live).accepted);
        // A second export of the same name replaces the first.
        {
            auto db = Dbi::open(m_live);
            db->execute(SqlStmt(S("update operator set adminpwd=?"), {S("9999")}));
            db->close();
        }
        QCOMPARE(export_conf_db(m_live, folder, S("TAVO_BENCH.CFG")), p1);
        // The new password shows that the second export rewrote the file rather than keeping the
        // first copy.
        QCOMPARE(read_pwd(p1), S("9999"));
        // Nothing but the copy is left in the folder.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{S("TAVO_BENCH.CFG")});
    }

    void export_refuses_paths_data()
    {
        QTest::addColumn<QString>("name");
        // The refused names cover a path separator, a parent reference, a leading dot and an empty
        // name. None may produce a file.
        QTest::newRow("separator") << "../escape.cfg";
        QTest::newRow("dot-dot") << "..";
        QTest::newRow("hidden") << ".cfg";
        QTest::newRow("empty") << "";
    }

    void export_refuses_paths()
    {
        QFETCH(QString, name);
        QVERIFY_THROWS_EXCEPTION(ConfCopyError, export_conf_db(m_live, at(S("out")), name));
        // "../escape.cfg" under "out" would resolve to this path in the temporary folder.
        QVERIFY(!QFile::exists(at(S("escape.cfg"))));
    }

    void export_is_consistent_under_a_writer()
    {
        // A writer inside its transaction: the copy holds the committed state.
        SqliteConn writer;
        // A second connection takes the write lock and changes the password without committing
        // while the export runs.
        writer.open(m_live);
        writer.exec(S("begin immediate"));
        writer.exec(S("update operator set adminpwd='5555'"));
        const QString p = export_conf_db(m_live, at(S("out")), S("snap.cfg"));
        writer.exec(S("rollback"));
        writer.close();
        // 1234 shows that the copy held only committed data, not the pending 5555.
        QCOMPARE(read_pwd(p), S("1234"));
    }

    void backups_named_and_cleaned()
    {
        const QDateTime now(QDate(2026, 6, 30), QTime(12, 0, 0));
        // Backups 31 and 29 days older than now fall on either side of the clean-up cutoff. A file
        // without a valid tag must be left alone.
        const QString old31 = conf_backup_path(m_live, now.addDays(-31));
        const QString young29 = conf_backup_path(m_live, now.addDays(-29));
        const QString stranger = m_live + S(".notatag.backup");
        for (const QString &p : {old31, young29, stranger})
            write_bytes(p, "x");
        QVERIFY(!remove_old_conf_backups(m_live, now));
        QVERIFY(!QFile::exists(old31));
        QVERIFY(QFile::exists(young29));
        QVERIFY(QFile::exists(stranger));

        const QString b = backup_conf_db(m_live, now);
        // The backup takes its tag from the given time, not from the clock.
        QCOMPARE(b, m_live + S(".260630_120000.backup"));
        QCOMPARE(file_mode(b), 0600);
        QVERIFY(examine_conf_file(b, m_live).accepted);
    }

    void import_replaces_and_reset_deletes()
    {
        const QString src = at(S("other.cfg"));
        make_conf(src, S("0.1"), S("7777"));
        // A journal left beside the live file would be rolled into the new one.
        write_bytes(m_live + S("-journal"), "stale");
        // The copy replaces the live file's contents, removes the stale journal and leaves the
        // source file where it was.
        import_conf_db(src, m_live);
        QCOMPARE(read_pwd(m_live), S("7777"));
        QCOMPARE(file_mode(m_live), 0600);
        QVERIFY(!QFile::exists(m_live + S("-journal")));
        QVERIFY(QFile::exists(src));

        // A reset deletes the live file outright.
        reset_conf_db(m_live);
        QVERIFY(!QFile::exists(m_live));
        // A second reset finds nothing to delete: no failure.
        reset_conf_db(m_live);
        // An import of a vanished file fails and leaves the folder as it was.
        make_conf(m_live, S("0.1"));
        // The failed import leaves the live file's password unchanged and no file with ".tmp" in
        // its name.
        QVERIFY_THROWS_EXCEPTION(ConfCopyError, import_conf_db(at(S("gone.cfg")), m_live));
        QCOMPARE(read_pwd(m_live), S("1234"));
        const QStringList left = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(left.filter(S(".tmp")).isEmpty(), qPrintable(left.join(u',')));
    }
};

// Needs no widgets, so the test runs under a core application.
QTEST_GUILESS_MAIN(TstConfCopy)
#include "tst_confcopy.moc"
