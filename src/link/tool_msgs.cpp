/*
 * Encodes the station's request bodies and decodes the tool's answers and requests, with every
 * multi-byte field little-endian. The builders append bytes through put_u16 and put_u32, and
 * fixed_reqs keeps the requests that never change. Every decoder first passes the whole frame
 * through need, which takes the data area after the head and throws FrameError when the area is
 * shorter than what the decoder reads. Offsets in the decoders are relative to that area.
 * tool_text turns the tool's text fields into a QString.
 */
#include "link/tool_msgs.h"

#include <QStringDecoder>

namespace {

void put_u16(QByteArray &out, uint16_t v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

void put_u32(QByteArray &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

uint8_t u8_at(QByteArrayView b, qsizetype i)
{
    return uint8_t(b[i]);
}

uint16_t u16_at(QByteArrayView b, qsizetype i)
{
    return frame_u16(b, i);
}

uint32_t u32_at(QByteArrayView b, qsizetype i)
{
    return uint32_t(u8_at(b, i)) | (uint32_t(u8_at(b, i + 1)) << 8) |
           (uint32_t(u8_at(b, i + 2)) << 16) | (uint32_t(u8_at(b, i + 3)) << 24);
}

QByteArrayView need(QByteArrayView frame, qsizetype size, const char *what)
{
    // The data area runs up to the checksum and includes the zero fill, so it can be longer than
    // the body; the check only sets a lower bound.
    const QByteArrayView d = frame_data_area(frame, what);
    if (d.size() < size)
        throw FrameError(QStringLiteral("%1: %2 data bytes, %3 needed")
                             .arg(QLatin1String(what))
                             .arg(d.size())
                             .arg(size));
    return d;
}

} // namespace

QByteArray make_authen_data(const QDateTime &local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    // The result is seven bytes in all: the year as two little-endian bytes, then one byte each
    // for month, day, hour, minute and second.
    QByteArray out;
    put_u16(out, uint16_t(d.year()));
    out.append(char(d.month()));
    out.append(char(d.day()));
    out.append(char(t.hour()));
    out.append(char(t.minute()));
    out.append(char(t.second()));
    return out;
}

QByteArray make_authen_data()
{
    return make_authen_data(QDateTime::currentDateTime());
}

QByteArray make_ack_data(int64_t secs_since_epoch)
{
    QByteArray out;
    out.append(char(NOTIFY_CONN_ACK));
    // The seconds are cast to 32 bits, giving five bytes: the notify id, then the value, low byte
    // first.
    put_u32(out, uint32_t(secs_since_epoch));
    return out;
}

QByteArray make_ack_data()
{
    return make_ack_data(QDateTime::currentSecsSinceEpoch());
}

QByteArray make_c_read_req(uint8_t block, uint16_t offset, uint16_t length)
{
    QByteArray out;
    out.append(char(block));
    put_u16(out, offset);
    put_u16(out, length);
    return out;
}

QByteArray make_c_write_req(uint8_t block, uint16_t offset, uint16_t length, QByteArrayView data)
{
    // A write head has the same layout as a read head, so it is built the same way and the data
    // follows it.
    QByteArray out = make_c_read_req(block, offset, length);
    out.append(data);
    return out;
}

QByteArray make_ctrl_req(uint8_t item, QByteArrayView params, int fixed)
{
    QByteArray out;
    out.reserve(1 + fixed);
    out.append(char(item));
    // Longer parameters are cut to `fixed`, and shorter ones are zero-filled by the resize.
    // Example with fixed = 9: the single parameter byte 1 gives ten bytes, namely the item, 1 and
    // eight zeros.
    out.append(params.first(std::min<qsizetype>(params.size(), fixed)));
    out.resize(1 + fixed, '\0');
    return out;
}

QByteArray make_fasn_rsp_data(uint8_t cur_count, uint8_t resent_count, uint32_t data_sn)
{
    // Made in one piece: every result is answered with it.
    const char bytes[7] = {char(TOOLREQ_FASN_DATAOUT),  char(cur_count),
                           char(resent_count),          char(data_sn & 0xFF),
                           char((data_sn >> 8) & 0xFF), char((data_sn >> 16) & 0xFF),
                           char((data_sn >> 24) & 0xFF)};
    return QByteArray(bytes, sizeof bytes);
}

const FixedReqs &fixed_reqs()
{
    // This function-local static is initialised once, on the first call, even when several threads
    // make that call at once; later calls return the same object.
    static const FixedReqs reqs{
        make_c_read_req(BLOCK_ID1_TOOL, 0, BLK_TOOL_SIZE),
        make_c_read_req(BLOCK_ID1_TOOL, OFFSET_ID1_TOOL_WRITE,
                        BLK_TOOL_SIZE - OFFSET_ID1_TOOL_WRITE),
        make_c_read_req(BLOCK_ID1_TOOL, OFFSET_ID1_TOOL_NAME, ID1_TOOL_NAME_SIZE),
        make_c_read_req(BLOCK_ID2_SYS, 0, BLK_SYS_SIZE),
        make_c_read_req(BLOCK_RT_INF, 0, BLOCK_RT_INF_SIZE),
        make_c_read_req(BLOCK_SA_LIJOBS, 0, BLK_SA_LIJOBS_SIZE),
        make_ctrl_req(CTRL_RESET, QByteArray("\x01", 1)),
        make_ctrl_req(CTRL_RESET, QByteArray("\x00\x01", 2)),
    };
    return reqs;
}

Record NotifyRsp::dict() const
{
    return {{QStringLiteral("nid"), qint64(nid)}, {QStringLiteral("value"), qint64(value)}};
}

NotifyRsp decode_notify(QByteArrayView frame)
{
    const QByteArrayView d = need(frame, NOTIFY_SIZE, "notify answer");
    return {u8_at(d, 0), u32_at(d, 1)};
}

Record CReadArgs::dict() const
{
    return {{QStringLiteral("block"), qint64(block)},
            {QStringLiteral("offset"), qint64(offset)},
            {QStringLiteral("length"), qint64(length)}};
}

CReadArgs decode_c_read_args(QByteArrayView frame)
{
    const QByteArrayView d = need(frame, C_RW_HEAD_SIZE, "read/write head");
    return {u8_at(d, 0), u16_at(d, 1), u16_at(d, 3)};
}

Record CWriteRsp::dict() const
{
    Record r = head.dict();
    r.insert(QStringLiteral("error"), qint64(error));
    return r;
}

CWriteRsp decode_c_write_rsp(QByteArrayView frame)
{
    const QByteArrayView d = need(frame, C_WRITE_RSP_SIZE, "write answer");
    return {{u8_at(d, 0), u16_at(d, 1), u16_at(d, 3)}, u8_at(d, 5)};
}

Record CtrlRsp::dict() const
{
    return {{QStringLiteral("item"), qint64(item)}, {QStringLiteral("params"), params}};
}

CtrlRsp decode_ctrl(QByteArrayView frame)
{
    const QByteArrayView d = need(frame, CTRL_RSP_SIZE, "control answer");
    return {u8_at(d, 0), d.sliced(1, CTRL_PARAMS_SIZE).toByteArray()};
}

Record CReadRsp::dict() const
{
    Record r = head.dict();
    r.insert(QStringLiteral("data"), data);
    return r;
}

CReadRsp parse_c_read_rsp(QByteArrayView frame)
{
    const QByteArrayView d = need(frame, C_RW_HEAD_SIZE, "read answer");
    CReadRsp rsp;
    rsp.head = {u8_at(d, 0), u16_at(d, 1), u16_at(d, 3)};
    const QByteArrayView body = d.sliced(C_RW_HEAD_SIZE);
    // The data is capped both by the head's length and by what the area holds. Example: a head
    // asking for 48 bytes, in an area with 30 bytes after the head, yields 30. Fill bytes beyond
    // the length are dropped.
    rsp.data = body.first(std::min<qsizetype>(body.size(), rsp.head.length)).toByteArray();
    return rsp;
}

uint8_t toolreq_kind(QByteArrayView frame)
{
    return u8_at(need(frame, 1, "tool request"), 0);
}

FasnDataOut parse_fasn_dataout(QByteArrayView frame)
{
    const QByteArrayView d = need(frame, 3, "fastening data");
    FasnDataOut out;
    out.cur_count = u8_at(d, 1);
    out.resent_count = u8_at(d, 2);
    // Whole records only: a short frame is refused rather than handing a
    // truncated record to be stored.
    const qsizetype want = 3 + qsizetype(FASN_DATA_SIZE) * (out.cur_count + out.resent_count);
    if (d.size() < want)
        throw FrameError(QStringLiteral("fastening data: %1 current and %2 resent records need "
                                        "%3 data bytes, the frame has %4")
                             .arg(out.cur_count)
                             .arg(out.resent_count)
                             .arg(want)
                             .arg(d.size()));
    // Only the first current record is copied. The resent records start after all current ones, at
    // 3 + 250 × cur_count, which is 503 for two current records.
    if (out.cur_count) out.current = d.sliced(3, FASN_DATA_SIZE).toByteArray();
    if (out.resent_count)
        out.resent = d.sliced(3 + qsizetype(FASN_DATA_SIZE) * out.cur_count,
                              qsizetype(FASN_DATA_SIZE) * out.resent_count)
                         .toByteArray();
    return out;
}

QByteArray parse_curve_points(QByteArrayView frame)
{
    const QByteArrayView d = need(frame, 1, "curve points");
    // The point count comes from the head's length field at frame offset 3, not from the area. One
    // byte of that length is the kind byte, and the rest is points plus fill. Example: L = 47
    // gives 46 / 15 = 3 points, and the one extra byte is dropped.
    const qsizetype length = u16_at(frame, 3);
    qsizetype points = length >= 1 ? (length - 1) / FASN_CURVE_POINT_SIZE : 0;
    // The length field may claim more than the frame carries.
    points = std::min<qsizetype>(points, (d.size() - 1) / FASN_CURVE_POINT_SIZE);
    return d.sliced(1, points * FASN_CURVE_POINT_SIZE).toByteArray();
}

QByteArray parse_seq_onset(QByteArrayView frame)
{
    const QByteArrayView d = need(frame, 1 + SEQ_ONSET_SIZE, "sequence onset");
    return d.sliced(1, SEQ_ONSET_SIZE).toByteArray();
}

SynMsg parse_synmsg(QByteArrayView frame)
{
    const QByteArrayView d = need(frame, 5, "status flags");
    SynMsg out;
    out.flags = u32_at(d, 1);
    // The barcode is every data byte after the flags, fill included; tool_text drops the trailing
    // zero fill.
    if (out.flags & SYNMSG_BC) out.barcode = tool_text(d.sliced(5));
    return out;
}

QString tool_text(QByteArrayView bytes)
{
    qsizetype n = bytes.size();
    // Example: "AB\xff\0\0" is cut to three bytes, which are not valid UTF-8, so the result is
    // "AB?". Bytes that are all NUL give an empty string.
    while (n > 0 && bytes[n - 1] == '\0')
        --n;
    const QByteArrayView b = bytes.first(n);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(b);
    if (!utf8.hasError()) return text;
    text.clear();
    text.reserve(n);
    // The fallback replaces the whole decode, so one bad byte turns every non-ASCII byte into '?',
    // including bytes that were valid UTF-8 sequences.
    for (char c : b)
        text.append(uchar(c) < 0x80 ? QChar::fromLatin1(c) : QLatin1Char('?'));
    return text;
}
