/*
 * Answers each station frame by its message id and builds the tool's own requests. Fastening
 * results move through two queues: make_result appends each record to unacked, make_resent_unacked
 * moves the oldest into resending, and take_answer clears them as the station acknowledges.
 * History lists grow only while keep_history is on, but the counters always update.
 */
#include "toolsim/simtool.h"

using namespace simframe;

SimTool::SimTool(const SimIdentity &id) : m_mem(id) {}

QList<QByteArray> SimTool::handle(const Frame &f)
{
    // Recorded before dispatch, so malformed and unknown frames are kept too.
    if (keep_history) received.append(f);
    switch (f.msgid) {
    case AUTHEN:
        m_authenticated = true;
        return {encode(AUTHEN, m_mem.authen_answer())};
    case NOTIFY: {
        // The acknowledgement: notify id and the station's time, answered alike.
        if (f.data.size() < 5) return {};
        // Only a first byte of 1 counts as acknowledged; a frame under 5 bytes gets no answer and
        // leaves the state as it was.
        m_acknowledged = uint8_t(f.data[0]) == 1;
        return {encode(NOTIFY, f.data.left(5))};
    }
    case C_READ:
        return {read_answer(f)};
    case C_WRITE:
        return {write_answer(f)};
    case CTRL:
        return {ctrl_answer(f)};
    case TOOLREQ:
        take_answer(f);
        return {};
    default:
        return {};
    }
}

void SimTool::take_answer(const Frame &f)
{
    if (keep_history) station_answers.append(f);
    // An acknowledgement holds the kind, the current count, the resent count and a 32-bit serial
    // from byte 3. Shorter ones, and ones of other kinds, are ignored and not counted.
    if (f.data.size() < 7 || uint8_t(f.data[0]) != REQ_FASN) return;
    const Ack a{uint8_t(f.data[1]), uint8_t(f.data[2]), get32(f.data, 3)};
    ++acks_taken;
    if (keep_history) acks.append(a);
    // The serial sits at byte 1 of each record, where fasn_record writes data_sn, and every
    // unacked record with that serial is dropped.
    if (a.current) unacked.removeIf([&a](const QByteArray &r) { return get32(r, 1) == a.data_sn; });
    // Re-sent records are confirmed by count, oldest first. The count is clamped, so an ack naming
    // more records than are pending just empties the list.
    resending.remove(0, std::min<qsizetype>(a.resent, resending.size()));
}

QByteArray SimTool::read_answer(const Frame &f) const
{
    if (f.data.size() < 5) return {};
    const uint8_t block = uint8_t(f.data[0]);
    const uint16_t offset = get16(f.data, 1);
    const uint16_t length = get16(f.data, 3);
    QByteArray body = f.data.left(5);
    // An unknown block is answered with the echoed header alone. mid clips at the block's end, so
    // a long length gives fewer bytes and an offset past the end gives none.
    if (const auto b = m_mem.block(block)) body += b->mid(offset, length);
    return encode(C_READ, body);
}

QByteArray SimTool::write_answer(const Frame &f)
{
    if (f.data.size() < 5) return {};
    const uint8_t block = uint8_t(f.data[0]);
    const uint16_t offset = get16(f.data, 1);
    const uint16_t length = get16(f.data, 3);
    QByteArray body = f.data.left(5);
    uint8_t err = write_error;
    // A preset write_error is answered without touching memory; otherwise a failed write reports
    // 1.
    if (err == 0 && !m_mem.write(block, offset, f.data.mid(5, length))) err = 1;
    body.append(char(err));
    return encode(C_WRITE, body);
}

