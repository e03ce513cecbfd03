/*
 * Fills the tool information page: a table with one row per connected tool, plus lines for the
 * station's version, disk use and network. On show, update_data copies each tool's connection
 * record from the store under its lock, adds or refills a row for each, and asks the window for
 * that tool's real-time block. The answers come back through on_tool_rt_info_read and fill the
 * counter, battery and temperature cells. m_conns lists the tools shown and m_refreshing_sns those
 * whose answer is still due; together they decide whether Refresh is enabled. Host look-ups go
 * through InfoListHost, and on_hidden empties everything so each show starts again from the store.
 */
#include "views/live/infolist.h"

#include "core/textlit.h"

#include "core/appdefs.h"
#include "core/appver.h"
#include "core/debug.h"
#include "core/env.h"
#include "core/hostutils.h"
#include "core/lang.h"
#include "qtx/base/basetask.h"
#include "qtx/fontset.h"
#include "qtx/xitemdelegate.h"
#include "qtx/xtable.h"
#include "store/store.h"
#include "tooldata/tool_mdata.h"
#include "tooldata/units.h"
#include "views/frame/appwin.h"
#include "views/live/infotexts.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QPushButton>

namespace {

// The column order must match the Col enum, because cells are addressed by those indexes. Each
// entry holds the title key, the alignment, the width and, for some columns, a sort key.
const QList<XColumn> &tool_cols()
{
    // Built once, on the first call, and shared by every page.
    static const QList<XColumn> cols = {
        {S("TOOL_NAME"), Qt::AlignLeft, 240, S("natsort")},
        {S("TOOL_SN"), Qt::AlignLeft, 180, S("natsort")},
        {S("TOOL_MODEL"), Qt::AlignLeft, 180, S("natsort")},
        {S("TOOL_PCBVER"), Qt::AlignLeft, 100},
        {S("TOOL_LCDVER"), Qt::AlignLeft, 100},
        {S("TOOL_MINMAXTOR"), Qt::AlignLeft, 180},
        {S("TOOL_MINMAXRPM"), Qt::AlignLeft, 140},
        {S("TOOL_CURCNT"), Qt::AlignRight, 115, S("value")},
        {S("TOOL_CUMCNT"), Qt::AlignRight, 115, S("value")},
        {S("TOOL_BAT"), Qt::AlignRight, 70},
        {S("TOOL_TEMP"), Qt::AlignRight, 70},
        {S("TOOL_MAC"), Qt::AlignLeft, 170},
        {S("TOOL_IP"), Qt::AlignLeft, 200},
    };
    return cols;
}

// Returns the hardware address of the first interface that carries ip, in lower case. Returns none
// when no interface carries it or when that interface reports no address.
std::optional<QString> platform_host_mac(const QString &ip)
{
    const QHostAddress addr(ip);
    for (const QNetworkInterface &nif : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry &e : nif.addressEntries())
            if (e.ip() == addr) {
                const QString mac = nif.hardwareAddress();
                // An interface with no hardware address gives none rather than an empty text.
                if (mac.isEmpty()) return std::nullopt;
                return mac.toLower();
            }
    return std::nullopt;
}

} // namespace

// The platform's host: the look-ups wrap the global host functions, and the QR-code setting comes
// from the vendor configuration.
InfoListHost InfoListHost::platform()
{
    InfoListHost h;
    // Disk use is measured on the system drive on Windows and on the root file system elsewhere.
    h.storage = [] {
#ifdef Q_OS_WIN
        return check_storage_space(S("C:\\"));
#else
        return check_storage_space(S("/"));
#endif
    };
    h.network_info = [] { return get_network_info(); };
    h.arp_mac = [](const QString &ip) { return get_arp_mac(ip); };
    h.host_mac = platform_host_mac;
    h.wifi_gateway = [] { return get_wifi_gateway(); };
    // The browser gets streams of its own: it may outlive the station.
    h.open_url = [](const QUrl &url) { ::open_url(url); };
    h.qrcode_link = VENDOR_CONFIG.vendor_qrcode_link;
    h.wifi_probes = WifiProbes::platform();
    return h;
}

InfoList::InfoList(AppWin *appwin, InfoListHost host, QWidget *parent)
    : BasePage(appwin, parent), m_host(std::move(host))
{
}

InfoList::~InfoList() = default;

// Serials come out in the order their tools were added, not the table's sort order.
QStringList InfoList::listed_sns() const
{
    QStringList sns;
    for (const auto &c : m_conns)
        sns.append(c.first);
    return sns;
}

// A linear search over m_conns; returns -1 when the serial is not listed.
qsizetype InfoList::conn_index(const QString &sn) const
{
    for (qsizetype i = 0; i < m_conns.size(); ++i)
        if (m_conns.at(i).first == sn) return i;
    return -1;
}

