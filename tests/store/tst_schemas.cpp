/*
 * Tests the configuration and yearly fastening-data schemas: the table order, each column's name,
 * default, allowed values and check, the problems verify_table reports, the create statements, and
 * how Database and Dbi build or upgrade files on disk. Most tests build a Scheme over schemas() or
 * fasn_schemas() and compare get_table_default_rec, verify_table or sql_create_table with literal
 * expectations. Any change to a column's position, name, default, value type or rule must
 * therefore be mirrored here. Each *_data slot adds rows that its partner slot reads with QFETCH.
 * The on-disk tests each work in their own QTemporaryDir, so they share no state.
 */
#include "core/appdefs.h"
#include "core/numfmt.h"
#include "store/fasn_schemas.h"
#include "store/recdefs.h"
#include "store/schemas.h"

#include "db/database.h"
#include "db/dberror.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// QTest runs each private slot as one test. A slot named X_data supplies the rows for slot X,
// which then runs once per row.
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
    void every_column_and_default_data();
    void every_column_and_default();
    void every_column_allowed();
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
    void yearly_data_gets_sample_rate_column();
};

// The key order of schemas() is the table order, so this comparison fails if a table is added,
// dropped or moved. The settings tables are the three that new_config_database expects to hold
// exactly one row. No session schema is defined, so sess_schemas must be empty.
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
    // Each row is named after its table. pks is empty for tables with no key column, such as the
    // three settings tables and output.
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
    // tool_spec keeps mixed-case column names, so its key is Tool_SN exactly as spelled.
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
    // Column order and key columns are read through a Scheme over the configuration schemas, not
    // from the raw map.
    const Scheme scheme(schemas());
    const QStringList names = scheme.schema_cols(table);
    QCOMPARE(names.size(), cols);
    QCOMPARE(names.first(), first);
    QCOMPARE(names.last(), last);
    QCOMPARE(scheme.table_pks(table), pks);
    // Building a set from the names and comparing sizes fails if any column name appears twice.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
    // Only the key flag is used in the configuration tables.
    for (const auto &[col, spec] : schemas().at(table))
        QVERIFY2((spec.flag & ~CF_PK) == 0, qPrintable(col));
}

void TstSchemas::settings_defaults_verify_clean_data()
{
    QTest::addColumn<QString>("table");
    // Adds one row per settings table, named after the table, so adding a table to
    // cfg_setting_tables adds a case without editing this test.
    for (const QString &t : cfg_setting_tables())
        QTest::newRow(qPrintable(t)) << t;
}

void TstSchemas::settings_defaults_verify_clean()
{
    QFETCH(QString, table);
    const Scheme scheme(schemas());
    // The default record of a settings table must pass its own checks with no problems, because
    // new_config_database seeds each settings row with exactly these defaults.
    QCOMPARE(scheme.verify_table(table, scheme.get_table_default_rec(table)), QStringList());
}

void TstSchemas::default_values_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("col");
    QTest::addColumn<QVariant>("def");
    auto row = [](const char *t, const char *c, QVariant v) {
        // addRow names each case "table.column", for example "sequence.sequence_delay".
        QTest::addRow("%s.%s", t, c) << QString::fromLatin1(t) << QString::fromLatin1(c) << v;
    };
    // A default-constructed QVariant marks a column that has no default. Its typeId differs from
    // that of any text or number.
    const QVariant none;
    row("job", "job_name", QStringLiteral("JOB-1"));
    // The literal types matter: 60.0 expects a real, while qint64(30600) on seq_high_angle expects
    // an integer, and default_values compares the types.
    row("sequence", "sequence_timeout", 60.0);
    row("sequence", "sequence_delay", 0.01);
    row("sequence", "rev_direction", enum_value(RevDir::REV_DIR_CCW));
    row("sequence", "text_message", QString(""));
    row("sequence", "tool_sn", none);
    row("sequence", "seq_high_angle", qint64(30600));
    row("step", "target_type", enum_value(TarType::TAR_TYPE_TOR));
    row("step", "target_torque", 1.5);
    row("step", "high_torque", 1.6);
    row("step", "step_k_value", 1.0);
    row("step", "tapping_low_torque", 1.7);
    row("step", "engaging_time", 0.0);
    row("tool", "tool_id", qint64(1));
    row("tool", "tool_led", enum_value(LedMode::LED_MODE_START_ONLY));
    row("tool", "datalog_frequency", 1.0);
    // The curve_lie_mode default follows VENDOR_CONFIG, so the expectation is computed the same
    // way: 1 when curve_lie_mode_default is set, otherwise 0.
    row("tool", "curve_lie_mode", qint64(VENDOR_CONFIG.curve_lie_mode_default ? 1 : 0));
    row("device", "db_version", QStringLiteral("0.1"));
    row("device", "device_name", QStringLiteral("DEVICE"));
    row("device", "server_port", qint64(5000));
    row("device", "unit", qint64(1));
    row("barcode", "barcode", QString(""));
    row("operator", "admin_account", QStringLiteral("admin"));
    // Default passwords come from VENDOR_CONFIG, so the expected text is read from there instead
    // of being written out.
    row("operator", "adminpwd", QString::fromLatin1(VENDOR_CONFIG.def_admin_pwd));
    row("operator", "u1_account", QStringLiteral("user1"));
    row("operator", "u1pwd", QString::fromLatin1(VENDOR_CONFIG.def_user1_pwd));
    row("operator", "u1privilege", enum_value(OpPriv::OP_PRIV_MNGR));
    row("operator", "u2_account", none);
    row("operator", "u2privilege", enum_value(OpPriv::OP_PRIV_USER));
    row("operator", "u5perm_item", QStringLiteral("1111111"));
    row("operator", "skip_pwd", none);
    row("datafield", "torque", qint64(1));
    row("datafield", "downshfit_speed", qint64(0));
    row("modbus_tool", "min_torque", qint64(84));
    row("tool_spec", "Tool_SN", QString(""));
    row("tool_spec", "Max_Motor_RPM", qint64(25));
    row("tool_spec", "s32TrqADCAry10", qint64(0));
    row("output", "wave", enum_value(Wave::WAVE_NONE));
}

