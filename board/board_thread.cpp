// The board's thread: jobs run there in order, and its end waits a bounded time.
#include "board_thread.h"

#include "thread_jobs.h"

#include <QDeadlineTimer>
#include <QTextStream>

#include <condition_variable>
#include <exception>
#include <mutex>

BoardThread::BoardThread(std::chrono::milliseconds shutdown_bound)
    : shutdown_bound_(shutdown_bound)
    , thread_(new QThread)
    , jobs_(new ThreadJobs)
{
    thread_->setObjectName(QStringLiteral("board"));
    jobs_->moveToThread(thread_);
    QObject::connect(thread_, &QThread::finished, jobs_, &QObject::deleteLater);
    thread_->start();
}

BoardThread::~BoardThread()
{
    abort = true;
    // Quit as the last job: the thread's objects, deleted as it ends, are then seen to go after
    // everything this thread did to them.
    jobs_->post([thread = thread_] { thread->quit(); });
    if (thread_->wait(QDeadlineTimer(shutdown_bound_))) {
        delete thread_;
        return;
    }
    // Destroying a running thread would abort the program; terminating it could leave the port
    // or a lock in any state. The process's exit ends it.
    QTextStream(stderr) << "The board thread did not end within " << shutdown_bound_.count()
                        << " ms; leaving it behind.\n";
}

void BoardThread::call(const std::function<void()> &job)
{
    if (QThread::currentThread() == thread_) {
        job();
        return;
    }
    // A failure of the job reaches the caller, as if the job had run on the caller's thread.
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    jobs_->post([&] {
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        done = true;
        done_changed.notify_one();
    });
    std::unique_lock lock(mutex);
    done_changed.wait(lock, [&] { return done; });
    if (failure)
        std::rethrow_exception(failure);
}

void BoardThread::post(std::function<void()> job)
{
    jobs_->post(std::move(job));
}
