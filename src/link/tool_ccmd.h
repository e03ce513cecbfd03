#pragma once
// The protocol handler of the tool port. What tells a tool from a peer that
// only holds a socket is its answer: a tool answers the station's identify
// question (the authentication request) within its answer time, such a peer
// never does. So a connection not yet identified waits in the lobby, which
// holds many of them cheaply (LOBBY_CONNS: a socket and its registry entry
// each, its deadlines kept there, no timer of the server's), and only a
// connection that has answered takes one of the MAX_COMM_CONNS places,
// which nothing takes from it to make room. The lobby asks each newcomer
// after SECS_START_COMM_DELAY, or at once while the port is rushed (more
// connections in the lobby than the port has places), and waits
// SECS_AUTHEN_TIMEOUT for its answer. A connection leaves the lobby before
// that only when the lobby is full and a newcomer waits in the listen
// backlog: the one that has waited longest since its question without
// answering is let go for it, once it has had SECS_ROOM_GRACE. So a tool
// behind any crowd that leaves it room in the lobby, from any addresses and
// from its own, reconnecting or not, is asked at once and gets in however
// late within its answer time it answers; behind a larger crowd that
// reconnects as it is let go, a tool that answers within SECS_ROOM_GRACE
// gets in. Until that, a full lobby leaves newcomers in the backlog.
// Connections not yet identified beyond the first few are quiet
// (Conn::quiet): what they would log is held until they answer, and they
// are counted in a line a second.
// It keeps each connection's request queue, sends the queued
// requests one at a time (the request pump, run on every server pass) and handles every frame a
// tool sends: the answers to the station's requests, the two handshake answers that identify the
// tool and bring it online, and the tool requests an online tool pushes (fastening results, curve
// points, sequence onsets, keep-alives, status flags). What the station makes of a tool is decided
// by the server's owner through ToolConnHooks. Everything here runs on the main worker's thread,
// inside the server's passes.

