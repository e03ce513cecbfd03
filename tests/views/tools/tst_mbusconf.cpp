// The Modbus tool mapping tab against a running main worker, simulated tools
// and the gateway's own worker: adding and updating mappings, the release of
// a displaced tool, a chosen tool going offline, deleting several ids, a
// store failure, and a tool mapped on the tab answering on its map id to a
// Modbus client at once.
#include "core/lang.h"
#include "core/textlit.h"
#include "modbus/mbus_data.h"
#include "modbus/mbus_worker.h"
#include "qtx/fontset.h"
#include "qtx/xtable.h"
#include "simstation.h"
#include "store/store.h"
#include "support/drawnlist.h"
#include "support/mbusctx.h"
#include "views/frame/resbundle.h"
#include "views/tools/mbusconf.h"

#include <QtTest>

using namespace simstation;

namespace {

// Reads n holding registers from address adr. Returns an empty list unless exactly n came back, so
// callers tell a failed read by its size.
Words mbusconf_read(modbus_t *c, int adr, int n)
{
    // The buffer is sized to n first because modbus_read_registers writes into the memory it is
    // given.
    Words w(n, 0);
    if (modbus_read_registers(c, adr, n, w.data()) != n) return {};
    return w;
}

// Serial of the tool that the store maps to id cid, read under the store mutex. The tests take an
// empty result to mean the id holds no mapping.
QString mapped_sn(int cid)
{
    const auto lock = store().mutex.scope();
    // The id is used directly as the index into mbus_cid_tools. clear_maps walks the same range, 1
    // to MAX_MBUS_TOOLS.
    return store().mbus_cid_tools[std::size_t(cid)].value(S("tool_sn")).toString();
}

// Position of the inventory entry with serial sn, or -1 when the page does not offer it. Tests
// pass it straight to cbxTool, so they rely on the inventory order matching the combo box rows; -1
// clears the choice.
int choice_of(const MbusConf &p, const QString &sn)
{
    for (int i = 0; i < p.tool_inv().size(); ++i)
        if (p.tool_inv()[i].sn() == sn) return i;
    return -1;
}

} // namespace

// The station starts once for all tests, with the gateway's Modbus worker linked to the main
// worker. Each test builds its own MbusConf page on the station's window stub and reads results
// from both the page and the store.
class TstMbusConf : public QObject
{
    Q_OBJECT

    Station st;
    // Directory passed to MbusData as its path. It is removed when the test object goes.
    QTemporaryDir gwdir;
    std::unique_ptr<MbusData> mdata;
    std::unique_ptr<ModbusWorker> gw;
    // Simulated tools of the running test. cleanup() hands them to st.reset() and drops them, so a
    // test may leave either one null.
    std::unique_ptr<SimClient> a, b;

    // Collects every mapped id under the lock, and the scope ends before delete_mbus_tool_recs
    // runs. The delete is skipped when nothing is mapped.
    void clear_maps()
    {
        QList<qint64> ids;
        {
            const auto lock = store().mutex.scope();
            for (int cid = 1; cid <= MAX_MBUS_TOOLS; ++cid)
                if (!store().mbus_cid_tools[std::size_t(cid)].isEmpty()) ids << cid;
        }
        if (!ids.isEmpty()) store().delete_mbus_tool_recs(ids);
    }

private slots:
    void initTestCase()
    {
        // Runs with the main worker before the station starts, so the gateway is linked and
        // running by the time st.start() returns.
        st.before_start = [this](MainWorker &main) {
            mdata = std::make_unique<MbusData>(
                store(), std::make_shared<Logger>(S("t_mbus")),
                MbusData::Options{S("STATION"), gwdir.path(), [] { return 2030; }});
            // Port 0 leaves the listening port to be assigned.
            // a_mapped_tool_answers_on_its_id_at_once waits for gw->port() to turn non-zero.
            gw = std::make_unique<ModbusWorker>(
                *mdata, ModbusWorkerOptions{QHostAddress::LocalHost, 0, MSEC_MBUS_POLL});
            gw->link(main);
            gw->start();
        };
        QVERIFY(st.start());
    }
    void cleanupTestCase()
    {
        // Teardown runs in the reverse order of setup: the gateway worker stops and finishes, then
        // the station stops, and only then is mdata deinitialised.
        gw->stop();
        gw->wait_finished();
        st.stop();
        mdata->deinit();
    }
    // Runs after every test, so each one starts with all ids free and no simulated tools.
    void cleanup()
    {
        st.reset({a.get(), b.get()});
        a.reset();
        b.reset();
        clear_maps();
    }

