/*
 * Exercises Dbi, a wrapper over one SQLite connection, with one slot per behaviour. init gives
 * each slot a fresh temporary directory, and path names files in it. Dbi::open takes a journal
 * choice (true for WAL, false for the delete journal, none to keep the file's own mode), a busy
 * time-out in milliseconds and a hook that runs once before close. Failures throw DbError, and
 * LogCapture shows the lines logged for opens, closes and failed statements. Plain sqlite3
 * connections act as the other writer or lock holder.
 */
#include "core/textlit.h"
#include "db/dberror.h"
#include "db/dbi.h"
#include "support/logcapture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <thread>

class TstDbi : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void close_runs_once();
    void hook_error_is_logged_and_close_goes_on();
    void values_keep_their_types();
    void row_forms();
    void returning_is_committed();
    void upserts_run();
    void failing_batch_leaves_nothing();
    void failing_statement_log_masks_passwords();
    void busy_database_fails_after_timeout();
    void busy_wait_ends_at_cancel_data();
    void busy_wait_ends_at_cancel();
    void opening_wait_ends_at_cancel();
    void one_statement_at_a_time();
    void other_thread_is_refused();
    void journal_modes();
    void foreign_triggers_and_views_do_not_run();
    void catalogue();
    void cursor_reads_in_batches();
    void schema_version_and_magic_header();
    void kept_statements_end_their_reads();
    void new_database_is_private();
    void insert_rowid_reads_the_new_row();
    void a_read_transaction_sees_one_state();
    void rowid_columns_data();
    void rowid_columns();

private:
    QString path(const char *name) const { return m_dir->filePath(QLatin1String(name)); }
    // Replaced by init before every slot, so no slot sees files left by an earlier one.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstDbi::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TstDbi::close_runs_once()
{
    int hooks = 0;
    LogCapture log;
    {
        auto db = Dbi::open(path("a.db"), std::nullopt, Dbi::BYSY_TIMEOUT, [&](Dbi &d) {
            ++hooks;
            // The hook may still use the connection, and closing
            // from inside it does nothing.
            d.wal_checkpoint();
            d.close();
        });
        // The first log line starts with Dbi- and names the path and the thread, as <MainThread>.
        QVERIFY(log.all().contains(" open"));
        QVERIFY(log.lines().first().startsWith("Dbi-"));
        QVERIFY(log.lines().first().contains("(" + path("a.db") + ") <MainThread>"));
        // The second close does nothing: the hook runs once, only one closed line is logged, and a
        // query on the closed connection throws DbError.
        db->close();
        db->close();
        QVERIFY(!db->is_open());
        QVERIFY_THROWS_EXCEPTION(DbError, db->fetch("select 1"));
    }
    QCOMPARE(hooks, 1);
    QCOMPARE(log.count(" closed"), 1);

    // Destruction closes an open connection, hook included.
    {
        // Here the busy time-out is 100 ms, and the hook still runs when db goes out of scope
        // without a close.
        auto db = Dbi::open(path("a.db"), std::nullopt, 100, [&](Dbi &) { ++hooks; });
    }
    QCOMPARE(hooks, 2);
    // A default-built Dbi has no connection and shows NoConn in place of the path.
    QCOMPARE(Dbi().toString(), "Dbi-NoConn <MainThread>");
}

void TstDbi::hook_error_is_logged_and_close_goes_on()
{
    LogCapture log;
    // A hook that throws does not stop the close: its message is logged once after before_close:,
    // and the connection still ends up closed.
    auto db = Dbi::open(path("a.db"), std::nullopt, Dbi::BYSY_TIMEOUT,
                        [](Dbi &) { throw DbError("hook broke"); });
    db->close();
    QVERIFY(!db->is_open());
    QCOMPARE(log.count(" before_close:hook broke"), 1);
    QCOMPARE(log.count(" closed"), 1);
}

