/*
 * Tests LocalSess, a key-value store kept in a local_sess table of a database file opened through
 * Dbi, and the JSON codec sess_json_dumps and sess_json_loads that turns its values into text.
 * Keys are split at the first slash into the ns and key columns; values are written as JSON text
 * into val and come back typed as qint64, double, bool, list, map or text. init opens a new file
 * in a new temporary folder before each test, and cleanup tears both down. The cases cover the
 * split, the stored columns, round trips, exact JSON text, rejected input, one row per key,
 * defaults, raw fallback for non-JSON text, reading a namespace and keeping a file's WAL mode.
 */
#include "db/dbi.h"
#include "store/localsess.h"
#include "store/sessjson.h"

#include <QTemporaryDir>
#include <QTest>

class TstLocalSess : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void split_ns_key_data();
    void split_ns_key();
    void stored_key_columns_data();
    void stored_key_columns();
    void round_trip_data();
    void round_trip();
    void json_text_data();
    void json_text();
    void json_read_data();
    void json_read();
    void rewrite_keeps_one_row();
    void missing_key_gives_default();
    void non_json_text_comes_back_raw_data();
    void non_json_text_comes_back_raw();
    void namespace_rows();
    void wal_file_keeps_its_mode();

private:
    // Replaced in init for every test, so no test sees another's rows.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Dbi> m_dbi;
};

void TstLocalSess::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_dbi = Dbi::open(m_dir->filePath("sess.dat"));
}

void TstLocalSess::cleanup()
{
    // The connection is dropped before the folder, so the database file is closed before its
    // directory is removed.
    m_dbi.reset();
    m_dir.reset();
}

void TstLocalSess::split_ns_key_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("ns");
    QTest::addColumn<QString>("rest");
    // Only the first slash splits. With no slash the namespace is empty, and a slash at either end
    // leaves that side empty.
    QTest::newRow("no slash") << "lang"
                              << ""
                              << "lang";
    QTest::newRow("one slash") << "app/lang"
                               << "app"
                               << "lang";
    QTest::newRow("first slash splits") << "a/b/c"
                                        << "a"
                                        << "b/c";
    QTest::newRow("leading slash") << "/x"
                                   << ""
                                   << "x";
    QTest::newRow("trailing slash") << "x/"
                                    << "x"
                                    << "";
}

void TstLocalSess::split_ns_key()
{
    QFETCH(QString, key);
    QFETCH(QString, ns);
    QFETCH(QString, rest);
    const auto [gns, gkey] = LocalSess::split_ns_key(key);
    QCOMPARE(gns, ns);
    QCOMPARE(gkey, rest);
}

void TstLocalSess::stored_key_columns_data()
{
    // Reuses the split rows, so each case is also checked against what lands in the table's
    // columns.
    split_ns_key_data();
}

void TstLocalSess::stored_key_columns()
{
    QFETCH(QString, key);
    QFETCH(QString, ns);
    QFETCH(QString, rest);
    LocalSess sess(*m_dbi);
    // The value 2 is stored as the text "2" with dtype left NULL, yet it is read back as qint64 2.
    // The type comes from parsing the JSON text, not from a type column.
    sess.set(key, 2);
    const auto row = m_dbi->fetchone(SqlStmt("select ns, key, val, dtype from local_sess"));
    QVERIFY(row);
    QCOMPARE(row->value("ns"), QVariant(ns));
    QCOMPARE(row->value("key"), QVariant(rest));
    QCOMPARE(row->value("val"), QVariant(QStringLiteral("2")));
    QVERIFY(!row->value("dtype").isValid());
    QCOMPARE(sess.get(key), QVariant(qint64(2)));
}

void TstLocalSess::round_trip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");
    const QVariant none;
    // A plain int comes back as qint64, because the reader gives 64-bit integers for JSON whole
    // numbers.
    QTest::newRow("int") << QVariant(1) << QVariant(qint64(1));
    // -9007199254740993 is one past 2^53 in size, so a value that went through a double would lose
    // its last digit; it must come back exact.
    QTest::newRow("negative int64")
        << QVariant(qint64(-9007199254740993LL)) << QVariant(qint64(-9007199254740993LL));
    QTest::newRow("real") << QVariant(0.1) << QVariant(0.1);
    // The text written for 2.0 must read back as a real, so the type compare below sees a double
    // and not an integer.
    QTest::newRow("whole real stays real") << QVariant(2.0) << QVariant(2.0);
    QTest::newRow("true") << QVariant(true) << QVariant(true);
    QTest::newRow("false") << QVariant(false) << QVariant(false);
    // A stored null comes back as null even though get is passed the default "default".
    QTest::newRow("null") << none << none;
    QTest::newRow("text") << QVariant(QStringLiteral("SN01;Press \"A\"\\"))
                          << QVariant(QStringLiteral("SN01;Press \"A\"\\"));
    QTest::newRow("empty text") << QVariant(QString("")) << QVariant(QString(""));
    QTest::newRow("non-ASCII text")
        << QVariant(QStringLiteral("扭力\U0001F527")) << QVariant(QStringLiteral("扭力\U0001F527"));
    // List elements are normalized the same way: each int inside comes back as qint64.
    QTest::newRow("grid dim") << QVariant(QVariantList{3, 2})
                              << QVariant(QVariantList{qint64(3), qint64(2)});
    QTest::newRow("nested list") << QVariant(QVariantList{1, QVariantList{}, QString("a"), none})
                                 << QVariant(QVariantList{qint64(1), QVariantList{}, QString("a"),
                                                          none});
    QTest::newRow("map") << QVariant(QVariantMap{{"b", 1}, {"a", QVariantList{true}}})
                         << QVariant(QVariantMap{{"b", qint64(1)}, {"a", QVariantList{true}}});
    QTest::newRow("empty map") << QVariant(QVariantMap{}) << QVariant(QVariantMap{});
}

