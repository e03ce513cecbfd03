#pragma once
// Codes of the tool link: frame message ids, notify ids, block numbers, tool
// request kinds, control items and status-flag bits; the process-control
// actions come along from the tool data.
// Plain constants: any thread.

#include "tooldata/msgcode.h"
#include "tooldata/proccodes.h"
#include "tooldata/tool_mdata.h"

#include <cstdint>

// Frame preamble ";," and the frame's fixed parts.
inline constexpr uint8_t PREAMBLE_0 = 0x3B;
inline constexpr uint8_t PREAMBLE_1 = 0x2C;
inline constexpr int FRAME_HEAD_SIZE = 5;      // preamble, message id, length
inline constexpr int FRAME_OVERHEAD = 6;       // head and checksum
inline constexpr int FRAME_ALIGN = 8;          // frames the station builds are multiples of 8
inline constexpr int FRAME_MAX_LENGTH = 65535; // the length field is 16 bits

// Message ids (frame byte 2).
inline constexpr uint8_t CMSG_NOTIFY = 1;
inline constexpr uint8_t CMSG_AUTHEN = 2;
inline constexpr uint8_t CMSG_C_READ = 3;
inline constexpr uint8_t CMSG_C_WRITE = 4;
inline constexpr uint8_t CMSG_TOOLREQ = 11;
inline constexpr uint8_t CMSG_CTRL = 21;

// Notify ids (data byte 0 of a notify) and alarm codes.
inline constexpr uint8_t NOTIFY_KEEPALIVE = 0;
inline constexpr uint8_t NOTIFY_CONN_ACK = 1;
inline constexpr uint8_t NOTIFY_ALARM = 255;
inline constexpr uint32_t ALARM_APP_EXIT = 0;
inline constexpr uint32_t ALARM_COMM_VER_MISMATCH = 1;
inline constexpr uint32_t ALARM_FW_VER_MISMATCH = 2;

// Block numbers and sizes are those of the block tables (core/tool_mdata.h).
inline constexpr int SA_JOB_BLOCKS = 28;

// Offsets within ID1.
inline constexpr uint16_t OFFSET_ID1_TOOL_WRITE = 2;
inline constexpr uint16_t OFFSET_ID1_TOOL_NAME = 3;
inline constexpr uint16_t ID1_TOOL_NAME_SIZE = 20;

// Sizes of the message bodies that are not memory blocks.
inline constexpr int AUTHEN_REQ_SIZE = 7;
inline constexpr int AUTHEN_RSP_SIZE = 77;
inline constexpr int NOTIFY_SIZE = 5;
inline constexpr int C_RW_HEAD_SIZE = 5;
inline constexpr int C_WRITE_RSP_SIZE = 6;
inline constexpr int CTRL_PARAMS_SIZE = 9;
inline constexpr int CTRL_BC_PARAMS_SIZE = 100;
inline constexpr int CTRL_RSP_SIZE = 10;
inline constexpr int FASN_RSP_SIZE = 7;
inline constexpr int FASN_DATA_SIZE = 250;
inline constexpr int FASN_CURVE_POINT_SIZE = 15;
inline constexpr int SEQ_ONSET_SIZE = 86;

// The largest request data the station sends in one frame.
inline constexpr int MAX_REQ_DATA_SIZE = 1100;

// Tool request kinds (data byte 0 of a frame of id 11).
inline constexpr uint8_t TOOLREQ_FASN_DATAOUT = 0;
inline constexpr uint8_t TOOLREQ_FASN_CURVE = 1;
inline constexpr uint8_t TOOLREQ_SEQ_ONSET = 2;
inline constexpr uint8_t TOOLREQ_KEEPALIVE = 3;
inline constexpr uint8_t TOOLREQ_SYNMSG = 4;

// Control items (data byte 0 of a frame of id 21). The process-control item
// keeps the spelling the rest of the station uses.
inline constexpr uint8_t CTRL_JOBSW = 21;
inline constexpr uint8_t CTRL_RESET = 22;
inline constexpr uint8_t CTRL_BCINP = 23;
inline constexpr uint8_t CRTL_PROC = 24;

// Process-control actions (parameter of item 24) and the refusals:
// tooldata/proccodes.h.

// Status-flag bits of a kind-4 tool request: SYNMSG_* of tooldata/msgcode.h.
