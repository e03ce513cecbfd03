#pragma once
// A non-recursive mutex used only as a scoped lock: the lock is taken on
// entry to a scope and released on every exit, an exception included (the
// exception goes on unchanged). Any thread; never take it twice in one thread.

#include <QMutex>

class ContextMutex
{
public:
    class Scope
    {
    public:
        explicit Scope(ContextMutex &m) : m_mutex(m.m_mutex) { m_mutex.lock(); }
        ~Scope() { m_mutex.unlock(); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        QMutex &m_mutex;
    };

    ContextMutex() = default;
    ContextMutex(const ContextMutex &) = delete;
    ContextMutex &operator=(const ContextMutex &) = delete;

    // auto guard = mutex.scope();
    [[nodiscard]] Scope scope() { return Scope(*this); }

    // BasicLockable, for std::scoped_lock and friends.
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.tryLock(); }

private:
    QMutex m_mutex;
};
