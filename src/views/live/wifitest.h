#pragma once
// The Wi-Fi test dialog as the information page opens it: a target address,
// and once a second, while shown, a ping of the target and a reading of the
// Wi-Fi signal, each on the thread pool, with the last and the average round
// trip and the signal. A new target clears the averages at the next show.
// GUI thread only.

#include "ui_wifitest.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QTimer;
class TaskContext;

// The two measurements, replaceable so the dialog runs where the platform
// has no Wi-Fi tools. Both run on a pool thread.
struct WifiProbes
{
    std::function<std::optional<int>(const QString &ip)> ping_ms;
    std::function<std::optional<int>()> signal_pct;
    static WifiProbes platform();
};

class WifiTest : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MSEC_TEST_PERIOD = 1000;

    WifiTest(QWidget *parent, const QString &ip, int width = 680, int height = 480,
             WifiProbes probes = WifiProbes::platform());
    ~WifiTest() override;

    const QString &ip() const { return m_ip; }
    // A new target; the previous one is kept until the next show compares.
    void set_ip(const QString &ip);
    // Shows the dialog window-modal.
    void open() override;

    bool testing() const;
    int ping_count() const { return m_ping_cnt; }
    int lost_count() const { return m_lost_cnt; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void retranslate();
    void clear_stats();
    void on_tick();
    void on_ping(const QString &ip, std::optional<int> ms);
    void on_signal(std::optional<int> pct);
    void show_stats();

    QString m_ip;
    QString m_tested_ip;
    WifiProbes m_probes;
    QTimer *m_timer;
    // Where the probes on the pool answer.
    TaskContext *m_tasks;
    Ui_WifiTest m_ui{};
    bool m_ping_busy = false;
    bool m_signal_busy = false;
    int m_ping_cnt = 0;
    int m_lost_cnt = 0;
    qint64 m_ping_sum = 0;
    std::optional<int> m_last_ms;
    std::optional<int> m_signal;
};
