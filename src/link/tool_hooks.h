#pragma once
// What the tool connection manager asks of its server's owner (the main
// worker): whether a tool may proceed and come online, and where the tool's
// results, curves, onsets and status flags go. The owner implements every
// hook; the manager calls them on the main worker's thread, in the order the
// tool's frames arrive.

#include "core/record.h"
#include "link/tcpserv.h"
#include "link/tool_conn.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

// A frame of fastening results kept and acknowledged, as the manager hands
// it on (hand_fasn_frame).
struct FasnFrameNews
{
    ToolConnSp conn;
    QByteArray data; // the frame's data area
    int cur = 0;
    int resent = 0;
    quint64 token = 0; // keep_fasn_frames'
    QByteArray answer; // the acknowledgement sent
    QString state;     // the connection's state when it was sent
};

// Decodes the frame's current records (a field out of range is logged),
// gives them and the re-sent records' bytes to `post` (none: not posted),
// which may take the records (move them out), and logs the records and the
// acknowledgement; any thread.
void deliver_fasn_frame(
    const FasnFrameNews &news,
    const std::function<void(QList<Record> &current, const QByteArray &resent)> &post);

// The owner's answer when a tool answers the connection acknowledgement.
struct ToolConnAccept
{
    // Set: the tool is refused with this text (the owner has reported it).
    std::optional<QString> error;
    // A registered tool's stored ID1 settings, written as its next request.
    std::optional<Record> settings;
};

// One fastening-data frame waiting to be kept (see keep_fasn_frames).
struct FasnFrameKeep
{
    ToolConnSp conn;
    QByteArrayView current; // `cur` current records, 250 bytes each
    int cur = 0;
    QByteArrayView resent; // `nres` re-sent records
    int nres = 0;
    // Set by the owner: whether the frame's records are kept (else it is
    // neither posted nor acknowledged), and what the owner wants to know of
    // them when they are posted (hand_fasn_frame's and post_fasn_frame's
    // token).
    bool kept = false;
    quint64 token = 0;
};

class ToolConnHooks : public TcpServerOwner
{
public:
    // A socket was refused because `limit` connections are registered.
    // Reported at most once a second: `refused` counts the sockets refused
    // since the last report, this one included.
    virtual void post_serv_conn_limit_reached(const QString &cid, int limit, qint64 refused) = 0;
    // A tool authenticated with the serial of the connection `old_cid`, which
    // is being closed.
    virtual void post_serv_same_tool_conn(const QString &sn, const QString &old_cid) = 0;
    // After the authentication answer: an error text refuses the tool.
    virtual std::optional<QString> verify_tool_conn(const ToolConnSp &conn, const Record &auth) = 0;
    // On the acknowledgement's answer.
    virtual ToolConnAccept add_tool_conn(const ToolConnSp &conn) = 0;
    // At the removal of a closed connection from the manager's registry.
    virtual void remove_tool_conn(const ToolConnSp &conn) = 0;
    // A fastening-data frame, before any of its records is posted or
    // acknowledged: `current` holds its `cur` current records and `resent`
    // its `nres` re-sent ones, 250 bytes each. false: the frame is neither
    // posted nor acknowledged, and the tool keeps its results to send them
    // again. The owner keeps the records (the result journal) here.
    virtual bool keep_fasn_frame(const ToolConnSp & /*conn*/, QByteArrayView /*current*/,
                                 int /*cur*/, QByteArrayView /*resent*/, int /*nres*/)
    {
        return true;
    }
    // The fastening-data frames that one server pass received from all its
    // tools, in the order they came, before any of them is posted or
    // acknowledged: the owner keeps each frame's records where they survive
    // the station (on disk: a tool deletes what is acknowledged) and sets
    // `kept` (and `token`). The frames it keeps are acknowledged after this
    // returns, all of them before any is logged. By default each frame is
    // taken alone by keep_fasn_frame.
    virtual void keep_fasn_frames(std::span<FasnFrameKeep> frames)
    {
        for (FasnFrameKeep &f : frames)
            f.kept = keep_fasn_frame(f.conn, f.current, f.cur, f.resent, f.nres);
    }
    // keep_fasn_frames threw: none of the frames is acknowledged (nor
    // handed on), whatever it kept; the owner lets go of what it holds for
    // them, since the tools send them again.
    virtual void let_go_fasn_frames(std::span<FasnFrameKeep> /*frames*/) {}
    // A current fastening result (FasnData).
    virtual void post_fasn_data(const ToolConnSp &conn, const Record &fasn) = 0;
    // Re-sent fastening results: whole 250-byte records, one after another.
    virtual void post_fasn_resent_data(const ToolConnSp &conn, const QByteArray &records) = 0;
    // A kept frame's results, after its acknowledgement: its current ones
    // (decoded) and its re-sent ones (empty for none), with the token
    // keep_fasn_frames gave it. By default each goes to the two hooks above.
    virtual void post_fasn_frame(const ToolConnSp &conn, const QList<Record> &current,
                                 const QByteArray &resent, quint64 /*token*/)
    {
        for (const Record &rec : current)
            post_fasn_data(conn, rec);
        if (!resent.isEmpty()) post_fasn_resent_data(conn, resent);
    }
    // A kept frame once its acknowledgement is out: its records are decoded,
    // posted (post_fasn_frame) and logged by deliver_fasn_frame. By default at
    // once; an owner may hand that to a thread of its own, frame after frame
    // in the order they come, so that the tool's next frame does not wait
    // for it.
    virtual void hand_fasn_frame(FasnFrameNews news);
    // Curve points: whole 15-byte points (possibly none).
    virtual void post_fasn_curve(const ToolConnSp &conn, const QByteArray &chunk) = 0;
    // A sequence onset (SeqOnset).
    virtual void post_seq_onset(const ToolConnSp &conn, const Record &onset) = 0;
    // Status flags, with the barcode when SYNMSG_BC is set.
    virtual void post_synmsg(const ToolConnSp &conn, uint32_t flags,
                             const std::optional<QString> &barcode) = 0;
};
