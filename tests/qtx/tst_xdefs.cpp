/*
 * Checks the shared validators, constants and small helpers declared in xdefs. A data-driven test
 * runs each input through one validator chosen by name and compares the resulting state; a second
 * test checks that a validator getter hands back one shared instance and that the icon, sort, key
 * and colour helpers give the expected values.
 */
#include "qtx/xdefs.h"

#include <QtTest>

class TstXDefs : public QObject
{
    Q_OBJECT

private slots:
    void validators_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("state");
        // States are kept as int so the enum values can sit in the data table.
        const int ok = QVALID_ACCEPABLE, bad = QVALID_INVALID, mid = QVALID_INTERMEDIATE;
        QTest::newRow("digits") << "digits"
                                << "0123" << ok;
        QTest::newRow("digits: letter") << "digits"
                                        << "12a" << bad;
        // Empty input is intermediate rather than invalid for digits.
        QTest::newRow("digits: empty") << "digits"
                                       << "" << mid;
        QTest::newRow("digits: another script's") << "digits"
                                                  << "\u0661\u0662" << bad;
        QTest::newRow("alphanum") << "alphanum"
                                  << "aZ09" << ok;
        QTest::newRow("alphanum: blank") << "alphanum"
                                         << "a b" << bad;
        QTest::newRow("printable") << "printable"
                                   << " ~az!" << ok;
        QTest::newRow("printable: accent") << "printable"
                                           << "caf\u00e9" << bad;
        QTest::newRow("printable: tab") << "printable"
                                        << "a\tb" << bad;
        QTest::newRow("int") << "int"
                             << "-42" << ok;
        QTest::newRow("int: real") << "int"
                                   << "4.2" << bad;
        QTest::newRow("float: standard") << "float"
                                         << "12.5" << ok;
        QTest::newRow("float: exponent") << "float"
                                         << "1e2" << bad;
        QTest::newRow("float: too many decimals") << "float"
                                                  << "1.234" << bad;
        // 250 is well formed but outside 0 to 100, which leaves it intermediate, while a bad
        // format is invalid.
        QTest::newRow("float: above range") << "float"
                                            << "250" << mid;
    }
    void validators()
    {
        QFETCH(QString, which);
        QFETCH(QString, input);
        QFETCH(int, state);
        // Range 0 to 100 with 2 decimals; the C locale keeps "." as the decimal point whatever the
        // machine's locale.
        QStdFloatValidator flt(0, 100, 2);
        flt.setLocale(QLocale::c());
        QValidator *v = which == QLatin1String("digits")      ? digits_validator()
                        : which == QLatin1String("alphanum")  ? alphanum_validator()
                        : which == QLatin1String("printable") ? printable_validator()
                        : which == QLatin1String("int")       ? int_validator()
                                                              : &flt;
        // validate takes the cursor position by reference, so it needs a variable.
        int pos = 0;
        QCOMPARE(int(v->validate(input, pos)), state);
    }

    void shared_objects()
    {
        // Both calls return the same pointer, one shared instance.
        QCOMPARE(digits_validator(), digits_validator());
        QVERIFY(QNoneIcon().isNull());
        QCOMPARE(QSORT_NONE, -1);
        QVERIFY(is_enter_key(Qt::Key_Return) && is_enter_key(Qt::Key_Enter));
        QVERIFY(!is_enter_key(Qt::Key_Space));
        const QColorType c = QColorType(0xff102030);
        // The value must equal an opaque QColor with red 0x10, green 0x20 and blue 0x30.
        QCOMPARE(c, QColor(0x10, 0x20, 0x30));
    }
};

QTEST_MAIN(TstXDefs)
#include "tst_xdefs.moc"
