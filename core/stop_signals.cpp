// SIGINT, SIGTERM and SIGHUP turned into a call on an event loop.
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
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM,
#ifdef SIGHUP
                                SIGHUP
#endif
};

} // namespace

StopSignals::StopSignals(QObject *context, std::function<void()> on_stop)
{
    stop_requested = false;
    for (const int signal : STOP_SIGNALS)
        previous_.push_back(std::signal(signal, on_stop_signal));
#ifdef SIGHUP
    // Started to outlive its terminal: the hang-up is not a request to stop.
    if (previous_.back() == SIG_IGN)
        std::signal(SIGHUP, SIG_IGN);
#endif
    QObject::connect(&check_, &QTimer::timeout, context, [on_stop = std::move(on_stop)] {
        if (stop_requested.exchange(false))
            on_stop();
    });
    check_.start(CHECK_EVERY_MS);
}

StopSignals::~StopSignals()
{
    for (std::size_t i = 0; i < previous_.size(); ++i)
        std::signal(STOP_SIGNALS[i], previous_[i]);
}
