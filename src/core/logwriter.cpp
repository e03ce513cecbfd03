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
    bool wake = urgent;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (std::find(m_queue.begin(), m_queue.end(), h) == m_queue.end()) m_queue.push_back(h);
        if (urgent) m_urgent = true;
        // Gathering or writing, the writer comes back to the queue by itself.
        if (m_idle) wake = true;
    }
    if (wake) m_wake.notify_one();
}

void LogWriter::cancel(TimedRotatingFileHandler *h)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), h), m_queue.end());
    m_taken.erase(std::remove(m_taken.begin(), m_taken.end(), h), m_taken.end());
    m_done.wait(lock, [this, h] { return m_current != h; });
}

void LogWriter::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    bool wrote = false;
    for (;;) {
        // After a round that wrote, the next one gathers at once: while lines
        // keep coming the writer wakes by its own clock, not by theirs.
        if (!wrote) {
            m_idle = true;
            m_wake.wait(lock, [this] { return !m_queue.empty(); });
            m_idle = false;
        }
        // Lines that come together leave together.
        if (!m_urgent) m_wake.wait_for(lock, GATHER, [this] { return m_urgent; });
        m_urgent = false;
        // The handlers scheduled by now; one scheduled while they are
        // written gathers its lines for the next round (unless urgent).
        m_taken.swap(m_queue);
        wrote = !m_taken.empty();
        while (!m_taken.empty()) {
            TimedRotatingFileHandler *h = m_taken.front();
            m_taken.pop_front();
            m_current = h;
            lock.unlock();
            h->flush();
            lock.lock();
            m_current = nullptr;
            m_done.notify_all();
        }
    }
}
