#include "link/tool_ccmd.h"

#include "core/textlit.h"
#include "link/tcpserv.h"
#include "link/tool_codes.h"
#include "link/tool_frame.h"
#include "link/tool_msgs.h"
#include "tooldata/tool_mdata.h"

#include <QScopeGuard>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// Logs the fields a tool sent out of range; the record itself is still used,
// and its readers check those fields again before they index with them.
Record checked_record(const ToolConn &conn, const MemData &md, QByteArrayView raw, qsizetype offset,
                      const char *what)
{
    const ToolRecord r = decode_checked(md, raw, offset);
    if (!r.ok())
        conn.warn(
            QStringLiteral("%1 欄位超出範圍: %2").arg(S(what), r.bad.join(QStringLiteral("; "))));
    return r.rec;
}

// The result record's layout for the log lines' texts, which the log writer
// may still make while the process ends: it lives as long as the process
// (never freed, so no static's end can come before the last line's).
const MemData &fasn_text_layout()
{
    static const MemData *const md = new MemData(Fasn_Data_fldd());
    return *md;
}

CommAnswer decode_answer(const QueuedComm &req, QByteArrayView frame)
{
    CommAnswer a;
    a.msgid = uint8_t(frame[2]);
    a.frame = frame.toByteArray();
    switch (req.req->md) {
    case CommDecoder::Authen:
        a.rec = authen_md().load_dict(frame_data_area(frame));
        break;
    case CommDecoder::Notify:
        a.rec = decode_notify(frame).dict();
        break;
    case CommDecoder::CRead: {
        const CReadRsp r = parse_c_read_rsp(frame);
        a.rec = r.head.dict();
        a.data = r.data;
        break;
    }
    case CommDecoder::CWrite:
        a.rec = decode_c_write_rsp(frame).dict();
        break;
    case CommDecoder::Ctrl: {
        const CtrlRsp c = decode_ctrl(frame);
        a.rec = c.dict();
        a.data = c.params;
        break;
    }
    }
    return a;
}

} // namespace

ToolConnManager::ToolConnManager(LoggerPtr logr, int inp)
    : ConnDumper(QStringLiteral("ToolConnManager"), inp, std::move(logr))
{
}

ToolConnManager::~ToolConnManager() = default;

double ToolConnManager::now() const
{
    static const MonoClock steady = steady_mono_clock();
    return serv() ? serv()->now() : steady();
}

QDateTime ToolConnManager::local_now() const
{
    return m_local_clock ? m_local_clock() : QDateTime::currentDateTime();
}

ToolConnManager::Entry *ToolConnManager::entry_of(const Conn &conn)
{
    for (Entry &e : m_conns)
        if (e.conn.get() == &conn) return &e;
    return nullptr;
}

const ToolConnManager::Entry *ToolConnManager::entry_of(const Conn &conn) const
{
    return const_cast<ToolConnManager *>(this)->entry_of(conn);
}

QList<ToolConnSp> ToolConnManager::conns() const
{
    QList<ToolConnSp> out;
    for (const Entry &e : m_conns)
        out.append(e.conn);
    return out;
}

const std::deque<QueuedComm> *ToolConnManager::comm_queue(const Conn &conn) const
{
    const Entry *e = entry_of(conn);
    return e ? &e->comm_queue : nullptr;
}

std::optional<double> ToolConnManager::atime(const Conn &conn) const
{
    const Entry *e = entry_of(conn);
    return e ? std::optional<double>(e->atime) : std::nullopt;
}

// ---- handler operations ---------------------------------------------------------

void ToolConnManager::conn_fault(Conn &conn, int level, const QString &msg)
{
    conn.note(set_ctag(conn), level, msg);
}

void ToolConnManager::close()
{
    // The port closes with its connections: what they sent and was not yet
    // acknowledged, the tools send again.
    m_fasn.clear();
    m_news_after.clear();
    m_in_pass = false;
    kickout_conns();
}

void ToolConnManager::remove_conn(const std::shared_ptr<Conn> &conn)
{
    // A flood's connections end unheard of: a line a second counts them.
    if (conn->quiet)
        count_quiet(conn.get() == m_evicting ? &QuietCount::let_go : &QuietCount::ended);
    const Entry *e = entry_of(*conn);
    if (e && std::find(m_kickout.begin(), m_kickout.end(), e->conn) == m_kickout.end())
        m_kickout.push_back(e->conn);
}

