// The tool information page: rows from golden records, real-time answers,
// the Refresh button, connections and disconnections, MAC look-ups, the
// station section, the Wi-Fi test, the download button, and what a hidden
// page drops. With TAVO_GRAB_DIR set the page is also written there as a
// picture in each language.

#include "livefixture.h"

#include "qtx/xtable.h"
#include "support/fakeappwin.h"
#include "views/live/infolist.h"
#include "views/live/wifitest.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace livefix;

namespace {

// cumulative 1,234,567, current 4,321, pcb 35 ℃, battery 87 %.
QByteArray rt_block(qint8 pcb = 35, quint8 bat = 87, quint32 cum = 1234567, quint32 cur = 4321)
{
    // The block is 16 bytes, zero filled; only the temperature at byte 0, the battery at byte 3
    // and the two counters at bytes 8 and 12 are set.
    QByteArray b(16, '\0');
    // pcb is signed, so a negative temperature survives the char cast as its two's complement
    // byte.
    b[0] = char(pcb);
    b[3] = char(bat);
    // Each counter is stored little endian, low byte first: 4,321 is 0x10E1, so byte 12 gets 0xE1
    // and byte 13 gets 0x10.
    for (int i = 0; i < 4; ++i) {
        b[8 + i] = char((cum >> (8 * i)) & 0xff);
        b[12 + i] = char((cur >> (8 * i)) & 0xff);
    }
    return b;
}

} // namespace

// Builds InfoList pages on a FakeAppWin with a fake host, drives them through the window's
// signals, and checks the table, the labels and the calls the page makes on the window.
class TstInfoList : public QObject
{
    Q_OBJECT

    QStringList arp_asked;
    // URLs the page asked the host to open, checked by the download button test.
    QList<QUrl> opened;
    // What the host reports as the Wi-Fi gateway; left empty, the Wi-Fi test raises a warning
    // instead of opening.
    std::optional<QString> wifi_gw;
    std::optional<QString> arp_answer;
    // Disk space the host reports, reset in init so one test's used_pct does not reach the next.
    StorageSpace space;

    // Each callback reads the fixture's fields when called, not when built, so a test can change
    // wifi_gw or arp_answer after the page exists; link becomes qrcode_link.
    InfoListHost host(bool link = true)
    {
        InfoListHost h;
        h.storage = [this] { return std::optional<StorageSpace>(space); };
        h.network_info = [] {
            return NetworkInfo{S("127.0.0.1"), S("255.0.0.0"), S("10.0.0.254")};
        };
        h.arp_mac = [this](const QString &ip) {
            return ip == S("127.0.0.1") ? arp_answer : std::nullopt;
        };
        h.host_mac = [](const QString &) { return std::optional<QString>(S("00:11:22:33:44:55")); };
        h.wifi_gateway = [this] { return wifi_gw; };
        h.open_url = [this](const QUrl &u) { opened << u; };
        h.qrcode_link = link;
        h.wifi_probes.ping = [](const QString &, int) {
            return std::optional<PingTime>(PingTime{3, S("64 bytes: time=3 ms")});
        };
        h.wifi_probes.signal = [] { return WifiSignal{true, WifiRssi{-50, 70}}; };
        return h;
    }

    // Finds the row by serial rather than position, so sorting does not matter; the "<no row>"
    // marker keeps a missing row apart from an empty cell.
    static QString cell(const InfoList &p, const QString &sn, int col)
    {
        const int row = p.tbTool()->find_row(sn, InfoList::COL_SN);
        return row < 0 ? S("<no row>") : p.tbTool()->get_item_value(row, col).toString();
    }

private slots:
    void initTestCase() { init_gui(); }

    // Qt calls init before every test function; the language goes back to English because the
    // language test switches it, and the store is emptied so each test puts its own tools online.
    void init()
    {
        lang().setup(LANG_EN);
        clear_store();
        opened.clear();
        wifi_gw.reset();
        arp_answer.reset();
        space = StorageSpace{S("123.5"), S("133.5"), 48, 52};
    }

