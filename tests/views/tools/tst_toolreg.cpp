// The tool register tab against simulated tools through the main worker:
// the station's layout with paging, registering into the first free
// positions, moving at both ends and deregistering in place (the layout
// with the registered half), and renaming a tool: acknowledged, refused by
// the tool, dropped while the name is written, and cancelled in the editor.

#include "core/lang.h"
#include "qtx/fontset.h"
#include "qtx/xtable.h"
#include "simstation.h"
#include "views/frame/celledit.h"
#include "views/frame/resbundle.h"
#include "views/tools/toolreg.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>

using namespace simstation;

namespace {

constexpr uint8_t C_WRITE = 4;

ToolRegHost host(bool sa)
{
    ToolRegHost h;
    h.sa = sa;
    return h;
}

QString cell(XTable *t, int row, int col)
{
    const XTableItem *it = t->get_item(row, col);
    return it ? it->text() : QString();
}

QString name_in_block1(SimClient &sim)
{
    return QString::fromUtf8(sim.tool().memory().id1().mid(3, 20)).remove(QChar(0));
}

} // namespace

class TstToolReg : public QObject
{
    Q_OBJECT

    Station m_st;

private slots:
    void initTestCase()
    {
        lang().setup(LANG_EN);
        init_icon_bundle();
        install_font_stand_ins();
        QVERIFY(m_st.start());
    }

    void cleanupTestCase() { m_st.stop(); }

    void connected_tools_with_paging()
    {
        auto t1 = m_st.tool(S("PG-01"), S("P1"));
        auto t2 = m_st.tool(S("PG-02"), S("P2"));
        QVERIFY(t1 && t2);
        ToolReg page(&m_st.aw, host(true));
        page.resize(1218, 720);
        page.show();
        XTable *tb = page.tbConn();
        QCOMPARE(tb->row_cnt(), 2);
        QVERIFY(page.btnConnReg->isHidden());
        QVERIFY(page.btnToolUnreg->isHidden());
        QVERIFY(page.wxRegList->isHidden());
        QVERIFY(page.wxRegBar->isHidden());
        QCOMPARE(page.col_reg(), 3);
        QCOMPARE(tb->horizontalHeaderItem(3)->text(), S("Paging"));
        QVERIFY(tb->isColumnHidden(page.col_cmode()));
        QCOMPARE(page.lbConnCntLabel->text(), S("Available List"));
        QCOMPARE(page.lbConnCntValue->text(), S("2"));
        QVERIFY(!page.leFile->isEnabled());
        QVERIFY(page.lbToolModel->text().isEmpty());
        QVERIFY(!page.btnToolDataBackup->isEnabled());
        QCOMPARE(m_st.aw.debug_vars.value(S("toolreg")).value<QObject *>(), &page);

        // A third tool joins while the tab is hidden: the list follows.
        page.hide();
        auto t3 = m_st.tool(S("PG-03"), S("P3"));
        QVERIFY(t3);
        QTRY_COMPARE_WITH_TIMEOUT(tb->row_cnt(), 3, kWait);
        page.show();
        QCOMPARE(page.lbConnCntValue->text(), S("3"));

        // Paging: the button waits for the tool's answer.
        QAbstractButton *btn = page.paging_button(S("PG-02"));
        QVERIFY(btn && btn->isVisible());
        btn->click();
        QVERIFY(!btn->isEnabled());
        QCOMPARE(btn->property("stat").toString(), S("setting"));
        QTRY_VERIFY_WITH_TIMEOUT(btn->isEnabled(), kWait);
        QVERIFY(!btn->property("stat").isValid());
        QCOMPARE(t2->tool().finds, 1);
        QCOMPARE(m_st.aw.procctrls, (QList<std::pair<QString, int>>{{S("PG-02"), 12}}));

        // A double click beside the name opens the tool's settings.
        tb->set_currow(tb->find_row(S("PG-01"), ToolReg::CONN_SN));
        QVERIFY(page.btnToolDataBackup->isEnabled());
        page.on_conn_row_dblclicked(tb->get_currow(), ToolReg::CONN_MODEL);
        QCOMPARE(m_st.aw.count(S("goto_tool_conf_page")), 1);
        page.on_conn_row_dblclicked(tb->get_currow(), ToolReg::CONN_NAME);
        QCOMPARE(m_st.aw.count(S("goto_tool_conf_page")), 1);

        // A tool that leaves takes its row, and the buttons follow.
        t1->disconnect_from();
        QTRY_COMPARE_WITH_TIMEOUT(tb->row_cnt(), 2, kWait);
        QCOMPARE(tb->find_row(S("PG-01"), ToolReg::CONN_SN), -1);
        QVERIFY(!page.btnToolDataBackup->isEnabled());
        QCOMPARE(page.lbConnCntValue->text(), S("2"));
        m_st.reset({t1.get(), t2.get(), t3.get()});
        QTRY_COMPARE_WITH_TIMEOUT(tb->row_cnt(), 0, kWait);
    }