void TstSchemas::default_values()
{
    QFETCH(QString, table);
    QFETCH(QString, col);
    QFETCH(QVariant, def);
    // The fallback "absent" makes a missing column produce a text value. A missing column then
    // fails the checks instead of matching a no-default expectation, as a null QVariant would.
    const QVariant got = Scheme(schemas()).get_table_default_rec(table).value(col, "absent");
    // The types are compared before the values because QVariant equality can convert between
    // types. For example, an integer 1 and a real 1.0 could compare equal while the stored types
    // differ.
    QCOMPARE(got.typeId(), def.typeId());
    QCOMPARE(got, def);
    // An empty text default is a text, never a null one.
    if (def.typeId() == QMetaType::QString) QVERIFY(!got.toString().isNull());
}

// Columns in order with their defaults, written "name=value": an integer, a
// real (with a point), a text in single quotes (no blanks), or "-" for none.
static Record columnDefaults(const QString &text)
{
    Record rec;
    // The text is split on blanks, so a text value cannot contain a space. Empty pieces from
    // repeated blanks are skipped.
    for (const QString &item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        // The item is split at the first '='. For example, "rev_rpm=200" gives the name "rev_rpm"
        // and the value "200".
        const QString name = item.left(eq), v = item.mid(eq + 1);
        // The order of the tests matters: first "-", then a leading quote, then a point. So
        // "'0.1'" is the text 0.1, "60.0" is a real and "60" is an integer. For a quoted value,
        // mid(1, size - 2) strips both quotes, so "'JOB-1'" becomes JOB-1.
        if (v == QLatin1String("-"))
            rec.insert(name, QVariant());
        else if (v.startsWith(QLatin1Char('\'')))
            rec.insert(name, QVariant(v.mid(1, v.size() - 2)));
        else if (v.contains(QLatin1Char('.')))
            rec.insert(name, QVariant(v.toDouble()));
        else
            rec.insert(name, QVariant(v.toLongLong()));
    }
    return rec;
}

