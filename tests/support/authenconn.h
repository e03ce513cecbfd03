#pragma once
// A tool server connection that sends the authentication request one second
// after it starts, as the station's tool connections do, and nothing else;
// for handlers that test the server or a simulated tool.
// Belongs to the server's thread.

#include "link/conn.h"
#include "link/mctimer.h"

class AuthenConn : public DumpableConn
{
public:
    using DumpableConn::DumpableConn;
    void start() override;
    void close() override;

    McTimerPtr timer;
};
