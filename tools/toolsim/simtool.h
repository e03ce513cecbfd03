#pragma once
// The protocol side of one simulated tool, without sockets: it takes each
// whole frame from the station and gives back the frames to answer with, and
// makes the tool's own requests: keep-alives, fastening results (kept until the
// station acknowledges them, and re-sent), curve chunks, sequence onsets,
// status flags, and answers nobody asked for. One thread.

#include "toolsim/simframe.h"
#include "toolsim/simmemory.h"
#include "toolsim/simrecords.h"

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
    // Process-control actions the tool keeps a state of.
    enum : uint8_t { PROC_TOOL_EN = 6, PROC_TOOL_DIS = 7, PROC_FIND = 12 };

    explicit SimTool(const SimIdentity &id = SimIdentity());

    // The answers to one frame from the station (none for answers to the
    // tool's own requests and for frames it does not know).
    QList<QByteArray> handle(const simframe::Frame &frame);

    // A tool request of `kind` with its body.
    QByteArray make_toolreq(uint8_t kind, const QByteArray &body) const;
    // A keep-alive with a running count.
    QByteArray make_keepalive();
    // A fastening-data request: the current records, then the re-sent ones.
    QByteArray make_fasn(const QList<QByteArray> &current,
                         const QList<QByteArray> &resent = {}) const;
    // The next result, with a fresh data serial; kept until acknowledged.
    QByteArray make_result(simrec::FasnResult r = simrec::FasnResult());
    // Results not yet acknowledged, the oldest first and at most `max` of
    // them, as re-sent records (none current); empty when there is nothing
    // to re-send.
    QByteArray make_resent_unacked(int max = MAX_RESENT_PER_FRAME);
    static constexpr int MAX_RESENT_PER_FRAME = 200;
    QByteArray make_curve(uint8_t step, uint16_t first_sn, int points) const;
    QByteArray make_onset(const simrec::Onset &o = simrec::Onset()) const;
    QByteArray make_synmsg(uint32_t flags, const QString &barcode = QString()) const;
    // A well-formed answer of `msgid` to a request the station never sent.
    QByteArray make_unsolicited(uint8_t msgid) const;

    SimMemory &memory() { return m_mem; }
    const SimMemory &memory() const { return m_mem; }
    // The error byte of every write answer (0: done).
    uint8_t write_error = 0;
    // Process-control actions the tool refuses (answered with action + 100).
    QSet<uint8_t> refused_actions;
    // Disabled by the station's tool-disable command until its enable
    // command (a backup or restore brackets its exchanges with the two).
    bool disabled = false;
    // Find (paging) commands taken: the tool beeps for each.
    int finds = 0;
    // Off: the frames below (received, station_answers, acks) are not kept,
    // for a long run at full rate; the counts stay exact.
    bool keep_history = true;
    // What the station answered to the tool's own requests.
    QList<simframe::Frame> station_answers;
    // Every frame the station sent, in order.
    QList<simframe::Frame> received;
    // The station's answers to fastening data, in order.
    struct Ack
    {
        uint8_t current = 0;
        uint8_t resent = 0;
        uint32_t data_sn = 0;
    };
    QList<Ack> acks;
    // Acknowledgements of fastening data taken, kept or not.
    qsizetype acks_taken = 0;
    // Results sent as current and not yet acknowledged, and those re-sent.
    QList<QByteArray> unacked;
    QList<QByteArray> resending;
    uint32_t next_data_sn = 1;
    // A new connection: the handshake starts over. Results kept: those
    // re-sent on the old connection and not acknowledged wait again, before
    // the ones sent after them.
    void new_session()
    {
        m_authenticated = false;
        m_acknowledged = false;
        unacked = resending + unacked;
        resending.clear();
    }
    // Results made so far, and those acknowledged.
    qsizetype results_sent() const { return qsizetype(next_data_sn) - 1; }
    qsizetype results_acked() const { return results_sent() - unacked.size() - resending.size(); }
    // The data serials not acknowledged, in ascending order.
    QList<uint32_t> unacked_sns() const;
    bool authenticated() const { return m_authenticated; }
    bool acknowledged() const { return m_acknowledged; }

private:
    QByteArray read_answer(const simframe::Frame &f) const;
    QByteArray write_answer(const simframe::Frame &f);
    QByteArray ctrl_answer(const simframe::Frame &f);
    void take_answer(const simframe::Frame &f);

    SimMemory m_mem;
    uint32_t m_keepalives = 0;
    bool m_authenticated = false;
    bool m_acknowledged = false;
};
