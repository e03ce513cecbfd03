#pragma once
// A plain blocking client socket on loopback, playing the far end of a
// server under test. Belongs to the thread that uses it.

#include "link/socketfd.h"

#include <QByteArray>

class LoopClient
{
public:
    // `rcvbuf` > 0 shrinks the receive buffer before connecting.
    bool connect_to(int port, int rcvbuf = 0);
    int local_port() const;
    // Sends every byte; false when the socket fails first.
    bool send(const QByteArray &bytes);
    // What arrives within `wait_ms`; sets `eof` when the server closed.
    QByteArray read_some(int wait_ms, bool *eof = nullptr);

    SocketFd fd;
};
