// The command block. Every command is refused until the operations behind it
// are built: an id outside 1 to 32 or without a mapped tool answers reason 6,
// a mapped tool that is not connected reason 5, and anything else reason 0
// (unknown operation). The main worker's answers are not expected yet and
// are dropped.
#include "modbus/mbus_data.h"

#include "store/store.h"

void MbusData::run_req6(const Words &req)
{
    const quint16 op = req[0];
    const int id = req[1];
    QString sn;
    if (id >= MBUS_MIN_ID && id <= MBUS_MAX_ID) {
        const auto guard = store.mutex.scope();
        sn = store.mbus_cid_tools[std::size_t(id)].value(QStringLiteral("tool_sn")).toString();
    }
    if (sn.isEmpty()) {
        set_rst6(op, CST_NG, NG_NA);
        return;
    }
    if (!links.get_tool_conn || !links.get_tool_conn(sn)) {
        set_rst6(op, CST_NG, NG_DISC);
        return;
    }
    set_rst6(op, CST_NG, NG_OP);
}

void MbusData::handle_conn_rsp(const WorkerMsg &msg)
{
    logr->debug(QStringLiteral("no pending modbus command for ") + msg.name());
}
