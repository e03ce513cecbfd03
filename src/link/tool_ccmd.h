#pragma once
// The protocol handler of the tool port. It registers at most MAX_COMM_CONNS
// connections: when they are all taken, newcomers wait in the listen backlog,
// and for each one that waits a connection that has not identified itself
// gives up its place: the one that has waited longest, once it has had a
// short grace after the authentication request (a tool answers it within
// milliseconds, a peer that only holds a place never does); else, while
// the port is rushed (many of its places taken within the last second) and
// an address holds more unidentified places than its share (a host that
// only opens sockets), the oldest of those beyond its share not yet asked,
// at once, so that a backlog of a thousand such sockets drains in moments
// rather than at the pace of the graces. A connection whose answer has come
// is never made to go.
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
    // The most connections registered at one time (closed ones count until
    // their kick-out); the online limit of 8 is the store's.
    static constexpr int MAX_COMM_CONNS = MAX_TOOL_CONNS + MAX_TOOL_HANDSHAKES;
    // How long after the authentication request a connection that has not
    // answered it may keep its place while a newcomer waits.
    static constexpr double SECS_ROOM_GRACE = 1;
    // Unidentified places one address may hold before those it holds
    // beyond them, not yet asked, give way to newcomers without waiting for
    // their grace: as many as tools could be online from it.
    static constexpr int ROOM_ADDR_SHARE = MAX_TOOL_CONNS;
    // Connections not yet asked (those of the last second) from which on
    // the port counts as rushed and the places beyond an address's share
    // go without a grace. Below it, tools that came in a burst behind such
    // an address, after its sockets were asked, are not made to go for
    // each other: the graces of those sockets make their room.
    static constexpr int ROOM_RUSH = MAX_COMM_CONNS / 2;
    // Connections not yet identified whose own lines are logged in full; the
    // ones beyond (a flood's) log theirs at debug level and are counted in
    // throttled lines.
    static constexpr int LOUD_UNAUTH_CONNS = MAX_TOOL_CONNS;

    explicit ToolConnManager(LoggerPtr logr = nullptr, int inp = default_inport);
    ~ToolConnManager() override;

    // ---- handler operations of the server ----
    std::shared_ptr<Conn> accept_sock(const QString &cid) override;
    bool has_room() const override;
    double room_due() const override;
    // Closes a connection that has not identified itself: the one that has
    // waited longest, once its grace is over, else, while the port is
    // rushed, the oldest not yet asked of those an address holds beyond its
    // share; reported at most once a
    // second (the owner's connection-limit report), with the count.
    bool make_room() override;
    // Also empties the registry and adds the request pump to the server's timers.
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
    // The request pump: time-outs, pauses and the next send of every queue.
    void manage_conn_comms();
    // When the pump next has work (monotonic seconds): now for a request to
    // send or a connection to remove, a waiting request's time-out or a
    // pause's end, infinity when every queue is empty. A close asked from
    // another thread is seen at the pump's next run.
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
        // The peer's address (the connection id without its port).
        QString addr;
    };

    Entry *entry_of(const Conn &conn);
    // When a connection not yet identified may be made to give its place up.
    static double room_time(const Entry &e);
    // The unidentified connection that has waited longest past its grace
    // and is not answering (bytes of it wait unread), or null.
    const Entry *past_grace(double t) const;
    // While the port is rushed, of the address holding the most
    // unidentified places beyond its share, the oldest connection beyond
    // the share not yet asked, or null.
    const Entry *crowd_oldest() const;
    // A fault of a connection: at `level`, or debug for a quiet one, whose
    // closure is counted instead (see remove_conn).
    void conn_fault(const Conn &conn, int level, const QString &msg);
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
    // The connection make_room is closing (its closure is reported there).
    const Conn *m_evicting = nullptr;
};
