#pragma once
// An ordered lane of tasks on a thread of its own: what the owner hands it
// runs in the order handed, one task after the other, while the owner goes
// on with its own work. The main worker hands it everything that follows a
// tool's frame once the frame is answered (taking it into the live maps,
// the row, the posts to the window), so that the next frame never waits
// behind that work.
//
// While tasks keep coming (a take within STREAM_GAP of the one before), the
// lane takes them at most every PACE: after a run of tasks it sleeps that
// long whatever is put meanwhile, so that a stream of frames costs the owner
// no system call for each and the lane one wake-up for all that came in the
// pause (a wake-up handed from the owner's thread would also draw the lane
// onto the owner's CPU, where it would hold up the owner's next frame). A
// wake, a fence or the end cut the pause short; a task put while the lane
// sleeps with nothing to do wakes it at the next kick.
//
// After each run of the tasks that waited, and when the time it asked for
// has passed, the lane calls its idle function: the lane's own timed work,
// which says how long the lane may sleep before it is called again.
//
// Threads: start, finish, put, kick and fence from the owner's thread; wake from
// any thread; the tasks and the idle function run on the lane's thread.
// Before start and after finish, put runs the task at once on the caller's
// thread and fence returns at once.

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class NewsLane
{
public:
    using Task = std::function<void()>;
    // Returns how long (ms) the lane may sleep before it is called again;
    // negative: until a task or a wake comes.
    using Idle = std::function<int()>;
    // The pause after a run of tasks while more keep coming.
    static constexpr std::chrono::microseconds PACE{1000};
    // Tasks taken within this of the previous take are a stream, paced.
    static constexpr std::chrono::milliseconds STREAM_GAP{5};

    explicit NewsLane(QString name, std::chrono::microseconds pace = PACE,
                      std::chrono::microseconds stream_gap = STREAM_GAP);
    // Finishes the lane.
    ~NewsLane();
    NewsLane(const NewsLane &) = delete;
    NewsLane &operator=(const NewsLane &) = delete;

    void start(Idle idle);
    // Runs every task handed so far, then the idle function and `last`, on
    // the lane's thread, and returns once the thread has ended.
    void finish(Task last = {});
    // The task waits for the next kick (or fence, or finish) to wake the
    // lane, or for the end of the lane's pause: a run of puts costs the
    // lane one wake-up.
    void put(Task task);
    // Wakes the lane for the tasks put since the last kick.
    void kick();
    // Returns once every task handed before it has run.
    void fence();
    // Calls the idle function soon (the window took a batch of posts).
    void wake();
    bool running() const { return m_running.load(std::memory_order_acquire); }

private:
    void run();
    void run_task(const Task &task) const;
    int run_idle() const;

    QString m_name;
    std::chrono::microseconds m_pace;
    std::chrono::microseconds m_stream_gap;
    Idle m_idle;
    Task m_last;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Task> m_tasks;
    bool m_woken = false;
    bool m_finish = false;
    // The lane ran tasks and pauses before it takes more: a put needs no
    // kick.
    bool m_pacing = false;
    // A put found the lane's list empty: the lane may sleep (owner's thread).
    bool m_owed = false;
};