// Every column of every table, in table order, with its default: a column
// moved, renamed or given another default (or another value type) fails here.
void TstSchemas::every_column_and_default_data()
{
    // The second column is the whole default record of the table, parsed by columnDefaults, in
    // column order.
    QTest::addColumn<QString>("table");
    QTest::addColumn<Record>("defaults");
    const auto row = [](const char *table, const QString &cols) {
        QTest::newRow(table) << QString::fromLatin1(table) << columnDefaults(cols);
    };
    row("job", "job_id=1 job_name='JOB-1' ok_job=1 ok_job_stop=0");
    // "tool_sn=-" and "select_tool=-" mark these sequence columns as having no default.
    // "text_message=''" expects an empty text instead.
    row("sequence",
        "job_id=1 seq_rec_id=0 sequence_id=1 sequence_name='SEQ-1' sequence_enable=1 "
        "sequence_type=1 tightening_repeat=1 ng_stop=0 ok_sequence=1 ok_sequence_stop=0 "
        "sequence_timeout=60.0 dt_tt=0 dt_time=1 tt_time=60 keep_pre_step=0 text_message='' "
        "image_message='' sequence_delay=0.01 rev_force=50 rev_rpm=200 rev_direction=1 "
        "ok_rev_disable=0 ng_rev_disable=0 rev_cnt_mode=0 rev_threshold_torque=0.0 "
        "torque_unit=1 tool_sn=- select_tool=- rev_threshold_angle=0 seq_high_angle=30600 "
        "seq_low_angle=0");
    row("step",
        "job_id=1 seq_rec_id=0 step_rec_id=0 sequence_id=1 step_id=1 step_name='STEP-1' "
        "target_type=2 target_angle=1800 target_torque=1.5 delay_time=0.0 tool_direction=0 "
        "step_rpm=100 offset_direction=0 torque_jointoffset=0.0 monitoring_mode=1 "
        "torque_win_target=1.5 torque_win=10 angle_win_target=1800 angle_win=10 "
        "high_torque=1.6 low_torque=0.0 monitoring_angle=0 high_angle=30600 low_angle=0 "
        "torque_unit=1 angle_mode=1 step_k_value=1.0 interrupt_alarm=1 threshold_mode=0 "
        "threshold_torque=0.0 threshold_angle=0 downshift_mode=0 downshift_torque=0.0 "
        "downshift_angle=0 downshift_speed=60 advanced_mode=0 tapping_target_torque=1.6 "
        "tapping_speed=40 tapping_high_torque=2.0 tapping_low_torque=1.7 engaging_torque=20 "
        "engaging_speed=40 engaging_angle=1800 engaging_time=0.0");
    // The %1 placeholder takes the curve_lie_mode default from VENDOR_CONFIG, the same way
    // default_values does.
    row("tool",
        QStringLiteral("tool_sn=- tool_type=- tool_id=1 tool_name=- tool_leverthreshold=0 "
                       "tool_trigger=1 tool_led=2 start_delay=0.0 job_id=1 sequence_id=1 "
                       "torque_unit=1 language=0 batch_mode=0 tool_buzzer_mode=1 memory=1 "
                       "torque_filter=0.0 master_down_torque=0 master_down_speed=0 "
                       "tool_connect_mode=0 offline_immediately_disable=0 fastening_data_type=0 "
                       "lcd_outage_time=0 power_outage_time=0 datalog_frequency=1.0 "
                       "curve_lie_mode=%1 data_retention_cycle=0 lcd_switch_job=1 graph_ang_mode=0")
            .arg(VENDOR_CONFIG.curve_lie_mode_default ? 1 : 0));
    row("device",
        "db_version='0.1' device_id=1 device_name='DEVICE' language=0 datalog_frequency=1 "
        "diskfull_warning=80 cyclic_record=0 curve_record=0 angle_type=0 modbus_types=0 "
        "connect_mode=0 color_okJob=0 color_okSeq=0 server_port=5000 home_page_style=0 unit=1 "
        "wifi_disconnect=0 front_curve_scale=50 back_curve_frequency=0 back_curve_scale=50 "
        "vorp_server=1");
    row("barcode", "barcode='' mask_from=1 mask_count=1 barcode_enable=0 selected_job=1 "
                   "selected_seq=1");
    // The two default passwords are inserted from VENDOR_CONFIG inside quotes, so columnDefaults
    // reads them as text. The u2 to u5 accounts, their passwords and the function passwords have
    // no default.
    row("operator",
        QStringLiteral("login_flag=0 admin_account='admin' adminpwd='%1' privilege=4 "
                       "u1_account='user1' u1pwd='%2' u1privilege=3 u1perm_item='1111111' "
                       "u2_account=- u2pwd=- u2privilege=1 u2perm_item='1111111' "
                       "u3_account=- u3pwd=- u3privilege=1 u3perm_item='1111111' "
                       "u4_account=- u4pwd=- u4privilege=1 u4perm_item='1111111' "
                       "u5_account=- u5pwd=- u5privilege=1 u5perm_item='1111111' "
                       "enable_pwd=- disable_pwd=- confirm_pwd=- clear_pwd=- seq_clear_pwd=- "
                       "skip_pwd=- data_retention_cycle_pwd=-")
            .arg(QString::fromLatin1(VENDOR_CONFIG.def_admin_pwd),
                 QString::fromLatin1(VENDOR_CONFIG.def_user1_pwd)));
    row("datafield",
        "job_name=1 sequence_name=1 tool_name=1 step_id=1 final_time=0 direction=0 torque=1 "
        "unit=1 step_angle=1 total_angle=1 count=1 total_count=1 status=1 error_message=0 "
        "barcode=0 rundown_speed=0 target_torque=0 target_angle=0 high_torque=0 low_torque=0 "
        "high_angle=0 low_angle=0 threshold_torque=0 threshold_angle=0 downshfit_torque=0 "
        "downshfit_angle=0 downshfit_speed=0");
    row("modbus_tool", "conf_id=1 tool_sn=- tool_type=- tool_name=- min_torque=84 "
                       "max_torque=1200 min_rpm=60 max_rpm=700");
    QString spec = QStringLiteral(
        "Tool_SN='' Type_Name='' Type_Num=0 Max_Batt_Temp=60 Min_Batt_Temp=0 Max_Motor_Temp=80 "
        "Min_Motor_Temp=0 Max_Mos_Temp=80 Min_Mos_Temp=0 Max_Vin=350 Min_Vin=280 Max_Vin2=175 "
        "Min_Vin2=145 Max_Current=2000 Max_Rev_Current=2000 Max_Motor_RPM=25 "
        "Motor_Gearbox=2652 Max_RPM_Slope=2000 Max_HQ_Torque=1320 Max_Torque=1200 Max_RPM=700 "
        "Min_Torque=84 Min_RPM=60 Pgain=2000 Igain=200 Pgain2=2000 Igain2=200 Pgain3=2000 "
        "Igain3=200 AD_TrqADC_Zero=0 AD_Trigger_Press=0 AD_Trigger_Release=0 "
        "AD_Trigger_PushDw=0 AD_Trigger_PushUp=0");
    // The tool_spec calibration arrays are generated. s32TrqAry0..10 and s32TrqADCAry0..10 give 11
    // columns each, and s32M120MotRPM0..5 and u16M120PwmCnt0..5 give 6 each. All default to the
    // integer 0. Added to the 34 fixed columns above, this makes the 68 columns checked in
    // table_shapes.
    for (const char *stem : {"s32TrqAry", "s32TrqADCAry"})
        for (int i = 0; i <= 10; ++i)
            spec += QStringLiteral(" %1%2=0").arg(QLatin1String(stem)).arg(i);
    for (const char *stem : {"s32M120MotRPM", "u16M120PwmCnt"})
        for (int i = 0; i <= 5; ++i)
            spec += QStringLiteral(" %1%2=0").arg(QLatin1String(stem)).arg(i);
    row("tool_spec", spec);
    row("output", "output_pin=0 output_event=0 output_tool_sn=- output_tool_name=- "
                  "output_tool_job=0 wave=0 wave_on=0");
    // The data table belongs to fasn_schemas. These first 44 columns, indexes 0 to 43, are mostly
    // without default. seq_high_angle and seq_low_angle share their defaults with the sequence
    // table.
    QString data = QStringLiteral(
        "system_sn=0 data_sn=0 data_time=- device_type=10 device_id=1 device_sn=- tool_type=- "
        "tool_sn=- tool_name=- tool_status=- job_id=- job_name=- sequence_id=- sequence_name=- "
        "step_id=- fasten_torque=- torque_unit=- fasten_time=- fasten_angle=- total_angle=- "
        "count_direction=- last_screw_count=- max_screw_count=- fasten_status=- "
        "error_message=- barcode=- target_type=- tool_direction=- rpm=- target_torque=- "
        "high_torque=- low_torque=- target_angle=- high_angle=- low_angle=- delay_time=- "
        "threshold_torque=- threshold_angle=- downshift_torque=- downshift_angle=- "
        "downshift_speed=- seq_high_angle=30600 seq_low_angle=0 total_count=-");
    // arg fills all three %1 with n, so n=3 gives "step3_id=3 step3_torque=0.0 step3_angle=0". The
    // five steps add the 15 columns at indexes 44 to 58.
    for (int n = 1; n <= 5; ++n)
        data += QStringLiteral(" step%1_id=%1 step%1_torque=0.0 step%1_angle=0").arg(n);
    // datalog_frequency is appended last, at index 59, which is the column that
    // yearly_data_gets_sample_rate_column adds to older files.
    row("data", data + QStringLiteral(" datalog_frequency=1"));
    row("info", "ver=0");
}

