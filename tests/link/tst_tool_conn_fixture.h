#pragma once
// A tool server with the tool connection manager on a hand-driven clock, a
// recording stand-in for the main worker's hooks, and plain loopback sockets
// that play tools frame by frame.

#include "link/tcpserv.h"
#include "link/tool_ccmd.h"
#include "link/tool_codes.h"
#include "link/tool_frame.h"
#include "link/tool_msgs.h"
#include "support/logcapture.h"
#include "support/loopclient.h"
#include "tooldata/mdata.h"
#include "tooldata/tool_mdata.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>

// Records every hook call; what add_tool_conn and verify_tool_conn answer is
// set by the test.
class FakeHooks : public ToolConnHooks
{
public:
    void post_serv_conn_limit_reached(const QString &cid, int limit, qint64 refused) override
    {
        events << QStringLiteral("limit %1 %2 x%3").arg(cid).arg(limit).arg(refused);
    }
    void post_serv_same_tool_conn(const QString &sn, const QString &old_cid) override
    {
        events << QStringLiteral("same_sn %1 %2").arg(sn, old_cid);
    }
    std::optional<QString> verify_tool_conn(const ToolConnSp &conn, const Record &) override
    {
        events << QStringLiteral("verify %1").arg(conn->cid());
        return verify_error;
    }
    ToolConnAccept add_tool_conn(const ToolConnSp &conn) override
    {
        events << QStringLiteral("add %1").arg(conn->mid());
        if (on_add) return on_add(conn);
        return {};
    }
    void remove_tool_conn(const ToolConnSp &conn) override
    {
        events << QStringLiteral("remove %1 online=%2").arg(conn->mid()).arg(conn->online);
        removed << conn;
    }
    // Keeps the frames of every tool but those named in `refuse`; each call's
    // tools are noted in `keeps`. With `throw_after_keep` it throws once it
    // has kept them.
    void keep_fasn_frames(std::span<FasnFrameKeep> frames) override
    {
        QStringList sns;
        for (FasnFrameKeep &f : frames) {
            sns << f.conn->mid();
            f.kept = !refuse.contains(f.conn->mid());
        }
        keeps << sns;
        order << QStringLiteral("keep ") + sns.join(QLatin1Char(','));
        if (throw_after_keep) throw std::runtime_error("keep failed late");
    }
    void let_go_fasn_frames(std::span<FasnFrameKeep> frames) override
    {
        QStringList sns;
        for (const FasnFrameKeep &f : frames)
            sns << f.conn->mid() + (f.kept ? QStringLiteral("(kept)") : QString());
        order << QStringLiteral("let go ") + sns.join(QLatin1Char(','));
    }
    void post_fasn_data(const ToolConnSp &conn, const Record &fasn) override
    {
        order << QStringLiteral("fasn ") + conn->mid();
        if (on_post) on_post();
        this->fasn << fasn;
    }
    void post_fasn_resent_data(const ToolConnSp &conn, const QByteArray &records) override
    {
        order << QStringLiteral("resent ") + conn->mid();
        if (on_post) on_post();
        resent << records;
    }
    void post_fasn_curve(const ToolConnSp &conn, const QByteArray &chunk) override
    {
        order << QStringLiteral("curve ") + conn->mid();
        curves << chunk;
    }
    void post_seq_onset(const ToolConnSp &conn, const Record &onset) override
    {
        order << QStringLiteral("onset ") + conn->mid();
        onsets << onset;
    }
    void post_synmsg(const ToolConnSp &conn, uint32_t flags,
                     const std::optional<QString> &bc) override
    {
        order << QStringLiteral("synmsg ") + conn->mid();
        synmsgs << std::make_pair(flags, bc);
    }

    QStringList events;
    std::optional<QString> verify_error;
    std::function<ToolConnAccept(const ToolConnSp &)> on_add;
    QList<ToolConnSp> removed;
    QStringList refuse;
    bool throw_after_keep = false;
    QList<QStringList> keeps;
    // The result and news hooks in the order they were called.
    QStringList order;
    std::function<void()> on_post;
    QList<Record> fasn;
    QList<QByteArray> resent;
    QList<QByteArray> curves;
    QList<Record> onsets;
    QList<std::pair<uint32_t, std::optional<QString>>> synmsgs;
};

