// The tool settings tab against a running main worker and simulated tools:
// the defaults without a tool, the torque filter's unit conversion, the
// downshift pair, the power-off field, Save and the resets through the tool
// link, a store failure, a tool that leaves while an operation waits, and
// the shared busy overlay showing only the work at hand.
#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/fontset.h"
#include "qtx/spinner.h"
#include "qtx/tooltip.h"
#include "simstation.h"
#include "store/store.h"
#include "support/overlayshown.h"
#include "tooldata/msgcode.h"
#include "tooldata/units.h"
#include "views/frame/inputvalidator.h"
#include "views/frame/resbundle.h"
#include "views/tools/toolconf.h"

#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

using namespace simstation;

class TstToolConf : public QObject
{
    Q_OBJECT

    Station st;
    // Holds the simulated tool of the current test; cleanup hands it to the station's reset and
    // then destroys it, so each test starts without a tool.
    std::unique_ptr<SimClient> sim;

    // True when the page's validator flags the widget in any way.
    bool invalid(ToolConf &p, QWidget *w) { return p.validator()->wx_invalidity(w).any(); }

private slots:
    // The station runs once for all tests, and cleanup resets it between them.
    void initTestCase() { QVERIFY(st.start()); }
    void cleanupTestCase() { st.stop(); }
    void cleanup()
    {
        // The station is reset while the client still exists; after sim.reset() the pointer would
        // be null.
        st.reset({sim.get()});
        sim.reset();
    }

    void without_a_tool_the_defaults_show_and_nothing_reaches_a_tool()
    {
        ToolConf p(&st.aw);
        p.show();
        // With no tool, no item is selected and the placeholder stands in its place.
        QCOMPARE(p.cbxTool->currentIndex(), -1);
        QCOMPARE(p.cbxTool->placeholderText(), S("No Connected Tools"));
        QCOMPARE(p.cbxTorUnit->currentIndex(), int(TOR_UNIT_NM));
        QCOMPARE(p.max_tor(), 12.0);
        QCOMPARE(p.leTorFilter->text(), S("0.0"));
        QVERIFY(!p.btnSave->isEnabled());
        QVERIFY(!p.btnFactoryReset->isEnabled());
        QVERIFY(!p.btnWifiReset->isEnabled());
        QVERIFY(p.btnSaveToAll->isHidden());
        QVERIFY(!p.cbxStartMode->isEnabled());
        QVERIFY(!p.rbConnSa->isEnabled() && !p.rbConnCtrl->isEnabled());
        // The curve-lie row keeps its place without text or radios.
        QVERIFY(p.lbCurveLieMode->text().isEmpty());
        QVERIFY(p.rbCurveLieOn->isHidden());
        QCOMPARE(p.rbDataOverwriteOn->text(), S("Overwrite"));
        QCOMPARE(p.lbDsTorUnit->text(), S("%"));
    }

    void a_unit_change_converts_the_filter()
    {
        sim = st.tool(S("SN-TC-01"), S("T1"));
        QVERIFY(sim);
        ToolConf p(&st.aw);
        p.show();
        QCOMPARE(p.curr_tool_sn(), std::optional<QString>(S("SN-TC-01")));
        QVERIFY(p.btnSave->isEnabled());
        // N.m is chosen first so that 1.2 is read as N.m.
        p.cbxTorUnit->setCurrentIndex(TOR_UNIT_NM);
        p.leTorFilter->setText(S("1.2"));
        p.cbxTorUnit->setCurrentIndex(TOR_UNIT_KGFCM);
        // 1.2 N.m becomes 12.24 kgf.cm and the 12 N.m limit becomes 122.4, both scaled by 10.2.
        QCOMPARE(p.leTorFilter->text(), S("12.24"));
        QCOMPARE(p.max_tor(), 122.4);
        QCOMPARE(p.lbTorFilterUnit->text(), fent(S("TOR_UNIT_KGFCM")));
        // A text out of range stays as typed and is judged by the new range.
        p.leTorFilter->setText(S("100"));
        // 100 kgf.cm lies inside the 122.4 limit.
        QVERIFY(!invalid(p, p.leTorFilter));
        p.cbxTorUnit->setCurrentIndex(TOR_UNIT_NM);
        // 100 kgf.cm back in N.m is 100 / 10.2, shown as 9.804.
        QCOMPARE(p.leTorFilter->text(), S("9.804"));
        p.leTorFilter->setText(S("50"));
        // 50 N.m is above the 12 N.m limit.
        QVERIFY(invalid(p, p.leTorFilter));
        p.cbxTorUnit->setCurrentIndex(TOR_UNIT_CNM);
        // The out-of-range 50 is left as typed, not converted, and in cN.m it falls inside the
        // range.
        QCOMPARE(p.leTorFilter->text(), S("50"));
        QVERIFY(!invalid(p, p.leTorFilter));
        // The form record carries the unit as its enum value.
        QCOMPARE(p.form_rec().value(S("torque_unit")).toLongLong(), qint64(TOR_UNIT_CNM));
    }

