/*
 * Serves Modbus TCP requests in three steps taken in order. mbap_cut finds where one frame ends in
 * a byte stream. parse_mb_request checks that frame and records either the request or the
 * exception to answer. serve_mb_request turns the result into answer bytes, reading or writing
 * through the MbDataAccess it is given. Every 16-bit field is big-endian, and a parse failure
 * travels inside MbRequest instead of as a throw.
 */
#include "modbus/mbap.h"

namespace {

uint16_t be16(QByteArrayView b, qsizetype at)
{
    return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1]));
}

void put16(QByteArray &out, uint16_t v)
{
    out.append(char(v >> 8));
    out.append(char(v & 0xff));
}

// The MBAP header of an answer whose PDU has `pdu_size` bytes.
QByteArray answer_head(const MbapHeader &head, int pdu_size)
{
    QByteArray out;
    out.reserve(MBAP_HEADER_SIZE + pdu_size);
    // The transaction id and unit id are echoed, and the protocol id is 0. The length field counts
    // the unit id plus the PDU, e.g. 3 for a two-byte exception PDU.
    put16(out, head.tid);
    put16(out, 0);
    put16(out, uint16_t(pdu_size + 1));
    out.append(char(head.uid));
    return out;
}

bool is_read(uint8_t fc)
{
    return fc == MB_FC_READ_COILS || fc == MB_FC_READ_DISCRETE_INPUTS ||
           fc == MB_FC_READ_HOLDING_REGISTERS || fc == MB_FC_READ_INPUT_REGISTERS;
}

bool reads_bits(uint8_t fc)
{
    return fc == MB_FC_READ_COILS || fc == MB_FC_READ_DISCRETE_INPUTS;
}

// Quantity limits of the functions that carry a quantity.
int max_qty(uint8_t fc)
{
    switch (fc) {
    case MB_FC_READ_COILS:
    case MB_FC_READ_DISCRETE_INPUTS:
        return MB_MAX_READ_BITS;
    case MB_FC_READ_HOLDING_REGISTERS:
    case MB_FC_READ_INPUT_REGISTERS:
        return MB_MAX_READ_REGISTERS;
    case MB_FC_WRITE_MULTIPLE_COILS:
        return MB_MAX_WRITE_BITS;
    case MB_FC_WRITE_MULTIPLE_REGISTERS:
        return MB_MAX_WRITE_REGISTERS;
    default:
        return 1;
    }
}

} // namespace

QString mb_exc_name(MbExc exc)
{
    switch (exc) {
    case MbExc::None:
        return QStringLiteral("OK");
    case MbExc::IllegalFunction:
        return QStringLiteral("ILLEGAL_FUNCTION");
    case MbExc::IllegalAddress:
        return QStringLiteral("ILLEGAL_ADDRESS");
    case MbExc::IllegalValue:
        return QStringLiteral("ILLEGAL_VALUE");
    case MbExc::DeviceFailure:
        return QStringLiteral("DEVICE_FAILURE");
    case MbExc::Acknowledge:
        return QStringLiteral("ACKNOWLEDGE");
    case MbExc::DeviceBusy:
        return QStringLiteral("DEVICE_BUSY");
    }
    return QStringLiteral("EXCEPTION_%1").arg(int(exc));
}

MbapCut mbap_cut(QByteArrayView buf)
{
    // An empty cut means more bytes are needed; the first six bytes hold the length field.
    if (buf.size() < 6) return {};
    const int len = be16(buf, 4);
    // At least the unit id and a function code; at most a whole PDU.
    if (len < 2 || len > MB_MAX_PDU_SIZE + 1)
        return {MbapCut::Bad, 0, QStringLiteral("bad MBAP length %1").arg(len)};
    // The length counts the unit id and PDU after the first six bytes. Example: a length of 6
    // gives a 12-byte frame.
    const qsizetype size = 6 + len;
    if (buf.size() < size) return {};
    return {MbapCut::Frame, size, {}};
}

