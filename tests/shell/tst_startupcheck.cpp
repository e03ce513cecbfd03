// The start-up check of the year's fastening database: which files fit,
// the question asked, and what a Yes or a No leaves on disk.

#include "core/textlit.h"
#include "db/dbi.h"
#include "shell/startupcheck.h"
#include "store/fasndb.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// Every helper and test builds its path and runs its check for this one year, so fasndb_path(dir,
// YEAR) names the same file throughout.
constexpr int YEAR = 2031;

// A yearly file with the station's tables, its `info` holding `ver`
// (none: the table emptied; -1: the table dropped).
void make_db(const QString &folder, std::optional<int> ver)
{
    // The setup runs first so the `info` table exists; the branches below then change it, so the
    // file on disk differs from what the setup wrote. Example: make_db(dir, 2000) leaves ver=2000,
    // which cases_data expects to be a VersionMismatch.
    std::unique_ptr<Dbi> dbi = get_fasn_dbi(folder, YEAR, FasnDbSetup::Sync);
    if (!ver)
        dbi->execute(SqlStmt(S("delete from info")));
    else if (*ver < 0)
        dbi->execute(SqlStmt(S("drop table info")));
    else
        dbi->execute(SqlStmt(S("update info set ver=?"), {qint64(*ver)}));
    dbi->close();
}

// Adds `n` results to the file's `data` table.
void add_rows(const QString &folder, int n)
{
    // The tests call this between two make_db calls: the rows go in while the version still fits,
    // and the version written afterwards decides the case while the rows stay.
    std::unique_ptr<Dbi> dbi = get_fasn_dbi(folder, YEAR, FasnDbSetup::None, true);
    for (int i = 1; i <= n; ++i)
        dbi->execute(
            SqlStmt(S("insert into data(data_sn, tool_sn) values(?, ?)"), {qint64(i), S("SN-1")}));
    dbi->close();
}

qint64 count_rows(const QString &path)
{
    Dbi dbi;
    dbi.connect(path, true);
    const auto n = dbi.fetchone_col0(SqlStmt(S("select count(*) from data")));
    dbi.close();
    // An empty fetch gives -1, so a missing or unreadable `data` table never equals an expected
    // count, not even 0.
    return n ? n->toLongLong() : -1;
}

// Stands in for the user: it records each question and each error, and answers every question with
// `yes`.
struct Answers
{
    QStringList asked;
    QStringList errors;
    bool yes = false;

    // The first callback gets each question and returns `yes`; the second gets each error text.
    // Both capture `this`, so the Answers must outlive the startup_proc call; each test keeps it
    // local for that reason.
    StartupUi ui()
    {
        return {[this](const QString &q) {
                    asked << q;
                    return yes;
                },
                [this](const QString &e) { errors << e; }};
    }
};

} // namespace

class TstStartupCheck : public QObject
{
    Q_OBJECT

private slots:
    void cases_data()
    {
        // -2 creates no file, because cases() calls make_db only for -1, 0 and positive values.
        QTest::addColumn<int>("ver"); // -2: no file, -1: no info table, 0: empty info
        QTest::addColumn<int>("expected");
        QTest::newRow("no file") << -2 << int(StartupCase::Fits);
        QTest::newRow("no info table") << -1 << int(StartupCase::SchemaChanged);
        QTest::newRow("empty info") << 0 << int(StartupCase::SchemaChanged);
        // These four rows bound the versions the check accepts: 1000 and 1999 fit, while 999 and
        // 2000 do not.
        QTest::newRow("1000") << 1000 << int(StartupCase::Fits);
        QTest::newRow("1999") << 1999 << int(StartupCase::Fits);
        QTest::newRow("999") << 999 << int(StartupCase::VersionMismatch);
        QTest::newRow("2000") << 2000 << int(StartupCase::VersionMismatch);
    }
    void cases()
    {
        QFETCH(int, ver);
        QFETCH(int, expected);
        QTemporaryDir dir;
        if (ver == -1) make_db(dir.path(), -1);
        if (ver == 0) make_db(dir.path(), std::nullopt);
        if (ver > 0) make_db(dir.path(), ver);
        // StartupCase is compared as int because the data columns hold ints.
        QCOMPARE(int(check_startup_fasndb(dir.path(), YEAR)), expected);
        // The check creates nothing.
        QCOMPARE(QFile::exists(fasndb_path(dir.path(), YEAR)), ver != -2);
    }

