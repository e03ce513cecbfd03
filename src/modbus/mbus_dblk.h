#pragma once
// The data block the Modbus server serves: every read and write of the one
// register space, for all four tables and every unit id, goes through the
// gateway's register map, and every access is logged: words read at the
// ModbusRead level, words written at the ModbusWrite level, refusals at error
// level with the exception's name. The traffic lines are formatted only when
// the logger takes their level. A client whose requests keep being refused
// gets one refusal line a second, carrying the count since the last one, so
// that it cannot flood the log.
//
// Threads: the Modbus thread only, like the MbusData it serves.

#include "core/floodgate.h"
#include "core/noter.h"
#include "modbus/mbap.h"

#include <functional>

class MbusData;

class MbusDataBlock : public MbDataAccess
{
public:
    // `clock`: monotonic seconds for the refusal lines; a steady clock when
    // empty.
    MbusDataBlock(MbusData &data, LoggerPtr logr, std::function<double()> clock = {});

    MbRead read(int addr, int cnt) override;
    MbExc write(int addr, const Words &words) override;
    void set_client(const QString &client) override { m_client = client; }

private:
    // Logs a refusal of the current client's request, the line made by
    // `line_fn` only when it is written: at most once a second per client.
    template <typename LineFn> void refused(LineFn line_fn);

    MbusData &m_data;
    LoggerPtr m_logr;
    std::function<double()> m_clock;
    FloodGate m_refusals;
    QString m_client;
};

// "[1, 2, 3]": the words of a traffic line.
QString mbus_words_text(const Words &words);