void InfoList::setup_ui()
{
    // The task context exists before the form is built, so look-ups started during setup already
    // have a receiver.
    m_tasks = new TaskContext(this);
    m_ui.setupUi(this);
}

void InfoList::retranslate_self()
{
    Ui_InfoList &u = m_ui;
    u.lbToolInfo->setText(fent(S("TOOLS_INFO")));
    u.btnRefresh->setText(fent(S("REFRESH")));
    u.btnWifiTest->setText(fent(S("WIFI_TEST")));
    u.lbConnCnt->setText(fent(S("TOOL_CONN_CNT")));
    u.lbAppInfo->setText(fent(S("APP_INFO")));
    u.lbAppVer->setText(fent(S("APP_VER")));
    u.lbDiskUsage->setText(fent(S("DISK_USAGE")));
    u.lbIp->setText(fent(S("NETWORK_IP")));
    u.lbMac->setText(fent(S("MAC_ADDR")));
    u.lbMask->setText(fent(S("SUBNET_MASK")));
    u.lbGateway->setText(fent(S("GATEWAY_IP")));
    // The torque unit shown is always the N.m text, in the current language.
    m_tor_unit_text = fent(S(TOR_UNITS[TOR_UNIT_NM]));
    m_info_url = fent(S("INFO_URL"));
    const QString qrimg = fent(S("INFO_QRCODE_IMG"));
    // Without an environment there is no resource path, so the button gets no icon.
    u.btnLink->setIcon(has_env() ? QIcon(res_path(qrimg, S("qrcode"))) : QIcon());
    if (!m_tbTool) return; // the first translation, while the form is built
    m_tbTool->retranslate();
    // Each torque cell keeps its range without the unit in the "tor_text" attribute. The cell is
    // rebuilt from that text and the new unit, so a change of language replaces the unit rather
    // than appending a second one.
    for (int row = 0; row < m_tbTool->row_cnt(); ++row) {
        XTableItem *it = m_tbTool->get_item(row, COL_TOR);
        if (it)
            it->set_value(it->attr(S("tor_text")).toString() + QLatin1Char(' ') + m_tor_unit_text);
    }
}

void InfoList::init_self()
{
    Ui_InfoList &u = m_ui;
    u.lbAppVerVal->setText(S("Version ") + S(APP_VER));
    connect(u.btnRefresh, &QPushButton::clicked, this, &InfoList::on_refresh);
    connect(u.btnWifiTest, &QPushButton::clicked, this, &InfoList::on_wifi_test);
    // Without the link, the button is not connected; the arrow cursor and the fixed hover border
    // keep it from looking clickable.
    if (m_host.qrcode_link) {
        connect(u.btnLink, &QPushButton::clicked, this, &InfoList::open_link);
    } else {
        u.btnLink->setCursor(Qt::ArrowCursor);
        u.btnLink->setStyleSheet(S("QPushButton::hover{border:2px solid #000;}"));
    }
    XTableOptions opts;
    opts.name = S("tbTool");
    opts.fent = [](const QString &key) { return fent(key); };
    opts.auto_tip = true;
    m_tbTool = new XTable(u.wxToolList, tool_cols(), opts);
    if (XTableAutoTooltip *tip = m_tbTool->tipper()) {
        tip->side_width = 20;
        tip->font_metrics = fontset().metrics(12);
    }
    // Rows are sorted by serial to begin with.
    m_tbTool->init_sorting(COL_SN);
    connect(m_tbTool, &QTableWidget::cellDoubleClicked, this, &InfoList::on_row_dblclicked);
    appwin()->add_debug_vars({{S("infolist"), QVariant::fromValue<QObject *>(this)}});
}

void InfoList::update_data()
{
    update_net_info();
    // The records are copied under the store's lock, and the rows are built after it is released.
    // Building a row calls into the window and the table.
    QList<Record> auths;
    {
        auto guard = store().mutex.scope();
        for (const ToolConnPtr &c : std::as_const(store().tool_conns))
            auths.append(c->auth());
    }
    for (const Record &auth : std::as_const(auths))
        add_conn_row(auth);
    // The table is sorted once, after all rows are in, rather than once per row.
    m_tbTool->sort_rows();
    update_disk_usage();
    update_conn_cnt();
    set_data_ready(true);
}

void InfoList::connect_signals()
{
    connect_shown(appwin(), &AppWin::signal_tool_conn_changed, this,
                  &InfoList::on_tool_conn_changed);
    connect_shown(appwin(), &AppWin::signal_tool_rt_info_read, this,
                  &InfoList::on_tool_rt_info_read);
}

// Rows, listed tools and pending answers are all dropped, so the next show rebuilds them from the
// store.
void InfoList::on_hidden()
{
    m_tbTool->remove_all();
    m_conns.clear();
    m_refreshing_sns.clear();
    set_data_ready(false);
}

