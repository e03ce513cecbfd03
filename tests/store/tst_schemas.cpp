#include "core/appdefs.h"
#include "store/fasn_schemas.h"
#include "store/recdefs.h"
#include "store/schemas.h"

#include "db/database.h"
#include "db/dberror.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TstSchemas : public QObject
{
    Q_OBJECT

private slots:
    void tables_in_order();
    void table_shapes_data();
    void table_shapes();
    void settings_defaults_verify_clean_data();
    void settings_defaults_verify_clean();
    void default_values_data();
    void default_values();
    void problems_data();
    void problems();
    void unregistered_tool_row_is_reported_only();
    void new_job_records_verify_clean();
    void normal_create_statement();
    void fasn_data_columns();
    void fasn_create_statements();
    void new_config_database_data();
    void new_config_database();
    void missing_datafield_column_is_added();
    void yearly_tables_on_disk();
};

void TstSchemas::tables_in_order()
{
    QCOMPARE(schemas().keys(),
             (QStringList{"job", "sequence", "step", "tool", "device", "barcode", "operator",
                          "datafield", "modbus_tool", "tool_spec", "output"}));
    QCOMPARE(cfg_setting_tables(), (QStringList{"device", "operator", "datafield"}));
    QVERIFY(sess_schemas().isEmpty());
}

void TstSchemas::table_shapes_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("cols");
    QTest::addColumn<QStringList>("pks");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    auto row = [](const char *t, int n, QStringList pks, const char *first, const char *last) {
        QTest::newRow(t) << QString::fromLatin1(t) << n << pks << QString::fromLatin1(first)
                         << QString::fromLatin1(last);
    };
    row("job", 4, {"job_id"}, "job_id", "ok_job_stop");
    row("sequence", 31, {"job_id", "seq_rec_id"}, "job_id", "seq_low_angle");
    row("step", 44, {"job_id", "seq_rec_id", "step_rec_id"}, "job_id", "engaging_time");
    row("tool", 28, {"tool_sn"}, "tool_sn", "graph_ang_mode");
    row("device", 21, {}, "db_version", "vorp_server");
    row("barcode", 6, {"barcode"}, "barcode", "selected_seq");
    row("operator", 31, {}, "login_flag", "data_retention_cycle_pwd");
    row("datafield", 27, {}, "job_name", "downshfit_speed");
    row("modbus_tool", 8, {"conf_id"}, "conf_id", "max_rpm");
    row("tool_spec", 68, {"Tool_SN"}, "Tool_SN", "u16M120PwmCnt5");
    row("output", 7, {}, "output_pin", "wave_on");
}

void TstSchemas::table_shapes()
{
    QFETCH(QString, table);
    QFETCH(int, cols);
    QFETCH(QStringList, pks);
    QFETCH(QString, first);
    QFETCH(QString, last);
    const Scheme scheme(schemas());
    const QStringList names = scheme.schema_cols(table);
    QCOMPARE(names.size(), cols);
    QCOMPARE(names.first(), first);
    QCOMPARE(names.last(), last);
    QCOMPARE(scheme.table_pks(table), pks);
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
    // Only the key flag is used in the configuration tables.
    for (const auto &[col, spec] : schemas().at(table))
        QVERIFY2((spec.flag & ~CF_PK) == 0, qPrintable(col));
}

void TstSchemas::settings_defaults_verify_clean_data()
{
    QTest::addColumn<QString>("table");
    for (const QString &t : cfg_setting_tables())
        QTest::newRow(qPrintable(t)) << t;
}

void TstSchemas::settings_defaults_verify_clean()
{
    QFETCH(QString, table);
    const Scheme scheme(schemas());
    QCOMPARE(scheme.verify_table(table, scheme.get_table_default_rec(table)), QStringList());
}