    void register_move_deregister()
    {
        // Five controlled tools and one in standalone mode; positions 1 and 3
        // are taken before the tab is built.
        std::vector<std::unique_ptr<SimClient>> sims;
        for (int i = 1; i <= 5; ++i)
            sims.push_back(m_st.tool(S("RG-0%1").arg(i), S("R%1").arg(i)));
        sims.push_back(m_st.tool(S("RG-06"), S("R6"), S("SIM-T12"), 0));
        for (const auto &s : sims)
            QVERIFY(s);
        {
            const auto conn = [](const char *sn) {
                const auto lock = store().mutex.scope();
                return store().tool_conn_locked(S(sn));
            };
            QVERIFY(store().register_tool(conn("RG-04"), 0));
            QVERIFY(store().register_tool(conn("RG-05"), 2));
        }
        ToolReg page(&m_st.aw, host(false));
        page.resize(1218, 720);
        page.show();
        XTable *conn = page.tbConn();
        XTable *reg = page.tbReg();
        QVERIFY(!page.wxRegList->isHidden());
        QCOMPARE(reg->row_cnt(), 10);
        QCOMPARE(page.lbRegCntValue->text(), S("2 / 2"));
        QCOMPARE(page.lbRegCntLabel->text(), S("Used List"));
        QCOMPARE(cell(reg, 0, ToolReg::REG_SN), S("RG-04"));
        QCOMPARE(cell(reg, 2, ToolReg::REG_CONN), S("Connected"));
        QCOMPARE(cell(reg, 1, ToolReg::REG_SN), QString());
        QCOMPARE(conn->horizontalHeaderItem(page.col_cmode())->text(), S("Tool Mode"));
        const int r4 = conn->find_row(S("RG-04"), ToolReg::CONN_SN);
        QCOMPARE(cell(conn, r4, page.col_reg()), S("Registered"));
        QVERIFY(page.paging_button(S("RG-04"))->isHidden());
        QCOMPARE(cell(conn, conn->find_row(S("RG-06"), ToolReg::CONN_SN), page.col_cmode()),
                 S("Standalone"));
        QCOMPARE(page.unreg_ctrlmode_cnt(), 3);

        // Picking: a standalone tool and a registered one cannot be picked.
        for (const char *sn : {"RG-01", "RG-03", "RG-06", "RG-04", "RG-02"})
            page.on_conn_pick_row(conn->find_row(S(sn), ToolReg::CONN_SN));
        QCOMPARE(conn->picked_cnt(), 3);
        QVERIFY(page.btnConnReg->isEnabled());
        page.btnConnReg->click();
        // In list order into the first free positions: 2, 4 and 5.
        const auto at = [](int pos) {
            const auto lock = store().mutex.scope();
            const RegToolPtr r = store().reg_tool_pos[size_t(pos)];
            return r ? r->rec.value(S("tool_sn")).toString() : QString();
        };
        QCOMPARE(at(1), S("RG-01"));
        QCOMPARE(at(3), S("RG-02"));
        QCOMPARE(at(4), S("RG-03"));
        QCOMPARE(cell(reg, 3, ToolReg::REG_SN), S("RG-02"));
        QCOMPARE(reg->get_currow(), 4);
        QCOMPARE(page.lbRegCntValue->text(), S("5 / 5"));
        QCOMPARE(conn->picked_cnt(), 0);
        QCOMPARE(page.unreg_ctrlmode_cnt(), 0);
        QVERIFY(!page.btnConnReg->isEnabled());
        QVERIFY(!page.move_buttons(4).first->isHidden());
        QVERIFY(page.move_buttons(5).first->isHidden());

        // Moving: the top row never goes up, the bottom row never down.
        QVERIFY(!page.move_buttons(0).second->isEnabled());
        QVERIFY(!page.move_buttons(9).first->isEnabled());
        page.on_reg_row_move(0, S("up"));
        page.on_reg_row_move(9, S("down"));
        QCOMPARE(m_st.aw.count(S("swap_tool_reg_pos")), 0);
        // Down into a free position: the move buttons go with the tool.
        reg->set_currow(4);
        page.move_buttons(4).first->click();
        QCOMPARE(at(5), S("RG-03"));
        QCOMPARE(at(4), QString());
        QCOMPARE(cell(reg, 5, ToolReg::REG_SN), S("RG-03"));
        QCOMPARE(cell(reg, 4, ToolReg::REG_SN), QString());
        QVERIFY(page.move_buttons(4).first->isHidden());
        QVERIFY(!page.move_buttons(5).first->isHidden());
        QCOMPARE(reg->get_currow(), 5);
        // The first two change places.
        page.move_buttons(1).second->click();
        QCOMPARE(at(0), S("RG-01"));
        QCOMPARE(at(1), S("RG-04"));
        QCOMPARE(cell(reg, 0, ToolReg::REG_NAME), S("R1"));

        // Deregistering in place: the row stays free, the tool shows its
        // own name again and becomes current in the connected list.
        reg->set_currow(3);
        QVERIFY(page.btnToolUnreg->isEnabled());
        page.btnToolUnreg->click();
        QCOMPARE(reg->row_cnt(), 10);
        QCOMPARE(cell(reg, 3, ToolReg::REG_SN), QString());
        QCOMPARE(at(3), QString());
        QVERIFY(page.move_buttons(3).first->isHidden());
        const int r2 = conn->find_row(S("RG-02"), ToolReg::CONN_SN);
        QCOMPARE(conn->get_currow(), r2);
        QCOMPARE(cell(conn, r2, ToolReg::CONN_NAME), S("R2"));
        QCOMPARE(cell(conn, r2, page.col_reg()), QString());
        QVERIFY(!page.paging_button(S("RG-02"))->isHidden());
        QCOMPARE(page.lbRegCntValue->text(), S("4 / 4"));
        QCOMPARE(page.unreg_ctrlmode_cnt(), 1);

        // A registered tool that leaves stays in its position, disconnected.
        sims[4]->disconnect_from();
        QTRY_COMPARE_WITH_TIMEOUT(cell(reg, 2, ToolReg::REG_CONN), S("Disconnected"), kWait);
        QCOMPARE(cell(reg, 2, ToolReg::REG_IP), QString());
        QCOMPARE(page.lbRegCntValue->text(), S("3 / 4"));

        // Picking every registered row, then deregistering them all.
        page.on_reg_pick_rows();
        QCOMPARE(reg->picked_cnt(), 4);
        page.on_tool_unreg_clicked();
        QCOMPARE(page.lbRegCntValue->text(), S("0 / 0"));
        {
            const auto lock = store().mutex.scope();
            QVERIFY(store().reg_tools.isEmpty());
        }
        std::vector<SimClient *> raw;
        for (const auto &s : sims)
            raw.push_back(s.get());
        m_st.reset({raw[0], raw[1], raw[2], raw[3], raw[4], raw[5]});
    }

