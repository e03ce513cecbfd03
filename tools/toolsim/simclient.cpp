/*
 * Drives one simulated tool over TCP. Received bytes go through the decoder to SimTool. Its
 * answers and the client's own pushes pass through transmit, which may spoil and cut them, into a
 * time-ordered queue that drain writes to the socket. Timers set up in the constructor feed that
 * path with keep-alives, periodic results, onsets, status messages and resend checks. The online
 * flag, set when the tool first answers an acknowledgement, gates every push. A lost connection
 * clears the queue and the decoder and may schedule a reconnect, and each connect_to starts a
 * fresh tool session.
 */
#include "toolsim/simclient.h"

using namespace simframe;

SimClient::SimClient(const SimIdentity &id, QObject *parent) : QObject(parent), m_tool(id)
{
    m_elapsed.start();
    // Default clock is milliseconds since construction; schedule, drain, flood and the resend
    // check all read time through m_now_ms, so set_clock moves every due time and every
    // acknowledgement window together.
    m_now_ms = [this] { return m_elapsed.elapsed(); };
    m_drain.setSingleShot(true);
    // The socket keeps Nagle's algorithm, as the TCP stacks of many tools
    // do: a small frame sent while the last one is not acknowledged yet waits
    // for that acknowledgement, so a station that delays its acknowledgements
    // slows the tool down. (An option set here, before the socket exists,
    // would not reach it anyway.)
    connect(&m_sock, &QTcpSocket::connected, this, &SimClient::connected);
    // A refused or failed connection attempt ends without `disconnected`.
    connect(&m_sock, &QTcpSocket::errorOccurred, this, [this] {
        // Retries only when no connection is left; the timer callback checks the state again
        // because a connect_to made in the meantime may already have started one.
        if (m_reconnect_ms > 0 && m_sock.state() == QAbstractSocket::UnconnectedState)
            QTimer::singleShot(m_reconnect_ms, this, [this] {
                if (m_sock.state() == QAbstractSocket::UnconnectedState) connect_to(m_host, m_port);
            });
    });
    // Queued pieces and half-decoded bytes belong to the dead connection; clearing them keeps them
    // from reaching, or being mixed into, the next one.
    connect(&m_sock, &QTcpSocket::disconnected, this, [this] {
        m_online = false;
        m_keepalive.stop();
        m_out.clear();
        m_dec.reset();
        emit disconnected();
        // A close asked for by disconnect_from never reconnects; without a reconnect period, the
        // refused-retry applies only when no whole frame was decoded on this connection, that is,
        // the station closed before saying anything.
        if (m_reconnect_ms > 0 && !m_leaving)
            QTimer::singleShot(m_reconnect_ms, this, [this] {
                if (m_sock.state() == QAbstractSocket::UnconnectedState && !m_leaving)
                    connect_to(m_host, m_port);
            });
        else if (m_retry_refused_ms > 0 && !m_heard && !m_leaving)
            QTimer::singleShot(m_retry_refused_ms, this, [this] {
                if (m_sock.state() == QAbstractSocket::UnconnectedState && !m_leaving)
                    connect_to(m_host, m_port);
            });
    });
    connect(&m_sock, &QTcpSocket::readyRead, this, &SimClient::on_ready_read);
    connect(&m_keepalive, &QTimer::timeout, this, &SimClient::on_keepalive);
    connect(&m_drain, &QTimer::timeout, this, &SimClient::drain);
    // With a curve gap each tick starts a paced rundown; otherwise the chunks and the result go
    // out together.
    connect(&m_results, &QTimer::timeout, this, [this] {
        if (m_curve_gap_ms > 0)
            send_paced_result();
        else
            send_result(m_curve_chunks, m_curve_points);
    });
    connect(&m_onsets, &QTimer::timeout, this, &SimClient::send_onset);
    connect(&m_resend, &QTimer::timeout, this, &SimClient::on_resend_check);
    connect(&m_synmsgs, &QTimer::timeout, this,
            [this] { send_synmsg(m_synmsg_flags, m_synmsg_barcode); });
}

SimClient::~SimClient()
{
    // Signals are cut before abort so the disconnected handler, which emits and starts timers,
    // cannot run inside the destructor.
    disconnect(&m_sock, nullptr, this, nullptr);
    m_sock.abort();
}

void SimClient::connect_to(const QString &host, quint16 port)
{
    m_host = host;
    m_port = port;
    // m_heard and m_leaving describe one connection, so each new attempt starts with both clear.
    m_heard = false;
    m_leaving = false;
    m_dec.reset();
    m_online = false;
    m_tool.new_session();
    m_host = host;
    m_port = port;
    m_sock.connectToHost(host, port);
}

void SimClient::disconnect_from()
{
    m_leaving = true;
    m_sock.disconnectFromHost();
}

void SimClient::set_split_points(const QList<int> &points, int gap_ms)
{
    m_split = points;
    // Sorted so transmit walks the offsets forward; duplicates and offsets at or past the frame's
    // end are then skipped there.
    std::sort(m_split.begin(), m_split.end());
    m_split_gap_ms = gap_ms;
}

