/*
 * Drives the Wi-Fi test dialog: showing it resets the averages when the target changed, starts the
 * one-second timer and scrolls the log to its end, and hiding it stops the timer. Each tick hands
 * the signal probe and a ping probe to start_task, whose answers come back through m_tasks into
 * on_signal and on_ping. Those two add to shared running totals (ping count and milliseconds, RSSI
 * count, dBm and percent sums), refresh the average labels through show_avgs and append coloured
 * log lines. Answers that arrive while the dialog is hidden are dropped.
 */
#include "views/live/wifitest.h"

#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/base/basetask.h"
#include "qtx/fontset.h"

#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <cmath>

// Log colours: normal replies, lost replies, and warnings such as slow replies or a missing Wi-Fi
// interface.
const QString WifiTest::COLOR_TEXT = S("#fff");
const QString WifiTest::COLOR_ERR = S("#888");
const QString WifiTest::COLOR_WARN = S("#E08A1E");

// The probes of the running host: a ping through get_ping_time and the signal from the platform's
// own source.
WifiProbes WifiProbes::platform()
{
    WifiProbes p;
    p.ping = [](const QString &ip, int tmout_ms) { return get_ping_time(ip, tmout_ms); };
    p.signal = []() -> WifiSignal {
#ifdef Q_OS_WIN
        // On Windows the host is always taken to have Wi-Fi; only the RSSI may be missing.
        return {true, get_netsh_wifi_rssi()};
#else
        const std::optional<WirelessStat> st = get_proc_net_wireless();
        // Elsewhere an unreadable wireless statistic counts as no Wi-Fi interface at all.
        if (!st) return {false, std::nullopt};
        return {true, st->rssi};
#endif
    };
    return p;
}

WifiTest::WifiTest(QWidget *parent, const QString &ip, int width, int height, WifiProbes probes)
    : QDialog(parent), m_ip(ip), m_probes(std::move(probes)), m_timer(new QTimer(this)),
      m_tasks(new TaskContext(this))
{
    m_ui.setupUi(this);
    setFont(fontset()[12]);
    resize(width, height);
    // The log keeps only the latest MAX_LOG_LINES blocks; older lines drop off the top.
    m_ui.teLog->document()->setMaximumBlockCount(MAX_LOG_LINES);
    m_timer->setInterval(MSEC_TEST_PERIOD);
    connect(m_timer, &QTimer::timeout, this, &WifiTest::on_tick);
    connect(m_ui.btnClear, &QPushButton::clicked, this, &WifiTest::on_clear);
    connect(m_ui.btnStartStop, &QPushButton::clicked, this, &WifiTest::on_start_stop);
    setWindowTitle(fent(S("WIFI_TEST")));
}

WifiTest::~WifiTest() = default;

void WifiTest::set_ip(const QString &ip)
{
    // The old target is kept so showEvent can tell whether it changed and start the averages
    // again.
    m_prev_ip = m_ip;
    m_ip = ip;
}

void WifiTest::open()
{
    setWindowModality(Qt::WindowModal);
    QDialog::open();
}

bool WifiTest::testing() const
{
    // m_testing alone is not enough: after hideEvent the flag stays set while the timer has
    // stopped.
    return m_testing && m_timer->isActive();
}

void WifiTest::retranslate()
{
    setWindowTitle(fent(S("WIFI_TEST")));
    m_ui.btnClear->setText(fent(S("CLEAR")));
    m_ui.btnStartStop->setText(fent(m_testing ? S("STOP") : S("START")));
}

void WifiTest::reset_avgs()
{
    m_cnt = 0;
    m_tot_ms = 0;
    m_rssi_cnt = 0;
    m_rssi_tot = 0;
    m_rssi_pct_tot = 0;
}

void WifiTest::show_avgs()
{
    // E.g. pings of 10, 20 and 31 ms: 61 / 3 shows 20.3ms.
    m_ui.lbPingVal->setText(
        m_cnt == 0 ? S("----") : QString::number(double(m_tot_ms) / m_cnt, 'f', 1) + S("ms"));
    if (m_rssi_cnt == 0) {
        m_ui.lbRssiVal->setText(S("----"));
    } else {
        const double avg = m_rssi_tot / m_rssi_cnt;
        // The percentage is floored: readings of 70% and 75% average 72.5 and show 72%.
        const qint64 pct = qint64(std::floor(double(m_rssi_pct_tot) / m_rssi_cnt));
        m_ui.lbRssiVal->setText(S("%1dBm (%2%)").arg(QString::number(avg, 'f', 1)).arg(pct));
    }
}

