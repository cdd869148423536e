#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

// SIGINT, SIGTERM and SIGHUP (a closed terminal, a dropped ssh session), caught while this
// lives: a program asked to end finishes what it is doing with the board and ends cleanly,
// instead of being killed in the middle of an exchange. A SIGHUP that was ignored when the
// program started (nohup) stays ignored. `on_stop` runs on the thread of `context`, soon after
// a signal arrives.
class StopSignals
{
public:
    StopSignals(QObject *context, std::function<void()> on_stop);
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

private:
    QTimer check_;
    std::vector<void (*)(int)> previous_; // each signal's handler before, to put back
};
