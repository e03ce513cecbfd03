/*
 * Checks the scheme layer without a database file: ValueRange arithmetic and bounds, the
 * standalone check functions, verify_table's per-column problem reports with their masking of
 * password columns, SQL text built from a scheme, and default records. testScheme supplies one
 * table t that mixes every constraint kind, and each verify row overrides one or two of its
 * defaults. LogCapture ties the log lines to the problems verify_table returns.
 */
#include "db/dberror.h"
#include "db/scheme.h"
#include "support/logcapture.h"

#include <QTest>

class TstScheme : public QObject
{
    Q_OBJECT

private slots:
    void value_range();
    void value_range_bounds_data();
    void value_range_bounds();
    void checks();
    void verify_data();
    void verify();
    void verify_report_masks_passwords();
    void verify_error_is_passed_on();
    void statements();
    void default_record();

private:
    static Scheme testScheme();
};

void TstScheme::value_range()
{
    // One bound gives a range from 0 to 10, with both ends inside.
    const ValueRange r10(10);
    QVERIFY(r10.contains(0));
    QVERIFY(r10.contains(10));
    QVERIFY(!r10.contains(11));
    QVERIFY(!r10.contains(-1));
    QCOMPARE(ValueRange(1, 5).range(), (QList<qint64>{1, 2, 3, 4, 5}));
    // A negative step walks down from the upper bound.
    QCOMPARE(ValueRange(1, 5).range(-1), (QList<qint64>{5, 4, 3, 2, 1}));
    // Step 4 from 1 gives 1, 5, 9; the next step, 13, would pass 10.
    QCOMPARE(ValueRange(1, 10).range(4), (QList<qint64>{1, 5, 9}));
    // length counts both ends: 1 to 100 gives 100.
    QCOMPARE(ValueRange(1, 100).length(), 100);
    // Reversed bounds give a negative length, -5, yet the range still contains the values between
    // them.
    QCOMPARE(ValueRange(5, 1).length(), -5);
    QVERIFY(ValueRange(5, 1).contains(3));
    QVERIFY(ValueRange(5, 1).contains(5));
    QVERIFY(!ValueRange(5, 1).contains(6));
    QCOMPARE(ValueRange(1, 250).toString(), "ValueRange(1, 250)");
    // The third argument is the number of decimal places, here 1, which the text form uses.
    QCOMPARE(ValueRange(0.0, 60.0, 1).toString(), "ValueRange(0.0, 60.0)");
    QCOMPARE(ValueRange(0, 2.55, 2).dp(), 2);
    QCOMPARE(ValueRange(1, 5).tuple().first, QVariant(qint64(1)));
    // range refuses non-integer bounds and a zero step with DbError.
    QVERIFY_THROWS_EXCEPTION(DbError, ValueRange(0.5, 50.0, 1).range());
    QVERIFY_THROWS_EXCEPTION(DbError, ValueRange(1, 5).range(0));
    QVERIFY(ValueRange(1, 5) == ValueRange(1, 5));
    // Equality also compares decimal places and whether the bounds are integer or real.
    QVERIFY(ValueRange(1, 5) != ValueRange(1, 5, 1));
    QVERIFY(ValueRange(1, 5) != ValueRange(1.0, 5.0));
}

void TstScheme::value_range_bounds_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("in");
    // Real range 1.2 to 12.0 with 3 decimals: both edges are inside, and so is an integer. 12.0001
    // is outside, and text, null and NaN are never inside.
    QTest::newRow("real low edge") << QVariant(1.2) << true;
    QTest::newRow("real high edge") << QVariant(12.0) << true;
    QTest::newRow("integer inside") << QVariant(qint64(3)) << true;
    QTest::newRow("just above") << QVariant(12.0001) << false;
    QTest::newRow("text") << QVariant(QStringLiteral("5")) << false;
    QTest::newRow("null") << QVariant() << false;
    QTest::newRow("nan") << QVariant(std::nan("")) << false;
}

void TstScheme::value_range_bounds()
{
    QFETCH(QVariant, value);
    QFETCH(bool, in);
    QCOMPARE(ValueRange(1.2, 12.0, 3).contains(value), in);
    // A range with an unknown bound contains nothing.
    QVERIFY(!ValueRange::from_bounds(QVariant(), qint64(5)).contains(value));
}

