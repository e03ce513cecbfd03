#pragma once
// Makes sure only one station runs on the host. The lock is a local datagram
// socket bound to an abstract name (a NUL byte, then the name): the name is
// taken while the socket is open and the system frees it when the process
// ends, however it ends, so a crashed station never blocks the next start.
// The socket is not inherited by child processes (a restarted station must
// be able to take the name). GUI thread.

#include <QString>

class SingletonAppLock
{
public:
    // Tries to take the lock; running() tells whether another process holds it.
    explicit SingletonAppLock(const QString &name = QStringLiteral("TavoSingleton"));
    ~SingletonAppLock();
    SingletonAppLock(const SingletonAppLock &) = delete;
    SingletonAppLock &operator=(const SingletonAppLock &) = delete;

    // True when another instance already holds the lock.
    bool running() const { return m_running; }
    // True while this object holds the name.
    bool held() const { return m_fd >= 0; }
    // Gives the lock up (once; later calls do nothing), right before the
    // station starts itself again.
    void release();

private:
    int m_fd = -1;
    bool m_running = false;
};