void TstSchemas::default_values_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("col");
    QTest::addColumn<QVariant>("def");
    auto row = [](const char *t, const char *c, QVariant v) {
        QTest::addRow("%s.%s", t, c) << QString::fromLatin1(t) << QString::fromLatin1(c) << v;
    };
    const QVariant none;
    row("job", "job_name", QStringLiteral("JOB-1"));
    row("sequence", "sequence_timeout", 60.0);
    row("sequence", "sequence_delay", 0.01);
    row("sequence", "rev_direction", qint64(REV_DIR_CCW));
    row("sequence", "text_message", QString(""));
    row("sequence", "tool_sn", none);
    row("sequence", "seq_high_angle", qint64(30600));
    row("step", "target_type", qint64(TAR_TYPE_TOR));
    row("step", "target_torque", 1.5);
    row("step", "high_torque", 1.6);
    row("step", "step_k_value", 1.0);
    row("step", "tapping_low_torque", 1.7);
    row("step", "engaging_time", 0.0);
    row("tool", "tool_id", qint64(1));
    row("tool", "tool_led", qint64(LED_MODE_START_ONLY));
    row("tool", "datalog_frequency", 1.0);
    row("tool", "curve_lie_mode", qint64(VENDOR_CONFIG.curve_lie_mode_default ? 1 : 0));
    row("device", "db_version", QStringLiteral("0.1"));
    row("device", "device_name", QStringLiteral("DEVICE"));
    row("device", "server_port", qint64(5000));
    row("device", "unit", qint64(1));
    row("barcode", "barcode", QString(""));
    row("operator", "admin_account", QStringLiteral("admin"));
    row("operator", "adminpwd", QString::fromLatin1(VENDOR_CONFIG.def_admin_pwd));
    row("operator", "u1_account", QStringLiteral("user1"));
    row("operator", "u1pwd", QString::fromLatin1(VENDOR_CONFIG.def_user1_pwd));
    row("operator", "u1privilege", qint64(OP_PRIV_MNGR));
    row("operator", "u2_account", none);
    row("operator", "u2privilege", qint64(OP_PRIV_USER));
    row("operator", "u5perm_item", QStringLiteral("1111111"));
    row("operator", "skip_pwd", none);
    row("datafield", "torque", qint64(1));
    row("datafield", "downshfit_speed", qint64(0));
    row("modbus_tool", "min_torque", qint64(84));
    row("tool_spec", "Tool_SN", QString(""));
    row("tool_spec", "Max_Motor_RPM", qint64(25));
    row("tool_spec", "s32TrqADCAry10", qint64(0));
    row("output", "wave", qint64(WAVE_NONE));
}

void TstSchemas::default_values()
{
    QFETCH(QString, table);
    QFETCH(QString, col);
    QFETCH(QVariant, def);
    const QVariant got = Scheme(schemas()).get_table_default_rec(table).value(col, "absent");
    QCOMPARE(got.typeId(), def.typeId());
    QCOMPARE(got, def);
    // An empty text default is a text, never a null one.
    if (def.typeId() == QMetaType::QString)
        QVERIFY(!got.toString().isNull());
}

void TstSchemas::problems_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("col");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("problems");
    auto row = [](const char *name, const char *t, const char *c, QVariant v, QStringList p) {
        QTest::newRow(name) << QString::fromLatin1(t) << QString::fromLatin1(c) << v << p;
    };
    row("db_version", "device", "db_version", QStringLiteral("0.2"),
        {"device.db_version='0.2' must be equal to 0.1"});
    row("absent account", "operator", "u2_account", QVariant(), {});
    row("absent password", "operator", "u2pwd", QVariant(), {});
    row("empty account", "operator", "u2_account", QString(""),
        {"operator.u2_account='' 數值超出 ValueRange(4, 10)"});
    row("empty password", "operator", "u2pwd", QString(""),
        {"operator.u2pwd=**** 數值超出 ValueRange(4, 10)"});
    row("password with a letter", "operator", "u2pwd", QStringLiteral("12a4"),
        {"operator.u2pwd=**** invalid chrx"});
    row("button password with a letter", "operator", "skip_pwd", QStringLiteral("x234"),
        {"operator.skip_pwd=**** invalid chrx"});
    row("admin password with a letter", "operator", "adminpwd", QStringLiteral("1234567a"),
        {"operator.adminpwd=**** invalid chrs"});
    row("account with a blank", "operator", "u3_account", QStringLiteral("ab cd"),
        {"operator.u3_account='ab cd' invalid chrx with char(' ')"});
    row("admin renamed", "operator", "admin_account", QStringLiteral("root1"),
        {"operator.admin_account='root1' must be equal to admin"});
    row("admin level", "operator", "privilege", qint64(3),
        {"operator.privilege=3 must be equal to 4"});
    row("job name blank", "job", "job_name", QStringLiteral(" J"),
        {"job.job_name=' J' invalid name"});
    row("sequence type", "sequence", "sequence_type", qint64(6),
        {"sequence.sequence_type=6 資料不在 {1: 'SEQ_TYPE_FASN', 2: 'SEQ_TYPE_MSG', "
         "3: 'SEQ_TYPE_DELAY', 4: 'SEQ_TYPE_INPUT', 5: 'SEQ_TYPE_OUTPUT'} 選項中"});
    row("switch", "job", "ok_job", qint64(2), {"job.ok_job=2 數值超出 1"});
    row("integer in a real column", "step", "target_torque", qint64(2),
        {"step.target_torque=2 資料型態不匹配 real"});
    row("torque unit", "device", "unit", qint64(5), {"device.unit=5 數值超出 4"});
    row("long text message", "sequence", "text_message", QString(121, QLatin1Char('x')),
        {"sequence.text_message='" + QString(121, QLatin1Char('x')) +
         "' 數值超出 ValueRange(0, 120)"});
}