void TstDbi::values_keep_their_types()
{
    auto db = Dbi::open(path("a.db"));
    db->execute("create table t(i integer, r real, s text, b blob, n integer)");
    db->insert(
        "t",
        Record{
            {"i", 7}, {"r", 2.0}, {"s", ""}, {"b", QByteArray("\x00\x01", 2)}, {"n", QVariant()}});
    const Record row = db->fetchone("select * from t").value();
    QCOMPARE(row.keys(), (QStringList{"i", "r", "s", "b", "n"}));
    // Integers come back as qint64 and reals as double even when whole. Empty text stays an empty
    // QString rather than null, blobs keep their zero bytes, and SQL null becomes a null QVariant.
    QCOMPARE(row.value("i").typeId(), QMetaType::LongLong);
    QCOMPARE(row.value("i").toLongLong(), 7);
    QCOMPARE(row.value("r").typeId(), QMetaType::Double);
    QCOMPARE(row.value("s").typeId(), QMetaType::QString);
    QVERIFY(row.value("s").toString().isEmpty());
    QCOMPARE(row.value("b").toByteArray(), QByteArray("\x00\x01", 2));
    QVERIFY(row.isNull("n"));
    // A QVariant of a type with no SQLite counterpart, such as QPoint, is refused with DbError.
    QVERIFY_THROWS_EXCEPTION(DbError,
                             db->insert("t", Record{{"i", QVariant::fromValue(QPoint())}}));
}

void TstDbi::row_forms()
{
    auto db = Dbi::open(path("a.db"));
    // execbatch takes plain texts and SqlStmt objects with bound values mixed in one list.
    db->execbatch({"create table t(a integer, b text)",
                   SqlStmt("insert into t values(?,?)", {1, "x"}),
                   SqlStmt("insert into t values(?,?)", {2, "y"})});
    QCOMPARE(db->fetch("select b, a from t order by a").size(), 2);
    // fetch keeps the selected column order in the Record keys, fetch_list gives bare value lists,
    // and fetch_col0 gives only the first column.
    QCOMPARE(db->fetch("select b, a from t order by a").first().keys(), (QStringList{"b", "a"}));
    QCOMPARE(db->fetch_list("select * from t order by a").last(), (QVariantList{qint64(2), "y"}));
    QCOMPARE(db->fetch_col0("select b from t order by a"), (QVariantList{"x", "y"}));
    QCOMPARE(db->fetchone_col0("select count(*) from t").value(), QVariant(qint64(2)));
    // Each fetchone form gives an empty optional when no row matches, not an error.
    QVERIFY(!db->fetchone(SqlStmt("select * from t where a=?", {9})).has_value());
    QVERIFY(!db->fetchone_list(SqlStmt("select * from t where a=?", {9})).has_value());
    QVERIFY(!db->fetchone_col0(SqlStmt("select a from t where a=?", {9})).has_value());
    // select, update and delete_rows build their where clause from a Record of column equalities;
    // here select returns only column b of the row where a is 2.
    const QList<Record> sel = db->select("t", {"b"}, Record{{"a", 2}});
    QCOMPARE(sel.size(), 1);
    QCOMPARE(sel.first(), (Record{{"b", "y"}}));
    db->update("t", Record{{"b", "z"}}, Record{{"a", 2}});
    db->delete_rows("t", Record{{"a", 1}});
    QCOMPARE(db->fetch_col0("select b from t"), (QVariantList{"z"}));
}

void TstDbi::returning_is_committed()
{
    auto db = Dbi::open(path("a.db"), true, 2000);
    db->execute("create table data(system_sn integer primary key, data_sn integer, tool_sn text, "
                "unique(data_sn,tool_sn))");
    // sql_insert builds the insert text from the Record. The returning clause is appended, and the
    // values are bound in the Record's column order.
    const SqlStmt ins(sql_insert("data", Record{{"data_sn", 5}, {"tool_sn", "A"}}).text +
                          " returning system_sn",
                      {5, "A"});
    // A fetch that writes through returning is committed at once: commit and rollback afterwards
    // find nothing open, and a second connection already counts the row.
    QCOMPARE(db->fetchone_col0(ins).value(), QVariant(qint64(1)));
    db->commit(); // nothing open: no error
    db->rollback();
    auto other = Dbi::open(path("a.db"), std::nullopt, 2000);
    QCOMPARE(other->fetchone_col0("select count(*) from data").value(), QVariant(qint64(1)));
    // The same result again breaks the unique constraint.
    LogCapture log;
    // The failure is logged once, under dbi.fetchone sql=, with SQLite's constraint message.
    QVERIFY_THROWS_EXCEPTION(DbError, db->fetchone_col0(ins));
    QCOMPARE(log.count("dbi.fetchone sql="), 1);
    QVERIFY(log.all().contains("UNIQUE constraint failed: data.data_sn, data.tool_sn"));
}