void TstSchemas::every_column_and_default()
{
    QFETCH(QString, table);
    QFETCH(Record, defaults);
    // data and info exist only in fasn_schemas, so the schema set is chosen by table name.
    const bool yearly = table == QLatin1String("data") || table == QLatin1String("info");
    const Record got = Scheme(yearly ? fasn_schemas() : schemas()).get_table_default_rec(table);
    // The keys are compared first, so a missing, extra or reordered column fails before any value
    // is checked.
    QCOMPARE(got.keys(), defaults.keys());
    for (const auto &[col, want] : defaults) {
        const QVariant have = got.value(col);
        // Both the type and the value must match. The failure message shows the actual value
        // through value_repr.
        QVERIFY2(have.typeId() == want.typeId() && have == want,
                 qPrintable(col + QLatin1String(": ") + value_repr(have)));
    }
}

namespace {

// What a column allows: its options and its check.
struct Allowed
{
    // Holds a range, a list of names, an enum map or nothing. Each constructor below fills it from
    // one of these forms.
    ColOptions opts;
    // The check applied to the column. It is empty unless a constructor is given one.
    ColCheck chk;
    Allowed() = default;
    Allowed(const ColOptions &o, const ColCheck &c = {}) : opts(o), chk(c) {}
    Allowed(const ValueRange &r, const ColCheck &c = {}) : opts(r), chk(c) {}
    // The list form takes no check, unlike the other forms.
    Allowed(const QStringList &l) : opts(l) {}
    Allowed(const EnumMap &m, const ColCheck &c = {}) : opts(m), chk(c) {}
    // EnumTable values are turned into options through options(), so enumeration tables can be
    // passed to allowed() directly.
    template <typename E, std::size_t N>
    Allowed(const EnumTable<E, N> &t, const ColCheck &c = {}) : opts(t.options()), chk(c)
    {
    }
};

// Wraps each argument in Allowed, giving one entry per column in table order. For example,
// allowed(RNG_JOB, SWS) gives two entries.
template <typename... T> QList<Allowed> allowed(const T &...v)
{
    return {Allowed(v)...};
}

void expectAllowed(const Schemas &all, const QString &table, const QList<Allowed> &want)
{
    const TableSchema &ts = all.at(table);
    // The sizes are checked first, so an added or dropped column fails here before any
    // position-by-position comparison.
    QCOMPARE(ts.size(), want.size());
    for (qsizetype i = 0; i < want.size(); ++i) {
        const auto &[col, spec] = ts.itemAt(i);
        const ColOptions &o = spec.opts;
        const ColOptions &w = want[i].opts;
        // Ranges are compared by value when both sides have one. Otherwise neither side may have a
        // range and their text forms must be equal, which covers option lists and enum maps.
        const bool same =
            o.value_range() && w.value_range()
                ? *o.value_range() == *w.value_range()
                : !o.value_range() && !w.value_range() && o.toString() == w.toString();
        QVERIFY2(same, qPrintable(table + '.' + col + QLatin1String(": ") + o.toString()));
        // Checks are matched on their name and on whether one is set at all. Their parameters,
        // such as the value given to eq, are not compared.
        QVERIFY2(spec.chk.name == want[i].chk.name && bool(spec.chk) == bool(want[i].chk),
                 qPrintable(table + '.' + col + QLatin1String(": ") + spec.chk.name));
    }
}

} // namespace

