#include "shell/consolelogs.h"

#include "core/debug.h"
#include "core/dumper.h"
#include "core/env.h"
#include "core/textlit.h"
#include "qtx/base/peekconbridge.h"
#include "qtx/base/peekconhandler.h"
#include "shell/peekcon.h"

namespace {

constexpr int MBUSCON_BLOCKS = 256;

} // namespace

ConsoleLogs::ConsoleLogs(const Env &e, LoggerPtr given, ConsoleLogsOptions opts)
    : m_peekcon(std::make_unique<PeekCon>(nullptr)),
      m_mbuscon(std::make_unique<PeekCon>(nullptr, 800, 600, S("Modbus Console"), MBUSCON_BLOCKS))
{
    if (given) {
        m_logr = std::move(given);
    } else {
        LogHandlerPtr sink;
        if (opts.console_sink || opts.redirect_stdio) {
            m_output = new BufferedOutput(m_peekcon.get(), e.ENV_QOV ? 1024 : 256, m_peekcon.get());
            if (opts.redirect_stdio) m_redirect = std::make_unique<StdioRedirect>(m_output);
            if (opts.console_sink) sink = m_output->make_log_handler(0, default_fmtr());
        }
        m_logr = make_app_noter(e, sink).logr;
        Dumper::set_default_logr(m_logr);
        PeekFrame::use_logr(m_logr);
    }
    // The Modbus worker logs from its own thread: its records reach the
    // console through a bridge, a tenth of a second's worth at a time.
    auto *bridge = new PeekConBridge(MBUSCON_BLOCKS, m_mbuscon.get());
    QObject::connect(bridge, &PeekConBridge::signal_log, m_mbuscon.get(), &PeekCon::log);
    m_mbus_handler = std::make_shared<PeekConHandler>(*bridge);
}

ConsoleLogs::~ConsoleLogs()
{
    // The pipe's reader writes into the output stream: it ends first.
    m_redirect.reset();
}

QList<LogHandlerPtr> ConsoleLogs::mbus_handlers() const
{
    QList<LogHandlerPtr> handlers = m_logr->handlers();
    handlers << m_mbus_handler;
    return handlers;
}
