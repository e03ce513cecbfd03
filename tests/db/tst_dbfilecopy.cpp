// Whole database files: the copy whose password columns are masked holds
// every other value as it was, and no byte of a password anywhere in it.

#include "core/textlit.h"
#include "db/dberror.h"
#include "db/dbfilecopy.h"
#include "db/sqlite_raii.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Runs each text as its own statement on the open connection, in list order.
void exec_all(SqliteConn &c, const QStringList &texts)
{
    for (const QString &t : texts)
        c.exec(t);
}

using Rows = QList<QVariantList>;

// Each call opens its own read-only connection to path and gathers every row of sql as a list of
// column values.
Rows rows_of(const QString &path, const QString &sql)
{
    SqliteConn c;
    c.open_readonly(path);
    SqliteStmt s(c, sql);
    Rows out;
    while (s.step())
        out << s.row();
    return out;
}

} // namespace

class TstDbFileCopy : public QObject
{
    Q_OBJECT

private slots:
    // Makes the copy once from a source in rollback-journal mode and once from one in WAL mode.
    void masked_copy_data()
    {
        QTest::addColumn<bool>("wal");
        QTest::newRow("rollback journal") << false;
        QTest::newRow("write-ahead log") << true;
    }
    void masked_copy()
    {
        QFETCH(bool, wal);
        QTemporaryDir dir;
        const QString src = dir.filePath(S("cfg.db"));
        {
            SqliteConn c;
            c.open(src);
            if (wal) c.exec(S("pragma journal_mode=wal"));
            // In these tables every column whose name holds pwd, in either case, is expected to be
            // masked, even when it is null; admin_account, u1privilege and note are not. The
            // quoted table name holds a blank and an escaped quote.
            exec_all(c, {S("create table operator(admin_account text, adminpwd text, u1pwd text, "
                           "u1privilege integer, enable_pwd text)"),
                         S("insert into operator values('admin', '46827135', '6193', 1, null)"),
                         S("create table \"odd \"\"name\"(\"Skip_PWD\" text, note text)"),
                         S("insert into \"odd \"\"name\" values('97531', 'kept')"),
                         S("create table job(job_id integer primary key, job_name text)"),
                         S("insert into job values(4, 'JOB-4')"),
                         S("create index job_name_idx on job(job_name)")});
        }
        const QString dst = dir.filePath(S("copy.sqlite"));
        backup_db_file_masked(src, dst);

        QCOMPARE(rows_of(dst, S("select * from operator")),
                 (Rows{{S("admin"), S("****"), S("****"), qint64(1), S("****")}}));
        QCOMPARE(rows_of(dst, S("select * from \"odd \"\"name\"")), (Rows{{S("****"), S("kept")}}));
        QCOMPARE(rows_of(dst, S("select * from job")), (Rows{{qint64(4), S("JOB-4")}}));
        // The index is carried over too, not just the tables and their rows.
        QCOMPARE(rows_of(dst, S("select name from sqlite_schema where type = 'index'")),
                 (Rows{{S("job_name_idx")}}));
        // The source keeps its passwords.
        QCOMPARE(rows_of(src, S("select adminpwd from operator")), (Rows{{S("46827135")}}));

        // No byte of a password in the file, and nothing left beside it.
        QFile f(dst);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Reads the raw bytes, so that a password left in a freed page or an old record would also
        // be found.
        const QByteArray raw = f.readAll();
        for (const char *secret : {"46827135", "6193", "97531"})
            QVERIFY2(!raw.contains(secret), secret);
        // No journal or WAL file is left next to the copy, so the single file holds the whole
        // database.
        QVERIFY(!QFile::exists(dst + S("-journal")));
        QVERIFY(!QFile::exists(dst + S("-wal")));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(dst).constData(), &st), 0);
        // Only the owner may read and write the copy.
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    void masked_copy_refuses_a_link_and_a_missing_source()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath(S("cfg.db"));
        {
            SqliteConn c;
            c.open(src);
            c.exec(S("create table operator(adminpwd text)"));
        }
        const QString outside = dir.filePath(S("outside"));
        {
            QFile f(outside);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep");
        }
        const QString dst = dir.filePath(S("copy.sqlite"));
        // dst is a symbolic link to another file; the copy must throw DbError and leave the bytes
        // of the link's target as they were.
        QVERIFY(QFile::link(outside, dst));
        QVERIFY_THROWS_EXCEPTION(DbError, backup_db_file_masked(src, dst));
        QFile f(outside);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep"));
        // A missing source throws as well and creates no destination file.
        QVERIFY_THROWS_EXCEPTION(
            DbError, backup_db_file_masked(dir.filePath(S("none.db")), dir.filePath(S("c2"))));
        QVERIFY(!QFile::exists(dir.filePath(S("c2"))));
    }
};

QTEST_GUILESS_MAIN(TstDbFileCopy)
#include "tst_dbfilecopy.moc"
