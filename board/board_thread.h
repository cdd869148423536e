#pragma once

#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>

class ThreadJobs;

// The board's own thread. Every exchange with the board runs here, so that a slow or silent
// board never freezes the window; the serial port belongs to this thread from its creation.
class BoardThread
{
public:
    // `shutdown_bound`: how long the end waits for the job in progress.
    explicit BoardThread(std::chrono::milliseconds shutdown_bound = std::chrono::seconds(3));
    // Ends the thread once the jobs posted before have run (an aborted read ends within one wait
    // slice). A job that is still running after the bound is left behind, said on standard
    // error: an exit never hangs on the board.
    ~BoardThread();
    BoardThread(const BoardThread &) = delete;
    BoardThread &operator=(const BoardThread &) = delete;

    // Runs `job` on the board thread and returns once it is done.
    void call(const std::function<void()> &job);
    // Queues `job` on the board thread and returns at once.
    void post(std::function<void()> job);
    // The thread's own object: timers that tick on the board thread are moved to its thread.
    QThread *thread() { return thread_; }
    // Moves `object` (without a parent) to the board thread, which deletes it when it ends.
    template <typename T> T *adopt(T *object)
    {
        object->moveToThread(thread_);
        QObject::connect(thread_, &QThread::finished, object, &QObject::deleteLater);
        return object;
    }

    // Set by the GUI thread: ends a read in flight within one wait slice, and makes a reading
    // that is under way count for nothing.
    std::atomic<bool> abort{false};

private:
    const std::chrono::milliseconds shutdown_bound_;
    // Deleted once it has ended; one that never ends is left to the process's exit.
    QThread *thread_;
    ThreadJobs *jobs_ = nullptr; // lives on the board thread
};