std::optional<QByteArray> ToolConnManager::resolve(Conn &conn, const QByteArray &raw)
{
    const Entry *e = entry_of(conn);
    const ToolConnSp tc = e ? e->conn : nullptr;
    const FrameSplit cut = split_raw(conn, raw, separate_frames);
    // Outside a server pass each receive is finished on its own; a
    // connection about to be closed has what came before its fault finished.
    const auto finish = qScopeGuard([this] {
        if (!m_in_pass) finish_fasn_frames();
    });
    for (const QByteArrayView frame : cut.frames) {
        try {
            parse_raw(tc, frame);
        } catch (const ConnResolveError &err) {
            finish_fasn_frames();
            conn_fault(conn, LogLevel::Error, err.message());
            return std::nullopt;
        } catch (const std::exception &err) {
            finish_fasn_frames();
            set_ctag(conn).trace(S("非預期錯誤: ") + QString::fromUtf8(err.what()) +
                                 QLatin1Char('\n') + hex_dump(frame));
            return std::nullopt;
        }
    }
    if (cut.fault) {
        finish_fasn_frames();
        conn_fault(conn, LogLevel::Error, cut.fault->message);
        if (cut.fault->kind == QLatin1String("CRC"))
            conn_fault(conn, LogLevel::Error, S("CRC 錯誤:\n") + hex_dump(cut.fault->rest));
        else
            conn_fault(conn, LogLevel::Error,
                       S("封包格式錯誤:\n") + cut.fault->kind + QLatin1Char(':') +
                           hex_dump(cut.fault->rest));
        return std::nullopt;
    }
    return cut.leftover;
}

// ---- frames ---------------------------------------------------------------------

void ToolConnManager::receives_begin()
{
    // What an interrupted pass gathered goes out first.
    finish_fasn_frames();
    m_in_pass = true;
}

void ToolConnManager::receives_done()
{
    m_in_pass = false;
    finish_fasn_frames();
}

void ToolConnManager::parse_raw(const ToolConnSp &conn, QByteArrayView raw)
{
    if (raw.size() < FRAME_OVERHEAD) throw ConnResolveError(S("封包格式錯誤: ") + hex_pairs(raw));
    const uint8_t msgid = uint8_t(raw[2]);
    // Whatever else a tool sends is handled after the results that came
    // before it: the hooks see every frame in the order it arrived. News
    // (curve points, an onset, status flags) waits for those results within
    // the pass (post_news), so that they are kept with one flush for all;
    // anything else has them kept and answered first. (The checks that
    // follow throw or log what is wrong with the frame.)
    if (msgid != CMSG_TOOLREQ || frame_data_area(raw).isEmpty() ||
        !is_news_or_result(uint8_t(frame_data_area(raw)[0])))
        finish_fasn_frames();
    Entry *e = conn ? entry_of(*conn) : nullptr;
    if (!e) throw ConnResolveError(QStringLiteral("無登錄的連線通訊 MSGID(%1)").arg(msgid));
    const double t = now();
    if (msgid == CMSG_TOOLREQ)
        on_toolreq(conn, *e, raw, t);
    else
        on_answer(conn, *e, raw, t);
}

void ToolConnManager::on_toolreq(const ToolConnSp &conn, Entry &, QByteArrayView raw, double t)
{
    if (!conn->online) {
        conn->note(*conn, LogLevel::Error, S("未認可連線 REQ 請求: ") + hex_dump(raw));
        return;
    }
    const uint8_t kind = toolreq_kind(raw);
    switch (kind) {
    case TOOLREQ_FASN_DATAOUT:
        on_fasn_data(conn, raw, t);
        break;
    case TOOLREQ_FASN_CURVE:
        on_curve(conn, raw);
        break;
    case TOOLREQ_SEQ_ONSET: {
        const Record onset =
            checked_record(*conn, seq_onset_md(), parse_seq_onset(raw), 0, "Seq-Info");
        conn->debug(S("Seq-Info 資料: ") + onset.toString());
        if (m_worker) post_news([this, conn, onset] { m_worker->post_seq_onset(conn, onset); });
        break;
    }
    case TOOLREQ_KEEPALIVE:
        on_keepalive(conn, raw, t);
        break;
    case TOOLREQ_SYNMSG:
        on_synmsg(conn, raw);
        break;
    default:
        conn->warn(QStringLiteral("尚未支援處理的 TOOLREQ(%1)").arg(kind));
        break;
    }
    // Looked up again: a hook may not keep the entry where it was.
    if (Entry *e = entry_of(*conn)) e->atime = t;
}

