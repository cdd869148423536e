// SIGUSR2 turned into a call on an event loop.
#include "marker_signal.h"

#include <atomic>
#include <csignal>

namespace {

// Counted by the handler; the event loop takes the count. A handler may do nothing more.
std::atomic<int> marks_requested{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only count this");

void on_mark_signal(int)
{
    ++marks_requested;
}

constexpr int CHECK_EVERY_MS = 50;

} // namespace

MarkerSignal::MarkerSignal(QObject *context, std::function<void()> on_mark)
{
    marks_requested = 0;
#ifdef SIGUSR2
    previous_ = std::signal(SIGUSR2, on_mark_signal);
#endif
    QObject::connect(&check_, &QTimer::timeout, context, [on_mark = std::move(on_mark)] {
        for (int n = marks_requested.exchange(0); n > 0; --n)
            on_mark();
    });
    check_.start(CHECK_EVERY_MS);
}

MarkerSignal::~MarkerSignal()
{
#ifdef SIGUSR2
    std::signal(SIGUSR2, previous_);
#endif
}
