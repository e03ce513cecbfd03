// The password gate: masked bounded input, Confirm only with input, wrong
// password kept out (compared with the password in force), the wait after
// wrong entries, the idle time-out, and every way of closing reported once.

#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/xlineedit.h"
#include "support/fakeappwin.h"
#include "views/live/funcgate.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TstFuncGate : public QObject
{
    Q_OBJECT

private slots:
    // Titles are compared with their English texts, so the language is fixed once before any test
    // runs.
    void initTestCase() { lang().setup(LANG_EN); }

    // The input must be masked, Confirm must be usable only while there is text, and entry is
    // limited in both content and length.
    void input_rules()
    {
        FakeAppWin aw;
        FuncGate gate(&aw);
        gate.set_title_ent(QStringLiteral("PLS_ENTER_PWD"));
        gate.open();
        QVERIFY(gate.isVisible());
        QCOMPARE(gate.windowTitle(), QStringLiteral("Please enter password"));
        QCOMPARE(gate.input()->echoMode(), QLineEdit::Password);
        // An empty input leaves Confirm disabled, so an empty entry can never be submitted.
        QVERIFY(!gate.confirm_button()->isEnabled());
        QTest::keyClicks(gate.input(), QStringLiteral("ab\tc 12345678901"));
        // The tab never reaches the text, and typing stops at ten characters: "abc 123456" is the
        // first ten accepted characters of what was typed.
        QCOMPARE(gate.input()->text(), QStringLiteral("abc 123456"));
        QVERIFY(gate.confirm_button()->isEnabled());
        gate.input()->clear();
        QVERIFY(!gate.confirm_button()->isEnabled());
        gate.close();
    }

    void form_and_title()
    {
        FakeAppWin aw;
        FuncGate gate(&aw);
        // Before any title is set, the gate uses the FUNC_SWITCH entry.
        QCOMPARE(gate.title_ent(), S("FUNC_SWITCH"));
        gate.open();
        QCOMPARE(gate.windowTitle(), S("Function Switch"));
        QCOMPARE(gate.windowModality(), Qt::WindowModal);
        QVERIFY(gate.width() >= 370 && gate.width() <= 440);
        QVERIFY(gate.height() >= 200 && gate.height() <= 320);
        QVERIFY(gate.input()->maximumWidth() <= 224);
        QVERIFY(qobject_cast<XLineEdit *>(gate.input()));
        // A new title shows at once while open.
        gate.set_title_ent(S("PLS_ENTER_PWD"));
        QCOMPARE(gate.windowTitle(), S("Please enter password"));
        // A single space counts as input and enables Confirm.
        QTest::keyClicks(gate.input(), S(" "));
        QVERIFY(gate.confirm_button()->isEnabled());
        for (const QChar ch : S("\u540d\u00e9"))
            QTest::sendKeyEvent(QTest::Click, gate.input(), Qt::Key_unknown, QString(ch),
                                Qt::NoModifier);
        // The CJK and accented characters are refused one by one, so the text stays a single
        // space.
        QCOMPARE(gate.input()->text(), S(" "));
        gate.close();
    }

    // With a delay configured, each wrong entry holds the input back longer;
    // the gate stays open and the right entry still opens it afterwards.
    void wrong_entries_are_slowed()
    {
        FakeAppWin aw;
        FuncGate gate(&aw);
        qint64 now = 0;
        // The clock lambda reads now by reference, so moving now forward lets the retry wait run
        // out without any real waiting.
        gate.retry() = PwdRetry({0, 400, 5000}, [&now] { return now; });
        gate.set_pwd(S("2468"));
        QSignalSpy ok(&gate, &FuncGate::confirmed);
        gate.open();
        QTest::keyClicks(gate.input(), S("1111"));
        gate.confirm_button()->click();
        QVERIFY(gate.isVisible());
        QVERIFY(!gate.input()->isEnabled());
        QVERIFY(!gate.confirm_button()->isEnabled());
        QVERIFY(gate.ui().lbWait->isVisible());
        // The wait label is checked against the PWD_WAIT text with val 1 after a 400 ms wait.
        QCOMPARE(gate.ui().lbWait->text(), fent(S("PWD_WAIT"), {{S("val"), 1}}));
        now += 400;
        // QTRY_VERIFY keeps the event loop turning until the gate notices that the fake clock has
        // passed the wait.
        QTRY_VERIFY(gate.input()->isEnabled());
        QVERIFY(!gate.ui().lbWait->isVisible());
        QTest::keyClicks(gate.input(), S("1112"));
        gate.confirm_button()->click();
        // The second wrong entry in a row doubles the wait from 400 to 800 ms.
        QCOMPARE(gate.retry().wait_ms(), 800);
        now += 800;
        QTRY_VERIFY(gate.input()->isEnabled());
        QTest::keyClicks(gate.input(), S("2468"));
        gate.confirm_button()->click();
        QCOMPARE(ok.size(), 1);
        // A right entry resets the failure count, so a later wrong entry starts again from the
        // first wait.
        QCOMPARE(gate.retry().failures(), 0);
    }

    // The expected password is read when an entry is confirmed.
    void password_read_when_confirmed()
    {
        FakeAppWin aw;
        FuncGate gate(&aw);
        QString pwd = S("1234");
        // The source captures pwd by reference, so the value that counts is the one held at the
        // moment Confirm is clicked.
        gate.set_pwd_source([&pwd] { return pwd; });
        QSignalSpy ok(&gate, &FuncGate::confirmed);
        gate.open();
        pwd = S("8642");
        QTest::keyClicks(gate.input(), S("1234"));
        gate.confirm_button()->click();
        // "1234" matched at open() but no longer matches at Confirm, so the gate stays open.
        QVERIFY(gate.isVisible());
        QTest::keyClicks(gate.input(), S("8642"));
        gate.confirm_button()->click();
        QCOMPARE(ok.size(), 1);
        // Removed meanwhile: any entry passes.
        gate.open();
        // With an empty expected password, any non-empty entry confirms.
        pwd.clear();
        QTest::keyClicks(gate.input(), S("x"));
        gate.confirm_button()->click();
        QCOMPARE(ok.size(), 2);
    }

    // With an idle time-out set, a gate left untouched closes by itself
    // with its own mode; without one it stays open.
    void idle_time_out()
    {
        FakeAppWin aw;
        FuncGate gate(&aw);
        // An idle time-out of 0 is the default and means the gate never closes by itself.
        QCOMPARE(gate.idle_timeout(), 0);
        QSignalSpy no(&gate, &FuncGate::canceled);
        gate.set_idle_timeout(30);
        gate.open();
        // Typing counts as activity, yet the gate still closes once no further input follows.
        QTest::keyClicks(gate.input(), S("1"));
        QTRY_VERIFY(!gate.isVisible());
        QCOMPARE(no.size(), 1);
        QCOMPARE(no.first().at(0).toInt(), FuncGate::MODE_TIMEOUT);
        gate.set_idle_timeout(0);
        gate.open();
        // The 100 ms wait gives a time-out the chance to fire if one were running.
        QTest::qWait(100);
        QVERIFY(gate.isVisible());
        gate.close();
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("pwd");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("how"); // 0 Confirm, 1 Cancel, 2 close(), 3 Escape
        QTest::addColumn<QStringList>("confirmed");
        QTest::addColumn<QList<int>>("canceled");
        QTest::addColumn<bool>("open");
        // The expected password and the typed text are equal, so the gate confirms with the typed
        // text and closes.
        QTest::newRow("right") << "1234"
                               << "1234" << 0 << QStringList{"1234"} << QList<int>{} << false;
        // A wrong entry emits neither signal, keeps the gate open and clears the input.
        QTest::newRow("wrong") << "1234"
                               << "4321" << 0 << QStringList{} << QList<int>{} << true;
        QTest::newRow("none expected") << ""
                                       << "x" << 0 << QStringList{"x"} << QList<int>{} << false;
        QTest::newRow("cancel") << "1234"
                                << "12" << 1 << QStringList{} << QList<int>{1} << false;
        QTest::newRow("closed by owner") << "1234"
                                         << "12" << 2 << QStringList{} << QList<int>{0} << false;
        // Escape cancels with mode 0 even when nothing was typed, the same as close() called by
        // the owner; only the Cancel button gives mode 1.
        QTest::newRow("escape") << "1234"
                                << "" << 3 << QStringList{} << QList<int>{0} << false;
    }

    void outcomes()
    {
        QFETCH(QString, pwd);
        QFETCH(QString, typed);
        QFETCH(int, how);
        QFETCH(QStringList, confirmed);
        QFETCH(QList<int>, canceled);
        QFETCH(bool, open);
        FakeAppWin aw;
        FuncGate gate(&aw);
        gate.set_pwd(pwd);
        QSignalSpy ok(&gate, &FuncGate::confirmed);
        QSignalSpy no(&gate, &FuncGate::canceled);
        gate.open();
        QTest::keyClicks(gate.input(), typed);
        if (how == 0)
            gate.confirm_button()->click();
        else if (how == 1)
            gate.cancel_button()->click();
        else if (how == 2)
            gate.close();
        else
            QTest::keyClick(&gate, Qt::Key_Escape);
        QStringList got_ok;
        // The first argument of each signal is collected, so both order and count are compared.
        for (const QList<QVariant> &a : ok)
            got_ok << a.at(0).toString();
        QList<int> got_no;
        for (const QList<QVariant> &a : no)
            got_no << a.at(0).toInt();
        QCOMPARE(got_ok, confirmed);
        QCOMPARE(got_no, canceled);
        QCOMPARE(gate.isVisible(), open);
        if (open) QCOMPARE(gate.input()->text(), QString());
        // Opened again: a fresh input, and a close reports once more.
        gate.close();
        gate.open();
        QCOMPARE(gate.input()->text(), QString());
        gate.close();
        // A close on a gate that is already hidden reports nothing. Open rows get two cancels from
        // the two close() calls, and closed rows get only the last one.
        QCOMPARE(no.size(), canceled.size() + (open ? 2 : 1));
    }
};

QTEST_MAIN(TstFuncGate)
#include "tst_funcgate.moc"