void TstScheme::checks()
{
    QCOMPARE(chk_eq("0.1", "0.1"), std::nullopt);
    QCOMPARE(chk_eq("0.2", "0.1"), "must be equal to 0.1");
    QCOMPARE(chk_eq(qint64(4), qint64(4)), std::nullopt);
    QCOMPARE(chk_name("JOB-1"), std::nullopt);
    QCOMPARE(chk_name(" JOB"), "invalid name");
    QCOMPARE(chk_name(""), "invalid name");
    QCOMPARE(chk_chrs("1234", digits), std::nullopt);
    QCOMPARE(chk_chrs("12a4", digits), "invalid chrs with char('a')");
    // The third argument drops the offending character from the message.
    QCOMPARE(chk_chrs("12a4", digits, true), "invalid chrs");
    // chk_chrx accepts empty text and null.
    QCOMPARE(chk_chrx("", digits), std::nullopt);
    QCOMPARE(chk_chrx(QVariant(), digits), std::nullopt);
    QCOMPARE(chk_chrx("ab-c", acc_chrs), "invalid chrx with char('-')");
    QCOMPARE(ColCheck::chrx(digits).name, "chk_chrx(digits)");
    QCOMPARE(ColCheck::eq("0.1").name, "chk_eq('0.1')");
}

Scheme TstScheme::testScheme()
{
    // One column per kind of constraint: bounds, name check, name list, enum map, real with
    // decimals, password-like text, equality and not-null. u2_account and u2pwd have no default.
    const TableSchema t = {
        {"job_id", {CF_PK, DataType::Integer, 1, ValueRange(1, 100)}},
        {"name", {0, DataType::Text, "JOB-1", ValueRange(1, 250), ColCheck::name_check()}},
        {"mode", {0, DataType::Integer, 0, NameList{"A", "B", "C"}}},
        {"typ", {0, DataType::Integer, 1, EnumMap{{1, "X"}, {2, "Y"}}}},
        {"ratio", {0, DataType::Real, 1.0, ValueRange(0.0, 60.0, 1)}},
        {"adminpwd", {0, DataType::Text, "1234", ValueRange(4, 10), ColCheck::chrs(digits)}},
        {"u2_account", {0, DataType::Text, {}, ValueRange(4, 10), ColCheck::chrx(acc_chrs)}},
        {"u2pwd", {0, DataType::Text, {}, ValueRange(4, 10), ColCheck::chrx(digits)}},
        {"ver", {0, DataType::Text, "0.1", {}, ColCheck::eq("0.1")}},
        {"nn", {CF_NN, DataType::Integer, 0}},
    };
    return Scheme(Schemas{{"t", t}});
}