    void empty_page()
    {
        FakeAppWin win;
        InfoList page(&win, host());
        page.resize(1218, 720);
        page.show();
        QCOMPARE(page.tbTool()->row_cnt(), 0);
        QCOMPARE(page.ui().lbConnCntVal->text(), S("0"));
        QVERIFY(!page.ui().btnRefresh->isEnabled());
        QCOMPARE(page.ui().lbAppVerVal->text(), S("Version 1.013"));
        QCOMPARE(page.ui().lbDiskUsageVal->text(), S("123.5 GB (48%)"));
        // Showing the page registers it with the window once.
        QCOMPARE(win.count(S("set_curr_pagewx")), 1);
        QVERIFY(win.debug_vars.contains(S("infolist")));
        // The network labels fill after the show, so the test waits for the mask; the next three
        // labels are read without waiting, on the assumption they fill with it.
        QTRY_COMPARE(page.ui().lbMaskVal->text(), S("255.0.0.0"));
        QCOMPARE(page.ui().lbIpVal->text(), S("127.0.0.1"));
        QCOMPARE(page.ui().lbGatewayVal->text(), S("10.0.0.254"));
        QCOMPARE(page.ui().lbMacVal->text(), S("00:11:22:33:44:55"));
    }

    void rows_from_golden_records()
    {
        // SN0002 keeps the defaults of tool_auth; SN0001 gets versions and ranges of its own
        // below.
        put_online(tool_auth(S("SN0002"), 50002));
        ToolOpts o;
        o.fwv = 2005;
        o.fwv_sa = 3;
        o.lcdv = 1023;
        o.lcdv_sa = 0;
        o.min_tor = 250;
        o.max_tor = 250;
        o.min_rpm = 100;
        o.max_rpm = 1500;
        // Torque limits are hundredths, so 250 shows as 2.5; fwv 2005 with fwv_sa 3 shows as
        // 2.005_SA3, and lcdv_sa 0 adds no suffix.
        put_online(tool_auth(S("SN0001"), 50001, o));
        FakeAppWin win;
        InfoList page(&win, host());
        page.show();
        QCOMPARE(page.listed_sns(), QStringList({S("SN0002"), S("SN0001")}));
        // Without a chosen sort the rows keep the store's order.
        QCOMPARE(page.tbTool()->get_item_value(0, InfoList::COL_SN).toString(), S("SN0002"));
        QCOMPARE(cell(page, S("SN0002"), InfoList::COL_NAME), S("Tool SN0002"));
        QCOMPARE(cell(page, S("SN0002"), InfoList::COL_MODEL), S("MX-12"));
        QCOMPARE(cell(page, S("SN0002"), InfoList::COL_PCBVER), S("1.005"));
        QCOMPARE(cell(page, S("SN0002"), InfoList::COL_LCDVER), S("0.012_SA7"));
        QCOMPARE(cell(page, S("SN0002"), InfoList::COL_TOR), S("0.84 ~ 12.0 N.m"));
        QCOMPARE(cell(page, S("SN0002"), InfoList::COL_RPM), S("60 ~ 700 rpm"));
        QCOMPARE(cell(page, S("SN0002"), InfoList::COL_MAC), S("0a:1b:2c:3d:4e:5f"));
        QCOMPARE(cell(page, S("SN0002"), InfoList::COL_IP), S("127.0.0.1:50002"));
        QCOMPARE(cell(page, S("SN0001"), InfoList::COL_PCBVER), S("2.005_SA3"));
        QCOMPARE(cell(page, S("SN0001"), InfoList::COL_LCDVER), S("1.023"));
        QCOMPARE(cell(page, S("SN0001"), InfoList::COL_TOR), S("2.5 ~ 2.5 N.m"));
        QCOMPARE(cell(page, S("SN0001"), InfoList::COL_RPM), S("100 ~ 1500 rpm"));
        QCOMPARE(page.ui().lbConnCntVal->text(), S("2"));
        // Each row asked for its real-time data; the counters wait for it.
        QCOMPARE(win.count(S("read_tool_rt_info")), 2);
        QCOMPARE(cell(page, S("SN0001"), InfoList::COL_CURCNT), QString());
        QVERIFY(!page.ui().btnRefresh->isEnabled());

        // Counters are grouped by thousands, so 1234567 reads 1,234,567.
        emit win.signal_tool_rt_info_read(S("SN0001"), rt_block());
        QCOMPARE(cell(page, S("SN0001"), InfoList::COL_CUMCNT), S("1,234,567"));
        QCOMPARE(cell(page, S("SN0001"), InfoList::COL_CURCNT), S("4,321"));
        QCOMPARE(cell(page, S("SN0001"), InfoList::COL_TEMP), S("35℃"));
        QCOMPARE(cell(page, S("SN0001"), InfoList::COL_BAT), S("87%"));
        // SN0002 has not answered yet, so the button stays off.
        QVERIFY(!page.ui().btnRefresh->isEnabled());
        emit win.signal_tool_rt_info_read(S("SN0002"), rt_block(-5, 100, 0, 0));
        QCOMPARE(cell(page, S("SN0002"), InfoList::COL_TEMP), S("-5℃"));
        QCOMPARE(cell(page, S("SN0002"), InfoList::COL_BAT), S("100%"));
        // Both listed rows have answered now, so Refresh turns on.
        QVERIFY(page.ui().btnRefresh->isEnabled());
        // A short answer fills nothing but ends the wait.
        page.on_refresh();
        // Eight bytes, half of the 16-byte block.
        emit win.signal_tool_rt_info_read(S("SN0002"), rt_block(1).left(8));
        QCOMPARE(cell(page, S("SN0002"), InfoList::COL_TEMP), S("-5℃"));
        // SN0001 from the same refresh is still pending.
        QVERIFY(!page.ui().btnRefresh->isEnabled());
        emit win.signal_tool_rt_info_read(S("SN0001"), rt_block());
        QVERIFY(page.ui().btnRefresh->isEnabled());
        // An answer for a tool not listed changes nothing.
        emit win.signal_tool_rt_info_read(S("SN0404"), rt_block());
        QCOMPARE(page.tbTool()->row_cnt(), 2);
    }

