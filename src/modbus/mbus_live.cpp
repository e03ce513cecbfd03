// TEMP stub until the store's live state is on main
#include "modbus/mbus_data.h"
MbRead MbusData::dump_fasndata(const MbusAt &)
{
    return {{}, MbExc::DeviceBusy};
}
MbRead MbusData::dump_fasndata_ex(const MbusAt &)
{
    return {{}, MbExc::DeviceBusy};
}
MbRead MbusData::dump_sfd(const MbusAt &)
{
    return {{}, MbExc::DeviceBusy};
}
const Words &MbusData::cached_words(MbusCache &c, const std::optional<Record> &, int, bool)
{
    return c.words;
}
