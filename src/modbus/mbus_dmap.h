#pragma once
// The gateway's register map as plain data: where every block starts (ADR_*),
// how many words it spans (SZ_*), and the two routing tables, one for reads
// and one for writes, each sorted by start address and searched by
// bisection. Every read function of the four Modbus tables goes through the
// read map, every write function through the write map, for every unit id.
// Addresses are the 0-based protocol addresses of the requests.
//
// The tables and the routing are constant and pure; the handlers they name
// are MbusData's and run on the Modbus thread.

#include "modbus/mbap.h"

#include <array>
#include <optional>

class MbusData;

// ---- Blocks -----------------------------------------------------------------

// Result of the last command (read).
inline constexpr int ADR_RST6 = 1;
inline constexpr int SZ_RST6 = 6;
// Command block (write).
inline constexpr int ADR_REQ6 = 6;
inline constexpr int SZ_REQ6 = 7;
// Tool settings, filled by a command (read).
inline constexpr int ADR_TOOLCFG = 290;
inline constexpr int SZ_TOOLCFG = 21;
// Barcode buffer, 100 characters (read and write).
inline constexpr int ADR_BARCODE = 396;
inline constexpr int SZ_BARCODE = 50;
// Process registers: one word each to write, read as one block at 461.
inline constexpr int ADR_PROC_CONFIRM = 458;
inline constexpr int ADR_TR_CLEAR = 459;
inline constexpr int ADR_SEQ_CLEAR = 460;
inline constexpr int ADR_TOOL_ENABLE = 461;
inline constexpr int ADR_CALLJOB = 463; // job block and sequence
inline constexpr int SZ_CALLJOB = 2;
inline constexpr int ADR_PROC_CFM_REQ = 465;
inline constexpr int ADR_SEQ_SKIP = 468;
// Enable state, 0, calling job block, calling sequence, confirmation request.
inline constexpr int ADR_PROC_MANIP_R = 461;
inline constexpr int SZ_PROC_MANIP_R = 5;
// Last stored result of any tool.
inline constexpr int ADR_FASNDATA = 4096;
inline constexpr int SZ_FASNDATA = 146;
// Step results, 20 words per map id: id 1, ids 2 to 31 every 120 words, id 32.
inline constexpr int SZ_SFD = 20;
inline constexpr int ADR_SFD_01 = 4242;
inline constexpr int ADR_SFD_02 = 4488;
inline constexpr int SFD_PERIOD = 120;
inline constexpr int SZ_SFD_02 = SFD_PERIOD * 29 + SZ_SFD; // ids 2 to 31
inline constexpr int ADR_SFD_32 = 38000;
// Last result of each map id 1 to 32, 210 words every 250 words.
inline constexpr int ADR_FASNDATA_EX = 30000;
inline constexpr int SZ_FASNREC = 210;
inline constexpr int FASNDATA_EX_PERIOD = 250;
inline constexpr int SZ_FASNDATA_EX = FASNDATA_EX_PERIOD * 31 + SZ_FASNREC;
// Stored record loaded by a command.
inline constexpr int ADR_HIST_FASNDATA = 38200;
inline constexpr int SZ_HIST_FASNDATA = SZ_FASNREC;
// Job staging: reset word, job image, sequence image, five step images
// every 151 words.
inline constexpr int ADR_JOB221_RESET = 40000;
inline constexpr int ADR_JOB221 = 40001;
inline constexpr int SZ_JOB221 = 9;
inline constexpr int ADR_SEQ221 = 40059;
inline constexpr int SZ_SEQ221 = 28;
inline constexpr int ADR_STEP221 = 40187;
inline constexpr int SZ_STEP221 = 51;
inline constexpr int STEP221_PERIOD = 151;
inline constexpr int STEP221_COUNT = 5;
inline constexpr int SZ_STEP221_ALL = STEP221_PERIOD * (STEP221_COUNT - 1) + SZ_STEP221;

// Map ids of the tools a client addresses.
inline constexpr int MBUS_MIN_ID = 1;
inline constexpr int MBUS_MAX_ID = 32;

// The address of map id n's blocks.
constexpr int adr_fasndata_ex(int id)
{
    return ADR_FASNDATA_EX + FASNDATA_EX_PERIOD * (id - 1);
}
constexpr int adr_sfd(int id)
{
    return id == 1 ? ADR_SFD_01 : id == 32 ? ADR_SFD_32 : ADR_SFD_02 + SFD_PERIOD * (id - 2);
}
constexpr int adr_step221(int n)
{
    return ADR_STEP221 + STEP221_PERIOD * (n - 1);
}

// ---- Routing ------------------------------------------------------------------

// One access as routed: the entry's sub-block (0 for a plain block) and the
// offset of the first word in it.
struct MbusAt
{
    int addr = 0;
    int cnt = 0;
    int index = 0;
    int offset = 0;
    int id = 0; // the entry's map id: fixed, or 1 + index from the first id
};

using MbusReadFn = MbRead (MbusData::*)(const MbusAt &at);
using MbusWriteFn = MbExc (MbusData::*)(const MbusAt &at, const Words &words);

// A block of a map. A repeated block has `period` > 0: sub-block i starts at
// start + period * i and holds `size` words. `first_id` numbers the sub-blocks
// by map id (0: they are not per id).
template <class Fn> struct MbusEntry
{
    int start;
    int extent;
    int period;
    int size;
    int first_id;
    Fn fn;
    const char *name;
};
using MbusReadEntry = MbusEntry<MbusReadFn>;
using MbusWriteEntry = MbusEntry<MbusWriteFn>;

extern const std::array<MbusReadEntry, 13> MbusReadMap;
extern const std::array<MbusWriteEntry, 12> MbusWriteMap;

// The entry with the greatest start not above `addr`, or null.
const MbusReadEntry *find_read_entry(int addr);
const MbusWriteEntry *find_write_entry(int addr);

// Where a run of `cnt` words at `addr` falls in the entry: nullopt unless it
// lies wholly inside the entry and, for a repeated block, inside one
// sub-block.
template <class Fn> std::optional<MbusAt> locate(const MbusEntry<Fn> &e, int addr, int cnt)
{
    if (addr < e.start || cnt < 1 || addr + cnt > e.start + e.extent) return std::nullopt;
    MbusAt at{addr, cnt, 0, addr - e.start, e.first_id};
    if (e.period > 0) {
        at.index = (addr - e.start) / e.period;
        at.offset = (addr - e.start) % e.period;
        if (at.offset + cnt > e.size) return std::nullopt;
        if (e.first_id) at.id = e.first_id + at.index;
    }
    return at;
}

// A read or a write routed to its handler; ILLEGAL_ADDRESS where no entry
// takes it.
MbRead mbus_read(MbusData &data, int addr, int cnt);
MbExc mbus_write(MbusData &data, int addr, const Words &words);
