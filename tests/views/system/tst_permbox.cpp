// The account dialog and the password-change dialog: what each slot may
// edit, the field rules and their messages, the Save and Change rules, the
// records they hand over, and their texts in the three languages.

#include "sysfixture.h"
#include "views/frame/inputvalidator.h"
#include "views/system/permbox.h"
#include "views/system/pwdbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

// Builds one PermBox and one PwdBox for the whole run, both as children of a shared SysAppWin, and
// reopens them in every test. So each test depends on open() showing the state it asserts, such as
// empty password fields and Save off, whatever the previous test left.
class TstPermBox : public QObject
{
    Q_OBJECT

    std::unique_ptr<SysAppWin> win;
    // Owned by win through its Qt parent, so win.reset() in cleanupTestCase frees both dialogs and
    // they are never deleted here.
    PermBox *box = nullptr;
    PwdBox *pwd = nullptr;

    // The slot is set before open(), and the tests read each slot's fields only after this. Slot 0
    // is the administrator, and slots 1 to 4 are users. The wait lets focus, size and grab checks
    // run on a window that is actually shown.
    void open_slot(int no)
    {
        box->set_acc_role(no);
        box->open();
        QVERIFY(QTest::qWaitForWindowExposed(box));
    }
    // Reads the validator's message label for the given field of the account dialog. It is
    // compared as English text because init switches back to English before every test.
    QString tip(QLineEdit *le) const { return box->validator()->wx_inp(le).tip->text(); }

private slots:
    // The store's operator record is filled before the dialogs are built. The account names
    // compared below, such as admin and user3, are those of the fixture.
    void initTestCase()
    {
        sysfix_init_gui();
        store().operator_ = sysfix_operator();
        win = std::make_unique<SysAppWin>();
        win->resize(1200, 720);
        win->show();
        box = new PermBox(win.get());
        pwd = new PwdBox(win.get());
    }
    void cleanupTestCase() { win.reset(); }
    // texts_in_each_language switches the language, so every test starts again in English for its
    // literal comparisons.
    void init() { lang().setup(LANG_EN); }
    void cleanup()
    {
        // Both are closed after each test, so the next open() always starts from a hidden dialog.
        box->close();
        pwd->close();
    }

    void administrator_edits_only_the_password()
    {
        open_slot(0);
        QCOMPARE(box->lbAccRole->text(), S("Admin"));
        QCOMPARE(box->leAcc->text(), S("admin"));
        QVERIFY(!box->leAcc->isEnabled());
        QVERIFY(!box->cbxPriv->isEnabled());
        QCOMPARE(box->cbxPriv->currentText(), S("Administrator"));
        QVERIFY(!box->wxPerm->isEnabled());
        // Permission boxes are indexed 0 to 6. For the administrator all of them are ticked and
        // their container is disabled.
        for (int i = 0; i < 7; ++i)
            QVERIFY(box->perm_box(i)->isChecked());
        QVERIFY(!box->btnSave->isEnabled());
        // Focus goes to Cancel, since every field above it that could take focus is disabled.
        QCOMPARE(box->focusWidget(), static_cast<QWidget *>(box->btnCancel));
        box->lePwd->clear();
        QCOMPARE(tip(box->lePwd), S("Password is required"));
        QVERIFY(!box->btnSave->isEnabled());
        // The typing follows a clear, so the password is exactly these eight digits. That makes
        // the form valid again for the Save below.
        QTest::keyClicks(box->lePwd, S("13572468"));
        QSignalSpy spy(box, &PermBox::changed);
        box->btnSave->click();
        QCOMPARE(spy.size(), 1);
        // The second signal argument carries the privilege, 4 here, which is the same value as the
        // record's privilege entry. Only the three administrator keys are handed over.
        QCOMPARE(spy.at(0).at(1).toInt(), 4);
        QCOMPARE(spy.at(0).at(2).value<Record>(), (Record{{S("admin_account"), S("admin")},
                                                          {S("adminpwd"), S("13572468")},
                                                          {S("privilege"), qint64(4)}}));
        // A Save that goes through hides the dialog.
        QVERIFY(!box->isVisible());
    }