    // A newly connected tool joins the set of pending reads and a disconnected one leaves it;
    // Refresh stays off until the set is empty.
    void refresh_waits_for_every_answer()
    {
        for (int i = 1; i <= 3; ++i)
            put_online(tool_auth(QStringLiteral("SN%1").arg(i), 50000 + i));
        FakeAppWin win;
        InfoList page(&win, host());
        page.show();
        for (int i = 1; i <= 3; ++i)
            emit win.signal_tool_rt_info_read(QStringLiteral("SN%1").arg(i), rt_block());
        QVERIFY(page.ui().btnRefresh->isEnabled());
        // Clearing the log makes the next count cover the refresh alone.
        win.calls.clear();
        page.ui().btnRefresh->click();
        QCOMPARE(win.count(S("read_tool_rt_info")), 3);
        QVERIFY(!page.ui().btnRefresh->isEnabled());
        emit win.signal_tool_rt_info_read(S("SN1"), rt_block());
        // A fourth tool connects meanwhile: it is read and holds the button too.
        const Record t4 = tool_auth(S("SN4"), 50004);
        put_online(t4);
        emit win.signal_tool_conn_changed(true, t4);
        QCOMPARE(page.ui().lbConnCntVal->text(), S("4"));
        // Three reads from the refresh plus one for SN4.
        QCOMPARE(win.count(S("read_tool_rt_info")), 4);
        emit win.signal_tool_rt_info_read(S("SN2"), rt_block());
        // SN3 and SN4 are still pending.
        QVERIFY(!page.ui().btnRefresh->isEnabled());
        // A disconnection ends its tool's wait.
        take_offline(S("SN3"));
        emit win.signal_tool_conn_changed(false, tool_auth(S("SN3"), 50003));
        // SN4 alone is pending now.
        QVERIFY(!page.ui().btnRefresh->isEnabled());
        emit win.signal_tool_rt_info_read(S("SN4"), rt_block());
        QVERIFY(page.ui().btnRefresh->isEnabled());
        QCOMPARE(page.ui().lbConnCntVal->text(), S("3"));
    }

    void disconnection_of_the_selected_row()
    {
        put_online(tool_auth(S("SN1"), 50001));
        put_online(tool_auth(S("SN2"), 50002));
        FakeAppWin win;
        InfoList page(&win, host());
        page.show();
        page.tbTool()->set_currow(page.tbTool()->find_row(S("SN2"), InfoList::COL_SN));
        emit win.signal_tool_conn_changed(false, tool_auth(S("SN2"), 50002));
        // The selection is cleared to -1 rather than moved to another row.
        QCOMPARE(page.tbTool()->get_currow(), -1);
        QCOMPARE(page.tbTool()->row_cnt(), 1);
        QCOMPARE(page.ui().lbConnCntVal->text(), S("1"));
        // The removed serial also leaves the set of pending reads.
        QVERIFY(!page.refreshing_sns().contains(S("SN2")));
        // A disconnection for a serial without a row changes nothing.
        emit win.signal_tool_conn_changed(false, tool_auth(S("SN9"), 50009));
        QCOMPARE(page.tbTool()->row_cnt(), 1);
        // A repeated connection keeps one row per serial.
        emit win.signal_tool_conn_changed(true, tool_auth(S("SN1"), 50001));
        QCOMPARE(page.tbTool()->row_cnt(), 1);
    }