    void rename_acknowledged_refused_dropped()
    {
        auto sim = m_st.tool(S("RN-01"), S("OLDNAME"));
        QVERIFY(sim);
        ToolReg page(&m_st.aw, host(true));
        page.resize(1218, 720);
        page.show();
        XTable *tb = page.tbConn();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        const auto edit = [&](const QString &text, bool enter = true) -> CellEdit * {
            // Editors that closed are gone before the next one opens.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const int row = tb->find_row(S("RN-01"), ToolReg::CONN_SN);
            tb->setCurrentCell(row, ToolReg::CONN_NAME);
            tb->editItem(tb->item(row, ToolReg::CONN_NAME));
            const QList<CellEdit *> eds = tb->findChildren<CellEdit *>();
            if (eds.isEmpty()) return nullptr;
            CellEdit *ed = eds.last();
            ed->setFocus();
            ed->selectAll();
            QTest::keyClick(ed, Qt::Key_Backspace);
            QTest::keyClicks(ed, text);
            QCoreApplication::processEvents();
            if (enter) QTest::keyClick(ed, Qt::Key_Return);
            return ed;
        };
        const auto shown = [&] {
            return cell(tb, tb->find_row(S("RN-01"), ToolReg::CONN_SN), ToolReg::CONN_NAME);
        };
        QCOMPARE(shown(), S("OLDNAME"));

        // Acknowledged: the overlay runs until the tool has the name.
        QVERIFY(edit(S("Line_7")));
        QCOMPARE(m_st.aw.spinner.msgs.value(0), S("Configuring ..."));
        QVERIFY(page.changing_tool_name());
        QTRY_VERIFY_WITH_TIMEOUT(!m_st.aw.spinner.running(), kWait);
        QVERIFY(!page.changing_tool_name());
        QTRY_COMPARE(shown(), S("Line_7"));
        QCOMPARE(name_in_block1(*sim), S("Line_7"));
        QVERIFY(m_st.aw.boxes.isEmpty());

        // Longer than the tool takes: the tool's 20 characters are shown.
        QVERIFY(edit(S("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_st.aw.spinner.running(), kWait);
        QTRY_COMPARE(shown(), S("ABCDEFGHIJKLMNOPQRST"));

        // Enter on an empty text, and leaving the editor: the name stays.
        const int saves = m_st.aw.count(S("save_tool_name"));
        QVERIFY(edit(QString()));
        QTRY_VERIFY(!tb->findChild<CellEdit *>() || !tb->findChild<CellEdit *>()->isVisible());
        QCOMPARE(shown(), S("ABCDEFGHIJKLMNOPQRST"));
        CellEdit *ed = edit(S("Typed"), false);
        QVERIFY(ed);
        tb->setFocus();
        ed->clearFocus();
        QCoreApplication::processEvents();
        QTRY_COMPARE(shown(), S("ABCDEFGHIJKLMNOPQRST"));
        QCOMPARE(m_st.aw.count(S("save_tool_name")), saves);

        // Refused by the tool: the link closes the connection, and the box
        // says so; the station keeps the new name.
        sim->tool().write_error = 1;
        QVERIFY(edit(S("Refused")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_st.aw.boxes.isEmpty(), kWait);
        QVERIFY(!m_st.aw.spinner.running());
        QCOMPARE(m_st.aw.boxes.first().text, S("Configuration failed\nTool connection error"));
        QCOMPARE(m_st.aw.boxes.first().heading, S("Error"));
        QCOMPARE(m_st.aw.boxes.first().mode, S("alert"));
        QVERIFY(!page.changing_tool_name());
        QTRY_COMPARE_WITH_TIMEOUT(tb->row_cnt(), 0, kWait);
        m_st.reset({sim.get()});

        // Dropped while the name is written: no answer, then gone.
        auto again = m_st.tool(S("RN-01"), S("OLDNAME"));
        QVERIFY(again);
        QTRY_COMPARE_WITH_TIMEOUT(tb->row_cnt(), 1, kWait);
        connect(again.get(), &SimClient::frame_received, this, [&](quint8 id) {
            if (id != C_WRITE) return;
            again->set_silent(true);
            QTimer::singleShot(0, again.get(), [&] { again->disconnect_from(); });
        });
        QVERIFY(edit(S("Dropped")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_st.aw.boxes.isEmpty(), kWait);
        QCOMPARE(m_st.aw.boxes.first().text, S("Configuration failed\nTool connection error"));
        QVERIFY(!m_st.aw.spinner.running());
        m_st.reset({again.get()});
    }
};

QTEST_MAIN(TstToolReg)
#include "tst_toolreg.moc"
