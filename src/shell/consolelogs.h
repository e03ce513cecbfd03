#pragma once
// The station's logging as the program sets it up for a run: the output
// console with the buffered stream that stands for the standard output and
// error, the application log whose console sink writes into that stream,
// and the Modbus console with the handler the Modbus worker's logger gets
// (the application log's handlers beside it). The main window builds one;
// the benchmarks build the same, so that they measure what ships.
// GUI thread.

#include "core/noter.h"

#include <QList>

#include <memory>

class BufferedOutput;
class Env;
class PeekCon;
class PeekConHandler;
class StdioRedirect;

struct ConsoleLogsOptions
{
    // The application log's lines go to the output console.
    bool console_sink = true;
    // The process's standard output and error go there too.
    bool redirect_stdio = true;
};

class ConsoleLogs
{
public:
    // `given`: a logger made before (the developer tree's), used as it is;
    // the output console then gets nothing but its own separator lines.
    ConsoleLogs(const Env &e, LoggerPtr given, ConsoleLogsOptions opts = {});
    ~ConsoleLogs();
    ConsoleLogs(const ConsoleLogs &) = delete;
    ConsoleLogs &operator=(const ConsoleLogs &) = delete;

    PeekCon *peekcon() const { return m_peekcon.get(); }
    PeekCon *mbuscon() const { return m_mbuscon.get(); }
    // The stream behind the output console; null when nothing feeds it.
    BufferedOutput *output() const { return m_output; }
    const LoggerPtr &app_logr() const { return m_logr; }
    // What the Modbus worker's logger gets: the application log's handlers
    // and the Modbus console's.
    QList<LogHandlerPtr> mbus_handlers() const;

private:
    std::unique_ptr<PeekCon> m_peekcon;
    std::unique_ptr<PeekCon> m_mbuscon;
    BufferedOutput *m_output = nullptr; // the output console's child
    std::unique_ptr<StdioRedirect> m_redirect;
    LoggerPtr m_logr;
    std::shared_ptr<PeekConHandler> m_mbus_handler;
};
