/*
 * Exercises schema synchronisation of SQLite files in two forms: Dbi::open followed by sync for
 * the yearly data files, and Database::open for the configuration file with its setting and
 * preload tables. Each test first builds the file state through a raw connection, which closes
 * when its scope ends. It then runs the sync and checks the resulting tables, rows and the log
 * lines captured by LogCapture. init gives each test case, with each data row counted separately,
 * a fresh temporary directory, so files named through path never carry over between cases.
 */
#include "db/database.h"
#include "db/dberror.h"
#include "support/logcapture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TstDbSync : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void columns_data();
    void columns();
    void type_change_is_not_rebuilt();
    void leftover_backup_is_restored_data();
    void leftover_backup_is_restored();
    void useless_tables_and_sqlite_tables();
    void foreign_names_are_quoted();
    void yearly_form_creates_inline_key();
    void new_configuration_file();
    void configuration_open_syncs_and_loads();
    void half_created_configuration_file();
    void new_file_is_created_in_one_transaction();
    void links_at_database_names_are_refused_data();
    void links_at_database_names_are_refused();

private:
    QString path(const char *name) const { return m_dir->filePath(QLatin1String(name)); }
    static TableSchema cols(const QStringList &names);
    // Replaced in init before each case, so the previous directory and the files in it are
    // released when the pointer lets go of it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstDbSync::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Integer columns whose default is 100 + their position.
TableSchema TstDbSync::cols(const QStringList &names)
{
    TableSchema ts;
    // Position i gets default 100 + i: names {a, b, c} give defaults 100, 101 and 102. This lets
    // columns() tell which schema position filled an added column.
    for (qsizetype i = 0; i < names.size(); ++i)
        ts.insert(names[i], ColSpec(0, DataType::Integer, 100 + i));
    return ts;
}

// Each row gives the live columns created before sync, the schema columns synced to, the rows
// expected afterwards, and one log line that must appear exactly once.
void TstDbSync::columns_data()
{
    QTest::addColumn<QStringList>("live");
    QTest::addColumn<QStringList>("schema");
    QTest::addColumn<QList<QVariantList>>("rows");
    QTest::addColumn<QString>("logged");

    // Live a,b holds {1,2} and {3,4}. The appended c is at schema position 2, so both rows get its
    // default 102.
    QTest::newRow("append") << QStringList{"a", "b"} << QStringList{"a", "b", "c"}
                            << QList<QVariantList>{{1, 2, 102}, {3, 4, 102}}
                            << "[*] 't' append cols ['c']";
    // b lands at position 1, so default 101 fills it between the kept a and c values.
    QTest::newRow("insert in the middle")
        << QStringList{"a", "c"} << QStringList{"a", "b", "c"}
        << QList<QVariantList>{{1, 101, 2}, {3, 101, 4}} << "[!] 't' insert cols ['b']";
    // Rows {1,2,3} and {4,5,6} lose their middle value.
    QTest::newRow("delete") << QStringList{"a", "b", "c"} << QStringList{"a", "c"}
                            << QList<QVariantList>{{1, 3}, {4, 6}} << "[!] 't' delete cols ['b']";
    // Same names in another order. Live b,a stored {1,2} and {3,4}, so after the rebuild a,b reads
    // {2,1} and {4,3}. The log reports a recreation rather than column edits.
    QTest::newRow("reorder") << QStringList{"b", "a"} << QStringList{"a", "b"}
                             << QList<QVariantList>{{2, 1}, {4, 3}}
                             << "[*] recreating table 't' ...";
    // With no column shared, the test expects no rows to remain.
    QTest::newRow("nothing in common") << QStringList{"x"} << QStringList{"a"}
                                       << QList<QVariantList>{} << "[!] 't' delete cols ['x']";
}