MbRequest parse_mb_request(QByteArrayView frame)
{
    MbRequest r;
    r.head.tid = be16(frame, 0);
    r.head.pid = be16(frame, 2);
    r.head.len = be16(frame, 4);
    r.head.uid = uint8_t(frame[6]);
    // A nonzero protocol id marks the request to get no answer at all.
    if (r.head.pid != 0) {
        r.ignore = true;
        return r;
    }
    const QByteArrayView pdu = frame.sliced(MBAP_HEADER_SIZE);
    r.fc = uint8_t(pdu[0]);

    const bool single_write =
        r.fc == MB_FC_WRITE_SINGLE_COIL || r.fc == MB_FC_WRITE_SINGLE_REGISTER;
    const bool multi_write =
        r.fc == MB_FC_WRITE_MULTIPLE_COILS || r.fc == MB_FC_WRITE_MULTIPLE_REGISTERS;
    if (!is_read(r.fc) && !single_write && !multi_write) {
        r.exc = MbExc::IllegalFunction;
        return r;
    }

    // Every served function starts with an address and a quantity or value.
    if (pdu.size() < 5 || ((is_read(r.fc) || single_write) && pdu.size() != 5)) {
        r.exc = MbExc::IllegalValue;
        return r;
    }
    r.addr = be16(pdu, 1);
    const uint16_t v = be16(pdu, 3);

    if (single_write) {
        r.qty = 1;
        if (r.fc == MB_FC_WRITE_SINGLE_COIL) {
            // A coil is written as 0xFF00 for on or 0x0000 for off; any other value is refused,
            // and on is stored as 1.
            if (v != 0x0000 && v != 0xFF00) {
                r.exc = MbExc::IllegalValue;
                return r;
            }
            r.values = {quint16(v ? 1 : 0)};
        } else {
            r.values = {v};
        }
        return r;
    }

    r.qty = v;
    if (r.qty < 1 || r.qty > max_qty(r.fc)) {
        r.exc = MbExc::IllegalValue;
        return r;
    }
    if (multi_write) {
        const int want = r.fc == MB_FC_WRITE_MULTIPLE_COILS ? (r.qty + 7) / 8 : 2 * r.qty;
        // The byte count must match the quantity, and the PDU must end right after the values.
        // Example: 10 coils need (10 + 7) / 8 = 2 bytes and an 8-byte PDU; 3 registers need 6
        // bytes and a 12-byte PDU.
        if (pdu.size() < 6 || uint8_t(pdu[5]) != want || pdu.size() != 6 + want) {
            r.exc = MbExc::IllegalValue;
            return r;
        }
    }
    if (r.addr + r.qty > MB_SPACE_WORDS) {
        r.exc = MbExc::IllegalAddress;
        return r;
    }
    if (r.fc == MB_FC_WRITE_MULTIPLE_REGISTERS) {
        r.values.resize(r.qty);
        for (int i = 0; i < r.qty; ++i)
            r.values[i] = be16(pdu, 6 + 2 * i);
    } else if (r.fc == MB_FC_WRITE_MULTIPLE_COILS) {
        r.values.resize(r.qty);
        for (int i = 0; i < r.qty; ++i)
            r.values[i] = (uint8_t(pdu[6 + i / 8]) >> (i % 8)) & 1;
    }
    return r;
}

QByteArray make_mb_exception(const MbapHeader &head, uint8_t fc, MbExc exc)
{
    QByteArray out = answer_head(head, 2);
    // The exception answer sets the high bit of the function code, then carries the exception code
    // in one byte.
    out.append(char(fc | 0x80));
    out.append(char(exc));
    return out;
}

QByteArray serve_mb_request(const MbRequest &req, MbDataAccess &data)
{
    if (req.ignore) return {};
    if (req.exc != MbExc::None) return make_mb_exception(req.head, req.fc, req.exc);

    if (is_read(req.fc)) {
        const MbRead got = data.read(req.addr, req.qty);
        if (got.exc != MbExc::None) return make_mb_exception(req.head, req.fc, got.exc);
        // A data source that returns a different count of words is answered with a device failure
        // rather than a short frame.
        if (got.words.size() != req.qty)
            return make_mb_exception(req.head, req.fc, MbExc::DeviceFailure);
        if (reads_bits(req.fc)) {
            const int nbytes = (req.qty + 7) / 8;
            QByteArray out = answer_head(req.head, 2 + nbytes);
            out.append(char(req.fc));
            out.append(char(nbytes));
            const qsizetype at = out.size();
            out.append(nbytes, '\0');
            auto *bits = reinterpret_cast<uint8_t *>(out.data() + at);
            for (int i = 0; i < req.qty; ++i)
                if (got.words[i]) bits[i / 8] |= uint8_t(1 << (i % 8));
            return out;
        }
        QByteArray out = answer_head(req.head, 2 + 2 * req.qty);
        out.append(char(req.fc));
        out.append(char(2 * req.qty));
        // The words written in place: appending them a byte at a time was
        // most of what a register read cost the server.
        const qsizetype at = out.size();
        out.resize(at + 2 * req.qty);
        char *p = out.data() + at;
        for (quint16 w : got.words) {
            *p++ = char(w >> 8);
            *p++ = char(w & 0xff);
        }
        return out;
    }

    const MbExc exc = data.write(req.addr, req.values);
    if (exc != MbExc::None) return make_mb_exception(req.head, req.fc, exc);
    QByteArray out = answer_head(req.head, 5);
    out.append(char(req.fc));
    put16(out, uint16_t(req.addr));
    // A write is answered by echoing the address, then the value for a single write (a coil as
    // 0xFF00 or 0x0000) or the quantity for a multiple write.
    if (req.fc == MB_FC_WRITE_SINGLE_COIL)
        put16(out, req.values[0] ? 0xFF00 : 0x0000);
    else if (req.fc == MB_FC_WRITE_SINGLE_REGISTER)
        put16(out, req.values[0]);
    else
        put16(out, uint16_t(req.qty));
    return out;
}
