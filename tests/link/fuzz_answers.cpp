// Fuzz target for what a tool answers: one connection of the tool connection
// manager, with the station's requests really queued and sent, takes a script
// of answers, raw receives and tool requests. Whatever the tool sends, the
// manager either accepts an answer or refuses it with ConnResolveError (the
// connection would be closed), the block data handed to callbacks is decoded
// with the block's own codec, and nothing is read past what arrived.
//
// Input: records of [op][length, 2 bytes little-endian][body].
//   op % 6 = 0: answer to the request at the head of the queue (its message id)
//            1: the body as one receive (cut into frames by the manager)
//            2: queue a station request chosen by the body
//            3: a tool request frame with the body as its data
//            4: move the clock on by body[0] / 100 s and run the request pump
//            5: a frame with message id body[0] and the rest as its data
#include "link/tcpserv.h"
#include "link/tool_ccmd.h"
#include "link/tool_codes.h"
#include "link/tool_frame.h"
#include "link/tool_hooks.h"
#include "link/tool_msgs.h"
#include "tooldata/mdata.h"
#include "tooldata/tool_mdata.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

namespace {

void check(bool ok)
{
    if (!ok) std::abort();
}

class Hooks : public ToolConnHooks
{
public:
    void post_serv_conn_limit_reached(const QString &, int, qint64) override {}
    void post_serv_same_tool_conn(const QString &, const QString &) override {}
    std::optional<QString> verify_tool_conn(const ToolConnSp &, const Record &auth) override
    {
        check(auth.contains(QStringLiteral("ip")));
        return std::nullopt;
    }
    ToolConnAccept add_tool_conn(const ToolConnSp &conn) override
    {
        // A tool whose blocks were read and kept is taken in.
        check(conn->auth().contains(QStringLiteral("sys")));
        check(conn->auth().contains(QStringLiteral("tool")));
        return {};
    }
    void remove_tool_conn(const ToolConnSp &) override {}
    void post_fasn_data(const ToolConnSp &, const Record &) override {}
    void post_fasn_resent_data(const ToolConnSp &, const QByteArray &records) override
    {
        check(records.size() % BLK_FASN_DATA_SIZE == 0);
    }
    void post_fasn_curve(const ToolConnSp &, const QByteArray &chunk) override
    {
        check(chunk.size() % BLK_FASN_CURVE_SIZE == 0);
        parse_curve_chunk(chunk);
    }
    void post_seq_onset(const ToolConnSp &, const Record &) override {}
    void post_synmsg(const ToolConnSp &, uint32_t flags, const std::optional<QString> &bc) override
    {
        check(!bc || (flags & SYNMSG_BC));
    }
};

// What a reader of the block does with an accepted answer: its data is
// exactly what was asked, and decodes with the block's codec.
void decode_with(const MemData &md, const CommAnswer &a, qsizetype offset = 0)
{
    try {
        decode_checked(md, a.data, offset);
    } catch (const MemDataError &e) {
        check(e.kind() == MemDataError::ShortData);
    }
}

void read_callback(const ToolConnSp &, const CommAnswer &a, const QVariant &)
{
    const qint64 length = a.rec.value(QStringLiteral("length")).toLongLong();
    check(a.data.size() >= length);
    switch (a.rec.value(QStringLiteral("block")).toInt()) {
    case BLOCK_ID1_TOOL:
        decode_with(id1_tool_md(), a);
        break;
    case BLOCK_ID2_SYS:
        decode_with(id2_sys_md(), a);
        break;
    case BLOCK_RT_INF:
        decode_with(rt_inf_md(), a);
        break;
    case BLOCK_SA_LIJOBS:
        for (int j = 0; j < SA_JOB_BLOCKS; ++j) {
            decode_with(lijob_md(), a, lijob_offset(j));
            for (int q = 0; q < 4; ++q)
                decode_with(liseq_md(), a, liseq_offset(j, q));
        }
        break;
    default:
        // A job block part: the header and the sequences and steps it holds.
        decode_with(id5_job_md(), a);
        for (int q = 0; q < 2; ++q) {
            decode_with(id4_seq_md(), a, job_seq_offset(q));
            for (int s = 0; s < 5; ++s)
                decode_with(id3_step_md(), a, job_step_offset(q, s));
        }
        break;
    }
}

void ctrl_callback(const ToolConnSp &, const CommAnswer &a, const QVariant &)
{
    check(a.data.size() == CTRL_PARAMS_SIZE);
}

uint16_t u16(QByteArrayView b, qsizetype i)
{
    return i + 1 < b.size() ? uint16_t(uint8_t(b[i]) | (uint8_t(b[i + 1]) << 8)) : 0;
}

uint8_t u8(QByteArrayView b, qsizetype i)
{
    return i < b.size() ? uint8_t(b[i]) : 0;
}

void queue_request(ToolConn &conn, QByteArrayView body)
{
    switch (u8(body, 0) % 8) {
    case 0:
        conn.cread(u8(body, 1), u16(body, 2) % (BLK_SA_LIJOBS_SIZE + 1), u16(body, 4),
                   read_callback);
        break;
    case 1:
        conn.read_rt_info(read_callback);
        break;
    case 2:
        conn.read_sa_lijobs(read_callback);
        break;
    case 3:
        conn.switch_sa_job(u8(body, 1), u8(body, 2), ctrl_callback);
        break;
    case 4:
        conn.set_procctrl(u8(body, 1), ctrl_callback);
        break;
    case 5:
        conn.read_tool_jobs([](const ToolConnSp &c, const CommAnswer &a, const QVariant &args) {
            if (args.toLongLong() < 0)
                ctrl_callback(c, a, args);
            else
                read_callback(c, a, args);
        });
        break;
    case 6:
        conn.write_toolname(QString::fromUtf8(body.sliced(std::min<qsizetype>(1, body.size()))));
        break;
    default:
        conn.input_barcode(body.sliced(std::min<qsizetype>(1, body.size())).toByteArray());
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const LoggerPtr logr = get_logger(QStringLiteral("fuzz_answers"));
    const QByteArrayView in(reinterpret_cast<const char *>(data), qsizetype(size));

    double t = 1000;
    TcpServerOptions o = TcpServerOptions::defaults(false);
    o.clock = [&t] { return t; };
    Hooks hooks;
    ToolConnManager mngr(logr, 0);
    TcpServer serv({&mngr}, logr, &hooks, QStringLiteral("127.0.0.1"), o);
    mngr.set_serv(&serv);
    mngr.set_local_clock([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); });

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    const SocketFd peer(pair[1]);
    auto base = mngr.accept_sock(QStringLiteral("10.0.0.1:4242"));
    auto conn = std::dynamic_pointer_cast<ToolConn>(base);
    check(conn != nullptr);
    conn->sock = SocketFd(pair[0]);
    conn->serv = &serv;
    mngr.add_conn_comm(*conn, QStringLiteral("authenticate"), std::nullopt, SECS_AUTHEN_TIMEOUT);

    auto drain = [&] {
        char buf[65536];
        while (::read(peer.get(), buf, sizeof buf) > 0) {
        }
    };
    auto pump = [&] {
        t += 1e-3;
        mngr.manage_conn_comms();
        drain();
    };

    qsizetype pos = 0;
    bool open = true;
    while (open && pos + 3 <= in.size()) {
        const uint8_t op = uint8_t(in[pos]);
        const qsizetype len = std::min<qsizetype>(u16(in, pos + 1), in.size() - pos - 3);
        const QByteArrayView body = in.sliced(pos + 3, len);
        pos += 3 + len;
        try {
            switch (op % 6) {
            case 0: {
                pump();
                const auto *q = mngr.comm_queue(*conn);
                const uint8_t msgid = q && !q->empty() ? q->front().req->msgid : u8(body, 0);
                mngr.parse_raw(conn, make_ccmd(msgid, body));
                break;
            }
            case 1:
                open = mngr.resolve(*conn, body.toByteArray()).has_value();
                break;
            case 2:
                queue_request(*conn, body);
                break;
            case 3:
                mngr.parse_raw(conn, make_ccmd(CMSG_TOOLREQ, body));
                break;
            case 4:
                t += u8(body, 0) / 100.0;
                mngr.manage_conn_comms();
                drain();
                break;
            default:
                mngr.parse_raw(conn,
                               make_ccmd(u8(body, 0), body.sliced(std::min<qsizetype>(1, len))));
                break;
            }
        } catch (const std::exception &) {
            // A request the station would not queue (a value out of range) is
            // refused; anything else closes the connection, as the manager's
            // receive does with every error.
            open = op % 6 == 2;
        }
        drain();
        // A connection the pump closed (a time-out) takes nothing more.
        open = open && conn->sock.valid();
    }
    serv.close_conn(conn, QStringLiteral("fuzz end"));
    mngr.kickout_conns();
    return 0;
}