// The allowed values of every column, in table order: the range (with its
// decimals), the enumeration's name table, or none; and the column's check.
void TstSchemas::every_column_allowed()
{
    // Stands for a column with no options and no check.
    const Allowed no;
    NameList units;
    // The torque-unit choices are the names in TOR_UNITS. They are used for every torque_unit and
    // unit column.
    for (const char *n : TOR_UNITS)
        units.append(QString::fromLatin1(n));
    const ColCheck name = ColCheck::name_check();
    const Schemas &cfg = schemas();
    expectAllowed(cfg, "job", allowed(RNG_JOB, Allowed(RNG_JOB_NAME, name), SWS, SWS));
    expectAllowed(cfg, "sequence",
                  allowed(RNG_JOB, RNG_SEQ_REC, RNG_SEQ, Allowed(RNG_SEQ_NAME, name), SWS,
                          SEQ_TYPES, RNG_TR, RNG_NG_STOP, SWS, SWS, RNG_SEQ_TMOUT, SEQ_TMCNTS,
                          RNG_SEQ_DT, RNG_SEQ_TT, SEQ_SHOWSTEPS, RNG_TXTMSG, RNG_IMGMSG_FN,
                          RNG_SEQ_DELAY, RNG_REV_FORCE, RNG_REV_RPM_DEF, REV_DIRS, SWS, SWS,
                          REV_CNTMODES, RNG_REV_THRES_TOR_NM_DEF, units, RNG_TOOL_SN, RNG_TOOL_NAME,
                          RNG_REV_THRES_ANG, RNG_SEQ_HI_ANG, RNG_SEQ_LO_ANG));
    expectAllowed(cfg, "step",
                  allowed(RNG_JOB, RNG_SEQ_REC, RNG_STEP_REC, RNG_SEQ, RNG_STEP,
                          Allowed(RNG_STEP_NAME, name), TAR_TYPES, RNG_TAR_ANG, no, RNG_STEP_DELAY,
                          DIRS, no, SIGNS, no, TAR_MONS, no, RNG_TOR_WIN_PCT, RNG_TAR_ANG,
                          RNG_ANG_WIN_PCT, no, no, ANG_MONS, RNG_HI_ANG, RNG_LO_ANG, units,
                          ANG_ACCS, RNG_STEP_K, SWS, THRES_MODES, no, RNG_THRES_ANG, DS_MODES, no,
                          RNG_DS_ANG, no, ADV_MODES, no, no, no, no, RNG_ENG_TOR_PCT, no,
                          RNG_ENG_ANG, RNG_ENG_TIME));
    expectAllowed(cfg, "tool",
                  allowed(RNG_TOOL_SN, RNG_TOOL_MDL, RNG_TOOL_ID, RNG_TOOL_NAME, LEVER_SENS_LVLS,
                          TOOL_TRIGS, LED_MODES, RNG_TOOL_START_DELAY, RNG_JOB, RNG_SEQ, units,
                          LANG_ENTS, BATCH_CNTS, SWS, SWS, no, RNG_MASTER_DS_TOR_PCT,
                          RNG_MASTER_DS_SP_PCT, TOOL_CMODES, SWS, FASNDATA_TYPES,
                          RNG_TOOL_LCD_OFF_TIME, RNG_TOOL_PWR_OFF_TIME, RNG_DATA_SR, SWS, SWS, SWS,
                          GRAPH_ANG_MODES));
    // db_version has no options, but its eq check on "0.1" rejects any other value, as the
    // db_version row in problems_data shows.
    expectAllowed(cfg, "device",
                  allowed(Allowed(ColOptions(), ColCheck::eq(QStringLiteral("0.1"))), RNG_DEV_ID,
                          RNG_DEV_NAME, LANG_ENTS, DATA_SRS, RNG_STO_WARN_PCT, no, no, ANG_TYPES,
                          MODBUS_TYPES, CONN_MODES, OK_COLORS, OK_COLORS, RNG_IP_PORT, HOME_STYLES,
                          units, RNG_AUTO_DISC_SECS, RNG_CURVE_SCALE_PCT, BACK_CURVE_SRS,
                          RNG_CURVE_SCALE_PCT, SWS));
    expectAllowed(cfg, "barcode",
                  allowed(RNG_BACODE_TEXT, RNG_BACODE_TEXT, RNG_BACODE_TEXT, BARCODE_MODES, RNG_JOB,
                          RNG_SEQ));
    // The first four operator columns are login_flag, admin_account, adminpwd and privilege. The
    // admin account and its privilege are pinned with eq checks, and adminpwd must consist of
    // digits through chrs.
    QList<Allowed> op = allowed(
        LOGIN_STS, Allowed(RNG_ADMIN_ACC, ColCheck::eq(QStringLiteral("admin"))),
        Allowed(RNG_USER_PWD, ColCheck::chrs(digits)), Allowed(OP_PRIVS, ColCheck::eq(qint64(4))));
    // Each of the five users adds account, password, privilege and perm_item. u1's account uses
    // chrs and u2 to u5 use chrx. problems_data shows that a null u2 account or password is
    // accepted.
    for (int n = 1; n <= 5; ++n)
        op += allowed(
            Allowed(RNG_USER_ACC, n == 1 ? ColCheck::chrs(acc_chrs) : ColCheck::chrx(acc_chrs)),
            Allowed(RNG_USER_PWD, ColCheck::chrx(digits)), OP_PRIVS, no);
    // The seven function passwords, from enable_pwd to data_retention_cycle_pwd, close the table:
    // 4 + 5×4 + 7 = 31 columns, as table_shapes expects.
    op += QList<Allowed>(7, Allowed(RNG_FUNC_PWD, ColCheck::chrx(digits)));
    expectAllowed(cfg, "operator", op);
    expectAllowed(cfg, "datafield", QList<Allowed>(27, Allowed(SWS)));
    expectAllowed(cfg, "modbus_tool",
                  allowed(RNG_MBUS_TOOL, RNG_TOOL_SN, RNG_TOOL_MDL, RNG_TOOL_NAME, no, no, no, no));
    expectAllowed(cfg, "tool_spec", QList<Allowed>(68, no));
    expectAllowed(cfg, "output",
                  allowed(no, OEVTS, RNG_TOOL_SN, RNG_TOOL_NAME, RNG_OUTPUT_JOB, WAVES, no));

    // All 60 data columns start with no rules. Then the ten columns that have rules are set by
    // index through Allowed's converting constructors. For example, index 7 is tool_sn and index
    // 59 is datalog_frequency, matching fasn_data_columns.
    QList<Allowed> data(60, no);
    data[5] = RNG_DEV_SN;
    data[6] = RNG_TOOL_MDL;
    data[7] = RNG_TOOL_SN;
    data[8] = RNG_TOOL_NAME;
    data[11] = RNG_JOB_NAME;
    data[13] = RNG_SEQ_NAME;
    data[25] = RNG_BACODE_TEXT;
    data[41] = RNG_HI_ANG;
    data[42] = RNG_LO_ANG;
    data[59] = DATA_SRS;
    expectAllowed(fasn_schemas(), "data", data);
    expectAllowed(fasn_schemas(), "info", {no});
}