void TstDbSync::columns()
{
    QFETCH(QStringList, live);
    QFETCH(QStringList, schema);
    QFETCH(QList<QVariantList>, rows);
    QFETCH(QString, logged);

    auto db = Dbi::open(path("y.db"), true, 2000);
    QStringList defs;
    for (const QString &c : live)
        defs.append(c + " integer");
    QList<SqlStmt> batch{"create table t(" + defs.join(',') + ")"};
    // Two rows numbered from 1 in creation order: row r, column i holds r * live.size() + i + 1.
    // So live a,b,c gives {1,2,3} and {4,5,6}.
    for (int r = 0; r < 2; ++r) {
        QVariantList vals;
        for (qsizetype i = 0; i < live.size(); ++i)
            vals.append(qint64(r * live.size() + i + 1));
        // One placeholder per live column; the repeated "?," is chopped to drop its trailing
        // comma.
        batch.append(SqlStmt(
            "insert into t values(" + QString("?,").repeated(live.size()).chopped(1) + ")", vals));
    }
    db->execbatch(batch);

    // Created after the setup batch, so only what sync logs is captured.
    LogCapture log;
    db->sync(Scheme(Schemas{{"t", cols(schema)}}));
    // Columns are expected in schema order, which is what catches the reorder case.
    QCOMPARE(db->get_table_cols("t"), schema);
    // Ordered by rowid so rows compare in insertion order.
    QList<QVariantList> got = db->fetch_list("select * from t order by rowid");
    QList<QVariantList> want;
    // The data holds plain ints; each is converted to qint64 to match the integer values
    // fetch_list is expected to return.
    for (const QVariantList &r : rows) {
        QVariantList w;
        for (const QVariant &v : r)
            w.append(qint64(v.toInt()));
        want.append(w);
    }
    QCOMPARE(got, want);
    // No temporary or backup table may be left behind by a rebuild.
    QCOMPARE(db->get_tables(), QStringList{"t"});
    QVERIFY2(log.count(logged) == 1, qPrintable(log.all()));

    // A second pass finds nothing to do.
    LogCapture again;
    db->sync(Scheme(Schemas{{"t", cols(schema)}}));
    // Comparing the exact list, a single line, proves the second sync altered nothing.
    QCOMPARE(again.lines(), QStringList{"sync table 't' ..."});
}

void TstDbSync::type_change_is_not_rebuilt()
{
    auto db = Dbi::open(path("y.db"));
    db->execbatch({"create table t(a integer, b integer)", "insert into t values(1, 2)"});
    // Same column names as the live table, but different types, defaults and a not-null flag. The
    // stored definition is expected unchanged, so such differences alone trigger no rebuild.
    const TableSchema ts = {{"a", {0, DataType::Text, "x"}}, {"b", {CF_NN, DataType::Real, 0.0}}};
    db->sync(Scheme(Schemas{{"t", ts}}));
    QCOMPARE(db->fetchone_col0("select sql from sqlite_master where name='t'").value(),
             QVariant("CREATE TABLE t(a integer, b integer)"));
}

// Both rows start with job_backup holding the only good row (7, 'SEVEN'). The second row also
// leaves a partial job table with an extra column beside it.
void TstDbSync::leftover_backup_is_restored_data()
{
    QTest::addColumn<bool>("jobToo");
    QTest::newRow("backup alone") << false;
    QTest::newRow("job and its backup") << true;
}

void TstDbSync::leftover_backup_is_restored()
{
    QFETCH(bool, jobToo);
    const Schemas schemas{
        {"job",
         {{"job_id", {CF_PK, DataType::Integer, 1}}, {"job_name", {0, DataType::Text, "JOB-1"}}}},
        {"device", {{"db_version", {0, DataType::Text, "0.1"}}}}};
    {
        // Scoped so the raw connection closes before Database opens the same file.
        auto raw = Dbi::open(path("c.cfg"));
        QList<SqlStmt> batch{"create table job_backup(job_id integer, job_name text)",
                             "insert into job_backup values(7, 'SEVEN')",
                             "create table device(db_version text)",
                             "insert into device values('0.1')"};
        if (jobToo)
            batch += {"create table job(job_id integer, job_name text, extra)",
                      "insert into job values(1, 'PARTIAL', 0)"};
        raw->execbatch(batch);
    }
    LogCapture log;
    Database db(path("c.cfg"), schemas, {"device"});
    db.open();
    QVERIFY(!db.is_new());
    // Only job and device remain, so neither job_backup nor the partial job survives. job holds
    // the backup's row under the schema's two columns.
    QCOMPARE(db.get_tables().size(), 2);
    QVERIFY(db.get_tables().contains("job"));
    QCOMPARE(db.fetch_list("select * from job"), (QList<QVariantList>{{qint64(7), "SEVEN"}}));
    QCOMPARE(log.count("[!] find backup table 'job_backup' to restore"), 1);
}

