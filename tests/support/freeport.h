#pragma once
// Loopback ports for the tests that start servers and programs. Main thread.

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>

// The first port the system hands out on its own (the start of its
// ephemeral range).
inline int ephemeral_low()
{
    int low = 32768;
    if (FILE *f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d", &low) != 1) low = 32768;
        std::fclose(f);
    }
    return low;
}

// The 16,384 ports just below the ephemeral range belong to the test
// clients that bind their own port (LoopClient); free_port() hands out the
// 8,192 below those.
inline int client_ports_low()
{
    return std::max(1024, ephemeral_low() - 16384);
}

// A port nobody holds at the moment of the call, for a server that a test
// starts in another process. It is never one the system could hand to an
// outgoing connection meanwhile: a port from the ephemeral range, free when
// asked, could be taken as the local end of any other test's connection
// before the program listens, and its server would then never start. Tests
// running side by side pick at random, so that they rarely try the same one.
inline int free_port()
{
    const int high = client_ports_low();
    const int low = std::max(1024, high - 8192);
    for (int tries = 0; tries < 4 * (high - low); ++tries) {
        const int p = low + int(QRandomGenerator::global()->bounded(high - low));
        QTcpServer s;
        if (s.listen(QHostAddress::AnyIPv4, quint16(p))) return p;
    }
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Whether something accepts connections on the loopback port.
inline bool port_open(int port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    return s.waitForConnected(200);
}