void TstSchemas::problems_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("col");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("problems");
    // Each row changes one column of the table's default record and lists the exact problem
    // messages expected, in order.
    auto row = [](const char *name, const char *t, const char *c, QVariant v, QStringList p) {
        QTest::newRow(name) << QString::fromLatin1(t) << QString::fromLatin1(c) << v << p;
    };
    row("db_version", "device", "db_version", QStringLiteral("0.2"),
        {"device.db_version='0.2' must be equal to 0.1"});
    // A null u2 account or password produces no problem, while an empty text is out of range 4 to
    // 10 in the rows below.
    row("absent account", "operator", "u2_account", QVariant(), {});
    row("absent password", "operator", "u2pwd", QVariant(), {});
    row("empty account", "operator", "u2_account", QString(""),
        {"operator.u2_account='' 數值超出 ValueRange(4, 10)"});
    // Password values are printed as **** in messages, while account and other values are shown in
    // quotes.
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
    // Sequence types 1 to 5 are the only options, so 6 is reported together with the full option
    // list.
    row("sequence type", "sequence", "sequence_type", qint64(6),
        {"sequence.sequence_type=6 資料不在 {1: 'SEQ_TYPE_FASN', 2: 'SEQ_TYPE_MSG', "
         "3: 'SEQ_TYPE_DELAY', 4: 'SEQ_TYPE_INPUT', 5: 'SEQ_TYPE_OUTPUT'} 選項中"});
    row("switch", "job", "ok_job", qint64(2), {"job.ok_job=2 數值超出 1"});
    // An integer in a real column is a type mismatch. It is not converted, even though 2 would be
    // a valid torque.
    row("integer in a real column", "step", "target_torque", qint64(2),
        {"step.target_torque=2 資料型態不匹配 real"});
    row("torque unit", "device", "unit", qint64(5), {"device.unit=5 數值超出 4"});
    // The text limit is 120 characters, so 121 'x' characters are reported, and the message
    // repeats the whole value.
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
    // All other columns keep their defaults, which verify clean, so only the replaced column can
    // produce a problem.
    Record rec = scheme.get_table_default_rec(table);
    rec.insert(col, value);
    const QStringList got = scheme.verify_table(table, rec);
    QCOMPARE(got, problems);
    // The password texts used above must not appear in any message, which confirms that the
    // masking applies to every password column tested.
    for (const QString &p : got)
        QVERIFY(!p.contains(QStringLiteral("12a4")) && !p.contains(QStringLiteral("x234")));
}