    void downshift_pair_data()
    {
        QTest::addColumn<bool>("tor_first");
        QTest::newRow("torque edited") << true;
        QTest::newRow("speed edited") << false;
    }
    void downshift_pair()
    {
        QFETCH(bool, tor_first);
        sim = st.tool(S("SN-TC-02"), S("T2"));
        QVERIFY(sim);
        ToolConf p(&st.aw);
        p.show();
        QLineEdit *one = tor_first ? p.leDsTor : p.leDsSp;
        QLineEdit *other = tor_first ? p.leDsSp : p.leDsTor;
        // The other field is zeroed first, so the edit of the first field creates the mismatch.
        other->setText(S("0"));
        one->setText(S("10"));
        // A nonzero value paired with a zero one flags the nonzero field, not the zero field, and
        // Save is disabled.
        QVERIFY(invalid(p, one));
        QVERIFY(!invalid(p, other));
        QVERIFY(!p.btnSave->isEnabled());
        const QString tip = tor_first ? S("When the Master Downshift Speed is zero, the Master "
                                          "Downshift Torque must not be set")
                                      : S("When the Master Downshift Torque is zero, the Master "
                                          "Downshift Speed must not be set");
        QCOMPARE(p.validator()->wx_inp(one).tip->text(), tip);
        // Two nonzero values clear both flags and enable Save again.
        other->setText(S("20"));
        QVERIFY(!invalid(p, one));
        QVERIFY(!invalid(p, other));
        QVERIFY(p.btnSave->isEnabled());
        // Zeroing the edited field while the other holds 20 flags the edited field once more.
        one->setText(S("0"));
        QVERIFY(invalid(p, one));
        QVERIFY(!invalid(p, other));
    }

    // No tool is connected; the field is checked without one.
    void power_off_time()
    {
        ToolConf p(&st.aw);
        p.show();
        // 599 falls in the gap between 0 and 600, the only value rejected here.
        p.lePwrOffTime->setText(S("599"));
        QVERIFY(invalid(p, p.lePwrOffTime));
        QCOMPARE(p.validator()->wx_inp(p.lePwrOffTime).tip->text(),
                 S("Accepted range: 0, or 600 to 3600"));
        p.lePwrOffTime->setText(S("600"));
        QVERIFY(!invalid(p, p.lePwrOffTime));
        p.lePwrOffTime->setText(S("0"));
        QVERIFY(!invalid(p, p.lePwrOffTime));
    }

    void save_writes_the_tool_and_its_row()
    {
        sim = st.tool(S("SN-TC-03"), S("T3"));
        QVERIFY(sim);
        ToolConf p(&st.aw);
        p.show();
        p.leLcdOffTime->setText(S("100"));
        p.rbBuzOff->setChecked(true);
        p.btnSave->click();
        // The overlay's message names the work; its text (over the wheel)
        // stays empty.
        QCOMPARE(st.aw.spinner.msgs.last(), S("Configuring ..."));
        QCOMPARE(st.aw.spinner.texts.last(), QString());
        // The operation stays pending until the tool answers.
        QCOMPARE(p.pending(), ToolConf::Pending::Save);
        // QTRY polls until the info box shows this text or kWait runs out.
        QTRY_COMPARE_WITH_TIMEOUT(st.aw.box_texts(S("info")),
                                  QStringList{S("Configuration complete")}, kWait);
        QVERIFY(!st.aw.spinner.running());
        QCOMPARE(p.pending(), ToolConf::Pending::None);
        // Block 1 of the tool's memory now holds the LCD off time 100 at byte 44, and byte 28
        // reads 0 with the buzzer off.
        const QByteArray id1 = sim->tool().memory().id1();
        QCOMPARE(quint8(id1[44]), quint8(100));
        QCOMPARE(quint8(id1[28]), quint8(0));
        QCOMPARE(p.leLcdOffTime->text(), S("100"));
    }

