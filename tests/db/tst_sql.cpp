/*
 * Checks the SQL statement builders against exact text and bound parameters. Each builder returns
 * a SqlStmt whose text holds "?" placeholders and whose params list the values in placeholder
 * order, and the data-driven builds slot compares both. Further slots check when names get
 * double-quoted, the words produced for column flags and data types, and that builders missing a
 * condition or columns throw DbError. The last pair checks the log form, which appends the values
 * with password columns masked.
 */
#include "db/dberror.h"
#include "db/sql.h"

#include <QTest>

// Registering SqlStmt as a metatype lets QTest::addColumn<SqlStmt> and QFETCH carry whole
// statements through the data table.
Q_DECLARE_METATYPE(SqlStmt)

class TstSql : public QObject
{
    Q_OBJECT

private slots:
    void builds_data();
    void builds();
    void names_are_quoted_when_not_plain();
    void flag_words();
    void missing_condition_is_refused();
    void log_text_masks_passwords_data();
    void log_text_masks_passwords();
};

void TstSql::builds_data()
{
    QTest::addColumn<SqlStmt>("stmt");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantList>("params");

    // Shared by the upsert rows. The expected column lists follow this insertion order (tool_sn,
    // tool_name, tool_id), so the builders must keep Record order rather than sort names.
    const Record tool{{"tool_sn", "A1"}, {"tool_name", "Press"}, {"tool_id", qint64(3)}};

    QTest::newRow("select all") << sql_select("job") << "select * from job" << QVariantList{};
    QTest::newRow("select cols list")
        << sql_select("job", QStringList{"a", "b"}) << "select a,b from job" << QVariantList{};
    QTest::newRow("select cols text")
        << sql_select("device", "rowid,*") << "select rowid,* from device" << QVariantList{};
    // A Record condition becomes name=? pairs joined with " and ", and its values are bound in the
    // same order.
    QTest::newRow("select where map")
        << sql_select("step", {}, Record{{"job_id", qint64(3)}, {"seq_rec_id", qint64(7)}})
        << "select * from step where job_id=? and seq_rec_id=?"
        << QVariantList{qint64(3), qint64(7)};
    QTest::newRow("select where text")
        << sql_select("data", "count(*)", SqlWhere("data_time>=? and data_time<?", {"a", "b"}))
        << "select count(*) from data where data_time>=? and data_time<?" << QVariantList{"a", "b"};
    // A plain integer limit becomes "limit 5", while SqlLimit(10, 20) in the next row yields
    // "limit 10,20".
    QTest::newRow("select join limit")
        << sql_select("sequence", "*", {}, "join job using(job_id)", 5)
        << "select * from sequence join job using(job_id) limit 5" << QVariantList{};
    QTest::newRow("select limit pair") << sql_select("data", "*", {}, {}, SqlLimit(10, 20))
                                       << "select * from data limit 10,20" << QVariantList{};
    // Quote characters in values never reach the statement text; the value travels unchanged as a
    // bound parameter.
    QTest::newRow("insert quotes kept")
        << sql_insert("job", Record{{"job_id", qint64(1)}, {"job_name", "a\"b'c"}})
        << "insert into job(job_id,job_name) values(?,?)" << QVariantList{qint64(1), "a\"b'c"};
    // The set values are bound first and the where values after them: "S", 1.5, then 3, 7.
    QTest::newRow("update")
        << sql_update("step", Record{{"step_name", "S"}, {"torque", 1.5}},
                      Record{{"job_id", qint64(3)}, {"seq_rec_id", qint64(7)}})
        << "update step set step_name=?,torque=? where job_id=? and seq_rec_id=?"
        << QVariantList{"S", 1.5, qint64(3), qint64(7)};
    // With no column choice, each record column except the conflict key is updated from
    // excluded.<col>. Removing tool_sn leaves tool_name and tool_id.
    QTest::newRow("upsert all")
        << sql_insconfl("tool", tool, "tool_sn")
        << "insert into tool(tool_sn,tool_name,tool_id) values(?,?,?) on conflict(tool_sn) do "
           "update set tool_name=excluded.tool_name,tool_id=excluded.tool_id"
        << QVariantList{"A1", "Press", qint64(3)};
    // Keys given as text are split and their spaces dropped, giving on
    // conflict(job_id,seq_rec_id), so only x is left to update.
    QTest::newRow("upsert keys as text")
        << sql_insconfl("sequence",
                        Record{{"job_id", qint64(1)}, {"seq_rec_id", qint64(2)}, {"x", qint64(9)}},
                        "job_id, seq_rec_id")
        << "insert into sequence(job_id,seq_rec_id,x) values(?,?,?) on conflict(job_id,seq_rec_id) "
           "do update set x=excluded.x"
        << QVariantList{qint64(1), qint64(2), qint64(9)};
    QTest::newRow("upsert nothing")
        << sql_insconfl("data", Record{{"data_sn", qint64(5)}, {"tool_sn", "A"}},
                        QStringList{"data_sn", "tool_sn"}, false)
        << "insert into data(data_sn,tool_sn) values(?,?) on conflict(data_sn,tool_sn) do nothing"
        << QVariantList{qint64(5), "A"};
    // When every record column is a key, no column remains to set, so the builder emits do nothing
    // instead of an empty set clause.
    QTest::newRow("upsert only keys becomes nothing")
        << sql_insconfl("job", Record{{"job_id", qint64(1)}}, "job_id")
        << "insert into job(job_id) values(?) on conflict(job_id) do nothing"
        << QVariantList{qint64(1)};
    // A chosen column list narrows the set clause. The SqlWhere is appended after it, and its
    // value 0 is bound after the three inserted values.
    QTest::newRow("upsert chosen cols with where")
        << sql_insconfl("tool", tool, "tool_sn", QStringList{"tool_name"},
                        SqlWhere("tool_id>?", {qint64(0)}))
        << "insert into tool(tool_sn,tool_name,tool_id) values(?,?,?) on conflict(tool_sn) do "
           "update set tool_name=excluded.tool_name where tool_id>?"
        << QVariantList{"A1", "Press", qint64(3), qint64(0)};
    // A text action is written verbatim as the set clause and binds nothing extra.
    QTest::newRow("upsert text action")
        << sql_insconfl("tool", tool, "tool_sn", "tool_id=0")
        << "insert into tool(tool_sn,tool_name,tool_id) values(?,?,?) on conflict(tool_sn) do "
           "update set tool_id=0"
        << QVariantList{"A1", "Press", qint64(3)};
    QTest::newRow("delete") << sql_delete("barcode", Record{{"rowid", qint64(4)}})
                            << "delete from barcode where rowid=?" << QVariantList{qint64(4)};
    // A null QVariant is bound as a parameter like any other value, not written into the text.
    QTest::newRow("null value bound") << sql_insert("t", Record{{"a", QVariant()}})
                                      << "insert into t(a) values(?)" << QVariantList{QVariant()};
}

