#pragma once
// The process's one log writer: a thread that writes the pending lines of
// buffered log files (noter.h), so that the threads that log (the main
// worker among the tools, the Modbus worker among its clients) never wait
// for the disk. A handler with new lines is scheduled once; the writer
// gathers for GATHER, then writes each scheduled handler's lines
// in one go. An urgent schedule (an error record) is written at once. A
// logging thread wakes the writer only when it is idle or for an urgent
// schedule: while lines keep coming it gathers and writes by its own clock.
// Every function may be called from any thread.

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class TimedRotatingFileHandler;

class LogWriter
{
public:
    // How long the writer gathers lines before it writes them: while a tool
    // sends a curve chunk every 10 ms, each with its line, the writer wakes
    // and writes 10 times a second rather than 100 (each write also stamps
    // the file's times on disk). An error is written at once.
    static constexpr std::chrono::milliseconds GATHER{100};

    // The process's writer; its thread starts on first use and is never
    // stopped (a buffered handler writes what is left when it ends).
    static LogWriter &instance();

    // Puts `h` in the queue (once until it is written).
    void schedule(TimedRotatingFileHandler *h, bool urgent);
    // Takes `h` out of the queue and waits while the writer writes it: after
    // this the writer no longer touches `h`.
    void cancel(TimedRotatingFileHandler *h);

private:
    LogWriter();
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<TimedRotatingFileHandler *> m_queue;
    TimedRotatingFileHandler *m_current = nullptr;
    bool m_urgent = false;
    bool m_idle = false;                            // waiting for a first schedule
    std::deque<TimedRotatingFileHandler *> m_taken; // the writer's own
    std::thread m_thread;
};