    // Hiding empties the table and the pending set but keeps the sort column and order; the next
    // show rebuilds the rows and reads them again.
    void hidden_page_drops_answers_and_reads_again()
    {
        put_online(tool_auth(S("SN1"), 50001));
        FakeAppWin win;
        InfoList page(&win, host());
        page.show();
        // Ascending, then descending.
        for (int i = 0; i < 2; ++i)
            emit page.tbTool()->horizontalHeader()->sectionClicked(InfoList::COL_SN);
        QCOMPARE(page.tbTool()->sortst(InfoList::COL_SN).order, QSORT_DES);
        page.hide();
        QCOMPARE(page.tbTool()->row_cnt(), 0);
        QVERIFY(page.refreshing_sns().isEmpty());
        QCOMPARE(page.tbTool()->sortcol(), int(InfoList::COL_SN));
        // Signals are disconnected while hidden.
        emit win.signal_tool_conn_changed(true, tool_auth(S("SN7"), 50007));
        emit win.signal_tool_rt_info_read(S("SN1"), rt_block());
        // Neither SN7's connection nor SN1's answer reached the hidden page.
        QCOMPARE(page.tbTool()->row_cnt(), 0);
        win.calls.clear();
        page.show();
        QCOMPARE(page.tbTool()->row_cnt(), 1);
        // One read for SN1, and Refresh waits for it.
        QCOMPARE(win.count(S("read_tool_rt_info")), 1);
        QVERIFY(!page.ui().btnRefresh->isEnabled());
        // The descending order chosen before hiding applies to the rebuilt rows.
        QCOMPARE(page.tbTool()->sortst(InfoList::COL_SN).order, QSORT_DES);
    }

    // A tool stored with this MAC and macsum shows the host's arp_mac answer for its IP instead;
    // the look-up finishes after the show, hence the waits.
    void mac_from_the_arp_table()
    {
        ToolOpts o;
        o.mac = S("00:00:00:00:00:00");
        o.macsum = 0;
        put_online(tool_auth(S("SN1"), 50001, o));
        arp_answer = S("de:ad:be:ef:00:01");
        FakeAppWin win;
        InfoList page(&win, host());
        page.show();
        QTRY_COMPARE(cell(page, S("SN1"), InfoList::COL_MAC), S("de:ad:be:ef:00:01"));
        page.hide();
        // No entry: the cell stays empty, and the next show asks again.
        arp_answer.reset();
        page.show();
        // Fifty milliseconds for the empty look-up to come back.
        QTest::qWait(50);
        QCOMPARE(cell(page, S("SN1"), InfoList::COL_MAC), QString());
        // An answer that arrives after the page was hidden is dropped.
        arp_answer = S("de:ad:be:ef:00:02");
        // Hide, show to start a look-up, then hide before its answer can arrive.
        page.hide();
        page.show();
        page.hide();
        QTest::qWait(50);
        // The late answer did not bring a row back.
        QCOMPARE(page.tbTool()->row_cnt(), 0);
    }

    // The warning sheet applies from 80 % used, inclusive; 79 keeps the plain one.
    void disk_warning_colour_data()
    {
        QTest::addColumn<int>("used");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("at the limit") << 80 << S("color:#F5AB35");
        QTest::newRow("one below") << 79 << S("color:#fff");
        QTest::newRow("above") << 99 << S("color:#F5AB35");
    }
    void disk_warning_colour()
    {
        QFETCH(int, used);
        QFETCH(QString, sheet);
        space.used_pct = used;
        FakeAppWin win;
        InfoList page(&win, host());
        page.show();
        QCOMPARE(page.ui().lbDiskUsageVal->styleSheet(), sheet);
        // The percentage in the text is the used share as given, whatever sheet it gets.
        QCOMPARE(page.ui().lbDiskUsageVal->text(), QStringLiteral("123.5 GB (%1%)").arg(used));
    }

