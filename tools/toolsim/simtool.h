#pragma once
// The protocol side of one simulated tool, without sockets: it takes each
// whole frame from the station and gives back the frames to answer with, and
// makes the tool's own requests (keep-alives now; fastening results, curve
// chunks and sequence onsets go through make_toolreq). One thread.

#include "toolsim/simframe.h"
#include "toolsim/simmemory.h"

#include <QByteArray>
#include <QList>
#include <QSet>

#include <cstdint>

class SimTool
{
public:
    // Message ids and request kinds as the tool sees them.
    enum : uint8_t { NOTIFY = 1, AUTHEN = 2, C_READ = 3, C_WRITE = 4, TOOLREQ = 11, CTRL = 21 };
    enum : uint8_t {
        REQ_FASN = 0,
        REQ_CURVE = 1,
        REQ_ONSET = 2,
        REQ_KEEPALIVE = 3,
        REQ_SYNMSG = 4
    };
    enum : uint8_t { CTRL_JOBSW = 21, CTRL_RESET = 22, CTRL_BCINP = 23, CTRL_PROC = 24 };

    explicit SimTool(const SimIdentity &id = SimIdentity());

    // The answers to one frame from the station (none for answers to the
    // tool's own requests and for frames it does not know).
    QList<QByteArray> handle(const simframe::Frame &frame);

    // A tool request of `kind` with its body.
    QByteArray make_toolreq(uint8_t kind, const QByteArray &body) const;
    // A keep-alive with a running count.
    QByteArray make_keepalive();

    SimMemory &memory() { return m_mem; }
    // The error byte of every write answer (0: done).
    uint8_t write_error = 0;
    // Process-control actions the tool refuses (answered with action + 100).
    QSet<uint8_t> refused_actions;
    // What the station answered to the tool's own requests.
    QList<simframe::Frame> station_answers;
    // Every frame the station sent, in order.
    QList<simframe::Frame> received;
    bool authenticated() const { return m_authenticated; }
    bool acknowledged() const { return m_acknowledged; }

private:
    QByteArray read_answer(const simframe::Frame &f) const;
    QByteArray write_answer(const simframe::Frame &f);
    QByteArray ctrl_answer(const simframe::Frame &f);

    SimMemory m_mem;
    uint32_t m_keepalives = 0;
    bool m_authenticated = false;
    bool m_acknowledged = false;
};
