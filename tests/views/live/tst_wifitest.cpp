// The Wi-Fi test dialog on canned probe answers: the colours of slow and
// lost replies, the averages, the signal part of a line, the 64-line log,
// Clear, Start/Stop and the averages across openings.
#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/fontset.h"
#include "views/live/wifitest.h"

#include <QTextBlock>
#include <QtTest>

namespace {

// Probes that never answer on their own: the test feeds the results.
WifiProbes silent_probes()
{
    WifiProbes p;
    p.ping = [](const QString &, int) { return std::optional<PingTime>(); };
    p.signal = [] { return WifiSignal{}; };
    return p;
}

// The reply text carries the same milliseconds as the time, so a log line can be checked against
// what the dialog was fed.
PingTime reply(int ms)
{
    return {ms, S("64 bytes from 10.0.0.1: icmp_seq=1 ttl=64 time=%1 ms").arg(ms)};
}

QStringList line_colors(const WifiTest &d)
{
    QStringList out;
    for (QTextBlock b = d.ui().teLog->document()->begin(); b.isValid(); b = b.next()) {
        const auto frags = b.textFormats();
        // Each block is one log line; its colour is read from its first format fragment, and a
        // block with no fragments gives an empty name.
        out << (frags.isEmpty() ? QString() : frags.first().format.foreground().color().name());
    }
    return out;
}

} // namespace

class TstWifiTest : public QObject
{
    Q_OBJECT

private slots:
    void colours_of_the_replies_data()
    {
        QTest::addColumn<QList<int>>("ms");
        QTest::addColumn<QStringList>("colors");
        QTest::addColumn<QString>("avg");
        // Names, not QColor values, because line_colors returns colour names.
        const QString w = QColor(WifiTest::COLOR_TEXT).name();
        const QString o = QColor(WifiTest::COLOR_WARN).name();
        // Average (1+1+1+1+20)/5 = 4.8 ms; only the 20 ms reply is drawn in the warning colour.
        QTest::newRow("slow fifth")
            << QList<int>{1, 1, 1, 1, 20} << QStringList{w, w, w, w, o} << S("4.8ms");
        // Average (2+2+2+40)/4 = 11.5 ms, yet every line keeps the text colour.
        QTest::newRow("fourth not slow enough")
            << QList<int>{2, 2, 2, 40} << QStringList{w, w, w, w} << S("11.5ms");
    }
    void colours_of_the_replies()
    {
        QFETCH(QList<int>, ms);
        QFETCH(QStringList, colors);
        QFETCH(QString, avg);
        WifiTest d(nullptr, S("10.0.0.1"), 680, 480, silent_probes());
        d.show();
        // Before any answer both readouts show the placeholder.
        QCOMPARE(d.ui().lbPingVal->text(), S("----"));
        QCOMPARE(d.ui().lbRssiVal->text(), S("----"));
        for (int m : ms)
            d.on_ping(S("10.0.0.1"), reply(m));
        QCOMPARE(line_colors(d), colors);
        QCOMPARE(d.ui().lbPingVal->text(), avg);
    }

    void lost_replies_and_the_signal()
    {
        WifiTest d(nullptr, S("10.0.0.1"), 680, 480, silent_probes());
        d.show();
        d.on_ping(S("10.0.0.1"), std::nullopt);
        QCOMPARE(d.ui().teLog->toPlainText(), S("Ping 10.0.0.1: Request timed out."));
        QCOMPARE(line_colors(d), QStringList{QColor(WifiTest::COLOR_ERR).name()});
        // A lost reply is logged in the error colour but does not enter the average, which stays
        // at the placeholder.
        QCOMPARE(d.ui().lbPingVal->text(), S("----"));
        d.on_signal({true, WifiRssi{-50, 80}});
        d.on_signal({true, WifiRssi{-61, 71}});
        // The readout averages both readings: (-50-61)/2 = -55.5 dBm and (80+71)/2 = 75%.
        QCOMPARE(d.ui().lbRssiVal->text(), S("-55.5dBm (75%)"));
        d.on_ping(S("10.0.0.1"), reply(3));
        // The line carries the latest reading, -61 dBm (71%), not the average.
        QVERIFY(d.ui().teLog->toPlainText().endsWith(S("time=3 ms; RSSI=-61dBm (71%)")));
        // A failed reading drops the signal from the next lines, not the average.
        d.on_signal({true, std::nullopt});
        d.on_ping(S("10.0.0.1"), reply(3));
        // The timed-out line bore no number, so this second reply is [2]; with no valid reading,
        // no RSSI part follows the time.
        QVERIFY(d.ui().teLog->toPlainText().endsWith(S("[2] 64 bytes from 10.0.0.1: icmp_seq=1 "
                                                       "ttl=64 time=3 ms")));
        QCOMPARE(d.ui().lbRssiVal->text(), S("-55.5dBm (75%)"));
    }

