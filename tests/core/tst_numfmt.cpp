#include "core/numfmt.h"
#include "core/safepath.h"

#include <QtTest>

#include <limits>

class TstNumFmt : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void realText_data();
    void realText();
    void floorOps_data();
    void floorOps();
    void valueText();
    void appendedRepr_data();
    void appendedRepr();
    void safeComponent_data();
    void safeComponent();
    void pathUnder();
};

void TstNumFmt::realText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 2.0 << "2.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("negzero") << -0.0 << "-0.0";
    QTest::newRow("tenth") << 0.1 << "0.1";
    QTest::newRow("sum") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("neg") << -12.5 << "-12.5";
    QTest::newRow("small fixed") << 0.0001 << "0.0001";
    QTest::newRow("small exp") << 0.00001 << "1e-05";
    QTest::newRow("big fixed") << 1e15 << "1000000000000000.0";
    QTest::newRow("big exp") << 1e16 << "1e+16";
    QTest::newRow("big exp digits") << 1.25e17 << "1.25e+17";
    QTest::newRow("tiny") << 5e-324 << "5e-324";
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << "inf";
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << "-inf";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "nan";
    QTest::newRow("point inside") << 123456789012345.6 << "123456789012345.6";
    QTest::newRow("neg small exp") << -0.00001234 << "-1.234e-05";
    QTest::newRow("three exp digits") << 1e300 << "1e+300";
    QTest::newRow("max") << std::numeric_limits<double>::max() << "1.7976931348623157e+308";
    QTest::newRow("neg longest") << -1.2345678901234568e-300 << "-1.2345678901234568e-300";
}

void TstNumFmt::realText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(fmt_real(value), text);
}

void TstNumFmt::floorOps_data()
{
    QTest::addColumn<qint64>("a");
    QTest::addColumn<qint64>("b");
    QTest::addColumn<qint64>("q");
    QTest::addColumn<qint64>("m");
    QTest::newRow("pos") << qint64(7) << qint64(2) << qint64(3) << qint64(1);
    QTest::newRow("neg a") << qint64(-7) << qint64(2) << qint64(-4) << qint64(1);
    QTest::newRow("neg b") << qint64(7) << qint64(-2) << qint64(-4) << qint64(-1);
    QTest::newRow("both neg") << qint64(-7) << qint64(-2) << qint64(3) << qint64(-1);
    QTest::newRow("exact neg") << qint64(-6) << qint64(2) << qint64(-3) << qint64(0);
}

void TstNumFmt::floorOps()
{
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    QFETCH(qint64, q);
    QFETCH(qint64, m);
    QCOMPARE(floordiv(a, b), q);
    QCOMPARE(floormod(a, b), m);
}

void TstNumFmt::valueText()
{
    QCOMPARE(value_text(QVariant(qint64(-3))), QStringLiteral("-3"));
    QCOMPARE(value_text(QVariant(3.0)), QStringLiteral("3.0"));
    QCOMPARE(value_text(QVariant()), QString());
    QCOMPARE(value_repr(QVariant()), QStringLiteral("null"));
    QCOMPARE(value_repr(QVariant(QStringLiteral("a"))), QStringLiteral("'a'"));
}

void TstNumFmt::appendedRepr_data()
{
    QTest::addColumn<QVariant>("v");
    QTest::newRow("null") << QVariant();
    QTest::newRow("int64") << QVariant(qint64(-9007199254740993));
    QTest::newRow("int") << QVariant(int(-7));
    QTest::newRow("uint64") << QVariant(quint64(18446744073709551615ULL));
    QTest::newRow("ushort") << QVariant::fromValue(ushort(65535));
    QTest::newRow("real") << QVariant(0.1);
    QTest::newRow("real exp") << QVariant(1e-5);
    QTest::newRow("float") << QVariant(2.5f);
    QTest::newRow("text") << QVariant(QStringLiteral("T'x"));
    QTest::newRow("empty text") << QVariant(QString());
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("char") << QVariant::fromValue(char('A'));
    QTest::newRow("bytes") << QVariant(QByteArray("\x01\xff", 2));
}

// The log form appended in place is the same as made on its own.
void TstNumFmt::appendedRepr()
{
    QFETCH(QVariant, v);
    QString out = QStringLiteral("x=");
    append_value_repr(out, v);
    QCOMPARE(out, QStringLiteral("x=") + value_repr(v));
}

void TstNumFmt::safeComponent_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("out");
    QTest::newRow("plain") << "TL-200 A" << 100 << "TL-200 A";
    QTest::newRow("separators") << "a/b\\c" << 100 << "a_b_c";
    QTest::newRow("reserved") << "a:b*c?d\"e<f>g|h" << 100 << "a_b_c_d_e_f_g_h";
    QTest::newRow("control") << QString::fromUtf8("a\nb\tc\x7f") << 100 << "a_b_c_";
    QTest::newRow("dot") << "." << 100 << "_";
    QTest::newRow("dotdot") << ".." << 100 << "_";
    QTest::newRow("empty") << "" << 100 << "_";
    QTest::newRow("trailing dots") << "name.. " << 100 << "name";
    QTest::newRow("cjk cap") << QString::fromUtf8("電動起子工具") << 3
                             << QString::fromUtf8("電動起");
    QTest::newRow("surrogate cap")
        << QString::fromUtf8("a\U0001F600b") << 2 << QString::fromUtf8("a\U0001F600");
}

void TstNumFmt::safeComponent()
{
    QFETCH(QString, in);
    QFETCH(int, max);
    QFETCH(QString, out);
    QCOMPARE(safe_path_component(in, max), out);
}

void TstNumFmt::pathUnder()
{
    QVERIFY(path_is_under(QStringLiteral("/tmp/root"), QStringLiteral("/tmp/root/a/b.csv")));
    QVERIFY(path_is_under(QStringLiteral("/tmp/root"), QStringLiteral("/tmp/root")));
    QVERIFY(!path_is_under(QStringLiteral("/tmp/root"), QStringLiteral("/tmp/root/../etc")));
    QVERIFY(!path_is_under(QStringLiteral("/tmp/root"), QStringLiteral("/tmp/rootx/a")));
}

QTEST_GUILESS_MAIN(TstNumFmt)
#include "tst_numfmt.moc"
