// The permission page: what each login may do with the accounts, demoting
// one's own slot, the button-access passwords and their Update rule, Show,
// every function code, changes the facade could not store, and the texts
// in the three languages.

#include "sysfixture.h"
#include "views/live/funcgate.h"
#include "views/system/funccodes.h"
#include "views/system/permbox.h"
#include "views/system/permconf.h"
#include "views/system/pwdbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QtTest>

// Each test builds a new SysAppWin and PermConf, so the records, slots, info texts and calls the
// window notes start empty. The store is shared across tests and is reset in init: operator
// record, logout, and the three flags that function_codes compares.
class TstPermConf : public QObject
{
    Q_OBJECT

    std::unique_ptr<SysAppWin> win;
    PermConf *page = nullptr;

    void login(const char *name, const char *pwd)
    {
        const auto [done, acc] = store().login(S(name), S(pwd));
        QVERIFY(done);
    }
    void show_page()
    {
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
    }

private slots:
    void initTestCase() { sysfix_init_gui(); }

    void init()
    {
        lang().setup(LANG_EN);
        store().operator_ = sysfix_operator();
        store().logout();
        store().debug_mode = false;
        store().autorun_enabled = false;
        store().curve_lie_mode_disp = false;
        win = std::make_unique<SysAppWin>();
        win->resize(1200, 720);
        win->show();
        // The page is a child of win. cleanup deletes it before resetting win; with the other
        // order, win would destroy the page and the later delete would free it a second time.
        page = new PermConf(win.get(), win.get());
        page->resize(1200, 720);
    }
    void cleanup()
    {
        delete page;
        page = nullptr;
        win.reset();
        store().logout();
    }

    // boss logs in at the administrator level, and the page starts on boss's own slot 2, labelled
    // User 2. The combo lists account names, and picking index 0 relabels to Admin. Config then
    // opens PermBox on slot 0.
    void administrator_level_chooses_any_slot()
    {
        login("boss", "2222");
        show_page();
        QVERIFY(page->acc_super());
        QVERIFY(page->cbxAcc->isEnabled());
        // Slot 2 is current because it is the slot of the login, boss.
        QCOMPARE(page->cbxAcc->currentIndex(), 2);
        QCOMPARE(page->btnAccSet->text(), S("Config"));
        QCOMPARE(page->lbAcc->text(), S("User 2"));
        QCOMPARE(page->cbxAcc->itemText(3), S("user3"));
        page->cbxAcc->setCurrentIndex(0);
        QCOMPARE(page->lbAcc->text(), S("Admin"));
        page->btnAccSet->click();
        QVERIFY(page->permbox()->isVisible());
        QCOMPARE(page->permbox()->acc_no(), 0);
        page->permbox()->close();
    }

    // user1 is below the administrator level, so the combo is locked on its own slot 1 and the
    // button opens PwdBox instead. The change is handed over as slot 1, with only account and
    // password keys, followed by one info text.
    void others_change_their_own_password()
    {
        login("user1", "6193");
        show_page();
        QVERIFY(!page->acc_super());
        QVERIFY(!page->cbxAcc->isEnabled());
        QCOMPARE(page->cbxAcc->currentIndex(), 1);
        QCOMPARE(page->btnAccSet->text(), S("Change Password"));
        page->btnAccSet->click();
        PwdBox *box = page->pwdbox();
        QVERIFY(box->isVisible());
        QTest::keyClicks(box->leNew, S("4455"));
        QTest::keyClicks(box->leCnfrm, S("4455"));
        box->btnSave->click();
        QVERIFY(!box->isVisible());
        QCOMPARE(win->acc_slots, QList<int>{1});
        QCOMPARE(win->recs.first(),
                 (Record{{S("u1_account"), S("user1")}, {S("u1pwd"), S("4455")}}));
        QCOMPARE(win->infos, QStringList{S("Password changed")});
    }

    // boss moves its own slot to privilege index 0 and renames it chief. After Save, the page
    // drops administrator rights at once: combo locked on slot 2 showing chief, and the button
    // switches to Change Password.
    void demoting_ones_own_slot_drops_rights_at_once()
    {
        login("boss", "2222");
        show_page();
        page->btnAccSet->click();
        PermBox *box = page->permbox();
        QCOMPARE(box->leAcc->text(), S("boss"));
        box->cbxPriv->setCurrentIndex(0);
        box->leAcc->clear();
        QTest::keyClicks(box->leAcc, S("chief"));
        QVERIFY(box->btnSave->isEnabled());
        box->btnSave->click();
        QVERIFY(!box->isVisible());
        QCOMPARE(win->acc_slots, QList<int>{2});
        // Privilege index 0 is stored as 1.
        QCOMPARE(win->recs.first().value(S("u2privilege")).toLongLong(), 1);
        QVERIFY(!page->acc_super());
        QVERIFY(!page->cbxAcc->isEnabled());
        QCOMPARE(page->cbxAcc->currentIndex(), 2);
        QCOMPARE(page->cbxAcc->itemText(2), S("chief"));
        QCOMPARE(page->btnAccSet->text(), S("Change Password"));
        QCOMPARE(win->infos, QStringList{S("Permission configuration complete")});
    }