    void user_slot_fields()
    {
        open_slot(3);
        QCOMPARE(box->lbAccRole->text(), S("User 3"));
        QCOMPARE(box->leAcc->text(), S("user3"));
        QVERIFY(box->leAcc->isEnabled() && box->cbxPriv->isEnabled() && box->wxPerm->isEnabled());
        // An empty password is valid for a user: none.
        QVERIFY(box->validator()->is_valid());
        // Clearing the account sets its required message. The hyphen typed next is refused by the
        // field, so "ab-c" shows as "abc", which is still reported as incomplete.
        box->leAcc->clear();
        QCOMPARE(tip(box->leAcc), S("Account is required"));
        QTest::keyClicks(box->leAcc, S("ab-c"));
        QCOMPARE(box->leAcc->text(), S("abc"));
        QCOMPARE(tip(box->leAcc), S("Incomplete account"));
        QVERIFY(!box->btnSave->isEnabled());
        // The fourth character completes the account, "abcd", and Save enables.
        QTest::keyClicks(box->leAcc, S("d"));
        QVERIFY(box->btnSave->isEnabled());
        // The letter is refused, so "12" remains, which is an incomplete password and keeps Save
        // off.
        QTest::keyClicks(box->lePwd, S("12x"));
        QCOMPARE(box->lePwd->text(), S("12"));
        QCOMPARE(tip(box->lePwd), S("Incomplete password"));
        QVERIFY(!box->btnSave->isEnabled());
        // The password is cleared again, so the record below carries no password.
        box->lePwd->clear();
        // Privilege index 2 is stored as 3, i.e. index plus one. The page tests show index 0
        // stored as 1.
        box->cbxPriv->setCurrentIndex(2);
        // Boxes 0 and 6 give perm_item "1000001": one character per box in index order, 1 where
        // ticked.
        box->perm_box(0)->click();
        box->perm_box(6)->click();
        QSignalSpy spy(box, &PermBox::changed);
        box->btnSave->click();
        QCOMPARE(spy.size(), 1);
        const Record rec = spy.at(0).at(2).value<Record>();
        // Keys come in this order and are prefixed with u and the slot number. The empty password
        // is handed over as a null value, not as an empty string.
        QCOMPARE(rec.keys(),
                 (QStringList{S("u3_account"), S("u3pwd"), S("u3privilege"), S("u3perm_item")}));
        QCOMPARE(rec.value(S("u3_account")).toString(), S("abcd"));
        QVERIFY(rec.value(S("u3pwd")).isNull());
        QCOMPARE(rec.value(S("u3privilege")).toLongLong(), 3);
        QCOMPARE(rec.value(S("u3perm_item")).toString(), S("1000001"));
    }

    // Ticking and then unticking box 2 puts slot 1 back to its loaded ticks, yet Save stays
    // enabled. Any edit counts, even one undone.
    void an_unticked_box_still_counts_as_a_change()
    {
        open_slot(1);
        QCOMPARE(box->perm_box(2)->isChecked(), true);
        box->perm_box(2)->click();
        box->perm_box(2)->click();
        QVERIFY(box->btnSave->isEnabled());
        box->btnCancel->click();
        // Reopened: Save off again, marks of the administrator's empty
        // password gone.
        open_slot(0);
        // Clearing the administrator's password marks the field invalid. Then slot 4 is opened to
        // check that no mark carries over and that Save is off with nothing edited.
        box->lePwd->clear();
        box->close();
        open_slot(4);
        QVERIFY(box->validator()->is_valid());
        QVERIFY(!box->btnSave->isEnabled());
    }