void TstDbSync::useless_tables_and_sqlite_tables()
{
    {
        auto raw = Dbi::open(path("y.db"));
        raw->execbatch({"create table data(a integer)", "create table row_count(n integer)",
                        "create table old(x integer)",
                        "create table seq(id integer primary key autoincrement, v)",
                        "insert into seq(v) values(1)", "create table info(ver integer)"});
        // The autoincrement column makes SQLite create its internal sqlite_sequence table, which
        // must survive the sync below.
        QVERIFY(raw->get_tables().contains("sqlite_sequence"));
    }
    const Schemas yearly{{"data", cols({"a"})}, {"info", cols({"ver"})}};
    auto db = Dbi::open(path("y.db"), true, 2000);
    LogCapture log;
    // The second argument names tables to keep although the schema lacks them. old and seq, in
    // neither, are dropped, while sqlite_sequence stays even after seq, the table that used it, is
    // gone.
    db->sync(Scheme(yearly), {"row_count", "sqlite_sequence"}, true);
    QCOMPARE(db->get_tables(), (QStringList{"data", "row_count", "sqlite_sequence", "info"}));
    QCOMPARE(log.count("[!] find useless table 'old' to drop"), 1);
    QCOMPARE(log.count("[!] find useless table 'seq' to drop"), 1);

    // The configuration form, not told about SQLite's tables, leaves them alone too.
    {
        auto raw = Dbi::open(path("c.cfg"));
        raw->execbatch({"create table job(job_id integer)",
                        "create table t2(id integer primary key autoincrement)",
                        "insert into t2 default values"});
    }
    // An empty setting list; sqlite_sequence is expected to stay although nothing names it.
    Database cfg(path("c.cfg"), Schemas{{"job", cols({"job_id"})}, {"t2", cols({"id"})}}, {});
    cfg.open();
    QCOMPARE(cfg.get_tables(), (QStringList{"job", "t2", "sqlite_sequence"}));
}

void TstDbSync::foreign_names_are_quoted()
{
    {
        auto raw = Dbi::open(path("f.cfg"));
        // These names hold a statement separator and a doubled quote, so they must be handled as
        // quoted identifiers. job would vanish if the first were spliced into SQL as text. The
        // second also ends in _backup, like the restorable tables in leftover_backup_is_restored.
        raw->execbatch({"create table job(job_id integer)",
                        "create table \"x; drop table job; --\"(a)",
                        "create table \"odd\"\"_backup\"(a)"});
    }
    Database db(path("f.cfg"), Schemas{{"job", cols({"job_id"})}}, {});
    db.open();
    // Both foreign tables are dropped and job survives.
    QCOMPARE(db.get_tables(), QStringList{"job"});
}

void TstDbSync::yearly_form_creates_inline_key()
{
    const Schemas yearly{{"data",
                          {{"system_sn", {CF_PK, DataType::Integer, 0}},
                           {"data_sn", {0, DataType::Integer, 0}},
                           {"tool_sn", {0, DataType::Text}}}},
                         {"info", {{"ver", {0, DataType::Integer, 0}}}}};
    auto db = Dbi::open(path("data2026.db"), true, 2000);
    // The true flag and the per-table extra constraint are expected to yield the inline primary
    // key and the trailing unique clause compared below.
    db->sync(Scheme(yearly), {"row_count", "sqlite_sequence"}, true,
             {{"data", "unique(data_sn,tool_sn)"}});
    QCOMPARE(db->fetchone_col0("select sql from sqlite_master where name='data'").value(),
             QVariant("CREATE TABLE data(system_sn integer primary key,data_sn integer,"
                      "tool_sn text,unique(data_sn,tool_sn))"));
    // The yearly form creates info without inserting a default row.
    QCOMPARE(db->fetchone_col0("select count(*) from info").value(), QVariant(qint64(0)));
    // system_sn is omitted: as an inline integer primary key, SQLite assigns it.
    db->execute(sql_insert("data", Record{{"data_sn", 1}, {"tool_sn", "A"}}));
    // Repeating the (data_sn, tool_sn) pair breaks the unique clause, which surfaces as DbError.
    QVERIFY_THROWS_EXCEPTION(
        DbError, db->execute(sql_insert("data", Record{{"data_sn", 1}, {"tool_sn", "A"}})));
}

// Four tables in the order job, tool, device, operator. The tests pass device and operator as
// setting tables and search the log for the adminpwd default to prove it is never printed.
static Schemas configSchemas()
{
    return Schemas{
        {"job",
         {{"job_id", {CF_PK, DataType::Integer, 1, ValueRange(1, 100)}},
          {"job_name", {0, DataType::Text, "JOB-1", ValueRange(1, 250), ColCheck::name_check()}}}},
        {"tool",
         {{"tool_sn", {CF_PK, DataType::Text, {}, ValueRange(1, 20)}},
          {"tool_id", {0, DataType::Integer, 1, ValueRange(1, 10)}}}},
        {"device",
         {{"db_version", {0, DataType::Text, "0.1", {}, ColCheck::eq("0.1")}},
          {"device_id", {0, DataType::Integer, 1, ValueRange(1, 100)}}}},
        {"operator",
         {{"admin_account", {0, DataType::Text, "admin"}},
          {"adminpwd",
           {0, DataType::Text, "46827135", ValueRange(4, 10), ColCheck::chrs(digits)}}}},
    };
}

