/*
 * The constructor ignores SIGXFSZ and lowers the soft file-size limit; the destructor restores the
 * saved limit and the previous handler.
 */
#include "support/filesizecap.h"

#include <csignal>

FileSizeCap::FileSizeCap(rlim_t bytes)
{
    m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit cap = m_old;
    cap.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &cap);
}

FileSizeCap::~FileSizeCap()
{
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_old_handler);
}
