/*
 * Wires the recorder into a new named logger and, with Peek, installs that logger as PeekFrame's,
 * restoring the saved one on destruction.
 */
#include "support/logcapture.h"

#include "core/debug.h"

LogCapture::LogCapture(Binding binding, const QString &name)
    : m_rec(std::make_shared<LogRecorder>()), m_logr(std::make_shared<Logger>(name)),
      m_peek(binding == Peek)
{
    m_logr->add_handler(m_rec);
    if (m_peek) {
        m_prev_peek = PeekFrame::logr();
        PeekFrame::use_logr(m_logr);
    }
}

LogCapture::~LogCapture()
{
    if (m_peek) PeekFrame::use_logr(m_prev_peek);
}
