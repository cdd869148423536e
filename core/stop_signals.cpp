// SIGINT and SIGTERM turned into a call on an event loop.
#include "stop_signals.h"

#include <atomic>
#include <csignal>

namespace {

// Set by the handler; the event loop looks at it. A handler may do nothing more than this.
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only store this");

void on_stop_signal(int)
{
    stop_requested = true;
}

constexpr int CHECK_EVERY_MS = 50;

} // namespace

StopSignals::StopSignals(QObject *context, std::function<void()> on_stop)
{
    stop_requested = false;
    previous_int_ = std::signal(SIGINT, on_stop_signal);
    previous_term_ = std::signal(SIGTERM, on_stop_signal);
    QObject::connect(&check_, &QTimer::timeout, context, [on_stop = std::move(on_stop)] {
        if (stop_requested.exchange(false))
            on_stop();
    });
    check_.start(CHECK_EVERY_MS);
}

StopSignals::~StopSignals()
{
    std::signal(SIGINT, previous_int_);
    std::signal(SIGTERM, previous_term_);
}