    // After a language change the torque unit is rendered again in the new language while rpm,
    // counters and versions keep their text; the button and the header take the translated
    // entries.
    void language_change_rerenders_units()
    {
        put_online(tool_auth(S("SN1"), 50001));
        FakeAppWin win;
        InfoList page(&win, host());
        page.resize(1218, 720);
        page.show();
        emit win.signal_tool_rt_info_read(S("SN1"), rt_block());
        const QString url_en = page.info_url();
        lang().setup(LANG_ZH_TW);
        emit win.signal_lang_changed();
        QCOMPARE(cell(page, S("SN1"), InfoList::COL_TOR), S("0.84 ~ 12.0 牛頓-公尺"));
        QCOMPARE(cell(page, S("SN1"), InfoList::COL_RPM), S("60 ~ 700 rpm"));
        QCOMPARE(cell(page, S("SN1"), InfoList::COL_CUMCNT), S("1,234,567"));
        QCOMPARE(cell(page, S("SN1"), InfoList::COL_PCBVER), S("1.005"));
        QCOMPARE(page.ui().btnRefresh->text(), fent(S("REFRESH")));
        QCOMPARE(page.tbTool()->horizontalHeaderItem(InfoList::COL_SN)->text(), fent(S("TOOL_SN")));
        // The download link depends on the language, unless it is empty.
        QVERIFY(page.info_url() != url_en || url_en.isEmpty());
        QVERIFY(grab_in_languages(win, &page, S("infolist")));
    }

    // The first page and its window live in an inner block, so both are destroyed before the
    // second pair is built.
    void download_button()
    {
        {
            FakeAppWin win;
            InfoList page(&win, host(true));
            page.show();
            page.ui().btnLink->click();
            QCOMPARE(opened.size(), 1);
            QCOMPARE(opened.at(0).toString(), page.info_url());
            // An active link shows a pointing hand; with qrcode_link off the click opens nothing
            // and the cursor is the plain arrow.
            QCOMPARE(page.ui().btnLink->cursor().shape(), Qt::PointingHandCursor);
        }
        opened.clear();
        FakeAppWin win;
        InfoList page(&win, host(false));
        page.show();
        page.ui().btnLink->click();
        QVERIFY(opened.isEmpty());
        QCOMPARE(page.ui().btnLink->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(page.ui().btnLink->styleSheet(), S("QPushButton::hover{border:2px solid #000;}"));
    }

    // With no gateway the click raises a warning box and no dialog; with one it opens a
    // window-modal dialog that starts testing at once, stops when closed, and is reused with the
    // new address on the next click.
    void wifi_test()
    {
        FakeAppWin win;
        InfoList page(&win, host());
        page.show();
        page.ui().btnWifiTest->click();
        QCOMPARE(win.count(S("open_warnbox")), 1);
        QVERIFY(!page.wifitest());
        wifi_gw = S("192.168.9.1");
        page.ui().btnWifiTest->click();
        QVERIFY(page.wifitest());
        WifiTest *dlg = page.wifitest();
        QCOMPARE(dlg->ip(), S("192.168.9.1"));
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->windowModality(), Qt::WindowModal);
        QCOMPARE(dlg->windowTitle(), fent(S("WIFI_TEST")));
        QVERIFY(dlg->testing());
        dlg->close();
        QVERIFY(!dlg->testing());
        wifi_gw = S("192.168.9.2");
        page.ui().btnWifiTest->click();
        // The same dialog object as before, not a new one.
        QCOMPARE(page.wifitest(), dlg);
        QCOMPARE(dlg->ip(), S("192.168.9.2"));
        dlg->close();
    }

    void double_click_opens_the_tool_settings()
    {
        put_online(tool_auth(S("SN1"), 50001));
        FakeAppWin win;
        InfoList page(&win, host());
        page.show();
        // A double-click on a row's cell, here in the MAC column, asks the window to open the tool
        // settings page.
        emit page.tbTool()->cellDoubleClicked(0, InfoList::COL_MAC);
        QCOMPARE(win.count(S("goto_tool_conf_page")), 1);
    }
};

QTEST_MAIN(TstInfoList)
#include "tst_infolist.moc"
