// Journal line texts: records with their passwords masked, id lists, counts.

#include "core/textlit.h"
#include "shell/journalfmt.h"

#include <QtTest>

namespace {

} // namespace

class TstJournalFmt : public QObject
{
    Q_OBJECT

private slots:
    void record_text()
    {
        // Keys come out in the record's own order. Integers and the double print bare, a null
        // value prints as None, and a single quote inside text gets a backslash. Both password
        // fields print as '****', the null one included.
        const Record rec{{S("admin_account"), S("boss")},
                         {S("adminpwd"), S("46827135")},
                         {S("u1pwd"), QVariant()},
                         {S("level"), qint64(3)},
                         {S("torque"), 1.5},
                         {S("note"), QVariant()},
                         {S("name"), S("it's")}};
        QCOMPARE(journal_rec_text(rec),
                 S("{'admin_account': 'boss', 'adminpwd': '****', 'u1pwd': '****', 'level': 3, "
                   "'torque': 1.5, 'note': None, 'name': 'it\\'s'}"));
    }

    void every_pwd_field_masked_set_or_empty()
    {
        // An empty password is masked too, so the journal never tells an empty password from a set
        // one.
        const Record rec{{S("acs_setup_pwd"), S("")}, {S("acs_data_pwd"), S("1234")}};
        QCOMPARE(journal_rec_text(rec), S("{'acs_setup_pwd': '****', 'acs_data_pwd': '****'}"));
    }

    void outside_text_stays_on_its_line()
    {
        // Newline, carriage return and backslash are escaped, so text from outside cannot start a
        // new journal line. A null string prints as ''.
        QCOMPARE(journal_text(S("a'b\nc\r\\d")), S("'a\\'b\\nc\\r\\\\d'"));
        QCOMPARE(journal_text(QString()), S("''"));
    }

    void ids()
    {
        // The second argument is added to each id: {0, 2} with 1 gives "1, 3". The ids keep their
        // order rather than being sorted, and an empty list gives an empty string.
        QCOMPARE(journal_ids(QList<int>{0, 2}, 1), S("1, 3"));
        QCOMPARE(journal_ids(QList<qint64>{7, 3, 5}), S("7, 3, 5"));
        QCOMPARE(journal_ids(QList<int>{}), QString());
    }

    void counts_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        // Digits are grouped in threes with commas, and -1000 keeps its sign ahead of the groups.
        QTest::newRow("0") << qint64(0) << S("0");
        QTest::newRow("999") << qint64(999) << S("999");
        QTest::newRow("1234") << qint64(1234) << S("1,234");
        QTest::newRow("1234567") << qint64(1234567) << S("1,234,567");
        QTest::newRow("-1000") << qint64(-1000) << S("-1,000");
    }
    void counts()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(journal_count(n), text);
    }

    void roles()
    {
        QCOMPARE(journal_role(0), S("Admin"));
        QCOMPARE(journal_role(3), S("User3"));
    }
};

QTEST_GUILESS_MAIN(TstJournalFmt)
#include "tst_journalfmt.moc"
