// What the live pages and their dialogs leave in the log while they are
// built, filled, shown and resized: nothing about sizes their style sheets
// ask for or pictures painted on nothing. The home page is shown in the
// single-tool view and in its smallest and largest grids with two tools
// online that send an onset, a curve and a result; the tool information
// page with the same tools; the password gate and the Wi-Fi test dialog.
// Each is resized from nothing up to full screen.

#include "livefixture.h"

#include "support/widgetnoise.h"
#include "views/live/funcgate.h"
#include "views/live/gridhome.h"
#include "views/live/gridsizes.h"
#include "views/live/home.h"
#include "views/live/infolist.h"
#include "views/live/livesess.h"
#include "views/live/unihome.h"
#include "views/live/wifitest.h"

#include <QtTest>

using namespace livefix;

namespace {

const QStringList kSns{S("PL-01"), S("PL-02")};

// Probes and look-ups that answer at once, without the network.
WifiProbes quiet_probes()
{
    WifiProbes p;
    p.ping = [](const QString &, int) {
        return std::optional<PingTime>(PingTime{3, S("64 bytes: time=3 ms")});
    };
    p.signal = [] { return WifiSignal{true, WifiRssi{-50, 70}}; };
    return p;
}

InfoListHost quiet_host()
{
    InfoListHost h;
    h.storage = [] {
        return std::optional<StorageSpace>(StorageSpace{S("123.5"), S("133.5"), 48, 52});
    };
    h.network_info = [] { return NetworkInfo{S("127.0.0.1"), S("255.0.0.0"), S("10.0.0.254")}; };
    h.arp_mac = [](const QString &) { return std::optional<QString>(); };
    h.host_mac = [](const QString &) { return std::optional<QString>(S("00:11:22:33:44:55")); };
    h.wifi_gateway = [] { return std::optional<QString>(); };
    h.open_url = [](const QUrl &) {};
    h.wifi_probes = quiet_probes();
    return h;
}

// The tools online, each with an onset, a curve and a result.
void tools_at_work(FakeAppWin &win, LiveFeed &feed)
{
    for (qsizetype i = 0; i < kSns.size(); ++i) {
        const Record auth = tool_auth(kSns.at(i), 50001 + int(i));
        put_online(auth);
        emit win.signal_tool_conn_changed(true, auth);
    }
    for (const QString &sn : kSns) {
        feed.onset(sn, onset_rec(S("JOB-1"), S("SEQ-1")));
        QByteArray curve;
        for (int p = 0; p < 40; ++p)
            curve += curve_point(1, p, quint32(1000 + 300 * p), 10 * p);
        feed.chunk(sn, curve);
        feed.result(sn, fasn_rec(ST_OK, 0));
    }
    QCoreApplication::processEvents();
}

} // namespace

class TstPageLog : public QObject
{
    Q_OBJECT

    std::unique_ptr<SessFolder> sess;

private slots:
    void initTestCase() { init_gui(); }
    void init()
    {
        lang().setup(LANG_EN);
        clear_store();
        sess = std::make_unique<SessFolder>();
    }
    void cleanup()
    {
        sess.reset();
        clear_store();
    }

    void home_page_data()
    {
        QTest::addColumn<int>("grid"); // -1: the single-tool view; else a size's index
        QTest::newRow("single tool") << -1;
        QTest::newRow("smallest grid") << 0;
        QTest::newRow("largest grid") << int(grid_size_choices().size() - 1);
    }
    void home_page()
    {
        QFETCH(int, grid);
        fail_on_widget_noise();
        if (grid >= 0) {
            for (int w = 0; w < 16; ++w)
                store().sess->set(sess_tile_key(w), kSns.at(w % kSns.size()) + S(";x"));
            store().sess->set(S(SESS_GRID_DIM), grid_size_value(grid_size_choices().at(grid)));
            store().sess->set(S(SESS_GRID_MODE), true);
        }
        FakeAppWin win;
        LiveFeed feed(win);
        Home home(&win);
        shown_and_resized(home);
        QCOMPARE(home.curr_page(),
                 grid >= 0 ? static_cast<QWidget *>(home.gridhome()) : home.unihome());
        tools_at_work(win, feed);
        resize_through(home);
    }

    void tool_information()
    {
        fail_on_widget_noise();
        FakeAppWin win;
        LiveFeed feed(win);
        InfoList page(&win, quiet_host());
        shown_and_resized(page);
        tools_at_work(win, feed);
        resize_through(page);
    }

    void password_gate()
    {
        fail_on_widget_noise();
        FakeAppWin win;
        FuncGate gate(&win);
        gate.open();
        resize_through(gate);
        gate.close();
    }

    void wifi_test()
    {
        fail_on_widget_noise();
        WifiTest d(nullptr, S("10.0.0.1"), 680, 480, quiet_probes());
        shown_and_resized(d);
        d.on_ping(S("10.0.0.1"), PingTime{3, S("64 bytes: time=3 ms")});
        resize_through(d);
    }
};

QTEST_MAIN(TstPageLog)
#include "tst_pagelog.moc"