void TstLocalSess::round_trip()
{
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    LocalSess sess(*m_dbi);
    sess.set(QStringLiteral("t/v"), value);
    const QVariant got = sess.get(QStringLiteral("t/v"), QStringLiteral("default"));
    // QVariant's == can call numbers of different types equal, so the type ids are compared first
    // to catch an int that came back as a double.
    QCOMPARE(got.typeId(), expected.typeId());
    QCOMPARE(got, expected);
}

void TstLocalSess::json_text_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("pair") << QVariant(QVariantList{3, 2}) << "[3, 2]";
    // Items are separated by ", " and keys by ": ", each with a space after it.
    QTest::newRow("map separators")
        << QVariant(QVariantMap{{"a", 1}, {"b", QVariant()}}) << "{\"a\": 1, \"b\": null}";
    // A Record keeps its insertion order, so z is written before a; a QVariantMap would sort its
    // keys.
    QTest::newRow("ordered record")
        << QVariant::fromValue(Record{{"z", 1}, {"a", 2.5}}) << "{\"z\": 1, \"a\": 2.5}";
    QTest::newRow("non-ASCII escaped")
        << QVariant(QStringLiteral("é\U0001F527")) << "\"\\u00e9\\ud83d\\udd27\"";
    QTest::newRow("controls escaped")
        << QVariant(QStringLiteral("a\tb\n\x01")) << "\"a\\tb\\n\\u0001\"";
    QTest::newRow("tile") << QVariant(QStringLiteral("SN1;Tool 1")) << "\"SN1;Tool 1\"";
    // A small real is written with a two-digit exponent, e.g. 1e-05.
    QTest::newRow("real") << QVariant(1e-5) << "1e-05";
    // JSON has no infinity, so a value that is not finite is written as null.
    QTest::newRow("not finite") << QVariant(qInf()) << "null";
}

void TstLocalSess::json_text()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(sess_json_dumps(value), text);
}

void TstLocalSess::json_read_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QVariant>("value");
    const QVariant none;
    QTest::newRow("integer") << "42" << true << QVariant(qint64(42));
    QTest::newRow("real with point") << "1.0" << true << QVariant(1.0);
    QTest::newRow("real with exponent") << "1e2" << true << QVariant(100.0);
    // An integer too large for 64 bits is read as a double instead of failing.
    QTest::newRow("beyond 64 bits")
        << "18446744073709551616" << true << QVariant(18446744073709551616.0);
    QTest::newRow("escapes") << "\"\\u00e9\\ud83d\\udd27\\/\\\"\"" << true
                             << QVariant(QStringLiteral("é\U0001F527/\""));
    QTest::newRow("object keeps values")
        << "{\"a\": [1, 2.5], \"b\": {}}" << true
        << QVariant(QVariantMap{{"a", QVariantList{qint64(1), 2.5}}, {"b", QVariantMap{}}});
    QTest::newRow("null") << "null" << true << none;
    // The reader follows strict JSON: no leading zeros, no bare minus, no cut literals, no
    // trailing commas, only known escapes, and no raw control characters inside strings.
    QTest::newRow("leading zero") << "01" << false << none;
    QTest::newRow("lone minus") << "-" << false << none;
    QTest::newRow("cut literal") << "tru" << false << none;
    QTest::newRow("trailing comma") << "[1,]" << false << none;
    QTest::newRow("bad escape") << "\"\\x\"" << false << none;
    QTest::newRow("short unicode escape") << "\"\\u12\"" << false << none;
    QTest::newRow("raw control") << "\"a\nb\"" << false << none;
    // 300 nested arrays go past the reader's nesting limit, so the reader rejects the input.
    QTest::newRow("too deep") << QString(300, QLatin1Char('[')) + QString(300, QLatin1Char(']'))
                              << false << none;
}

