#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

// Jobs for the thread this object lives in, run there one after the other in the order posted;
// any thread may post them. They wait in this object's own queue under a std::mutex, and Qt's
// event queue carries only the wake-up, so every hand-over between the window's thread and the
// board thread is ordered by a lock that ThreadSanitizer sees (Qt's own locks are hidden from it
// here). Jobs that have not run when the object goes never run.
class ThreadJobs : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~ThreadJobs() override;

    // Any thread.
    void post(std::function<void()> job);

public slots:
    // On this object's thread: runs the jobs posted so far, in order.
    void run_pending();

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};