    // Rows cover one id, two ids listed in full, and six ids. With six, the text gives the count
    // and shows only the first two and the last, so 1, 2, 5, 6, 8, 9 gives "No. 1, 2, ..., 9".
    void delete_question_data()
    {
        QTest::addColumn<QList<int>>("cids");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << QList<int>{3} << S("Delete No. 3 Tool Mapping ?");
        QTest::newRow("two") << QList<int>{4, 7} << S("Delete 2 Tool Mappings (No. 4, 7) ?");
        QTest::newRow("six") << QList<int>{1, 2, 5, 6, 8, 9}
                             << S("Delete 6 Tool Mappings (No. 1, 2, ..., 9) ?");
    }
    void delete_question()
    {
        QFETCH(QList<int>, cids);
        QFETCH(QString, text);
        QCOMPARE(MbusConf::delete_question(cids), text);
    }

    void add_then_update_releases_the_displaced_tool()
    {
        a = st.tool(S("SN-MB-A"), S("MA"));
        b = st.tool(S("SN-MB-B"), S("MB"));
        QVERIFY(a && b);
        MbusConf p(&st.aw);
        p.show();
        // The page opens on id 1 with no tool chosen, so Save is off and labelled Add until a tool
        // is picked.
        QCOMPARE(p.chosen_id(), 1);
        QCOMPARE(p.cbxTool->placeholderText(), S("Not specified"));
        QVERIFY(!p.btnSave->isEnabled());
        QCOMPARE(p.btnSave->text(), S("Add"));
        p.cbxTool->setCurrentIndex(choice_of(p, S("SN-MB-A")));
        QVERIFY(p.btnSave->isEnabled());
        p.btnSave->click();
        QCOMPARE(mapped_sn(1), S("SN-MB-A"));
        QCOMPARE(st.aw.box_texts(S("info")), QStringList{S("Tool Mapping added successfully")});
        QCOMPARE(p.table()->row_cnt(), 1);
        QCOMPARE(p.lbCntVal->text(), S("1"));
        QCOMPARE(p.btnSave->text(), S("Update"));
        QVERIFY(!p.btnSave->isEnabled());
        // After a save the combo is cleared, and the serial label shows the tool mapped to the id.
        QCOMPARE(p.cbxTool->currentIndex(), -1);
        QCOMPARE(p.lbToolSnVal->text(), S("SN-MB-A"));
        // A tool that holds an id is not offered.
        QCOMPARE(choice_of(p, S("SN-MB-A")), -1);

        // Choosing B for the same id replaces A, so the save reports an update and the table keeps
        // one row.
        p.cbxTool->setCurrentIndex(choice_of(p, S("SN-MB-B")));
        p.btnSave->click();
        QCOMPARE(mapped_sn(1), S("SN-MB-B"));
        QCOMPARE(st.aw.box_texts(S("info")).last(), S("Tool Mapping updated successfully"));
        QCOMPARE(p.table()->row_cnt(), 1);
        QCOMPARE(p.table()->get_item_value(0, MbusConf::COL_SN).toString(), S("SN-MB-B"));
        // The displaced tool is released and offered for another id.
        QCOMPARE(p.dereg_tools().size(), 1);
        // Combo row i is id i + 1, so row 1 is id 2. Row 3 is id 4 and row 4 is id 5 further down.
        p.cbxConfId->setCurrentIndex(1);
        const int ia = choice_of(p, S("SN-MB-A"));
        QVERIFY(ia >= 0);
        QVERIFY(p.tool_inv()[ia].released);
        p.cbxTool->setCurrentIndex(ia);
        // A released tool, once chosen, colours the combo text through its style sheet.
        QCOMPARE(p.cbxTool->styleSheet(), S("QComboBox{color:%1;}").arg(MbusConf::RGB_REG_TOOL));
        p.btnSave->click();
        QCOMPARE(mapped_sn(2), S("SN-MB-A"));
        // Mapping the released tool to another id takes it off the released list.
        QVERIFY(p.dereg_tools().isEmpty());
        QCOMPARE(p.lbCntVal->text(), S("2"));
    }

