#pragma once
// Network look-ups of the host: interface and gateway, the outbound local
// address, a peer's MAC from the ARP table, the Wi-Fi link and a ping round
// trip. The Wi-Fi helpers read Windows netsh output; on other systems they
// give their empty results. Parsers are separate so canned output tests them.
// Every function may be called from any thread; those running commands block.

#include <QString>

#include <optional>

struct NetworkInfo
{
    std::optional<QString> ip;
    std::optional<QString> netmask;
    std::optional<QString> gateway;
};

// The first interface with an IPv4 address (loop-back interfaces last) and the
// default IPv4 gateway. When the interfaces cannot be listed, no address and
// no netmask (the reason logged as a warning); the gateway is still read.
NetworkInfo get_network_info();
// The default gateway from the text of /proc/net/route; with `iface`, only
// a route through that interface counts.
std::optional<QString> parse_proc_net_route(const QString &text, const QString &iface = {});

// True when `text` is a dotted-quad IPv4 address.
bool is_ipv4_address(const QString &text);

// The local IPv4 address of the route towards the probe address (nothing is
// sent), or `def`. On failure the reason is printed to the console.
std::optional<QString> get_host_ip(const std::optional<QString> &def = QStringLiteral("0.0.0.0"));
// The address whose route get_host_ip follows; a test without a default route
// sets a loop-back address. Must be an IPv4 address.
void set_host_ip_probe(const QString &ipv4);
QString host_ip_probe();

// Why no listening TCP socket can be opened on every IPv4 address at `port`
// as the tool server opens one (address reuse on), in the system's words;
// none when it can. The probe socket is closed again at once.
std::optional<QString> tcp_port_unusable(int port);

// The MAC text of `ip` in the ARP table: "" for a loop-back address, none
// when absent or when `ip` is not an IPv4 address. On Linux /proc/net/arp is
// read, the arp command only when that cannot be read.
std::optional<QString> get_arp_mac(const QString &ip);
// "arp -a" (Windows, MAC in column 2) or "arp -e -n" (column 3) output.
std::optional<QString> parse_arp_output(const QString &text, const QString &ip, bool windows);
// /proc/net/arp; an incomplete entry counts as absent.
std::optional<QString> parse_proc_net_arp(const QString &text, const QString &ip);

struct WlanLive
{
    bool live = false;
    QString name; // the interface's name when the output lists one
};
// "netsh wlan show interfaces": none when netsh cannot run.
std::optional<WlanLive> get_netsh_wlan_live();
WlanLive parse_wlan_interfaces(const std::optional<QString> &text);

// Default gateway of the live Wi-Fi interface.
std::optional<QString> get_netsh_wifi_gateway();
// "netsh interface ip show config name=<interface>".
std::optional<QString> parse_ip_config_gateway(const QString &text);

// Estimated RSSI in dBm for a Wi-Fi signal percentage (piecewise linear).
double wifi_signal_to_rssi(double s);

struct WifiRssi
{
    double rssi = 0; // dBm
    int signal = 0;  // percent
};
std::optional<WifiRssi> get_netsh_wifi_rssi();
std::optional<WifiRssi> parse_wifi_rssi(const QString &text);

// The kernel's wireless statistics (/proc/net/wireless, Linux): the first
// wireless interface with its signal level (dBm) and link quality (of 70,
// as percent). None when the host has no wireless interface.
struct WirelessStat
{
    QString iface;
    std::optional<WifiRssi> rssi; // none when the driver gives no level
};
std::optional<WirelessStat> get_proc_net_wireless();
std::optional<WirelessStat> parse_proc_net_wireless(const QString &text);
// The Wi-Fi gateway of the host: netsh on Windows, else the default route
// of the wireless interface of /proc/net/wireless.
std::optional<QString> get_wifi_gateway();

struct PingTime
{
    int ms = 0;
    QString line; // the reply line, stripped
};
// One ping of an IPv4 address; none on no reply or a target that is not an
// IPv4 address.
std::optional<PingTime> get_ping_time(const QString &target, int tmout_ms = 1000);
// Windows ping output: the line holding "ms TTL=".
std::optional<PingTime> parse_ping_reply(const QString &text);
// Linux (iputils) ping output: the line holding "time=... ms"; rounded up to
// whole ms, at least 1.
std::optional<PingTime> parse_linux_ping_reply(const QString &text);
