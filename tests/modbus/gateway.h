#pragma once
// A gateway on a free loopback port with the shipped limits, its worker
// running, its lines captured (`debug`: at DEBUG level too).

#include "core/textlit.h"
#include "modbus/mbus_worker.h"
#include "store/store.h"
#include "support/logcapture.h"

#include <QHostAddress>

#include <memory>

struct Gateway
{
    explicit Gateway(bool debug = false) : log(LogCapture::LoggerOnly, S("ModbusWorker"))
    {
        if (debug) log.logr()->set_level(LogLevel::Debug);
        data = std::make_unique<MbusData>(st, log.logr(), MbusData::Options{S("STATION"), {}, {}});
        worker = std::make_unique<ModbusWorker>(
            *data, ModbusWorkerOptions{QHostAddress::LocalHost, 0, MSEC_MBUS_POLL}, log.logr());
        worker->start();
    }
    ~Gateway()
    {
        worker->stop();
        worker->wait_finished();
    }
    Gateway(const Gateway &) = delete;
    Gateway &operator=(const Gateway &) = delete;

    Store st;
    LogCapture log;
    std::unique_ptr<MbusData> data;
    std::unique_ptr<ModbusWorker> worker;
};