void TstSchemas::problems()
{
    QFETCH(QString, table);
    QFETCH(QString, col);
    QFETCH(QVariant, value);
    QFETCH(QStringList, problems);
    const Scheme scheme(schemas());
    Record rec = scheme.get_table_default_rec(table);
    rec.insert(col, value);
    const QStringList got = scheme.verify_table(table, rec);
    QCOMPARE(got, problems);
    for (const QString &p : got)
        QVERIFY(!p.contains(QStringLiteral("12a4")) && !p.contains(QStringLiteral("x234")));
}

void TstSchemas::unregistered_tool_row_is_reported_only()
{
    const Scheme scheme(schemas());
    Record rec = scheme.get_table_default_rec("tool", {{"tool_sn", QStringLiteral("SN1")},
                                                       {"tool_type", QStringLiteral("M")},
                                                       {"tool_name", QStringLiteral("T")},
                                                       {"tool_id", qint64(0)}});
    QCOMPARE(scheme.verify_table("tool", rec),
             QStringList{"tool.tool_id=0 數值超出 ValueRange(1, 10)"});
}

void TstSchemas::new_job_records_verify_clean()
{
    const Scheme scheme(schemas());
    for (const char *t : {"job", "sequence", "step", "modbus_tool", "output"})
        QCOMPARE(scheme.verify_table(t, scheme.get_table_default_rec(t)), QStringList());
}

void TstSchemas::normal_create_statement()
{
    const Scheme scheme(schemas());
    QCOMPARE(scheme.sql_create_table("job").text,
             QStringLiteral("create table job(job_id integer,job_name text,ok_job integer,"
                            "ok_job_stop integer,primary key(job_id))"));
    QVERIFY(scheme.sql_create_table("step").text.endsWith(
        QStringLiteral(",primary key(job_id,seq_rec_id,step_rec_id))")));
    QVERIFY(!scheme.sql_create_table("device").text.contains(QStringLiteral("primary key")));
}

void TstSchemas::fasn_data_columns()
{
    QCOMPARE(fasn_schemas().keys(), (QStringList{"data", "info"}));
    const QStringList cols = fasn_schemas().at("data").keys();
    QCOMPARE(cols.size(), 60);
    const std::pair<int, const char *> positions[] = {
        {0, "system_sn"},        {1, "data_sn"},         {2, "data_time"},
        {7, "tool_sn"},          {15, "fasten_torque"},  {25, "barcode"},
        {40, "downshift_speed"}, {41, "seq_high_angle"}, {43, "total_count"},
        {44, "step1_id"},        {58, "step5_angle"},    {59, "datalog_frequency"}};
    for (const auto &[pos, name] : positions)
        QCOMPARE(cols.at(pos), QString::fromLatin1(name));
    const Record def = Scheme(fasn_schemas()).get_table_default_rec("data");
    QCOMPARE(def.value("device_type"), QVariant(qint64(DEF_DEVICE_TYPE)));
    QCOMPARE(def.value("step3_id"), QVariant(qint64(3)));
    QCOMPARE(def.value("step3_torque"), QVariant(0.0));
    QCOMPARE(def.value("datalog_frequency"), QVariant(qint64(1)));
    QVERIFY(!def.value("tool_status").isValid());
    QCOMPARE(fasn_schemas().at("info").keys(), QStringList{"ver"});
}

