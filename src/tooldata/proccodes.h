#pragma once
// Process-control actions a tool carries out on the station's command (the
// parameter of control item 24), and the refusals it answers with: the
// action plus PROC_ERR_OFFSET. The tool link sends them; the live views and
// the Modbus gateway name them. Plain constants: any thread.

#include <cstdint>

inline constexpr uint8_t PROC_STOP = 0;
inline constexpr uint8_t PROC_START = 1;
inline constexpr uint8_t PROC_JOBRUN_EN = 2;
inline constexpr uint8_t PROC_JOBRUN_DIS = 3;
inline constexpr uint8_t PROC_AUTORUN_EN = 4;
inline constexpr uint8_t PROC_AUTORUN_DIS = 5;
inline constexpr uint8_t PROC_TOOL_EN = 6;
inline constexpr uint8_t PROC_TOOL_DIS = 7;
inline constexpr uint8_t PROC_CONFIRM = 8;
inline constexpr uint8_t PROC_TR_CLR = 9;
inline constexpr uint8_t PROC_SEQ_CLR = 10;
inline constexpr uint8_t PROC_SEQ_SKIP = 11;
inline constexpr uint8_t PROC_FIND = 12;
inline constexpr uint8_t PROC_ERR_OFFSET = 100;
inline constexpr uint8_t PROC_CONFIRM_ERR = 108;
inline constexpr uint8_t PROC_TR_CLR_ERR = 109;
inline constexpr uint8_t PROC_SEQ_CLR_ERR = 110;
inline constexpr uint8_t PROC_SEQ_SKIP_ERR = 111;
