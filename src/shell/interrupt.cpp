#include "shell/interrupt.h"

#include "core/debug.h"
#include "workers/promptstop.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

std::atomic_bool g_interrupted{false};
// [0] read by the watch, [1] written by the handler; both non-blocking.
int g_wake[2] = {-1, -1};
std::function<void()> g_action;

void on_interrupt_signal(int)
{
    if (g_interrupted.exchange(true)) {
        // The second signal: the first one's orderly end did not come.
        ::_exit(1);
    }
    // The tools are no longer acknowledged from this instant.
    request_prompt_stop();
    const int saved = errno;
    const char byte = 1;
    if (g_wake[1] >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
    }
    errno = saved;
}

void default_action()
{
    // Ends the main loop and every nested one (a box's exec); a loop
    // started later returns at once.
    QCoreApplication::exit(1);
}

} // namespace

void install_interrupt_handler()
{
    if (g_wake[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_wake) != 0) {
        g_wake[0] = g_wake[1] = -1;
        peekerr("interrupt handler: no socket pair, errno", errno);
    }
    struct sigaction sa
    {
    };
    sa.sa_handler = on_interrupt_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // The launcher holds both back while the program loads: from here the
    // handler takes them, one that came meanwhile at once.
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGINT);
    sigaddset(&both, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &both, nullptr);
}

bool interrupt_requested()
{
    return g_interrupted.load();
}

InterruptWatch::InterruptWatch(QObject *parent) : QObject(parent)
{
    if (g_wake[0] < 0) return;
    m_notifier = new QSocketNotifier(g_wake[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InterruptWatch::on_activated);
}

InterruptWatch::~InterruptWatch() = default;

void InterruptWatch::set_action(std::function<void()> action)
{
    g_action = std::move(action);
}

void InterruptWatch::on_activated()
{
    char buf[16];
    while (::read(g_wake[0], buf, sizeof buf) > 0) {
    }
    peek("interrupted: the station ends");
    const std::function<void()> action = g_action;
    try {
        if (action)
            action();
        else
            default_action();
    } catch (const std::exception &e) {
        peekerr("interrupt action failed:", e);
        default_action();
    }
}
