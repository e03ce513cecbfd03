#pragma once
// The main window's options for a test: in a window of its own, its output
// left where it is, the tool server and the Modbus gateway on free loopback
// ports.

#include "shell/mainwin.h"

inline MainWinOptions test_win_options()
{
    MainWinOptions o;
    o.redirect_stdio = false;
    o.fullscreen = false;
    o.host_ip = QStringLiteral("127.0.0.1");
    o.tool_port = 0;
    o.mbus_port = 0;
    return o;
}