    // The administrator edits slot 4 and keeps its own rights. Ticking box 6 alone gives perm_item
    // "0000001", and the account name goes along unchanged.
    void saving_another_slot_changes_only_its_entry()
    {
        login("admin", "46827135");
        show_page();
        page->cbxAcc->setCurrentIndex(4);
        page->btnAccSet->click();
        PermBox *box = page->permbox();
        QCOMPARE(box->leAcc->text(), S("user4"));
        box->perm_box(6)->click();
        box->btnSave->click();
        QCOMPARE(win->recs.first().value(S("u4_account")).toString(), S("user4"));
        QCOMPARE(win->recs.first().value(S("u4perm_item")).toString(), S("0000001"));
        QVERIFY(page->acc_super());
        QVERIFY(page->cbxAcc->isEnabled());
    }

    // settings_ok false makes the window report that nothing was stored. The dialog stays open
    // with privilege index 3 and Save enabled, no info is shown, and the combo keeps the old name
    // user1.
    void a_change_not_stored_keeps_the_dialog_open()
    {
        login("admin", "46827135");
        show_page();
        win->settings_ok = false;
        page->cbxAcc->setCurrentIndex(1);
        page->btnAccSet->click();
        PermBox *box = page->permbox();
        box->cbxPriv->setCurrentIndex(3);
        box->btnSave->click();
        QVERIFY(box->isVisible());
        QCOMPARE(box->cbxPriv->currentIndex(), 3);
        QVERIFY(box->btnSave->isEnabled());
        QVERIFY(win->infos.isEmpty());
        QCOMPARE(page->cbxAcc->itemText(1), S("user1"));
        box->close();
    }

    // For user1, the data-retention field and its label are disabled, and Save starts off. "12a3"
    // loses its letter and leaves "123", which is incomplete and keeps Save off. An empty field is
    // accepted, so clearing enables Save.
    void access_passwords_update_rule()
    {
        login("user1", "6193");
        show_page();
        QCOMPARE(page->leEna->text(), S("1234"));
        QVERIFY(!page->leDataReten->isEnabled());
        QVERIFY(!page->lbDataReten->isEnabled());
        QVERIFY(!page->btnAcsPwdSave->isEnabled());
        QTest::keyClicks(page->leDisa, S("12a3"));
        QCOMPARE(page->leDisa->text(), S("123"));
        QVERIFY(!page->btnAcsPwdSave->isEnabled());
        QCOMPARE(page->validator()->wx_inp(page->leDisa).tip->text(), S("Incomplete password"));
        page->leDisa->clear();
        QVERIFY(page->btnAcsPwdSave->isEnabled());
        page->leEna->clear();
        // Digits of another script are refused, so the field stays empty.
        sysfix_type(page->leSkip, S("\u0661\u0662\u0663\u0664"));
        QCOMPARE(page->leSkip->text(), QString());
        page->btnAcsPwdSave->click();
        QCOMPARE(win->recs.size(), 1);
        const Record rec = win->recs.first();
        // The record holds every access column in acs_cols order. A cleared field goes as null,
        // and the disabled data-retention field keeps its stored 9999.
        QCOMPARE(rec.keys(), PermConf::acs_cols());
        QVERIFY(rec.value(S("enable_pwd")).isNull());
        QCOMPARE(rec.value(S("data_retention_cycle_pwd")).toString(), S("9999"));
        QCOMPARE(win->infos, QStringList{S("Update successful")});
        QVERIFY(win->info_cb);
        // Save turns off only once the info box's callback runs with a close result.
        win->info_cb(MsgBoxResult{MBR_CLOSE, {}});
        QVERIFY(!page->btnAcsPwdSave->isEnabled());
        // Typing "5" and deleting it restores the text but still enables Save.
        QTest::keyClicks(page->leClr, S("5"));
        QTest::keyClick(page->leClr, Qt::Key_Backspace);
        QVERIFY(page->btnAcsPwdSave->isEnabled());
        // Leaving the page drops the edits.
        QTest::keyClicks(page->leClr, S("8888"));
        page->hide();
        show_page();
        QCOMPARE(page->leClr->text(), QString());
    }

    // When the store fails, there is no info box, the typed "2468" stays and Save remains enabled.
    void access_passwords_not_stored_stay_as_typed()
    {
        login("user1", "6193");
        show_page();
        win->settings_ok = false;
        QTest::keyClicks(page->leSkip, S("2468"));
        page->btnAcsPwdSave->click();
        QVERIFY(win->infos.isEmpty());
        QCOMPARE(page->leSkip->text(), S("2468"));
        QVERIFY(page->btnAcsPwdSave->isEnabled());
    }