void TstSchemas::unregistered_tool_row_is_reported_only()
{
    const Scheme scheme(schemas());
    // The second argument overrides chosen defaults. The serial, type and name are given, and
    // tool_id is set to 0, below its range of 1 to 10.
    Record rec = scheme.get_table_default_rec("tool", {{"tool_sn", QStringLiteral("SN1")},
                                                       {"tool_type", QStringLiteral("M")},
                                                       {"tool_name", QStringLiteral("T")},
                                                       {"tool_id", qint64(0)}});
    // Only tool_id is reported: the new serial, type and name raise no problem.
    QCOMPARE(scheme.verify_table("tool", rec),
             QStringList{"tool.tool_id=0 數值超出 ValueRange(1, 10)"});
}

void TstSchemas::new_job_records_verify_clean()
{
    const Scheme scheme(schemas());
    // The defaults of these tables must verify with no problems, so a newly created job with its
    // rows passes the checks unchanged.
    for (const char *t : {"job", "sequence", "step", "modbus_tool", "output"})
        QCOMPARE(scheme.verify_table(t, scheme.get_table_default_rec(t)), QStringList());
}

void TstSchemas::normal_create_statement()
{
    const Scheme scheme(schemas());
    // Columns appear in schema order with their SQL types, followed by a primary key clause that
    // lists the key columns in order.
    QCOMPARE(scheme.sql_create_table("job").text,
             QStringLiteral("create table job(job_id integer,job_name text,ok_job integer,"
                            "ok_job_stop integer,primary key(job_id))"));
    QVERIFY(scheme.sql_create_table("step").text.endsWith(
        QStringLiteral(",primary key(job_id,seq_rec_id,step_rec_id))")));
    // A table with no key column gets no primary key clause at all.
    QVERIFY(!scheme.sql_create_table("device").text.contains(QStringLiteral("primary key")));
}

void TstSchemas::fasn_data_columns()
{
    QCOMPARE(fasn_schemas().keys(), (QStringList{"data", "info"}));
    const QStringList cols = fasn_schemas().at("data").keys();
    QCOMPARE(cols.size(), 60);
    // Spot checks of the column positions that the allowed-values test and the insert tests depend
    // on.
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
    // A column with no default yields an invalid QVariant, not an empty text or a zero.
    QVERIFY(!def.value("tool_status").isValid());
    QCOMPARE(fasn_schemas().at("info").keys(), QStringList{"ver"});
}