// The size check comes first so the index loop stays inside both lists. isValid is compared per
// entry so the null-value row demands an invalid QVariant, not only an equal one.
void TstSql::builds()
{
    QFETCH(SqlStmt, stmt);
    QFETCH(QString, text);
    QFETCH(QVariantList, params);
    QCOMPARE(stmt.text, text);
    QCOMPARE(stmt.params.size(), params.size());
    for (qsizetype i = 0; i < params.size(); ++i) {
        QCOMPARE(stmt.params[i].isValid(), params[i].isValid());
        QCOMPARE(stmt.params[i], params[i]);
    }
}

// Plain identifiers pass through unchanged. Names with spaces or punctuation, a leading digit, a
// reserved word such as select, or an empty name are wrapped in double quotes, with inner quotes
// doubled (a"b becomes "a""b").
void TstSql::names_are_quoted_when_not_plain()
{
    QCOMPARE(sql_name("job_id"), "job_id");
    QCOMPARE(sql_name("x; drop table job"), "\"x; drop table job\"");
    QCOMPARE(sql_name("a\"b"), "\"a\"\"b\"");
    QCOMPARE(sql_name("1abc"), "\"1abc\"");
    QCOMPARE(sql_name("select"), "\"select\"");
    QCOMPARE(sql_name(""), "\"\"");
    // Column names inside built statements are quoted the same way, so a name holding SQL
    // punctuation stays a single quoted identifier.
    const SqlStmt st = sql_insert("t", Record{{"ok", 1}, {"bad)values(1);--", 2}});
    QCOMPARE(st.text, "insert into t(ok,\"bad)values(1);--\") values(?,?)");
    // The * entry is left bare while "a b" is quoted.
    QCOMPARE(sql_select("t", QStringList{"*", "a b"}).text, "select *,\"a b\" from t");
}

