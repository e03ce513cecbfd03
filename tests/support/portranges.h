#pragma once
// The loopback port ranges the tests keep apart: the system's ephemeral
// range for the connections it numbers itself, the test clients' own below
// it, and below those the ports free_port() hands to servers. Header only,
// without Qt.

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
