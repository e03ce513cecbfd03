/*
 * Gathers host network facts: the first IPv4 interface and its mask, the default gateway, the
 * outgoing address, ARP MAC addresses, Wi-Fi signal and gateway, ping times, and whether a TCP
 * port can be bound. Each fact comes from system calls or the kernel's /proc tables where it can,
 * else from arp, ping or netsh output run through run_command and decoded by try_decode. The
 * parse_ functions take that text apart and return nullopt when a needed line or field is missing.
 * The get_ functions report failure as an empty optional, a default or an unset field, not as an
 * exception; only set_host_ip_probe throws. The probe address is the one piece of shared state,
 * guarded by its mutex.
 */
#include "core/hostnet.h"

#include "core/debug.h"
#include "core/hostutils.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::mutex g_probe_mutex;
// A documentation address: any routable address serves, nothing is sent.
QString g_probe = QStringLiteral("192.0.2.1");

QStringList words(const QString &line)
{
    // Splitting on runs of blanks with empty parts skipped means leading spaces give no empty
    // first field.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return line.split(blanks, Qt::SkipEmptyParts);
}

QStringList lines_of(const QString &text)
{
    // Accepts "\r\n", "\n" or a lone "\r", so command and /proc text split alike; a trailing break
    // leaves an empty last element.
    static const QRegularExpression breaks(QStringLiteral("\\r?\\n|\\r"));
    return text.split(breaks);
}