void ToolConnManager::on_fasn_data(const ToolConnSp &conn, QByteArrayView raw, double t)
{
    const QByteArrayView d = frame_data_area(raw);
    if (d.size() < 3)
        throw ConnResolveError(QStringLiteral("鎖付資料長度不足: %1 bytes").arg(d.size()));
    const int cur = uint8_t(d[1]);
    const int resent = uint8_t(d[2]);
    // Every record the counts announce must be in the frame: nothing is
    // posted or acknowledged from a frame that cannot hold them.
    const qsizetype need = 3 + qsizetype(BLK_FASN_DATA_SIZE) * (cur + resent);
    if (d.size() < need)
        throw ConnResolveError(
            QStringLiteral("鎖付資料長度不足: 目前 %1 筆, 補送 %2 筆需 %3 bytes, 實收 %4 bytes")
                .arg(cur)
                .arg(resent)
                .arg(need)
                .arg(d.size()));
    // The answer names the first current record's number; the records are
    // decoded whole once the answers are out.
    uint32_t data_sn = 0;
    if (cur > 0) {
        static const MemField &sn_field = fasn_data_md().field(S("data_sn"));
        data_sn = uint32_t(mdtype_unpack(sn_field.type, d.data() + 3 + sn_field.offset,
                                         sn_field.size, sn_field.order)
                               .toLongLong());
    }
    m_fasn.push_back(FasnFrame{conn, d.toByteArray(), cur, resent, data_sn, t});
    if (!m_in_pass) finish_fasn_frames();
}

void ToolConnManager::finish_fasn_frames()
{
    if (m_fasn.empty()) return;
    std::vector<FasnFrame> frames;
    frames.swap(m_fasn);
    std::vector<NewsAfter> news_after;
    news_after.swap(m_news_after);
    const qsizetype rec_size = BLK_FASN_DATA_SIZE;
    // A tool deletes what the station acknowledged: the records are kept
    // first, and a frame that cannot be kept is not taken at all. A frame
    // whose connection closed meanwhile is left to the tool to send again;
    // one without records needs no keeping.
    std::vector<FasnFrameKeep> &asked = m_fasn_keep;
    asked.clear();
    for (FasnFrame &f : frames) {
        f.kept = f.conn->sock.valid() && !(f.cur || f.resent);
        if (!f.conn->sock.valid() || !(f.cur || f.resent)) continue;
        FasnFrameKeep k;
        k.conn = f.conn;
        k.current = QByteArrayView(f.data).sliced(3, rec_size * f.cur);
        k.cur = f.cur;
        k.resent = QByteArrayView(f.data).sliced(3 + rec_size * f.cur, rec_size * f.resent);
        k.nres = f.resent;
        k.kept = !m_worker;
        asked.push_back(std::move(k));
    }
    if (m_worker && !asked.empty()) {
        try {
            m_worker->keep_fasn_frames(asked);
        } catch (const std::exception &err) {
            trace(S("非預期錯誤: ") + QString::fromUtf8(err.what()));
            for (FasnFrameKeep &k : asked)
                k.kept = false;
            try {
                m_worker->let_go_fasn_frames(asked);
            } catch (const std::exception &again) {
                trace(S("非預期錯誤: ") + QString::fromUtf8(again.what()));
            }
        }
    }
    size_t at = 0;
    for (FasnFrame &f : frames) {
        if (!f.conn->sock.valid() || !(f.cur || f.resent)) continue;
        f.kept = asked[at].kept;
        f.token = asked[at].token;
        ++at;
    }
    asked.clear();
    // Every acknowledgement leaves before anything is posted or logged.
    std::vector<QByteArray> answers(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const FasnFrame &f = frames[i];
        if (!f.kept) continue;
        answers[i] = make_ccmd(CMSG_TOOLREQ,
                               make_fasn_rsp_data(uint8_t(f.cur), uint8_t(f.resent), f.data_sn));
        send_now(*f.conn, answers[i], f.t);
    }
    // Each frame is handed on, and the news that came after it, in the
    // order they came.
    size_t next_news = 0;
    const auto post_news_until = [&](size_t frames_before) {
        for (; next_news < news_after.size() && news_after[next_news].after <= frames_before;
             ++next_news) {
            try {
                news_after[next_news].post();
            } catch (const std::exception &err) {
                trace(S("非預期錯誤: ") + QString::fromUtf8(err.what()));
            }
        }
    };
    for (size_t i = 0; i < frames.size(); ++i) {
        FasnFrame &f = frames[i];
        const ToolConnSp &conn = f.conn;
        if (!f.kept) {
            if (conn->logs(LogLevel::Debug))
                conn->debug(
                    QStringLiteral("鎖付資料(%1, %2) 未保存, 不回應").arg(f.cur).arg(f.resent));
        } else {
            FasnFrameNews news{conn,
                               std::move(f.data),
                               f.cur,
                               f.resent,
                               f.token,
                               std::move(answers[i]),
                               conn->state_text()};
            if (m_worker)
                m_worker->hand_fasn_frame(std::move(news));
            else
                deliver_fasn_frame(news, {});
        }
        post_news_until(i + 1);
    }
    post_news_until(frames.size());
}

