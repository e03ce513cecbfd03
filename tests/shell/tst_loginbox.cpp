// The login dialog under the main window's style sheet: its form and texts
// in the three languages, what can be typed, when Login is enabled, a fresh
// form at every opening, and the hand-over of the store's answer.
// With TAVO_GRAB_DIR set, the dialog is also written there in each language.

#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/fontset.h"
#include "qtx/xlineedit.h"
#include "shell/appstyle.h"
#include "shell/loginbox.h"
#include "store/store.h"
#include "support/fakeappwin.h"
#include "support/operatorrow.h"

#include <QtTest>

class TstLoginBox : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeAppWin> win;
    // The window is the dialog's Qt parent, so resetting win in cleanupTestCase deletes it. One
    // dialog serves every test, which is what lets the fresh-form test compare two openings of the
    // same object.
    LoginBox *box = nullptr;

    // Waits until the dialog is exposed, so size, visibility and focus checks see it laid out.
    void open_box()
    {
        box->open();
        QVERIFY(QTest::qWaitForWindowExposed(box));
    }

private slots:
    void initTestCase()
    {
        install_font_stand_ins();
        store().operator_ = operator_row(S("1111111"));
        win = std::make_unique<FakeAppWin>();
        // The main window's style sheet is set on the parent so the dialog inherits it. The colour
        // checks below then show the dialog's own colours winning.
        win->setStyleSheet(mainwin_qss());
        win->resize(1280, 800);
        win->show();
        box = new LoginBox(win.get());
    }

    void cleanupTestCase()
    {
        lang().setup(0);
        win.reset();
    }

    void init()
    {
        // Each test starts from the configured retry policy, logged out, with no recorded calls or
        // logins. A custom clock or failure count from the previous test therefore does not carry
        // over.
        box->set_retry(PwdRetryPolicy::configured());
        store().logout();
        win->calls.clear();
        win->logins.clear();
    }

    // Closing after each test lets the next open_box open the dialog afresh.
    void cleanup() { box->close(); }

    void form_in_each_language_data()
    {
        QTest::addColumn<int>("langid");
        QTest::newRow("en") << 0;
        QTest::newRow("zh-TW") << 1;
        QTest::newRow("zh-CN") << 2;
    }
    void form_in_each_language()
    {
        QFETCH(int, langid);
        lang().setup(langid);
        open_box();
        QCOMPARE(box->windowTitle(), fent(S("LOGIN")));
        QCOMPARE(box->lbName->text(), fent(S("USERNAME")));
        QCOMPARE(box->lbPwd->text(), fent(S("PASSWORD")));
        QCOMPARE(box->btnLogin->text(), fent(S("LOGIN")));
        QCOMPARE(box->btnCancel->text(), fent(S("CANCEL")));
        QVERIFY(qobject_cast<XLineEdit *>(box->leName));
        QVERIFY(qobject_cast<XLineEdit *>(box->lePwd));
        QCOMPARE(box->lePwd->echoMode(), QLineEdit::Password);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        // The size is checked against bounds that must hold in all three languages, not against
        // exact values.
        QVERIFY(box->width() >= 400 && box->width() <= 480);
        QVERIFY(box->height() >= 240 && box->height() <= 350);
        // Its own colours win over the main window's dark sheet: white
        // fields with black text, white labels on black.
        for (QLineEdit *le : {box->leName, box->lePwd}) {
            QCOMPARE(le->palette().color(QPalette::Base), QColor(Qt::white));
            QCOMPARE(le->palette().color(QPalette::Text), QColor(Qt::black));
        }
        QCOMPARE(box->lbName->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(box->palette().color(QPalette::Window), QColor(Qt::black));
        // Every text fits: nothing of a label or button is cut.
        for (QWidget *w : QList<QWidget *>{box->lbName, box->lbPwd, box->btnLogin, box->btnCancel})
            QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
        const QString dir = qEnvironmentVariable("TAVO_GRAB_DIR");
        if (!dir.isEmpty()) {
            QTest::keyClicks(box->leName, S("admin"));
            QTest::keyClicks(box->lePwd, S("4682"));
            QVERIFY(box->grab().save(S("%1/loginbox-%2.png").arg(dir).arg(langid)));
        }
    }

    void what_can_be_typed()
    {
        open_box();
        // Only letters and digits stay in the name: "ab c-d_1.2" loses the space, dash, underscore
        // and dot, giving "abcd12". The password keeps digits only. Both fields stop at 10
        // characters, so twelve typed keys leave the first ten.
        QTest::keyClicks(box->leName, S("ab c-d_1.2"));
        QCOMPARE(box->leName->text(), S("abcd12"));
        QTest::keyClicks(box->lePwd, S("12ab 34"));
        QCOMPARE(box->lePwd->text(), S("1234"));
        box->leName->clear();
        QTest::keyClicks(box->leName, S("abcdefghijkl"));
        QCOMPARE(box->leName->text(), S("abcdefghij"));
        box->lePwd->clear();
        QTest::keyClicks(box->lePwd, S("123456789012"));
        QCOMPARE(box->lePwd->text(), S("1234567890"));
    }

    void login_enabled_by_lengths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pwd");
        QTest::addColumn<bool>("enabled");
        // Login needs at least 4 characters in each field. Three in either one keeps it disabled,
        // and 10, the most that can be typed, still enables it.
        QTest::newRow("empty") << ""
                               << "" << false;
        QTest::newRow("name of 3") << "abc"
                                   << "1234" << false;
        QTest::newRow("password of 3") << "abcd"
                                       << "123" << false;
        QTest::newRow("both 4") << "abcd"
                                << "1234" << true;
        QTest::newRow("both 10") << "abcdefghij"
                                 << "1234567890" << true;
        QTest::newRow("no password") << "admin"
                                     << "" << false;
    }
    void login_enabled_by_lengths()
    {
        QFETCH(QString, name);
        QFETCH(QString, pwd);
        QFETCH(bool, enabled);
        open_box();
        // Login is disabled before any typing, whatever the row.
        QVERIFY(!box->btnLogin->isEnabled());
        QTest::keyClicks(box->leName, name);
        QTest::keyClicks(box->lePwd, pwd);
        QCOMPARE(box->btnLogin->isEnabled(), enabled);
    }

    void every_opening_starts_empty()
    {
        open_box();
        QTest::keyClicks(box->leName, S("admin"));
        QTest::keyClicks(box->lePwd, S("4682"));
        // Cancel hides the dialog without handing any answer to the window.
        box->btnCancel->click();
        QVERIFY(!box->isVisible());
        QVERIFY(win->logins.isEmpty());
        open_box();
        QVERIFY(box->leName->text().isEmpty());
        QVERIFY(box->lePwd->text().isEmpty());
        QVERIFY(!box->btnLogin->isEnabled());
        // Focus returns to the name field at each opening.
        QCOMPARE(box->focusWidget(), static_cast<QWidget *>(box->leName));
    }

    void login_hands_over_the_answer_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pwd");
        QTest::addColumn<bool>("done");
        // The same password succeeds for "admin" and fails for "Admin".
        QTest::newRow("admin") << "admin"
                               << "46827135" << true;
        QTest::newRow("names compared exactly") << "Admin"
                                                << "46827135" << false;
        QTest::newRow("user") << "user1"
                              << "6193" << true;
        QTest::newRow("wrong password") << "user1"
                                        << "6194" << false;
    }
    void login_hands_over_the_answer()
    {
        QFETCH(QString, name);
        QFETCH(QString, pwd);
        QFETCH(bool, done);
        open_box();
        QTest::keyClicks(box->leName, name);
        QTest::keyClicks(box->lePwd, pwd);
        // Return in the password field submits. The window gets one result per attempt, and the
        // store's logged-in flag matches that result.
        QTest::keyClick(box->lePwd, Qt::Key_Return);
        QCOMPARE(win->logins, QList<bool>{done});
        QCOMPARE(store().logined, done);
        QVERIFY(!box->isVisible());
        // Nothing of the password stays in the dialog.
        QVERIFY(box->lePwd->text().isEmpty());
    }

    // A failed login holds that account's next one back, longer after each
    // failure; a successful one ends the wait.
    void failed_logins_are_slowed()
    {
        qint64 now = 0;
        // The clock is the test's own now, so waits pass only when the test moves it. Closing
        // without submitting keeps the failure count. Round 1 therefore follows one failure and
        // waits 300 ms, and round 2 follows two failures and waits 600 ms.
        box->set_retry({0, 300, 5000}, [&now] { return now; });
        for (int round = 1; round <= 2; ++round) {
            open_box();
            QTest::keyClicks(box->leName, S("user1"));
            QTest::keyClicks(box->lePwd, S("0000"));
            box->btnLogin->click();
            QCOMPARE(win->logins.last(), false);
            open_box();
            QTest::keyClicks(box->leName, S("user1"));
            QTest::keyClicks(box->lePwd, S("6193"));
            QVERIFY(!box->btnLogin->isEnabled());
            QVERIFY(box->lbWait->isVisible());
            QCOMPARE(box->wait_ms(S("user1")), 300 << (round - 1));
            now += 300 << (round - 1);
            // QTRY_VERIFY polls, giving the dialog's own timer a chance to see that the clock has
            // moved and to enable Login.
            QTRY_VERIFY(box->btnLogin->isEnabled());
            QVERIFY(!box->lbWait->isVisible());
            box->close();
        }
        open_box();
        QTest::keyClicks(box->leName, S("user1"));
        QTest::keyClicks(box->lePwd, S("6193"));
        box->btnLogin->click();
        QCOMPARE(win->logins.last(), true);
        // The correct login clears this account's failure count.
        QCOMPARE(box->failures(S("user1")), 0);
    }

    // As shipped, 20 wrong administrator logins in a row are slowed: no
    // wait for the first two, then 1 s, doubling up to 30 s. The wait holds
    // that account only.
    void wrong_logins_are_slowed_as_shipped()
    {
        qint64 now = 0;
        box->set_retry(PwdRetryPolicy::configured(), [&now] { return now; });
        QList<int> waits;
        for (int i = 0; i < 20; ++i) {
            open_box();
            QTest::keyClicks(box->leName, S("admin"));
            QTest::keyClicks(box->lePwd, S("11112222"));
            // wait_ms is read after i failures. It is 0 for i up to 2 and 1000 ms at i = 3, then
            // doubles each time, until 16000 ms doubled to 32000 is held at 30000.
            const int wait = box->wait_ms(S("admin"));
            waits << wait;
            QCOMPARE(box->btnLogin->isEnabled(), wait == 0);
            if (wait > 0) {
                QVERIFY(box->lbWait->isVisible());
                // The label shows whole seconds rounded up, so 1000 ms gives 1 and 30000 ms gives
                // 30.
                QVERIFY(box->lbWait->text().contains(QString::number((wait + 999) / 1000)));
                // Another account is not held back.
                box->leName->setText(S("user1"));
                QVERIFY(box->btnLogin->isEnabled());
                QVERIFY(!box->lbWait->isVisible());
                box->leName->setText(S("admin"));
                QVERIFY(!box->btnLogin->isEnabled());
                now += wait;
                // Typing checks the wait again (so does the dialog's tick).
                box->lePwd->backspace();
                QTest::keyClicks(box->lePwd, S("2"));
                QVERIFY(box->btnLogin->isEnabled());
            }
            // Every attempt uses the same wrong password, so admin's failures grow by one each
            // round and reach 20.
            box->btnLogin->click();
            QCOMPARE(win->logins.last(), false);
            // The account tried is handed over; nobody is logged in.
            QVERIFY(!store().logined);
        }
        QCOMPARE(waits.mid(0, 9), (QList<int>{0, 0, 0, 1000, 2000, 4000, 8000, 16000, 30000}));
        QCOMPARE(waits.last(), 30000);
        QCOMPARE(box->failures(S("admin")), 20);
    }

    // The wait's text in the three languages.
    void wait_text_in_each_language()
    {
        qint64 now = 0;
        // One failure under this policy leaves a 4000 ms wait, so the label should carry the value
        // 4. Since now never moves, the same wait holds across all three openings.
        box->set_retry({0, 4000, 5000}, [&now] { return now; });
        open_box();
        QTest::keyClicks(box->leName, S("admin"));
        QTest::keyClicks(box->lePwd, S("11112222"));
        box->btnLogin->click();
        const QString dir = qEnvironmentVariable("TAVO_GRAB_DIR");
        for (int langid = 0; langid < 3; ++langid) {
            lang().setup(langid);
            open_box();
            QTest::keyClicks(box->leName, S("admin"));
            QTest::keyClicks(box->lePwd, S("4682"));
            QCOMPARE(box->lbWait->text(), fent(S("PWD_WAIT"), {{S("val"), 4}}));
            QVERIFY(box->lbWait->isVisible());
            // The label is at least as wide as its minimum hint, so no translation of the wait
            // text is cut.
            QVERIFY(box->lbWait->width() >= box->lbWait->minimumSizeHint().width());
            if (!dir.isEmpty())
                QVERIFY(box->grab().save(S("%1/loginbox-wait-%2.png").arg(dir).arg(langid)));
            box->close();
        }
        lang().setup(0);
    }
};

QTEST_MAIN(TstLoginBox)
#include "tst_loginbox.moc"