class Rig
{
public:
    explicit Rig(double idle_timeout = 60) : mngr(logger(), 0)
    {
        TcpServerOptions o = TcpServerOptions::defaults(false);
        o.conn_idle_timeout = idle_timeout;
        o.clock = [this] { return t; };
        serv = std::make_unique<TcpServer>(QList<ConnDumper *>{&mngr}, logger(), &hooks,
                                           QStringLiteral("127.0.0.1"), o);
        mngr.set_local_clock([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); });
        if (!serv->open()) qFatal("tool server did not open");
    }
    ~Rig() { serv->close(); }

    LoggerPtr logger() const { return log.logr(); }
    QStringList logs() const { return log.lines(); }
    int port() const { return serv->listening_port(&mngr); }
    // One server pass, the clock moved on by `dt` first (the request pump, a
    // timer of delay 0, runs only when the clock has moved).
    void pass(double dt = 1e-4)
    {
        t += dt;
        serv->select(0);
    }
    // The clock step for pass `i` of a wait that began with step `dt`: past
    // `passes` a loaded machine is only slow to deliver, so the sockets keep
    // being serviced while the clock barely moves and no deadline is reached
    // that the same test would not reach on an idle machine.
    static double step(int i, int passes, double dt)
    {
        return i < passes ? dt : std::min(dt, 1e-7);
    }
    // True while a wait of `passes` passes may go on: its passes, then up to
    // 30 s of real time for loopback delivery.
    static bool may_wait(int i, int passes, const QElapsedTimer &since)
    {
        return i < passes || since.elapsed() < 30000;
    }
    // Passes until `done` holds (loopback delivery takes a moment).
    bool pump(const std::function<bool()> &done, double dt = 1e-4)
    {
        QElapsedTimer since;
        since.start();
        for (int i = 0; may_wait(i, 2000, since); ++i) {
            pass(step(i, 2000, dt));
            if (done()) return true;
            QThread::usleep(500);
        }
        return false;
    }
    bool has_log(const QString &part) const { return log.has(part); }
    ToolConnSp conn_of(int local_port, const QString &addr = QStringLiteral("127.0.0.1")) const
    {
        const QString cid = mkcid(addr, local_port);
        for (const ToolConnSp &c : mngr.conns())
            if (c->cid() == cid) return c;
        return nullptr;
    }
    ToolConnSp conn_of(const LoopClient &c) const
    {
        return conn_of(c.local_port(), QString::fromLatin1(c.local_addr()));
    }

    double t = 1000.0;
    LogCapture log{LogCapture::LoggerOnly};
    FakeHooks hooks;
    ToolConnManager mngr;
    std::unique_ptr<TcpServer> serv;
};

// The 77-byte identity of a tool.
inline QByteArray authen_bytes(const QString &sn, int mac_last = 1, int ctrl_mode = 1)
{
    MemData md(authen_rsp_fldd());
    md.set(QStringLiteral("cver"), 1000);
    md.set(QStringLiteral("fwv"), 1013);
    md.set(QStringLiteral("mac"), QVariantList{0x02, 0x54, 0x41, 0x56, 0x4F, mac_last});
    md.set(QStringLiteral("sn"), sn);
    md.set(QStringLiteral("model"), QStringLiteral("T-M1"));
    md.set(QStringLiteral("name"), QStringLiteral("TOOL ") + sn);
    md.set(QStringLiteral("ctrl_mode"), ctrl_mode);
    return md.dumps();
}

inline QByteArray head_of(const QByteArray &frame)
{
    return frame.mid(FRAME_HEAD_SIZE, C_RW_HEAD_SIZE);
}

inline QByteArray fasn_record(uint32_t data_sn)
{
    MemData md(Fasn_Data_fldd());
    md.set(QStringLiteral("data_sn"), qint64(data_sn));
    md.set(QStringLiteral("fasten_torque"), qint64(12345));
    return md.dumps();
}

inline QByteArray toolreq(uint8_t kind, const QByteArray &body)
{
    return make_ccmd(CMSG_TOOLREQ, QByteArray(1, char(kind)) + body);
}

// A tool over a plain blocking loopback socket, answering like a real one
// unless the test answers itself.
class Peer
{
public:
    explicit Peer(QString sn = QStringLiteral("SN0001"), int mac_last = 1)
        : sn(std::move(sn)), mac_last(mac_last)
    {
    }

    bool connect(Rig &rig, int rcvbuf = 0) { return arrive(rig, rcvbuf) && taken(rig); }
    // Connects without waiting for the station to take the socket (it may
    // wait in the listen backlog).
    bool arrive(Rig &rig, int rcvbuf = 0)
    {
        return c.connect_to(rig.port(), rcvbuf, from.isEmpty() ? nullptr : from.constData());
    }
    // Runs passes until the station has taken the socket.
    bool taken(Rig &rig, int passes = 2000)
    {
        QElapsedTimer since;
        since.start();
        // A refused socket is closed by the station: no need to wait longer.
        for (int i = 0; Rig::may_wait(i, passes, since) && !eof && !rig.conn_of(c); ++i) {
            rig.pass(Rig::step(i, passes, 1e-4));
            buf += c.read_some(0, &eof);
            QThread::usleep(100);
        }
        conn = rig.conn_of(c);
        return conn != nullptr;
    }

