#pragma once
// A plain blocking client socket on loopback, playing the far end of a
// server under test. Belongs to the thread that uses it.

#include "link/socketfd.h"

#include <QByteArray>

class LoopClient
{
public:
    // `rcvbuf` > 0 shrinks the receive buffer before connecting; `from`, a
    // loopback address such as "127.0.0.3", is the address connected from
    // (several peers on one machine), on a port below the system's
    // ephemeral range; else 127.0.0.1 and a port the system picks.
    bool connect_to(int port, int rcvbuf = 0, const char *from = nullptr);
    int local_port() const;
    // The address connected from, as text.
    QByteArray local_addr() const;
    // Sends every byte; false when the socket fails first.
    bool send(const QByteArray &bytes);
    // What arrives within `wait_ms`; sets `eof` when the server closed.
    QByteArray read_some(int wait_ms, bool *eof = nullptr);

    SocketFd fd;
};
