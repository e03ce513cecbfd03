#pragma once
// Message bodies of the tool link that are not memory blocks: request data the
// station builds, the answers it decodes (all read from frame offset 5) and the
// bodies of the tool requests. Pure functions over bytes: any thread.
// Every decoder takes one whole frame as cut by separate_frames and throws
// FrameError when the frame is too short for what it reads.

#include "core/record.h"
#include "link/tool_codes.h"
#include "link/tool_frame.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

// ---- request data the station sends ----

// Authentication request: local year (uint16), month, day, hour, minute, second.
QByteArray make_authen_data(const QDateTime &local);
QByteArray make_authen_data();
// Connection acknowledgement: NOTIFY_CONN_ACK, then whole seconds since the epoch (uint32).
QByteArray make_ack_data(int64_t secs_since_epoch);
QByteArray make_ack_data();
// Read head: block, offset, length.
QByteArray make_c_read_req(uint8_t block, uint16_t offset, uint16_t length);
// Write request: the head followed by the bytes.
QByteArray make_c_write_req(uint8_t block, uint16_t offset, uint16_t length, QByteArrayView data);
// Control request: the item, then the parameters cut or zero-filled to `fixed` bytes.
QByteArray make_ctrl_req(uint8_t item, QByteArrayView params, int fixed = CTRL_PARAMS_SIZE);
// Answer to a fastening-data request: kind 0, both counts, the current record's serial.
QByteArray make_fasn_rsp_data(uint8_t cur_count, uint8_t resent_count, uint32_t data_sn);

// Fixed request data, built once.
struct FixedReqs
{
    QByteArray id1_tool_req;      // read block 1, offset 0, length 48
    QByteArray id1_tool_w_req;    // write head block 1, offset 2, length 46
    QByteArray id1_tool_name_req; // write head block 1, offset 3, length 20
    QByteArray id2_sys_req;       // read block 2, offset 0, length 220
    QByteArray rt_inf_req;        // read block 9, offset 0, length 16
    QByteArray sa_lijobs_req;     // read block 10, offset 0, length 2240
    QByteArray wifi_reset_req;    // control 22 with the parameter byte 1
    QByteArray factory_reset_req; // control 22 with the parameter bytes 0, 1
};
const FixedReqs &fixed_reqs();

// ---- answers the station decodes ----

struct NotifyRsp
{
    uint8_t nid = 0;
    uint32_t value = 0;
    Record dict() const;
};
NotifyRsp decode_notify(QByteArrayView frame);

struct CReadArgs
{
    uint8_t block = 0;
    uint16_t offset = 0;
    uint16_t length = 0;
    Record dict() const;
    bool operator==(const CReadArgs &) const = default;
};
CReadArgs decode_c_read_args(QByteArrayView frame);

struct CWriteRsp
{
    CReadArgs head;
    uint8_t error = 0;
    Record dict() const;
};
CWriteRsp decode_c_write_rsp(QByteArrayView frame);

struct CtrlRsp
{
    uint8_t item = 0;
    QByteArray params; // 9 bytes
    Record dict() const;
};
CtrlRsp decode_ctrl(QByteArrayView frame);

// A read answer: the head and `length` bytes of block data from frame offset 10,
// fewer when the frame's data area ends sooner (the checksum is never data).
struct CReadRsp
{
    CReadArgs head;
    QByteArray data;
    Record dict() const;
};
CReadRsp parse_c_read_rsp(QByteArrayView frame);

// ---- tool requests (frames of id 11) ----

// The kind byte at frame offset 5.
uint8_t toolreq_kind(QByteArrayView frame);

// Kind 0: the counts and the records. `current` is the first current record
// (250 bytes) or empty when the count of current records is 0; `resent` the
// resent records, which start after all current ones.
struct FasnDataOut
{
    uint8_t cur_count = 0;
    uint8_t resent_count = 0;
    QByteArray current;
    QByteArray resent;
};
FasnDataOut parse_fasn_dataout(QByteArrayView frame);

// Kind 1: the whole 15-byte curve points from frame offset 6, (L - 1) div 15 of them.
QByteArray parse_curve_points(QByteArrayView frame);

// Kind 2: the 86-byte sequence onset record from frame offset 6.
QByteArray parse_seq_onset(QByteArrayView frame);

// Kind 4: the status flags and, when SYNMSG_BC is set, the barcode.
struct SynMsg
{
    uint32_t flags = 0;
    std::optional<QString> barcode;
};
SynMsg parse_synmsg(QByteArrayView frame);

// Text from a tool: trailing NUL bytes dropped, UTF-8, else ASCII with "?" for
// every other byte.
QString tool_text(QByteArrayView bytes);