void ToolConnHooks::hand_fasn_frame(FasnFrameNews news)
{
    deliver_fasn_frame(news, [&](QList<Record> &current, const QByteArray &resent) {
        post_fasn_frame(news.conn, current, resent, news.token);
    });
}

void deliver_fasn_frame(
    const FasnFrameNews &n,
    const std::function<void(QList<Record> &current, const QByteArray &resent)> &post)
{
    const ToolConnSp &conn = n.conn;
    const qsizetype rec_size = BLK_FASN_DATA_SIZE;
    // Every current record of the frame is decoded before any is posted
    // (the journal holds them as the tool sent them).
    QList<Record> records;
    qsizetype decoded = 0; // what `post` may have taken from `records`
    const QByteArray resent_bytes = n.data.sliced(3 + rec_size * n.cur, rec_size * n.resent);
    try {
        records.reserve(n.cur);
        for (int r = 0; r < n.cur; ++r)
            records.append(
                checked_record(*conn, fasn_data_md(), n.data, 3 + rec_size * r, "鎖付資料"));
        decoded = records.size();
        if (post) post(records, resent_bytes);
    } catch (const std::exception &err) {
        conn->trace(S("非預期錯誤: ") + QString::fromUtf8(err.what()));
    }
    // A record's long text is made by the thread that writes it, from
    // the frame's bytes: the line holds a share of the frame, not a copy
    // of the decoded record, which that thread would then free.
    if (conn->logs(LogLevel::Debug)) {
        const MemData *layout = &fasn_text_layout();
        for (qsizetype r = 0; r < decoded; ++r)
            conn->log_with(LogLevel::Debug, [cur = n.cur, data = n.data, r, layout] {
                return S("鎖付資料(") + QString::number(cur) + S("): ") +
                       layout->load_text(data, 3 + BLK_FASN_DATA_SIZE * r);
            });
        if (n.resent)
            conn->debug(QStringLiteral("鎖付補送資料(%1): %2 bytes")
                            .arg(n.resent)
                            .arg(resent_bytes.size()));
    }
    if (conn->logs(LogLevel::Info))
        conn->log_with(LogLevel::Info, [state = n.state, answer = n.answer] {
            // "<state> [回應REQ(<kind>)] RESP(<size>):\n<hex pairs>", made
            // in one buffer: one line for every result.
            QString out;
            out.reserve(state.size() + 40 + answer.size() * 3);
            out += state;
            out += QStringLiteral(" [回應REQ(");
            out += QString::number(TOOLREQ_FASN_DATAOUT);
            out += QStringLiteral(")] RESP(");
            out += QString::number(answer.size());
            out += QStringLiteral("):\n");
            append_hex_pairs(out, answer);
            return out;
        });
}

void ToolConnManager::on_curve(const ToolConnSp &conn, QByteArrayView raw)
{
    const QByteArray points = parse_curve_points(raw);
    const qsizetype n = points.size() / BLK_FASN_CURVE_SIZE;
    // A tool sends a chunk every few milliseconds while it runs down: the
    // line is made by the thread that writes it, from the numbers alone
    // (small enough for the function to hold them without an allocation).
    if (n > 0)
        conn->log_with(LogLevel::Debug, [step = int(uint8_t(raw[6])), sn = int(frame_u16(raw, 7)),
                                         count = int(n), bytes = int(points.size())] {
            QString out;
            out.reserve(40);
            out += QStringLiteral("曲線資料[");
            out += QString::number(step);
            out += QLatin1Char(',');
            out += QString::number(sn);
            out += QStringLiteral("] 筆數: ");
            out += QString::number(count);
            out += QStringLiteral(" (");
            out += QString::number(bytes);
            out += QLatin1Char(')');
            return out;
        });
    else
        conn->debug(QStringLiteral("曲線資料 筆數: 0 (0)"));
    if (m_worker) post_news([this, conn, points] { m_worker->post_fasn_curve(conn, points); });
}