void InfoList::add_conn_row(const Record &auth)
{
    const QString sn = auth.value(S("sn")).toString();
    // A connection notice queued before the map was copied can name a tool
    // already listed: its row is filled again in place.
    const qsizetype idx = conn_index(sn);
    // row stays -1 for a new tool, and also when a listed tool has no row; either way a row is
    // appended. insert_row returns the new row count, so the new row's index is one less.
    int row = -1;
    if (idx >= 0) {
        m_conns[idx].second = auth;
        row = m_tbTool->find_row(sn, COL_SN);
    } else {
        m_conns.append({sn, auth});
    }
    if (row < 0) row = m_tbTool->insert_row() - 1;
    const Record sys = auth_sys(auth);
    m_tbTool->set_item(row, COL_NAME, auth.value(S("repr_name")).toString());
    m_tbTool->set_item(row, COL_SN, sn);
    m_tbTool->set_item(row, COL_MODEL, auth.value(S("model")).toString());
    m_tbTool->set_item(
        row, COL_PCBVER,
        version_text(auth.value(S("fwv")).toLongLong(), auth.value(S("fwv_sa")).toLongLong()));
    m_tbTool->set_item(
        row, COL_LCDVER,
        version_text(auth.value(S("lcdv")).toLongLong(), auth.value(S("lcdv_sa")).toLongLong()));
    // The unit-free text is kept on the cell so retranslate_self can rebuild it.
    const QString tor_text = tool_tor_range_text(sys);
    XTableItem *tor =
        m_tbTool->set_item(row, COL_TOR, tor_text + QLatin1Char(' ') + m_tor_unit_text);
    tor->set_attr(S("tor_text"), tor_text);
    m_tbTool->set_item(row, COL_RPM, tool_rpm_range_text(sys));
    m_tbTool->set_item(row, COL_IP, auth.value(S("ip")).toString());
    // A nonzero macsum means the record's own MAC is shown. Otherwise the MAC is looked up by ARP
    // from the tool's address, and the cell stays empty until an answer comes.
    if (auth.value(S("macsum")).toLongLong() != 0)
        m_tbTool->set_item(row, COL_MAC, auth.value(S("mac")).toString());
    else
        get_arp_mac_task(sn, auth.value(S("ip")).toString());
    // The tool counts as refreshing until its real-time answer arrives, which keeps Refresh
    // disabled meanwhile.
    m_refreshing_sns.insert(sn);
    appwin()->read_tool_rt_info(sn);
}

void InfoList::remove_conn_row(const QString &sn)
{
    const qsizetype idx = conn_index(sn);
    if (idx < 0) return;
    m_conns.removeAt(idx);
    m_refreshing_sns.remove(sn);
    const int row = m_tbTool->find_row(sn, COL_SN);
    if (row < 0) {
        peekerr(QStringLiteral("infolist: no row of tool %1").arg(sn));
        return;
    }
    // The current-row mark is cleared before its row goes.
    if (m_tbTool->get_currow() == row) m_tbTool->clear_currow();
    m_tbTool->remove_row(row);
}

void InfoList::on_tool_rt_info_read(const QString &sn, const QByteArray &data)
{
    // An answer for a tool that is no longer listed fills nothing, but it still clears its pending
    // mark.
    if (conn_index(sn) >= 0) {
        const int row = m_tbTool->find_row(sn, COL_SN);
        const std::optional<RtInfoTexts> t = rt_info_texts(data);
        if (row < 0) {
            peekerr(QStringLiteral("infolist: no row of tool %1").arg(sn));
        } else if (!t) {
            // A short answer fills nothing; the cells keep what they showed.
            peekwarn(QStringLiteral("infolist: real-time info of %1 has %2 bytes")
                         .arg(sn)
                         .arg(data.size()));
        } else {
            m_tbTool->set_item(row, COL_CURCNT, t->cur_cnt);
            m_tbTool->set_item(row, COL_CUMCNT, t->cum_cnt);
            m_tbTool->set_item(row, COL_BAT, t->bat);
            m_tbTool->set_item(row, COL_TEMP, t->temp);
        }
    }
    m_refreshing_sns.remove(sn);
    update_refresh_button();
}

void InfoList::on_refresh()
{
    // Every tool is marked pending before any request goes out. The button state computed from the
    // set then counts all of them.
    for (const auto &c : std::as_const(m_conns))
        m_refreshing_sns.insert(c.first);
    for (const auto &c : std::as_const(m_conns))
        appwin()->read_tool_rt_info(c.first);
    update_refresh_button();
}

void InfoList::update_refresh_button()
{
    // Enabled only when tools are listed and no answer is due. With no tools it is disabled.
    m_ui.btnRefresh->setEnabled(!m_conns.isEmpty() && m_refreshing_sns.isEmpty());
}