#include "core/floodgate.h"
#include "link/conndumper.h"
#include "link/tool_conn.h"
#include "link/tool_hooks.h"
#include "tooldata/specs.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class ToolConnManager : public ConnDumper
{
public:
    static constexpr int default_inport = 5000;
    // Connections being identified at once beside the online tools: a whole
    // line of tools coming back together after an outage (from one address,
    // behind a router) is taken in one go, and those over the online limit
    // hear of their refusal at once rather than one after another.
    static constexpr int MAX_TOOL_HANDSHAKES = 64;
    // The places: the most connections that have identified themselves at
    // one time (closed ones count until their kick-out); the online limit
    // of 8 is the store's. An answer that finds them all taken is refused.
    static constexpr int MAX_COMM_CONNS = MAX_TOOL_CONNS + MAX_TOOL_HANDSHAKES;
    // The most connections in the lobby at one time, as long as the
    // process may open that many descriptors beside FDS_KEPT_BESIDE (else
    // as many as it may, at least MAX_TOOL_HANDSHAKES).
    static constexpr int LOBBY_CONNS = 1024;
    // Descriptors the rest of the station (databases, logs, the gateway's
    // clients, Qt) may need beside the tool port's lobby and places.
    static constexpr int FDS_KEPT_BESIDE = 256;
    // Connections in the lobby beyond which the port counts as rushed and
    // asks newcomers at once: as many as it has places, so that a whole
    // line of tools coming back at once is asked as ever, after its first
    // second.
    static constexpr int ROOM_RUSH = MAX_COMM_CONNS;
    // With the lobby full, the least time since its identify question
    // before a connection is let go for a newcomer. A crowd larger than the
    // lobby that reconnects as it is let go goes round it at most once in
    // that time (some LOBBY_CONNS connections a second, rather than as fast
    // as the station can accept): a tool among it has that long to answer,
    // and one behind it in the backlog waits about that long for each
    // lobby's worth of the crowd ahead of it.
    static constexpr double SECS_ROOM_GRACE = 1;
    // Connections not yet identified whose lines are logged as they come;
    // those beyond (a flood's) are quiet: their lines are held until they
    // answer (written then, dropped if they never do), and they are
    // counted in a line every SECS_QUIET_REPORT.
    static constexpr int LOUD_UNAUTH_CONNS = MAX_TOOL_CONNS;
    static constexpr double SECS_QUIET_REPORT = 1;

    explicit ToolConnManager(LoggerPtr logr = nullptr, int inp = default_inport);
    ~ToolConnManager() override;

    // ---- handler operations of the server ----
    std::shared_ptr<Conn> accept_sock(const QString &cid) override;
    bool has_room() const override;
    double room_due() const override;
    // With a full lobby and a newcomer taken from the backlog, lets go the
    // connection in it that has waited longest since the identify question
    // without answering, once it has had SECS_ROOM_GRACE (let_go).
    bool make_room() override;
    // Also empties the registry, adds the request pump to the server's
    // timers and sizes the lobby by the descriptors the process may open
    // (raising its own limit towards what the lobby needs, within the
    // system's).
    void set_serv(TcpServer *serv) override;
    void close() override;
    void remove_conn(const std::shared_ptr<Conn> &conn) override;
    std::optional<QByteArray> resolve(Conn &conn, const QByteArray &raw) override;
    // Within a server pass, the fastening-data frames of all the tools are
    // kept (journalled) together and acknowledged at its end; news (curve
    // points, onsets, status flags) that comes after them is posted after
    // them, and any other frame first finishes those received before it, so
    // that the hooks hear of everything in the order it came.
    void receives_begin() override;
    void receives_done() override;

    // ---- request queue ----
    // Builds one queued request and appends it to the connection's queue; the
    // request data is `data` when given, else the kind's own. A full queue
    // (MAX_COMM_QUEUE) refuses it: logged at most once a second per
    // connection, and ToolCommError thrown.
    void add_conn_comm(ToolConn &conn, const QString &reqid,
                       const std::optional<QByteArray> &data = std::nullopt,
                       double timeout = SECS_COMMOM_TIMEOUT,
                       std::optional<double> pause = std::nullopt, const QString &name = QString(),
                       CommCallback callback = {}, const QVariant &args = QVariant());
    // Throws ToolCommError (logged as for add_conn_comm) unless the
    // connection's queue has room for `n` more requests: an operation of
    // several requests is queued whole or not at all.
    void check_comm_room(const ToolConn &conn, qsizetype n);
    // While one lives, the requests queued belong to the outside command
    // `cmd` (non-zero), which a newer one may replace.
    class CmdTag
    {
    public:
        CmdTag(ToolConnManager &m, quint64 cmd) : m_m(m), m_prev(m.m_cmd) { m.m_cmd = cmd; }
        ~CmdTag() { m_m.m_cmd = m_prev; }
        CmdTag(const CmdTag &) = delete;
        CmdTag &operator=(const CmdTag &) = delete;

    private:
        ToolConnManager &m_m;
        quint64 m_prev;
    };
    // Withdraws the unsent requests of the outside commands queued for the
    // connection, except those of a command already under way (the rest of a
    // job write that has begun goes on, so that the tool's job block is never
    // left half written). Returns how many were withdrawn.
    int withdraw_cmds(const ToolConn &conn);
    // The request pump: the lobby's questions, time-outs, pauses, the next
    // send of every queue and the count of quiet connections.
    void manage_conn_comms();
    // When the pump next has work (monotonic seconds): now for a request to
    // send or a connection to remove, a newcomer's question, a waiting
    // request's time-out, a pause's end or the next count of quiet
    // connections, infinity when nothing waits. A close asked from another
    // thread is seen at the pump's next run.
    double next_pump_time() const;
    // Removes the connections the server has closed from the registry.
    void kickout_conns();

    // Callbacks of the two block reads of the handshake.
    void keep_conn_sysdata(const ToolConnSp &conn, const CommAnswer &answer, const QVariant &args);
    void keep_conn_tooldata(const ToolConnSp &conn, const CommAnswer &answer, const QVariant &args);

    // Handles one whole frame; throws ConnResolveError for a protocol error.
    void parse_raw(const ToolConnSp &conn, QByteArrayView raw);

    // ---- owner and clocks ----
    // The hooks' owner; by default the server's owner, taken at set_serv.
    ToolConnHooks *worker() const { return m_worker; }
    void set_worker(ToolConnHooks *worker) { m_worker = worker; }
    // Monotonic seconds of the server (steady clock without one).
    double now() const;
    // Local date and time for the authentication request and the acknowledgement.
    void set_local_clock(std::function<QDateTime()> clock) { m_local_clock = std::move(clock); }
    QDateTime local_now() const;

    // ---- read access ----
    int registered() const { return int(m_conns.size()); }
    // Connections in the lobby (not identified; closed ones until their
    // kick-out), and the most it holds.
    int in_lobby() const;
    int lobby_size() const { return m_lobby_size; }
    // Whether the port is rushed (see ROOM_RUSH).
    bool rushed() const;
    QList<ToolConnSp> conns() const;
    // The connection's queue, or null when it is not registered.
    const std::deque<QueuedComm> *comm_queue(const Conn &conn) const;
    std::optional<double> atime(const Conn &conn) const;
    int kickout_size() const { return int(m_kickout.size()); }

private:
    struct Entry
    {
        ToolConnSp conn;
        double atime = 0;
        std::deque<QueuedComm> comm_queue;
        // The outside command whose request was sent last (0: none).
        quint64 started_cmd = 0;
        // Accepted; the authentication request sent (infinity: not yet).
        double ctime = 0;
        double asked = std::numeric_limits<double>::infinity();
    };

    Entry *entry_of(const Conn &conn);
    // Identified connections: the places taken.
    int places_taken() const;
    // When a connection in the lobby may first be let go for a newcomer,
    // `rush` telling whether the port is rushed at `t`: SECS_ROOM_GRACE
    // after its question, which a rush asks at once.
    static double room_time(const Entry &e, bool rush, double t);
    // The connection in the lobby that has waited longest past its grace
    // and is not answering (a whole frame of it waits unread), or null.
    const Entry *past_grace(double t) const;
    // Closes a connection of the lobby to make room; reported at most once
    // a second (the owner's connection-limit report), with the count.
    void let_go(const ToolConnSp &conn, double t);
    // A fault of a connection at `level` (held while it is quiet).
    void conn_fault(Conn &conn, int level, const QString &msg);
    // The line that counts the quiet connections, once SECS_QUIET_REPORT has
    // passed since the first it counts (and since the last line).
    void report_quiet(double t);
    // When report_quiet is due; infinity with nothing to count.
    double quiet_report_due() const;
    const Entry *entry_of(const Conn &conn) const;
    void pump_one(Entry &e, double t);
    void on_toolreq(const ToolConnSp &conn, Entry &e, QByteArrayView raw, double t);
    void on_fasn_data(const ToolConnSp &conn, QByteArrayView raw, double t);
    // Keeps, acknowledges, posts and then logs the gathered result frames,
    // and posts the news that came after them.
    void finish_fasn_frames();
    // Posts news now, or, while result frames of the pass wait to be kept,
    // after them (finish_fasn_frames).
    void post_news(std::function<void()> post);
    // Frames of these kinds (TOOLREQ_...) wait with the pass's results.
    static bool is_news_or_result(uint8_t kind);
    void on_curve(const ToolConnSp &conn, QByteArrayView raw);
    void on_keepalive(const ToolConnSp &conn, QByteArrayView raw, double t);
    void on_synmsg(const ToolConnSp &conn, QByteArrayView raw);
    void on_answer(const ToolConnSp &conn, Entry &e, QByteArrayView raw, double t);
    void check_answer(const ToolConnSp &conn, const QueuedComm &req, const CommAnswer &answer);
    void on_authenticated(const ToolConnSp &conn, Record auth);
    void on_acknowledged(const ToolConnSp &conn);
    void send_now(ToolConn &conn, QByteArrayView frame, double t);

    // A result frame received and checked, waiting for finish_fasn_frames.
    struct FasnFrame
    {
        ToolConnSp conn;
        QByteArray data; // the frame's data area
        int cur = 0;
        int resent = 0;
        uint32_t data_sn = 0; // the first current record's
        double t = 0;
        bool kept = false;
        quint64 token = 0;
    };

    ToolConnHooks *m_worker = nullptr;
    std::vector<FasnFrame> m_fasn;
    // News that came after the first `after` frames of m_fasn.
    struct NewsAfter
    {
        size_t after = 0;
        std::function<void()> post;
    };
    std::vector<NewsAfter> m_news_after;
    std::vector<FasnFrameKeep> m_fasn_keep;
    bool m_in_pass = false;
    std::vector<Entry> m_conns;
    std::vector<ToolConnSp> m_kickout;
    McTimerPtr m_comm_mngr_timer;
    std::function<QDateTime()> m_local_clock;
    FloodGate m_refusals;
    quint64 m_cmd = 0; // the command the requests queued now belong to
    // The connection let_go is closing (its closure is reported there).
    const Conn *m_evicting = nullptr;
    int m_lobby_size = LOBBY_CONNS;
    // Quiet connections since the last report_quiet: taken in, answered
    // (no longer quiet), let go for room, ended otherwise (timed out, hung
    // up, faulty).
    struct QuietCount
    {
        qint64 came = 0, answered = 0, let_go = 0, ended = 0;
        bool empty() const { return came == 0 && answered == 0 && let_go == 0 && ended == 0; }
    };
    void count_quiet(qint64 QuietCount::*what);
    QuietCount m_quiet;
    double m_quiet_since = 0; // the first counted since the last line
    double m_quiet_reported = -std::numeric_limits<double>::infinity();
};
