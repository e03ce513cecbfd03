/*
 * Points descriptor 1 at a temporary file while `fn` runs, then restores the saved descriptor and
 * returns the file's text.
 */
#include "support/stdoutcap.h"

#include <QTemporaryFile>

#include <cstdio>

#include <unistd.h>

QString capture_stdout(const std::function<void()> &fn)
{
    QTemporaryFile file;
    if (!file.open()) return {};
    // Flushing before the swap keeps earlier buffered text out of the capture; flushing after it
    // keeps `fn`'s text in.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(file.handle(), STDOUT_FILENO);
    fn();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    file.seek(0);
    return QString::fromUtf8(file.readAll());
}
