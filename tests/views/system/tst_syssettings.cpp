// The system settings page: what each field accepts, the Save rule (an
// undone edit still counts), the stored values shown and saved by their
// rules, the port question, a change the facade could not make, and the
// texts in the three languages and after a language switch.

#include "sysfixture.h"
#include "views/frame/formwatcher.h"
#include "views/system/syssettings.h"

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyleOption>
#include <QtTest>

// Each test gets a new SysAppWin and a shown page, so the fixture device is loaded and Save is off
// at the start. The store's device record is reset in init.
class TstSysSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<SysAppWin> win;
    SysSettings *page = nullptr;

    void show_page()
    {
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
    }
    // Looks the field up by object name. It is null when no such child exists, which field_ranges
    // checks.
    QLineEdit *field(const QString &name) const { return page->findChild<QLineEdit *>(name); }

private slots:
    void initTestCase() { sysfix_init_gui(); }

    void init()
    {
        lang().setup(LANG_EN);
        store().device = sysfix_device();
        win = std::make_unique<SysAppWin>();
        // The page is a child of win, so win.reset() in cleanup frees it, and only the pointer is
        // cleared there.
        page = new SysSettings(win.get(), win.get());
        page->resize(1156, 720);
        win->resize(1156, 720);
        win->show();
        show_page();
    }
    void cleanup()
    {
        win.reset();
        page = nullptr;
    }

    // These are the fixture's stored values. The vorp server and home style rows are hidden, and
    // there are three languages and four sample rates.
    void loads_and_disables_save()
    {
        QCOMPARE(page->leId->text(), S("1"));
        QCOMPARE(page->leName->text(), S("DEVICE"));
        QCOMPARE(page->lePort->text(), S("5000"));
        QCOMPARE(page->leDiskWarn->text(), S("80"));
        QCOMPARE(page->cbxTorUnit->currentIndex(), 1);
        QCOMPARE(page->lbDiskWarnUnit->text(), S("%"));
        QVERIFY(!page->btnSave->isEnabled());
        QVERIFY(page->rbOkJobY->isChecked());
        QVERIFY(page->lbVorp->isHidden() && page->wxVorp->isHidden());
        QVERIFY(page->lbHomeStyle->isHidden() && page->wxHomeStyle->isHidden());
        QCOMPARE(page->cbxLang->count(), 3);
        QCOMPARE(page->cbxSr->count(), 4);
    }

    // Columns are the field's object name, the text typed, the text the field keeps after its
    // filter, and whether the value is valid. From the rows: id is 1 to 100, curve days 0 to 7,
    // disk warning 50 to 95, and port 1 to 65535.
    void field_ranges_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("valid");
        QTest::newRow("id 0") << "leId"
                              << "0"
                              << "0" << false;
        QTest::newRow("id 1") << "leId"
                              << "1"
                              << "1" << true;
        QTest::newRow("id 100") << "leId"
                                << "100"
                                << "100" << true;
        QTest::newRow("id 101") << "leId"
                                << "101"
                                << "101" << false;
        // A fourth digit is refused, so "1000" stays "100", which is valid.
        QTest::newRow("id no fourth digit") << "leId"
                                            << "1000"
                                            << "100" << true;
        QTest::newRow("id no letters") << "leId"
                                       << "1a2"
                                       << "12" << true;
        // Digits of another script are refused, and the empty id left behind is invalid.
        QTest::newRow("id no other digits") << "leId" << S("\u0661\u0662") << "" << false;
        QTest::newRow("id no minus") << "leId"
                                     << "-5"
                                     << "5" << true;
        QTest::newRow("days 7") << "leCurvDays"
                                << "7"
                                << "7" << true;
        QTest::newRow("days 8") << "leCurvDays"
                                << "8"
                                << "8" << false;
        // Curve days take a single digit, so "12" stays "1".
        QTest::newRow("days one digit") << "leCurvDays"
                                        << "12"
                                        << "1" << true;
        QTest::newRow("disk 49") << "leDiskWarn"
                                 << "49"
                                 << "49" << false;
        QTest::newRow("disk 50") << "leDiskWarn"
                                 << "50"
                                 << "50" << true;
        QTest::newRow("disk 95") << "leDiskWarn"
                                 << "95"
                                 << "95" << true;
        QTest::newRow("disk 96") << "leDiskWarn"
                                 << "96"
                                 << "96" << false;
        // "5" is valid as typed but lies below 50.
        QTest::newRow("disk 5") << "leDiskWarn"
                                << "5"
                                << "5" << false;
        QTest::newRow("port 0") << "lePort"
                                << "0"
                                << "0" << false;
        QTest::newRow("port 1") << "lePort"
                                << "1"
                                << "1" << true;
        QTest::newRow("port 65535") << "lePort"
                                    << "65535"
                                    << "65535" << true;
        QTest::newRow("port 65536") << "lePort"
                                    << "65536"
                                    << "65536" << false;
        QTest::newRow("port no fullwidth digits") << "lePort" << S("\uff15\uff10") << "" << false;
        // Space and slash are dropped, while the hyphen, underscore and dot stay.
        QTest::newRow("name rule") << "leName"
                                   << "a b-c_d.e/f"
                                   << "ab-c_d.ef" << true;
        QTest::newRow("name no other script") << "leName" << S("A\u540dB") << "AB" << true;
        QTest::newRow("name no other digits") << "leName" << S("A\u0663") << "A" << true;
        QTest::newRow("name empty") << "leName"
                                    << ""
                                    << "" << false;
    }
    void field_ranges()
    {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, valid);
        QLineEdit *le = field(name);
        QVERIFY(le);
        le->clear();
        sysfix_type(le, typed);
        QCOMPARE(le->text(), shown);
        // Every other field keeps its fixture value, so Save follows the edited field's validity.
        // The "id 1" row retypes the stored "1" and still enables Save, since any edit counts.
        QCOMPARE(page->validator()->wx_invalidity(le).none(), valid);
        QCOMPARE(page->btnSave->isEnabled(), valid);
    }

    // An out-of-range value reports its range, an empty port reports the range to enter, and an
    // empty name reports that it is required.
    void range_and_required_messages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("tip");
        QTest::newRow("disk below") << "leDiskWarn"
                                    << "49"
                                    << "Value is out of the 50 to 95 range";
        QTest::newRow("days above") << "leCurvDays"
                                    << "9"
                                    << "Value is out of the 0 to 7 range";
        QTest::newRow("port empty") << "lePort"
                                    << ""
                                    << "Enter a value within the range 1 to 65535";
        QTest::newRow("name empty") << "leName"
                                    << ""
                                    << "Name is required";
    }
    void range_and_required_messages()
    {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, tip);
        QLineEdit *le = field(name);
        le->clear();
        QTest::keyClicks(le, typed);
        const InpField &f = page->validator()->wx_inp(le);
        QCOMPARE(f.tip->text(), tip);
        // The field's label takes the validator's invalid style sheet along with the message.
        QCOMPARE(f.lb->styleSheet(), InputValidator::qss_invalid);
    }

    // Backspace and "E" restore "DEVICE", yet Save turns on. Setting the torque unit to its
    // current index 1 leaves it on.
    void an_undone_edit_counts_as_a_change()
    {
        QVERIFY(!page->btnSave->isEnabled());
        QTest::keyClick(page->leName, Qt::Key_Backspace);
        QTest::keyClicks(page->leName, S("E"));
        QCOMPARE(page->leName->text(), S("DEVICE"));
        QVERIFY(page->btnSave->isEnabled());
        page->cbxTorUnit->setCurrentIndex(1);
        QVERIFY(page->btnSave->isEnabled());
        // Coming back loads the stored values and Save is off again.
        page->hide();
        show_page();
        QVERIFY(!page->btnSave->isEnabled());
    }

    // Stored values outside their choices are shown and saved by fallback: frequency 0 shows as "1
    // ms" and is saved as 1, okJob 5 selects G and is saved as 1, vorp 7 is saved as 0, home style
    // 3 as 1, and unit 9 shows index 1.
    void stored_values_by_their_rules()
    {
        Record dev = sysfix_device();
        dev.insert(S("datalog_frequency"), qint64(0));
        dev.insert(S("color_okJob"), qint64(5));
        dev.insert(S("vorp_server"), qint64(7));
        dev.insert(S("home_page_style"), qint64(3));
        dev.insert(S("unit"), qint64(9));
        store().device = dev;
        page->hide();
        show_page();
        QCOMPARE(page->cbxSr->currentText(), S("1 ms"));
        QVERIFY(page->rbOkJobG->isChecked());
        QCOMPARE(page->cbxTorUnit->currentIndex(), 1); // out of range: N.m
        QTest::keyClicks(page->leName, S("X"));
        page->btnSave->click();
        QCOMPARE(win->recs.size(), 1);
        const Record rec = win->recs.first();
        // Saving hands over every device key in this order, not only the edited name.
        QCOMPARE(rec.keys(),
                 (QStringList{S("device_id"), S("curve_record"), S("device_name"), S("language"),
                              S("diskfull_warning"), S("server_port"), S("unit"),
                              S("datalog_frequency"), S("color_okJob"), S("color_okSeq"),
                              S("vorp_server"), S("home_page_style")}));
        QCOMPARE(rec.value(S("datalog_frequency")).toLongLong(), 1);
        QCOMPARE(rec.value(S("color_okJob")).toLongLong(), 1);
        QCOMPARE(rec.value(S("color_okSeq")).toLongLong(), 0);
        QCOMPARE(rec.value(S("vorp_server")).toLongLong(), 0);
        QCOMPARE(rec.value(S("home_page_style")).toLongLong(), 1);
        QCOMPARE(rec.value(S("device_name")).toString(), S("DEVICEX"));
        QCOMPARE(win->infos, QStringList{S("System settings changed successfully")});
        // After a successful save with its info text, Save is off again.
        QVERIFY(!page->btnSave->isEnabled());
    }

    // The answer is a message-box button code, or MBR_CLOSE for a box closed without a button.
    // Only confirm stores the record.
    void port_question_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saved");
        QTest::newRow("confirm") << MBB_CONFIRM.code << true;
        QTest::newRow("cancel") << MBB_CANCEL.code << false;
        QTest::newRow("closed") << MBR_CLOSE << false;
    }
    void port_question()
    {
        QFETCH(int, answer);
        QFETCH(bool, saved);
        page->lePort->clear();
        QTest::keyClicks(page->lePort, S("5001"));
        page->btnSave->click();
        // Changing the port asks first, and nothing is handed over until the question is answered.
        QCOMPARE(win->questions, QStringList{fent(S("MSG_CHANGE_PORT_WARNING"))});
        QVERIFY(win->recs.isEmpty());
        win->answer(answer);
        QCOMPARE(win->recs.size(), saved ? 1 : 0);
        if (saved) QCOMPARE(win->recs.first().value(S("server_port")).toLongLong(), 5001);
        QCOMPARE(page->lePort->text(), S("5001"));
        // Either way the field keeps "5001". Save stays enabled when the record was not stored.
        QCOMPARE(page->btnSave->isEnabled(), !saved);
    }

    // Typing "5001", deleting the 1 and adding "0" returns to the stored 5000. So no question is
    // asked, yet the record is still saved, since the edit counts.
    void port_changed_back_asks_nothing()
    {
        page->lePort->clear();
        QTest::keyClicks(page->lePort, S("5001"));
        QTest::keyClick(page->lePort, Qt::Key_Backspace);
        QTest::keyClicks(page->lePort, S("0"));
        page->btnSave->click();
        QVERIFY(win->questions.isEmpty());
        QCOMPARE(win->recs.size(), 1);
    }

    // The facade could not store the record (a failed write, a port that
    // cannot be opened): no "done" box, the form as typed, Save enabled.
    void a_change_not_made_keeps_the_input()
    {
        // settings_ok false makes the window report failure. The record is still handed over, once
        // for the name change and once more for the confirmed port change.
        win->settings_ok = false;
        QTest::keyClicks(page->leName, S("Z"));
        page->btnSave->click();
        QCOMPARE(win->recs.size(), 1);
        QVERIFY(win->infos.isEmpty());
        QCOMPARE(page->leName->text(), S("DEVICEZ"));
        QVERIFY(page->btnSave->isEnabled());
        page->lePort->clear();
        QTest::keyClicks(page->lePort, S("5002"));
        page->btnSave->click();
        // The port question comes first, and only the confirmed answer reaches the failing store.
        win->answer(MBB_CONFIRM.code);
        QCOMPARE(win->recs.size(), 2);
        QVERIFY(win->infos.isEmpty());
        QCOMPARE(page->lePort->text(), S("5002"));
        QVERIFY(page->btnSave->isEnabled());
    }

    // A checked radio button draws its whole text: its indicator takes no
    // more room than the unchecked one its width was laid out with.
    void radio_texts_whole_when_checked_data() { sysfix_langs_data(); }
    // Checks each radio button in each language after a language switch. The contents rectangle
    // comes from the style with the checked state set, and its width must cover the text's advance
    // width.
    void radio_texts_whole_when_checked()
    {
        QFETCH(int, langid);
        lang().setup(langid);
        emit win->signal_lang_changed();
        const QList<QRadioButton *> radios{page->rbOkJobY, page->rbOkJobG, page->rbOkSeqY,
                                           page->rbOkSeqG};
        for (QRadioButton *rb : radios) {
            rb->setChecked(true);
            // Lets the check and any relayout it causes take effect before the style is asked for
            // the rectangle.
            QCoreApplication::processEvents();
            QStyleOptionButton opt;
            opt.initFrom(rb);
            opt.text = rb->text();
            // The checked state is set by hand, since the rectangle is computed for the state
            // being tested.
            opt.state |= QStyle::State_On;
            const QRect room =
                rb->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, rb);
            const int need = rb->fontMetrics().horizontalAdvance(rb->text());
            QVERIFY2(room.width() >= need, qPrintable(S("%1: %2 px for %3 px of \"%4\"")
                                                          .arg(rb->objectName())
                                                          .arg(room.width())
                                                          .arg(need)
                                                          .arg(rb->text())));
        }
    }

    void texts_in_each_language_data() { sysfix_langs_data(); }
    // Every label must equal the lookup of its key in the chosen language after the switch signal.
    void texts_in_each_language()
    {
        QFETCH(int, langid);
        lang().setup(langid);
        emit win->signal_lang_changed();
        QCOMPARE(page->lbPort->text(), fent(S("PORT")));
        QCOMPARE(page->lbDiskWarn->text(), fent(S("DISK_WARN")));
        QCOMPARE(page->rbOkJobY->text(), fent(S("YELLOW")));
        QCOMPARE(page->cbxSr->itemText(3), fent(S("DATA_SR_10MS")));
        QCOMPARE(page->cbxTorUnit->itemText(1), fent(S("TOR_UNIT_NM")));
        QCOMPARE(page->btnSave->text(), fent(S("SAVE")));
        // The language names read the same in every language.
        QCOMPARE(page->cbxLang->itemText(1), S("\u7e41\u9ad4\u4e2d\u6587"));
        // Visible labels in the main form must be at least as wide as their size hints, so no
        // translated text is cut.
        for (QLabel *lb : page->wxMainForm->findChildren<QLabel *>())
            if (lb->isVisibleTo(page))
                QVERIFY2(lb->width() >= lb->sizeHint().width(), qPrintable(lb->objectName()));
        // A language switch keeps the edits and the Save state.
        QTest::keyClicks(page->leName, S("Q"));
        // Switches to the next language round the three, e.g. 1 becomes 2. The typed "Q" and the
        // enabled Save must survive the switch.
        lang().setup((langid + 1) % 3);
        emit win->signal_lang_changed();
        QCOMPARE(page->leName->text(), S("DEVICEQ"));
        QVERIFY(page->btnSave->isEnabled());
        lang().setup(langid);
        emit win->signal_lang_changed();
        // Hiding and showing reloads the stored values, so the grab shows the loaded form in the
        // chosen language.
        page->hide();
        show_page();
        sysfix_grab(win.get(), S("syssettings-%1").arg(langid));
    }
};

QTEST_MAIN(TstSysSettings)
#include "tst_syssettings.moc"