QByteArray SimTool::ctrl_answer(const Frame &f)
{
    if (f.data.isEmpty()) return {};
    const uint8_t item = uint8_t(f.data[0]);
    QByteArray params = f.data.mid(1, 9);
    // Cut or padded to exactly 9 bytes, so every control answer is the item plus 9 parameters.
    params.resize(9, '\0');
    if (item == CTRL_JOBSW) m_mem.set_called(uint8_t(params[0]), uint8_t(params[1]));
    if (item == CTRL_PROC && refused_actions.contains(uint8_t(params[0]))) {
        // A refused action is echoed plus 100 and changes no state.
        params[0] = char(uint8_t(params[0]) + 100);
    } else if (item == CTRL_PROC) {
        const uint8_t act = uint8_t(params[0]);
        if (act == PROC_TOOL_EN) disabled = false;
        if (act == PROC_TOOL_DIS) disabled = true;
        if (act == PROC_FIND) ++finds;
    }
    return encode(CTRL, QByteArray(1, char(item)) + params);
}

QByteArray SimTool::make_toolreq(uint8_t kind, const QByteArray &body) const
{
    return encode(TOOLREQ, QByteArray(1, char(kind)) + body);
}

QByteArray SimTool::make_keepalive()
{
    QByteArray body(4, '\0');
    put32(body, 0, ++m_keepalives);
    return make_toolreq(REQ_KEEPALIVE, body);
}

QByteArray SimTool::make_fasn(const QList<QByteArray> &current,
                              const QList<QByteArray> &resent) const
{
    QByteArray body;
    // Each count goes in one byte with no check, and char wraps a count above 255; this is why
    // make_resent_unacked caps its count.
    body.append(char(current.size()));
    body.append(char(resent.size()));
    for (const QByteArray &r : current)
        body += r;
    for (const QByteArray &r : resent)
        body += r;
    return make_toolreq(REQ_FASN, body);
}

QByteArray SimTool::make_result(simrec::FasnResult r)
{
    // total_count equals the serial, and serials start at 1, which results_sent relies on.
    r.data_sn = next_data_sn++;
    r.total_count = r.data_sn;
    const QByteArray rec = simrec::fasn_record(r);
    unacked.append(rec);
    return make_fasn({rec});
}

QByteArray SimTool::make_resent_unacked(int max)
{
    if (unacked.isEmpty() || max <= 0) return {};
    // A frame counts its records in one byte.
    const qsizetype n = std::min<qsizetype>({unacked.size(), max, 255});
    const QList<QByteArray> recs = unacked.first(n);
    unacked.remove(0, n);
    // The records move to resending before the frame goes out, so new_session can put them back in
    // front if no ack comes.
    resending += recs;
    return make_fasn({}, recs);
}

QList<uint32_t> SimTool::unacked_sns() const
{
    QList<uint32_t> out;
    for (const QByteArray &r : resending + unacked)
        out.append(get32(r, 1));
    std::sort(out.begin(), out.end());
    return out;
}

QByteArray SimTool::make_curve(uint8_t step, uint16_t first_sn, int points) const
{
    return make_toolreq(REQ_CURVE, simrec::curve_points(step, first_sn, points));
}

QByteArray SimTool::make_onset(const simrec::Onset &o) const
{
    return make_toolreq(REQ_ONSET, simrec::onset_record(o));
}

QByteArray SimTool::make_synmsg(uint32_t flags, const QString &barcode) const
{
    return make_toolreq(REQ_SYNMSG, simrec::synmsg_body(flags, barcode));
}

QByteArray SimTool::make_unsolicited(uint8_t msgid) const
{
    switch (msgid) {
    case NOTIFY:
        return encode(NOTIFY, QByteArray("\x01\x00\x00\x00\x00", 5));
    case AUTHEN:
        return encode(AUTHEN, m_mem.authen_answer());
    case C_READ:
        return encode(C_READ, QByteArray("\x09\x00\x00\x10\x00", 5) +
                                  m_mem.block(9).value_or(QByteArray(16, '\0')));
    case C_WRITE:
        return encode(C_WRITE, QByteArray("\x01\x02\x00\x2e\x00\x00", 6));
    default:
        return encode(msgid, QByteArray(10, '\0'));
    }
}
