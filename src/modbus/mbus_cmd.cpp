// The command block's operations.
#include "modbus/mbus_data.h"

#include "store/store.h"

void MbusData::run_req6(const Words &req)
{
    const quint16 op = req[0];
    const int id = req[1];
    // The map id and the connection are checked first, whatever the operation.
    QString sn;
    bool online = false;
    if (id >= MBUS_MIN_ID && id <= MBUS_MAX_ID) {
        const auto guard = store.mutex.scope();
        sn = store.mbus_cid_tools[std::size_t(id)].value(QStringLiteral("tool_sn")).toString();
        online = !sn.isEmpty() && store.tool_conn_locked(sn) != nullptr;
    }
    if (sn.isEmpty()) {
        set_rst6(op, CST_NG, NG_NA);
        return;
    }
    if (!online) {
        set_rst6(op, CST_NG, NG_DISC);
        return;
    }
    set_rst6(op, CST_NG, NG_OP);
}