void SimClient::set_keepalive_ms(int ms)
{
    if (ms <= 0) {
        m_keepalive.stop();
        return;
    }
    m_keepalive.start(ms);
}

void SimClient::on_ready_read()
{
    const QList<Frame> frames = m_dec.feed(m_sock.readAll());
    // Any whole frame marks the station as heard, which keeps the refused-retry from applying when
    // this connection ends.
    if (!frames.isEmpty()) m_heard = true;
    for (const Frame &f : frames) {
        emit frame_received(f.msgid);
        // Taken before handle so the change to acknowledged can be spotted once the frame has been
        // handled.
        const bool was_acknowledged = m_tool.acknowledged();
        const QList<QByteArray> answers = m_tool.handle(f);
        // SimTool still handles every frame while silent, so its state moves on; only the answers,
        // and with them the online transition below, are skipped.
        if (m_silent) continue;
        // Only the authentication request gets the identify delay, and only when that is 0 or
        // more; with identify -1 and answer 200, it leaves 200 ms late like the rest.
        const int delay = f.msgid == SimTool::AUTHEN && m_identify_delay_ms >= 0
                              ? m_identify_delay_ms
                              : m_answer_delay_ms;
        for (const QByteArray &a : answers)
            if (!a.isEmpty()) transmit(a, delay);
        // The answer to the acknowledgement is queued first, so every push
        // after it reaches the station once the tool is online.
        if (f.msgid == SimTool::NOTIFY && m_tool.acknowledged() && !was_acknowledged) {
            m_online = true;
            if (m_resend_on_online) send_resent_unacked();
            emit online();
        }
    }
    // A change in the tool's acknowledgement count restarts the resend window.
    if (m_tool.acks_taken != m_acks_seen) {
        m_acks_seen = m_tool.acks_taken;
        m_last_ack_ms = m_now_ms();
    }
    // Acknowledgements just handled may have freed room in the flood window.
    flood();
    // A decoder error lasts until reset, so the connection is aborted rather than kept reading
    // bytes the decoder would ignore.
    if (!m_dec.error().isEmpty()) {
        emit protocol_error_found(m_dec.error());
        m_sock.abort();
    }
}

void SimClient::send_frame(const QByteArray &frame)
{
    transmit(frame, 0);
}

void SimClient::transmit(const QByteArray &frame, qint64 delay)
{
    // Counted once per frame, however many pieces it is cut into.
    ++m_frames_sent;
    // exchange clears the injected fault as it is read, so it spoils this frame only.
    const QByteArray bytes = spoil(frame, std::exchange(m_fault, Fault::None));
    qsizetype from = 0;
    // Example: offsets {4, 10}, a 16-byte frame and delay d give bytes 0–3 at d, 4–9 at d+gap and
    // 10–15 at d+2·gap; an offset of 0, or one not above the previous, adds no piece.
    for (int at : std::as_const(m_split)) {
        if (at <= from || at >= bytes.size()) continue;
        schedule(bytes.mid(from, at - from), delay);
        delay += m_split_gap_ms;
        from = at;
    }
    schedule(bytes.mid(from), delay);
}

void SimClient::send_raw(const QByteArray &bytes)
{
    schedule(bytes, 0);
}

QByteArray SimClient::spoil(const QByteArray &frame, Fault fault) const
{
    // Frames under 6 bytes lack the head and checksum these cases touch, so they pass unchanged.
    if (fault == Fault::None || frame.size() < 6) return frame;
    QByteArray f = frame;
    switch (fault) {
    case Fault::BadPrefix:
        f[0] = '#';
        break;
    case Fault::BadChecksum:
        // The increment wraps in uint8, so the last byte always ends up different from the true
        // sum.
        f[f.size() - 1] = char(uint8_t(f[f.size() - 1]) + 1);
        break;
    case Fault::OversizeLength:
        // Offset 3 is the length field; 0xFFFF makes a receiver wait for bytes that never come.
        put16(f, 3, 0xFFFF);
        break;
    case Fault::None:
        break;
    }
    return f;
}

void SimClient::on_keepalive()
{
    // Keep-alives need only a connection, not the online state.
    if (!m_silent && is_connected()) send_frame(m_tool.make_keepalive());
}

void SimClient::set_clock(std::function<qint64()> now_ms)
{
    m_now_ms = std::move(now_ms);
}

void SimClient::schedule(const QByteArray &bytes, qint64 delay_ms)
{
    // Pieces leave in the order they were scheduled, never before an earlier one.
    qint64 due = m_now_ms() + delay_ms;
    // A piece never gets an earlier due time than the one queued before it, so a short answer
    // delay cannot overtake a longer one already waiting.
    if (!m_out.isEmpty()) due = std::max(due, m_out.last().due);
    m_out.append({due, bytes});
    // Drained at once, so pieces already due leave within this call.
    drain();
}

