/*
 * Routes each Modbus read or write to the MbusData handler that owns its address. Both maps are
 * tables sorted by start address. find_entry bisects for the last entry starting at or below the
 * address, locate checks that the run lies inside that entry (and inside one sub-block of a
 * repeated one), and the handler is called through its member pointer with the resulting MbusAt.
 * An address that fails either step answers IllegalAddress without calling MbusData.
 */
#include "modbus/mbus_dmap.h"

#include "modbus/mbus_data.h"

#include <algorithm>

using D = MbusData;

// clang-format off
const std::array<MbusReadEntry, 13> MbusReadMap = {{
    // start              extent            period              size          id  handler
    {ADR_RST6,            SZ_RST6,          0,                  SZ_RST6,      0, &D::dump_rst6,          "ADR_RST6"},
    {ADR_TOOLCFG,         SZ_TOOLCFG,       0,                  SZ_TOOLCFG,   0, &D::dump_toolcfg,       "ADR_TOOLCFG"},
    {ADR_BARCODE,         SZ_BARCODE,       0,                  SZ_BARCODE,   0, &D::dump_barcode,       "ADR_BARCODE"},
    {ADR_PROC_MANIP_R,    SZ_PROC_MANIP_R,  0,                  SZ_PROC_MANIP_R, 0, &D::dump_tool_manip, "ADR_PROC_MANIP_R"},
    {ADR_FASNDATA,        SZ_FASNDATA,      0,                  SZ_FASNDATA,  0, &D::dump_fasndata,      "ADR_FASNDATA"},
    {ADR_SFD_01,          SZ_SFD,           0,                  SZ_SFD,       1, &D::dump_sfd,           "ADR_SFD_01"},
    {ADR_SFD_02,          SZ_SFD_02,        SFD_PERIOD,         SZ_SFD,       2, &D::dump_sfd,           "ADR_SFD_02"},
    {ADR_FASNDATA_EX,     SZ_FASNDATA_EX,   FASNDATA_EX_PERIOD, SZ_FASNREC,   1, &D::dump_fasndata_ex,   "ADR_FASNDATA_EX"},
    {ADR_SFD_32,          SZ_SFD,           0,                  SZ_SFD,      32, &D::dump_sfd,           "ADR_SFD_32"},
    {ADR_HIST_FASNDATA,   SZ_HIST_FASNDATA, 0,                  SZ_HIST_FASNDATA, 0, &D::dump_hist_fasndata, "ADR_HIST_FASNDATA"},
    {ADR_JOB221,          SZ_JOB221,        0,                  SZ_JOB221,    0, &D::dump_job221,        "ADR_JOB221"},
    {ADR_SEQ221,          SZ_SEQ221,        0,                  SZ_SEQ221,    0, &D::dump_seq221,        "ADR_SEQ221"},
    {ADR_STEP221,         SZ_STEP221_ALL,   STEP221_PERIOD,     SZ_STEP221,   0, &D::dump_step221,       "ADR_STEP221"},
}};

// Must stay sorted by start, like the read map, for find_entry's bisection. The one-word command
// registers are separate entries, and a run cannot span entries, so a three-word write at 458
// (ADR_PROC_CONFIRM, extent 1) is refused as an illegal address.
const std::array<MbusWriteEntry, 12> MbusWriteMap = {{
    {ADR_REQ6,            SZ_REQ6,          0,                  SZ_REQ6,      0, &D::handle_req6,        "ADR_REQ6"},
    {ADR_BARCODE,         SZ_BARCODE,       0,                  SZ_BARCODE,   0, &D::store_barcode,      "ADR_BARCODE"},
    {ADR_PROC_CONFIRM,    1,                0,                  1,            0, &D::accept_proc_cmd,    "ADR_PROC_CONFIRM"},
    {ADR_TR_CLEAR,        1,                0,                  1,            0, &D::accept_proc_cmd,    "ADR_TR_CLEAR"},
    {ADR_SEQ_CLEAR,       1,                0,                  1,            0, &D::accept_proc_cmd,    "ADR_SEQ_CLEAR"},
    {ADR_TOOL_ENABLE,     1,                0,                  1,            0, &D::store_tool_enabled_stat, "ADR_TOOL_ENABLE"},
    {ADR_CALLJOB,         SZ_CALLJOB,       0,                  SZ_CALLJOB,   0, &D::store_calling_job,  "ADR_CALLJOB"},
    {ADR_SEQ_SKIP,        1,                0,                  1,            0, &D::accept_proc_cmd,    "ADR_SEQ_SKIP"},
    {ADR_JOB221_RESET,    1,                0,                  1,            0, &D::reset_job221,       "ADR_JOB221_RESET"},
    {ADR_JOB221,          SZ_JOB221,        0,                  SZ_JOB221,    0, &D::store_job221,       "ADR_JOB221"},
    {ADR_SEQ221,          SZ_SEQ221,        0,                  SZ_SEQ221,    0, &D::store_seq221,       "ADR_SEQ221"},
    {ADR_STEP221,         SZ_STEP221_ALL,   STEP221_PERIOD,     SZ_STEP221,   0, &D::store_step221,      "ADR_STEP221"},
}};
// clang-format on

namespace {

template <class Entry, std::size_t N>
const Entry *find_entry(const std::array<Entry, N> &map, int addr)
{
    // upper_bound returns the first entry whose start is above addr. In the read map, addr 300
    // stops at ADR_BARCODE (396), so the entry before it, ADR_TOOLCFG at 290, is the candidate.
    const auto it = std::upper_bound(map.begin(), map.end(), addr,
                                     [](int a, const Entry &e) { return a < e.start; });
    // An addr below the first start (0 in the read map, below 6 in the write map) has no
    // candidate. A candidate need not cover addr: a write at 465 lands on ADR_CALLJOB (463, two
    // words), and locate refuses it.
    return it == map.begin() ? nullptr : &*(it - 1);
}

} // namespace

// Both lookups share find_entry and differ only in the table searched.
const MbusReadEntry *find_read_entry(int addr)
{
    return find_entry(MbusReadMap, addr);
}

const MbusWriteEntry *find_write_entry(int addr)
{
    return find_entry(MbusWriteMap, addr);
}

MbRead mbus_read(MbusData &data, int addr, int cnt)
{
    const MbusReadEntry *e = find_read_entry(addr);
    if (!e) return {{}, MbExc::IllegalAddress};
    // For ADR_SFD_02 (4488, period 120, size 20, first id 2), 20 words at 4608 give index 1,
    // offset 0 and id 3. Ten words at 4620 give offset 12, and 12 + 10 > 20, so nullopt.
    const std::optional<MbusAt> at = locate(*e, addr, cnt);
    if (!at) return {{}, MbExc::IllegalAddress};
    // The handler's MbRead is returned unchanged, including any exception it sets.
    return (data.*(e->fn))(*at);
}

MbExc mbus_write(MbusData &data, int addr, const Words &words)
{
    const MbusWriteEntry *e = find_write_entry(addr);
    if (!e) return MbExc::IllegalAddress;
    // The run's length is the number of words sent, so an empty write has cnt 0, which locate
    // refuses.
    const std::optional<MbusAt> at = locate(*e, addr, int(words.size()));
    if (!at) return MbExc::IllegalAddress;
    // The write handler gets both the located position and the full word list.
    return (data.*(e->fn))(*at, words);
}