void ToolConnManager::on_keepalive(const ToolConnSp &conn, QByteArrayView raw, double t)
{
    if (t - conn->stime > SECS_SEND_INTVL) {
        send_now(*conn, raw, t);
        return;
    }
    const double wait = conn->stime + SECS_SEND_INTVL - t;
    conn->warn(QStringLiteral("!!! 延遲回覆 keepalive %1ms").arg(wait * 1000.0, 0, 'f', 1));
    conn->echo_keepalive_later(raw.toByteArray(), wait);
}

void ToolConnManager::on_synmsg(const ToolConnSp &conn, QByteArrayView raw)
{
    const SynMsg s = parse_synmsg(raw);
    conn->debug(QStringLiteral("SynMsg 狀態旗標=0x%1 條碼資料=%2")
                    .arg(s.flags, 4, 16, QLatin1Char('0'))
                    .arg(s.barcode ? *s.barcode : QStringLiteral("None")));
    if (m_worker) post_news([this, conn, s] { m_worker->post_synmsg(conn, s.flags, s.barcode); });
}

bool ToolConnManager::is_news_or_result(uint8_t kind)
{
    return kind == TOOLREQ_FASN_DATAOUT || kind == TOOLREQ_FASN_CURVE ||
           kind == TOOLREQ_SEQ_ONSET || kind == TOOLREQ_SYNMSG;
}

void ToolConnManager::post_news(std::function<void()> post)
{
    if (m_fasn.empty()) {
        post();
        return;
    }
    m_news_after.push_back({m_fasn.size(), std::move(post)});
}

void ToolConnManager::on_answer(const ToolConnSp &conn, Entry &e, QByteArrayView raw, double t)
{
    const uint8_t msgid = uint8_t(raw[2]);
    if (e.comm_queue.empty())
        throw ConnResolveError(QStringLiteral("空的通訊佇列應對 MSGID(%1)").arg(msgid));
    QueuedComm &head = e.comm_queue.front();
    // Only a request that went out and waits may take an answer: one that
    // arrives before the request was sent, or during the pause after its
    // answer, answers nothing the station asked.
    if (head.waiting != CommWait::Waiting)
        throw ConnResolveError(
            QStringLiteral("未等待回應時收到 MSGID(%1) [%2]").arg(msgid).arg(head.log_name()));
    if (msgid != head.req->msgid)
        throw ConnResolveError(QStringLiteral("回應的 MSGID(%1) 與發出要求的 MGSID(%2) 不同")
                                   .arg(msgid)
                                   .arg(head.req->msgid));
    QueuedComm req = std::move(head);
    e.comm_queue.pop_front();
    e.atime = t;

    const CommAnswer answer = decode_answer(req, raw);
    conn->note(*conn, LogLevel::Debug, S("通訊內容:\n") + answer.rec.toString());
    check_answer(conn, req, answer);
    if (msgid == CMSG_AUTHEN)
        on_authenticated(conn, answer.rec);
    else if (msgid == CMSG_NOTIFY)
        on_acknowledged(conn);

    if (req.callback) req.callback(conn, answer, req.args);

    if (req.pause) {
        req.waiting = CommWait::Pausing;
        req.deadline = t + *req.pause;
        conn->comm_name = QStringLiteral("pausing");
        const double pause = *req.pause;
        if (Entry *again = entry_of(*conn)) {
            again->comm_queue.push_front(std::move(req));
            conn->debug(QStringLiteral("禁送通訊暫停 %1 秒開始").arg(pause));
        }
    } else {
        conn->comm_name = QStringLiteral("ready");
    }
}