    // Save state aside, pressing Show unmasks every field returned by acs_fields, and releasing it
    // masks them again.
    void show_unmasks_all_seven()
    {
        login("user1", "6193");
        show_page();
        QTest::mousePress(page->btnAcsPwdShow, Qt::LeftButton);
        for (QLineEdit *le : page->acs_fields())
            QCOMPARE(le->echoMode(), QLineEdit::Normal);
        QTest::mouseRelease(page->btnAcsPwdShow, Qt::LeftButton);
        for (QLineEdit *le : page->acs_fields())
            QCOMPARE(le->echoMode(), QLineEdit::Password);
    }

    // flags is three characters: curve lie, autorun and debug, each 0 or 1 as printed from the
    // store's bools. Only an exact entry matches. The case, blank and prefix rows open no box and
    // change no flag.
    void function_codes_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("flags"); // curve lie, autorun, debug
        QTest::addColumn<bool>("peekcon");
        QTest::newRow("curve lie") << "31802"
                                   << "<h4> Curve Lie Mode Option Showup </h4>"
                                   << "100" << false;
        QTest::newRow("autorun") << "3817"
                                 << "<h4> AUTORUN ON </h4>"
                                 << "010" << false;
        QTest::newRow("console") << "5094412"
                                 << ""
                                 << "000" << true;
        QTest::newRow("debug on") << "#vrkup"
                                  << "<h4> DEBUG ON </h4>"
                                  << "001" << false;
        QTest::newRow("debug off") << "#vrkdwn"
                                   << "<h4> DEBUG OFF </h4>"
                                   << "000" << false;
        // The debug code in upper case matches nothing, so matching is case-sensitive.
        QTest::newRow("case") << "#VRKUP"
                              << ""
                              << "000" << false;
        QTest::newRow("leading blank") << " 3817"
                                       << ""
                                       << "000" << false;
        QTest::newRow("trailing blank") << "3817 "
                                        << ""
                                        << "000" << false;
        QTest::newRow("prefix") << "318"
                                << ""
                                << "000" << false;
    }
    void function_codes()
    {
        QFETCH(QString, entry);
        QFETCH(QString, box);
        QFETCH(QString, flags);
        QFETCH(bool, peekcon);
        login("user1", "6193");
        show_page();
        page->btnFuncSwitch->click();
        FuncGate *gate = page->funcgate();
        QVERIFY(gate->isVisible());
        QCOMPARE(gate->windowTitle(), S("Function Switch"));
        // The gate hides after confirm whether or not the entry matched.
        QTest::keyClicks(gate->input(), entry);
        gate->confirm_button()->click();
        QVERIFY(!gate->isVisible());
        QCOMPARE(win->infos, box.isEmpty() ? QStringList{} : QStringList{box});
        const Store &s = store();
        QCOMPARE(QString::number(s.curve_lie_mode_disp) + QString::number(s.autorun_enabled) +
                     QString::number(s.debug_mode),
                 flags);
        // The console code shows no info box; its effect is one open_peekcon call on the window.
        QCOMPARE(win->count(S("open_peekcon")), peekcon ? 1 : 0);
    }

    void codes_come_from_the_build_configuration()
    {
        QCOMPARE(func_code_text(FuncCode::DebugOn), S("#vrkup"));
        QCOMPARE(match_func_code(S("5094412")), std::optional<FuncCode>(FuncCode::PeekCon));
        // An empty entry matches no code.
        QCOMPARE(match_func_code(QString()), std::nullopt);
    }

    void texts_in_each_language_data() { sysfix_langs_data(); }
    // The administrator's own slot 0 is shown, hence the ACC_ADMIN label. Every visible non-empty
    // label must fit its size hint in each language.
    void texts_in_each_language()
    {
        QFETCH(int, langid);
        login("admin", "46827135");
        lang().setup(langid);
        show_page();
        QCOMPARE(page->gbAcs->title(), fent(S("BUTTON_ACCESS")));
        QCOMPARE(page->lbSeqClr->text(), fent(S("CLRSEQ")));
        QCOMPARE(page->btnAccSet->text(), fent(S("CONFIG")));
        QCOMPARE(page->lbAcc->text(), fent(S("ACC_ADMIN")));
        for (QLabel *lb : page->findChildren<QLabel *>())
            if (lb->isVisibleTo(page) && !lb->text().isEmpty())
                QVERIFY2(lb->width() >= lb->sizeHint().width(), qPrintable(lb->objectName()));
        QTest::keyClicks(page->leDisa, S("12"));
        sysfix_grab(win.get(), S("permconf-%1").arg(langid));
        // A switch while shown follows at once, the tip's text too.
        lang().setup((langid + 1) % 3);
        // The language moves to the next one round the three, e.g. 2 becomes 0. The signal makes
        // the shown page retranslate the group title and the incomplete-password tip left by "12".
        emit win->signal_lang_changed();
        QCOMPARE(page->gbAcs->title(), fent(S("BUTTON_ACCESS")));
        QCOMPARE(page->validator()->wx_inp(page->leDisa).tip->text(), fent(S("INCOMPLETE_PWD")));
        sysfix_grab(win.get(), S("permconf-%1-switched").arg(langid));
    }
};

QTEST_MAIN(TstPermConf)
#include "tst_permconf.moc"
