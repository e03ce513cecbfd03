#pragma once
// The data block the Modbus server serves: every read and write of the one
// register space, for all four tables and every unit id, goes through the
// gateway's register map, and every access is logged: words read at the
// ModbusRead level, words written at the ModbusWrite level, refusals at error
// level with the exception's name. The traffic lines are formatted only when
// the logger takes their level, by the thread that writes them. The last
// request's traffic line waits until the server has sent the answers
// (log_held), so that a client waiting for its answer does not wait for the
// logging too; any other access or line logs it first, so the order of the
// lines is kept. A client whose requests keep being refused gets one refusal
// line a second, carrying the count since the last one, so that it cannot
// flood the log.
//
// Threads: the Modbus thread only, like the MbusData it serves.

#include "core/floodgate.h"
#include "core/noter.h"
#include "modbus/mbap.h"

#include <functional>
#include <optional>

class MbusData;

class MbusDataBlock : public MbDataAccess
{
public:
    // `clock`: monotonic seconds for the refusal lines; a steady clock when
    // empty.
    MbusDataBlock(MbusData &data, LoggerPtr logr, std::function<double()> clock = {});
    ~MbusDataBlock() override;

    MbRead read(int addr, int cnt) override;
    MbExc write(int addr, const Words &words) override;
    void set_client(const QString &client) override { m_client = client; }
    void log_held() override;

private:
    // A traffic line not yet logged.
    struct Held
    {
        int level = 0;
        int addr = 0;
        int cnt = 0;
        Words words;
    };

    // Logs a refusal of the current client's request, the line made by
    // `line_fn` only when it is written: at most once a second per client.
    template <typename LineFn> void refused(LineFn line_fn);

    MbusData &m_data;
    LoggerPtr m_logr;
    std::function<double()> m_clock;
    FloodGate m_refusals;
    QString m_client;
    std::optional<Held> m_held;
};

// "[1, 2, 3]": the words of a traffic line.
QString mbus_words_text(const Words &words);
// "addr=4096 cnt=3 data=[1, 2, 3]": a traffic line's message.
QString mbus_traffic_text(int addr, int cnt, const Words &words);
