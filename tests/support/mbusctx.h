#pragma once
// A libmodbus client, a Modbus client library of its own, for the tests that
// speak to the gateway as a PLC does: its context closes and frees itself.
// Header only: a test using it links libmodbus. One thread at a time.

#include <modbus/modbus.h>

#include <memory>

struct MbusCtxFree
{
    void operator()(modbus_t *ctx) const
    {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};
using MbusCtx = std::unique_ptr<modbus_t, MbusCtxFree>;

// A client connected to 127.0.0.1:`port` as unit `uid`, waiting up to 10 s
// for each answer; null when it cannot connect.
inline MbusCtx connect_mbus_client(int port, int uid)
{
    MbusCtx ctx(modbus_new_tcp("127.0.0.1", port));
    if (!ctx) return nullptr;
    modbus_set_response_timeout(ctx.get(), 10, 0);
    if (modbus_set_slave(ctx.get(), uid) != 0 || modbus_connect(ctx.get()) != 0) return nullptr;
    return ctx;
}
