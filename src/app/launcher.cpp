// What is started as the station: a small program of the C library alone,
// linked statically, so that it runs its first instruction at once. It holds
// SIGINT and SIGTERM back (blocked; a blocked signal waits, and the mask and
// what waits pass on through exec) and runs the station program, which lies
// beside it, in its place with the same arguments. The station program,
// whose libraries take a while to load, takes both signals from the moment
// its handler exists, a signal that came while it loaded first: so a stop
// asked for at any moment of the start ends it with its own status, never
// with the system's default end of the signal.

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#ifndef TAVO_STATION_FILE
#error "TAVO_STATION_FILE names the station program"
#endif

int main(int, char *argv[])
{
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGINT);
    sigaddset(&both, SIGTERM);
    sigprocmask(SIG_BLOCK, &both, nullptr);

    // The station program beside this one, wherever this one was started
    // from.
    static const char name[] = TAVO_STATION_FILE;
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    size_t dir = n > 0 && n < ssize_t(sizeof path) ? size_t(n) : 0;
    while (dir > 0 && path[dir - 1] != '/')
        --dir;
    if (dir == 0 || dir + sizeof name > sizeof path) {
        std::fprintf(stderr, "%s: cannot find the station program\n", argv[0]);
        return 1;
    }
    std::memcpy(path + dir, name, sizeof name);
    // The arguments as given, the program's own name among them (the
    // station reads its mode from it).
    execv(path, argv);
    std::fprintf(stderr, "%s: cannot start %s: %s\n", argv[0], path, std::strerror(errno));
    return 1;
}