    void no_file_asks_nothing()
    {
        QTemporaryDir dir;
        Answers a;
        // The third argument picks the question's language (0 English, 1 and 2 the two Chinese
        // texts seen below); a true result lets the start go on.
        QVERIFY(startup_proc(dir.path(), YEAR, 0, a.ui()));
        QVERIFY(a.asked.isEmpty());
        QVERIFY(!QFile::exists(fasndb_path(dir.path(), YEAR)));
    }

    void no_keeps_the_file_and_ends()
    {
        QTemporaryDir dir;
        make_db(dir.path(), 2000);
        Answers a;
        // With `yes` false the user answers No, so startup_proc returns false and the file stays
        // as it was.
        QVERIFY(!startup_proc(dir.path(), YEAR, 0, a.ui()));
        QCOMPARE(a.asked, QStringList{S("The history database version mismatch.\nThe old "
                                        "database must be removed. Continue?")});
        QVERIFY(QFile::exists(fasndb_path(dir.path(), YEAR)));
    }

    void yes_removes_the_file_and_its_companions()
    {
        QTemporaryDir dir;
        make_db(dir.path(), std::nullopt);
        const QString path = fasndb_path(dir.path(), YEAR);
        // An empty write-ahead file beside the database checks that a Yes removes its companions
        // too.
        QFile wal(path + S("-wal"));
        QVERIFY(wal.open(QIODevice::WriteOnly));
        wal.close();
        Answers a;
        a.yes = true;
        // The file holds no results, so a Yes deletes it instead of keeping it aside; the question
        // uses language 1.
        QVERIFY(startup_proc(dir.path(), YEAR, 1, a.ui()));
        QCOMPARE(a.asked, QStringList{S("歷史資料庫結構已變更。\n必須刪除舊資料庫，要繼續嗎？")});
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(path + S("-wal")));
        QVERIFY(a.errors.isEmpty());
        // The next check finds nothing to ask.
        QCOMPARE(check_startup_fasndb(dir.path(), YEAR), StartupCase::Fits);
    }

    // Without results the file is deleted, with results kept aside; either
    // failing shows the system's error and ends the start.
    void a_file_that_cannot_go_shows_the_error_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("deleted") << 0;
        QTest::newRow("kept aside") << 2;
    }
    void a_file_that_cannot_go_shows_the_error()
    {
        QFETCH(int, rows);
        QTemporaryDir dir;
        make_db(dir.path(), 1000);
        // The "deleted" row adds no rows and tests the deletion path; the "kept aside" row adds 2
        // and tests the rename path. The make_db(999) that follows turns either file into a
        // mismatch.
        add_rows(dir.path(), rows);
        make_db(dir.path(), 999);
        // The folder is made read-only so that neither a delete nor a rename can succeed. The
        // rename probe below finds where the permissions don't bind, and the test is skipped
        // there.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        if (QFile(fasndb_path(dir.path(), YEAR)).rename(dir.filePath(S("x"))))
            QSKIP("the folder is writable (root)");
        Answers a;
        a.yes = true;
        QVERIFY(!startup_proc(dir.path(), YEAR, 0, a.ui()));
        QCOMPARE(a.errors.size(), 1);
        QVERIFY(!a.errors.first().isEmpty());
        // Write permission comes back so the temporary folder can be removed; the row count then
        // shows the file was left untouched.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(count_rows(fasndb_path(dir.path(), YEAR)), rows);
    }

    void not_a_database_is_left_alone()
    {
        QTemporaryDir dir;
        QFile f(fasndb_path(dir.path(), YEAR));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Bytes that are not SQLite: startup_proc returns true, asks nothing and leaves the file.
        f.write("these bytes are no database at all, and stay as they are");
        f.close();
        Answers a;
        QVERIFY(startup_proc(dir.path(), YEAR, 0, a.ui()));
        QVERIFY(a.asked.isEmpty());
        QVERIFY(QFile::exists(f.fileName()));
    }

    // A file that holds results is never offered for deletion. Without its
    // version row it is repaired as every opening would, without a question.
    void results_without_version_row_are_repaired_data()
    {
        QTest::addColumn<int>("ver"); // -1: no info table, 0: empty info
        QTest::newRow("no info table") << -1;
        QTest::newRow("empty info") << 0;
    }
    void results_without_version_row_are_repaired()
    {
        QFETCH(int, ver);
        QTemporaryDir dir;
        make_db(dir.path(), 1000);
        add_rows(dir.path(), 38);
        // -1 drops `info` and 0 empties it, so the 38 rows are left without a version row.
        make_db(dir.path(), ver < 0 ? std::optional<int>(-1) : std::nullopt);
        // The rows can still be counted without the version row, so the file counts as holding
        // results.
        QCOMPARE(count_fasndb_rows(dir.path(), YEAR), std::optional<qint64>(38));
        Answers a;
        QVERIFY(startup_proc(dir.path(), YEAR, 0, a.ui()));
        QVERIFY(a.asked.isEmpty());
        QVERIFY(a.errors.isEmpty());
        QCOMPARE(check_startup_fasndb(dir.path(), YEAR), StartupCase::Fits);
        QCOMPARE(count_rows(fasndb_path(dir.path(), YEAR)), 38);
    }

    // Of another version, a file with results is kept aside under a time tag
    // (with its log) once the user agrees; the question says where.
    void results_of_another_version_are_kept_aside()
    {
        QTemporaryDir dir;
        make_db(dir.path(), 1000);
        add_rows(dir.path(), 38);
        make_db(dir.path(), 2000);
        const QString path = fasndb_path(dir.path(), YEAR);

        Answers no;
        // A first pass answered No returns false after one question and keeps the file, so the Yes
        // pass below starts from the same file.
        QVERIFY(!startup_proc(dir.path(), YEAR, 0, no.ui()));
        QCOMPARE(no.asked.size(), 1);
        QVERIFY(QFile::exists(path));

        Answers a;
        a.yes = true;
        // Language 2 gives the simplified-Chinese text; the question names the backup and does not
        // speak of deleting.
        QVERIFY(startup_proc(dir.path(), YEAR, 2, a.ui()));
        QCOMPARE(a.asked.size(), 1);
        const QString asked = a.asked.first();
        QVERIFY2(asked.startsWith(S("历史数据库版本不合。\n旧数据库将保留为：\n")),
                 qPrintable(asked));
        QVERIFY(!asked.contains(S("删除")));
        // The backup is found by pattern, because its time tag comes from the clock when the Yes
        // was given.
        const QStringList backups =
            QDir(dir.path()).entryList({S("data%1-*.db").arg(YEAR)}, QDir::Files);
        QCOMPARE(backups.size(), 1);
        const QString backup = dir.filePath(backups.first());
        QVERIFY2(asked.contains(backup), qPrintable(asked));
        // The name has the form data<year>-<8 digits>-<6 digits>.db, the same tag form as
        // 20310102-030405 used in the tests below.
        QVERIFY(QRegularExpression(S("^data%1-\\d{8}-\\d{6}\\.db$").arg(YEAR))
                    .match(backups.first())
                    .hasMatch());
        QVERIFY(!QFile::exists(path));
        QCOMPARE(count_rows(backup), 38);
        QCOMPARE(check_startup_fasndb(dir.path(), YEAR), StartupCase::Fits);
    }

    // A file with results that cannot be repaired goes the same way: here
    // `data` is a view, which the schema's table cannot replace.
    void results_beyond_repair_are_kept_aside()
    {
        QTemporaryDir dir;
        const QString path = fasndb_path(dir.path(), YEAR);
        {
            // The file is built by hand without the fasndb setup: `data` is a view over old_data,
            // so the schema's table cannot be created in its place.
            std::unique_ptr<Dbi> dbi = Dbi::open(path, true);
            dbi->execbatch({SqlStmt(S("create table old_data(data_sn integer, tool_sn text)")),
                            SqlStmt(S("insert into old_data values(1, 'SN-1'), (2, 'SN-1')")),
                            SqlStmt(S("create view data as select * from old_data"))});
            dbi->close();
        }
        // The check reports SchemaChanged for it, and the Yes that follows keeps the file aside,
        // because it holds two results.
        QCOMPARE(check_startup_fasndb(dir.path(), YEAR), StartupCase::SchemaChanged);
        Answers a;
        a.yes = true;
        QVERIFY(startup_proc(dir.path(), YEAR, 0, a.ui()));
        QCOMPARE(a.asked.size(), 1);
        QVERIFY2(a.asked.first().startsWith(S("The history database schema has changed and cannot "
                                              "be repaired.\nThe old database will be kept as:\n")),
                 qPrintable(a.asked.first()));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(QDir(dir.path()).entryList({S("data%1-*.db").arg(YEAR)}, QDir::Files).size(), 1);
    }

    // The write-ahead log and its index go with the file, under the names
    // SQLite looks for beside the backup; a missing one is no error.
    void companions_go_with_the_file()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(S("data2031.db"));
        const QString backup = dir.filePath(S("data2031-20310102-030405.db"));
        // Each file holds its own path as contents, so reading the moved write-ahead file shows
        // where it came from.
        for (const QString &p : {path, path + S("-wal")}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(p.toUtf8());
        }
        // nullopt means the move succeeded; a value carries the error, as the second call shows.
        QCOMPARE(rename_fasndb_files(path, backup), std::nullopt);
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(path + S("-wal")));
        QFile wal(backup + S("-wal"));
        QVERIFY(wal.open(QIODevice::ReadOnly));
        QCOMPARE(wal.readAll(), (path + S("-wal")).toUtf8());
        QVERIFY(QFile::exists(backup));
        // No -shm existed, so none appears beside the backup, and its absence raises no error.
        QVERIFY(!QFile::exists(backup + S("-shm")));
        // A name taken already is never replaced.
        QFile again(path);
        QVERIFY(again.open(QIODevice::WriteOnly));
        again.close();
        // The backup name now exists, so the rename fails and the original stays in place.
        QVERIFY(rename_fasndb_files(path, backup).has_value());
        QVERIFY(QFile::exists(path));
    }

    void backup_names_are_free()
    {
        QTemporaryDir dir;
        const QString path = fasndb_path(dir.path(), YEAR);
        // The name is the file's stem, a dash, the tag and `.db`; once that name is taken, a -2
        // suffix is added before `.db`.
        const QString first = fasndb_backup_path(path, S("20310102-030405"));
        QCOMPARE(first, dir.filePath(S("data2031-20310102-030405.db")));
        QFile f(first);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(fasndb_backup_path(path, S("20310102-030405")),
                 dir.filePath(S("data2031-20310102-030405-2.db")));
    }

    void questions_in_three_languages()
    {
        QCOMPARE(startup_question(StartupCase::SchemaChanged, 2),
                 S("历史数据库结构已变更。\n必须删除旧数据库，要继续吗？"));
        QCOMPARE(startup_question(StartupCase::VersionMismatch, 1),
                 S("歷史資料庫版本不合。\n必須刪除舊資料庫，要繼續嗎？"));
        // Fits has no question, so both question functions return an empty string for it.
        QVERIFY(startup_question(StartupCase::Fits, 0).isEmpty());
        QCOMPARE(
            startup_backup_question(StartupCase::VersionMismatch, 1, S("/d/x.db")),
            S("歷史資料庫版本不合。\n舊資料庫將保留為：\n/d/x.db\n並建立新的資料庫，要繼續嗎？"));
        QCOMPARE(startup_backup_question(StartupCase::VersionMismatch, 0, S("/d/x.db")),
                 S("The history database version mismatch.\nThe old database will be kept as:\n"
                   "/d/x.db\nA new database will be started. Continue?"));
        QVERIFY(startup_backup_question(StartupCase::Fits, 0, S("/d/x.db")).isEmpty());
    }
};

// No widgets are needed here, because questions and errors go through the Answers callbacks.
QTEST_GUILESS_MAIN(TstStartupCheck)
#include "tst_startupcheck.moc"