void TstDbSync::new_configuration_file()
{
    // A zero-byte file, not a missing one, must still count as new.
    QFile empty(path("tavocon.cfg"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();

    LogCapture log;
    Database db(path("tavocon.cfg"), configSchemas(), {"device", "operator"});
    db.open({"job", "tool"});
    QVERIFY(db.is_new());
    QCOMPARE(db.get_tables(), (QStringList{"job", "tool", "device", "operator"}));
    // Setting tables get one row of defaults, while the other tables stay empty.
    QCOMPARE(db.fetch_list("select * from device"), (QList<QVariantList>{{"0.1", qint64(1)}}));
    QCOMPARE(db.fetchone_col0("select count(*) from job").value(), QVariant(qint64(0)));
    // setting_row also carries the row's rowid, here 1.
    QCOMPARE(db.setting_row("device"),
             (Record{{"rowid", qint64(1)}, {"db_version", "0.1"}, {"device_id", qint64(1)}}));
    QVERIFY(db.has_preloaded("job"));
    QCOMPARE(log.count("creating for tables ['job', 'tool', 'device', 'operator']"), 1);
    QCOMPARE(log.count("init defaults for settings ['device', 'operator']"), 1);
    QVERIFY(!log.all().contains("46827135"));
    // The created file must not be readable by group or others.
    QCOMPARE(QFile::permissions(path("tavocon.cfg")) & (QFile::ReadGroup | QFile::ReadOther),
             QFileDevice::Permissions());
}

void TstDbSync::configuration_open_syncs_and_loads()
{
    {
        auto raw = Dbi::open(path("tavocon.cfg"));
        // An older layout: device lacks device_id, operator is missing, and some rows break
        // checks. ' B' fails the name check, tool_id 0 is outside ValueRange(1, 10), and
        // db_version 0.2 is not 0.1.
        raw->execbatch({"create table job(job_id integer, job_name text, primary key(job_id))",
                        "insert into job values(1, 'A'), (2, ' B'), (3, 'C')",
                        "create table tool(tool_sn text, tool_id integer)",
                        "insert into tool values('S1', 1), ('S2', 0)",
                        "create table device(db_version text)",
                        "insert into device values('0.2')"});
    }
    LogCapture log;
    Database db(path("tavocon.cfg"), configSchemas(), {"device", "operator"});
    // The tool preload is filtered by tool_id>0, so only S1 loads. tool is also in the second
    // list, and no validation log is expected for it.
    db.open({"job", Database::Preload("tool", SqlWhere("tool_id>?", {0}))}, {"tool"});
    QVERIFY(!db.is_new());
    // device got its new column with its default; operator was created with its row.
    QCOMPARE(db.setting_row("device"),
             (Record{{"rowid", qint64(1)}, {"db_version", "0.2"}, {"device_id", qint64(1)}}));
    QCOMPARE(db.setting_row("operator").value("adminpwd"), QVariant("46827135"));
    // Validation only logs problems: all three job rows load, including ' B', and device keeps
    // 0.2.
    QCOMPARE(db.preloaded("job").size(), 3);
    QCOMPARE(db.preloaded("tool"), (QList<Record>{{{"tool_sn", "S1"}, {"tool_id", qint64(1)}}}));
    QCOMPARE(log.count("[*] table 'device' append cols ['device_id']"), 1);
    QCOMPARE(log.count("[*] creating for new tables ['operator']"), 1);
    QCOMPARE(log.count("[*] init defaults for new settings ['operator']"), 1);
    QCOMPARE(log.count("valifying setting table 'device' ..."), 1);
    QCOMPARE(log.count("valifying preload table 'job' 3 recs ..."), 1);
    QCOMPARE(log.count("valifying preload table 'tool'"), 0);
    QCOMPARE(log.count("device.db_version='0.2' must be equal to 0.1"), 1);
    QCOMPARE(log.count("job.job_name=' B' invalid name"), 1);
    QVERIFY(!log.all().contains("46827135"));

    // Dropping preloaded tables also clears their preloaded records, while setting rows stay
    // readable.
    db.delete_tables({"job", "tool"});
    QVERIFY(!db.has_preloaded("job"));
    QVERIFY(!db.setting_row("device").isEmpty());
}

// A file whose tables were created but whose default rows were never
// written (the program stopped between the two) opens, and keeps its rows.
void TstDbSync::half_created_configuration_file()
{
    {
        // Every table is created from the scheme itself, so only the default rows are missing; job
        // gets one user row.
        const Scheme scheme(configSchemas());
        auto raw = Dbi::open(path("tavocon.cfg"));
        QList<SqlStmt> batch;
        for (const QString &t : scheme.schemas().keys())
            batch << scheme.sql_create_table(t);
        batch << SqlStmt("insert into job values(1, 'A')");
        raw->execbatch(batch);
    }
    LogCapture log;
    Database db(path("tavocon.cfg"), configSchemas(), {"device", "operator"});
    db.open({"job"});
    QVERIFY(!db.is_new());
    QCOMPARE(db.setting_row("device"),
             (Record{{"rowid", qint64(1)}, {"db_version", "0.1"}, {"device_id", qint64(1)}}));
    QCOMPARE(db.setting_row("operator").value("admin_account"), QVariant("admin"));
    QCOMPARE(db.preloaded("job"), (QList<Record>{{{"job_id", qint64(1)}, {"job_name", "A"}}}));
    // Empty setting tables are filled with defaults under a warning, yet the file still counts as
    // not new.
    QCOMPARE(log.count("[!] init defaults for empty settings ['device', 'operator']"), 1);
    QVERIFY(!log.all().contains("46827135"));
    db.close();

    // A settings row already there is never replaced.
    {
        auto raw = Dbi::open(path("tavocon.cfg"));
        // device keeps a changed row and operator is emptied, to show that only an empty setting
        // table is refilled.
        raw->execute(SqlStmt("update device set device_id=7"));
        raw->execute(SqlStmt("delete from operator"));
    }
    Database again(path("tavocon.cfg"), configSchemas(), {"device", "operator"});
    again.open();
    QCOMPARE(again.setting_row("device").value("device_id"), QVariant(qint64(7)));
    QCOMPARE(again.fetchone_col0("select count(*) from device").value(), QVariant(qint64(1)));
    QCOMPARE(again.fetchone_col0("select count(*) from operator").value(), QVariant(qint64(1)));
}

// The tables of a new file and their default rows are one commit: a
// failure leaves no table without its row behind.
void TstDbSync::new_file_is_created_in_one_transaction()
{
    Schemas broken = configSchemas();
    // A not-null column with a null default makes the insert of operator's default row fail.
    broken.insert("operator", {{"admin_account", {CF_NN, DataType::Text, QVariant()}}});
    {
        Database db(path("tavocon.cfg"), broken, {"device", "operator"});
        QVERIFY_THROWS_EXCEPTION(DbError, db.open());
    }
    {
        auto raw = Dbi::open(path("tavocon.cfg"));
        // No tables at all: the failed open also undid the table creation.
        QCOMPARE(raw->get_tables(), QStringList());
    }
    Database db(path("tavocon.cfg"), configSchemas(), {"device", "operator"});
    db.open();
    QCOMPARE(db.setting_row("operator").value("admin_account"), QVariant("admin"));
}

// A link planted where a database should be is refused: the file it points to
// is neither emptied nor opened.
void TstDbSync::links_at_database_names_are_refused_data()
{
    // One row links to an existing file, the other is a dangling link to a name that does not
    // exist.
    QTest::addColumn<bool>("dangling");
    QTest::newRow("to a file") << false;
    QTest::newRow("dangling") << true;
}

void TstDbSync::links_at_database_names_are_refused()
{
    QFETCH(bool, dangling);
    QTemporaryDir outside;
    // The target lives outside the test directory.
    const QString victim = outside.filePath("victim");
    if (!dangling) {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    // The link takes the database's own name.
    QVERIFY(QFile::link(victim, path("c.cfg")));
    Database db(path("c.cfg"), Schemas{{"job", cols({"job_id"})}}, {});
    try {
        db.open();
        QFAIL("a symbolic link was followed");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains("symbolic link"), qPrintable(e.message()));
    }
    // A dangling target must not have been created, and an existing one keeps its content.
    QCOMPARE(QFile::exists(victim), !dangling);
    if (!dangling) {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep"));
    }
    // A plain connection refuses it as well.
    QVERIFY_THROWS_EXCEPTION(DbError, Dbi::open(path("c.cfg")));
}

QTEST_GUILESS_MAIN(TstDbSync)
#include "tst_dbsync.moc"