    // The next whole frame from the station, reading for up to `wait_ms`
    // without running passes.
    std::optional<QByteArray> frame(int wait_ms = 200)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            const FrameSplit s = separate_frames(buf);
            if (!s.frames.isEmpty()) {
                const QByteArray f = s.frames.first().toByteArray();
                buf.remove(0, f.size());
                return f;
            }
            const int left = wait_ms - int(timer.elapsed());
            if (left <= 0 || eof) return std::nullopt;
            buf += c.read_some(left, &eof);
        }
    }
    // Runs passes until a frame arrives.
    std::optional<QByteArray> next(Rig &rig, int passes = 50)
    {
        QElapsedTimer since;
        since.start();
        for (int i = 0; Rig::may_wait(i, passes, since); ++i) {
            rig.pass(Rig::step(i, passes, 1e-4));
            if (auto f = frame(2)) return f;
            if (eof) break;
        }
        return std::nullopt;
    }
    // True once the station has closed the socket (nothing else may come first).
    bool closed_by_station(Rig &rig, int passes = 50)
    {
        QElapsedTimer since;
        since.start();
        for (int i = 0; Rig::may_wait(i, passes, since) && !eof; ++i) {
            rig.pass(Rig::step(i, passes, 1e-4));
            buf += c.read_some(2, &eof);
        }
        return eof;
    }
    bool send(const QByteArray &bytes) { return c.send(bytes); }

    // The answer a tool gives to one of the station's requests.
    QByteArray answer(const QByteArray &req) const
    {
        const uint8_t id = uint8_t(req[2]);
        const QByteArray data = req.mid(FRAME_HEAD_SIZE, uint8_t(req[3]) | (uint8_t(req[4]) << 8));
        switch (id) {
        case CMSG_AUTHEN:
            return make_ccmd(CMSG_AUTHEN, authen_bytes(sn, mac_last, ctrl_mode));
        case CMSG_NOTIFY:
            return make_ccmd(CMSG_NOTIFY, data.left(NOTIFY_SIZE));
        case CMSG_C_READ: {
            const CReadArgs a = decode_c_read_args(req);
            return make_ccmd(CMSG_C_READ, head_of(req) + block(a.block).mid(a.offset, a.length));
        }
        case CMSG_C_WRITE:
            return make_ccmd(CMSG_C_WRITE, head_of(req) + QByteArray(1, char(write_error)));
        case CMSG_CTRL:
            return make_ccmd(CMSG_CTRL, data.left(CTRL_RSP_SIZE));
        default:
            return {};
        }
    }
    QByteArray block(uint8_t number) const
    {
        if (number == BLOCK_ID2_SYS) {
            MemData md(ID2_Sys_fldd());
            md.set(QStringLiteral("Tool_SN"), sn);
            return md.dumps();
        }
        if (number == BLOCK_ID1_TOOL) {
            MemData md(ID1_Tool_fldd());
            md.set(QStringLiteral("User_Tool_Name"), QStringLiteral("TOOL ") + sn);
            md.set(QStringLiteral("Tool_Connect_Mode"), ctrl_mode);
            return md.dumps();
        }
        if (number == BLOCK_RT_INF) return QByteArray(BLOCK_RT_INF_SIZE, '\x09');
        if (number == BLOCK_SA_LIJOBS) return QByteArray(BLK_SA_LIJOBS_SIZE, '\x0a');
        const int job = number >= BLOCK_ID5_JOB_WITH_SEQ_ONSET
                            ? number - BLOCK_ID5_JOB_WITH_SEQ_ONSET
                            : number - BLOCK_ID5_JOB;
        QByteArray b(BLK_JOB_FULL_SIZE, '\0');
        for (int i = 0; i < b.size(); ++i)
            b[i] = char((i * 7 + job) & 0xFF);
        return b;
    }

    // Answers every request up to and including the acknowledgement; false
    // when the handshake stopped. `frames` collects the requests seen.
    bool handshake(Rig &rig, QList<QByteArray> *frames = nullptr)
    {
        rig.pass(SECS_START_COMM_DELAY + 0.001);
        for (int i = 0; i < 4; ++i) {
            const auto f = next(rig);
            if (!f) return false;
            if (frames) *frames << *f;
            send(answer(*f));
        }
        return conn && rig.pump([this] { return conn->online || !conn->sock.valid(); }) &&
               conn->online;
    }

    bool online(Rig &rig) { return connect(rig) && handshake(rig); }

    QString sn;
    int mac_last;
    // The loopback address it connects from; empty: 127.0.0.1.
    QByteArray from;
    int ctrl_mode = 1;
    uint8_t write_error = 0;
    LoopClient c;
    QByteArray buf;
    bool eof = false;
    ToolConnSp conn;
};
