#pragma once
// The tool information page: one row per connected tool with its identity,
// firmware versions, torque and speed ranges, the real-time counters,
// battery and board temperature it reports on request, its MAC and address;
// below, the station's version, disk use and network state, the Wi-Fi test
// and the download-page button. It reads a tool's real-time data when its
// row is added and on Refresh; it never polls.
//
// GUI thread only. The network and MAC look-ups run on the thread pool and
// their answers are applied only while the page is shown.

#include "ui_infolist.h"

#include "core/hostnet.h"
#include "core/hostutils.h"
#include "core/record.h"
#include "views/frame/basepage.h"
#include "views/live/wifitest.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class TaskContext;
class XTable;

// What the page asks of the host. The defaults are the platform's; the
// look-ups marked "pool" run on a pool thread.
struct InfoListHost
{
    std::function<std::optional<StorageSpace>()> storage;
    std::function<NetworkInfo()> network_info;                        // pool
    std::function<std::optional<QString>(const QString &ip)> arp_mac; // pool
    std::function<std::optional<QString>(const QString &ip)> host_mac;
    std::function<std::optional<QString>()> wifi_gateway;
    std::function<void(const QUrl &)> open_url;
    // The Wi-Fi test's measurements.
    WifiProbes wifi_probes;
    // Whether the QR-code button opens the download page.
    bool qrcode_link = true;
    static InfoListHost platform();
};

class InfoList : public BasePage
{
    Q_OBJECT

public:
    enum Col {
        COL_NAME,
        COL_SN,
        COL_MODEL,
        COL_PCBVER,
        COL_LCDVER,
        COL_TOR,
        COL_RPM,
        COL_CURCNT,
        COL_CUMCNT,
        COL_BAT,
        COL_TEMP,
        COL_MAC,
        COL_IP,
        COL_CNT
    };
    static constexpr const char *DISK_WARN_COLOR = "#F5AB35";

    explicit InfoList(AppWin *appwin, InfoListHost host = InfoListHost::platform(),
                      QWidget *parent = nullptr);
    ~InfoList() override;

    // Views for whoever looks at the page (tests, the debug console).
    const Ui_InfoList &ui() const { return m_ui; }
    XTable *tbTool() const { return m_tbTool; }
    const QSet<QString> &refreshing_sns() const { return m_refreshing_sns; }
    QStringList listed_sns() const;
    WifiTest *wifitest() const { return m_wifitest; }
    const QString &info_url() const { return m_info_url; }

    void on_refresh();
    void on_wifi_test();
    void on_tool_conn_changed(bool connected, const Record &auth);
    void on_tool_rt_info_read(const QString &sn, const QByteArray &data);
    void on_row_dblclicked(int row, int col);

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void update_data() override;
    void connect_signals() override;
    void on_hidden() override;

private:
    void add_conn_row(const Record &auth);
    void remove_conn_row(const QString &sn);
    void update_conn_cnt();
    void update_refresh_button();
    void update_net_info();
    void on_net_info(const NetworkInfo &n);
    void get_arp_mac_task(const QString &sn, const QString &ip);
    void update_conn_ip_mac(const QString &sn, const std::optional<QString> &mac);
    void update_disk_usage();
    void open_link();
    qsizetype conn_index(const QString &sn) const;

    InfoListHost m_host;
    Ui_InfoList m_ui{};
    XTable *m_tbTool = nullptr;
    // Where the look-ups on the pool answer; their failures are ignored.
    TaskContext *m_tasks = nullptr;
    WifiTest *m_wifitest = nullptr;
    // Listed tools in the order they were added: serial and record.
    QList<QPair<QString, Record>> m_conns;
    QSet<QString> m_refreshing_sns;
    QString m_tor_unit_text;
    QString m_info_url;
};
