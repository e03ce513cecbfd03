#pragma once
// The Wi-Fi test dialog as the information page opens it: while shown and
// measuring, once a second it reads the Wi-Fi signal and pings the gateway,
// each on the thread pool, logs every ping reply with the latest signal
// (64 lines at most; a slow reply stands out, a lost one is grey) and shows
// the running averages of the round trip and of the signal. A new gateway
// starts the averages again at the next show; the log stays. A host without
// any Wi-Fi interface is told so in the log. GUI thread only.

#include "core/hostnet.h"
#include "ui_wifitest.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QTimer;
class TaskContext;

// The signal answer: `wifi` false when the host has no Wi-Fi interface at
// all; `rssi` none when it cannot be read.
struct WifiSignal
{
    bool wifi = true;
    std::optional<WifiRssi> rssi;
};

// The two measurements, replaceable so tests run on canned answers. Both
// run on a pool thread.
struct WifiProbes
{
    // One ping of `ip` waiting at most `tmout_ms`: none without a reply.
    std::function<std::optional<PingTime>(const QString &ip, int tmout_ms)> ping;
    std::function<WifiSignal()> signal;
    static WifiProbes platform();
};

class WifiTest : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MSEC_TEST_PERIOD = 1000;
    static constexpr int MAX_LOG_LINES = 64;
    static const QString COLOR_TEXT;
    static const QString COLOR_ERR;
    static const QString COLOR_WARN;

    WifiTest(QWidget *parent, const QString &ip, int width = 680, int height = 480,
             WifiProbes probes = WifiProbes::platform());
    ~WifiTest() override;

    const QString &ip() const { return m_ip; }
    // A new target; the averages start again at the next show when it differs.
    void set_ip(const QString &ip);
    // Shows the dialog window-modal.
    void open() override;

    // Whether the measurement runs (shown and not stopped).
    bool testing() const;
    int ping_count() const { return m_cnt; }
    const Ui_WifiTest &ui() const { return m_ui; }

    // The results as the pool tasks deliver them (tests call them directly).
    void on_ping(const QString &ip, const std::optional<PingTime> &reply);
    void on_signal(const WifiSignal &sig);
    // One tick: a signal reading and a ping on the pool.
    void on_tick();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void retranslate();
    void reset_avgs();
    void show_avgs();
    void append_line(const QString &text, const QString &color);
    void on_clear();
    void on_start_stop();

    QString m_ip;
    std::optional<QString> m_prev_ip;
    std::optional<WifiRssi> m_rssi;
    bool m_testing = true;
    bool m_no_wifi_told = false;
    int m_cnt = 0;
    qint64 m_tot_ms = 0;
    int m_rssi_cnt = 0;
    double m_rssi_tot = 0;
    qint64 m_rssi_pct_tot = 0;
    WifiProbes m_probes;
    QTimer *m_timer;
    // Where the probes on the pool answer.
    TaskContext *m_tasks;
    Ui_WifiTest m_ui{};
};
