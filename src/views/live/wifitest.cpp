#include "views/live/wifitest.h"

#include "core/hostnet.h"
#include "core/lang.h"
#include "qtx/base/basetask.h"

#include <QLabel>
#include <QTimer>

WifiProbes WifiProbes::platform()
{
    WifiProbes p;
    p.ping_ms = [](const QString &ip) -> std::optional<int> {
        const std::optional<PingTime> t = get_ping_time(ip, WifiTest::MSEC_TEST_PERIOD);
        if (!t) return std::nullopt;
        return t->ms;
    };
    p.signal_pct = []() -> std::optional<int> {
        const std::optional<WifiRssi> r = get_netsh_wifi_rssi();
        if (!r) return std::nullopt;
        return r->signal;
    };
    return p;
}

WifiTest::WifiTest(QWidget *parent, const QString &ip, int width, int height, WifiProbes probes)
    : QDialog(parent), m_ip(ip), m_probes(std::move(probes)), m_timer(new QTimer(this)),
      m_tasks(new TaskContext(this))
{
    m_ui.setupUi(this);
    resize(width, height);
    m_timer->setInterval(MSEC_TEST_PERIOD);
    connect(m_timer, &QTimer::timeout, this, &WifiTest::on_tick);
    retranslate();
}

WifiTest::~WifiTest() = default;

void WifiTest::set_ip(const QString &ip)
{
    m_ip = ip;
}

void WifiTest::open()
{
    setWindowModality(Qt::WindowModal);
    QDialog::open();
}

bool WifiTest::testing() const
{
    return m_timer->isActive();
}

void WifiTest::retranslate()
{
    setWindowTitle(fent(QStringLiteral("WIFI_TEST")));
    m_ui.lbTarget->setText(fent(QStringLiteral("GATEWAY_IP")));
    m_ui.lbPing->setText(QStringLiteral("Ping (ms)"));
    m_ui.lbAvg->setText(QStringLiteral("Avg. (ms)"));
    m_ui.lbLost->setText(QStringLiteral("Lost"));
    m_ui.lbSignal->setText(fent(QStringLiteral("SIGNAL")) + QStringLiteral(" (%)"));
}

void WifiTest::clear_stats()
{
    m_ping_cnt = 0;
    m_lost_cnt = 0;
    m_ping_sum = 0;
    m_last_ms.reset();
    m_signal.reset();
}

void WifiTest::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    retranslate();
    if (m_tested_ip != m_ip) {
        clear_stats();
        m_tested_ip = m_ip;
    }
    show_stats();
    m_timer->start();
    on_tick();
}

void WifiTest::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QDialog::hideEvent(event);
}

void WifiTest::on_tick()
{
    // One measurement of each kind at a time: a ping that takes longer than
    // the period is not stacked up behind.
    if (!m_ping_busy && m_probes.ping_ms) {
        m_ping_busy = true;
        const QString ip = m_ip;
        auto probe = m_probes.ping_ms;
        start_task([ip, probe] { return probe(ip); },
                   {m_tasks, [this, ip](std::optional<int> ms) { on_ping(ip, ms); },
                    [this](const TaskError &) { m_ping_busy = false; }});
    }
    if (!m_signal_busy && m_probes.signal_pct) {
        m_signal_busy = true;
        auto probe = m_probes.signal_pct;
        start_task([probe] { return probe(); },
                   {m_tasks, [this](std::optional<int> pct) { on_signal(pct); },
                    [this](const TaskError &) { m_signal_busy = false; }});
    }
}

void WifiTest::on_ping(const QString &ip, std::optional<int> ms)
{
    m_ping_busy = false;
    // An answer for a former target, or after the dialog closed, is dropped.
    if (!isVisible() || ip != m_tested_ip) return;
    ++m_ping_cnt;
    if (!ms) {
        ++m_lost_cnt;
        m_last_ms.reset();
    } else {
        m_last_ms = *ms;
        m_ping_sum += *m_last_ms;
    }
    show_stats();
}

void WifiTest::on_signal(std::optional<int> pct)
{
    m_signal_busy = false;
    if (!isVisible()) return;
    m_signal = pct;
    show_stats();
}

void WifiTest::show_stats()
{
    m_ui.lbTargetVal->setText(m_tested_ip);
    m_ui.lbPingVal->setText(m_last_ms ? QString::number(*m_last_ms) : QStringLiteral("-"));
    const int answered = m_ping_cnt - m_lost_cnt;
    m_ui.lbAvgVal->setText(answered > 0 ? QString::number(double(m_ping_sum) / answered, 'f', 1)
                                        : QStringLiteral("-"));
    m_ui.lbLostVal->setText(QStringLiteral("%1 / %2").arg(m_lost_cnt).arg(m_ping_cnt));
    m_ui.lbSignalVal->setText(m_signal ? QString::number(*m_signal) : QStringLiteral("-"));
}
