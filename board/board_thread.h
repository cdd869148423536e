#pragma once

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>

// The board's own thread. Every exchange with the board runs here, so that a slow or silent
// board never freezes the window; the serial port belongs to this thread from its creation.
class BoardThread
{
public:
    BoardThread();
    // Ends the thread: the job in progress finishes (an aborted read within one wait slice).
    ~BoardThread();
    BoardThread(const BoardThread &) = delete;
    BoardThread &operator=(const BoardThread &) = delete;

    // Runs `job` on the board thread and returns once it is done.
    void call(const std::function<void()> &job);
    // Queues `job` on the board thread and returns at once.
    void post(std::function<void()> job);
    // The thread's own object: timers that tick on the board thread are moved to its thread.
    QThread *thread() { return &thread_; }

    // Set by the GUI thread: ends a read in flight within one wait slice, and makes a reading
    // that is under way count for nothing.
    std::atomic<bool> abort{false};

private:
    QThread thread_;
    QObject *context_ = nullptr; // lives on the board thread; jobs are queued to it
};