QString ntop(const in_addr &a)
{
    // The zeroed buffer makes a failed conversion yield an empty string.
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

// Closes on scope exit, so each early return in get_host_ip releases the descriptor.
class Socket
{
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

class IfAddrs
{
public:
    IfAddrs() : m_ok(::getifaddrs(&m_list) == 0) {}
    ~IfAddrs()
    {
        // The list is freed only when getifaddrs succeeded.
        if (m_ok) ::freeifaddrs(m_list);
    }
    IfAddrs(const IfAddrs &) = delete;
    IfAddrs &operator=(const IfAddrs &) = delete;
    bool ok() const { return m_ok; }
    const ifaddrs *list() const { return m_list; }

private:
    ifaddrs *m_list = nullptr;
    bool m_ok;
};

// nullopt only when the file cannot be opened; an empty file gives an empty string.
std::optional<QString> read_text_file(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(f.readAll());
}

// On Windows, nullopt only when netsh did not start; undecodable output becomes an empty string,
// which the wlan parsers treat as not live. Elsewhere it is always nullopt.
std::optional<QString> run_netsh(const QStringList &args)
{
#ifdef Q_OS_WIN
    const CommandResult r = run_command(QStringLiteral("netsh"), args);
    if (!r.started) return std::nullopt;
    return try_decode(r.output).value_or(QString());
#else
    Q_UNUSED(args);
    return std::nullopt;
#endif
}

} // namespace

bool is_ipv4_address(const QString &text)
{
    in_addr a;
    // inet_pton takes only the dotted-quad form; the round-trip comparison also requires every
    // character to be Latin-1.
    return ::inet_pton(AF_INET, text.toLatin1().constData(), &a) == 1 &&
           text == QString::fromLatin1(text.toLatin1());
}

std::optional<QString> parse_proc_net_route(const QString &text, const QString &iface)
{
    const QStringList ls = lines_of(text);
    // Row 0 is the column header. The destination 00000000 is the default route, an empty iface
    // accepts any interface, and the first matching row wins.
    for (qsizetype i = 1; i < ls.size(); ++i) {
        const QStringList f = words(ls.at(i));
        if (f.size() < 4 || f.at(1) != QLatin1String("00000000")) continue;
        if (!iface.isEmpty() && f.at(0) != iface) continue;
        bool ok1 = false, ok2 = false;
        // Fields are hex: a gateway of "0101A8C0" is 0xC0A80101, whose bytes from the lowest give
        // 192.168.1.1.
        const uint gw = f.at(2).toUInt(&ok1, 16);
        const uint flags = f.at(3).toUInt(&ok2, 16);
        const uint RTF_UP_ = 0x1, RTF_GATEWAY_ = 0x2;
        // Both the up and gateway flags must be set; a route lacking either is skipped.
        if (!ok1 || !ok2 || (flags & (RTF_UP_ | RTF_GATEWAY_)) != (RTF_UP_ | RTF_GATEWAY_))
            continue;
        // The kernel prints the address in host byte order of a little-endian
        // word: the first octet is the lowest byte.
        return QStringLiteral("%1.%2.%3.%4")
            .arg(gw & 0xff)
            .arg((gw >> 8) & 0xff)
            .arg((gw >> 16) & 0xff)
            .arg((gw >> 24) & 0xff);
    }
    return std::nullopt;
}

NetworkInfo get_network_info()
{
    NetworkInfo info;
    IfAddrs addrs;
    // When listing fails, the address stays unset, but the gateway is still read below.
    if (!addrs.ok())
        peekwarn(QStringLiteral("Cannot list the network interfaces: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
    // The system lists loop-back first on Linux and last on Windows; the
    // station wants the first real interface either way.
    for (int pass = 0; pass < 2 && !info.ip && addrs.ok(); ++pass) {
        for (const ifaddrs *a = addrs.list(); a; a = a->ifa_next) {
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
            const bool loop = (a->ifa_flags & IFF_LOOPBACK) != 0;
            // Pass 0 takes only non-loopback entries; pass 1 runs, taking loopback, only when pass
            // 0 found none.
            if (loop != (pass == 1)) continue;
            info.ip = ntop(reinterpret_cast<const sockaddr_in *>(a->ifa_addr)->sin_addr);
            if (a->ifa_netmask)
                info.netmask =
                    ntop(reinterpret_cast<const sockaddr_in *>(a->ifa_netmask)->sin_addr);
            break;
        }
    }
    // The gateway is read apart from the chosen interface; without /proc/net/route it stays unset.
    if (const auto route = read_text_file(QStringLiteral("/proc/net/route")))
        info.gateway = parse_proc_net_route(*route);
    return info;
}

void set_host_ip_probe(const QString &ipv4)
{
    // Validation happens before the lock, so a bad address leaves the previous probe in place.
    if (!is_ipv4_address(ipv4))
        throw HostError(QStringLiteral("Not an IPv4 address: %1").arg(ipv4));
    std::lock_guard<std::mutex> lock(g_probe_mutex);
    g_probe = ipv4;
}

QString host_ip_probe()
{
    std::lock_guard<std::mutex> lock(g_probe_mutex);
    return g_probe;
}

std::optional<QString> get_host_ip(const std::optional<QString> &def)
{
    const QString probe = host_ip_probe();
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(80);
    ::inet_pton(AF_INET, probe.toLatin1().constData(), &peer.sin_addr);
    Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    QString reason;
    if (s.get() < 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
    } else if (::connect(s.get(), reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
    } else {
        sockaddr_in local{};
        socklen_t len = sizeof local;
        if (::getsockname(s.get(), reinterpret_cast<sockaddr *>(&local), &len) == 0)
            return ntop(local.sin_addr);
        reason = QString::fromLocal8Bit(std::strerror(errno));
    }
    // Each failure is printed on the console and the caller's default is returned, which may
    // itself be nullopt.
    console_print(QStringLiteral("get_host_ip failed: ") + reason);
    return def;
}

std::optional<QString> parse_arp_output(const QString &text, const QString &ip, bool windows)
{
    const QString head = ip + QLatin1Char(' ');
    for (const QString &line : lines_of(text)) {
        QString s = line;
        while (!s.isEmpty() && s.at(0).isSpace())
            s.remove(0, 1);
        if (!s.startsWith(head)) continue;
        const QStringList f = words(s);
        // The MAC is column 1 on Windows and column 2 otherwise; a matching line too short gives
        // nullopt without searching further.
        const int col = windows ? 1 : 2;
        if (f.size() <= col) return std::nullopt;
        return f.at(col);
    }
    return std::nullopt;
}

std::optional<QString> parse_proc_net_arp(const QString &text, const QString &ip)
{
    const QStringList ls = lines_of(text);
    for (qsizetype i = 1; i < ls.size(); ++i) {
        const QStringList f = words(ls.at(i));
        // The columns used are address, flags (hex, column 2) and hardware address (column 3); row
        // 0 is the header.
        if (f.size() < 4 || f.at(0) != ip) continue;
        bool ok = false;
        const uint flags = f.at(2).toUInt(&ok, 16);
        if (!ok || (flags & 0x2) == 0) // ATF_COM: the entry is complete
            return std::nullopt;
        return f.at(3);
    }
    return std::nullopt;
}

std::optional<QString> get_arp_mac(const QString &ip)
{
    // Loopback gives an empty string, meaning present but without a MAC, while invalid text gives
    // nullopt.
    if (ip.startsWith(QLatin1String("127."))) return QString();
    if (!is_ipv4_address(ip)) return std::nullopt;
#ifdef Q_OS_WIN
    const CommandResult r = run_command(QStringLiteral("arp"), {QStringLiteral("-a"), ip});
    const bool windows = true;
#else
    // Whenever /proc/net/arp can be read, its answer is final even if the address is absent; the
    // arp program is only the fallback for an unreadable table.
    if (const auto table = read_text_file(QStringLiteral("/proc/net/arp")))
        return parse_proc_net_arp(*table, ip);
    const QString arp = QStandardPaths::findExecutable(
        QStringLiteral("arp"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (arp.isEmpty()) return std::nullopt;
    const CommandResult r = run_command(arp, {QStringLiteral("-e"), QStringLiteral("-n"), ip});
    const bool windows = false;
#endif
    // A program that did not start or exited non-zero gives nullopt.
    if (!r.started || r.exit_code != 0) return std::nullopt;
    const auto text = try_decode(r.output);
    if (!text) return std::nullopt;
    return parse_arp_output(*text, ip, windows);
}

WlanLive parse_wlan_interfaces(const std::optional<QString> &text)
{
    WlanLive res;
    // Missing or empty text, or any listed marker anywhere in it, means no live connection.
    if (!text || text->isEmpty()) return res;
    for (const char *marker : {"wlansvc", "disconnected"})
        if (text->contains(QLatin1String(marker))) return res;
    if (text->contains(QStringLiteral("未连接")) || text->contains(QStringLiteral("中斷連線")))
        return res;
    for (const QString &line : lines_of(*text)) {
        const QString s = line.trimmed();
        if (!s.startsWith(QLatin1String("Name")) && !s.startsWith(QStringLiteral("名称")) &&
            !s.startsWith(QStringLiteral("名稱")))
            continue;
        const qsizetype colon = s.indexOf(QLatin1Char(':'));
        // The first name line without a colon means not live. With no name line at all the result
        // is live with an empty name, which get_netsh_wifi_gateway rejects.
        if (colon < 0) return res;
        res.live = true;
        res.name = s.mid(colon + 1).trimmed();
        return res;
    }
    res.live = true;
    return res;
}

std::optional<WlanLive> get_netsh_wlan_live()
{
    const auto out =
        run_netsh({QStringLiteral("wlan"), QStringLiteral("show"), QStringLiteral("interfaces")});
    if (!out) return std::nullopt;
    return parse_wlan_interfaces(out);
}

std::optional<QString> parse_ip_config_gateway(const QString &text)
{
    for (const QString &line : lines_of(text)) {
        if (!line.contains(QLatin1String("Default Gateway")) &&
            !line.contains(QStringLiteral("默认网关")) &&
            !line.contains(QStringLiteral("預設閘道")))
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        // The first matching line with a colon wins; the trimmed rest may be an empty string.
        return line.mid(colon + 1).trimmed();
    }
    return std::nullopt;
}

std::optional<QString> get_netsh_wifi_gateway()
{
    const auto live = get_netsh_wlan_live();
    if (!live || !live->live || live->name.isEmpty()) return std::nullopt;
    const auto out =
        run_netsh({QStringLiteral("interface"), QStringLiteral("ip"), QStringLiteral("show"),
                   QStringLiteral("config"), QStringLiteral("name=") + live->name});
    if (!out) return std::nullopt;
    return parse_ip_config_gateway(*out);
}

double wifi_signal_to_rssi(double s)
{
    // The bands are piecewise linear and meet at 80, 70, 40 and 20 (-50, -67, -80, -90 dBm): 75
    // gives -50 - 5 × 1.7 = -58.5, and anything below 20 stays at -90.
    if (s >= 80) return -30 - (100 - s);
    if (s >= 70) return -50 - (80 - s) * 1.7;
    if (s >= 40) return -67 - (70 - s) * (13.0 / 30.0);
    if (s >= 20) return -80 - (40 - s) * 0.5;
    return -90;
}

std::optional<WifiRssi> parse_wifi_rssi(const QString &text)
{
    const QStringList ls = lines_of(text);
    for (qsizetype i = 0; i < ls.size(); ++i) {
        const QString s = ls.at(i).trimmed();
        // The first line ending in "%" is taken as the signal line, and a bad number there ends
        // the search.
        if (!s.endsWith(QLatin1Char('%'))) continue;
        const qsizetype colon = s.indexOf(QLatin1Char(':'));
        if (colon < 0) return std::nullopt;
        bool ok = false;
        // The length leaves out the colon and the trailing "%": "Signal : 87%" gives 87, mapped to
        // -43.
        const int pct = s.mid(colon + 1, s.size() - colon - 2).trimmed().toInt(&ok);
        // Anything but a percentage is not the signal line.
        if (!ok || pct < 0 || pct > 100) return std::nullopt;
        WifiRssi r;
        r.signal = pct;
        r.rssi = wifi_signal_to_rssi(pct);
        const QString next = i + 1 < ls.size() ? ls.at(i + 1).trimmed() : QString();
        // A following "Rssi" line replaces the mapped value with the reported one; if it is
        // malformed, the whole result is nullopt.
        if (next.startsWith(QLatin1String("Rssi"))) {
            const qsizetype c2 = next.indexOf(QLatin1Char(':'));
            const int rssi = c2 < 0 ? 0 : next.mid(c2 + 1).trimmed().toInt(&ok);
            if (c2 < 0 || !ok) return std::nullopt;
            r.rssi = rssi;
        }
        return r;
    }
    return std::nullopt;
}

std::optional<WifiRssi> get_netsh_wifi_rssi()
{
    const auto out =
        run_netsh({QStringLiteral("wlan"), QStringLiteral("show"), QStringLiteral("interfaces")});
    if (!out) return std::nullopt;
    return parse_wifi_rssi(*out);
}

std::optional<WirelessStat> parse_proc_net_wireless(const QString &text)
{
    // Two header lines, then "iface: status link level noise ...", where
    // link and level may end in a point ("54.  -56.").
    const QStringList ls = lines_of(text);
    // Only the first interface line is used. When it has fewer than three fields, the interface is
    // still returned, with no signal.
    for (qsizetype i = 2; i < ls.size(); ++i) {
        const QString &line = ls.at(i);
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0) continue;
        const QString iface = line.left(colon).trimmed();
        const QStringList f = words(line.mid(colon + 1));
        WirelessStat st{iface, std::nullopt};
        if (f.size() >= 3) {
            const auto num = [](QString t, bool *ok) {
                if (t.endsWith(u'.')) t.chop(1);
                return t.toDouble(ok);
            };
            bool ok1 = false, ok2 = false;
            const double link = num(f.at(1), &ok1);
            const double level = num(f.at(2), &ok2);
            // A level of 0 or above is the driver's "unknown".
            if (ok1 && ok2 && level < 0)
                st.rssi = WifiRssi{level, int(std::clamp(link * 100.0 / 70.0, 0.0, 100.0))};
        }
        return st;
    }
    return std::nullopt;
}

std::optional<WirelessStat> get_proc_net_wireless()
{
    const auto text = read_text_file(QStringLiteral("/proc/net/wireless"));
    if (!text) return std::nullopt;
    return parse_proc_net_wireless(*text);
}

std::optional<QString> get_wifi_gateway()
{
#ifdef Q_OS_WIN
    return get_netsh_wifi_gateway();
#else
    // On Linux the gateway is the default route of the first interface in /proc/net/wireless.
    const auto st = get_proc_net_wireless();
    if (!st) return std::nullopt;
    const auto route = read_text_file(QStringLiteral("/proc/net/route"));
    if (!route) return std::nullopt;
    return parse_proc_net_route(*route, st->iface);
#endif
}

std::optional<PingTime> parse_ping_reply(const QString &text)
{
    for (const QString &line : lines_of(text)) {
        if (!line.contains(QLatin1String("ms TTL="))) continue;
        const QString s = line.trimmed();
        const qsizetype colon = s.indexOf(QLatin1Char(':'));
        const QStringList w = words(s.mid(colon + 1));
        if (colon < 0 || w.size() < 2) return std::nullopt;
        // The second word after the colon holds the time; "<" is turned into "=" so "time<1ms"
        // reads as 1.
        QString t = w.at(1);
        t.replace(QLatin1Char('<'), QLatin1Char('='));
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (eq < 0) return std::nullopt;
        t = t.mid(eq + 1);
        bool ok = false;
        // The last two characters ("ms") are dropped before reading the number.
        const int ms = t.left(t.size() - 2).toInt(&ok);
        if (!ok || ms < 0) return std::nullopt;
        return PingTime{ms, s};
    }
    return std::nullopt;
}

std::optional<PingTime> parse_linux_ping_reply(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("\\btime[=<]([0-9]+(?:\\.[0-9]+)?) ?ms\\b"));
    for (const QString &line : lines_of(text)) {
        const auto m = re.match(line);
        if (!m.hasMatch()) continue;
        // A time too long for an int is no answer the station waits for.
        const double v = m.captured(1).toDouble();
        if (!(v <= double(std::numeric_limits<int>::max()))) return std::nullopt;
        // Times are rounded up with a floor of 1 ms: 0.045 ms gives 1 and 12.3 ms gives 13.
        return PingTime{std::max(1, static_cast<int>(std::ceil(v))), line.trimmed()};
    }
    return std::nullopt;
}

std::optional<PingTime> get_ping_time(const QString &target, int tmout_ms)
{
    if (!is_ipv4_address(target)) return std::nullopt;
    // A zero or negative timeout becomes 1 ms, and the command itself is allowed five seconds more
    // than the timeout.
    const int tmout = std::max(1, tmout_ms);
#ifdef Q_OS_WIN
    const CommandResult r = run_command(QStringLiteral("ping"),
                                        {QStringLiteral("-n"), QStringLiteral("1"),
                                         QStringLiteral("-w"), QString::number(tmout), target},
                                        tmout + 5000);
#else
    const QString ping = QStandardPaths::findExecutable(QStringLiteral("ping"));
    if (ping.isEmpty()) return std::nullopt;
    // The Linux -W option takes whole seconds, rounded up: 1500 ms gives 2.
    const int secs = (tmout + 999) / 1000;
    const CommandResult r =
        run_command(ping,
                    {QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("1"),
                     QStringLiteral("-W"), QString::number(secs), target},
                    tmout + 5000);
#endif
    // A non-zero exit, as for no reply, gives nullopt.
    if (!r.started || r.exit_code != 0) return std::nullopt;
    const auto text = try_decode(r.output);
    if (!text) return std::nullopt;
#ifdef Q_OS_WIN
    return parse_ping_reply(*text);
#else
    return parse_linux_ping_reply(*text);
#endif
}

std::optional<QString> tcp_port_unusable(int port)
{
    // nullopt means binding and listening on every local address succeeded, for example a free
    // port; otherwise the text is the reason, such as "port out of range" for 0 or 70000.
    if (port < 1 || port > 65535) return QStringLiteral("port out of range");
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    const int one = 1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(uint16_t(port));
    int err = 0;
    // SO_REUSEADDR lets a port still held by closed connections count as usable.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0 ||
        ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 || ::listen(fd, 1) < 0)
        err = errno;
    ::close(fd);
    // errno is saved before close() so close cannot overwrite the reason, and the port is free
    // again by the time this returns.
    if (err) return QString::fromLocal8Bit(std::strerror(err));
    return std::nullopt;
}