void SimClient::drain()
{
    const qint64 now = m_now_ms();
    while (!m_out.isEmpty() && m_out.first().due <= now) {
        // Taken out first: a write to a connection that just broke ends it
        // at once, and its end empties the list.
        const Piece piece = m_out.takeFirst();
        // Pieces that fall due while unconnected are dropped, not held.
        if (is_connected()) {
            m_sock.write(piece.bytes);
            // Each piece its own write: with a gap between pieces, the station
            // receives each alone.
            m_sock.flush();
        }
    }
    if (!m_out.isEmpty()) m_drain.start(int(std::max<qint64>(1, m_out.first().due - now)));
}

uint32_t SimClient::send_result(int curve_chunks, int points)
{
    // Reaching the count also stops the periodic timer, so the same limit ends both timed and
    // flood pushes.
    if (m_result_count > 0 && m_tool.results_sent() >= m_result_count) {
        m_results.stop();
        return 0;
    }
    if (!may_push()) return 0;
    // Chunk c starts at point 1 + c·points: 2 chunks of 20 cover points 1–20, then 21–40.
    for (int c = 0; c < curve_chunks; ++c)
        send_frame(m_tool.make_curve(1, uint16_t(1 + c * points), points));
    const QByteArray frame = m_tool.make_result();
    send_frame(frame);
    return m_tool.next_data_sn - 1;
}

void SimClient::send_paced_result()
{
    if (m_result_count > 0 && m_tool.results_sent() >= m_result_count) {
        m_results.stop();
        return;
    }
    const int points = m_curve_points;
    // Schedules chunks+1 shots at c·gap: 2 chunks with gap 50 send chunks at 0 and 50 ms and the
    // result at 100. may_push is checked as each fires, so a lost connection drops the rest of the
    // rundown, while the count is checked only here, at the start.
    for (int c = 0; c <= m_curve_chunks; ++c)
        QTimer::singleShot(c * m_curve_gap_ms, this, [this, c, points] {
            if (!may_push()) return;
            if (c < m_curve_chunks)
                send_frame(m_tool.make_curve(1, uint16_t(1 + c * points), points));
            else
                send_frame(m_tool.make_result());
        });
}

void SimClient::set_flood(int window, int curve_chunks, int points)
{
    m_flood_window = std::max(0, window);
    m_curve_chunks = curve_chunks;
    m_curve_points = points;
    flood();
}

void SimClient::flood()
{
    if (m_flood_window <= 0 || !may_push()) return;
    // Results waiting for acknowledgement and results being re-sent both count against the window;
    // a send_result of 0 ends the loop, so it cannot spin while pushes are barred.
    while (m_tool.unacked.size() + m_tool.resending.size() < m_flood_window) {
        if (m_result_count > 0 && m_tool.results_sent() >= m_result_count) return;
        if (send_result(m_curve_chunks, m_curve_points) == 0) return;
        // The window counts from the first result sent after a silence.
        if (m_tool.unacked.size() == 1) m_last_ack_ms = m_now_ms();
    }
}

void SimClient::set_resend_after_ms(int ms)
{
    m_resend_after_ms = ms;
    // When enabled, the check runs four times per threshold, at least every millisecond: 2000
    // gives a check every 500 ms, so a resend comes at most about a quarter-period late.
    if (ms <= 0)
        m_resend.stop();
    else
        m_resend.start(std::max(1, ms / 4));
}

void SimClient::on_resend_check()
{
    if (!may_push() || m_tool.unacked.isEmpty()) return;
    // Waits for a full threshold with no acknowledgement at all.
    if (m_now_ms() - m_last_ack_ms < m_resend_after_ms) return;
    // Restarting the window here spaces repeated resends a full threshold apart.
    m_last_ack_ms = m_now_ms();
    for (const QByteArray &rec : std::as_const(m_tool.unacked))
        send_frame(m_tool.make_fasn({rec}));
}

void SimClient::send_resent_unacked()
{
    if (!may_push()) return;
    // make_resent_unacked gives an empty frame when nothing is left, which ends the loop.
    for (QByteArray frame = m_tool.make_resent_unacked(); !frame.isEmpty();
         frame = m_tool.make_resent_unacked())
        send_frame(frame);
}

void SimClient::send_onset()
{
    if (may_push()) send_frame(m_tool.make_onset());
}

void SimClient::send_synmsg(uint32_t flags, const QString &barcode)
{
    if (may_push()) send_frame(m_tool.make_synmsg(flags, barcode));
}

void SimClient::send_unsolicited(uint8_t msgid)
{
    // Needs only a connection, so it is sent even when offline or silent.
    if (is_connected()) send_frame(m_tool.make_unsolicited(msgid));
}

void SimClient::set_result_ms(int ms, int curve_chunks, int points)
{
    // Chunk settings are stored even when stopping, and flood and paced results share them.
    m_curve_chunks = curve_chunks;
    m_curve_points = points;
    if (ms <= 0)
        m_results.stop();
    else
        m_results.start(ms);
}

void SimClient::set_onset_ms(int ms)
{
    if (ms <= 0)
        m_onsets.stop();
    else
        m_onsets.start(ms);
}

void SimClient::set_synmsg_ms(int ms, uint32_t flags, const QString &barcode)
{
    m_synmsg_flags = flags;
    m_synmsg_barcode = barcode;
    if (ms <= 0)
        m_synmsgs.stop();
    else
        m_synmsgs.start(ms);
}