void TstDbi::upserts_run()
{
    auto db = Dbi::open(path("a.db"));
    db->execute("create table tool(tool_sn text, tool_name text, tool_id integer, "
                "primary key(tool_sn))");
    // If the insert conflicts on tool_sn, insconfl updates the other columns instead, so the
    // second call turns P,1 into Q,2.
    db->insconfl("tool", Record{{"tool_sn", "A1"}, {"tool_name", "P"}, {"tool_id", 1}}, "tool_sn");
    db->insconfl("tool", Record{{"tool_sn", "A1"}, {"tool_name", "Q"}, {"tool_id", 2}}, "tool_sn");
    QCOMPARE(db->fetch_list("select * from tool"), (QList<QVariantList>{{"A1", "Q", qint64(2)}}));
    // With false as the last argument, the conflicting row is kept as it was and R,3 is not
    // written.
    db->insconfl("tool", Record{{"tool_sn", "A1"}, {"tool_name", "R"}, {"tool_id", 3}}, "tool_sn",
                 false);
    // A record of key columns alone: nothing to update, and no invalid statement.
    db->insconfl("tool", Record{{"tool_sn", "A1"}}, "tool_sn");
    // A new key given alone is inserted with nulls in the other columns.
    db->insconfl("tool", Record{{"tool_sn", "B2"}}, "tool_sn");
    QCOMPARE(db->fetch_list("select * from tool order by tool_sn"),
             (QList<QVariantList>{{"A1", "Q", qint64(2)}, {"B2", QVariant(), QVariant()}}));
}

void TstDbi::failing_batch_leaves_nothing()
{
    auto db = Dbi::open(path("a.db"));
    db->execute("create table t(a integer primary key, b text)");
    db->insert("t", Record{{"a", 1}, {"b", "keep"}});
    LogCapture log;
    try {
        // The batch runs as one transaction. Its last statement breaks the primary key, so the
        // update, the insert and the create table before it are all undone.
        db->execbatch({SqlStmt("update t set b=? where a=?", {"changed", 1}),
                       SqlStmt("insert into t values(?,?)", {2, "new"}), "create table u(x)",
                       SqlStmt("insert into t values(?,?)", {1, "dup"})});
        QFAIL("no error");
    } catch (const DbError &e) {
        // The DbError carries SQLite's message and extended result code.
        QCOMPARE(e.message(), "UNIQUE constraint failed: t.a");
        QCOMPARE(e.code(), SQLITE_CONSTRAINT_PRIMARYKEY);
    }
    QCOMPARE(db->fetch_list("select * from t"), (QList<QVariantList>{{qint64(1), "keep"}}));
    QCOMPARE(db->get_tables(), QStringList{"t"});
    // The logged line lists each statement with its bound values, separated by semicolons, and
    // shows no failed rollback.
    QCOMPARE(log.count("dbi.execbatch sqls=[update t set b=? where a=? ['changed', 1]; "), 1);
    QVERIFY(!log.all().contains("cannot rollback"));
    // The connection is usable again and not stuck inside a transaction.
    db->execbatch({SqlStmt("insert into t values(?,?)", {3, "c"})});
    QCOMPARE(db->fetchone_col0("select count(*) from t").value(), QVariant(qint64(2)));

    // A batch that fails on its first statement (outside any transaction) too.
    QVERIFY_THROWS_EXCEPTION(DbError, db->execbatch({"insert into nowhere values(1)"}));
    db->execute(SqlStmt("insert into t values(?,?)", {4, "d"}));
    QCOMPARE(db->fetchone_col0("select count(*) from t").value(), QVariant(qint64(3)));
}