void WifiTest::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The totals start over only when the target changed since it was last shown; the log is kept
    // either way.
    if (m_prev_ip != m_ip) reset_avgs();
    m_prev_ip = m_ip;
    m_ui.lbIpVal->setText(m_ip);
    show_avgs();
    // Every show restarts measuring, even if it had been stopped before the dialog was hidden.
    m_testing = true;
    retranslate();
    m_timer->start(MSEC_TEST_PERIOD);
    QScrollBar *sb = m_ui.teLog->verticalScrollBar();
    // Starts the view on the newest lines.
    sb->setValue(sb->maximum());
}

void WifiTest::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QDialog::hideEvent(event);
}

void WifiTest::on_tick()
{
    // Ticks do not wait for earlier answers: a slow ping may overlap the
    // next tick, as a person watching the link expects.
    if (m_probes.signal) {
        // The probe and the target are copied into the task, so the pool thread reads nothing of
        // the dialog.
        auto probe = m_probes.signal;
        start_task([probe] { return probe(); },
                   {m_tasks, [this](const WifiSignal &s) { on_signal(s); }, {}});
    }
    if (m_probes.ping) {
        const QString ip = m_ip;
        auto probe = m_probes.ping;
        start_task([probe, ip] { return probe(ip, MSEC_TEST_PERIOD); },
                   {m_tasks, [this, ip](const std::optional<PingTime> &r) { on_ping(ip, r); }, {}});
    }
}

void WifiTest::append_line(const QString &text, const QString &color)
{
    QScrollBar *sb = m_ui.teLog->verticalScrollBar();
    // New lines are followed only when the view is already at the bottom; otherwise the scrolled
    // position is restored afterwards.
    const bool at_bottom = sb->value() >= sb->maximum();
    const int kept = sb->value();
    QTextCursor cur(m_ui.teLog->document());
    cur.movePosition(QTextCursor::End);
    // A block is inserted only after existing text, so the first line does not sit below an empty
    // one.
    if (!m_ui.teLog->document()->isEmpty()) cur.insertBlock();
    QTextCharFormat fmt;
    fmt.setForeground(QColor(color));
    cur.insertText(text, fmt);
    sb->setValue(at_bottom ? sb->maximum() : kept);
}

void WifiTest::on_ping(const QString &ip, const std::optional<PingTime> &reply)
{
    Q_UNUSED(ip);
    // Replies arriving after the dialog was hidden are dropped and change no totals.
    if (!isVisible()) return;
    if (!reply) {
        // The log names the current target, not the one the ping was sent to.
        append_line(S("Ping ") + m_ip + S(": Request timed out."), COLOR_ERR);
        return;
    }
    ++m_cnt;
    m_tot_ms += reply->ms;
    show_avgs();
    // Lines are numbered by answered pings only; lost ones do not count.
    QString line = S("[%1] ").arg(m_cnt) + reply->line;
    // The RSSI shown is the latest reading on_signal kept, which may be older than this ping.
    if (m_rssi)
        line += S("; RSSI=%1dBm (%2%)").arg(QString::number(m_rssi->rssi)).arg(m_rssi->signal);
    const double avg = double(m_tot_ms) / m_cnt;
    // The average already includes this reply, and more than three pings are needed. E.g. after
    // four 10 ms pings a 200 ms reply makes the average 48 and 200 > 192, so it is slow; after
    // three, a 100 ms reply gives 32.5 and 100 < 130, so it is not.
    const bool slow = m_cnt > 3 && reply->ms > 4 * avg;
    append_line(line, slow ? COLOR_WARN : COLOR_TEXT);
}

void WifiTest::on_signal(const WifiSignal &sig)
{
    if (!isVisible()) return;
    // The missing interface is logged once per dialog; nothing clears m_no_wifi_told, not even
    // clearing the log.
    if (!sig.wifi && !m_no_wifi_told) {
        // Without any Wi-Fi interface the pings go elsewhere or nowhere.
        append_line(fent(S("WIFI_NOT_CONN")), COLOR_WARN);
        m_no_wifi_told = true;
    }
    // Only readable signals count towards the average.
    if (sig.rssi) {
        ++m_rssi_cnt;
        m_rssi_tot += sig.rssi->rssi;
        m_rssi_pct_tot += sig.rssi->signal;
        show_avgs();
    }
    // An unreadable signal clears m_rssi, so the following ping lines carry no RSSI.
    m_rssi = sig.rssi;
}

void WifiTest::on_clear()
{
    // Clears both the totals and the log; the next ping line is numbered [1] again.
    reset_avgs();
    m_ui.teLog->clear();
    show_avgs();
}

void WifiTest::on_start_stop()
{
    // Stopping only halts the timer; probes already handed to the pool still answer and are
    // counted.
    m_testing = !m_testing;
    m_ui.btnStartStop->setText(fent(m_testing ? S("STOP") : S("START")));
    if (m_testing)
        m_timer->start(MSEC_TEST_PERIOD);
    else
        m_timer->stop();
}