void TstSql::flag_words()
{
    // cflags writes each set flag as a word with a leading space, in the order primary key, not
    // null, unique, autoincrement. tcflags leaves out primary key, so CF_PK alone gives an empty
    // string.
    QCOMPARE(cflags(CF_PK | CF_NN | CF_UQ | CF_AI), " primary key not null unique autoincrement");
    QCOMPARE(tcflags(CF_PK | CF_NN | CF_UQ), " not null unique");
    QCOMPARE(cflags(0), "");
    QCOMPARE(tcflags(CF_PK), "");
    QCOMPARE(dt_name(DataType::Real), "real");
    QCOMPARE(dt_name(DataType::Null), "null");
    QCOMPARE(dt_name(DataType::Blob), "blob");
}

// An empty SqlWhere on delete or update, or an insert with no columns, throws instead of producing
// a statement.
void TstSql::missing_condition_is_refused()
{
    QVERIFY_THROWS_EXCEPTION(DbError, sql_delete("job", SqlWhere()));
    QVERIFY_THROWS_EXCEPTION(DbError, sql_update("job", Record{{"a", 1}}, SqlWhere()));
    QVERIFY_THROWS_EXCEPTION(DbError, sql_insert("job", Record()));
}

// Expected log lines are the text followed by the values in brackets, joined by ", ". Strings
// appear in single quotes, numbers bare, and values bound to the password columns here (adminpwd,
// u1pwd, u2pwd) as ****.
void TstSql::log_text_masks_passwords_data()
{
    QTest::addColumn<SqlStmt>("stmt");
    QTest::addColumn<QString>("log");

    QTest::newRow("builder update")
        << sql_update("operator", Record{{"adminpwd", "46827135"}, {"u1_account", "bob"}},
                      Record{{"rowid", qint64(1)}})
        << "update operator set adminpwd=?,u1_account=? where rowid=? [****, 'bob', 1]";
    // Hand-written text is masked too, including a placeholder written with spaces around =.
    QTest::newRow("hand-written named")
        << SqlStmt("update operator set u1pwd=?, u2pwd = ? where rowid=?",
                   {"1234", "5678", qint64(1)})
        << "update operator set u1pwd=?, u2pwd = ? where rowid=? [****, ****, 1]";
    // In the column-list form both values are masked, the account as well as the password.
    QTest::newRow("hand-written positional")
        << SqlStmt("insert into operator(u1_account,u1pwd) values(?,?)", {"bob", "1234"})
        << "insert into operator(u1_account,u1pwd) values(?,?) [****, ****]";
    QTest::newRow("no password") << SqlStmt("select * from job where job_id=? and job_name=?",
                                            {qint64(2), "J"})
                                 << "select * from job where job_id=? and job_name=? [2, 'J']";
    // With no parameters the log text is the statement alone, without brackets.
    QTest::newRow("no values") << SqlStmt("select 1") << "select 1";
}

void TstSql::log_text_masks_passwords()
{
    QFETCH(SqlStmt, stmt);
    QFETCH(QString, log);
    QCOMPARE(sql_log_text(stmt), log);
}

QTEST_GUILESS_MAIN(TstSql)
#include "tst_sql.moc"