    void password_change_rule_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("enabled");
        // Columns are the new password, the confirmation and the expected Save state. Only
        // matching entries of four or more digits enable Save, as in the "four" and "ten" rows.
        QTest::newRow("empty") << ""
                               << "" << false;
        QTest::newRow("different") << "1234"
                                   << "1235" << false;
        QTest::newRow("short") << "123"
                               << "123" << false;
        QTest::newRow("four") << "1234"
                              << "1234" << true;
        QTest::newRow("ten") << "1234567890"
                             << "1234567890" << true;
        // The letters are dropped from the new field, so it reads 1234 and matches the
        // confirmation.
        QTest::newRow("letters refused") << "12ab34"
                                         << "1234" << true;
        // Digits of another script are dropped like letters, again leaving 1234.
        QTest::newRow("other digits refused") << S("12\u0663\u066434") << "1234" << true;
    }
    void password_change_rule()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, enabled);
        pwd->open();
        QVERIFY(QTest::qWaitForWindowExposed(pwd));
        QVERIFY(pwd->leNew->text().isEmpty() && pwd->leCnfrm->text().isEmpty());
        QVERIFY(!pwd->btnSave->isEnabled());
        QCOMPARE(pwd->leNew->echoMode(), QLineEdit::Password);
        sysfix_type(pwd->leNew, first);
        QTest::keyClicks(pwd->leCnfrm, second);
        QCOMPARE(pwd->btnSave->isEnabled(), enabled);
        QSignalSpy spy(pwd, &PwdBox::changed);
        pwd->btnSave->click();
        // Clicking a disabled Save emits nothing and leaves the dialog open. When it is enabled,
        // the signal carries the confirmed text once and the dialog hides.
        QCOMPARE(spy.size(), enabled ? 1 : 0);
        if (enabled) QCOMPARE(spy.at(0).at(0).toString(), second);
        QCOMPARE(pwd->isVisible(), !enabled);
    }

    // Return in either field confirms the change once the entries agree, and
    // does nothing before.
    void return_confirms_the_change_data()
    {
        // in_confirm picks which field receives Return. The third row differs only in the last
        // digit of the confirmation.
        QTest::addColumn<bool>("in_confirm");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("changed");
        QTest::newRow("confirm field") << true << "13579" << true;
        QTest::newRow("new field") << false << "13579" << true;
        QTest::newRow("entries differ") << true << "13578" << false;
    }
    void return_confirms_the_change()
    {
        QFETCH(bool, in_confirm);
        QFETCH(QString, second);
        QFETCH(bool, changed);
        pwd->open();
        QVERIFY(QTest::qWaitForWindowExposed(pwd));
        QTest::keyClicks(pwd->leNew, S("13579"));
        QTest::keyClicks(pwd->leCnfrm, second);
        QLineEdit *at = in_confirm ? pwd->leCnfrm : pwd->leNew;
        at->setFocus();
        QSignalSpy spy(pwd, &PwdBox::changed);
        // Return in a field with focus triggers the change only when the entries agree, as the
        // changed column states.
        QTest::keyClick(at, Qt::Key_Return);
        QCOMPARE(spy.size(), changed ? 1 : 0);
        if (changed) QCOMPARE(spy.at(0).at(0).toString(), second);
        QCOMPARE(pwd->isVisible(), !changed);
    }

    void texts_in_each_language_data() { sysfix_langs_data(); }
    // Each label below must equal the translation lookup of its key in the current language. The
    // dialog width must stay between 480 and 600.
    void texts_in_each_language()
    {
        QFETCH(int, langid);
        lang().setup(langid);
        open_slot(1);
        QCOMPARE(box->windowTitle(), fent(S("PERM_CONF")));
        QCOMPARE(box->lbPriv->text(), fent(S("OP_PRIV")));
        QCOMPARE(box->cbxPriv->itemText(1), fent(S("OP_PRIV_LEAD")));
        QCOMPARE(box->perm_box(4)->text(), fent(S("PERM_TOOL_CONN")));
        QCOMPARE(box->btnSave->text(), fent(S("CONFIG")));
        QVERIFY(box->width() >= 480 && box->width() <= 600);
        // Every visible label, check box and button must be at least as wide as its size hint, so
        // no translated text is cut. The object name reports which one fails.
        for (QWidget *w : box->findChildren<QWidget *>())
            if ((qobject_cast<QLabel *>(w) || qobject_cast<QCheckBox *>(w) ||
                 qobject_cast<QPushButton *>(w)) &&
                w->isVisibleTo(box))
                QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
        sysfix_grab(box, S("permbox-%1").arg(langid));
        pwd->open();
        QVERIFY(QTest::qWaitForWindowExposed(pwd));
        QCOMPARE(pwd->windowTitle(), fent(S("CHANGE_PWD")));
        QCOMPARE(pwd->lbNew->text(), fent(S("NEW_PWD")));
        QCOMPARE(pwd->btnSave->text(), fent(S("CHANGE")));
        // Digits are typed before the grab so that the image shows the masked new password.
        for (QWidget *w : QList<QWidget *>{pwd->lbNew, pwd->lbCnfrm, pwd->btnSave, pwd->btnCancel})
            QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
        QTest::keyClicks(pwd->leNew, S("2468"));
        sysfix_grab(pwd, S("pwdbox-%1").arg(langid));
    }
};

QTEST_MAIN(TstPermBox)
#include "tst_permbox.moc"