void TstScheme::verify_data()
{
    // Each row gives the columns overridden on the default record and the exact problem texts
    // expected, in column order.
    QTest::addColumn<Record>("change");
    QTest::addColumn<QStringList>("problems");

    auto one = [](const char *col, const QVariant &v) { return Record{{col, v}}; };
    QTest::newRow("defaults pass") << Record() << QStringList();
    QTest::newRow("range high") << one("job_id", qint64(101))
                                << QStringList{"t.job_id=101 數值超出 ValueRange(1, 100)"};
    QTest::newRow("range edge") << one("job_id", qint64(100)) << QStringList();
    QTest::newRow("text too long") << one("name", QString(251, QLatin1Char('x')))
                                   << QStringList{"t.name='" + QString(251, QLatin1Char('x')) +
                                                  "' 數值超出 ValueRange(1, 250)"};
    QTest::newRow("name check") << one("name", " J") << QStringList{"t.name=' J' invalid name"};
    // For a name list the upper bound is its last index: three names give 2, so 5 fails.
    QTest::newRow("list over last index")
        << one("mode", qint64(5)) << QStringList{"t.mode=5 數值超出 2"};
    // Only the upper index is tested, so -1 passes.
    QTest::newRow("list has no lower test") << one("mode", qint64(-1)) << QStringList();
    QTest::newRow("list null passes") << one("mode", QVariant()) << QStringList();
    QTest::newRow("map not a key")
        << one("typ", qint64(3)) << QStringList{"t.typ=3 資料不在 {1: 'X', 2: 'Y'} 選項中"};
    // A qint64 in a real column is a type mismatch; integers are not widened to real.
    QTest::newRow("integer in real column")
        << one("ratio", qint64(1)) << QStringList{"t.ratio=1 資料型態不匹配 real"};
    QTest::newRow("real out of range")
        << one("ratio", 60.5) << QStringList{"t.ratio=60.5 數值超出 ValueRange(0.0, 60.0)"};
    // No change is made here; verify removes ver for this row, and the missing column is reported
    // with the value 'unknown'.
    QTest::newRow("missing column") << Record() << QStringList{"t.ver='unknown' 欄位資料不存在"};
    QTest::newRow("must equal") << one("ver", "0.2")
                                << QStringList{"t.ver='0.2' must be equal to 0.1"};
    QTest::newRow("null in not-null column")
        << one("nn", QVariant()) << QStringList{"t.nn=null 資料型態不匹配 integer"};
    QTest::newRow("null text passes") << one("u2_account", QVariant()) << QStringList();
    // Text ranges apply to length: '' has length 0, below 4. Null, in a column without not-null,
    // is skipped.
    QTest::newRow("empty text is out of range")
        << one("u2_account", "") << QStringList{"t.u2_account='' 數值超出 ValueRange(4, 10)"};
    QTest::newRow("account with a sign")
        << one("u2_account", "bob-1")
        << QStringList{"t.u2_account='bob-1' invalid chrx with char('-')"};
    // Password columns show as **** and their character detail is left out.
    QTest::newRow("password with a letter")
        << one("u2pwd", "12a45") << QStringList{"t.u2pwd=**** invalid chrx"};
    QTest::newRow("password too short")
        << one("adminpwd", "12") << QStringList{"t.adminpwd=**** 數值超出 ValueRange(4, 10)"};
    QTest::newRow("digits-only password passes") << one("u2pwd", "0042") << QStringList();
    QTest::newRow("wrong type text in integer")
        << one("job_id", "1") << QStringList{"t.job_id='1' 資料型態不匹配 integer"};
    // Two failing columns give two problems, in schema order.
    QTest::newRow("several problems")
        << Record{{"job_id", qint64(0)}, {"mode", qint64(3)}}
        << QStringList{"t.job_id=0 數值超出 ValueRange(1, 100)", "t.mode=3 數值超出 2"};
}

void TstScheme::verify()
{
    QFETCH(Record, change);
    QFETCH(QStringList, problems);
    const Scheme sc = testScheme();
    // Defaults for every column of t, with change applied on top.
    Record rec = sc.get_table_default_rec("t", change);
    if (QByteArray(QTest::currentDataTag()) == "missing column") rec.remove("ver");
    LogCapture log;
    QCOMPARE(sc.verify_table("t", rec), problems);
    // Each problem is logged as exactly one line.
    QCOMPARE(log.lines().size(), problems.size());
}

void TstScheme::verify_report_masks_passwords()
{
    const Scheme sc = testScheme();
    LogCapture log;
    // Two problems are expected: the letter in adminpwd and mode 9. u2pwd 9876 is digits only and
    // passes, yet must still not leak.
    const Record rec = sc.get_table_default_rec(
        "t", Record{{"adminpwd", "46a27135"}, {"u2pwd", "9876"}, {"mode", qint64(9)}});
    const QStringList problems = sc.verify_table("t", rec);
    QCOMPARE(problems.size(), 2);
    const QString all = log.all() + problems.join(QLatin1Char('\n'));
    QVERIFY(!all.contains("46a27135"));
    QVERIFY(!all.contains("9876"));
    QVERIFY(!all.contains("('a')"));
    // The first line, for mode, carries the table name and the whole record with passwords masked,
    // then the column and its problem.
    QVERIFY(log.lines().at(0).startsWith("t {job_id: 1, name: 'JOB-1', mode: 9, "));
    QVERIFY(log.lines().at(0).contains("adminpwd: '****'"));
    QVERIFY(log.lines().at(0).contains("u2pwd: '****'"));
    QVERIFY(log.lines().at(0).endsWith(" mode t.mode=9 數值超出 2"));
}

