#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// SIGINT and SIGTERM, caught while this lives: a program asked to end finishes what it is doing
// with the board and ends cleanly, instead of being killed in the middle of an exchange.
// `on_stop` runs on the thread of `context`, soon after either signal arrives.
class StopSignals
{
public:
    StopSignals(QObject *context, std::function<void()> on_stop);
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

private:
    QTimer check_;
    void (*previous_int_)(int) = nullptr;
    void (*previous_term_)(int) = nullptr;
};