void InfoList::update_conn_cnt()
{
    m_ui.lbConnCntVal->setText(QString::number(m_conns.size()));
    update_refresh_button();
}

void InfoList::on_tool_conn_changed(bool connected, const Record &auth)
{
    // Changes arriving while the page is hidden are ignored; the next show reads the store afresh.
    if (!isVisible()) return;
    const QString sn = auth.value(S("sn")).toString();
    if (connected) {
        add_conn_row(auth);
        // Only an added row needs a new sort; a removal keeps the order.
        m_tbTool->sort_rows();
    } else {
        remove_conn_row(sn);
    }
    update_conn_cnt();
}

void InfoList::get_arp_mac_task(const QString &sn, const QString &ip)
{
    // The look-up is copied into the task, so the pool thread does not read m_host.
    auto lookup = m_host.arp_mac;
    if (!lookup) return;
    const QString addr = ip.left(ip.lastIndexOf(QLatin1Char(':')));
    start_task(
        [addr, lookup] { return lookup(addr); },
        {m_tasks, [this, sn](const std::optional<QString> &mac) { update_conn_ip_mac(sn, mac); }});
}

void InfoList::update_conn_ip_mac(const QString &sn, const std::optional<QString> &mac)
{
    // Late answers are dropped when the page is hidden, when the MAC is empty or absent, or when
    // the tool has gone.
    if (!isVisible()) return;
    if (!mac || mac->isEmpty() || conn_index(sn) < 0) return;
    const int row = m_tbTool->find_row(sn, COL_SN);
    if (row < 0) {
        peekerr(QStringLiteral("infolist: no row of tool %1").arg(sn));
        return;
    }
    m_tbTool->set_item(row, COL_MAC, *mac);
}

void InfoList::update_net_info()
{
    auto lookup = m_host.network_info;
    if (!lookup) return;
    start_task([lookup] { return lookup(); },
               {m_tasks, [this](const NetworkInfo &n) { on_net_info(n); }});
}

void InfoList::on_net_info(const NetworkInfo &n)
{
    if (!isVisible()) return;
    // The address shown is the server's from the store, not the interface's. A difference is only
    // logged, and the MAC is looked up for the server's address.
    const QString host_ip = store().host_ip;
    if (n.ip && *n.ip != host_ip)
        peekwarn(QStringLiteral("infolist: server address %1, first interface address %2")
                     .arg(host_ip, *n.ip));
    m_ui.lbIpVal->setText(host_ip);
    const std::optional<QString> mac = m_host.host_mac ? m_host.host_mac(host_ip) : std::nullopt;
    m_ui.lbMacVal->setText(mac.value_or(QString()));
    m_ui.lbMaskVal->setText(n.netmask.value_or(QString()));
    m_ui.lbGatewayVal->setText(n.gateway.value_or(QString()));
}

void InfoList::update_disk_usage()
{
    const std::optional<StorageSpace> sp = m_host.storage ? m_host.storage() : std::nullopt;
    if (!sp) {
        m_ui.lbDiskUsageVal->clear();
        return;
    }
    m_ui.lbDiskUsageVal->setText(
        fent(S("DISK_USAGE_VOL"), {{S("used"), sp->used_gb}, {S("used_ratio"), sp->used_pct}}));
    // The device's warning threshold, in percent, defaults to 80. At 85% used with that threshold,
    // the text turns amber; at 79% it stays white.
    const qint64 warn = store().device.value(S("diskfull_warning"), 80).toLongLong();
    m_ui.lbDiskUsageVal->setStyleSheet(sp->used_pct >= warn ? S("color:#F5AB35") : S("color:#fff"));
}

void InfoList::on_wifi_test()
{
    const std::optional<QString> gw = m_host.wifi_gateway ? m_host.wifi_gateway() : std::nullopt;
    // A missing or empty gateway means no Wi-Fi connection, so a warning box opens instead of the
    // test.
    if (!gw || gw->isEmpty()) {
        appwin()->open_warnbox(fent(S("WIFI_NOT_CONN")), fent(S("ERRs")));
        return;
    }
    // The dialog is made once at 680 by 480; later tests reuse it with the current gateway.
    if (!m_wifitest)
        m_wifitest = new WifiTest(this, *gw, 680, 480, m_host.wifi_probes);
    else
        m_wifitest->set_ip(*gw);
    m_wifitest->open();
}

void InfoList::open_link()
{
    if (m_host.open_url) m_host.open_url(QUrl(m_info_url));
}

void InfoList::on_row_dblclicked(int row, int)
{
    const QString sn = m_tbTool->get_item_value(row, COL_SN).toString();
    // Rows without a serial open nothing.
    if (!sn.isEmpty()) appwin()->goto_tool_conf_page(sn);
}
