/*
 * Checks the shared PwrOffValidator against a table of typed texts and the QValidator state each
 * must get. The rows show the accepted values: 0 alone or 600 to 3600. Other values of up to four
 * digits, and empty text, are Intermediate. Letters, a sign, a point or a fifth character are
 * Invalid.
 */
#include "core/textlit.h"
#include "views/tools/pwroffvalidator.h"

#include <QtTest>

class TstPwrOffValidator : public QObject
{
    Q_OBJECT

private slots:
    void validate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        // The states are held as plain ints so that the column type, QFETCH and the cast result in
        // validate() all compare as int.
        const int acc = QValidator::Acceptable;
        const int mid = QValidator::Intermediate;
        const int bad = QValidator::Invalid;
        QTest::newRow("empty") << S("") << mid;
        QTest::newRow("zero") << S("0") << acc;
        QTest::newRow("599") << S("599") << mid;
        QTest::newRow("600") << S("600") << acc;
        QTest::newRow("leading zero") << S("0600") << acc;
        QTest::newRow("3600") << S("3600") << acc;
        QTest::newRow("3601") << S("3601") << mid;
        QTest::newRow("9999") << S("9999") << mid;
        QTest::newRow("letters") << S("12a") << bad;
        QTest::newRow("five digits") << S("06000") << bad;
        QTest::newRow("sign") << S("-600") << bad;
        QTest::newRow("point") << S("600.") << bad;
    }
    void validate()
    {
        QFETCH(QString, text);
        QFETCH(int, state);
        // The cursor sits after the last character, as it would after typing the whole text.
        int pos = int(text.size());
        QCOMPARE(int(PwrOffValidator::shared().validate(text, pos)), state);
    }
};

QTEST_GUILESS_MAIN(TstPwrOffValidator)
#include "tst_pwroffvalidator.moc"