void TstSchemas::fasn_create_statements()
{
    const Scheme scheme(fasn_schemas());
    // With these extra arguments, system_sn is declared an integer primary key and the table-level
    // constraint unique(data_sn,tool_sn) is appended after the last column.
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
    // A missing file and a zero-byte file must both be treated as a new database and get the full
    // schema.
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
    // The settings tables are passed separately so that opening seeds each of them with one row.
    Database db(path, schemas(), cfg_setting_tables());
    db.open();
    QVERIFY(db.is_new());
    QCOMPARE(db.get_tables(), schemas().keys());
    for (const QString &table : schemas().keys()) {
        QCOMPARE(db.get_table_cols(table), schemas().at(table).keys());
        const qint64 rows =
            db.fetchone_col0(SqlStmt(QStringLiteral("select count(*) from ") + table))
                ->toLongLong();
        // Each settings table holds exactly one row after creation, and every other table is
        // empty.
        QCOMPARE(rows, cfg_setting_tables().contains(table) ? 1 : 0);
    }
    for (const QString &table : cfg_setting_tables()) {
        Record row = db.setting_row(table);
        // setting_row puts rowid first. It is removed before the row is compared with the
        // defaults, which have no such column.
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
        // Dropping a column and changing torque turns the file into an older layout with a
        // non-default setting.
        db.execute(SqlStmt("alter table datafield drop column downshfit_speed"));
        db.execute(SqlStmt("update datafield set torque=0"));
    }
    Database db(path, schemas(), cfg_setting_tables());
    db.open();
    // Reopening must treat the file as existing, add the missing column and keep the stored row.
    QVERIFY(!db.is_new());
    // The re-added column goes to the end of the table. Its value is its default of 0, while
    // torque keeps the stored 0 instead of being reset to its default of 1.
    QCOMPARE(db.get_table_cols("datafield").last(), QStringLiteral("downshfit_speed"));
    QCOMPARE(db.setting_row("datafield").value("downshfit_speed"), QVariant(qint64(0)));
    QCOMPARE(db.setting_row("datafield").value("torque"), QVariant(qint64(0)));
}

void TstSchemas::yearly_tables_on_disk()
{
    QTemporaryDir dir;
    auto dbi = Dbi::open(dir.filePath("data2026.db"), true, 2000);
    const Scheme scheme(fasn_schemas());
    // sync creates the yearly tables from fasn_schemas, including the constraint from
    // fasn_ext_tlcons. The time index is then created separately.
    dbi->sync(scheme, fasn_ignored_tables(), true, fasn_ext_tlcons());
    dbi->execute(SqlStmt(FASN_DATA_TIME_INDEX_SQL));
    QVERIFY(dbi->has_index(FASN_DATA_TIME_INDEX));
    QCOMPARE(dbi->get_table_cols("data"), fasn_schemas().at("data").keys());

    // Only three columns are given, and the others take their column defaults or null.
    Record row{{"data_sn", qint64(7)},
               {"data_time", QStringLiteral("20260102 03:04:05")},
               {"tool_sn", QStringLiteral("SN1")}};
    SqlStmt ins = sql_insert("data", row);
    // "returning system_sn" reads back the key that was assigned. It is 1 for the first row and 2
    // for the second, since system_sn is an integer primary key.
    ins.text += QStringLiteral(" returning system_sn");
    QCOMPARE(dbi->fetchone_col0(ins).value_or(QVariant()), QVariant(qint64(1)));
    row.insert("data_sn", qint64(8));
    ins = sql_insert("data", row);
    ins.text += QStringLiteral(" returning system_sn");
    QCOMPARE(dbi->fetchone_col0(ins).value_or(QVariant()), QVariant(qint64(2)));
    // One tool's result serial is stored once.
    QVERIFY_THROWS_EXCEPTION(DbError, dbi->insert("data", row));
    // insconfl names the same data_sn,tool_sn pair as the unique constraint, so the duplicate
    // raises no error and no row is added. The count stays at 2.
    dbi->insconfl("data", row, "data_sn,tool_sn", false);
    QCOMPARE(dbi->fetchone_col0(SqlStmt("select count(*) from data"))->toLongLong(), qint64(2));
}

void TstSchemas::yearly_data_gets_sample_rate_column()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data2025.db");
    const Scheme scheme(fasn_schemas());
    {
        // An older file is built by syncing, dropping datalog_frequency and inserting two rows.
        // The Dbi goes out of scope before the file is reopened.
        auto old = Dbi::open(path, true, 2000);
        old->sync(scheme, fasn_ignored_tables(), true, fasn_ext_tlcons());
        old->execbatch({SqlStmt("alter table data drop column datalog_frequency"),
                        sql_insert("data", Record{{"data_sn", qint64(1)}, {"tool_sn", "A"}}),
                        sql_insert("data", Record{{"data_sn", qint64(2)}, {"tool_sn", "A"}})});
    }
    auto dbi = Dbi::open(path, true, 2000);
    // Syncing again adds the missing column at the end. The existing rows get its default of 1, so
    // both values read back as 1.
    dbi->sync(scheme, fasn_ignored_tables(), true, fasn_ext_tlcons());
    QCOMPARE(dbi->get_table_cols("data"), fasn_schemas().at("data").keys());
    QCOMPARE(dbi->fetch_col0(SqlStmt("select datalog_frequency from data order by data_sn")),
             (QVariantList{qint64(1), qint64(1)}));
}

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this source file.
QTEST_GUILESS_MAIN(TstSchemas)
#include "tst_schemas.moc"
