#pragma once
// One simulated tool played over a blocking loopback socket, without an
// event loop: the thread that drives it decides when it reads and answers,
// so the thread's own queued events wait meanwhile. The thread that uses it.

#include "support/loopclient.h"
#include "toolsim/simframe.h"
#include "toolsim/simtool.h"

#include <chrono>
#include <functional>
#include <vector>

class BlockingSim
{
public:
    explicit BlockingSim(const SimIdentity &id = SimIdentity()) : tool(id) {}

    // Sends without delay, as a tool does: small frames back to back must not
    // wait for the station's acknowledgement of the first.
    bool connect_to(int port);
    // Reads and answers the station until `done` holds; false when `ms`
    // passes first or the station closes the connection.
    bool serve_until(const std::function<bool()> &done, int ms);
    // Through the handshake until the station has taken the tool online.
    bool online(int ms = 15000);
    bool send(const QByteArray &frame) { return client.send(frame); }
    // The station's answers to fastening data so far, and when each came.
    qsizetype acks() const { return tool.acks.size(); }
    std::vector<std::chrono::steady_clock::time_point> ack_times;
    bool closed() const { return m_eof; }

    LoopClient client;
    SimTool tool;

private:
    simframe::Decoder m_dec;
    bool m_eof = false;
};
