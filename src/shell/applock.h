#pragma once
// Makes sure only one station runs on one data folder. The lock is an
// exclusive flock() on a file in the data folder, taken by the folder's
// owner: another user cannot take it (the folder is not theirs to write),
// stations of other users or with other data folders never meet it, and the
// kernel drops it when the process ends, however it ends (kill -9
// included), so a crashed station never blocks the next start. The
// descriptor is not inherited by child processes (a restarted station must
// be able to take the lock). GUI thread.

#include <QString>

class SingletonAppLock
{
public:
    // Tries to take the lock on the file `name`.lock (hidden) in `folder`;
    // running() tells whether another process holds it.
    explicit SingletonAppLock(const QString &folder,
                              const QString &name = QStringLiteral("TavoSingleton"));
    ~SingletonAppLock();
    SingletonAppLock(const SingletonAppLock &) = delete;
    SingletonAppLock &operator=(const SingletonAppLock &) = delete;

    // True when another instance already holds the lock.
    bool running() const { return m_running; }
    // True while this object holds the lock.
    bool held() const { return m_fd >= 0; }
    // The lock file.
    const QString &path() const { return m_path; }
    // Gives the lock up (once; later calls do nothing), right before the
    // station starts itself again.
    void release();

private:
    QString m_path;
    int m_fd = -1;
    bool m_running = false;
};
