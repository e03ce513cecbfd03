#include "toolsim/simtool.h"

using namespace simframe;

SimTool::SimTool(const SimIdentity &id) : m_mem(id) {}

QList<QByteArray> SimTool::handle(const Frame &f)
{
    received.append(f);
    switch (f.msgid) {
    case AUTHEN:
        m_authenticated = true;
        return {encode(AUTHEN, m_mem.authen_answer())};
    case NOTIFY: {
        // The acknowledgement: notify id and the station's time, answered alike.
        if (f.data.size() < 5) return {};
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
        station_answers.append(f);
        return {};
    default:
        return {};
    }
}

QByteArray SimTool::read_answer(const Frame &f) const
{
    if (f.data.size() < 5) return {};
    const uint8_t block = uint8_t(f.data[0]);
    const uint16_t offset = get16(f.data, 1);
    const uint16_t length = get16(f.data, 3);
    QByteArray body = f.data.left(5);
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
    if (err == 0 && !m_mem.write(block, offset, f.data.mid(5, length))) err = 1;
    body.append(char(err));
    return encode(C_WRITE, body);
}

QByteArray SimTool::ctrl_answer(const Frame &f)
{
    if (f.data.isEmpty()) return {};
    const uint8_t item = uint8_t(f.data[0]);
    QByteArray params = f.data.mid(1, 9);
    params.resize(9, '\0');
    if (item == CTRL_JOBSW) m_mem.set_called(uint8_t(params[0]), uint8_t(params[1]));
    if (item == CTRL_PROC && refused_actions.contains(uint8_t(params[0])))
        params[0] = char(uint8_t(params[0]) + 100);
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
