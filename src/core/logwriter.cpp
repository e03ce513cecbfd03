#include "core/logwriter.h"

#include "core/noter.h"

#include <algorithm>

#include <pthread.h>

LogWriter &LogWriter::instance()
{
    // Never destroyed: handlers ending at the process's exit still cancel
    // themselves here.
    static LogWriter *const w = new LogWriter;
    return *w;
}

LogWriter::LogWriter() : m_thread([this] { run(); })
{
    // Named for process listings, profilers and the benchmarks' accounts.
    pthread_setname_np(m_thread.native_handle(), "LogWriter");
}

void LogWriter::schedule(TimedRotatingFileHandler *h, bool urgent)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (std::find(m_queue.begin(), m_queue.end(), h) == m_queue.end()) m_queue.push_back(h);
        if (urgent) m_urgent = true;
    }
    m_wake.notify_one();
}

void LogWriter::cancel(TimedRotatingFileHandler *h)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), h), m_queue.end());
    m_done.wait(lock, [this, h] { return m_current != h; });
}

void LogWriter::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_queue.empty(); });
        // Lines that come together leave together.
        if (!m_urgent) m_wake.wait_for(lock, GATHER, [this] { return m_urgent; });
        m_urgent = false;
        while (!m_queue.empty()) {
            TimedRotatingFileHandler *h = m_queue.front();
            m_queue.pop_front();
            m_current = h;
            lock.unlock();
            h->flush();
            lock.lock();
            m_current = nullptr;
            m_done.notify_all();
        }
    }
}