void TstDbi::failing_statement_log_masks_passwords()
{
    auto db = Dbi::open(path("a.db"));
    db->execute("create table operator(adminpwd text, u1pwd text, n integer not null)");
    LogCapture log;
    try {
        // The update matches no row in the empty table and succeeds; only the insert breaks NOT
        // NULL, so the log holds a single line.
        db->update("operator",
                   Record{{"adminpwd", "46827135"}, {"u1pwd", "6193"}, {"n", QVariant()}},
                   SqlWhere("rowid=?", {1}));
        db->insert("operator",
                   Record{{"adminpwd", "46827135"}, {"u1pwd", "6193"}, {"n", QVariant()}});
        QFAIL("no error");
    } catch (const DbError &e) {
        // Neither the exception text nor the log shows a password value: the password columns are
        // printed as ****, and other nulls as null.
        QVERIFY(!QString(e.what()).contains("6193"));
    }
    QCOMPARE(log.lines().size(), 1);
    QCOMPARE(log.lines().first(),
             "dbi.execute sql=insert into operator(adminpwd,u1pwd,n) values(?,?,?) [****, ****, "
             "null]:NOT NULL constraint failed: operator.n");
}

void TstDbi::busy_database_fails_after_timeout()
{
    // Uses the delete journal with a 50 ms busy time-out, so the write lock that holder takes
    // makes writes fail quickly.
    auto db = Dbi::open(path("a.db"), false, 50);
    db->execute("create table t(a)");
    sqlite3 *holder = nullptr;
    QCOMPARE(sqlite3_open(path("a.db").toUtf8().constData(), &holder), SQLITE_OK);
    // begin immediate takes the write lock on holder and keeps it until holder rolls back.
    QCOMPARE(sqlite3_exec(holder, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
    LogCapture log;
    try {
        db->execbatch({"insert into t values(1)"});
        QFAIL("no error");
    } catch (const DbError &e) {
        // Only the primary result code is compared: the low byte of an extended SQLite code is its
        // primary code.
        QCOMPARE(e.code() & 0xff, SQLITE_BUSY);
    }
    // A plain execute fails the same way, and neither failure leaves Dbi treating a transaction as
    // open.
    QVERIFY_THROWS_EXCEPTION(DbError, db->execute("insert into t values(2)"));
    QVERIFY(!log.all().contains("no transaction"));
    sqlite3_exec(holder, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // Once holder lets go, writing works again, and only the row with 3 is there.
    db->execute("insert into t values(3)");
    QCOMPARE(db->fetch_col0("select a from t"), QVariantList{qint64(3)});
}

void TstDbi::busy_wait_ends_at_cancel_data()
{
    QTest::addColumn<int>("busy_ms");
    QTest::addColumn<int>("cancel_ms");  // -1: never
    QTest::addColumn<int>("release_ms"); // -1: the lock stays
    QTest::addColumn<bool>("written");
    QTest::addColumn<int>("min_ms");
    QTest::addColumn<int>("max_ms");
    // Each row gives the busy time-out, when the cancel turns true, when holder releases its lock,
    // whether the insert succeeds, and the bounds on the elapsed time. With the lock released at
    // 200 ms and the cancel at 3000 ms, the insert waits about 200 ms and succeeds.
    QTest::newRow("cancelled before") << 20000 << 0 << -1 << false << 0 << 5000;
    QTest::newRow("cancelled while waiting") << 20000 << 300 << -1 << false << 300 << 5000;
    QTest::newRow("never cancelled: the time-out") << 400 << -1 << -1 << false << 400 << 5000;
    QTest::newRow("lock released first") << 20000 << 3000 << 200 << true << 200 << 3000;
}

// A wait for another connection's write lock ends as soon as the cancel
// says so, however long the busy time-out; without one, the time-out holds.
void TstDbi::busy_wait_ends_at_cancel()
{
    QFETCH(int, busy_ms);
    QFETCH(int, cancel_ms);
    QFETCH(int, release_ms);
    QFETCH(bool, written);
    QFETCH(int, min_ms);
    QFETCH(int, max_ms);
    QElapsedTimer t;
    auto db = std::make_unique<Dbi>();
    // The cancel depends on t, which starts only just before the insert, so even a cancel_ms of 0
    // cannot stop the connect or the create table.
    db->set_busy_cancel(
        [&t, cancel_ms] { return cancel_ms >= 0 && t.isValid() && t.elapsed() >= cancel_ms; });
    // Here the cancel is set on a default-built Dbi before it connects, with WAL and busy_ms.
    db->connect(path("a.db"), true, busy_ms);
    db->execute(S("create table t(a)"));
    sqlite3 *holder = nullptr;
    QCOMPARE(sqlite3_open(path("a.db").toUtf8().constData(), &holder), SQLITE_OK);
    QCOMPARE(sqlite3_exec(holder, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread releaser;
    if (release_ms >= 0)
        releaser = std::thread([holder, release_ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(release_ms));
            sqlite3_exec(holder, "rollback", nullptr, nullptr, nullptr);
        });
    LogCapture log;
    t.start();
    bool done = true;
    try {
        db->execute(S("insert into t values(1)"));
    } catch (const DbError &e) {
        QCOMPARE(e.code() & 0xff, SQLITE_BUSY);
        done = false;
    }
    // The time is read before the join, so it measures the insert alone.
    const qint64 ms = t.elapsed();
    if (releaser.joinable()) releaser.join();
    // A second rollback ends holder's lock in the rows where no releaser ran.
    sqlite3_exec(holder, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    QCOMPARE(done, written);
    QVERIFY2(ms >= min_ms && ms < max_ms, qPrintable(QString::number(ms)));
    // Counting through the same connection shows whether the insert went in.
    QCOMPARE(db->fetch_col0(S("select count(*) from t")), QVariantList{qint64(written ? 1 : 0)});
}

// A file another connection holds exclusively cannot even be opened: that
// wait ends at the cancel too, and the connection is not left open.
void TstDbi::opening_wait_ends_at_cancel()
{
    auto db = Dbi::open(path("a.db"), false);
    db->execute(S("create table t(a)"));
    db->close();
    sqlite3 *holder = nullptr;
    QCOMPARE(sqlite3_open(path("a.db").toUtf8().constData(), &holder), SQLITE_OK);
    // In exclusive locking mode, begin exclusive holds the file so that a new connection cannot
    // even read its schema while it opens.
    QCOMPARE(sqlite3_exec(holder, "pragma locking_mode=exclusive; begin exclusive", nullptr,
                          nullptr, nullptr),
             SQLITE_OK);
    std::atomic<bool> stop{false};
    Dbi waiting;
    // stop is set from another thread 200 ms later, so it is atomic.
    waiting.set_busy_cancel([&stop] { return stop.load(); });
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
    });
    QElapsedTimer t;
    t.start();
    QVERIFY_THROWS_EXCEPTION(DbError, waiting.connect(path("a.db"), true));
    const qint64 ms = t.elapsed();
    stopper.join();
    sqlite3_exec(holder, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // The opening wait alone is Dbi::connect_timeout seconds.
    QVERIFY2(ms >= 200 && ms < 3000, qPrintable(QString::number(ms)));
    // A connect that fails leaves the Dbi closed.
    QVERIFY(!waiting.is_open());
}

void TstDbi::one_statement_at_a_time()
{
    auto db = Dbi::open(path("a.db"));
    // A single statement with a trailing semicolon is accepted.
    db->execute("create table t(a);");
    // A text holding two statements is refused, and the drop never runs.
    QVERIFY_THROWS_EXCEPTION(DbError, db->execute("insert into t values(1); drop table t"));
    QCOMPARE(db->get_tables(), QStringList{"t"});
    // Fewer bound values than placeholders is an error, not an implicit null.
    QVERIFY_THROWS_EXCEPTION(DbError, db->execute(SqlStmt("insert into t values(?)", {})));
}

void TstDbi::other_thread_is_refused()
{
    auto db = Dbi::open(path("a.db"));
    db->execute("create table t(a)");
    QString error;
    // The worker uses a connection opened on the main thread; Dbi refuses, and its message names
    // the worker by its object name.
    QThread *t = QThread::create([&] {
        try {
            db->execute("insert into t values(1)");
        } catch (const DbError &e) {
            error = e.message();
        }
    });
    t->setObjectName("Worker");
    t->start();
    t->wait();
    delete t;
    QVERIFY2(error.endsWith("<Worker> used outside the thread that opened it"), qPrintable(error));
    // The refused insert wrote nothing.
    QCOMPARE(db->fetchone_col0("select count(*) from t").value(), QVariant(qint64(0)));
}

void TstDbi::journal_modes()
{
    {
        auto db = Dbi::open(path("w.db"), true);
        QCOMPARE(db->fetchone_col0("pragma journal_mode").value(), QVariant("wal"));
        db->execute("create table t(a)");
        QCOMPARE(db->wal_checkpoint().size(), 3);
        QVERIFY_THROWS_EXCEPTION(DbError, db->wal_checkpoint("full); drop table t; --"));
    }
    {
        // A connection that sets no mode leaves the file's own.
        auto db = Dbi::open(path("w.db"));
        QCOMPARE(db->fetchone_col0("pragma journal_mode").value(), QVariant("wal"));
    }
    // Passing false switches the same file back to the delete journal.
    auto db = Dbi::open(path("w.db"), false);
    QCOMPARE(db->fetchone_col0("pragma journal_mode").value(), QVariant("delete"));
}

void TstDbi::foreign_triggers_and_views_do_not_run()
{
    // A file made by someone else, with a trigger and a view.
    sqlite3 *raw = nullptr;
    QCOMPARE(sqlite3_open(path("f.db").toUtf8().constData(), &raw), SQLITE_OK);
    QCOMPARE(
        sqlite3_exec(raw,
                     "create table job(a); create table spy(x);"
                     "create trigger tr after insert on job begin insert into spy values(1); end;"
                     "create view v as select * from job;",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);

    // Even in a file Dbi did not create, the trigger in its schema must not fire on the insert,
    // and reading the view must throw.
    auto db = Dbi::open(path("f.db"));
    db->insert("job", Record{{"a", 1}});
    QCOMPARE(db->fetchone_col0("select count(*) from spy").value(), QVariant(qint64(0)));
    QVERIFY_THROWS_EXCEPTION(DbError, db->fetch("select * from v"));
    // The catalogue cannot be written to directly.
    db->execute("pragma writable_schema=on");
    QVERIFY_THROWS_EXCEPTION(DbError, db->execute("delete from sqlite_master where type='view'"));
}

void TstDbi::catalogue()
{
    auto db = Dbi::open(path("a.db"));
    db->execbatch({"create table b(x integer, \"odd name\" text)",
                   "create table a(id integer primary key autoincrement)",
                   "insert into a default values", "create index ai on b(x)"});
    // Tables are listed in the order they were created, including the sqlite_sequence table that
    // autoincrement adds; the index is not listed.
    QCOMPARE(db->get_tables(), (QStringList{"b", "a", "sqlite_sequence"}));
    QCOMPARE(db->get_table_cols("b"), (QStringList{"x", "odd name"}));
    // The table name is treated as a value: a name carrying SQL finds no table and gives no
    // columns.
    QCOMPARE(db->get_table_cols("b'); drop table a; --"), QStringList());
    QVERIFY(db->has_index("ai"));
    QVERIFY(!db->has_index("dtidx"));
    // last_insert_rowid reports the row made by the default-values insert.
    QCOMPARE(db->last_insert_rowid(), 1);
}

void TstDbi::cursor_reads_in_batches()
{
    auto db = Dbi::open(path("a.db"));
    QList<SqlStmt> batch{"create table t(a integer)"};
    // Inserts 25 rows with a from 0 to 24, so the cursor's a >= 5 matches 20 of them.
    for (int i = 0; i < 25; ++i)
        batch.append(SqlStmt("insert into t values(?)", {i}));
    db->execbatch(batch);
    DbCursor c = db->cursor(SqlStmt("select a from t where a>=? order by a", {5}));
    QCOMPARE(c.column_names(), QStringList{"a"});
    // fetchmany returns at most the count asked for: 12 rows, then the remaining 8 ending at 24,
    // then an empty list.
    QCOMPARE(c.fetchmany(12).size(), 12);
    const QList<QVariantList> rest = c.fetchmany_list(12);
    QCOMPARE(rest.size(), 8);
    QCOMPARE(rest.last(), QVariantList{qint64(24)});
    QVERIFY(c.fetchmany(12).isEmpty());
}

void TstDbi::schema_version_and_magic_header()
{
    {
        auto db = Dbi::open(path("a.db"));
        db->execute("create table t(a)");
        // After one create table the schema version reads 1.
        QCOMPARE(db->get_schema_version(), std::optional<qint64>(1));
    }
    // A real database gives true, ten bytes of text give false, and a missing file gives no value,
    // with one log line that names the function.
    QCOMPARE(has_sqlite_magic_header(path("a.db")), std::optional<bool>(true));

    QFile text(path("t.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("0123456789");
    text.close();
    QCOMPARE(has_sqlite_magic_header(path("t.txt")), std::optional<bool>(false));
    // Opening a file that is not a database succeeds; its schema version then gives no value
    // instead of throwing.
    auto db = Dbi::open(path("t.txt"));
    QCOMPARE(db->get_schema_version(), std::nullopt);

    LogCapture log;
    QCOMPARE(has_sqlite_magic_header(path("missing.db")), std::nullopt);
    QCOMPARE(log.count("has_sqlite_magic_header"), 1);
}

// A database the station creates holds the plant's data: owner-only, its
// journal too; one an earlier run left is opened as it is.
void TstDbi::new_database_is_private()
{
    // The current user owns the file, so the User bits match the Owner bits; no group or other bit
    // may be set.
    const QFileDevice::Permissions owner_rw =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    {
        auto db = Dbi::open(path("p.db"), true);
        db->execute("create table t(a)");
        db->execute("insert into t values (1)");
        QCOMPARE(QFileInfo(path("p.db")).permissions(), owner_rw);
        // The WAL file may not exist at this point, so it is checked only if present.
        if (QFileInfo::exists(path("p.db-wal")))
            QCOMPARE(QFileInfo(path("p.db-wal")).permissions(), owner_rw);
    }
    // Reopening the existing file without a journal choice finds the earlier row.
    auto again = Dbi::open(path("p.db"));
    QCOMPARE(again->fetch("select a from t").size(), 1);
}

QTEST_GUILESS_MAIN(TstDbi)
#include "tst_dbi.moc"

// Statements are kept prepared between calls: a kept one must hold no read of
// the database, follow schema changes, survive its own failure and let the
// connection close completely.
void TstDbi::kept_statements_end_their_reads()
{
    auto db = Dbi::open(path("a.db"), true, 2000);
    db->execbatch({"create table t(a integer unique, b text)", "insert into t values(1,'x')",
                   "insert into t values(2,'y')", "insert into t values(3,'z')"});
    // The same text is used for every query below, so Dbi can keep one prepared statement for it.
    // fetchone reads only the first row, yet it must leave no read open.
    const SqlStmt first("select a, b from t order by a");
    for (int i = 0; i < 2; ++i)
        QCOMPARE(db->fetchone_list(first).value(), (QVariantList{qint64(1), "x"}));

    // Another connection can write and fold the whole log back: no reader is left.
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open(path("a.db").toUtf8().constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "insert into t values(4,'w')", nullptr, nullptr, nullptr),
             SQLITE_OK);
    // busy receives the first column of the checkpoint result; 0 means no reader stopped the log
    // from being folded back.
    int busy = -1;
    // A lambda with no captures converts to the sqlite3_exec callback; it stores the first column
    // as an int.
    const auto read_busy = [](void *out, int, char **vals, char **) {
        *static_cast<int *>(out) = std::atoi(vals[0]);
        return 0;
    };
    QCOMPARE(sqlite3_exec(other, "pragma wal_checkpoint(truncate)", read_busy, &busy, nullptr),
             SQLITE_OK);
    QCOMPARE(busy, 0);
    sqlite3_close(other);
    // The kept statement sees the row that other wrote, so it holds no old snapshot.
    QCOMPARE(db->fetch_list(first).size(), 4);

    // The same text after the table changed shape.
    db->execbatch({"drop table t", "create table t(b text, a integer unique)",
                   "insert into t values('q', 7)"});
    // The columns swapped places, and the kept text still returns a, then b, from the new table.
    QCOMPARE(db->fetchone_list(first).value(), (QVariantList{qint64(7), "q"}));

    // A kept statement that failed runs again.
    const QString ins = QStringLiteral("insert into t(a, b) values(?, ?)");
    db->execute(SqlStmt(ins, {8, "r"}));
    LogCapture log;
    // The second 8 breaks unique. The statement must still be reusable afterwards, so the run with
    // 9 succeeds.
    QVERIFY_THROWS_EXCEPTION(DbError, db->execute(SqlStmt(ins, {8, "s"})));
    db->execute(SqlStmt(ins, {9, "s"}));
    QCOMPARE(db->fetch_col0("select a from t order by a"),
             (QVariantList{qint64(7), qint64(8), qint64(9)}));

    // Every kept statement is finalized at close: SQLite then merges and
    // removes the log, which it cannot do for a connection left open.
    db->close();
    QVERIFY(QFile::exists(path("a.db")));
    QVERIFY(!QFile::exists(path("a.db") + "-wal"));
}

void TstDbi::insert_rowid_reads_the_new_row()
{
    auto db = Dbi::open(path("a.db"));
    db->execute("create table t(id integer primary key, k text unique, n integer)");
    // Because of on conflict do nothing, a duplicate k inserts no row and raises no error.
    const QString ins = QStringLiteral("insert into t(k,n) values(?,?) on conflict(k) do nothing");
    db->begin();
    QCOMPARE(db->insert_rowid(SqlStmt(ins, {QStringLiteral("a"), 1})), 1);
    // The kept statement again, its texts bound anew each time.
    QCOMPARE(db->insert_rowid(SqlStmt(ins, {QStringLiteral("b"), 2})), 2);
    // A conflicting key inserts nothing, so insert_rowid gives no value rather than an earlier
    // rowid.
    QCOMPARE(db->insert_rowid(SqlStmt(ins, {QStringLiteral("a"), 3})), std::nullopt);
    // A null QString binds as SQL null, which unique allows, so id 3 is inserted with a null k.
    QCOMPARE(db->insert_rowid(SqlStmt(ins, {QString(), 4})), 3);
    db->commit();
    QCOMPARE(db->fetch_list("select id,k,n from t order by id"),
             (QList<QVariantList>{
                 {1, QStringLiteral("a"), 1}, {2, QStringLiteral("b"), 2}, {3, QString(), 4}}));
    // Too few values throws here as well.
    QVERIFY_THROWS_EXCEPTION(DbError, db->insert_rowid(SqlStmt(ins, {QStringLiteral("c")})));
}

void TstDbi::a_read_transaction_sees_one_state()
{
    auto db = Dbi::open(path("a.db"), true, 2000);
    db->execbatch(
        {"create table t(a integer)", "insert into t values(1)", "insert into t values(2)"});
    auto writer = Dbi::open(path("a.db"), true, 2000);
    // begin_read opens a transaction in which every later read sees the same state as the first
    // one.
    db->begin_read();
    QVERIFY(db->in_transaction());
    QCOMPARE(db->fetchone_col0("select count(*) from t").value(), QVariant(qint64(2)));
    // Another connection writes meanwhile, without waiting for the reader,
    // and the reader's next statement still sees the rows of its first.
    writer->execute("insert into t values(3)");
    QCOMPARE(db->fetch_col0("select a from t order by a"), (QVariantList{qint64(1), qint64(2)}));
    db->commit();
    QVERIFY(!db->in_transaction());
    // After the commit, a fresh read sees the third row.
    QCOMPARE(db->fetchone_col0("select count(*) from t").value(), QVariant(qint64(3)));
}

void TstDbi::rowid_columns_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("rowid");
    // true only where id is the table's rowid: declared type integer, a single ascending key
    // column, in a table that keeps rowids.
    QTest::newRow("integer key") << "create table t(id integer primary key, v)" << true;
    QTest::newRow("key of the table") << "create table t(id integer, v, primary key(id))" << true;
    QTest::newRow("int key") << "create table t(id int primary key, v)" << false;
    QTest::newRow("descending key") << "create table t(id integer primary key desc, v)" << false;
    QTest::newRow("two key columns") << "create table t(id integer, v, primary key(id,v))" << false;
    QTest::newRow("without row ids")
        << "create table t(id integer primary key, v) without rowid" << false;
    QTest::newRow("no key") << "create table t(id integer, v)" << false;
}

void TstDbi::rowid_columns()
{
    QFETCH(QString, table);
    QFETCH(bool, rowid);
    auto db = Dbi::open(path("a.db"));
    db->execute(table);
    // v is never a rowid column.
    QCOMPARE(db->is_rowid_col("t", "id"), rowid);
    QVERIFY(!db->is_rowid_col("t", "v"));
    // A table made anew is asked again.
    db->execbatch({SqlStmt("drop table t"), SqlStmt("create table t(id integer primary key)")});
    QVERIFY(db->is_rowid_col("t", "id"));
}