void ToolConnManager::check_answer(const ToolConnSp &conn, const QueuedComm &req,
                                   const CommAnswer &answer)
{
    switch (req.req->md) {
    case CommDecoder::CRead: {
        // Some firmware echoes another block, offset or length: the answer is
        // still the one to this request and its data is used, with a warning.
        // Less data than the answer itself claims is never handed on.
        const CReadArgs asked = decode_c_read_args(req.raw);
        const CReadArgs got = decode_c_read_args(answer.frame);
        if (!(asked == got))
            conn->warn(QStringLiteral("通用讀取資料不匹配 req(%1) != rsp(%2)")
                           .arg(asked.dict().toString(), got.dict().toString()));
        if (answer.data.size() < got.length)
            throw ConnResolveError(QStringLiteral("通用讀取資料不足: %1/%2 bytes")
                                       .arg(answer.data.size())
                                       .arg(got.length));
        break;
    }
    case CommDecoder::CWrite: {
        const CReadArgs asked = decode_c_read_args(req.raw);
        const CWriteRsp got = decode_c_write_rsp(answer.frame);
        if (!(asked == got.head))
            conn->warn(QStringLiteral("通用寫入資料不匹配 req(%1) != rsp(%2)")
                           .arg(asked.dict().toString(), got.head.dict().toString()));
        if (got.error != 0)
            throw ConnResolveError(QStringLiteral("通用寫入回應錯誤: %1").arg(got.error));
        break;
    }
    case CommDecoder::Notify: {
        const qint64 nid = answer.rec.value(S("nid")).toLongLong();
        if (nid != NOTIFY_CONN_ACK)
            throw ConnResolveError(QStringLiteral("無法識別的 Notify-ID(%1)").arg(nid));
        break;
    }
    case CommDecoder::Authen:
    case CommDecoder::Ctrl:
        break;
    }
}

void ToolConnManager::on_authenticated(const ToolConnSp &conn, Record auth)
{
    // A connection that answers who it is is a tool: from here on all of its
    // lines are written, and what was held of it first.
    if (conn->quiet) {
        count_quiet(&QuietCount::answered);
        conn->speak_up(now());
    }
    // A connection that answered takes a place; the identified ones keep
    // theirs, so with every place taken the answer is refused (the tool
    // tries again). Reported at most once a second, with the count.
    if (places_taken() >= MAX_COMM_CONNS) {
        if (const auto refused = m_refusals.pass(QStringLiteral("no_place"), now());
            refused && m_worker) {
            try {
                m_worker->post_serv_conn_limit_reached(conn->cid(), MAX_COMM_CONNS, *refused);
            } catch (const std::exception &e) {
                trace(S("非預期錯誤: ") + QString::fromUtf8(e.what()));
            }
        }
        throw ConnResolveError(
            QStringLiteral("已達可處理連線數(%1), 不接受識別的連線").arg(MAX_COMM_CONNS));
    }
    const QString sn = auth.value(S("sn")).toString();
    for (const Entry &other : m_conns) {
        const ToolConnSp old = other.conn;
        if (old == conn || !old->authenticated() || old->mid() != sn || !old->sock.valid())
            continue;
        if (m_worker) m_worker->post_serv_same_tool_conn(sn, old->cid());
        serv()->close_conn_later(
            old, QStringLiteral("強制關閉 %1 舊連線 by 新連線 %2").arg(sn, conn->cid()));
        break;
    }

    const QVariant mac = auth.value(S("mac"));
    qint64 macsum = 0;
    for (const QVariant &b : mac.toList())
        macsum += b.toLongLong();
    auth.insert(S("ip"), conn->cid());
    auth.insert(S("macsum"), macsum);
    auth.insert(S("mac"), mac_text(mac));

    if (!m_worker) throw ConnResolveError(S("沒有工具連線的處理者"));
    if (const auto err = m_worker->verify_tool_conn(conn, auth)) throw ConnResolveError(*err);
    conn->set_state_authenticated(auth);
}

void ToolConnManager::on_acknowledged(const ToolConnSp &conn)
{
    if (conn->online) throw ConnResolveError(S("不正常的連線認可回應"));
    if (!m_worker) throw ConnResolveError(S("沒有工具連線的處理者"));
    const ToolConnAccept accepted = m_worker->add_tool_conn(conn);
    if (accepted.error) throw ConnResolveError(*accepted.error);
    // Online before anything else can fail: the owner has taken the tool in,
    // and only an online connection is taken out again at its removal.
    conn->set_online();
    if (accepted.settings) conn->write_tooldata(*accepted.settings);
}

void ToolConnManager::keep_conn_sysdata(const ToolConnSp &conn, const CommAnswer &answer,
                                        const QVariant &)
{
    const Record sys = checked_record(*conn, id2_sys_md(), answer.data, 0, "id2_sys");
    conn->auth().insert(S("sys"), QVariant::fromValue(sys));
    conn->debug(S("id2_sys 內容:\n") + sys.toString());
}

void ToolConnManager::keep_conn_tooldata(const ToolConnSp &conn, const CommAnswer &answer,
                                         const QVariant &)
{
    const Record tool = checked_record(*conn, id1_tool_md(), answer.data, 0, "id1_tool");
    conn->auth().insert(S("tool"), QVariant::fromValue(tool));
    conn->debug(S("id1_tool 內容:\n") + tool.toString());
}
