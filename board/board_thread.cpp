#include "board_thread.h"

#include <exception>

BoardThread::BoardThread()
    : context_(new QObject)
{
    thread_.setObjectName(QStringLiteral("board"));
    context_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
}

BoardThread::~BoardThread()
{
    abort = true;
    thread_.quit();
    thread_.wait();
}

void BoardThread::call(const std::function<void()> &job)
{
    if (QThread::currentThread() == &thread_) {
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
