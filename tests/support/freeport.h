#pragma once
// Loopback ports for the tests that start servers and programs. Main thread.

#include "support/portranges.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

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
