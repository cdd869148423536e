#pragma once

#include <QtGlobal>

#include <atomic>

namespace sim {

// Milliseconds that pass only when someone moves them on: a test, or a fake board's wait for
// input. Safe to read and move from any thread.
class ManualClock
{
public:
    qint64 nowMs() const { return now_ms_.load(); }
    double nowSeconds() const { return static_cast<double>(nowMs()) / 1000.0; }

    void advance(qint64 ms) { now_ms_ += ms; }
    // Moves the clock on to `ms`; a clock already past it stays where it is.
    void advanceTo(qint64 ms)
    {
        qint64 now = now_ms_.load();
        while (now < ms && !now_ms_.compare_exchange_weak(now, ms)) {
        }
    }

private:
    std::atomic<qint64> now_ms_{0};
};

} // namespace sim