    // What the open tool list draws while "Not specified" shows (the combo
    // box's own text grey): a released tool in #89C4F4 offline and #673FBA
    // online, a tool free to choose in the list's black.
    void released_tools_drawn_in_their_colours()
    {
        a = st.tool(S("SN-MB-I"), S("MI"));
        b = st.tool(S("SN-MB-J"), S("MJ"));
        QVERIFY(a && b);
        // Id 4 is seeded straight into the store with a serial that no simulated tool has, so its
        // tool is offline when the page opens.
        store().save_mbus_tool_rec({{S("conf_id"), qint64(4)},
                                    {S("tool_sn"), S("SN-MB-OFF")},
                                    {S("tool_type"), S("M")},
                                    {S("tool_name"), S("OFF")},
                                    {S("min_torque"), qint64(84)},
                                    {S("max_torque"), qint64(1200)},
                                    {S("min_rpm"), qint64(60)},
                                    {S("max_rpm"), qint64(700)}},
                                   false);
        MbusConf p(&st.aw);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        // Id 4 given tool I: its former tool, offline, is released.
        p.cbxConfId->setCurrentIndex(3);
        p.cbxTool->setCurrentIndex(choice_of(p, S("SN-MB-I")));
        p.btnSave->click();
        QCOMPARE(mapped_sn(4), S("SN-MB-I"));
        // Id 1 has no tool, so the combo shows its grey placeholder and the list rows keep their
        // own colours.
        p.cbxConfId->setCurrentIndex(0);
        QCOMPARE(p.cbxTool->currentIndex(), -1);
        QCOMPARE(p.cbxTool->styleSheet(), S("QComboBox{color:#888;}"));
        const QColor black(Qt::black);
        const QColor grey(S("#888"));
        const QColor disc(MbusConf::RGB_REG_TOOL_DISC);
        const QColor reg(MbusConf::RGB_REG_TOOL);
        // The open list as drawn. count(row, colour) tells how much of that colour the row holds.
        DrawnList d = drawn_list(p.cbxTool);
        const int off = choice_of(p, S("SN-MB-OFF"));
        const int free = choice_of(p, S("SN-MB-J"));
        QVERIFY(off >= 0 && free >= 0);
        QVERIFY2(d.count(off, disc) > 0, "released offline tool not in #89C4F4");
        QCOMPARE(d.count(off, grey), 0);
        // (Antialiased black text holds greys too: its black tells.)
        QVERIFY2(d.count(free, black) > 0, "a tool free to choose not in black");

        // Id 4 given tool J: tool I, online, is released too.
        p.cbxConfId->setCurrentIndex(3);
        p.cbxTool->setCurrentIndex(choice_of(p, S("SN-MB-J")));
        p.btnSave->click();
        QCOMPARE(mapped_sn(4), S("SN-MB-J"));
        p.cbxConfId->setCurrentIndex(0);
        d = drawn_list(p.cbxTool);
        const int on = choice_of(p, S("SN-MB-I"));
        QVERIFY(on >= 0);
        QVERIFY2(d.count(on, reg) > 0, "released online tool not in #673FBA");
        QCOMPARE(d.count(on, grey), 0);
        // An online released tool is drawn only in its own colour, with neither black nor grey.
        QCOMPARE(d.count(on, black), 0);
        QVERIFY(d.count(choice_of(p, S("SN-MB-OFF")), disc) > 0);
    }

    void a_chosen_tool_going_offline_stays_pending()
    {
        a = st.tool(S("SN-MB-C"), S("MC"));
        QVERIFY(a);
        MbusConf p(&st.aw);
        p.show();
        p.cbxConfId->setCurrentIndex(2);
        p.cbxTool->setCurrentIndex(choice_of(p, S("SN-MB-C")));
        const QString name = p.cbxTool->currentText();
        QVERIFY(p.btnSave->isEnabled());
        a->disconnect_from();
        // The page drops the tool once the disconnect reaches it, so the count is polled for up to
        // kWait.
        QTRY_COMPARE_WITH_TIMEOUT(p.cbxTool->count(), 0, kWait);
        QCOMPARE(p.cbxTool->currentIndex(), -1);
        // The chosen tool's name stays as the placeholder and Save stays on, so the mapping can
        // still be saved while the tool is offline.
        QCOMPARE(p.cbxTool->placeholderText(), name);
        QCOMPARE(p.lbToolSnVal->text(), S("SN-MB-C"));
        QVERIFY(p.btnSave->isEnabled());
        p.btnSave->click();
        QCOMPARE(mapped_sn(3), S("SN-MB-C"));
        // The row saved for an offline tool has no IP.
        QCOMPARE(p.table()->get_item_value(0, MbusConf::COL_IP).toString(), QString());
    }

    void delete_several_ids()
    {
        for (int cid : {4, 7})
            store().save_mbus_tool_rec({{S("conf_id"), qint64(cid)},
                                        {S("tool_sn"), S("SN-D%1").arg(cid)},
                                        {S("tool_type"), S("M")},
                                        {S("tool_name"), S("D%1").arg(cid)},
                                        {S("min_torque"), qint64(84)},
                                        {S("max_torque"), qint64(1200)},
                                        {S("min_rpm"), qint64(60)},
                                        {S("max_rpm"), qint64(700)}},
                                       false);
        MbusConf p(&st.aw);
        p.show();
        QCOMPARE(p.table()->row_cnt(), 2);
        QVERIFY(!p.btnDel->isEnabled());
        // The pick button picks both rows, which enables Delete.
        p.table()->pickbtn()->click();
        QCOMPARE(p.table()->picked_cnt(), 2);
        QVERIFY(p.btnDel->isEnabled());
        p.btnDel->click();
        // One question names both ids. The rows are then polled until they are gone.
        QCOMPARE(st.aw.box_texts(S("ques")), QStringList{S("Delete 2 Tool Mappings (No. 4, 7) ?")});
        QTRY_COMPARE_WITH_TIMEOUT(p.table()->row_cnt(), 0, kWait);
        QVERIFY(mapped_sn(4).isEmpty() && mapped_sn(7).isEmpty());
        QCOMPARE(st.aw.box_texts(S("info")), QStringList{S("Tool Mapping deleted successfully")});
        QCOMPARE(p.lbCntVal->text(), S("0"));
        // Both deleted tools join the released list.
        QCOMPARE(p.dereg_tools().size(), 2);
    }

