// The jobs of one thread, and the wake-up that makes it run them.
#include "thread_jobs.h"

ThreadJobs::~ThreadJobs()
{
    // A post still under way on another thread is over before this object goes.
    const std::lock_guard lock(mutex_);
}

void ThreadJobs::post(std::function<void()> job)
{
    // The wake-up is sent under the lock too: the job may end this object's thread, and with it
    // the object, as soon as it can be taken.
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // A queue that held jobs already has a wake-up on its way. Sent by name: a functor would
    // itself cross the threads inside Qt, unseen.
    if (jobs_.size() == 1)
        QMetaObject::invokeMethod(this, "run_pending", Qt::QueuedConnection);
}

void ThreadJobs::run_pending()
{
    // Only the jobs queued by now: a poster faster than the jobs (a board on a manual clock)
    // must not keep this thread from its other events. Later ones come with their own wake-up.
    std::deque<std::function<void()>> batch;
    {
        const std::lock_guard lock(mutex_);
        batch.swap(jobs_);
    }
    for (std::function<void()> &job : batch)
        job();
}
