#pragma once
// Loopback ports for the tests that start servers and programs. Main thread.

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback port nobody listens on at the moment of the call.
inline int free_port()
{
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
