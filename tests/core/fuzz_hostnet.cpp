// Fuzz target for what the station reads from host commands and /proc files:
// the input is a command's raw output. It is decoded as the station decodes
// command output (every candidate encoding, then the remembering decoder) and
// handed to every parser. Whatever the bytes, nothing crashes, and what a
// parser gives back keeps its promise: a gateway read from the route table is
// an IPv4 address, a signal is a percentage, a ping time is a number of
// milliseconds the station can show.
#include "core/hostnet.h"
#include "core/hostutils.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok) std::abort();
}

void parse_all(const QString &text)
{
    if (const auto gw = parse_proc_net_route(text)) check(is_ipv4_address(*gw));

    // The addresses asked for: those of the seed files, and the first word of
    // the text, which a mutation may have put anywhere.
    QStringList ips{QStringLiteral("192.168.50.1"), QStringLiteral("192.168.50.77")};
    const QString first = text.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    if (!first.isEmpty()) ips << first.left(64);
    for (const QString &ip : ips) {
        (void)is_ipv4_address(ip);
        (void)parse_arp_output(text, ip, true);
        (void)parse_arp_output(text, ip, false);
        (void)parse_proc_net_arp(text, ip);
    }

    const WlanLive live = parse_wlan_interfaces(text);
    check(live.live || live.name.isEmpty());
    (void)parse_ip_config_gateway(text);

    if (const auto r = parse_wifi_rssi(text)) {
        check(r->signal >= 0 && r->signal <= 100);
        check(std::isfinite(r->rssi));
    }
    if (const auto p = parse_ping_reply(text)) check(p->ms >= 0);
    if (const auto p = parse_linux_ping_reply(text)) check(p->ms >= 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &enc : CommandDecoder::candidates())
        if (const auto text = decode_with(raw, enc)) parse_all(*text);
    if (const auto text = try_decode(raw)) parse_all(*text);
    return 0;
}
