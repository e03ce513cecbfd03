#pragma once
// Makes sure only one station runs on one data folder. The lock is an
// exclusive flock() on a file in the data folder, taken by the folder's
// owner: another user cannot take it (the folder is not theirs to write),
// stations of other users or with other data folders never meet it, and the
// kernel drops it when the process ends, however it ends (kill -9
// included), so a crashed station never blocks the next start. The
// descriptor is not inherited by child processes (a restarted station must
// be able to take the lock). The lock fails closed: when it cannot be taken
// (something else stands at the lock file's name, a file of another owner,
// a folder that cannot be opened, a system that refuses the lock), the
// station does not start, since nothing then tells it whether another one
// runs on the folder. GUI thread.

#include <QString>

class SingletonAppLock
{
public:
    // Why a lock could not be taken (other than another instance holding it).
    enum class Fault {
        None,
        Folder,  // a folder stands at the lock file's name
        Link,    // a symbolic link stands there
        NotFile, // something else that is no plain file (a pipe, a socket, a device)
        Owner,   // the file belongs to another user
        System,  // the system refused (the data folder, the lock itself): error()
    };

    // Tries to take the lock on the file `name`.lock (hidden) in `folder`;
    // running() tells whether another process holds it, failed() whether it
    // could not be taken at all.
    explicit SingletonAppLock(const QString &folder,
                              const QString &name = QStringLiteral("TavoSingleton"));
    ~SingletonAppLock();
    SingletonAppLock(const SingletonAppLock &) = delete;
    SingletonAppLock &operator=(const SingletonAppLock &) = delete;

    // True when another instance already holds the lock.
    bool running() const { return m_running; }
    // True when the lock could not be taken; the station must not start.
    bool failed() const { return m_fault != Fault::None; }
    Fault fault() const { return m_fault; }
    // The system's words for a failure, for the log (and for a System fault,
    // the box).
    const QString &error() const { return m_error; }
    // True while this object holds the lock.
    bool held() const { return m_fd >= 0; }
    // The lock file.
    const QString &path() const { return m_path; }
    // Gives the lock up (once; later calls do nothing), right before the
    // station starts itself again.
    void release();

    // What the refusal box says, in the language `langid` (0 English, 1
    // traditional, 2 simplified Chinese; others English): the lock file,
    // what stands in the way and what to do.
    QString refusal_text(int langid) const;

private:
    void fail(Fault fault, const QString &error);

    QString m_path;
    int m_fd = -1;
    bool m_running = false;
    Fault m_fault = Fault::None;
    QString m_error;
};
