// The board's thread: jobs run there in order, and its end waits a bounded time.
#include "board_thread.h"

#include <QDeadlineTimer>
#include <QTextStream>

#include <exception>

BoardThread::BoardThread(std::chrono::milliseconds shutdown_bound)
    : shutdown_bound_(shutdown_bound)
    , thread_(new QThread)
    , context_(new QObject)
{
    thread_->setObjectName(QStringLiteral("board"));
    context_->moveToThread(thread_);
    QObject::connect(thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_->start();
}

BoardThread::~BoardThread()
{
    abort = true;
    thread_->quit();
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
    QMetaObject::invokeMethod(
        context_,
        [&] {
            try {
                job();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

void BoardThread::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(context_, std::move(job), Qt::QueuedConnection);
}