void TstSchemas::fasn_create_statements()
{
    const Scheme scheme(fasn_schemas());
    const QString data = scheme.sql_create_table("data", true, FASN_DATA_TLCONS).text;
    QVERIFY(data.startsWith(QStringLiteral("create table data(system_sn integer primary key,"
                                           "data_sn integer,data_time text,")));
    QVERIFY(data.endsWith(QStringLiteral(",datalog_frequency integer,unique(data_sn,tool_sn))")));
    QCOMPARE(scheme.sql_create_table("info").text,
             QStringLiteral("create table info(ver integer)"));
}

void TstSchemas::new_config_database_data()
{
    QTest::addColumn<bool>("empty_file");
    QTest::newRow("missing file") << false;
    QTest::newRow("file of 0 bytes") << true;
}

void TstSchemas::new_config_database()
{
    QFETCH(bool, empty_file);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("tavocon.cfg");
    if (empty_file) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    Database db(path, schemas(), cfg_setting_tables());
    db.open();
    QVERIFY(db.is_new());
    QCOMPARE(db.get_tables(), schemas().keys());
    for (const QString &table : schemas().keys()) {
        QCOMPARE(db.get_table_cols(table), schemas().at(table).keys());
        const qint64 rows =
            db.fetchone_col0(SqlStmt(QStringLiteral("select count(*) from ") + table))
                ->toLongLong();
        QCOMPARE(rows, cfg_setting_tables().contains(table) ? 1 : 0);
    }
    for (const QString &table : cfg_setting_tables()) {
        Record row = db.setting_row(table);
        QCOMPARE(row.keys().first(), QStringLiteral("rowid"));
        row.remove(QStringLiteral("rowid"));
        QCOMPARE(row, db.get_table_default_rec(table));
        QCOMPARE(db.verify_table(table, row), QStringList());
    }
    // The file holds passwords: readable by its owner only.
    QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
}

void TstSchemas::missing_datafield_column_is_added()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tavocon.cfg");
    {
        Database db(path, schemas(), cfg_setting_tables());
        db.open();
        db.execute(SqlStmt("alter table datafield drop column downshfit_speed"));
        db.execute(SqlStmt("update datafield set torque=0"));
    }
    Database db(path, schemas(), cfg_setting_tables());
    db.open();
    QVERIFY(!db.is_new());
    QCOMPARE(db.get_table_cols("datafield").last(), QStringLiteral("downshfit_speed"));
    QCOMPARE(db.setting_row("datafield").value("downshfit_speed"), QVariant(qint64(0)));
    QCOMPARE(db.setting_row("datafield").value("torque"), QVariant(qint64(0)));
}

void TstSchemas::yearly_tables_on_disk()
{
    QTemporaryDir dir;
    auto dbi = Dbi::open(dir.filePath("data2026.db"), true, 2000);
    const Scheme scheme(fasn_schemas());
    dbi->sync(scheme, fasn_ignored_tables(), true, fasn_ext_tlcons());
    dbi->execute(SqlStmt(FASN_DATA_TIME_INDEX_SQL));
    QVERIFY(dbi->has_index(FASN_DATA_TIME_INDEX));
    QCOMPARE(dbi->get_table_cols("data"), fasn_schemas().at("data").keys());

    Record row{{"data_sn", qint64(7)},
               {"data_time", QStringLiteral("20260102 03:04:05")},
               {"tool_sn", QStringLiteral("SN1")}};
    SqlStmt ins = sql_insert("data", row);
    ins.text += QStringLiteral(" returning system_sn");
    QCOMPARE(dbi->fetchone_col0(ins).value_or(QVariant()), QVariant(qint64(1)));
    row.insert("data_sn", qint64(8));
    ins = sql_insert("data", row);
    ins.text += QStringLiteral(" returning system_sn");
    QCOMPARE(dbi->fetchone_col0(ins).value_or(QVariant()), QVariant(qint64(2)));
    // One tool's result serial is stored once.
    QVERIFY_THROWS_EXCEPTION(DbError, dbi->insert("data", row));
    dbi->insconfl("data", row, "data_sn,tool_sn", false);
    QCOMPARE(dbi->fetchone_col0(SqlStmt("select count(*) from data"))->toLongLong(), qint64(2));
}

QTEST_GUILESS_MAIN(TstSchemas)
#include "tst_schemas.moc"
