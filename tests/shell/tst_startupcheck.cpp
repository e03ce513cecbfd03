// The start-up check of the year's fastening database: which files fit,
// the question asked, and what a Yes or a No leaves on disk.

#include "db/dbi.h"
#include "shell/startupcheck.h"
#include "store/fasndb.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int YEAR = 2031;

QString S(const char *s)
{
    return QString::fromUtf8(s);
}

// A yearly file with the station's tables, its `info` holding `ver`
// (none: the table emptied; -1: the table dropped).
void make_db(const QString &folder, std::optional<int> ver)
{
    std::unique_ptr<Dbi> dbi = get_fasn_dbi(folder, YEAR, FasnDbSetup::Sync);
    if (!ver)
        dbi->execute(SqlStmt(S("delete from info")));
    else if (*ver < 0)
        dbi->execute(SqlStmt(S("drop table info")));
    else
        dbi->execute(SqlStmt(S("update info set ver=?"), {qint64(*ver)}));
    dbi->close();
}

struct Answers
{
    QStringList asked;
    QStringList errors;
    bool yes = false;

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

class TestStartupCheck : public QObject
{
    Q_OBJECT

private slots:
    void cases_data()
    {
        QTest::addColumn<int>("ver"); // -2: no file, -1: no info table, 0: empty info
        QTest::addColumn<int>("expected");
        QTest::newRow("no file") << -2 << int(StartupCase::Fits);
        QTest::newRow("no info table") << -1 << int(StartupCase::SchemaChanged);
        QTest::newRow("empty info") << 0 << int(StartupCase::SchemaChanged);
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
        QCOMPARE(int(check_startup_fasndb(dir.path(), YEAR)), expected);
        // The check creates nothing.
        QCOMPARE(QFile::exists(fasndb_path(dir.path(), YEAR)), ver != -2);
    }

    void no_file_asks_nothing()
    {
        QTemporaryDir dir;
        Answers a;
        QVERIFY(startup_proc(dir.path(), YEAR, 0, a.ui()));
        QVERIFY(a.asked.isEmpty());
        QVERIFY(!QFile::exists(fasndb_path(dir.path(), YEAR)));
    }

    void no_keeps_the_file_and_ends()
    {
        QTemporaryDir dir;
        make_db(dir.path(), 2000);
        Answers a;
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
        QFile wal(path + S("-wal"));
        QVERIFY(wal.open(QIODevice::WriteOnly));
        wal.close();
        Answers a;
        a.yes = true;
        QVERIFY(startup_proc(dir.path(), YEAR, 1, a.ui()));
        QCOMPARE(a.asked, QStringList{S("歷史資料庫結構已變更。\n必須刪除舊資料庫，要繼續嗎？")});
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(path + S("-wal")));
        QVERIFY(a.errors.isEmpty());
        // The next check finds nothing to ask.
        QCOMPARE(check_startup_fasndb(dir.path(), YEAR), StartupCase::Fits);
    }

    void a_file_that_cannot_be_deleted_shows_the_error()
    {
        QTemporaryDir dir;
        make_db(dir.path(), 999);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        if (QFile(fasndb_path(dir.path(), YEAR)).remove()) QSKIP("the folder is writable (root)");
        Answers a;
        a.yes = true;
        QVERIFY(!startup_proc(dir.path(), YEAR, 0, a.ui()));
        QCOMPARE(a.errors.size(), 1);
        QVERIFY(!a.errors.first().isEmpty());
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void not_a_database_is_left_alone()
    {
        QTemporaryDir dir;
        QFile f(fasndb_path(dir.path(), YEAR));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("these bytes are no database at all, and stay as they are");
        f.close();
        Answers a;
        QVERIFY(startup_proc(dir.path(), YEAR, 0, a.ui()));
        QVERIFY(a.asked.isEmpty());
        QVERIFY(QFile::exists(f.fileName()));
    }

    void questions_in_three_languages()
    {
        QCOMPARE(startup_question(StartupCase::SchemaChanged, 2),
                 S("历史数据库结构已变更。\n必须删除旧数据库，要继续吗？"));
        QCOMPARE(startup_question(StartupCase::VersionMismatch, 1),
                 S("歷史資料庫版本不合。\n必須刪除舊資料庫，要繼續嗎？"));
        QVERIFY(startup_question(StartupCase::Fits, 0).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStartupCheck)
#include "tst_startupcheck.moc"