void TstLocalSess::json_read()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QVariant, value);
    // The flag starts as the opposite of the expected result, so a loads that never sets it fails
    // the compare.
    bool good = !ok;
    const QVariant got = sess_json_loads(text, &good);
    QCOMPARE(good, ok);
    QCOMPARE(got.typeId(), value.typeId());
    QCOMPARE(got, value);
}

void TstLocalSess::rewrite_keeps_one_row()
{
    LocalSess sess(*m_dbi);
    sess.set(QStringLiteral("app/lang"), 1);
    // Backdating mt means the second set must both overwrite the single row and refresh its time
    // stamp.
    m_dbi->execute(SqlStmt("update local_sess set mt='2000-01-01 00:00:00'"));
    sess.set(QStringLiteral("app/lang"), 2);
    const QList<Record> rows = m_dbi->fetch(SqlStmt("select val, mt from local_sess"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value("val"), QVariant(QStringLiteral("2")));
    // The text compare works because mt has the form YYYY-MM-DD hh:mm:ss, which sorts in time
    // order.
    QVERIFY(rows[0].value("mt").toString() > QStringLiteral("2000-01-01 00:00:00"));
    QCOMPARE(sess.get(QStringLiteral("app/lang")), QVariant(qint64(2)));
}

void TstLocalSess::missing_key_gives_default()
{
    LocalSess sess(*m_dbi);
    // With no default given, a missing key comes back as an invalid QVariant.
    QVERIFY(!sess.get(QStringLiteral("sa_home/grid_mode")).isValid());
    QCOMPARE(sess.get(QStringLiteral("sa_home/grid_mode"), false), QVariant(false));
    // A stored null is not a missing key.
    sess.set(QStringLiteral("sa_home/sn00"), QVariant());
    // The stored null wins over the default "x" and comes back invalid.
    QVERIFY(!sess.get(QStringLiteral("sa_home/sn00"), QStringLiteral("x")).isValid());
}

void TstLocalSess::non_json_text_comes_back_raw_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("plain text") << QVariant("abc") << QVariant("abc");
    QTest::newRow("two values") << QVariant("1, 2") << QVariant("1, 2");
    // "1],[2" would be a valid array if wrapped in brackets, so the reader must parse the text as
    // it stands.
    QTest::newRow("bracket trick") << QVariant("1],[2") << QVariant("1],[2");
    QTest::newRow("empty") << QVariant("") << QVariant("");
    QTest::newRow("NULL") << QVariant() << QVariant();
    // Whitespace around valid JSON is still parsed, so this row comes back as a list and not as
    // text.
    QTest::newRow("padded JSON") << QVariant(" [1] ") << QVariant(QVariantList{qint64(1)});
}

void TstLocalSess::non_json_text_comes_back_raw()
{
    QFETCH(QVariant, stored);
    QFETCH(QVariant, expected);
    LocalSess sess(*m_dbi);
    // Inserted directly with SQL, so the text skips the JSON encoding that set would apply.
    m_dbi->execute(SqlStmt("insert into local_sess (ns, key, val) values ('x', 'y', ?)", {stored}));
    QCOMPARE(sess.get(QStringLiteral("x/y"), QStringLiteral("default")), expected);
}

void TstLocalSess::namespace_rows()
{
    LocalSess sess(*m_dbi);
    sess.set(QStringLiteral("sa_home/sn01"), QStringLiteral("B;b"));
    sess.set(QStringLiteral("sa_home/sn00"), QStringLiteral("A;a"));
    sess.set(QStringLiteral("sa_home/grid_dim"), QVariantList{3, 2});
    sess.set(QStringLiteral("app/lang"), 0);
    const Record rows = sess.get_ns(QStringLiteral("sa_home"));
    // get_ns returns only the sa_home rows, keyed without their prefix and in sorted order;
    // app/lang is left out.
    QCOMPARE(rows.keys(), (QStringList{"grid_dim", "sn00", "sn01"}));
    QCOMPARE(rows.value("sn00"), QVariant(QStringLiteral("A;a")));
}

void TstLocalSess::wal_file_keeps_its_mode()
{
    const QString path = m_dir->filePath("wal.dat");
    {
        // The file is created by another connection, opened with true as its second argument and
        // closed at the end of the block. The check below expects journal_mode to still read wal
        // once LocalSess has written through a new connection.
        auto other = Dbi::open(path, true);
    }
    auto dbi = Dbi::open(path);
    LocalSess sess(*dbi);
    sess.set(QStringLiteral("k"), 1);
    QCOMPARE(dbi->fetchone_col0(SqlStmt("pragma journal_mode")).value_or(QVariant()),
             QVariant(QStringLiteral("wal")));
}

QTEST_GUILESS_MAIN(TstLocalSess)
#include "tst_localsess.moc"