    void a_store_failure_changes_nothing()
    {
        a = st.tool(S("SN-MB-E"), S("ME"));
        QVERIFY(a);
        MbusConf p(&st.aw);
        p.show();
        p.cbxTool->setCurrentIndex(choice_of(p, S("SN-MB-E")));
        // Makes the store write fail, so the page shows one alert and no info. The store and table
        // stay empty, and Save stays on for another try.
        st.aw.fail_store = true;
        p.btnSave->click();
        QCOMPARE(st.aw.box_texts(S("alert")).size(), 1);
        QVERIFY(st.aw.box_texts(S("info")).isEmpty());
        QVERIFY(mapped_sn(1).isEmpty());
        QCOMPARE(p.table()->row_cnt(), 0);
        QVERIFY(p.btnSave->isEnabled());
    }

    void a_mapped_tool_answers_on_its_id_at_once()
    {
        a = st.tool(S("SN-MB-F"), S("MF"));
        QVERIFY(a);
        QTRY_VERIFY_WITH_TIMEOUT(gw->port() != 0, kWait);
        const MbusCtx ctx = connect_mbus_client(gw->port(), 1);
        QVERIFY(ctx);
        modbus_t *c = ctx.get();
        // Writes three registers from address 6 with cid in the middle. It then polls six
        // registers from address 1 until the second one stops reading CST_BUSY or kWait runs out.
        // The result is empty if the write fails.
        const auto command = [&](int cid) {
            const uint16_t cmd[] = {104, uint16_t(cid), 459};
            if (modbus_write_registers(c, 6, 3, cmd) != 3) return Words{};
            Words w;
            (void)QTest::qWaitFor(
                [&] {
                    w = mbusconf_read(c, 1, 6);
                    return w.size() == 6 && w.at(1) != CST_BUSY;
                },
                kWait);
            return w;
        };
        const Words before = command(5);
        QCOMPARE(before.size(), 6);
        // Before the mapping, the command for id 5 gets a non-zero status in the second register.
        QVERIFY(before.at(1) != 0);

        MbusConf p(&st.aw);
        p.show();
        p.cbxConfId->setCurrentIndex(4);
        p.cbxTool->setCurrentIndex(choice_of(p, S("SN-MB-F")));
        p.btnSave->click();
        QCOMPARE(mapped_sn(5), S("SN-MB-F"));
        // The same command right after the save gets status 0 and 104 echoed, with no restart of
        // the gateway.
        const Words after = command(5);
        QCOMPARE(after.size(), 6);
        QCOMPARE(after.at(0), quint16(104));
        QCOMPARE(after.at(1), quint16(0));
    }

    // With TAVO_GRAB_DIR set, the page in the three languages for a look.
    void looks()
    {
        const QString dir = qEnvironmentVariable("TAVO_GRAB_DIR");
        if (dir.isEmpty()) QSKIP("TAVO_GRAB_DIR not set");
        install_font_stand_ins();
        init_icon_bundle();
        a = st.tool(S("SN-MB-G"), S("MG"));
        b = st.tool(S("SN-MB-H"), S("MH"));
        QVERIFY(a && b);
        MbusConf p(&st.aw);
        // A fixed size so that the images for the three languages match in layout.
        p.resize(1218, 724);
        p.show();
        p.cbxTool->setCurrentIndex(choice_of(p, S("SN-MB-G")));
        p.btnSave->click();
        p.cbxConfId->setCurrentIndex(1);
        p.cbxTool->setCurrentIndex(choice_of(p, S("SN-MB-H")));
        for (int l = 0; l < 3; ++l) {
            lang().setup(l);
            p.retranslate();
            // Gives the page time to lay out the new texts before it is grabbed.
            QTest::qWait(100);
            QVERIFY(p.grab().save(S("%1/mbusconf-%2.png").arg(dir).arg(l)));
        }
        // Restores language 0 after the grabs.
        lang().setup(0);
    }
};

// QTEST_MAIN is used because the tests show widgets and need a GUI application.
QTEST_MAIN(TstMbusConf)
#include "tst_mbusconf.moc"