void TstScheme::verify_error_is_passed_on()
{
    // c puts a name list on a text column, and d a name check on an integer column. verify_table
    // throws on each of these combinations.
    const TableSchema t = {{"c", {0, DataType::Text, "x", NameList{"A"}}},
                           {"d", {0, DataType::Integer, 1, {}, ColCheck::name_check()}}};
    const Scheme sc(Schemas{{"t", t}});
    LogCapture log;
    QVERIFY_THROWS_EXCEPTION(DbError, sc.verify_table("t", Record{{"c", "x"}, {"d", qint64(1)}}));
    // The thrown error is logged with the table, column, data and the options involved.
    QCOMPARE(log.lines().last(), "VERIFY-ERROR:\ntable=t, col=c, data='x', options=['A']");
    // With c null, c's check is skipped and d's check is reached.
    QVERIFY_THROWS_EXCEPTION(DbError,
                             sc.verify_table("t", Record{{"c", QVariant()}, {"d", qint64(1)}}));
    QCOMPARE(log.lines().last(), "VERIFY-ERROR:\ntable=t, col=d, data=1, check=chk_name");
}

void TstScheme::statements()
{
    const TableSchema data = {
        {"system_sn", {CF_PK, DataType::Integer, 0}},
        {"data_sn", {0, DataType::Integer, 0}},
        {"tool_sn", {CF_NN | CF_UQ, DataType::Text}},
    };
    const TableSchema seq = {
        {"job_id", {CF_PK, DataType::Integer, 1}},
        {"seq_rec_id", {CF_PK, DataType::Integer, 0}},
        {"delay", {0, DataType::Real, 0.01}},
    };
    const Scheme sc(Schemas{{"data", data}, {"sequence", seq}});
    // A composite key goes into a trailing primary key clause.
    QCOMPARE(sc.sql_create_table("sequence").text,
             "create table sequence(job_id integer,seq_rec_id integer,delay real,"
             "primary key(job_id,seq_rec_id))");
    // With true, a single key is written inline as integer primary key, and the extra text is
    // appended as the last clause.
    QCOMPARE(sc.sql_create_table("data", true, "unique(data_sn,tool_sn)").text,
             "create table data(system_sn integer primary key,data_sn integer,"
             "tool_sn text not null unique,unique(data_sn,tool_sn))");
    // Without the flag, even a single key goes into the trailing clause.
    QCOMPARE(sc.sql_create_table("data").text,
             "create table data(system_sn integer,data_sn integer,tool_sn text not null unique,"
             "primary key(system_sn))");
    // One alter statement per column, keeping the column's flags.
    const QList<SqlStmt> adds = sc.sql_add_table_cols("data", {"data_sn", "tool_sn"});
    QCOMPARE(adds.size(), 2);
    QCOMPARE(adds[0].text, "alter table data add column data_sn integer");
    QCOMPARE(adds[1].text, "alter table data add column tool_sn text not null unique");
    // One placeholder per column, with params holding the defaults in column order.
    const SqlStmt ins = sc.sql_insert_defaults("sequence");
    QCOMPARE(ins.text, "insert into sequence values(?,?,?)");
    QCOMPARE(ins.params, (QVariantList{qint64(1), qint64(0), 0.01}));
    // The column list is comma separated, and a space after a comma is accepted.
    const SqlStmt upd = sc.sql_update_defaults("sequence", "seq_rec_id, delay");
    QCOMPARE(upd.text, "update sequence set seq_rec_id=?,delay=?");
    QCOMPARE(upd.params, (QVariantList{qint64(0), 0.01}));
    QCOMPARE(sc.table_pks("sequence"), (QStringList{"job_id", "seq_rec_id"}));
    QVERIFY_THROWS_EXCEPTION(DbError, sc.sql_create_table("nope"));
}

void TstScheme::default_record()
{
    const Scheme sc = testScheme();
    const Record r = sc.get_table_default_rec("t", Record{{"name", "JOB-7"}});
    // Keys come in schema column order.
    QCOMPARE(r.keys(), sc.schema_cols("t"));
    QCOMPARE(r.value("name"), QVariant("JOB-7"));
    // Integer defaults are qint64, reals double, none is NULL.
    QCOMPARE(r.value("job_id").typeId(), QMetaType::LongLong);
    QCOMPARE(r.value("ratio").typeId(), QMetaType::Double);
    QVERIFY(r.isNull("u2pwd"));
    // SP_DEF and SP_FLAG select the default and the flag fields of a column's spec.
    QCOMPARE(get<SP_DEF>(sc.table_schema("t").at("ver")), QVariant("0.1"));
    QCOMPARE(get<SP_FLAG>(sc.table_schema("t").at("job_id")), int(CF_PK));
}

QTEST_GUILESS_MAIN(TstScheme)
#include "tst_scheme.moc"