    void no_wifi_is_told_once()
    {
        WifiTest d(nullptr, S("10.0.0.1"), 680, 480, silent_probes());
        d.show();
        d.on_signal({false, std::nullopt});
        d.on_signal({false, std::nullopt});
        // Two readings without Wi-Fi log the notice only once.
        QCOMPARE(d.ui().teLog->toPlainText(), fent(S("WIFI_NOT_CONN")));
    }

    void the_log_keeps_64_lines()
    {
        WifiTest d(nullptr, S("10.0.0.1"), 680, 480, silent_probes());
        d.show();
        for (int i = 0; i < 65; ++i)
            d.on_ping(S("10.0.0.1"), reply(1));
        QCOMPARE(d.ui().teLog->document()->blockCount(), WifiTest::MAX_LOG_LINES);
        // With 65 replies the oldest line, [1], is dropped, so the log starts at [2].
        QVERIFY(d.ui().teLog->document()->begin().text().startsWith(S("[2] ")));
    }

    void clear_start_stop_and_reopening()
    {
        WifiTest d(nullptr, S("10.0.0.1"), 680, 480, silent_probes());
        d.show();
        QVERIFY(d.testing());
        QCOMPARE(d.ui().btnStartStop->text(), S("Stop"));
        d.on_ping(S("10.0.0.1"), reply(5));
        d.ui().btnStartStop->click();
        QVERIFY(!d.testing());
        QCOMPARE(d.ui().btnStartStop->text(), S("Start"));
        d.hide();
        // Hidden: late answers are dropped.
        d.on_ping(S("10.0.0.1"), reply(9));
        d.show();
        // Showing again restarts the test and keeps the average from before the hide.
        QVERIFY(d.testing());
        QCOMPARE(d.ui().btnStartStop->text(), S("Stop"));
        QCOMPARE(d.ui().lbPingVal->text(), S("5.0ms"));
        d.hide();
        d.set_ip(S("10.0.0.2"));
        d.show();
        // A new address resets the average and the readouts.
        QCOMPARE(d.ui().lbPingVal->text(), S("----"));
        QCOMPARE(d.ui().lbIpVal->text(), S("10.0.0.2"));
        QCOMPARE(d.ui().teLog->document()->blockCount(), 1);
        d.ui().btnClear->click();
        QVERIFY(d.ui().teLog->toPlainText().isEmpty());
        // Clear empties the log without stopping the test.
        QVERIFY(d.testing());
    }

    // With TAVO_GRAB_DIR set, the dialog in the three languages for a look.
    void looks()
    {
        const QString dir = qEnvironmentVariable("TAVO_GRAB_DIR");
        // Grabs are only made when a directory is given, so a normal run skips this.
        if (dir.isEmpty()) QSKIP("TAVO_GRAB_DIR not set");
        install_font_stand_ins();
        for (int l = 0; l < 3; ++l) {
            lang().setup(l);
            WifiTest d(nullptr, S("192.168.50.1"), 680, 480, silent_probes());
            d.show();
            d.on_signal({true, WifiRssi{-54, 80}});
            for (int ms : {2, 3, 2, 2, 30})
                d.on_ping(S("192.168.50.1"), reply(ms));
            d.on_ping(S("192.168.50.1"), std::nullopt);
            // Lets pending events run so the grab shows the dialog as drawn.
            QTest::qWait(100);
            QVERIFY(d.grab().save(S("%1/wifitest-%2.png").arg(dir).arg(l)));
        }
        // Restores language 0, which the loop last changed to 2.
        lang().setup(0);
    }
};

QTEST_MAIN(TstWifiTest)
#include "tst_wifitest.moc"