    void a_store_failure_sends_nothing()
    {
        sim = st.tool(S("SN-TC-04"), S("T4"));
        QVERIFY(sim);
        ToolConf p(&st.aw);
        p.show();
        p.leLcdOffTime->setText(S("200"));
        // The store step fails, so Save stops before the tool link is used.
        st.aw.fail_store = true;
        p.btnSave->click();
        QCOMPARE(st.aw.box_texts(S("alert")).size(), 1);
        QVERIFY(!st.aw.spinner.running());
        QCOMPARE(p.pending(), ToolConf::Pending::None);
        // The wait gives a late send time to appear; none does, and the tool's byte keeps its old
        // value.
        QTest::qWait(300);
        QVERIFY(st.aw.box_texts(S("info")).isEmpty());
        QCOMPARE(p.leLcdOffTime->text(), S("200"));
        QVERIFY(quint8(sim->tool().memory().id1()[44]) != 200);
    }

    void resets_ask_then_reach_the_tool_data()
    {
        QTest::addColumn<bool>("factory");
        QTest::newRow("factory") << true;
        QTest::newRow("wifi") << false;
    }
    void resets_ask_then_reach_the_tool()
    {
        QFETCH(bool, factory);
        sim = st.tool(S("SN-TC-05"), S("T5"));
        QVERIFY(sim);
        ToolConf p(&st.aw);
        p.show();
        (factory ? p.btnFactoryReset : p.btnWifiReset)->click();
        // The question box comes first; the reset call is recorded only after it.
        QCOMPARE(st.aw.box_texts(S("ques")), QStringList{factory ? S("Restore Default Settings?")
                                                                 : S("Reset Wi-Fi Settings?")});
        QCOMPARE(st.aw.spinner.msgs.last(), S("Configuring ..."));
        QCOMPARE(st.aw.spinner.texts.last(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(st.aw.box_texts(S("info")),
                                  QStringList{S("Configuration complete")}, kWait);
        QVERIFY(
            st.aw.calls.contains(factory ? S("reset_tool_settings") : S("reset_wifi_settings")));
    }

    // The main window's overlay after a record export left its percentage
    // there: Save and the two resets show their own message and nothing else.
    void the_overlay_shows_only_the_work_at_hand_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("save") << S("btnSave");
        QTest::newRow("factory reset") << S("btnFactoryReset");
        QTest::newRow("wifi reset") << S("btnWifiReset");
    }
    void the_overlay_shows_only_the_work_at_hand()
    {
        QFETCH(QString, button);
        sim = st.tool(S("SN-TC-10"), S("T10"));
        QVERIFY(sim);
        QWidget win;
        win.resize(1218, 724);
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        // The overlay is left the way an export leaves it: an old message, a 109% text and
        // stopped.
        Spinner *overlay = create_loading(&win);
        st.aw.set_spinner(overlay);
        // The guard restores the station's own spinner even when a check fails and the test
        // returns early.
        const auto back = qScopeGuard([this] { st.aw.set_spinner(&st.aw.spinner); });
        overlay->start(S(""), S("Exporting ..."));
        overlay->set_text(S("109%"));
        overlay->stop();

        ToolConf p(&st.aw);
        p.show();
        p.findChild<QPushButton *>(button)->click();
        // The overlay may start after the click returns, hence the polling wait.
        QTRY_VERIFY_WITH_TIMEOUT(overlay->running(), kWait);
        // Only the new message shows; the export's message and percentage are gone.
        QCOMPARE(overlay_shown(overlay), QStringList{S("Configuring ...")});
        QTRY_COMPARE_WITH_TIMEOUT(st.aw.box_texts(S("info")),
                                  QStringList{S("Configuration complete")}, kWait);
        QVERIFY(!overlay->running());
    }

    void a_cancelled_reset_sends_nothing()
    {
        sim = st.tool(S("SN-TC-06"), S("T6"));
        QVERIFY(sim);
        ToolConf p(&st.aw);
        p.show();
        // The queued Cancel answers the reset question.
        st.aw.answers << MBB_CANCEL.code;
        p.btnFactoryReset->click();
        // Any queued call gets time to run before the check.
        QTest::qWait(100);
        QVERIFY(!st.aw.calls.contains(S("reset_tool_settings")));
        QCOMPARE(p.pending(), ToolConf::Pending::None);
    }

    void the_tool_leaving_fails_the_operation()
    {
        sim = st.tool(S("SN-TC-07"), S("T7"));
        QVERIFY(sim);
        ToolConf p(&st.aw);
        p.show();
        // The item text is kept now, because after the tool leaves it reappears only as the
        // placeholder.
        const QString item = p.cbxTool->itemText(0);
        // A five-second answer delay keeps Save pending while the tool leaves.
        sim->set_answer_delay_ms(5000);
        p.btnSave->click();
        QCOMPARE(p.pending(), ToolConf::Pending::Save);
        sim->disconnect_from();
        QTRY_COMPARE_WITH_TIMEOUT(st.aw.box_texts(S("alert")),
                                  QStringList{S("Configuration failed\nTool connection error")},
                                  kWait);
        QVERIFY(!st.aw.spinner.running());
        // The offline tool keeps its name as placeholder text, with no current item.
        QCOMPARE(p.cbxTool->currentIndex(), -1);
        QCOMPARE(p.cbxTool->placeholderText(), item);
        QCOMPARE(p.st_ent(), S("TOOLCONN_ST_OFFLINE"));
        QVERIFY(!p.btnSave->isEnabled());
        QVERIFY(!p.btnFactoryReset->isEnabled());
    }

    void settings_in_progress_disable_the_actions()
    {
        sim = st.tool(S("SN-TC-08"), S("T8"));
        QVERIFY(sim);
        ToolConf p(&st.aw);
        p.show();
        QVERIFY(p.btnSave->isEnabled());
        // The tool's settings message moves the page to IN_SETTINGS; message 0 ends it again.
        sim->send_synmsg(SYNMSG_SETTING);
        QTRY_COMPARE_WITH_TIMEOUT(p.st_ent(), S("IN_SETTINGS"), kWait);
        QVERIFY(!p.btnSave->isEnabled());
        QVERIFY(!p.btnWifiReset->isEnabled());
        QCOMPARE(p.lbConnSt->text(), S("Setting"));
        sim->send_synmsg(0);
        QTRY_VERIFY_WITH_TIMEOUT(p.btnSave->isEnabled(), kWait);
    }

    // With TAVO_GRAB_DIR set, the page in the three languages for a look.
    void looks()
    {
        const QString dir = qEnvironmentVariable("TAVO_GRAB_DIR");
        // Without the variable the test is skipped, so normal runs write no images.
        if (dir.isEmpty()) QSKIP("TAVO_GRAB_DIR not set");
        install_font_stand_ins();
        init_icon_bundle();
        sim = st.tool(S("SN-TC-09"), S("Station 9"));
        QVERIFY(sim);
        ToolConf p(&st.aw);
        p.resize(1218, 724);
        p.show();
        p.lePwrOffTime->setText(S("599"));
        // Each of the three languages is set up, retranslated and saved as toolconf-0.png to
        // toolconf-2.png.
        for (int l = 0; l < 3; ++l) {
            lang().setup(l);
            p.retranslate();
            QTest::qWait(100);
            QVERIFY(p.grab().save(S("%1/toolconf-%2.png").arg(dir).arg(l)));
        }
        // Language 0 is restored so nothing that follows sees another language.
        lang().setup(0);
    }
};

QTEST_MAIN(TstToolConf)
#include "tst_toolconf.moc"
